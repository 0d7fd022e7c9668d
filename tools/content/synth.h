#pragma once
// A small offline synthesizer for the demo's music: band-limited
// oscillators, envelopes, a resonant filter, drums, a stereo bus with a
// delay and a reverb, and a limiter on the master. Everything is computed in
// double precision from fixed starting states, so a render gives the same
// samples on every run.

#include <cstdint>
#include <vector>

namespace synth {

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

// The frequency of a MIDI note (69: A4, 440 Hz).
double NoteHz(int note);

// White noise in [-1, 1) from a fixed seed (xorshift32).
class Noise {
public:
    explicit Noise(uint32_t seed) : state(seed ? seed : 1u) {}
    double Next();

private:
    uint32_t state;
};

enum class Wave { Sine, Saw, Square, Noise };

// An oscillator whose saw and square are band-limited (polyBLEP: the steps
// are rounded off over one sample, which keeps the aliasing down).
class Oscillator {
public:
    Oscillator(Wave wave, double phase, uint32_t seed) : wave(wave), phase(phase), noise(seed) {}
    double Next(double hz);

private:
    Wave wave;
    double phase;  // in cycles, [0, 1)
    Noise noise;
};

// Attack, decay, sustain and release in seconds (sustain a level); the note
// is held for `hold` seconds, the release follows.
struct Envelope {
    double attack = 0.01;
    double decay = 0.1;
    double sustain = 1.0;
    double release = 0.1;

    double At(double t, double hold) const;
    double Length(double hold) const { return hold + release; }
};

// A resonant two-pole state-variable filter (trapezoidal integration, stable
// at any cutoff); resonance 0 (none) to just under 1.
class Filter {
public:
    struct Out {
        double low, band, high;
    };
    Out Next(double in, double hz, double resonance);

private:
    double s1 = 0.0;
    double s2 = 0.0;
};

// Two channels of samples.
struct Stereo {
    std::vector<double> left;
    std::vector<double> right;

    explicit Stereo(std::size_t n = 0) : left(n, 0.0), right(n, 0.0) {}
    std::size_t Size() const { return left.size(); }
    // Adds mono samples from `at` on, panned (-1 left, 0 centre, 1 right,
    // equal power) at `gain`.
    void AddPanned(const std::vector<double>& mono, std::size_t at, double pan, double gain);
    void Add(const Stereo& other, double gain);
};

// A stereo echo: each channel delayed by `seconds`, fed back crossed (the
// echoes alternate sides) and darkened a little each time round.
Stereo PingPongDelay(const Stereo& in, double seconds, double feedback);

// A hall reverb: eight damped combs and four all-passes per channel, the
// right channel's lengths spread from the left's (after Schroeder and
// Moorer). Answers the wet signal only.
Stereo Reverb(const Stereo& in, double roomSize, double damping);

// Removes any constant offset (a one-pole high-pass at about 10 Hz).
void BlockDc(Stereo& s);

// A look-ahead peak limiter: no sample leaves above `ceiling` (linear); the
// gain drops in time for a peak over `lookSeconds`, and comes back over
// about `releaseSeconds`.
void Limit(Stereo& s, double ceiling, double lookSeconds, double releaseSeconds);

}  // namespace synth
