#pragma once
// The engine's command loop: it runs display lists against the registers.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "pipeline.h"
#include "psp/host/ge.h"
#include "recorder.h"
#include "shared_front_end.h"
#include "state.h"

namespace psp::ge {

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
    // Points, sprites, and triangle lists in through mode.
    void DrawSeparate(int primitive, int vertexType, int count, const uint8_t* vertices);
    // through: the vertices are on the draw buffer as they are (PlaceThrough).
    void DrawStripOrFan(const ClipVertex* v, int primitive, int count, bool through);
    // Counts it, then ClipAndDraw (or, through, draws it as it is).
    void Triangle(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c, bool through);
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
    ListSpace& Space();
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
