#pragma once
// The handheld's application: everything lives in the current directory,
// which start-up made the program's own.

#include "Orv_Application.h"

namespace Orv {

class PSPApplication : public Application {
public:
    PSPApplication();
    ~PSPApplication() override;

    Directory GetSystemDirectory() override;       // an empty handle
    Directory GetApplicationDirectory() override;  // "."
    Directory GetUserDirectory() override;         // "."
    Directory GetTemporaryDirectory() override;    // "."
    std::string GetMachineName() override;
    bool IsRunning() override;
    // Sleeps the calling thread, then ends the program.
    void Exit() override;

private:
    Directory systemDirectory;
    Directory applicationDirectory;
    Directory userDirectory;
    Directory temporaryDirectory;
};

}  // namespace Orv
