#pragma once
// Deterministic test signals for the ATRAC3 encoder (44.1 kHz stereo, full
// scale +-1): a sine sweep, pink noise, clicks, square waves, a music-like
// mix of notes, speech-like sound and loud high content over quiet low.

#include "at3_quality.h"

#include <cmath>
#include <cstdint>

namespace at3_test {

// A small deterministic generator of uniform values in [-1, 1).
class Noise {
public:
    explicit Noise(uint32_t seed) : state(seed * 2654435761u + 1u) {}
    float Next()
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(static_cast<int32_t>(state)) / 2147483648.0f;
    }

private:
    uint32_t state;
};

inline Stereo Silence(int samples) { return {std::vector<float>(samples, 0.0f), std::vector<float>(samples, 0.0f)}; }

// A logarithmic sweep from 40 Hz to 16 kHz, the right channel a quarter turn
// ahead.
inline Stereo Sweep(int samples, float amplitude)
{
    Stereo s = Silence(samples);
    const double pi = std::acos(-1.0), f0 = 40.0, f1 = 16000.0;
    const double t1 = static_cast<double>(samples) / 44100.0, k = std::log(f1 / f0);
    for (int i = 0; i < samples; ++i) {
        const double t = i / 44100.0;
        const double phase = 2.0 * pi * f0 * t1 / k * (std::exp(t / t1 * k) - 1.0);
        s.left[i] = amplitude * static_cast<float>(std::sin(phase));
        s.right[i] = amplitude * static_cast<float>(std::cos(phase));
    }
    return s;
}

// A steady tone in both channels.
inline Stereo Tone(int samples, double hz, float amplitude)
{
    Stereo s = Silence(samples);
    const double pi = std::acos(-1.0);
    for (int i = 0; i < samples; ++i)
        s.left[i] = s.right[i] = amplitude * static_cast<float>(std::sin(2.0 * pi * hz * i / 44100.0));
    return s;
}

// Pink noise (-3 dB per octave), the channels independent.
inline Stereo PinkNoise(int samples, float amplitude)
{
    Stereo s = Silence(samples);
    for (int ch = 0; ch < 2; ++ch) {
        Noise n(17 + ch);
        float b[7] = {};
        std::vector<float>& out = ch == 0 ? s.left : s.right;
        for (int i = 0; i < samples; ++i) {
            const float w = n.Next();
            b[0] = 0.99886f * b[0] + w * 0.0555179f;
            b[1] = 0.99332f * b[1] + w * 0.0750759f;
            b[2] = 0.96900f * b[2] + w * 0.1538520f;
            b[3] = 0.86650f * b[3] + w * 0.3104856f;
            b[4] = 0.55000f * b[4] + w * 0.5329522f;
            b[5] = -0.7616f * b[5] - w * 0.0168980f;
            out[i] = amplitude * 0.2f * (b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + w * 0.5362f);
            b[6] = w * 0.115926f;
        }
    }
    return s;
}

// Short decaying noise bursts (clicks, drum-like hits) every `period`
// samples over a quiet tone.
inline Stereo Clicks(int samples, int period, float toneAmplitude = 0.05f)
{
    Stereo s = Silence(samples);
    Noise n(5);
    const double pi = std::acos(-1.0);
    for (int i = 0; i < samples; ++i) {
        const int since = i % period;
        const float hit = since < 2000 ? 0.8f * n.Next() * std::exp(-since / 300.0f) : 0.0f;
        const float tone = toneAmplitude * static_cast<float>(std::sin(2.0 * pi * 330.0 * i / 44100.0));
        s.left[i] = hit + tone;
        s.right[i] = 0.7f * hit + tone;
    }
    return s;
}

// A square wave of the given period in samples, at full scale.
inline Stereo Square(int samples, int period)
{
    Stereo s = Silence(samples);
    for (int i = 0; i < samples; ++i)
        s.left[i] = s.right[i] = (i % period) < period / 2 ? 1.0f : -1.0f;
    return s;
}

// Notes with harmonics, attacks and decays, a bass line and a little noise;
// the channels share most of it (as mixed music does).
inline Stereo MusicLike(int samples)
{
    Stereo s = Silence(samples);
    const double pi = std::acos(-1.0);
    static const double kNotes[8] = {261.63, 329.63, 392.0, 523.25, 293.66, 349.23, 440.0, 587.33};
    Noise n(9);
    const int note = 11025;  // a quarter second
    for (int i = 0; i < samples; ++i) {
        const int k = i / note, t = i % note;
        const double f = kNotes[k % 8], bass = kNotes[(k / 4) % 8] / 4.0;
        const double env = std::exp(-t / 6000.0) * std::min(1.0, t / 40.0);
        double v = 0.0;
        for (int h = 1; h <= 8; ++h)
            v += std::sin(2.0 * pi * f * h * i / 44100.0) / h;
        const double b = 0.3 * std::sin(2.0 * pi * bass * i / 44100.0);
        const float hiss = 0.01f * n.Next();
        s.left[i] = static_cast<float>(0.25 * env * v + b) + hiss;
        s.right[i] = static_cast<float>(0.18 * env * v + b) - hiss;
    }
    return s;
}

// Speech-like: a voice (pulses at a gliding pitch through three formant
// resonators that change every syllable), hissed consonants and pauses; the
// same in both channels.
inline Stereo SpeechLike(int samples)
{
    Stereo s = Silence(samples);
    const double pi = std::acos(-1.0);
    static const double kFormants[4][3] = {{730, 1090, 2440}, {270, 2290, 3010}, {530, 1840, 2480}, {300, 870, 2240}};
    Noise n(21);
    constexpr int kSyllable = 8820;  // 0.2 s
    double phase = 0.0, y[3][2] = {}, hiss = 0.0;
    for (int i = 0; i < samples; ++i) {
        const int syllable = i / kSyllable, t = i % kSyllable;
        const bool pause = syllable % 5 == 4;
        const double f0 = 110.0 + 30.0 * std::sin(2.0 * pi * i / 30000.0);
        phase += f0 / 44100.0;
        double x = 0.0;
        if (phase >= 1.0) {
            phase -= 1.0;
            x = 1.0;  // a glottal pulse
        }
        double voice = 0.0;
        for (int f = 0; f < 3; ++f) {
            // A two-pole resonator at the formant, 80 Hz wide.
            const double r = std::exp(-pi * 80.0 / 44100.0);
            const double c = 2.0 * r * std::cos(2.0 * pi * kFormants[syllable % 4][f] / 44100.0);
            const double out = x + c * y[f][0] - r * r * y[f][1];
            y[f][1] = y[f][0];
            y[f][0] = out;
            voice += out / (f + 1);
        }
        const double env = pause ? 0.0 : std::sin(pi * t / kSyllable);
        // A consonant's hiss (high-passed noise) opening every other syllable.
        const double w = n.Next();
        const double high = w - hiss;
        hiss = w;
        const double consonant = (!pause && syllable % 2 == 0 && t < 2000) ? 0.05 * high : 0.0;
        s.left[i] = s.right[i] = static_cast<float>(0.02 * env * voice + consonant);
    }
    return s;
}

// Loud high content over a quiet low chord (about 24 dB under it): noise
// band-limited to [loHz, hiHz] (the sum of many sines of random frequency and
// phase) in hits every quarter second that decay to a third, each channel its
// own; or, with loHz == hiHz, a steady tone there.
inline Stereo LoudHigh(int samples, double loHz, double hiHz, float amplitude)
{
    Stereo s = Silence(samples);
    const double pi = std::acos(-1.0);
    constexpr int kSines = 64, kHit = 11025;
    for (int ch = 0; ch < 2; ++ch) {
        Noise n(31 + ch);
        std::vector<float>& out = ch == 0 ? s.left : s.right;
        for (int k = 0; k < kSines; ++k) {
            const bool tone = loHz == hiHz;
            const double hz = tone ? loHz : loHz + (hiHz - loHz) * 0.5 * (1.0 + n.Next());
            const double phase = pi * n.Next();
            const double gain = tone ? (k == 0 ? amplitude : 0.0) : amplitude * std::sqrt(2.0 / kSines);
            if (gain == 0.0)
                continue;
            for (int i = 0; i < samples; ++i) {
                const double env = tone ? 1.0 : std::exp(-(i % kHit) / 10000.0);
                out[i] += static_cast<float>(gain * env * std::sin(2.0 * pi * hz * i / 44100.0 + phase));
            }
        }
        for (int i = 0; i < samples; ++i)
            for (double hz : {220.0, 277.18, 329.63})
                out[i] += static_cast<float>(0.02 * amplitude * std::sin(2.0 * pi * hz * i / 44100.0));
    }
    return s;
}

}  // namespace at3_test
