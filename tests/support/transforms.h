#pragma once
// Matrices that tests place objects, cameras and lights with (column-major,
// the translation in m[12], m[13], m[14]).

#include "Orv_Matrix44.h"

namespace test_support {

// A move by (x, y, z).
inline Orv::Matrix44 Translation(float x, float y, float z)
{
    Orv::Matrix44 m;
    m.m[12] = x;
    m.m[13] = y;
    m.m[14] = z;
    return m;
}

// A quarter turn about y (x goes to -z, z to x), then a move by (x, y, z).
inline Orv::Matrix44 QuarterTurnY(float x, float y, float z)
{
    Orv::Matrix44 m = Translation(x, y, z);
    m.m[0] = 0.0f;
    m.m[2] = -1.0f;
    m.m[8] = 1.0f;
    m.m[10] = 0.0f;
    return m;
}

// A quarter turn about z (x goes to y, y to -x), then a move by (x, y, z).
inline Orv::Matrix44 QuarterTurnZ(float x, float y, float z)
{
    Orv::Matrix44 m = Translation(x, y, z);
    m.m[0] = 0.0f;
    m.m[1] = 1.0f;
    m.m[4] = -1.0f;
    m.m[5] = 0.0f;
    return m;
}

}  // namespace test_support
