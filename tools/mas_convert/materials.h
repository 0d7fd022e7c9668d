#pragma once
// Materials and their textures: each source material as the engine's
// (diffuse colour and map, ambient, specular and shininess, emission,
// transparency; physically based ones mapped to the nearest), each texture
// image written once into the data directory as a PNG.

#include <map>
#include <string>
#include <vector>

#include "mas_writer.h"
#include "names.h"

struct aiMaterial;
struct aiScene;

namespace mas_convert {

class Warnings;

class MaterialConverter {
public:
    // Textures are read relative to sourceDirectory and written into
    // dataDirectory, at most largest pixels on a side.
    MaterialConverter(const aiScene& scene, std::string sourceDirectory, std::string dataDirectory, int largest,
                      Warnings& warnings);

    // Adds every source material to scene, in order; answers each one's
    // index.
    std::vector<int> AddAll(mas::Scene& scene);

    int TexturesWritten() const { return static_cast<int>(mWritten.size()); }

private:
    mas::Material Convert(const aiMaterial& source, int index);
    // The data directory's file name of a texture, written on first use;
    // empty when it cannot be read (said as a warning).
    std::string Texture(const std::string& path);

    const aiScene& mScene;
    std::string mSourceDirectory;
    std::string mDataDirectory;
    int mLargest;
    Warnings& mWarnings;
    TextureNames mNames;
    std::map<std::string, std::string> mWritten;  // source path -> file name ("" when it failed)
};

// The shininess exponent the engine takes (0 to 128) for a roughness.
double ShineOfRoughness(double roughness);

}  // namespace mas_convert
