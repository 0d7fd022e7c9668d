#pragma once
// The commands that only set registers: every command but kClear and kDraw.

#include <cstdint>

#include "commands.h"
#include "state.h"

namespace psp::ge {

// Sets the registers that the command `op` with this payload sets; a
// command that sets none (kClear, kDraw) changes nothing.
void SetRegisters(State& s, Op op, const uint32_t* payload);

}  // namespace psp::ge
