#pragma once
// The demo's music, "tunza": composed for the scene's seven shots, one
// section per shot, every cut on a bar line, rendered with the synthesizer
// in synth.h. The score itself is data in soundtrack.cpp.

#include <vector>

#include "synth.h"

namespace demo {

// The tempo: 96 beats a minute in 4/4, a bar every 2.5 seconds.
constexpr int kBeatsPerMinute = 96;
constexpr int kBeatsPerBar = 4;
constexpr double kBarSeconds = 60.0 * kBeatsPerBar / kBeatsPerMinute;

// The sections in order: the shot each one plays under and its length.
struct SectionLength {
    const char* shot;
    int bars;
};
std::vector<SectionLength> SoundtrackSections();

// The whole piece at 44.1 kHz, as long as the demo (kDemoLength), full scale
// +-1.0 and held below it by the limiter. The same samples on every run.
synth::Stereo RenderSoundtrack();

}  // namespace demo
