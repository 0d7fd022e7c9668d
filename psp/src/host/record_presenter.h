#pragma once
// The recorder: every displayed frame and the sound the channels play,
// encoded into a file (MP4, Matroska or QuickTime) while the program runs.
//
// Pictures: H.264 (MPEG-4 Part 2 where the host's FFmpeg has no H.264
// encoder), one frame per display period, time base 1001/60000. Sound: AAC,
// 44.1 kHz stereo, the channels mixed. A sample lands where the audio
// timeline puts it relative to the first displayed frame, so that picture and
// sound stay in step; where nothing played there is silence.
//
// The vertical blank converts each frame into one of a few reused slots of
// 4:2:0 pictures, which an encoding thread takes; it waits only when the
// encoder is that far behind (the summary line says for how long in all). Sound is
// mixed into a ring indexed by timeline position and encoded a little behind
// the pictures, so that buffers a channel places slightly behind the clock
// still make it in.

#include <cstdint>
#include <memory>
#include <string>

#include "psp/host/audio.h"
#include "psp/host/display.h"

namespace psp::detail {

class RecordPresenter : public host::Presenter, public host::AudioOutput {
public:
    struct Settings {
        std::string path;
        const char* container = "mp4";   // as FFmpeg names it: mp4, matroska, mov
        double expectedSeconds = 120.0;  // how long the run should last: the progress bar's whole
        bool progress = false;           // draw a progress bar on stderr
    };

    RecordPresenter();
    // Finishes the recording if that has not happened yet.
    ~RecordPresenter() override;

    // Creates the file, opens the encoders and starts the encoding thread.
    // False with a message when the file or an encoder cannot be opened.
    bool Open(const Settings& settings, std::string& error);

    void Present(const host::Frame& frame, uint64_t frameNumber, double displayTime) override;
    void Play(const host::AudioBlock& block) override;

    // Ends the recording: encodes the frames still queued and the sound up to
    // the end of the last frame, finishes the file and prints a summary line
    // (and ends the progress bar). Frames and sound arriving from then on are
    // ignored. Callable from any thread, more than once: every call returns
    // when the file is finished, with whether the recording succeeded. With
    // no frame displayed at all there is nothing to record: the file is
    // removed and the result is true.
    bool Finish();

private:
    struct State;
    std::unique_ptr<State> state;
};

}  // namespace psp::detail
