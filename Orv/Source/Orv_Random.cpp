#include "Orv_Random.h"

#include <cmath>
#include <ctime>

namespace Orv {
namespace {

// Seeded from the calendar clock when the program starts.
int32_t gSeed = static_cast<int32_t>(std::time(nullptr));

// One generator step, in unsigned arithmetic: the product wraps modulo 2^32.
constexpr int32_t Step(int32_t value)
{
    return static_cast<int32_t>(static_cast<uint32_t>(value) * 214013u + 2531011u);
}

}  // namespace

int32_t Random()
{
    gSeed = Step(gSeed);
    return gSeed;
}

float RandomFloat()
{
    return UnitFloat(Random());
}

double RandomDouble()
{
    return UnitDouble(Random());
}

float UnitFloat(int32_t value)
{
    // The product is exact in double; the conversion to float rounds once.
    const auto unit = static_cast<float>(static_cast<double>(static_cast<uint32_t>(value)) * 0x1p-32);
    return unit < 1.0f ? unit : std::nextafter(1.0f, 0.0f);
}

double UnitDouble(int32_t value)
{
    return static_cast<double>(static_cast<uint32_t>(value)) / 4294967295.0;
}

int32_t RandomFromSeed(int32_t value)
{
    const int32_t first = Step(value);
    const int32_t second = Step(first);
    return static_cast<int32_t>(static_cast<uint32_t>(second) ^ (static_cast<uint32_t>(first) << 16));
}

void SetRandomSeed(int32_t value)
{
    gSeed = value;
}

int32_t GetRandomSeed()
{
    return gSeed;
}

}  // namespace Orv
