#pragma once
// The handheld's timer: the system's time of day minus an origin.

#include "Orv_Time.h"

namespace Orv {

class PSPTime : public Time {
public:
    void Set(double seconds) override;
    double Get() override;

    // The system's time of day in seconds.
    static double Now();

private:
    double origin = 0.0;  // time of day at which the timer read 0
};

}  // namespace Orv
