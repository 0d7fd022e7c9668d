/*
 * Prints that the demo is not built yet and returns 0.
 */
#include <cstdio>

int main()
{
    std::printf("psp-demo: the demo sequence is not built yet; the framework is.\n");
    return 0;
}
