#pragma once
// What the system knows of the program module: its identity and its start
// entry. Both are defined by the program.

#include <cstdint>

#include "psp/types.h"

struct SceModuleInfo {
    uint16_t attribute;    // 0: user mode
    uint8_t versionMinor;
    uint8_t versionMajor;
    char name[28];
};

// The program's identity.
extern const SceModuleInfo module_info;

// The program's start entry: called once by the system with the argument
// block (NUL-terminated strings one after another, the program path first).
extern "C" int module_start(SceSize argumentSize, void* argumentBlock);
