#pragma once
// The sound device: the channels' buffers played through SDL.

#include <memory>
#include <string>

#include "psp/host/audio.h"

namespace psp::detail {

// Plays what the channels take on the default sound device, mixing the
// channels. Each channel's buffers wait in a queue of their own that the
// device drains at its pace; a queue starting from empty gets a short lead
// of silence, so that the device does not run dry on the producer's next
// buffer. Open() fails when no device can be opened; the sound system's
// own messages on the way are not shown, only the reason Open() gives.
class SdlAudioOutput : public host::AudioOutput {
public:
    SdlAudioOutput();
    ~SdlAudioOutput() override;
    bool Open(std::string& error);
    void Play(const host::AudioBlock& block) override;
    // Stops the device where it is, and goes on.
    void SetPaused(bool paused);

private:
    struct State;
    std::unique_ptr<State> state;
};

}  // namespace psp::detail
