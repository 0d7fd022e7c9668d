#include <cstdio>

#include "Startup.h"

int RunDemo(std::vector<std::string>)
{
    std::printf("The demo sequence is not built yet; the platform started and ends here.\n");
    return 0;
}
