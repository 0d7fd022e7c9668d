// Starting an import: the entry point of the animated scene, the set-up
// before the file is read (the default material with the dummy texture),
// the reading of the file in pieces, and the loading of texture images with
// the import's cache.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "Anx_MAS_Importer.h"
#include "Anx_Scene.h"
#include "Kel_Material.h"
#include "Kel_Texture.h"
#include "Orv_Error.h"
#include "Orv_File.h"
#include "Orv_ImageLoader.h"
#include "Orv_PSPBuffer.h"

Kel_Texture* gDummyTexture = nullptr;

namespace {

// The pieces of the scene file one read takes.
constexpr int kPiecesPerRead = 32;

// A texture made from the image file name of directory (a blank one when
// images are skipped, without opening anything).
Kel_Texture* LoadTexture(const Orv::Directory& directory, const std::string& name)
{
    if (Kel_ImagesSkipped())
        return Kel_MakeBlankTexture();
    std::unique_ptr<Orv::PSPBuffer> image;
    {
        const std::unique_ptr<Orv::ImageLoader> loader(Orv::ImageLoader::Create());
        const std::unique_ptr<Orv::File> file(directory.OpenFile(name, Orv::kFileRead));
        image.reset(loader->Load(0, file.get(), nullptr));
    }
    std::unique_ptr<Kel_Texture> texture(new (std::nothrow) Kel_Texture());
    if (!texture)
        throw Orv::OutOfMemory("Out of memory while importing texture.");
    texture->SetBuffer(image.get());
    return texture.release();
}

// A name reaches outside the directory when it is absolute or has a ".."
// component; '/' separates components on this system.
bool ReachesOutside(const std::string& name)
{
    if (!name.empty() && name[0] == '/')
        return true;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        if (end - start == 2 && name[start] == '.' && name[start + 1] == '.')
            return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

Anx_ImportResult Anx_Scene::ImportMAS(Orv::File* file, const Orv::Directory& directory, Anx_Node* parent)
{
    SetLinkHierarchy(true);
    Anx_MAS_Importer importer(this, parent);
    return importer.Import(file, directory);
}

void Anx_MAS_Importer::Begin(const Orv::Directory& directory)
{
    std::unique_ptr<Kel_Material> material(new Kel_Material());
    if (!gDummyTexture)
        gDummyTexture = LoadTexture(directory, kDummyTextureName);
    mDirectory = directory;
    material->SetDiffuseMap(gDummyTexture);
    mDefaultMaterial = material.get();
    std::unique_ptr<Anx_MaterialRecord> record(new Anx_MaterialRecord(material.get(), kDummyTextureName));
    material.release();
    // The scene owns the record from here on (it deletes it itself when it
    // cannot keep it); it is not one of the file's own records.
    mScene->AddMaterial(record.release());

    mCurrentMaterial = -1;
    mFrameSpeed = 30.0f;
    mTicksPerFrame = 160.0f;
    mNodeStack.clear();
    mMaterialBase = 0;
    mLastFrame = 0.0f;
    mMeshTime = 0.0f;
    mMeshAnimation = false;
    std::memset(mBuffer, 0, static_cast<std::size_t>(mBufferSize));
    mTextLength = 0;
    mMASSection.clear();
    mMASSection.push_back(kMASRoot);
    mFormatSeen = false;
}

Anx_ImportResult Anx_MAS_Importer::Import(Orv::File* file, const Orv::Directory& directory)
{
    Begin(directory);
    file->SetPosition(0);
    const int64_t size = file->GetSize();
    // The file is read in large runs of pieces (few reads) and fed piece by
    // piece, as the text is judged per piece.
    const std::unique_ptr<char[]> run(new char[kPiecesPerRead * kPieceSize]);
    for (int64_t done = 0; done < size;) {
        const int64_t left = size - done;
        const uint64_t want = static_cast<uint64_t>(left < kPiecesPerRead * kPieceSize ? left : kPiecesPerRead * kPieceSize);
        const uint64_t got = file->Read(run.get(), want);
        // Of a short read, the whole pieces are fed before it is reported.
        const uint64_t whole = got == want ? got : got - got % kPieceSize;
        for (uint64_t fed = 0; fed < whole; fed += kPieceSize)
            Feed(run.get() + fed, static_cast<unsigned int>(std::min<uint64_t>(kPieceSize, whole - fed)));
        if (got != want)
            throw Orv::ReadError("Could not read the scene file " + file->GetName() + ".", file->GetName());
        done += static_cast<int64_t>(want);
    }
    // Text behind the last line break is not a line of the file; Finish
    // only looks at it.
    return Finish(file->GetDirectoryPath() + file->GetName());
}

Kel_Texture* Anx_MAS_Importer::ImportTexture(const std::string& name)
{
    if (const auto cached = mTextureCache.find(name); cached != mTextureCache.end())
        return cached->second;
    if (ReachesOutside(name))
        throw Orv::AccessDenied("The texture '" + name + "' lies outside the scene's directory.", name);
    std::unique_ptr<Kel_Texture> texture(LoadTexture(mDirectory, name));
    Kel_Texture* const loaded = texture.get();
    // The scene owns the texture from here on (it deletes it itself when it
    // cannot keep it).
    mScene->AddTexture(texture.release());
    mTextureCache.emplace(name, loaded);
    return loaded;
}
