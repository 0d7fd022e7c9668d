/*
 * Keeps the program's one registered Application. Building one calibrates the profiler clock.
 * GetInstance throws NullPointer until Register has stored an instance.
 */
#include "Orv_Application.h"

#include "Orv_Error.h"
#include "Orv_Profiler.h"

namespace Orv {

Application* Application::instance = nullptr;

Application::Application()
{
    CalibrateProfilerClock();
}

Application::~Application() = default;

Application& Application::GetInstance()
{
    if (instance == nullptr)
        throw NullPointer("There is no instance of the singleton class Orv::Application");
    return *instance;
}

// Overwrites any earlier instance without a check; passing null makes GetInstance throw again.
void Application::Register(Application* newInstance)
{
    instance = newInstance;
}

}  // namespace Orv
