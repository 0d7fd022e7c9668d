#include "record_presenter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

#include "psp/heap.h"
#include "psp/host/progress_bar.h"
#include "record_encoder.h"
#include "record_frame_queue.h"
#include "record_sound_ring.h"

namespace psp::detail {
namespace {

constexpr int kWidth = RecordEncoder::kWidth;
constexpr int kHeight = RecordEncoder::kHeight;
constexpr int kSampleRate = host::kAudioSampleRate;
// The sound is encoded this many samples behind the end of the newest
// picture: a channel may place a buffer a little behind the clock when its
// producer comes back late to a drained channel.
constexpr int64_t kSoundLag = 2 * kSampleRate;

// a / b rounded to the nearest, for b > 0.
int64_t RoundDivide(int64_t a, int64_t b)
{
    return a >= 0 ? (a + b / 2) / b : -((-a + b / 2) / b);
}

}  // namespace

struct RecordPresenter::State {
    Settings settings;
    bool opened = false;
    RecordEncoder encoder;
    RecordFrameQueue frames;
    std::unique_ptr<RecordSoundRing> ring;  // made when the recorder opens

    // The encoding thread's own (the finishing thread's after the join).
    std::thread worker;
    double workerCpu = 0.0;    // the encoding thread's CPU time in seconds, once it has ended
    int64_t videoOrigin = 0;   // the platform's time of day at the first frame
    bool mapped = false;       // the audio timeline's origin is known
    int64_t soundOffset = 0;   // the recording's sample at timeline frame 0
    host::ProgressBar progress{"recording", 0.0, "s", "frames/s"};

    std::mutex finishMutex;
    bool finished = false;
    bool result = true;

    void Run();
    void MixOut(float* left, float* right, int64_t first, int count);
    void Fail(const std::string& error);  // reports it and stops taking frames
    void ShowProgress(bool last);
};

RecordPresenter::RecordPresenter() : state(std::make_unique<State>()) {}

RecordPresenter::~RecordPresenter()
{
    Finish();
}

bool RecordPresenter::Open(const Settings& settings, std::string& error)
{
    State& s = *state;
    if (s.opened || s.encoder.Created()) {
        error = "the recorder is already open";
        return false;
    }
    s.settings = settings;
    s.progress = host::ProgressBar("recording", settings.expectedSeconds, "s", "frames/s");
    // The program's own lines, on the same terminal, go above the bar.
    if (settings.progress)
        s.progress.ShareTerminalWithStdout();
    // The program makes its application directory the current one, and the
    // file is opened again by name when it is finished.
    std::string filePath = settings.path;
    if (!filePath.empty() && filePath[0] != '/') {
        char here[PATH_MAX];
        if (getcwd(here, sizeof here) == nullptr) {
            error = std::string("cannot tell the current directory: ") + std::strerror(errno);
            return false;
        }
        filePath = std::string(here) + "/" + filePath;
    }
    // The file is finished by going back into it (its index): only a
    // regular file will do, and only a regular file is ever removed again.
    struct stat st {};
    if (stat(filePath.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        error = "not a regular file";
        return false;
    }
    if (!s.encoder.Open(filePath, settings.path, settings.container, error))
        return false;
    s.frames.Allocate(kWidth, kHeight);
    s.ring = std::make_unique<RecordSoundRing>();
    s.opened = true;
    s.worker = std::thread([&s] { s.Run(); });
    return true;
}

void RecordPresenter::Present(const host::Frame& frame, uint64_t, double displayTime)
{
    State& s = *state;
    if (!s.opened || frame.width != kWidth || frame.height != kHeight ||
        frame.pixels.size() != static_cast<std::size_t>(kWidth) * kHeight)
        return;
    host::PlatformScope platform;
    s.frames.Push(frame, displayTime);
}

void RecordPresenter::Play(const host::AudioBlock& block)
{
    State& s = *state;
    if (!s.opened || block.samples == nullptr || block.frames <= 0)
        return;
    s.ring->Mix(block);
}

void RecordPresenter::State::MixOut(float* left, float* right, int64_t first, int count)
{
    if (!mapped) {
        // Timeline frame 0 is at the platform time the first buffer was
        // taken; until then nothing has played.
        const int64_t origin = host::AudioTimelineOrigin();
        if (origin != 0) {
            mapped = true;
            soundOffset = RoundDivide((origin - videoOrigin) * kSampleRate, 1000000);
        }
    }
    if (!mapped) {
        std::fill(left, left + count, 0.0f);
        std::fill(right, right + count, 0.0f);
        return;
    }
    ring->Take(left, right, first - soundOffset, count);
}

void RecordPresenter::State::Fail(const std::string& error)
{
    progress.Break();
    std::fprintf(stderr, "recording failed: %s\n", error.c_str());
    frames.Fail();
}

void RecordPresenter::State::ShowProgress(bool last)
{
    if (!settings.progress || encoder.Pictures() == 0)
        return;
    const double done = static_cast<double>(encoder.LastPts() + 1) * host::kDisplayPeriod;
    const double left = std::max(settings.expectedSeconds - done, 0.0) / host::kDisplayPeriod;
    progress.Show(done, static_cast<double>(encoder.Pictures()), left, last);
}

// The encoding thread: each queued picture, then the sound up to a little
// behind it.
void RecordPresenter::State::Run()
{
    host::EnterPlatformThread();
    struct CpuTime {
        double& seconds;
        ~CpuTime()
        {
            timespec t{};
            if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) == 0)
                seconds = static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
        }
    } cpu{workerCpu};
    const RecordEncoder::SoundSource mix = [this](float* left, float* right, int64_t first, int count) {
        MixOut(left, right, first, count);
    };
    while (const RecordFrameQueue::Slot* slot = frames.Front(videoOrigin)) {
        if (encoder.Pictures() == 0)
            progress.Start();
        std::string error;
        const bool ok = encoder.EncodePicture(slot->picture, slot->pts, error) &&
                        encoder.EncodeSoundTo(RecordSamplesAt(slot->pts + 1) - kSoundLag, false, mix, error);
        frames.Pop();
        if (!ok) {
            Fail(error);
            return;
        }
        ShowProgress(false);
    }
}

bool RecordPresenter::Finish()
{
    State& s = *state;
    host::PlatformScope platform;
    std::lock_guard finishLock(s.finishMutex);
    if (s.finished || !s.opened)
        return s.result;
    s.finished = true;
    s.frames.Close();
    s.worker.join();
    s.progress.StopSharing();

    bool failed = s.frames.Failed();  // and reported
    if (!failed && s.encoder.Pictures() == 0) {
        s.encoder.Discard();
        std::fprintf(stderr, "recording: no frame was displayed; nothing was recorded\n");
        return s.result = true;
    }
    if (!failed) {
        // The sound up to the end of the last picture, what the encoders
        // still hold, and the file's index.
        std::string error;
        const RecordEncoder::SoundSource mix = [&s](float* left, float* right, int64_t first, int count) {
            s.MixOut(left, right, first, count);
        };
        if (!s.encoder.EncodeSoundTo(RecordSamplesAt(s.encoder.LastPts() + 1), true, mix, error) ||
            !s.encoder.Finish(error)) {
            failed = true;
            s.Fail(error);
        }
    }
    if (failed) {
        s.encoder.Abandon();
        std::fprintf(stderr, "recording: %s is incomplete\n", s.settings.path.c_str());
        return s.result = false;
    }
    s.ShowProgress(true);
    std::fprintf(stderr, "recording: %" PRId64 " frames (%.2f s) of %s and AAC written to %s\n",
                 s.encoder.Pictures(), static_cast<double>(s.encoder.LastPts() + 1) * host::kDisplayPeriod,
                 s.encoder.VideoCodecName(), s.settings.path.c_str());
    // What the recording costs besides the drawing: the encoding thread's
    // time (the conversion at the vertical blank adds some 0.05 ms a frame).
    std::fprintf(stderr, "recording: the encoding thread used %.2f s of CPU, %.2f ms a frame\n", s.workerCpu,
                 s.workerCpu * 1e3 / static_cast<double>(s.encoder.Pictures()));
    const double waited = std::chrono::duration<double>(s.frames.Waited()).count();
    if (waited >= 0.005)
        std::fprintf(stderr, "recording: the display waited %.2f s in all for the encoder\n", waited);
    const int64_t late = s.ring->LateFrames();
    if (late > 0)
        std::fprintf(stderr, "recording: %.3f s of sound came after its place had been recorded and is missing\n",
                     static_cast<double>(late) / kSampleRate);
    return s.result = true;
}

}  // namespace psp::detail
