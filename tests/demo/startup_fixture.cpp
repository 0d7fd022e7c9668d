// A program with the real start-up and a stand-in demo sequence, chosen by
// the environment variable STARTUP_FIXTURE:
//   throw   the demo throws Orv::NullPointer
//   loop    the demo says "running" and then works forever
//   oom     the demo allocates checked blocks until the heap is exhausted
//   return  the demo returns at once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <psp/kernel.h>

#include "Orv_Error.h"
#include "Orv_Memory.h"
#include "Startup.h"

int RunDemo(std::vector<std::string>)
{
    const char* mode = std::getenv("STARTUP_FIXTURE");
    const std::string m = mode != nullptr ? mode : "return";
    if (m == "throw")
        throw Orv::NullPointer("There is no instance of the singleton class Orv::Application");
    if (m == "loop") {
        std::printf("running\n");
        std::fflush(stdout);
        volatile unsigned spin = 0;
        while (true) {
            for (int i = 0; i < 100000; ++i)
                spin = spin + 1;
            sceKernelDelayThread(1000);
        }
    }
    if (m == "oom") {
        while (true)
            std::memset(Orv::AllocateMemory(10240), 1, 10240);
    }
    std::printf("returned\n");
    return 0;
}
