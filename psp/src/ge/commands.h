#pragma once
// The display list: the library's calls append commands, the engine executes
// them in order. A command is one header word (operation in the low byte,
// payload word count above it) followed by its payload.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "pipeline.h"
#include "psp/heap.h"
#include "psp/host_ge.h"
#include "state.h"

namespace psp::ge {

enum class Op : uint8_t {
    kEnable,           // state
    kDisable,          // state
    kDrawBuffer,       // pixel format, address (2 words), stride
    kDepthBuffer,      // address (2 words), stride
    kOffset,           // x, y
    kViewport,         // scale x, y; centre x, y (floats)
    kDepthRange,       // scale z, centre z (floats), min z, max z
    kScissor,          // x0, y0, x1, y1 (inclusive)
    kDepthFunc,        // function
    kDepthMask,        // mask
    kFrontFace,        // order
    kShadeModel,       // mode
    kBlendFunc,        // op, src, dst, fix src, fix dst
    kStencilFunc,      // function, reference, mask
    kStencilOp,        // fail, zfail, zpass
    kMatrix,           // type, 16 floats
    kLight,            // light, type, kind, position (3 floats)
    kLightColor,       // light, component, colour
    kLightAtt,         // light, 3 floats
    kLightSpot,        // light, direction (3 floats), exponent, cutoff
    kLightMode,        // mode
    kAmbient,          // global ambient RGBA
    kMaterial,         // components, colour (ambient takes alpha too)
    kModelColor,       // emissive, ambient RGB, diffuse, specular
    kColorMaterial,    // components
    kSpecular,         // power (float)
    kTexMode,          // format, swizzled
    kTexImage,         // width, height, buffer width, address (2 words)
    kTexFunc,          // function, component
    kTexEnvColor,      // colour
    kTexFilter,        // min, mag
    kTexWrap,          // u, v
    kTexScale,         // u, v (floats)
    kTexOffset,        // u, v (floats)
    kTexMapMode,       // mode, light u, light v
    kTexProjMapMode,   // mode
    kClearValues,      // colour, depth, stencil
    kClear,            // flags, width, height
    kDraw,             // primitive, vertex type, count, address (2 words)
};

// Appends commands. Recording allocates only while the list grows beyond
// anything seen before, and then from the machine's memory, not the
// program's heap (the list is the engine's, not the program's).
class Recorder {
public:
    void Reset() { words.clear(); }
    const std::vector<uint32_t>& Words() const { return words; }

    void Begin(Op op, uint32_t payload) { Push(static_cast<uint32_t>(op) | (payload << 8)); }
    void Word(uint32_t w) { Push(w); }
    void Int(int v) { Push(static_cast<uint32_t>(v)); }
    void Float(float f) { Push(std::bit_cast<uint32_t>(f)); }
    void Pointer(const void* p)
    {
        const auto value = reinterpret_cast<uintptr_t>(p);
        Push(static_cast<uint32_t>(value));
        Push(static_cast<uint32_t>(static_cast<uint64_t>(value) >> 32));
    }

private:
    void Push(uint32_t w)
    {
        if (words.size() == words.capacity()) {
            host::PlatformScope platform;
            words.reserve(std::max<std::size_t>(4096, 2 * words.capacity()));
        }
        words.push_back(w);
    }

    std::vector<uint32_t> words;
};

class SplitDrawing;
class SharedFrontEnd;

// Runs lists against the engine's state, on the caller's thread or, with two
// threads, together with a helper that draws part of the rows
// (split_drawing.h).
class Executor {
public:
    Executor();
    ~Executor();
    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;
    // Executes a whole list in order; returns when it is drawn.
    void Execute(const std::vector<uint32_t>& words);
    // 1 or 2 drawing threads (anything else is clamped to that).
    void SetThreads(int n);
    int Threads() const { return threads; }
    // The first row the helper draws: 0 lets the load decide.
    void SetSplitRow(int row);
    // Back to the registers after initialisation.
    void ResetState();
    // Closes a frame of the counters.
    void EndFrame();

    const State& GetState() const { return state; }
    void SetObserver(host::GeDrawObserver f) { observer = std::move(f); }
    // Everything counted so far, the frame in progress included.
    Counters Total() const
    {
        return {total.trianglesSubmitted + frame.trianglesSubmitted, total.trianglesDrawn + frame.trianglesDrawn,
                total.pixelsWritten + frame.pixelsWritten};
    }
    uint64_t Frames() const { return frames; }
    const Counters& LastFrame() const { return lastFrame; }

private:
    friend class SplitDrawing;
    // Works through the list on this thread, in the rows its window gives.
    void Run(const std::vector<uint32_t>& words);
    // For a helper's executor: the caller's registers, no reports.
    void CopyRegisters(const Executor& other) { state = other.state; }
    void Quiet() { refusedKinds = ~0u; }
    uint64_t TakeFramePixels() { return std::exchange(frame.pixelsWritten, 0); }
    // Whether the rows may be split for this list: not when a texture it
    // reads lies in a buffer it draws into (the other thread may be drawing
    // those bytes).
    bool Splittable(const std::vector<uint32_t>& words) const;
    // ordinal: the draw's number among the list's draws of separate
    // triangles (-1 for other kinds).
    void Draw(int primitive, int vertexType, int count, const uint8_t* vertices, int ordinal);
    void DrawTriangleList(int vertexType, int count, const uint8_t* vertices, int ordinal);  // GU_TRIANGLES
    void DrawStripOrFan(const ClipVertex* v, int primitive, int count);
    void Triangle(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c);  // counts it, then ClipAndDraw
    void ClipAndDraw(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c);
    enum class Problem { kPrimitive, kVertexType };
    void Refuse(Problem problem, int value);

    State state;
    Counters total;
    Counters frame;
    Counters lastFrame;
    uint64_t frames = 0;
    std::vector<ClipVertex> scratch;  // grows to the largest strip or fan, then stays
    // Work space for a chunk of separate triangles, made at the first.
    struct ListSpace;
    std::unique_ptr<ListSpace> listSpace;
    // While a list is drawn on two threads: the chunks they share.
    SharedFrontEnd* share = nullptr;
    uint32_t refusedKinds = 0;        // problems already reported once
    host::GeDrawObserver observer;
    int threads = 1;
    int splitRow = 0;
    SplitDrawing* split = nullptr;  // made with the second thread, kept for the process
};

}  // namespace psp::ge
