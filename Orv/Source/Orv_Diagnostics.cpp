/*
 * Two fatal-error reporters: Unimplemented prints the source location and exits with status -1,
 * while AssertionFailed flushes stdout before writing to stderr and then aborts.
 */
#include "Orv_Diagnostics.h"

#include <cstdio>
#include <cstdlib>

namespace Orv {

void Unimplemented(const char* path, int line)
{
    std::printf("Unimplemented %s:%d!\n", path, line);
    std::fflush(stdout);
    std::exit(-1);
}

void AssertionFailed(const char* expression, const char* path, int line)
{
    std::fflush(stdout);
    std::fprintf(stderr, "assertion \"%s\" failed: file \"%s\", line %d\n", expression, path, line);
    std::fflush(stderr);
    std::abort();
}

}  // namespace Orv
