#include "executor.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include "clear.h"
#include "clip.h"
#include "commands.h"
#include "culling.h"
#include "psp/gu.h"
#include "psp/heap.h"
#include "raster.h"
#include "select.h"
#include "split_drawing.h"
#include "split_guard.h"
#include "state_commands.h"
#include "texture.h"
#include "vertex.h"

namespace psp::ge {
namespace {

// A child made by fork has no helper thread: its engine draws alone.
std::atomic<bool> gForked{false};
void OnFork() { gForked.store(true, std::memory_order_relaxed); }

}  // namespace

struct Executor::ListSpace {
    // A chunk worked out by this thread alone.
    alignas(16) int32_t x[kChunkVertices];
    alignas(16) int32_t y[kChunkVertices];
    alignas(16) float z[kChunkVertices];
    alignas(16) float invW[kChunkVertices];
    alignas(16) uint8_t flags[kChunkVertices + 4];
    uint32_t listed[kChunkVertices / 3];
    uint32_t rows[kChunkVertices / 3];
    // This thread's part of a chunk.
    ClipVertex lit[kChunkVertices];
    alignas(16) uint8_t floats[kChunkVertices * kMaxFloatVertexBytes];  // a short format's float form
    uint32_t toTransform[kChunkVertices];
    uint32_t toDraw[kChunkVertices / 3];
};

Executor::Executor() : threads(std::thread::hardware_concurrency() >= 2 ? 2 : 1)
{
    ResetState();
}

Executor::~Executor()
{
    if (!gForked.load(std::memory_order_relaxed))
        delete split;
}

void Executor::SetThreads(int n)
{
    threads = std::clamp(n, 1, 2);
}

void Executor::SetSplitRow(int row)
{
    splitRow = row;
    if (split != nullptr)
        split->SetFixedSplit(row);
}

SplitDrawing* Executor::Split()
{
    if (threads != 2 || gForked.load(std::memory_order_relaxed))
        return nullptr;
    if (split == nullptr) {
        static const bool forkHandler = [] { return pthread_atfork(nullptr, nullptr, OnFork) == 0; }();
        (void)forkHandler;
        host::PlatformScope platform;
        split = new SplitDrawing;
        split->SetFixedSplit(splitRow);
    }
    return split;
}

void Executor::BeginList(const Recorder& list)
{
    if (streaming)
        return;
    if (SplitDrawing* s = Split()) {
        s->Begin(*this, list);
        streaming = true;
    }
}

void Executor::Execute(const std::vector<uint32_t>& words)
{
    if (std::exchange(streaming, false)) {
        if (!gForked.load(std::memory_order_relaxed)) {
            frame.pixelsWritten += split->Finish(*this, words);
            return;
        }
        // A child made by fork while the list was open has no helper: it
        // draws the list alone.
        share = nullptr;
    }
    if (SplitDrawing* s = Split()) {
        frame.pixelsWritten += s->Run(*this, words);
    } else {
        ListCursor list(words);
        Run(list, 0, nullptr);
    }
}

void Executor::ResetState()
{
    state = State();
}

void Executor::EndFrame()
{
    total.trianglesSubmitted += frame.trianglesSubmitted;
    total.trianglesDrawn += frame.trianglesDrawn;
    total.pixelsWritten += frame.pixelsWritten;
    lastFrame = frame;
    frame = Counters();
    ++frames;
}

void Executor::Refuse(Problem problem, int value)
{
    // One line per kind of problem, not one per frame.
    const uint32_t bit = 1u << static_cast<int>(problem);
    if (refusedKinds & bit)
        return;
    refusedKinds |= bit;
    const char* what = problem == Problem::kPrimitive ? "primitive kind" : "vertex type";
    std::fprintf(stderr, "graphics engine: %s 0x%X is not supported; such draws are skipped\n", what,
                 static_cast<unsigned>(value));
}

std::size_t Executor::Run(ListCursor& list, std::size_t from, SplitGuard* guard)
{
    SharedFrontEnd::Layout layout;  // the shared chunks of the draws met so far
    // Textures may have changed since the last list.
    ForgetTextureCopies();
    std::size_t i = from;
    while (list.Reach(i)) {
        const uint32_t* const words = list.Words();
        const uint32_t header = words[i];
        const auto op = static_cast<Op>(header & 0xFF);
        const uint32_t size = header >> 8;
        const uint32_t* const payload = &words[i + 1];
        if (guard != nullptr && !guard->Admit(op, payload))
            break;
        i += 1 + size;
        switch (op) {
        case Op::kClear: {
            PayloadReader r(payload);
            const int flags = r.Int();
            const int width = r.Int();
            const int height = r.Int();
            if (state.drawBuffer != nullptr) {
                NoteTextureWrites(state);
                frame.pixelsWritten += ClearRect(state, flags, width, height);
            }
            break;
        }
        case Op::kDraw: {
            PayloadReader r(payload);
            const int primitive = r.Int();
            const int vertexType = r.Int();
            const int count = r.Int();
            // Every draw of separate triangles takes its place, drawn or not,
            // as on the other thread.
            SharedFrontEnd::Placement place;
            if (share != nullptr && primitive == GU_TRIANGLES && (vertexType & GU_TRANSFORM_2D) == 0)
                place = share->Place(layout, count);
            Draw(primitive, vertexType, count, r.Pointer(), place);
            break;
        }
        default:
            SetRegisters(state, op, payload);
            break;
        }
    }
    sharedSlots = layout.slots;
    return i;
}

void Executor::Draw(int primitive, int vertexType, int count, const uint8_t* vertices, SharedFrontEnd::Placement place)
{
    if (observer)
        observer(host::GeDraw{primitive, vertexType, count, vertices, state});
    if (count == 0)
        return;
    if (primitive == GU_LINES || primitive == GU_LINE_STRIP || primitive > GU_SPRITES) {
        Refuse(Problem::kPrimitive, primitive);
        return;
    }
    const int size = VertexSize(vertexType);
    if (size == 0) {
        Refuse(Problem::kVertexType, vertexType);
        return;
    }
    if (vertices == nullptr || state.drawBuffer == nullptr)
        return;
    const bool through = (vertexType & GU_TRANSFORM_2D) != 0;
    if (primitive == GU_TRIANGLES && !through) {
        DrawTriangleList(vertexType, count, vertices, place);
        return;
    }
    if (primitive != GU_TRIANGLE_STRIP && primitive != GU_TRIANGLE_FAN) {
        DrawSeparate(primitive, vertexType, count, vertices);
        return;
    }
    if (scratch.size() < static_cast<std::size_t>(count)) {
        host::PlatformScope platform;  // the engine's memory, not the program's
        scratch.resize(static_cast<std::size_t>(count));
    }
    TransformVertices(state, vertexType, vertices, count, scratch.data());
    // The state holds for the whole draw: the back end keeps what it derives
    // from it until the end.
    BeginDrawCommand(state, count - 2, !through);
    DrawStripOrFan(scratch.data(), primitive, count, through);
    EndDrawCommand();
}

Executor::ListSpace& Executor::Space()
{
    if (!listSpace) {
        host::PlatformScope platform;  // the engine's memory, not the program's
        listSpace = std::make_unique<ListSpace>();
    }
    return *listSpace;
}

// Points, sprites (vertex pairs) and through-mode triangles, a chunk at a
// time: each vertex transformed (or taken as it is, in through mode), then
// each primitive projected and drawn. Through-mode triangles are counted as
// triangles; points and sprites only by their pixels.
void Executor::DrawSeparate(int primitive, int vertexType, int count, const uint8_t* vertices)
{
    ListSpace& space = Space();
    VertexPlan plan;
    PrepareVertices(state, vertexType, plan);
    const std::size_t stride = static_cast<std::size_t>(plan.source.size);
    const int per = primitive == GU_POINTS ? 1 : primitive == GU_SPRITES ? 2 : 3;
    const int whole = count - count % per;
    BeginDrawCommand(state, per == 3 ? whole / 3 : whole / per * 2, false);
    for (int first = 0; first < whole; first += kChunkVertices) {
        const int n = std::min(kChunkVertices, whole - first);
        ClipVertex* const v = space.lit;
        TransformListed(plan, FloatVertices(plan, vertices + static_cast<std::size_t>(first) * stride, n, space.floats),
                        nullptr, n, v);
        for (int i = 0; i < n; i += per) {
            if (per == 3) {
                Triangle(v[i], v[i + 1], v[i + 2], true);
                continue;
            }
            ScreenVertex s[2];
            const ClipVertex& last = v[i + per - 1];
            if (plan.through) {
                PlaceThrough(v[i], s[0]);
                PlaceThrough(last, s[1]);
            } else if (!ProjectCorners(state, v[i], last, s)) {
                continue;
            }
            frame.pixelsWritten += per == 1 ? DrawPoint(state, s[0]) : DrawSprite(state, s[0], s[1]);
        }
    }
    EndDrawCommand();
}

// Separate triangles, a chunk at a time (the chunk's work space stays in the
// cache): the vertices' screen positions first, then each triangle's fate
// (clipped away, culled, or outside the pixels this thread draws), and only
// the vertices of the triangles that go on are transformed and lit in full.
// What is drawn and counted is what Triangle gives for every triangle in
// turn.
void Executor::DrawTriangleList(int vertexType, int count, const uint8_t* vertices, SharedFrontEnd::Placement place)
{
    ListSpace& space = Space();
    VertexPlan plan;
    PrepareVertices(state, vertexType, plan);
    const Projection projection = PrepareProjection(state);
    const std::size_t stride = static_cast<std::size_t>(plan.source.size);

    SelectionRules rules;
    rules.xLow = std::max(state.scissorX0, 0);
    rules.xHigh = std::min(state.scissorX1, state.drawStride - 1);
    rules.yLow = std::max(state.scissorY0, 0);
    rules.yHigh = std::min(state.scissorY1, kMaxRow);
    rules.cull = CullRuleOf(state);
    const RowWindow rows = CurrentRowWindow();

    // The state holds for the whole draw: the back end keeps what it derives
    // from it until the end.
    BeginDrawCommand(state, count / 3);
    const int whole = count - count % 3;
    int slot = place.slot;
    std::size_t offset = place.offset;
    for (int first = 0; first < whole; first += kChunkVertices) {
        const int n = std::min(kChunkVertices, whole - first);
        const uint8_t* const chunk = FloatVertices(plan, vertices + static_cast<std::size_t>(first) * stride, n, space.floats);

        // The chunk's screen positions and selection: worked out here, or
        // taken from the other thread.
        SharedFrontEnd::Chunk front{{space.x, space.y, space.z, space.invW, space.flags}, space.listed, space.rows};
        Selection selected;
        if (slot >= 0)
            front = share->At(offset, n);
        if (slot >= 0 && !share->Claim(slot)) {
            selected = share->Result(slot);
        } else {
            ProjectPositions(plan, projection, chunk, n, front.projected);
            selected = SelectTriangles(projection, rules, front.projected, n, front.listed, front.rows);
            if (slot >= 0)
                share->Publish(slot, selected);
        }
        if (slot >= 0) {
            ++slot;
            offset += SharedFrontEnd::ChunkBytes(n);
        }
        frame.trianglesSubmitted += static_cast<uint64_t>(n / 3);
        frame.trianglesDrawn += selected.drawn;

        int transform = 0;
        const int draw = TakeRows(rows, front.listed, front.rows, selected.listed, space.toDraw, space.toTransform, transform);
        if (draw == 0)
            continue;
        ClipVertex* const v = space.lit;
        TransformListed(plan, chunk, space.toTransform, transform, v);

        for (int k = 0; k < draw; ++k) {
            const uint32_t i = space.toDraw[k] & ~kCutMark;
            if (space.toDraw[k] & kCutMark) {
                ClipAndDraw(v[i], v[i + 1], v[i + 2]);
            } else {
                ScreenVertex tri[3];
                for (int j = 0; j < 3; ++j)
                    EmitProjected(v[i + j], front.projected, static_cast<int>(i) + j, tri[j]);
                frame.pixelsWritten += DrawTriangle(state, tri[0], tri[1], tri[2]);
            }
        }
    }
    EndDrawCommand();
}

void Executor::DrawStripOrFan(const ClipVertex* v, int primitive, int count, bool through)
{
    if (primitive == GU_TRIANGLE_STRIP) {
        // Every other triangle swaps two vertices to keep the strip's winding.
        for (int i = 0; i + 2 < count; ++i) {
            if (i & 1)
                Triangle(v[i + 1], v[i], v[i + 2], through);
            else
                Triangle(v[i], v[i + 1], v[i + 2], through);
        }
    } else {
        for (int i = 1; i + 1 < count; ++i)
            Triangle(v[0], v[i], v[i + 1], through);
    }
}

void Executor::Triangle(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c, bool through)
{
    ++frame.trianglesSubmitted;
    if (!through) {
        ClipAndDraw(a, b, c);
        return;
    }
    ScreenVertex s[3];
    PlaceThrough(a, s[0]);
    PlaceThrough(b, s[1]);
    PlaceThrough(c, s[2]);
    ++frame.trianglesDrawn;
    frame.pixelsWritten += DrawTriangle(state, s[0], s[1], s[2]);
}

void Executor::ClipAndDraw(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c)
{
    ScreenVertex out[kMaxClippedTriangles * 3];
    const int n = ClipTriangle(state, a, b, c, out);
    const CullRule cull = CullRuleOf(state);
    for (int t = 0; t < n; ++t) {
        const ScreenVertex* tri = &out[t * 3];
        if (Culled(cull, SignedArea(tri[0].x, tri[0].y, tri[1].x, tri[1].y, tri[2].x, tri[2].y)))
            continue;
        ++frame.trianglesDrawn;
        frame.pixelsWritten += DrawTriangle(state, tri[0], tri[1], tri[2]);
    }
}

}  // namespace psp::ge
