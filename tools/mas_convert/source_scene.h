#pragma once
// Reading the source through assimp: triangulated, normals generated where
// missing, points and lines sorted into meshes of their own, the data
// structure checked. The importer owns the scene.

#include <assimp/Importer.hpp>

#include <string>

struct aiScene;

namespace mas_convert {

class SourceScene {
public:
    // Reads path; throws ConvertError naming the file and assimp's reason
    // when it cannot be read, is not a scene, or holds no triangle.
    explicit SourceScene(const std::string& path);

    const aiScene& Scene() const { return *mScene; }
    const std::string& Path() const { return mPath; }
    // The directory external textures are looked up in.
    const std::string& Directory() const { return mDirectory; }

private:
    Assimp::Importer mImporter;
    const aiScene* mScene = nullptr;
    std::string mPath;
    std::string mDirectory;
};

}  // namespace mas_convert
