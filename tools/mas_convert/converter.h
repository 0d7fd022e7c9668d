#pragma once
// One conversion from a source file to OUTDIR/Data: the source read, its
// materials and textures, nodes, cameras and lights built into the
// writer's scene, the scene file and the engine's own images written, and
// the output moved into place.

#include <cstdio>
#include <string>

#include "options.h"

namespace mas_convert {

struct Summary {
    int nodes = 0;  // objects, cameras and lights
    int meshes = 0;
    long long triangles = 0;
    int textures = 0;
    long long positionKeys = 0;
    long long rotationKeys = 0;
    long long meshFrames = 0;
    int bones = 0;
    int warnings = 0;
    double length = 0.0;
    std::string clip;  // the clip converted, empty for none
    std::string up;    // the source's up axis, "y" or "z"
};

// Warnings go to log as they arise. Throws ConvertError; OUTDIR is then as
// it was.
Summary Convert(const Options& options, std::FILE* log);

void PrintSummary(std::FILE* out, const Summary& summary, const std::string& outDir);

}  // namespace mas_convert
