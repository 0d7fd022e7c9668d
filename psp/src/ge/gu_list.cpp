// Lists, buffers, display and clearing.

#include <algorithm>
#include <cstdio>

#include "library.h"
#include "psp/display.h"
#include "psp/gu.h"
#include "psp/heap.h"

namespace psp::ge {

// Builds the library on the first call and hands back the same object every time after. The
// initialisation of a function-local static runs once, even when several threads call at the same
// time. The recorder is reset before anyone else can reach it.
Library& TheLibrary()
{
    static Library* library = [] {
        // The engine's own memory is the machine's, not the program's heap.
        host::PlatformScope platform;
        auto* l = new Library;
        l->list.Reset();
        return l;
    }();
    return *library;
}

// Accepts two forms: an offset into graphics memory (any value below its size) or a pointer inside
// it. Both come back as a pointer into the mapped memory. The result is null when the address is
// in neither form, or when `bytes` from there would pass the end. For example, 0x1000 with 0x2000
// bytes gives base + 0x1000, and a null address counts as offset 0.
uint8_t* ResolveGraphicsAddress(const void* address, uint32_t bytes)
{
    auto* base = static_cast<uint8_t*>(sceGeEdramGetAddr());
    const auto value = reinterpret_cast<uintptr_t>(address);
    const auto start = reinterpret_cast<uintptr_t>(base);
    uintptr_t offset;
    if (value < kSceGeEdramSize)
        offset = value;
    else if (value >= start && value < start + kSceGeEdramSize)
        offset = value - start;
    else
        return nullptr;
    if (offset + bytes > kSceGeEdramSize)
        return nullptr;
    return base + offset;
}

namespace {

// Checks a buffer of stride × 272 rows × 4 bytes, the 8888 pixel size; a stride of 512 checks
// 557056 bytes. The command is recorded even when the check fails, with a null address.
void SendDrawBuffer(Library& l)
{
    uint8_t* address = ResolveGraphicsAddress(reinterpret_cast<const void*>(uintptr_t{l.drawOffset}),
                                              static_cast<uint32_t>(l.drawStride) * 272u * 4u);
    if (address == nullptr)
        std::fprintf(stderr, "graphics engine: draw buffer at 0x%X is outside graphics memory\n", l.drawOffset);
    l.list.Command(Op::kDrawBuffer, l.drawFormat, address, l.drawStride);
}

// The display shows the buffer in the draw format, since that is the only format kept.
void ShowDisplay(Library& l, int sync)
{
    uint8_t* address = ResolveGraphicsAddress(reinterpret_cast<const void*>(uintptr_t{l.displayOffset}),
                                              static_cast<uint32_t>(l.displayStride) * 272u * 4u);
    sceDisplaySetFrameBuf(address, l.displayStride, l.drawFormat, sync);
}

// The inverse of ResolveGraphicsAddress. A pointer into graphics memory becomes its offset. Any
// other value is kept as it is, truncated to 32 bits, so an offset passed in stays an offset.
uint32_t Offset(const void* address)
{
    const auto value = reinterpret_cast<uintptr_t>(address);
    const auto base = reinterpret_cast<uintptr_t>(sceGeEdramGetAddr());
    if (value >= base && value < base + kSceGeEdramSize)
        return static_cast<uint32_t>(value - base);
    return static_cast<uint32_t>(value);
}

}  // namespace
}  // namespace psp::ge

using psp::ge::Op;
using psp::ge::TheLibrary;

void sceGuInit()
{
    psp::ge::Library& l = TheLibrary();
    sceGuFinish();  // a list left open is drawn as it stands
    // Practically every register starts at 0.
    l.engine.ResetState();
    // Reset after the finish, so the list just executed does not carry into the new state.
    l.list.Reset();
    l.initialised = true;
    l.recording = false;
    l.started = false;
    l.enables = 0;
    l.clearColor = 0;
    // The largest 16-bit depth, the same range sceGuClearDepth masks to.
    l.clearDepth = 65535;
    l.clearStencil = 0;
}

// Only the flag changes: the list, registers and buffers stay as they are.
void sceGuTerm()
{
    TheLibrary().initialised = false;
}

void sceGuStart(int, void*)
{
    psp::ge::Library& l = TheLibrary();
    // A list left open is drawn as it stands: the engine may already be at
    // its commands.
    sceGuFinish();
    // The recorder must be empty before the engine starts following it in BeginList.
    l.list.Reset();
    l.recording = true;
    l.engine.BeginList(l.list);
    // `started` is cleared by sceGuInit, so these defaults go into the first list after each
    // initialisation.
    if (!l.started) {
        l.started = true;
        sceGuColorMaterial(GU_AMBIENT | GU_DIFFUSE | GU_SPECULAR);
        sceGuSpecular(1.0f);
        sceGuTexScale(1.0f, 1.0f);
    }
    // Every list starts by naming the draw buffer, so that after a swap the
    // next frame lands in the other one.
    psp::ge::SendDrawBuffer(l);
}

int sceGuFinish()
{
    psp::ge::Library& l = TheLibrary();
    if (!l.recording)
        return 0;
    l.recording = false;
    // Measured in bytes before Close, so any words Close appends are not counted; 100 words give
    // 400.
    const int size = static_cast<int>(l.list.Words().size() * sizeof(uint32_t));
    // The engine runs the rest of the list now; what it draws is complete
    // when the caller synchronises.
    l.list.Close();
    l.engine.Execute(l.list.Words());
    l.list.Reset();
    return size;
}

// Returns at once: sceGuFinish has already executed the list on the caller's thread.
int sceGuSync(int, int)
{
    return 0;
}

int sceGuDisplay(int state)
{
    psp::ge::Library& l = TheLibrary();
    l.displayOn = state != 0;
    if (l.displayOn)
        psp::ge::ShowDisplay(l, 1);
    else
        sceDisplaySetFrameBuf(nullptr, 0, 0, 1);
    return state;
}

void* sceGuSwapBuffers()
{
    psp::ge::Library& l = TheLibrary();
    // The returned value is the new draw offset, not a resolved pointer. It can be passed back,
    // because Offset and ResolveGraphicsAddress both accept offsets. The engine is told at the
    // next sceGuStart.
    std::swap(l.drawOffset, l.displayOffset);
    if (l.displayOn)
        psp::ge::ShowDisplay(l, 1);
    // The frame is complete: close its counters.
    l.engine.EndFrame();
    return reinterpret_cast<void*>(uintptr_t{l.drawOffset});
}

void sceGuDrawBuffer(int pixelFormat, void* address, int bufferWidth)
{
    psp::ge::Library& l = TheLibrary();
    if (pixelFormat != GU_PSM_8888)
        std::fprintf(stderr, "graphics engine: draw buffer format %d is not supported; 8888 is used\n", pixelFormat);
    l.drawFormat = GU_PSM_8888;
    l.drawOffset = psp::ge::Offset(address);
    l.drawStride = bufferWidth;
    // Outside a list, the next sceGuStart sends it.
    if (l.recording)
        psp::ge::SendDrawBuffer(l);
}

void sceGuDispBuffer(int width, int height, void* address, int bufferWidth)
{
    psp::ge::Library& l = TheLibrary();
    // Width and height also size clears and the scissor when the scissor test is off.
    l.displayWidth = width;
    l.displayHeight = height;
    l.displayOffset = psp::ge::Offset(address);
    l.displayStride = bufferWidth;
    if (l.displayOn)
        psp::ge::ShowDisplay(l, 1);
}

void sceGuDepthBuffer(void* address, int bufferWidth)
{
    psp::ge::Library& l = TheLibrary();
    // The depth buffer is checked at 2 bytes per pixel over 272 rows.
    uint8_t* resolved = psp::ge::ResolveGraphicsAddress(address, static_cast<uint32_t>(bufferWidth) * 272u * 2u);
    if (resolved == nullptr)
        std::fprintf(stderr, "graphics engine: depth buffer outside graphics memory\n");
    l.list.Command(Op::kDepthBuffer, resolved, bufferWidth);
}

void sceGuOffset(unsigned int x, unsigned int y)
{
    TheLibrary().list.Command(Op::kOffset, static_cast<int>(x), static_cast<int>(y));
}

void sceGuViewport(int centerX, int centerY, int width, int height)
{
    // A half-width scale and a negated half-height scale flip y; 480×272 centred at (2048, 2048)
    // sends 240, -136, 2048, 2048.
    TheLibrary().list.Command(Op::kViewport, static_cast<float>(width) * 0.5f, static_cast<float>(height) * -0.5f,
                              static_cast<float>(centerX), static_cast<float>(centerY));
}

void sceGuDepthRange(int nearZ, int farZ)
{
    // For near 65535 and far 0: mid 32767, scale -32768, bounds 0..65535.
    const int mid = (nearZ + farZ) / 2;
    TheLibrary().list.Command(Op::kDepthRange, static_cast<float>(mid - nearZ), static_cast<float>(mid),
                              std::min(nearZ, farZ), std::max(nearZ, farZ));
}

namespace psp::ge {
// Turns x, y, width, height into inclusive corners: (0, 0, 480, 272) becomes 0, 0, 479, 271. With
// the test off, the whole display is used.
void ScissorEnableChanged(Library& l)
{
    if (l.enables & (1u << GU_SCISSOR_TEST))
        l.list.Command(Op::kScissor, l.scissor[0], l.scissor[1], l.scissor[0] + l.scissor[2] - 1,
                       l.scissor[1] + l.scissor[3] - 1);
    else
        l.list.Command(Op::kScissor, 0, 0, l.displayWidth - 1, l.displayHeight - 1);
}
}  // namespace psp::ge

void sceGuScissor(int x, int y, int width, int height)
{
    psp::ge::Library& l = TheLibrary();
    l.scissor[0] = x;
    l.scissor[1] = y;
    l.scissor[2] = width;
    l.scissor[3] = height;
    // While the test is off the rectangle is only stored; enabling the test sends it.
    if (l.enables & (1u << GU_SCISSOR_TEST))
        psp::ge::ScissorEnableChanged(l);
}

void sceGuClearColor(unsigned int color)
{
    TheLibrary().clearColor = color;
}

void sceGuClearDepth(unsigned int depth)
{
    TheLibrary().clearDepth = static_cast<int>(depth & 0xFFFF);
}

void sceGuClearStencil(unsigned int stencil)
{
    TheLibrary().clearStencil = static_cast<int>(stencil & 0xFF);
}

void sceGuClear(int flags)
{
    psp::ge::Library& l = TheLibrary();
    // The clear values go with each clear, so later sceGuClear* calls cannot change a clear
    // already recorded.
    l.list.Command(Op::kClearValues, l.clearColor, l.clearDepth, l.clearStencil);
    l.list.Command(Op::kClear, flags & (GU_COLOR_BUFFER_BIT | GU_STENCIL_BUFFER_BIT | GU_DEPTH_BUFFER_BIT),
                   l.displayWidth, l.displayHeight);
    l.list.Publish();
}
