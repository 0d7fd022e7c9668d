// The engine's memory is the machine's, not the program's: drawing lists of
// every kind (separate triangles larger than a chunk, a long strip, a fan),
// on one thread and on two, takes nothing from the program's heap.
//
// Runs with the program's fixed heap in force, so only where the malloc
// family is ours (not under the sanitizers). Exits 0 when sound.

#include <cstdio>
#include <vector>

#include "ge_test_scene.h"
#include "psp/heap.h"
#include "psp/host/ge.h"

namespace {

alignas(16) unsigned int gList[64 * 1024];

void DrawEverything(const std::vector<ge_test::ColorVertex>& vertices)
{
    ge_test::BeginFrame(gList);
    ge_test::PerspectiveWithPointLight(0.5f, 100.0f);  // lighting stays off
    sceGuDisable(GU_TEXTURE_2D);
    sceGuDisable(GU_CULL_FACE);
    const int count = static_cast<int>(vertices.size());
    for (const int primitive : {GU_TRIANGLES, GU_TRIANGLE_STRIP, GU_TRIANGLE_FAN})
        sceGumDrawArray(primitive, ge_test::kColorVertex, count, nullptr, vertices.data());
    sceGuFinish();
    sceGuSync(0, 0);
}

}  // namespace

int main()
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);  // stdout's buffer would come from the program's heap
    std::vector<ge_test::ColorVertex> vertices;  // from the program's heap, as a program's would be
    for (int i = 0; i < 9000; ++i) {
        const float a = static_cast<float>(i) * 0.37f;
        vertices.push_back({0xFF000000u | static_cast<uint32_t>(i * 2654435761u), 3.0f * __builtin_sinf(a),
                            2.0f * __builtin_cosf(a * 1.3f), -4.0f - static_cast<float>(i % 7)});
    }
    if (psp::host::HeapBudget() == 0) {
        std::fprintf(stderr, "ge_heap_probe: no program heap in force\n");
        return 1;
    }
    const std::size_t start = psp::host::HeapFreeBytes();
    ge_test::SetUpScreen(gList);
    int failures = 0;
    for (const int threads : {1, 2}) {
        psp::host::SetGeThreads(threads);
        DrawEverything(vertices);
        const std::size_t now = psp::host::HeapFreeBytes();
        const psp::host::GeCounters totals = psp::host::GeTotals();
        std::printf("ge_heap_probe: %d thread(s): program heap %zu bytes free before drawing, %zu after; %llu pixels\n",
                    threads, start, now, static_cast<unsigned long long>(totals.pixelsWritten));
        if (now != start || totals.pixelsWritten == 0)
            ++failures;
    }
    psp::host::SetGeThreads(2);
    return failures == 0 ? 0 : 1;
}
