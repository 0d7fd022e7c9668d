#pragma once
// Lane vectors of the vertex stage and of the pixel loops' texture
// coordinates: one vertex (or pixel) per float lane, four in an __m128 and,
// in code compiled for AVX2 (vertex_wide.cpp, raster_wide.cpp), eight in an
// __m256. Both are written once over the vector type V with the operations
// below. Each is the exact IEEE operation of the one-lane formula in every
// lane (no fused multiply-add, no estimates), and the comparisons are the
// ordered ones (false when either side is NaN), so a vertex or pixel gets the
// same bits whatever the width and whatever lane it is in.
//
// What a draw prepares once (matrices, light colours and vectors) is stored
// broadcast to four lanes; Splat widens such a value to V.

#include <immintrin.h>

#include <cstdint>

// The per-vertex functions are forced inline: the vertex stage's loop keeps
// every lane vector in registers only if they are.
#define GE_LANES_INLINE inline __attribute__((always_inline))

namespace psp::ge::lanes {

// Lanes in a vector of type V.
template <class V>
constexpr int kCount = static_cast<int>(sizeof(V) / sizeof(float));

template <class V>
V Zero();
template <class V>
V Set1(float x);
// A value stored broadcast to four lanes, in every lane of V.
template <class V>
V Splat(const __m128& four);

// ---------------------------------------------------------------------------
// Four lanes

template <>
GE_LANES_INLINE __m128 Zero<__m128>() { return _mm_setzero_ps(); }
template <>
GE_LANES_INLINE __m128 Set1<__m128>(float x) { return _mm_set1_ps(x); }
template <>
GE_LANES_INLINE __m128 Splat<__m128>(const __m128& four) { return four; }

GE_LANES_INLINE __m128 Add(__m128 a, __m128 b) { return _mm_add_ps(a, b); }
GE_LANES_INLINE __m128 Sub(__m128 a, __m128 b) { return _mm_sub_ps(a, b); }
GE_LANES_INLINE __m128 Mul(__m128 a, __m128 b) { return _mm_mul_ps(a, b); }
GE_LANES_INLINE __m128 Div(__m128 a, __m128 b) { return _mm_div_ps(a, b); }
GE_LANES_INLINE __m128 Sqrt(__m128 a) { return _mm_sqrt_ps(a); }
// maxps and minps return their second operand when either is NaN.
GE_LANES_INLINE __m128 Max(__m128 a, __m128 b) { return _mm_max_ps(a, b); }
GE_LANES_INLINE __m128 Min(__m128 a, __m128 b) { return _mm_min_ps(a, b); }
GE_LANES_INLINE __m128 And(__m128 a, __m128 b) { return _mm_and_ps(a, b); }
GE_LANES_INLINE __m128 Or(__m128 a, __m128 b) { return _mm_or_ps(a, b); }
GE_LANES_INLINE __m128 AndNot(__m128 a, __m128 b) { return _mm_andnot_ps(a, b); }  // ~a & b
GE_LANES_INLINE __m128 Xor(__m128 a, __m128 b) { return _mm_xor_ps(a, b); }
GE_LANES_INLINE __m128 CmpLt(__m128 a, __m128 b) { return _mm_cmplt_ps(a, b); }
GE_LANES_INLINE __m128 CmpLe(__m128 a, __m128 b) { return _mm_cmple_ps(a, b); }
GE_LANES_INLINE __m128 CmpGt(__m128 a, __m128 b) { return _mm_cmpgt_ps(a, b); }
GE_LANES_INLINE __m128 CmpGe(__m128 a, __m128 b) { return _mm_cmpge_ps(a, b); }
// Bit i set when lane i's sign bit is (all lanes of a comparison's result).
GE_LANES_INLINE int Signs(__m128 a) { return _mm_movemask_ps(a); }

// Transposes four vectors of four lanes: a[i] <-> lane i.
GE_LANES_INLINE void Transpose(__m128& a, __m128& b, __m128& c, __m128& d) { _MM_TRANSPOSE4_PS(a, b, c, d); }

// Integer lanes: truncation, rounding to the nearest (ties to even),
// conversion to float, addition and subtraction, a value stored broadcast to
// four lanes, and the bits of floats as integers and back.
GE_LANES_INLINE __m128i Truncate(__m128 a) { return _mm_cvttps_epi32(a); }
GE_LANES_INLINE __m128i Round(__m128 a) { return _mm_cvtps_epi32(a); }
GE_LANES_INLINE __m128 ToFloat(__m128i a) { return _mm_cvtepi32_ps(a); }
GE_LANES_INLINE __m128i AddInt(__m128i a, __m128i b) { return _mm_add_epi32(a, b); }
GE_LANES_INLINE __m128i SubInt(__m128i a, __m128i b) { return _mm_sub_epi32(a, b); }
GE_LANES_INLINE __m128i BitsOf(__m128 a) { return _mm_castps_si128(a); }
GE_LANES_INLINE __m128 FromBits(__m128i a) { return _mm_castsi128_ps(a); }
template <class I>
I SplatInt(const __m128i& four);
template <>
GE_LANES_INLINE __m128i SplatInt<__m128i>(const __m128i& four) { return four; }
template <class V>
V Bits(int x);
template <>
GE_LANES_INLINE __m128 Bits<__m128>(int x) { return _mm_castsi128_ps(_mm_set1_epi32(x)); }
// The low byte of each lane (holding 0..255 as an integer): lane i in byte i.
GE_LANES_INLINE uint64_t LaneBytes(__m128 a)
{
    const __m128i words = _mm_packs_epi32(_mm_castps_si128(a), _mm_castps_si128(a));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
}

// ---------------------------------------------------------------------------
// Eight lanes

#ifdef __AVX2__

template <>
GE_LANES_INLINE __m256 Zero<__m256>() { return _mm256_setzero_ps(); }
template <>
GE_LANES_INLINE __m256 Set1<__m256>(float x) { return _mm256_set1_ps(x); }
template <>
GE_LANES_INLINE __m256 Splat<__m256>(const __m128& four) { return _mm256_broadcast_ps(&four); }

GE_LANES_INLINE __m256 Add(__m256 a, __m256 b) { return _mm256_add_ps(a, b); }
GE_LANES_INLINE __m256 Sub(__m256 a, __m256 b) { return _mm256_sub_ps(a, b); }
GE_LANES_INLINE __m256 Mul(__m256 a, __m256 b) { return _mm256_mul_ps(a, b); }
GE_LANES_INLINE __m256 Div(__m256 a, __m256 b) { return _mm256_div_ps(a, b); }
GE_LANES_INLINE __m256 Sqrt(__m256 a) { return _mm256_sqrt_ps(a); }
GE_LANES_INLINE __m256 Max(__m256 a, __m256 b) { return _mm256_max_ps(a, b); }
GE_LANES_INLINE __m256 Min(__m256 a, __m256 b) { return _mm256_min_ps(a, b); }
GE_LANES_INLINE __m256 And(__m256 a, __m256 b) { return _mm256_and_ps(a, b); }
GE_LANES_INLINE __m256 Or(__m256 a, __m256 b) { return _mm256_or_ps(a, b); }
GE_LANES_INLINE __m256 AndNot(__m256 a, __m256 b) { return _mm256_andnot_ps(a, b); }
GE_LANES_INLINE __m256 Xor(__m256 a, __m256 b) { return _mm256_xor_ps(a, b); }
// The ordered, signalling predicates: those of cmpltps and cmpleps (cmpgtps
// and cmpgeps being those with the operands swapped).
GE_LANES_INLINE __m256 CmpLt(__m256 a, __m256 b) { return _mm256_cmp_ps(a, b, _CMP_LT_OS); }
GE_LANES_INLINE __m256 CmpLe(__m256 a, __m256 b) { return _mm256_cmp_ps(a, b, _CMP_LE_OS); }
GE_LANES_INLINE __m256 CmpGt(__m256 a, __m256 b) { return _mm256_cmp_ps(b, a, _CMP_LT_OS); }
GE_LANES_INLINE __m256 CmpGe(__m256 a, __m256 b) { return _mm256_cmp_ps(b, a, _CMP_LE_OS); }
GE_LANES_INLINE int Signs(__m256 a) { return _mm256_movemask_ps(a); }

// Each half of the lanes transposed on its own: a[i] <-> lane i and
// a[4 + i] <-> lane 4 + i, as two four-lane transposes side by side.
GE_LANES_INLINE void Transpose(__m256& a, __m256& b, __m256& c, __m256& d)
{
    const __m256 t0 = _mm256_unpacklo_ps(a, b), t1 = _mm256_unpacklo_ps(c, d);
    const __m256 t2 = _mm256_unpackhi_ps(a, b), t3 = _mm256_unpackhi_ps(c, d);
    a = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0));
    b = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));
    c = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0));
    d = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2));
}

GE_LANES_INLINE __m256i Truncate(__m256 a) { return _mm256_cvttps_epi32(a); }
GE_LANES_INLINE __m256i Round(__m256 a) { return _mm256_cvtps_epi32(a); }
GE_LANES_INLINE __m256 ToFloat(__m256i a) { return _mm256_cvtepi32_ps(a); }
GE_LANES_INLINE __m256i AddInt(__m256i a, __m256i b) { return _mm256_add_epi32(a, b); }
GE_LANES_INLINE __m256i SubInt(__m256i a, __m256i b) { return _mm256_sub_epi32(a, b); }
GE_LANES_INLINE __m256i BitsOf(__m256 a) { return _mm256_castps_si256(a); }
GE_LANES_INLINE __m256 FromBits(__m256i a) { return _mm256_castsi256_ps(a); }
template <>
GE_LANES_INLINE __m256i SplatInt<__m256i>(const __m128i& four) { return _mm256_broadcastsi128_si256(four); }
template <>
GE_LANES_INLINE __m256 Bits<__m256>(int x) { return _mm256_castsi256_ps(_mm256_set1_epi32(x)); }
GE_LANES_INLINE uint64_t LaneBytes(__m256 a)
{
    const __m128i words = _mm_packs_epi32(_mm_castps_si128(_mm256_castps256_ps128(a)),
                                          _mm_castps_si128(_mm256_extractf128_ps(a, 1)));
    return static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(words, words)));
}

// Lanes 0..3 from lo, 4..7 from hi.
GE_LANES_INLINE __m256 Join(__m128 lo, __m128 hi) { return _mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1); }
GE_LANES_INLINE __m128 Low(__m256 a) { return _mm256_castps256_ps128(a); }
GE_LANES_INLINE __m128 High(__m256 a) { return _mm256_extractf128_ps(a, 1); }

#endif  // __AVX2__

// ---------------------------------------------------------------------------
// Built on the above, for either width

// (a > 0 ? a : 0) per lane, NaN giving 0.
template <class V>
GE_LANES_INLINE V Max0(V a)
{
    return Max(a, Zero<V>());
}
// (a > 0 ? (a < hi ? a : hi) : 0) per lane.
template <class V>
GE_LANES_INLINE V Clamp(V a, V hi)
{
    return Min(Max0(a), hi);
}

// The lighting's power x^p, for x in [0, 1] (any x a clamp at 0 leaves: a
// dot product of unit vectors may pass 1 by a rounding). The unit takes log2
// and exp2 each linear between powers of two:
//   log2(m 2^e) ~ e + (m - 1)            (m in [1, 2))
//   exp2(y)     ~ 2^floor(y) (1 + y - floor(y))
// which on a float's bits is one step each way: the bits of x, less those of
// 1, are log2(x) in units of 2^-23, and the same units added to the bits of
// 1 are the bits of exp2. So bits(x^p) = bits(1) + round(p (bits(x) -
// bits(1))). The result is capped at 1 (a negative p), one below 2^-126
// comes out as a denormal or 0 (far under a colour step either way), and 0^p
// is 0 for p > 0 and 1 for p <= 0. p is finite (the lighting bounds its
// parameters).
template <class V>
GE_LANES_INLINE V Pow(V x, V p)
{
    using I = decltype(Round(x));
    const I one = BitsOf(Set1<V>(1.0f));
    // Exact while |bits(x) - bits(1)| <= 2^24, that is for x from 1/4 up.
    const V log = ToFloat(SubInt(BitsOf(x), one));
    // -1065353216 = -bits(1): the bits of 0.
    const V y = Min(Max(Mul(p, log), Set1<V>(-1065353216.0f)), Zero<V>());
    const V power = FromBits(AddInt(Round(y), one));
    return And(Or(CmpGt(x, Zero<V>()), CmpLe(p, Zero<V>())), power);
}

}  // namespace psp::ge::lanes
