#include "Orv_Matrix44.h"

#include "Orv_Error.h"

namespace Orv {

namespace {

// The element M[r][c].
inline float At(const float* m, int r, int c)
{
    return m[4 * c + r];
}

// Dij: the determinant of the 3×3 matrix left when row i and column j are
// removed, expanded along its first row.
float Minor(const float* m, int i, int j)
{
    int rows[3];
    int cols[3];
    for (int k = 0, n = 0; k < 4; ++k)
        if (k != i)
            rows[n++] = k;
    for (int k = 0, n = 0; k < 4; ++k)
        if (k != j)
            cols[n++] = k;
    const float a = At(m, rows[0], cols[0]);
    const float b = At(m, rows[0], cols[1]);
    const float c = At(m, rows[0], cols[2]);
    const float d = At(m, rows[1], cols[0]);
    const float e = At(m, rows[1], cols[1]);
    const float f = At(m, rows[1], cols[2]);
    const float g = At(m, rows[2], cols[0]);
    const float h = At(m, rows[2], cols[1]);
    const float k = At(m, rows[2], cols[2]);
    return a * (e * k - f * h) - b * (d * k - f * g) + c * (d * h - e * g);
}

}  // namespace

void Matrix44::Invert()
{
    float minors[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            minors[i][j] = Minor(m, i, j);

    // Cofactor expansion along row 0.
    float det = 0.0f;
    for (int j = 0; j < 4; ++j) {
        const float cofactor = (j % 2 == 0) ? minors[0][j] : -minors[0][j];
        det += At(m, 0, j) * cofactor;
    }
    if (Detail::BelowTolerance(det))
        throw Error("Determinant must be none zero in order to take the inverse of the matrix!");

    // The element in row j, column i of the inverse is (−1)^(i+j)·Dij / det;
    // all 16 are formed before any replaces the matrix.
    float inverse[16];
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            const float cofactor = ((i + j) % 2 == 0) ? minors[i][j] : -minors[i][j];
            inverse[4 * i + j] = cofactor / det;
        }
    }
    for (int n = 0; n < 16; ++n)
        m[n] = inverse[n];
}

}  // namespace Orv
