#include <cstdarg>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include <psp/debug_screen.h>
#include <psp/kernel.h>

#include "HostSeam.h"
#include "Orv_Error.h"
#include "Orv_PSPApplication.h"
#include "Startup.h"

namespace {

constexpr int kUpdateThreadPriority = 17;
constexpr int kUpdateThreadStackSize = 4000;

int ExitCallback(int, int, void*)
{
    sceKernelExitGame();
}

// Services the system's exit request for the whole run.
int UpdateThread(SceSize, void*)
{
    const SceUID callback = sceKernelCreateCallback("Exit Callback", ExitCallback, nullptr);
    sceKernelRegisterExitCallback(callback);
    sceKernelSleepThreadCB();
    return 0;
}

// A line of the error report: on the debug text screen, and on the standard
// error, where a user at a terminal sees it.
void ReportLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ReportLine(const char* format, ...)
{
    char line[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    pspDebugScreenPrintf("%s", line);
    std::fputs(line, stderr);
}

void ReportUncaught(const std::string& name, const std::string& message)
{
    const char* rule = "+------------------------------------------------------------------------------\n";
    ReportLine("%s", rule);
    ReportLine("| Application error: Uncaught exception\n");
    ReportLine("| %s: %s\n", name.c_str(), message.c_str());
    ReportLine("| The above exception was not caught by the application. Please report this\n");
    ReportLine("| entire message to the author of the application you are running.\n");
    ReportLine("%s", rule);
    std::fflush(stderr);
}

}  // namespace

int ApplicationMain(int, char*[])
{
    pspDebugScreenPrintf("Inside main()...\n");
    const SceUID thread =
        sceKernelCreateThread("update_thread", UpdateThread, kUpdateThreadPriority, kUpdateThreadStackSize, 0, nullptr);
    if (thread >= 0)
        sceKernelStartThread(thread, 0, nullptr);
    pspDebugScreenPrintf("callbacks done.\n");

    try {
        Orv::Application::Register(new Orv::PSPApplication);
        std::vector<std::string> arguments;
        RunDemo(arguments);
        sceKernelExitGame();
    } catch (Orv::Error& error) {
        ReportUncaught(error.GetName(), error.message);
        HostSeam::UncaughtErrorReported();
        sceKernelSleepThread();
    } catch (std::bad_alloc&) {
        // The program's heap ran out inside the standard library (a
        // container growing): the same report, rather than an abort that
        // loses the program's output.
        ReportUncaught("std::bad_alloc", "Out of memory");
        HostSeam::UncaughtErrorReported();
        sceKernelSleepThread();
    }
    return 0;
}
