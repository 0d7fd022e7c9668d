#pragma once
// The engine's texture cache, keyed by file name: textures are loaded from
// the directory of the file being imported.

#include <string>
#include <utility>
#include <vector>

namespace Orv {
class File;
}
class Kel_Texture;

class Kel_Importer {
public:
    // file: the file being imported, not owned; textures come from its
    // directory.
    explicit Kel_Importer(Orv::File* file);
    virtual ~Kel_Importer();  // the textures are the caller's

    Kel_Texture* LoadTexture(const std::string& name);

private:
    Orv::File* mFile;
    std::vector<std::pair<std::string, Kel_Texture*>> mTextures;
};
