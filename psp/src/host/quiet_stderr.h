#pragma once
// Holds stderr on /dev/null while it lives. Opening a window or a sound
// device lets the libraries below SDL write their own diagnostics there
// (several lines for a machine without a sound card or with a stale
// display); what failed is said once, from SDL's error. For start-up only,
// before the program has threads that could write.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace psp::detail {

class QuietStderr {
public:
    QuietStderr()
    {
        std::fflush(stderr);
        saved = dup(STDERR_FILENO);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved >= 0 && null >= 0)
            dup2(null, STDERR_FILENO);
        if (null >= 0)
            close(null);
    }
    ~QuietStderr()
    {
        if (saved >= 0) {
            dup2(saved, STDERR_FILENO);
            close(saved);
        }
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved = -1;
};

}  // namespace psp::detail
