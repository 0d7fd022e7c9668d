#pragma once
// Fatal diagnostics of the framework. Both report the source file and line
// they are given (the framework's own file names, not the build's paths) and
// end the program.

namespace Orv {

// Prints "Unimplemented <path>:<line>!" on the standard output and ends the
// program with exit code -1. Used by framework operations a platform does not
// provide.
[[noreturn]] void Unimplemented(const char* path, int line);

// Prints the run-time's assertion message for `expression` at path:line and
// aborts.
[[noreturn]] void AssertionFailed(const char* expression, const char* path, int line);

}  // namespace Orv

// Checks `condition`; on failure reports it as failing at the given framework
// source path and line.
#define ORV_ASSERT_AT(condition, path, line)                                   \
    ((condition) ? static_cast<void>(0) : ::Orv::AssertionFailed(#condition, path, line))
