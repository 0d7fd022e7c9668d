#include "soundtrack.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "demo_scene.h"

namespace demo {

namespace {

using synth::Envelope;
using synth::Filter;
using synth::kRate;
using synth::Noise;
using synth::Oscillator;
using synth::Stereo;
using synth::Wave;

// ===========================================================================
// The score.
//
// A minor at 96 BPM. Time is counted in sixteenths, sixteen to the bar.
// Patterns are one character per sixteenth:
//   drums    'x' a hit, 'X' an accented hit, '.' nothing
//   bass     'R' the chord's root, 'o' the root an octave up, 'f' its fifth,
//            '-' the note before goes on, '.' nothing
//   arpeggio a digit: that tone of the chord counted upwards over the
//            octaves (0 root, 1 third, 2 fifth, 3 root an octave up, ...),
//            '.' nothing
// Melodies are one word per eighth: a note ("A4", "C#5", "Bb4"), '-' the
// note before goes on, '.' nothing; '|' between bars is for the reader.

constexpr int kStepsPerBar = 16;

const char* const kKickHalf = "x.........x.....";
const char* const kKickFour = "X...x...X...x...";
const char* const kKickDrive = "X...x...X...x.x.";
const char* const kSnareBack = "....x.......x...";
const char* const kSnareDrive = "....x.......x..x";
const char* const kHatsOff = "..x...x...x...x.";
const char* const kHatsEighths = "x.x.x.x.x.x.x.x.";
const char* const kHatsSixteenths = "XxxxXxxxXxxxXxxx";

const char* const kBassPulse = "R-.R-.R.R-.R-.o.";
const char* const kBassLong = "R-------R---f---";
const char* const kBassDrive = "R.oRR.oRR.oRf.oR";

const char* const kArpUp = "0123012301230123";
const char* const kArpWide = "0124312401243124";
const char* const kArpHigh = "1243524312435243";

// The tune the arm starts, the orrery's bells take over and the finale
// plays in octaves.
const char* const kTune =
    "A4 - C5 - E5 - D5 C5 | C5 - - - A4 - - . | G4 - C5 - E5 - G5 - | D5 - - - B4 - - . |"
    "A4 - C5 - E5 - A5 - | G5 - F5 - E5 - C5 - | E5 - D5 - C5 - G4 - | B4 - - - D5 - - .";
// The finale's answer: the same start, turning home to A at the end.
const char* const kTuneHome =
    "A4 - C5 - E5 - D5 C5 | C5 - - - A4 - - . | G4 - C5 - E5 - G5 - | D5 - - - B4 - - . |"
    "A4 - C5 - E5 - A5 - | G5 - F5 - E5 - C5 - | B4 - D5 - G5 - F5 D5 | E5 - - - - - - .";
// The bells of the arrival: one long note now and then.
const char* const kChimes =
    "E5 - - - - - - - | . . . . . . . . | G5 - - - - - - - | . . . . . . . . |"
    "A5 - - - - - - - | . . . . . . . .";

// One section per shot. The levels are of each part, 0 for silent; the
// brightness is the cutoff of the pad, bass and arpeggio filters at the
// section's start and end (it moves between them).
struct Section {
    const char* shot;
    int bars;
    const char* chords;  // one a bar
    double pad, bass, arp, lead, bells, kick, snare, hats, crash;
    double brightFrom, brightTo;
    const char* kickPattern;
    const char* snarePattern;
    const char* hatsPattern;
    const char* bassPattern;
    const char* arpPattern;
    const char* tune;  // for the lead and the bells
};

// clang-format off
const Section kSections[] = {
    // shot        bars chords                    pad   bass  arp   lead  bells kick  snare hats  crash  bright
    {"Arrival",    6, "Am F C G F G",            0.22, 0.00, 0.00, 0.00, 0.18, 0.00, 0.00, 0.00, 0.00,  300,  900,
     kKickHalf, kSnareBack, kHatsOff, kBassLong, kArpUp, kChimes},
    {"Braziers",   6, "Am F C G F G",            0.24, 0.00, 0.30, 0.00, 0.00, 0.00, 0.00, 0.14, 0.00,  900, 1600,
     kKickHalf, kSnareBack, kHatsOff, kBassLong, kArpUp, kChimes},
    {"Shadows",    6, "Am F C G F G",            0.24, 0.45, 0.26, 0.00, 0.00, 0.70, 0.00, 0.18, 0.40, 1200, 1800,
     kKickHalf, kSnareBack, kHatsOff, kBassLong, kArpWide, kChimes},
    {"The blob",   6, "Am F C G F G",            0.26, 0.55, 0.30, 0.00, 0.00, 0.80, 0.55, 0.20, 0.45, 1000, 2600,
     kKickFour, kSnareBack, kHatsEighths, kBassPulse, kArpWide, kChimes},
    {"The arm",    8, "Am F C G Am F C G",       0.28, 0.60, 0.30, 0.45, 0.00, 0.85, 0.60, 0.22, 0.50, 1800, 2800,
     kKickFour, kSnareBack, kHatsEighths, kBassPulse, kArpWide, kTune},
    {"Orrery",     8, "Am F C G Am F C G",       0.30, 0.65, 0.34, 0.00, 0.50, 0.85, 0.60, 0.24, 0.50, 2000, 3200,
     kKickFour, kSnareBack, kHatsSixteenths, kBassPulse, kArpHigh, kTune},
    {"Finale",     8, "Am F C G Am F G Am",      0.36, 0.75, 0.40, 0.55, 0.45, 1.00, 0.70, 0.28, 0.60, 3000, 4500,
     kKickDrive, kSnareDrive, kHatsSixteenths, kBassDrive, kArpHigh, kTuneHome},
};
// clang-format on

// ===========================================================================
// Reading the score.

// The semitone of a note letter above C.
int PitchClass(char letter)
{
    static const int kSemitones[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    if (letter < 'A' || letter > 'G')
        throw std::logic_error(std::string("unknown note letter ") + letter);
    return kSemitones[letter - 'A'];
}

// A chord: its root (MIDI note, from E2 up to D#3, where the bass an octave
// below stays in one register) and its third (3 minor, 4 major semitones).
struct Chord {
    int root = 45;
    int third = 3;
};

// "Am": A minor; "F": F major.
Chord ParseChord(const std::string& name)
{
    Chord chord;
    chord.root = 40 + (PitchClass(name.at(0)) + 8) % 12;
    chord.third = name.size() > 1 && name[1] == 'm' ? 3 : 4;
    return chord;
}

std::vector<Chord> ParseChords(const char* text)
{
    std::vector<Chord> chords;
    std::string word;
    for (const char* c = text;; ++c) {
        if (*c == ' ' || *c == '\0') {
            if (!word.empty())
                chords.push_back(ParseChord(word));
            word.clear();
            if (*c == '\0')
                break;
        } else {
            word += *c;
        }
    }
    return chords;
}

// The n-th tone of a chord counted upwards (0 root, 1 third, 2 fifth, 3 the
// root an octave up, ...).
int ChordTone(const Chord& chord, int n)
{
    const int steps[3] = {0, chord.third, 7};
    return chord.root + 12 * (n / 3) + steps[n % 3];
}

// "A4", "C#5", "Bb4": a MIDI note (A4 is 69).
int ParseNote(const std::string& word)
{
    if (word.size() < 2)
        throw std::logic_error("unknown note " + word);
    int note = PitchClass(word[0]);
    std::size_t at = 1;
    if (word[at] == '#')
        ++note, ++at;
    else if (word[at] == 'b')
        --note, ++at;
    return note + 12 * (std::stoi(word.substr(at)) + 1);
}

// A note of a melody: its start and length in sixteenths.
struct Note {
    int step;
    int steps;
    int pitch;
};

std::vector<Note> ParseTune(const char* text)
{
    std::vector<Note> notes;
    int step = 0;
    std::string word;
    const auto take = [&] {
        if (word.empty())
            return;
        if (word == "-") {
            if (!notes.empty() && notes.back().step + notes.back().steps == step)
                notes.back().steps += 2;
        } else if (word != ".") {
            notes.push_back({step, 2, ParseNote(word)});
        }
        step += 2;
        word.clear();
    };
    for (const char* c = text;; ++c) {
        if (*c == ' ' || *c == '|' || *c == '\0') {
            take();
            if (*c == '\0')
                break;
        } else {
            word += *c;
        }
    }
    return notes;
}

// ===========================================================================
// The instruments: each renders one note into mono samples.

double Seconds(int steps) { return steps * kBarSeconds / kStepsPerBar; }

// Warm strings: three detuned saws through a soft low-pass, slow to rise
// and to fade.
std::vector<double> Pad(int note, double hold, double bright, uint32_t seed)
{
    const Envelope amp{1.2, 0.5, 0.85, 1.4};
    const auto n = static_cast<std::size_t>(amp.Length(hold) * kRate);
    std::vector<double> out(n);
    Oscillator a(Wave::Saw, 0.0, seed), b(Wave::Saw, 0.33, seed), c(Wave::Saw, 0.71, seed);
    Filter filter;
    const double hz = synth::NoteHz(note);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double x = a.Next(hz * 0.9965) + b.Next(hz) + c.Next(hz * 1.0035);
        out[i] = 0.25 * amp.At(t, hold) * filter.Next(x, bright * (1.0 + 0.15 * std::sin(t * 1.3)), 0.15).low;
    }
    return out;
}

// The bass: a saw and a square an octave down, a resonant low-pass whose
// cutoff jumps up at each note and falls back.
std::vector<double> Bass(int note, double hold, double bright, uint32_t seed)
{
    const Envelope amp{0.004, 0.2, 0.7, 0.08};
    const auto n = static_cast<std::size_t>(amp.Length(hold) * kRate);
    std::vector<double> out(n);
    Oscillator saw(Wave::Saw, 0.0, seed), sub(Wave::Square, 0.0, seed);
    Filter filter;
    const double hz = synth::NoteHz(note);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double cutoff = 0.25 * bright + bright * 0.6 * std::exp(-t / 0.12);
        const double x = saw.Next(hz) + 0.5 * sub.Next(hz);
        out[i] = 0.5 * amp.At(t, hold) * filter.Next(x, cutoff, 0.55).low;
    }
    return out;
}

// A short plucked square, bright at the start.
std::vector<double> Pluck(int note, double bright, uint32_t seed)
{
    const Envelope amp{0.002, 0.25, 0.0, 0.05};
    const double hold = 0.25;
    const auto n = static_cast<std::size_t>(amp.Length(hold) * kRate);
    std::vector<double> out(n);
    Oscillator square(Wave::Square, 0.0, seed);
    Filter filter;
    const double hz = synth::NoteHz(note);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double cutoff = 400.0 + 1.5 * bright * std::exp(-t / 0.06);
        out[i] = 0.35 * amp.At(t, hold) * filter.Next(square.Next(hz), cutoff, 0.35).low;
    }
    return out;
}

// The lead: a saw and a square an octave above it, with a vibrato that
// grows as the note is held.
std::vector<double> Lead(int note, double hold, uint32_t seed)
{
    const Envelope amp{0.03, 0.3, 0.75, 0.25};
    const auto n = static_cast<std::size_t>(amp.Length(hold) * kRate);
    std::vector<double> out(n);
    Oscillator saw(Wave::Saw, 0.0, seed), square(Wave::Square, 0.25, seed);
    Filter filter;
    const double hz = synth::NoteHz(note);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double vibrato = 1.0 + 0.006 * std::min(1.0, t / 0.6) * std::sin(2.0 * synth::kPi * 5.2 * t);
        const double x = saw.Next(hz * vibrato) + 0.4 * square.Next(2.0 * hz * vibrato);
        out[i] = 0.3 * amp.At(t, hold) * filter.Next(x, 2600.0 + 1800.0 * std::exp(-t / 0.15), 0.3).low;
    }
    return out;
}

// A bell: a sine with an inharmonic partial that dies sooner.
std::vector<double> Bell(int note, double hold)
{
    const Envelope amp{0.002, 0.05, 1.0, 1.8};
    const auto n = static_cast<std::size_t>(amp.Length(hold) * kRate);
    std::vector<double> out(n);
    Oscillator fundamental(Wave::Sine, 0.0, 1), partial(Wave::Sine, 0.0, 1), high(Wave::Sine, 0.0, 1);
    const double hz = synth::NoteHz(note);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double x = fundamental.Next(hz) * std::exp(-t / 1.6) + 0.5 * partial.Next(hz * 2.76) * std::exp(-t / 0.5) +
                         0.25 * high.Next(hz * 5.4) * std::exp(-t / 0.15);
        out[i] = 0.4 * amp.At(t, hold) * x;
    }
    return out;
}

// The kick: a sine swept down from about 160 Hz to 48 Hz, with a click.
std::vector<double> Kick(uint32_t seed)
{
    const auto n = static_cast<std::size_t>(0.45 * kRate);
    std::vector<double> out(n);
    Noise click(seed);
    double phase = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate;
        phase += (48.0 + 110.0 * std::exp(-t / 0.035)) / kRate;
        const double body = std::sin(2.0 * synth::kPi * phase) * std::exp(-t / 0.2) * std::min(1.0, t / 0.002);
        out[i] = 0.9 * body + 0.2 * click.Next() * std::exp(-t / 0.003);
    }
    return out;
}

// The snare: band-passed noise over a falling 190 Hz sine.
std::vector<double> Snare(uint32_t seed)
{
    const auto n = static_cast<std::size_t>(0.35 * kRate);
    std::vector<double> out(n);
    Noise noise(seed);
    Filter filter;
    double phase = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate;
        phase += (170.0 + 60.0 * std::exp(-t / 0.02)) / kRate;
        const double tone = std::sin(2.0 * synth::kPi * phase) * std::exp(-t / 0.06);
        const double rattle = filter.Next(noise.Next(), 2200.0, 0.2).band * std::exp(-t / 0.11);
        out[i] = 0.5 * tone + 0.9 * rattle;
    }
    return out;
}

// A hi-hat (high-passed noise, closed) or a crash cymbal (longer, lower).
std::vector<double> Metal(double seconds, double decay, double hz, uint32_t seed)
{
    const auto n = static_cast<std::size_t>(seconds * kRate);
    std::vector<double> out(n);
    Noise noise(seed);
    Filter filter;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate;
        out[i] = filter.Next(noise.Next(), hz, 0.1).high * std::exp(-t / decay) * std::min(1.0, t / 0.001);
    }
    return out;
}

// ===========================================================================
// The arrangement played on the instruments.

int64_t StepSample(int step)
{
    // Sixteenths at 96 BPM: 6890.625 samples each, rounded down.
    return int64_t{step} * kRate * 60 / (kBeatsPerMinute * 4);
}

// What every part writes to: its dry sound and what it sends to the echo
// and to the reverb.
struct Mix {
    Stereo dry, echo, room;

    explicit Mix(std::size_t n) : dry(n), echo(n), room(n) {}
    void Add(const std::vector<double>& mono, int64_t at, double pan, double gain, double echoSend,
             double roomSend)
    {
        const auto where = static_cast<std::size_t>(at);
        dry.AddPanned(mono, where, pan, gain);
        if (echoSend > 0.0)
            echo.AddPanned(mono, where, pan, gain * echoSend);
        if (roomSend > 0.0)
            room.AddPanned(mono, where, pan, gain * roomSend);
    }
};

double Hit(char c) { return c == 'X' ? 1.0 : c == 'x' ? 0.7 : 0.0; }

void PlaySection(const Section& s, int firstBar, bool last, Mix& mix, uint32_t& seed)
{
    const std::vector<Chord> chords = ParseChords(s.chords);
    if (static_cast<int>(chords.size()) != s.bars)
        throw std::logic_error(std::string("the chords of ") + s.shot + " do not fill its bars");
    Noise humanise(0x5EC7u + static_cast<uint32_t>(firstBar));
    const auto bright = [&](int bar, int step) {
        const double u = (bar * kStepsPerBar + step) / static_cast<double>(s.bars * kStepsPerBar);
        return s.brightFrom + (s.brightTo - s.brightFrom) * u;
    };
    // Everything but the bells and the pad stops after the last section's
    // next-to-last bar: its last bar is one chord left to ring.
    const int playedBars = last ? s.bars - 1 : s.bars;

    for (int bar = 0; bar < s.bars; ++bar) {
        const Chord& chord = chords[static_cast<std::size_t>(bar)];
        const int barStep = (firstBar + bar) * kStepsPerBar;
        const double barHold = last && bar == s.bars - 1 ? 1.0 : kBarSeconds;
        // The pad: the chord's three tones an octave up, held a bar.
        if (s.pad > 0.0)
            for (int k = 0; k < 3; ++k)
                mix.Add(Pad(ChordTone(chord, 3 + k), barHold, bright(bar, 0), ++seed), StepSample(barStep),
                        -0.5 + 0.5 * k, s.pad, 0.0, 0.5);
        if (bar >= playedBars) {
            // The ending: one last hit of the root and the cymbal.
            mix.Add(Bass(chord.root, 1.2, bright(bar, 0), ++seed), StepSample(barStep), 0.0, s.bass, 0.0, 0.1);
            mix.Add(Kick(++seed), StepSample(barStep), 0.0, s.kick, 0.0, 0.0);
            mix.Add(Metal(2.2, 0.6, 3500.0, ++seed), StepSample(barStep), 0.2, s.crash, 0.0, 0.3);
            continue;
        }
        if (s.crash > 0.0 && bar % 4 == 0)
            mix.Add(Metal(2.2, 0.8, 3500.0, ++seed), StepSample(barStep), 0.2, s.crash, 0.0, 0.3);
        for (int step = 0; step < kStepsPerBar; ++step) {
            const int64_t at = StepSample(barStep + step);
            const double feel = 1.0 + 0.08 * humanise.Next();
            if (const double v = Hit(s.kickPattern[step]); v > 0.0 && s.kick > 0.0)
                mix.Add(Kick(++seed), at, 0.0, s.kick * v, 0.0, 0.0);
            if (const double v = Hit(s.snarePattern[step]); v > 0.0 && s.snare > 0.0)
                mix.Add(Snare(++seed), at, 0.05, s.snare * v * feel, 0.1, 0.35);
            if (const double v = Hit(s.hatsPattern[step]); v > 0.0 && s.hats > 0.0)
                mix.Add(Metal(0.12, 0.025, 7500.0, ++seed), at, 0.35, s.hats * v * feel, 0.0, 0.1);
            if (const char b = s.bassPattern[step]; s.bass > 0.0 && (b == 'R' || b == 'o' || b == 'f')) {
                int length = 1;
                while (step + length < kStepsPerBar && s.bassPattern[step + length] == '-')
                    ++length;
                const int note = chord.root - 12 + (b == 'o' ? 12 : b == 'f' ? 7 : 0);
                mix.Add(Bass(note, Seconds(length) * 0.9, bright(bar, step), ++seed), at, 0.0, s.bass * feel, 0.0,
                        0.05);
            }
            if (const char a = s.arpPattern[step]; s.arp > 0.0 && a >= '0' && a <= '9')
                mix.Add(Pluck(ChordTone(chord, 6 + (a - '0')), bright(bar, step), ++seed), at,
                        step % 2 ? 0.45 : -0.45, s.arp * feel, 0.45, 0.25);
        }
    }
    // The tune, on the lead and on the bells (the finale's bells an octave
    // up).
    for (const Note& note : ParseTune(s.tune)) {
        if (note.step >= playedBars * kStepsPerBar && !last)
            continue;
        const int64_t at = StepSample(firstBar * kStepsPerBar + note.step);
        const bool ending = last && note.step >= playedBars * kStepsPerBar;
        const double hold = Seconds(note.steps) * 0.9;
        if (s.lead > 0.0)
            mix.Add(Lead(note.pitch, ending ? 1.2 : hold, ++seed), at, -0.1, s.lead, 0.35, 0.3);
        if (s.bells > 0.0)
            mix.Add(Bell(note.pitch + (s.lead > 0.0 ? 12 : 0), ending ? 0.3 : hold), at, 0.25, s.bells, 0.3, 0.5);
    }
}

}  // namespace

std::vector<SectionLength> SoundtrackSections()
{
    std::vector<SectionLength> sections;
    for (const Section& s : kSections)
        sections.push_back({s.shot, s.bars});
    return sections;
}

Stereo RenderSoundtrack()
{
    const auto samples = static_cast<std::size_t>(std::lround(kDemoLength * kRate));
    Mix mix(samples);
    uint32_t seed = 0x7A11u;
    int bar = 0;
    const std::size_t count = std::size(kSections);
    for (std::size_t i = 0; i < count; ++i) {
        PlaySection(kSections[i], bar, i + 1 == count, mix, seed);
        bar += kSections[i].bars;
    }
    if (bar * kBarSeconds != kDemoLength)
        throw std::logic_error("the sections do not fill the demo's length");

    // The echo at a dotted eighth, then the room over everything sent.
    Stereo master = mix.dry;
    const Stereo echo = synth::PingPongDelay(mix.echo, 0.75 * kBarSeconds / kBeatsPerBar, 0.4);
    master.Add(echo, 0.5);
    mix.room.Add(echo, 0.3);
    master.Add(synth::Reverb(mix.room, 0.86, 0.3), 1.0);
    synth::BlockDc(master);
    // The master level: the whole piece at about -14 LUFS, the finale's
    // loudest bars a little into the limiter.
    constexpr double kMasterGain = 0.7;

    for (std::size_t i = 0; i < samples; ++i) {
        master.left[i] *= kMasterGain;
        master.right[i] *= kMasterGain;
    }
    // 3 dB below full scale, with room for the coder's overshoot.
    synth::Limit(master, std::pow(10.0, -3.0 / 20.0), 0.004, 0.12);
    // The reverb's tail is faded out over the last half second.
    const std::size_t fade = kRate / 2;
    for (std::size_t i = 0; i < fade; ++i) {
        const double g = static_cast<double>(i) / fade;
        master.left[samples - 1 - i] *= g * g;
        master.right[samples - 1 - i] *= g * g;
    }
    return master;
}

}  // namespace demo
