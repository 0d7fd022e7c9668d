#pragma once
// The demo's scene: a hall of pillars under a night sky, seen by seven
// cameras over 120 seconds (arrival, braziers, shadows, the chrome blob,
// the tentacle, the orrery, the finale).

#include "mas_writer.h"

namespace demo {

// Length of the demo in seconds.
constexpr double kDemoLength = 120.0;

mas::Scene BuildScene();

}  // namespace demo
