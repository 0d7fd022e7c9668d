/*
 * Finds or loads textures by name for one import, so a name asked for twice yields the same
 * texture object. A lookup is a linear scan over the list of names already loaded. A miss opens
 * the name in the imported file's directory, decodes it and copies the pixels into a new texture.
 * The list only records pointers; the caller owns every texture returned.
 */
#include "Kel_Importer.h"

#include <cstdio>
#include <memory>

#include "Kel_Texture.h"
#include "Orv_Directory.h"
#include "Orv_Error.h"
#include "Orv_File.h"
#include "Orv_ImageLoader.h"
#include "Orv_PSPBuffer.h"

Kel_Importer::Kel_Importer(Orv::File* file) : mFile(file) {}

Kel_Importer::~Kel_Importer() = default;

Kel_Texture* Kel_Importer::LoadTexture(const std::string& name)
{
    // Whole, exact string comparison; the first entry with the name wins.
    for (const auto& [cachedName, texture] : mTextures) {
        if (cachedName == name) {
            std::printf("> Kel_Importer::LoadTexture, Returning cached texture '%s'\n", name.c_str());
            return texture;
        }
    }

    std::printf("> Kel_Importer::LoadTexture, Loading new texture '%s'\n", name.c_str());
    if (!mFile)
        throw Orv::NullPointer("Kel_Importer::LoadTexture: no file is being imported");

    // Everything taken here is given back on every way out, a failed load
    // included; only the finished texture leaves.
    auto texture = std::make_unique<Kel_Texture>();
    const Orv::Directory directory = mFile->GetDirectory();
    const std::unique_ptr<Orv::File> file(directory.OpenFile(name, Orv::kFileRead));
    const std::unique_ptr<Orv::ImageLoader> loader(Orv::ImageLoader::Create());
    const std::unique_ptr<Orv::PSPBuffer> buffer(loader->Load(0, file.get(), nullptr));
    if (!buffer)
        throw Orv::ReadError("Kel_Importer::LoadTexture: the image could not be loaded", name);
    texture->SetBuffer(buffer.get());

    // Recorded only after the pixels are copied, so a load that throws leaves the cache unchanged.
    mTextures.emplace_back(name, texture.get());
    return texture.release();
}
