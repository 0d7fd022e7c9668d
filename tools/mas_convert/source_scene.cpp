/*
 * Opens a model file through assimp for conversion. It first checks that the path names an
 * existing regular file. It then imports with triangulation, normal generation, joining of
 * identical vertices, sorting by primitive type and validation, and refuses a scene that has no
 * root node or no mesh with triangle faces.
 */
#include "source_scene.h"

#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <filesystem>
#include <system_error>

#include "diagnostics.h"

namespace mas_convert {

SourceScene::SourceScene(const std::string& path) : mPath(path)
{
    std::error_code error;
    // With an error_code, a status that cannot be read does not throw; it fails exists() and is
    // reported as no such file.
    const auto status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status))
        throw ConvertError(path + ": no such file");
    if (!std::filesystem::is_regular_file(status))
        throw ConvertError(path + ": not a file");
    mDirectory = std::filesystem::path(path).parent_path().string();
    // A bare file name such as "a.obj" has an empty parent, so "." makes textures resolve against
    // the working directory.
    if (mDirectory.empty())
        mDirectory = ".";

    // Points and lines are kept apart so that they can be dropped whole;
    // bone weights are limited by the converter, which says so.
    mImporter.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, 0);
    const unsigned int steps = aiProcess_Triangulate | aiProcess_GenNormals | aiProcess_JoinIdenticalVertices |
                               aiProcess_SortByPType | aiProcess_ValidateDataStructure;
    mScene = mImporter.ReadFile(path, steps);
    if (mScene == nullptr) {
        const std::string reason = mImporter.GetErrorString();
        throw ConvertError(path + ": cannot be read as a scene" + (reason.empty() ? "" : ": " + reason));
    }
    if (mScene->mRootNode == nullptr)
        throw ConvertError(path + ": the scene has no nodes");
    // A mesh counts only if its primitive flags include triangles and it has at least one face.
    bool triangles = false;
    for (unsigned int i = 0; i < mScene->mNumMeshes; ++i)
        if ((mScene->mMeshes[i]->mPrimitiveTypes & aiPrimitiveType_TRIANGLE) != 0 && mScene->mMeshes[i]->mNumFaces > 0)
            triangles = true;
    if (!triangles)
        throw ConvertError(path + ": the scene holds no triangles to draw");
}

}  // namespace mas_convert
