#pragma once
// The demo's images, drawn from formulas and seeded noise: the same pixels
// on every run. Each image tiles seamlessly where the scene repeats it.

#include <string>
#include <vector>

#include "engine_textures.h"

namespace demo {

using content::NamedImage;

// Every image the scene names, plus "dummy.png" and "firetexture.png".
std::vector<NamedImage> MakeTextures();

}  // namespace demo
