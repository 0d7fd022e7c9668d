#include "at3_mdct.h"

#include "at3_tables.h"

#include <cmath>

namespace at3 {

// Scale of the lines: the decoder's inverse transform multiplies by 1/32768;
// this makes a full-scale input come back at full scale and the same way up.
constexpr double kLineScale = -32768.0 * 2.0 / 256.0;

Mdct::Mdct()
{
    const double pi = std::acos(-1.0);
    window = AnalysisWindow();
    for (int n = 0; n < kHalf; ++n) {
        preCos[n] = static_cast<float>(std::cos(-pi * (n + 0.25) / kN));
        preSin[n] = static_cast<float>(std::sin(-pi * (n + 0.25) / kN));
        postCos[n] = static_cast<float>(kLineScale * std::cos(-pi * n / kN));
        postSin[n] = static_cast<float>(kLineScale * std::sin(-pi * n / kN));
        int r = 0;
        for (int bit = 0; bit < 7; ++bit)
            r |= ((n >> bit) & 1) << (6 - bit);
        bitReverse[n] = static_cast<uint8_t>(r);
    }
    for (int k = 0; k < kHalf / 2; ++k) {
        fftCos[k] = static_cast<float>(std::cos(-2.0 * pi * k / kHalf));
        fftSin[k] = static_cast<float>(std::sin(-2.0 * pi * k / kHalf));
    }
}

void Mdct::Forward(const float* in, float* out, bool reversed) const
{
    // Fold the 512 windowed samples into 256 (time-domain aliasing): with
    // quarters a, b, c, d, u = (-c_r - d, a - b_r).
    std::array<float, kN> u;
    constexpr int h = kN / 2;
    for (int n = 0; n < h; ++n) {
        u[n] = -window[3 * h - 1 - n] * in[3 * h - 1 - n] - window[3 * h + n] * in[3 * h + n];
        u[h + n] = window[n] * in[n] - window[kN - 1 - n] * in[kN - 1 - n];
    }
    // DCT-IV: z[n] = (u[2n] + i u[N-1-2n]) * pre[n], Z = FFT(z),
    // X[2k] = Re(Z[k] post[k]), X[N-1-2k] = -Im(Z[k] post[k]).
    std::array<float, kHalf> re, im;
    for (int n = 0; n < kHalf; ++n) {
        const float a = u[2 * n], b = u[kN - 1 - 2 * n];
        const int r = bitReverse[n];
        re[r] = a * preCos[n] - b * preSin[n];
        im[r] = a * preSin[n] + b * preCos[n];
    }
    for (int len = 2, stride = kHalf / 2; len <= kHalf; len <<= 1, stride >>= 1) {
        const int half = len / 2;
        for (int i = 0; i < kHalf; i += len) {
            for (int k = 0; k < half; ++k) {
                const float wr = fftCos[k * stride], wi = fftSin[k * stride];
                const int p = i + k, q = p + half;
                const float vr = re[q] * wr - im[q] * wi;
                const float vi = re[q] * wi + im[q] * wr;
                re[q] = re[p] - vr;
                im[q] = im[p] - vi;
                re[p] += vr;
                im[p] += vi;
            }
        }
    }
    for (int k = 0; k < kHalf; ++k) {
        const float yr = re[k] * postCos[k] - im[k] * postSin[k];
        const float yi = re[k] * postSin[k] + im[k] * postCos[k];
        const int even = 2 * k, odd = kN - 1 - 2 * k;
        out[reversed ? kN - 1 - even : even] = yr;
        out[reversed ? kN - 1 - odd : odd] = -yi;
    }
}

}  // namespace at3
