// The demo sequence: the processor clock, the screen and the rendering
// context, the music and the scene, 120 seconds of frames with a frame-rate
// line on the debug text screen, and the teardown in a fixed order.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <psp/debug_screen.h>
#include <psp/gu.h>
#include <psp/power.h>
#include <psp/utility.h>

#include "Anx_Scene.h"
#include "Atrac3Music.h"
#include "Kel_RenderContext.h"
#include "Kel_Scene.h"
#include "Orv_Application.h"
#include "Orv_Color.h"
#include "Orv_Directory.h"
#include "Orv_File.h"
#include "Orv_PSPOpenGLContext.h"
#include "Orv_PSPScreen.h"
#include "Orv_Time.h"
#include "Startup.h"

namespace {

// The frame loop runs until the scene timer reaches this; both timers are reset after loading, so
// loading time is not counted.
constexpr double kDemoLength = 120.0;  // seconds of scene time
// GetFreeMemory counts whole blocks, so its result is always a multiple of this size.
constexpr int kProbeBlock = 10240;     // bytes per block of the free-memory probe
constexpr int kProbeEntries = 2048;    // its pointer table: 8192 bytes

// SetUpScreen sets the screen and context, and they stay until ShutDownScreen; because they start
// null, ShutDownScreen can skip what was never created.
Orv::Screen* gScreen = nullptr;
Orv::PSPOpenGLContext* gContext = nullptr;
// LoadScene builds these, each frame draws them, and RunDemo deletes them and sets them back to
// null at its end.
Kel_Scene* gRenderScene = nullptr;
Anx_Scene* gAnimatedScene = nullptr;
// The demo time of the previous statistics line, which is the start of the interval that the next
// FPS value measures.
float gLastStatisticsTime = 0.0f;

// Takes the first screen the manager lists, activates it, picks its best mode for 480, 272, 32 and
// 60, then creates and initializes gContext, which RunDemo makes current next.
bool SetUpScreen(bool)
{
    const std::vector<Orv::Screen*> screens = GetScreenManager()->GetScreens();
    gScreen = screens.front();
    gScreen->Activate();
    gScreen->SetResolution(gScreen->FindBestResolution(480, 272, 32, 60.0f));
    gContext = new Orv::PSPOpenGLContext(gScreen, 3);
    gContext->Initialize();
    return true;
}

// Allocates blocks until the heap refuses one; the refused (null) result is
// counted too. The table stops the probe at its 2048 entries.
int GetFreeMemory()
{
    // Example: if the heap grants 300 blocks and refuses the 301st, n is 301 and the result is
    // 3082240 bytes, printed as 3010 kB; the table caps the count at 20971520 bytes.
    void** table = static_cast<void**>(std::malloc(kProbeEntries * sizeof(void*)));
    if (!table)
        return 0;
    int n = 0;
    while (n < kProbeEntries) {
        void* block = std::malloc(kProbeBlock);
        table[n++] = block;
        if (!block)
            break;
    }
    // Every entry is freed again; the null entry is included, and free ignores it.
    for (int i = 0; i < n; ++i)
        std::free(table[i]);
    std::free(table);
    return n * kProbeBlock;
}

void LoadScene()
{
    // This timer measures only the load: it starts at 0 here and is read for the printed line
    // before it is deleted.
    Orv::Time* timer = Orv::Time::Create();
    timer->Set(0.0);
    gRenderScene = new Kel_Scene();
    // The animated scene is built on the render scene and on gRenderContext, so RunDemo creates
    // the render context before calling LoadScene.
    gAnimatedScene = new Anx_Scene(gRenderContext, gRenderScene);
    const Orv::Directory data = Orv::Application::GetInstance().GetApplicationDirectory().GetDirectory("Data");
    Orv::File* file = data.OpenFile("01.mas", Orv::kFileRead);
    gAnimatedScene->ImportMAS(file, data, nullptr);
    // Nodes are linked only after the whole file is imported, and the render scene is prepared
    // after that; the file object is deleted once all three steps are done.
    gAnimatedScene->LinkNodes();
    gRenderScene->Prepare(gRenderContext);
    delete file;
    std::printf("Scene was loaded and initialized in %f seconds.\n", timer->Get());
    delete timer;
}

void BeginFrame()
{
    // Opens the frame's display list; the render calls in the frame loop go into it until
    // sceGuFinish.
    sceGuStart(GU_DIRECT, Orv::GetDisplayList());
    sceGuClearDepth(0);
    gContext->MakeCurrent();
    gRenderContext->SetClearStencil(0);
    gRenderContext->SetClearColor(Orv::Color(0.0f, 0.0f, 0.0f, 1.0f));
    gRenderContext->Clear(7);
}

void PrintFrameStatistics(Orv::Time* sceneTimer, Orv::Time* demoTimer)
{
    // The cursor returns to the top-left cell each frame, so each line overwrites the previous
    // one.
    pspDebugScreenSetXY(0, 0);
    // Example: a previous line at 2.00 s and a current time of 2.05 s give 1 / 0.05 = 20 FPS; the
    // first line measures from demo start, because both values start at 0.
    const double fps = 1.0 / (demoTimer->Get() - gLastStatisticsTime);
    const double demo = demoTimer->Get();
    pspDebugScreenPrintf("FPS: %.2f  Demo: %.2fs  Scene: %.2fs", fps, demo, sceneTimer->Get());
    gLastStatisticsTime = static_cast<float>(demoTimer->Get());
}

void ShutDownScreen()
{
    // Each step is skipped when its object was never created.
    if (gContext)
        gContext->Shutdown();
    if (gScreen && gScreen->IsActive())
        gScreen->Release();
}

}  // namespace

int RunDemo(std::vector<std::string> arguments)
{
    Orv::Time* sceneTimer = Orv::Time::Create();
    Orv::Time* demoTimer = Orv::Time::Create();
    bool fullScreen = true;

    std::printf("Listing arguments..\n");
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::printf("#%d) '%s'\n", static_cast<int>(i), arguments[i].c_str());
        // A later flag overrides an earlier one: with -w then -f the run is full-screen, and with
        // neither flag full-screen stays.
        if (arguments[i] == "-w")
            fullScreen = false;
        else if (arguments[i] == "-f")
            fullScreen = true;
    }

    // The clock is changed only when it is not already 333 MHz; the message shows the speed that
    // was found.
    if (scePowerGetCpuClockFrequency() == 333) {
        std::printf("Clock speed already at 333 MHz. Good.\n");
    } else {
        std::printf("CPU Speed set to %d MHz. Setting to 333 MHz.\n", scePowerGetCpuClockFrequency());
        scePowerSetClockFrequency(333, 333, 166);
    }

    SetUpScreen(fullScreen);
    gContext->MakeCurrent();
    // The context is already current for the first memory probe and before the render context is
    // attached to it.
    std::printf("Before loading: %ikB RAM free.\n", GetFreeMemory() / 1024);
    sceneTimer->Set(0.0);
    gRenderContext = new Kel_RenderContext();
    gRenderContext->SetContext(gContext);

    // The AV modules are loaded before the player starts and the track is loaded, and they are
    // unloaded only after the scene and screen are gone.
    sceUtilityLoadAvModule(0);
    sceUtilityLoadAvModule(2);
    std::printf("Initializing at3-playback\n");
    AT3Init();
    std::printf("Loading at3...\n");
    Atrac3Music* music = AT3Load("Data/tunza.at3");
    // A failed load leaves music null; AT3Play and AT3Free then do nothing, so the demo runs
    // without sound.
    if (music) {
        std::printf("Atrac3Music addr. 0x%x.\n", static_cast<unsigned int>(reinterpret_cast<uintptr_t>(music)));
        AT3SetVolume(1.0f);
    } else {
        std::printf("Loading of atrac3-file failed.\n");
    }
    std::printf("After loading atrac3: %ikB RAM free.\n", GetFreeMemory() / 1024);

    LoadScene();
    std::printf("After loading scene1: %ikB RAM free.\n", GetFreeMemory() / 1024);

    std::printf("Starting playback of at3...\n");
    // Playback starts once the scene is loaded, just before both timers are reset, so music and
    // scene time start together.
    AT3Play(music);

    demoTimer->Set(0.0);
    sceneTimer->Set(0.0);
    int frames = 0;
    // Each pass opens a list, renders at a scene time read once, closes the list, swaps buffers
    // and prints the statistics line.
    while (sceneTimer->Get() < kDemoLength) {
        BeginFrame();
        ++frames;
        const double t = sceneTimer->Get();
        scePowerTick(0);
        gAnimatedScene->Render(static_cast<float>(t));
        sceGuFinish();
        gContext->SwapBuffers();
        PrintFrameStatistics(sceneTimer, demoTimer);
    }
    // Example: 6000 frames over 120.02 s of scene time prints 49.99.
    std::printf("FPS: %.2f\n", static_cast<double>(static_cast<float>(frames)) / sceneTimer->Get());

    // The scene objects are freed first, then the render context, then the screen; each pointer is
    // set to null after its delete.
    delete gRenderScene;
    gRenderScene = nullptr;
    delete gAnimatedScene;
    gAnimatedScene = nullptr;
    std::printf("After disposing scene1: %ikB RAM free.\n", GetFreeMemory() / 1024);
    delete gRenderContext;
    gRenderContext = nullptr;
    ShutDownScreen();
    sceUtilityUnloadAvModule(0);
    sceUtilityUnloadAvModule(2);
    std::printf("Freeing at3..\n");
    AT3Free(music);
    sceGuTerm();
    std::printf("On exit: %ikB RAM free.\n", GetFreeMemory() / 1024);
    return 0;
}
