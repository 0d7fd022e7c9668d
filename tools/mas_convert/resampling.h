#pragma once
// Resampling the source's motion at the file's frame rate: the engine runs
// positions along a Catmull-Rom curve and rotations by slerp between keys,
// so a key on every frame makes the motion match the source's at every
// frame, whatever the source's own interpolation. A clip shorter than the
// scene repeats.

#include <functional>
#include <vector>

#include "mas_writer.h"

namespace mas_convert {

class Timeline {
public:
    // A scene of length seconds at fps frames a second of ticksPerFrame
    // ticks, playing a clip of clipDuration seconds (0: no clip).
    Timeline(double length, int fps, int ticksPerFrame, double clipDuration);

    double Length() const { return mLength; }
    // The file's smallest time step.
    double TickSeconds() const { return mTickSeconds; }
    // The key times: every frame from 0, and the length itself.
    const std::vector<double>& Times() const { return mTimes; }
    // The clip's time at scene time t: the clip repeats after its end.
    double ClipTime(double t) const;

private:
    double mLength;
    double mClipDuration;
    double mTickSeconds;
    std::vector<double> mTimes;
};

// Position and rotation keys of pose at every time of the timeline; a track
// that never changes becomes one key at time 0.
mas::Motion SampleMotion(const Timeline& timeline, const std::function<mas::Transform(double)>& pose);

}  // namespace mas_convert
