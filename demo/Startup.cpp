#include "Startup.h"

#include <psp/kernel.h>
#include <psp/module.h>

#include "HostSeam.h"

// The module's identity: its name is stored with its quote characters.
const SceModuleInfo module_info = {0, 1, 1, "\"Orv_Application\""};

namespace {

constexpr int kUserMainPriority = 32;
constexpr int kUserMainStackSize = 256 * 1024;
constexpr unsigned kUserMainAttributes = 0x80004000;  // user mode, vector unit

int StartupThread(SceSize size, void* block)
{
    char* argv[kMaxArguments + 1];
    const int argc = SplitArguments(size, static_cast<char*>(block), argv);
    InitializeRuntime(argc, argv);
    const int result = ApplicationMain(argc, argv);
    // The end of the program: the process ends here, with the other threads
    // still running, so no static destructors run.
    HostSeam::SetExitStatus(result);
    sceKernelExitGame();
}

}  // namespace

extern "C" int module_start(SceSize size, void* block)
{
    const SceUID thread = sceKernelCreateThread("user_main", StartupThread, kUserMainPriority, kUserMainStackSize,
                                                kUserMainAttributes, nullptr);
    if (thread >= 0)
        sceKernelStartThread(thread, size, block);
    return 0;
}
