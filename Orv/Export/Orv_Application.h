#pragma once
// The application singleton: the program's view of where it lives.

#include <string>

#include "Orv_Directory.h"

namespace Orv {

class Application {
public:
    virtual Application& Self() { return *this; }
    virtual ~Application();

    virtual Directory GetSystemDirectory() = 0;
    // The directory that holds the program's "Data".
    virtual Directory GetApplicationDirectory() = 0;
    virtual Directory GetUserDirectory() = 0;
    virtual Directory GetTemporaryDirectory() = 0;
    virtual std::string GetMachineName() = 0;
    virtual bool IsRunning() = 0;
    virtual void Exit() = 0;

    // The registered instance; throws NullPointer when there is none.
    static Application& GetInstance();
    // Registers the instance (not owned; null unregisters).
    static void Register(Application* instance);

protected:
    // Calibrates the profiler clock.
    Application();

private:
    static Application* instance;
};

}  // namespace Orv
