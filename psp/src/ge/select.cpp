// Triangle selection, four triangles at a time where none of their vertices
// has a clipping flag (the common case): their twelve vertices' positions
// go into lanes by corner, and the back-face rule (culling.h) and the box
// tests are applied side by side. A group with a flag, and the chunk's last
// triangles, take the same tests one triangle at a time. Both give the same
// answers as the tests the rasteriser and ClipTriangle apply.

#include "select.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

namespace psp::ge {
namespace {

// Appends triangle i (its first vertex, with mark) to the list.
inline void List(int i, uint32_t mark, uint32_t rows, uint32_t* listed, uint32_t* rowsOf, Selection& s)
{
    rowsOf[s.listed] = rows;
    listed[s.listed++] = static_cast<uint32_t>(i) | mark;
}

// The first and last pixel (centre) on an axis that a box of vertex
// positions (1/16 pixel) may hold, within low..high: the rasteriser's
// bounds, without its stricter rule for a horizontal bottom edge (so never
// short of what it draws). first > last: none.
inline int First(int32_t min, int low) { return std::max(-((8 - min) >> 4), low); }
inline int Last(int32_t max, int high) { return std::min((max - 8) >> 4, high); }

void SelectOne(const Projection& projection, const SelectionRules& r, const ProjectedChunk& c, int i,
               uint32_t* listed, uint32_t* rowsOf, Selection& s)
{
    const ClipFate fate = ClipFateOf(projection, c.flags[i], c.flags[i + 1], c.flags[i + 2]);
    if (fate == ClipFate::kDropped)
        return;
    if (fate == ClipFate::kCut) {
        List(i, kCutMark, kEveryRow, listed, rowsOf, s);
        return;
    }
    const int32_t ax = c.x[i], bx = c.x[i + 1], cx = c.x[i + 2];
    const int32_t ay = c.y[i], by = c.y[i + 1], cy = c.y[i + 2];
    if (Culled(r.cull, SignedArea(ax, ay, bx, by, cx, cy)))
        return;
    ++s.drawn;
    const int firstRow = First(std::min({ay, by, cy}), r.yLow), lastRow = Last(std::max({ay, by, cy}), r.yHigh);
    if (First(std::min({ax, bx, cx}), r.xLow) <= Last(std::max({ax, bx, cx}), r.xHigh) && firstRow <= lastRow)
        List(i, 0, static_cast<uint32_t>(firstRow) | static_cast<uint32_t>(lastRow) << 16, listed, rowsOf, s);
}

// Lanes of 32-bit integers: minimum, maximum (SSE2 has no instruction).
inline __m128i Min(__m128i a, __m128i b)
{
    const __m128i greater = _mm_cmpgt_epi32(a, b);
    return _mm_or_si128(_mm_and_si128(greater, b), _mm_andnot_si128(greater, a));
}
inline __m128i Max(__m128i a, __m128i b)
{
    const __m128i greater = _mm_cmpgt_epi32(a, b);
    return _mm_or_si128(_mm_and_si128(greater, a), _mm_andnot_si128(greater, b));
}

// Twelve values from p, the corners of four triangles: a = p[0, 3, 6, 9],
// b = p[1, 4, 7, 10], c = p[2, 5, 8, 11].
inline void Corners(const int32_t* p, __m128i& a, __m128i& b, __m128i& c)
{
    const __m128 v0 = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    const __m128 v1 = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4)));
    const __m128 v2 = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8)));
    const __m128 a0 = _mm_shuffle_ps(v0, v0, _MM_SHUFFLE(3, 3, 0, 0));  // p0 p0 p3 p3
    const __m128 a1 = _mm_shuffle_ps(v1, v2, _MM_SHUFFLE(1, 1, 2, 2));  // p6 p6 p9 p9
    const __m128 b0 = _mm_shuffle_ps(v0, v1, _MM_SHUFFLE(0, 0, 1, 1));  // p1 p1 p4 p4
    const __m128 b1 = _mm_shuffle_ps(v1, v2, _MM_SHUFFLE(2, 2, 3, 3));  // p7 p7 p10 p10
    const __m128 c0 = _mm_shuffle_ps(v0, v1, _MM_SHUFFLE(1, 1, 2, 2));  // p2 p2 p5 p5
    const __m128 c1 = _mm_shuffle_ps(v2, v2, _MM_SHUFFLE(3, 3, 0, 0));  // p8 p8 p11 p11
    a = _mm_castps_si128(_mm_shuffle_ps(a0, a1, _MM_SHUFFLE(2, 0, 2, 0)));
    b = _mm_castps_si128(_mm_shuffle_ps(b0, b1, _MM_SHUFFLE(2, 0, 2, 0)));
    c = _mm_castps_si128(_mm_shuffle_ps(c0, c1, _MM_SHUFFLE(2, 0, 2, 0)));
}

// First and Last for four triangles on one axis.
inline void AxisBounds(__m128i a, __m128i b, __m128i c, __m128i low, __m128i high, __m128i& first, __m128i& last)
{
    const __m128i eight = _mm_set1_epi32(8);
    const __m128i lo = Min(Min(a, b), c), hi = Max(Max(a, b), c);
    first = Max(_mm_sub_epi32(_mm_setzero_si128(), _mm_srai_epi32(_mm_sub_epi32(eight, lo), 4)), low);
    last = Min(_mm_srai_epi32(_mm_sub_epi32(hi, eight), 4), high);
}

// The number of bits set in a 4-bit mask.
constexpr uint8_t kBits[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};

}  // namespace

Selection SelectTriangles(const Projection& projection, const SelectionRules& r, const ProjectedChunk& c, int count,
                          uint32_t* listed, uint32_t* rowsOf)
{
    Selection s;
    const __m128i xLow = _mm_set1_epi32(r.xLow), xHigh = _mm_set1_epi32(r.xHigh);
    const __m128i yLow = _mm_set1_epi32(r.yLow), yHigh = _mm_set1_epi32(r.yHigh);
    int i = 0;
    for (; i + 12 <= count; i += 12) {
        uint64_t flags8;
        uint32_t flags4;
        std::memcpy(&flags8, c.flags + i, 8);
        std::memcpy(&flags4, c.flags + i + 8, 4);
        if ((flags8 | flags4) != 0) {
            for (int k = 0; k < 12; k += 3)
                SelectOne(projection, r, c, i + k, listed, rowsOf, s);
            continue;
        }
        __m128i ax, bx, cx, ay, by, cy;
        Corners(c.x + i, ax, bx, cx);
        Corners(c.y + i, ay, by, cy);
        int facing = 0xF;
        if (r.cull.on) {
            int positive, negative;
            AreaSigns(ax, ay, bx, by, cx, cy, positive, negative);
            facing = KeptLanes(r.cull, positive, negative);
        }
        s.drawn += kBits[facing];
        __m128i firstColumn, lastColumn, firstRow, lastRow;
        AxisBounds(ax, bx, cx, xLow, xHigh, firstColumn, lastColumn);
        AxisBounds(ay, by, cy, yLow, yHigh, firstRow, lastRow);
        const __m128i empty = _mm_or_si128(_mm_cmpgt_epi32(firstColumn, lastColumn), _mm_cmpgt_epi32(firstRow, lastRow));
        unsigned keep = static_cast<unsigned>(facing & ~_mm_movemask_ps(_mm_castsi128_ps(empty)));
        if (keep == 0)
            continue;
        // Rows of the triangles kept lie in 0..kMaxRow.
        alignas(16) uint32_t rows[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(rows), _mm_or_si128(firstRow, _mm_slli_epi32(lastRow, 16)));
        for (; keep != 0; keep &= keep - 1) {
            const int k = __builtin_ctz(keep);
            List(i + 3 * k, 0, rows[k], listed, rowsOf, s);
        }
    }
    for (; i + 2 < count; i += 3)
        SelectOne(projection, r, c, i, listed, rowsOf, s);
    return s;
}

int TakeRows(RowWindow window, const uint32_t* listed, const uint32_t* rows, int count, uint32_t* toDraw,
             uint32_t* toTransform, int& transform)
{
    int taken = 0, vertices = 0;
    for (int k = 0; k < count; ++k) {
        const auto first = static_cast<int>(rows[k] & 0xFFFF), last = static_cast<int>(rows[k] >> 16);
        if (std::max(first, window.low) > std::min(last, window.high))
            continue;
        toDraw[taken++] = listed[k];
        const uint32_t v = listed[k] & ~kCutMark;
        toTransform[vertices] = v;
        toTransform[vertices + 1] = v + 1;
        toTransform[vertices + 2] = v + 2;
        vertices += 3;
    }
    transform = vertices;
    return taken;
}

}  // namespace psp::ge
