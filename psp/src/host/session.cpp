/*
 * Marks interactive sessions; an uncaught error sets exit status 1 and, unless interactive,
 * requests exit.
 */
#include "psp/host/session.h"

#include <atomic>

#include "psp/host/kernel.h"

namespace psp::host {
namespace {
std::atomic<bool> gInteractive{false};
}

void SetInteractive(bool interactive)
{
    gInteractive = interactive;
}

void UncaughtErrorReported()
{
    SetExitStatus(1);
    if (!gInteractive)
        RequestExit();
}

}  // namespace psp::host
