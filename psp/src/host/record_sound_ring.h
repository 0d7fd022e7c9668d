#pragma once
// The recorder's sound: what the channels play, mixed by its place on the
// audio timeline until the encoder takes it.

#include <cstdint>
#include <mutex>
#include <vector>

#include "psp/host/audio.h"

namespace psp::detail {

class RecordSoundRing {
public:
    // Timeline frames the ring holds (a power of two): the encoder's lag
    // behind the pictures, the buffers the channels take ahead of the clock,
    // and plenty to spare.
    static constexpr int64_t kFrames = int64_t{1} << 20;

    RecordSoundRing();

    // Adds a buffer a channel took. Before the encoder has begun to take
    // sound, sound that runs far ahead pushes out the oldest: what played
    // before the first frame is not kept. Sound behind what the encoder has
    // taken counts as late.
    void Mix(const host::AudioBlock& block);

    // Takes `count` frames from timeline frame `first` on as samples from -1
    // to 1, leaving their places empty; what came before `first` is dropped.
    void Take(float* left, float* right, int64_t first, int count);

    // Timeline frames that came after their place had been taken.
    int64_t LateFrames() const;

private:
    int32_t* At(int64_t position);
    void Clear(int64_t from, int64_t to);

    // Timeline frame p lives in slot p mod kFrames while
    // start <= p < start + kFrames.
    mutable std::mutex mutex;
    std::vector<int32_t> mixed;  // left, right
    int64_t start = 0;
    bool taking = false;  // the encoder has begun taking sound
    int64_t lateFrames = 0;
};

}  // namespace psp::detail
