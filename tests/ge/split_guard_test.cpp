// Where a list stops being split between the drawing threads: at the first
// command after which a texture it reads lies in a buffer it draws into.

#include "ge/split_guard.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ge/commands.h"

namespace {

using psp::ge::Op;

// Graphics memory stand-in: a 512-pixel-wide colour buffer at 0 (4 bytes a
// pixel) and its depth buffer after 272 rows.
std::vector<uint8_t> gMemory(4u << 20);
uint8_t* At(std::size_t offset) { return gMemory.data() + offset; }
constexpr std::size_t kRow = 512 * 4;
constexpr std::size_t kDepth = 272 * kRow;

psp::ge::State Registers()
{
    psp::ge::State s;
    s.drawBuffer = reinterpret_cast<uint32_t*>(At(0));
    s.depthBuffer = reinterpret_cast<uint16_t*>(At(kDepth));
    s.scissorY1 = 99;  // rows 0..99 only, to begin with
    return s;
}

// The commands of a list, one at a time.
struct Command {
    Op op;
    std::vector<uint32_t> payload;
};
Command TexImage(const uint8_t* texels, int height, int bufferWidth)
{
    const auto p = reinterpret_cast<uintptr_t>(texels);
    return {Op::kTexImage, {64, static_cast<uint32_t>(height), static_cast<uint32_t>(bufferWidth),
                            static_cast<uint32_t>(p), static_cast<uint32_t>(static_cast<uint64_t>(p) >> 32)}};
}
Command DrawBuffer(const uint8_t* base)
{
    const auto p = reinterpret_cast<uintptr_t>(base);
    return {Op::kDrawBuffer, {3, static_cast<uint32_t>(p), static_cast<uint32_t>(static_cast<uint64_t>(p) >> 32), 512}};
}
Command Scissor(int y1) { return {Op::kScissor, {0, 0, 479, static_cast<uint32_t>(y1)}}; }
Command Enable() { return {Op::kEnable, {3}}; }

// The index of the first command refused, or the list's length.
int FirstRefused(const psp::ge::State& state, const std::vector<Command>& list)
{
    psp::ge::SplitGuard guard(state);
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!guard.Admit(list[i].op, list[i].payload.data()))
            return static_cast<int>(i);
    }
    return static_cast<int>(list.size());
}

TEST(SplitGuardTest, StopsAtTheFirstCommandThatPutsATextureInADrawnBuffer)
{
    const uint8_t* beside = At(2u << 20);
    const uint8_t* inDrawBuffer = At(50 * kRow);     // row 50: drawn
    const uint8_t* belowScissor = At(150 * kRow);    // row 150: not drawn until the scissor grows
    const uint8_t* inDepthBuffer = At(kDepth + 8 * 1024);
    struct Case {
        const char* what;
        std::vector<Command> list;
        int refused;
    };
    const Case cases[] = {
        {"textures apart from the buffers", {Enable(), TexImage(beside, 64, 64), TexImage(beside, 64, 64), Enable()}, 4},
        {"a texture in the draw buffer", {Enable(), TexImage(beside, 64, 64), TexImage(inDrawBuffer, 8, 64), Enable()}, 2},
        {"a texture in the depth buffer", {TexImage(inDepthBuffer, 8, 64)}, 0},
        {"a texture below the rows drawn, until the scissor reaches it",
         {TexImage(belowScissor, 8, 64), Scissor(140), Enable(), Scissor(160), Enable()},
         3},
        {"a draw buffer moved onto a texture used before", {TexImage(beside, 64, 64), Enable(), DrawBuffer(beside)}, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FirstRefused(Registers(), c.list), c.refused) << c.what;

    // The registers the list starts from count too: their texture in a
    // buffer refuses the first command.
    psp::ge::State s = Registers();
    s.texture = inDrawBuffer;
    s.textureHeight = 8;
    s.textureBufferWidth = 64;
    EXPECT_EQ(FirstRefused(s, {Enable(), Enable()}), 0);
}

TEST(SplitGuardTest, MoreTexturesThanItKeepsTrackOfStopTheSplit)
{
    std::vector<Command> list;
    for (int k = 0; k < 64; ++k) {
        list.push_back(TexImage(At((2u << 20) + k * 4096u), 1, 16));
        list.push_back(TexImage(At((2u << 20) + k * 4096u), 1, 16));  // the same again is not another
    }
    list.push_back(TexImage(At(3u << 20), 1, 16));
    EXPECT_EQ(FirstRefused(Registers(), list), 128);
}

}  // namespace
