/*
 * Implements the synthesizer's per-sample generators and its whole-buffer effects. Noise,
 * Oscillator and Filter keep state that each call to Next moves on by one sample at kRate, so a
 * caller makes exactly one call per output sample, in order. Envelope is stateless and is read at
 * any time. Stereo holds two channels that the mixing methods add into. PingPongDelay and Reverb
 * return new buffers of the same length, while BlockDc and Limit rewrite a Stereo in place. The
 * only randomness is the seeded xorshift, so every render repeats exactly.
 */
#include "synth.h"

#include <algorithm>
#include <cmath>
#include <deque>

namespace synth {

// Equal temperament: each semitone is a factor of 2^(1/12) from note 69. For example, note 81
// gives 880 Hz and note 60 about 261.6 Hz.
double NoteHz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

double Noise::Next()
{
    // Shifts of 13, 17 and 5 never turn a nonzero state into zero, and the constructor turns a
    // zero seed into 1.
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    // The state lies in [0, 2^32). Dividing by 2^31 gives [0, 2), and subtracting 1 gives [-1, 1).
    return static_cast<double>(state) / 2147483648.0 - 1.0;
}

namespace {

// The polyBLEP residual at phase t for a step at phase 0 (dt: the phase
// advance per sample).
double Blep(double t, double dt)
{
    // Just after the step, t is rescaled to [0, 1) and the residual 2t - t² - 1 rises from -1 back
    // to 0.
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1.0;
    }
    // Just before the wrap, t is rescaled to (-1, 0] and the residual t² + 2t + 1 rises from 0 to
    // 1 at the step.
    if (t > 1.0 - dt) {
        t = (t - 1.0) / dt;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}

}  // namespace

double Oscillator::Next(double hz)
{
    // dt is the phase advance per sample: 440 Hz gives about 0.00998. The cap of half a cycle
    // keeps the Blep windows apart and lets a single subtraction below wrap the phase.
    const double dt = std::min(hz / kRate, 0.5);
    double out = 0.0;
    switch (wave) {
    case Wave::Sine: out = std::sin(2.0 * kPi * phase); break;
    // The naive saw drops from +1 to -1 at the wrap, and subtracting the residual rounds that drop
    // off.
    case Wave::Saw: out = 2.0 * phase - 1.0 - Blep(phase, dt); break;
    case Wave::Square: {
        // The square falls at phase 0.5. Shifting by half a cycle makes that edge look like a step
        // at phase 0, so it is corrected with the opposite sign.
        const double half = std::fmod(phase + 0.5, 1.0);
        out = (phase < 0.5 ? 1.0 : -1.0) + Blep(phase, dt) - Blep(half, dt);
        break;
    }
    // Noise ignores hz, but the phase still advances below.
    case Wave::Noise: out = noise.Next(); break;
    }
    phase += dt;
    if (phase >= 1.0)
        phase -= 1.0;
    return out;
}

double Envelope::At(double t, double hold) const
{
    // The level while the key is down: a linear rise from 0 to 1, a linear fall to sustain, then
    // sustain.
    const auto held = [this](double u) {
        if (u < attack)
            return u / attack;
        if (u < attack + decay)
            return 1.0 - (1.0 - sustain) * (u - attack) / decay;
        return sustain;
    };
    if (t < 0.0)
        return 0.0;
    if (t < hold)
        return held(t);
    // The release starts from the level reached when the note was let go, so a note cut short in
    // its attack falls from partway up.
    const double level = held(hold);
    const double r = (t - hold) / release;
    // A quadratic fall. With release 0.1, at 0.05 s after letting go r is 0.5 and the level is a
    // quarter of the held one.
    return r >= 1.0 ? 0.0 : level * (1.0 - r) * (1.0 - r);
}

Filter::Out Filter::Next(double in, double hz, double resonance)
{
    // g prewarps the cutoff for the trapezoidal integrator. The clamp to 20 Hz up to 0.45·kRate
    // (19845 Hz) keeps tan finite.
    const double g = std::tan(kPi * std::clamp(hz, 20.0, 0.45 * kRate) / kRate);
    // k is the damping: resonance 0 gives 2 and 0.98 gives 0.04. The clamp keeps k positive, so
    // the filter never self-oscillates.
    const double k = 2.0 - 2.0 * std::clamp(resonance, 0.0, 0.98);
    const double a1 = 1.0 / (1.0 + g * (g + k));
    const double a2 = g * a1;
    const double a3 = g * a2;
    const double v3 = in - s2;
    const double v1 = a1 * s1 + a2 * v3;
    const double v2 = s2 + a2 * s1 + a3 * v3;
    // Each integrator's state becomes twice its new output minus its old state, which completes
    // the trapezoidal step.
    s1 = 2.0 * v1 - s1;
    s2 = 2.0 * v2 - s2;
    // The high-pass is whatever the low and band outputs do not account for.
    return {v2, v1, in - k * v1 - v2};
}

void Stereo::AddPanned(const std::vector<double>& mono, std::size_t at, double pan, double gain)
{
    // Pan -1 gives angle 0 (left only) and pan 0 gives π/4. The √2 factor makes the centre come
    // out at gain on each side.
    const double angle = (std::clamp(pan, -1.0, 1.0) + 1.0) * kPi / 4.0;
    const double l = gain * std::cos(angle) * std::sqrt(2.0);
    const double r = gain * std::sin(angle) * std::sqrt(2.0);
    // Writes are clipped to the buffer. When at is past the end, nothing is added; mono longer
    // than the room left is cut.
    const std::size_t n = std::min(mono.size(), at < Size() ? Size() - at : 0);
    for (std::size_t i = 0; i < n; ++i) {
        left[at + i] += l * mono[i];
        right[at + i] += r * mono[i];
    }
}

void Stereo::Add(const Stereo& other, double gain)
{
    // Only the overlapping length is mixed, and any longer tail of other is dropped.
    const std::size_t n = std::min(Size(), other.Size());
    for (std::size_t i = 0; i < n; ++i) {
        left[i] += gain * other.left[i];
        right[i] += gain * other.right[i];
    }
}

Stereo PingPongDelay(const Stereo& in, double seconds, double feedback)
{
    // The delay is rounded to whole samples, so 0.3125 s gives 13781.
    const auto d = static_cast<std::size_t>(std::lround(seconds * kRate));
    Stereo out(in.Size());
    double toneL = 0.0;
    double toneR = 0.0;
    // The output is wet only. Its first d samples stay silent, and if d is at least the length the
    // whole result is silent.
    for (std::size_t i = d; i < in.Size(); ++i) {
        // The left echo is the right input and the right echo, and back.
        const double l = in.right[i - d] + feedback * out.right[i - d];
        // The feedback reads the already darkened output, so each further round trip passes
        // through the tone filter once more.
        const double r = in.left[i - d] + feedback * out.left[i - d];
        // A one-pole low-pass moving 60% of the way to its input each sample.
        toneL += 0.6 * (l - toneL);
        toneR += 0.6 * (r - toneR);
        out.left[i] = toneL;
        out.right[i] = toneR;
    }
    return out;
}

namespace {

// A feedback comb with a one-pole low-pass inside its loop. Each output is the value written
// buffer-length calls earlier.
class Comb {
public:
    explicit Comb(std::size_t n) : buffer(n, 0.0) {}
    double Next(double in, double feedback, double damping)
    {
        const double out = buffer[at];
        // Damping 0 passes the delayed sample straight back. Damping near 1 holds the stored
        // value, so high frequencies die away faster.
        store = out * (1.0 - damping) + store * damping;
        buffer[at] = in + store * feedback;
        at = at + 1 == buffer.size() ? 0 : at + 1;
        return out;
    }

private:
    std::vector<double> buffer;
    std::size_t at = 0;
    double store = 0.0;
};

class AllPass {
public:
    explicit AllPass(std::size_t n) : buffer(n, 0.0) {}
    double Next(double in)
    {
        const double delayed = buffer[at];
        // The feedback gain is fixed at 0.5, and the answer is the delayed value minus the input.
        buffer[at] = in + delayed * 0.5;
        at = at + 1 == buffer.size() ? 0 : at + 1;
        return delayed - in;
    }

private:
    std::vector<double> buffer;
    std::size_t at = 0;
};

std::vector<double> ReverbChannel(const std::vector<double>& in, std::size_t spread, double roomSize, double damping)
{
    constexpr std::size_t kCombs[] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
    constexpr std::size_t kAllPasses[] = {556, 441, 341, 225};
    std::vector<Comb> combs;
    // Every comb and all-pass of the right channel is 23 samples longer than its left counterpart,
    // which decorrelates the two sides.
    for (const std::size_t n : kCombs)
        combs.emplace_back(n + spread);
    std::vector<AllPass> allPasses;
    for (const std::size_t n : kAllPasses)
        allPasses.emplace_back(n + spread);
    std::vector<double> out(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        // The input is scaled down before the eight combs, whose outputs are summed in parallel.
        const double x = in[i] * 0.015;
        double sum = 0.0;
        for (Comb& c : combs)
            sum += c.Next(x, roomSize, damping);
        // The four all-passes run in series on the summed combs.
        for (AllPass& a : allPasses)
            sum = a.Next(sum);
        out[i] = sum;
    }
    return out;
}

}  // namespace

Stereo Reverb(const Stereo& in, double roomSize, double damping)
{
    Stereo out;
    out.left = ReverbChannel(in.left, 0, roomSize, damping);
    out.right = ReverbChannel(in.right, 23, roomSize, damping);
    return out;
}

void BlockDc(Stereo& s)
{
    const double r = 1.0 - 2.0 * kPi * 10.0 / kRate;
    // Each channel starts the filter from zero, so the channels do not influence each other.
    for (std::vector<double>* channel : {&s.left, &s.right}) {
        double x1 = 0.0;
        double y1 = 0.0;
        for (double& x : *channel) {
            // y = x - x₋₁ + r·y₋₁ has a zero at DC. At 44.1 kHz the pole r is about 0.99858.
            const double y = x - x1 + r * y1;
            x1 = x;
            y1 = y;
            x = y;
        }
    }
}

void Limit(Stereo& s, double ceiling, double lookSeconds, double releaseSeconds)
{
    const std::size_t n = s.Size();
    // At least one sample. For example, 5 ms gives 221 samples.
    const auto look = static_cast<std::size_t>(std::max<long>(1, std::lround(lookSeconds * kRate)));
    // The gain each sample needs on its own.
    std::vector<double> need(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double peak = std::max(std::fabs(s.left[i]), std::fabs(s.right[i]));
        // For example, a peak of 1.5 under a ceiling of 0.9 needs a gain of 0.6.
        need[i] = peak > ceiling ? ceiling / peak : 1.0;
    }
    // The least of it over the look-ahead (a sliding minimum), then averaged
    // over as long again: at a peak every averaged value is at most its own
    // need, so the peak is held to the ceiling while the gain moves smoothly.
    std::vector<double> held(n);
    std::deque<std::size_t> window;
    // Scanning downward, the deque keeps indices in the window [k, k+look) whose needs rise from
    // back to front, so its front is that window's least need. Each index enters and leaves once.
    for (std::size_t k = n + look; k-- > 0;) {
        if (k < n) {
            while (!window.empty() && need[window.back()] >= need[k])
                window.pop_back();
            window.push_back(k);
        }
        while (!window.empty() && window.front() >= k + look)
            window.pop_front();
        if (k < n)
            held[k] = need[window.front()];
    }
    // Before the first sample the held gain is taken as the first one, so
    // that a peak right at the start is held down too.
    if (n == 0)
        return;
    // The value leaving the running sum. Before sample look it is held[0], which matches the
    // padding the sum starts with.
    const auto heldAt = [&](std::size_t i) { return i >= look ? held[i - look] : held[0]; };
    double sum = held[0] * static_cast<double>(look);
    double gain = 1.0;
    const double release = 1.0 - std::exp(-1.0 / (releaseSeconds * kRate));
    for (std::size_t i = 0; i < n; ++i) {
        // The sum now covers held over the last look samples. Each of those windows contains
        // sample i, so the average is at most need[i].
        sum += held[i] - heldAt(i);
        const double smooth = std::min(1.0, sum / static_cast<double>(look));
        // The gain drops at once and rises by a one-pole step. With a release of 0.1 s that is
        // about 0.000227 of the gap per sample.
        gain = smooth < gain ? smooth : gain + (smooth - gain) * release;
        s.left[i] *= gain;
        s.right[i] *= gain;
    }
}

}  // namespace synth
