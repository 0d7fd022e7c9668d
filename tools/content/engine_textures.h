#pragma once
// The images the engine itself loads from every scene's directory, whatever
// the scene: "dummy.png", the texture of the default material, and
// "firetexture.png", the particle of every fire. The content tool writes
// them into the demo's data directory, the scene converter beside every
// scene it writes.

#include <string>
#include <vector>

#include "png_writer.h"

namespace content {

struct NamedImage {
    std::string name;  // file name in the data directory
    Image image;
};

// "dummy.png" and "firetexture.png", the same pixels on every run.
std::vector<NamedImage> EngineTextures();

// Writes every image of EngineTextures() into directory; throws ImageError.
void WriteEngineTextures(const std::string& directory);

}  // namespace content
