// The ATRAC file reader's fuzz target: every input is read as an .at3 file
// by the player's parser, whose promises (at3_riff_invariants.h) must hold
// whether it takes the file or refuses it. A broken promise, a crash or a
// sanitizer report is a fault. Built and run by scripts/fuzz.sh.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "at3_riff_invariants.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::string fault = at3_riff::Check(data, static_cast<uint32_t>(size));
    if (!fault.empty()) {
        std::fprintf(stderr, "fuzz-at3-riff: the parser %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
