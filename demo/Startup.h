#pragma once
// The program's start-up: from the system's start entry to the demo.

#include <string>
#include <vector>

#include <psp/types.h>

// At most this many arguments are taken from the argument block.
constexpr int kMaxArguments = 19;

// Splits the argument block into at most 19 NUL-terminated strings. argv
// must have room for 20 entries; the entry after the last argument is null.
// Returns the count. A last string that is not terminated inside the block
// ends at the block's end.
int SplitArguments(SceSize size, char* block, char* argv[kMaxArguments + 1]);

// If the first argument names a path with a '/', the part up to and
// including the last '/' becomes the current directory (when it can be
// opened).
void InitializeRuntime(int argc, char* argv[]);

// The program's own main: the exit thread, the application singleton, the
// demo, and the report of an error nobody caught.
int ApplicationMain(int argc, char* argv[]);

// The demo sequence.
int RunDemo(std::vector<std::string> arguments);
