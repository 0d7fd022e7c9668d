// The bilinear sampler's copies of textures are kept from draw to draw
// within a list; a texture whose memory the list writes must be sampled as
// it is after the write, not as it was copied before.

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "ge_test_scene.h"
#include "psp/host/ge.h"

namespace {

using ge_test::kMeshVertex;

alignas(16) unsigned int gList[16 * 1024];

constexpr uint32_t kTextureOffset = 0x154000;  // beside the buffers

// The whole display from the texture.
void DrawScreen() { sceGumDrawArray(GU_TRIANGLES, kMeshVertex, 6, nullptr, ge_test::kWholeDisplay); }

TEST(TextureCopyTest, TextureWrittenWithinTheListIsSampledAsWritten)
{
    for (const int threads : {1, 2}) {
        SCOPED_TRACE(threads);
        psp::host::SetGeThreads(threads);
        auto* vram = static_cast<uint8_t*>(sceGeEdramGetAddr());
        std::memset(vram, 0, kSceGeEdramSize);
        std::mt19937 random(5);
        auto* texels = reinterpret_cast<uint32_t*>(vram + kTextureOffset);
        for (int i = 0; i < 32 * 32; ++i)
            texels[i] = static_cast<uint32_t>(random()) | 0xFF000000u;

        ge_test::SetUpScreen(gList);
        ge_test::BeginFrame(gList);
        ge_test::TexelsOntoTheDisplay();
        sceGuTexImage(0, 32, 32, 32, vram + kTextureOffset);
        DrawScreen();  // samples (and copies) the random texels

        // The texture's memory cleared to one colour, drawing into it...
        sceGuDrawBuffer(GU_PSM_8888, ge_test::Vram(kTextureOffset), 32);
        sceGuScissor(0, 0, 32, 32);
        sceGuClearColor(0xFF3366CCu);
        sceGuClear(GU_COLOR_BUFFER_BIT);
        sceGuDrawBuffer(GU_PSM_8888, ge_test::Vram(ge_test::kDrawOffset), 512);
        sceGuScissor(0, 0, 480, 272);
        // ...then sampled again: that colour everywhere.
        DrawScreen();
        sceGuFinish();
        sceGuSync(0, 0);

        int wrong = 0;
        const auto* drawn = reinterpret_cast<const uint32_t*>(vram + ge_test::kDrawOffset);
        for (int y = 0; y < 272; ++y)
            for (int x = 0; x < 480; ++x)
                wrong += (drawn[y * 512 + x] & 0xFFFFFFu) != 0x3366CCu;  // the alpha byte holds the stencil
        EXPECT_EQ(wrong, 0);
    }
    psp::host::SetGeThreads(2);
}

}  // namespace
