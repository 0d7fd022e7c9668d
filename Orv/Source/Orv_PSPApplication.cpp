/*
 * Supplies the application's directories and machine details. The constructor points the
 * application, user and temporary directories at the current directory ".", and the getters return
 * copies of those handles. Each copy duplicates the underlying PSPDirectory, so it holds its own
 * entry in the open-directory table.
 */
#include "Orv_PSPApplication.h"

#include <psp/kernel.h>

#include "Orv_PSPDirectory.h"

namespace Orv {
namespace {

Directory CurrentDirectory()
{
    const PSPDirectory current(".");
    return Directory(current);
}

}  // namespace

PSPApplication::PSPApplication()
{
    applicationDirectory = CurrentDirectory();
    userDirectory = CurrentDirectory();
    temporaryDirectory = CurrentDirectory();
}

PSPApplication::~PSPApplication() = default;

Directory PSPApplication::GetSystemDirectory() { return systemDirectory; }
Directory PSPApplication::GetApplicationDirectory() { return applicationDirectory; }
Directory PSPApplication::GetUserDirectory() { return userDirectory; }
Directory PSPApplication::GetTemporaryDirectory() { return temporaryDirectory; }
std::string PSPApplication::GetMachineName() { return "psp-kabu"; }
bool PSPApplication::IsRunning() { return true; }

void PSPApplication::Exit()
{
    sceKernelSleepThread();
    sceKernelExitGame();
}

}  // namespace Orv
