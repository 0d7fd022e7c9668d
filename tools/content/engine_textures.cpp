#include "engine_textures.h"

#include <algorithm>
#include <cmath>

namespace content {
namespace {

// Plain white: the default material's texture leaves its colour as it is.
Image Dummy()
{
    Image image(8, 8, false);
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x)
            image.Set(x, y, Rgba{255, 255, 255, 255});
    return image;
}

// A soft round glow: white, its alpha falling off towards the rim.
Image FireGlow()
{
    Image image(64, 64, true);
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x) {
            const double u = (x + 0.5) / image.Width();
            const double v = (y + 0.5) / image.Height();
            const double r = std::hypot(u - 0.5, v - 0.5) * 2.0;
            const double a = std::pow(std::clamp(1.0 - r, 0.0, 1.0), 1.6);
            image.Set(x, y, Rgba{255, 255, 255, Channel(a)});
        }
    return image;
}

}  // namespace

std::vector<NamedImage> EngineTextures()
{
    std::vector<NamedImage> images;
    images.push_back({"dummy.png", Dummy()});
    images.push_back({"firetexture.png", FireGlow()});
    return images;
}

void WriteEngineTextures(const std::string& directory)
{
    for (const NamedImage& image : EngineTextures())
        WritePng(directory + "/" + image.name, image.image);
}

}  // namespace content
