/*
 * Timeline fixes the key times and maps scene time into the clip; SampleMotion evaluates a pose at
 * each time and collapses a track whose keys all equal the first.
 */
#include "resampling.h"

#include <cmath>

namespace mas_convert {
namespace {

constexpr double kSame = 1e-7;

bool Same(const mas::Vec3& a, const mas::Vec3& b) { return mas::Length(a - b) <= kSame; }
bool Same(const mas::Quat& a, const mas::Quat& b)
{
    // q and -q are the same rotation, so the dot product's absolute value is compared with 1.
    return std::fabs(std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w) - 1.0) <= kSame;
}

template <typename Keys>
void KeepOneWhenConstant(Keys& keys)
{
    for (std::size_t i = 1; i < keys.size(); ++i) {
        if constexpr (std::is_same_v<typename Keys::value_type, mas::PositionKey>) {
            if (!Same(keys[i].position, keys[0].position))
                return;
        } else {
            if (!Same(keys[i].rotation, keys[0].rotation))
                return;
        }
    }
    keys.resize(keys.empty() ? 0 : 1);
}

}  // namespace

Timeline::Timeline(double length, int fps, int ticksPerFrame, double clipDuration)
    : mLength(length), mClipDuration(clipDuration), mTickSeconds(1.0 / (static_cast<double>(fps) * ticksPerFrame))
{
    // At 30 fps, length 1.01 gives frames up to 1.0; the 0.01 left is under half a frame, so no
    // extra key.
    const auto frames = static_cast<long long>(std::floor(length * fps + 1e-9));
    for (long long k = 0; k <= frames; ++k)
        mTimes.push_back(static_cast<double>(k) / fps);
    // The last key at the length itself, unless a frame is (nearly) there.
    if (length - mTimes.back() > 0.5 / fps)
        mTimes.push_back(length);
}

double Timeline::ClipTime(double t) const
{
    // t equal to the duration keeps the clip's last pose; 2.5 s in a 1 s clip plays at 0.5.
    if (mClipDuration <= 0.0 || t <= mClipDuration)
        return t;
    return std::fmod(t, mClipDuration);
}

mas::Motion SampleMotion(const Timeline& timeline, const std::function<mas::Transform(double)>& pose)
{
    mas::Motion motion;
    for (const double t : timeline.Times()) {
        const mas::Transform p = pose(t);
        motion.positions.push_back({t, p.position});
        motion.rotations.push_back({t, p.rotation});
    }
    KeepOneWhenConstant(motion.positions);
    KeepOneWhenConstant(motion.rotations);
    return motion;
}

}  // namespace mas_convert
