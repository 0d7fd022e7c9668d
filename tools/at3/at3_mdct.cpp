#include "at3_mdct.h"

#include "at3_tables.h"

#include <cmath>

namespace at3 {

// Scale of the lines: the decoder's inverse transform multiplies by 1/32768
// and sums 256 lines; this makes a full-scale input come back at full scale.
constexpr double kLineScale = -32768.0 * 2.0 / 256.0;

Mdct::Mdct()
{
    const double pi = std::acos(-1.0);
    for (int k = 0; k < kN; ++k)
        for (int n = 0; n < kN; ++n)
            dct[k * kN + n] = static_cast<float>(
                kLineScale * std::cos(pi / kN * (n + 0.5) * (k + 0.5)));
    window = AnalysisWindow();
}

void Mdct::Forward(const float* in, float* out, bool reversed) const
{
    // Fold the 512 windowed samples into 256 (time-domain aliasing), then a
    // DCT-IV. With quarters a, b, c, d: u = (-c_r - d, a - b_r).
    std::array<float, kN> u;
    constexpr int h = kN / 2;
    for (int n = 0; n < h; ++n) {
        u[n] = -window[3 * h - 1 - n] * in[3 * h - 1 - n] - window[3 * h + n] * in[3 * h + n];
        u[h + n] = window[n] * in[n] - window[kN - 1 - n] * in[kN - 1 - n];
    }
    for (int k = 0; k < kN; ++k) {
        const float* row = &dct[k * kN];
        float s = 0.0f;
        for (int n = 0; n < kN; ++n)
            s += row[n] * u[n];
        out[reversed ? kN - 1 - k : k] = s;
    }
}

}  // namespace at3
