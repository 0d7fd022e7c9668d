#pragma once
// The display list: the library's calls append commands, the engine executes
// them in order. A command is one header word (operation in the low byte,
// payload word count above it) followed by its payload.

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "pipeline.h"
#include "shared_front_end.h"
#include "psp/heap.h"
#include "psp/host/ge.h"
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
//
// Another thread may read the list while it is recorded (ListCursor): the
// recording side publishes whole commands (Publish, and Close at the end),
// and storage the list outgrows is kept until Reset, so that words a reader
// holds stay valid.
class Recorder {
public:
    Recorder() = default;
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Empties the list for the next; no reader may be on it.
    void Reset();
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

    // Every command recorded so far (each one whole) may be read.
    void Publish();
    // Publishes the rest: the list is complete.
    void Close();

    // For a reader: the list's words once more than `have` are published
    // (true), or once it is closed with no more (false). Waits meanwhile.
    bool Await(std::size_t have, const uint32_t*& data, std::size_t& size) const;

private:
    void Push(uint32_t w)
    {
        if (words.size() == words.capacity())
            Grow();
        words.push_back(w);
    }
    void Grow();
    void Wake();

    std::vector<uint32_t> words;
    std::vector<std::vector<uint32_t>> outgrown;  // kept until Reset
    std::atomic<const uint32_t*> base{nullptr};
    std::atomic<uint32_t> published{0};  // words
    std::atomic<uint32_t> closed{0};
    // A reader asleep waiting for more: the recording side wakes it through
    // `epoch`.
    mutable std::atomic<uint32_t> sleeping{0};
    mutable std::atomic<uint32_t> epoch{0};
};

// What a run reads: a complete list, or one still being recorded.
class ListCursor {
public:
    explicit ListCursor(const std::vector<uint32_t>& words) : data(words.data()), size(words.size()) {}
    explicit ListCursor(const Recorder& list) : list(&list) {}
    // Whether word i is there (waiting for it while the list is recorded);
    // false past the list's end.
    bool Reach(std::size_t i)
    {
        if (i < size)
            return true;
        return list != nullptr && list->Await(i, data, size);
    }
    const uint32_t* Words() const { return data; }

private:
    const Recorder* list = nullptr;
    const uint32_t* data = nullptr;
    std::size_t size = 0;
};

class SplitDrawing;
class SplitGuard;

// Runs lists against the engine's state, on the caller's thread or, with two
// threads, together with a helper that draws part of the rows
// (split_drawing.h).
class Executor {
public:
    Executor();
    ~Executor();
    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;
    // A list starts being recorded into `list`: with two threads, the helper
    // starts drawing its rows of the commands published, while the rest is
    // recorded.
    void BeginList(const Recorder& list);
    // Executes a whole list in order (the one begun, if any, now closed);
    // returns when it is drawn.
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
    // Works through the list from word `from` on this thread, in the rows
    // its window gives; with a guard, stops before the first command it
    // refuses. Returns where it stopped: the list's end, or that command.
    std::size_t Run(ListCursor& list, std::size_t from, SplitGuard* guard);
    // The helper with two threads (made at the first use), null with one.
    SplitDrawing* Split();
    // For a helper's executor: the caller's registers, no reports.
    void CopyRegisters(const Executor& other) { state = other.state; }
    void Quiet() { refusedKinds = ~0u; }
    uint64_t TakeFramePixels() { return std::exchange(frame.pixelsWritten, 0); }
    // place: where a draw of separate triangles shares its chunks with the
    // other thread (SharedFrontEnd).
    void Draw(int primitive, int vertexType, int count, const uint8_t* vertices, SharedFrontEnd::Placement place);
    void DrawTriangleList(int vertexType, int count, const uint8_t* vertices,
                          SharedFrontEnd::Placement place);  // GU_TRIANGLES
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
    // While a list is drawn on two threads: the chunks they share, and the
    // slots the last run took.
    SharedFrontEnd* share = nullptr;
    int sharedSlots = 0;
    bool streaming = false;  // the helper is on the list being recorded
    uint32_t refusedKinds = 0;        // problems already reported once
    host::GeDrawObserver observer;
    int threads = 1;
    int splitRow = 0;
    SplitDrawing* split = nullptr;  // made with the second thread, kept for the process
};

}  // namespace psp::ge
