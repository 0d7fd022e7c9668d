/*
 * Mixes channel buffers into a ring of stereo 32-bit sums indexed by timeline frame, under one
 * mutex shared by the channels and the encoder. Mix adds samples into the window from start, and
 * Take turns them into floats and empties their places. Take only moves start forward, and
 * anything arriving behind it is counted as late.
 */
#include "record_sound_ring.h"

#include <algorithm>

namespace psp::detail {

RecordSoundRing::RecordSoundRing() : mixed(static_cast<std::size_t>(kFrames) * 2, 0) {}

int32_t* RecordSoundRing::At(int64_t position)
{
    // kFrames is a power of two, so the mask gives p mod kFrames, also for a negative p.
    return &mixed[static_cast<std::size_t>(position & (kFrames - 1)) * 2];
}

void RecordSoundRing::Clear(int64_t from, int64_t to)
{
    const int64_t count = std::min(to - from, kFrames);
    for (int64_t p = from; p < from + count; ++p) {
        int32_t* frame = At(p);
        frame[0] = frame[1] = 0;
    }
}

void RecordSoundRing::Mix(const host::AudioBlock& block)
{
    std::lock_guard lock(mutex);
    const int64_t end = block.position + block.frames;
    // Until the encoder takes, the window slides to hold the newest kFrames frames, zeroing what
    // it drops.
    if (!taking && end > start + kFrames) {
        Clear(start, end - kFrames);
        start = end - kFrames;
    }
    for (int i = 0; i < block.frames; ++i) {
        const int64_t p = block.position + i;
        if (p < start) {
            if (taking)
                ++lateFrames;
            continue;
        }
        if (p >= start + kFrames)
            break;  // far beyond anything displayed yet
        int32_t* frame = At(p);
        frame[0] += block.samples[2 * i];
        frame[1] += block.samples[2 * i + 1];
    }
}

void RecordSoundRing::Take(float* left, float* right, int64_t first, int count)
{
    std::lock_guard lock(mutex);
    taking = true;
    if (first > start) {
        Clear(start, first);  // played before the first frame
        start = first;
    }
    for (int i = 0; i < count; ++i) {
        const int64_t p = first + i;
        if (p < start) {
            left[i] = right[i] = 0.0f;
            continue;
        }
        int32_t* frame = At(p);
        // Several channels summed can pass full scale, so each sample is clamped to -1..1.
        left[i] = std::clamp(static_cast<float>(frame[0]) / 32768.0f, -1.0f, 1.0f);
        right[i] = std::clamp(static_cast<float>(frame[1]) / 32768.0f, -1.0f, 1.0f);
        frame[0] = frame[1] = 0;
    }
    start = std::max(start, first + count);
}

int64_t RecordSoundRing::LateFrames() const
{
    std::lock_guard lock(mutex);
    return lateFrames;
}

}  // namespace psp::detail
