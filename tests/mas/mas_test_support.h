#pragma once
// Shared pieces of the importer's tests: a file held in memory, a scene to
// import into (with its "dummy.png" in a temporary directory), and the
// release of what an import leaves owned by nobody (cameras and their plain
// objects, the effects hung under meshes, the dummy texture), so that the
// leak checker still reports every other leak.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Anx_CameraNode.h"
#include "Anx_MAS_Importer.h"
#include "Anx_MeshNode.h"
#include "Anx_Node.h"
#include "Anx_Scene.h"
#include "Kel_Camera.h"
#include "Kel_Mesh.h"
#include "Kel_RenderContext.h"
#include "Kel_Scene.h"
#include "Kel_Texture.h"
#include "Orv_Error.h"
#include "Orv_File.h"
#include "Orv_PSPDirectory.h"
#include "kel_test_support.h"

namespace mas_test {

// A read-only file whose bytes are a string; it claims to live in
// directoryPath (ending in '/').
class MemoryFile : public Orv::File {
public:
    MemoryFile(std::string bytes, std::string directoryPath, std::string name = "scene.mas")
        : bytes(std::move(bytes)), directoryPath(std::move(directoryPath)), name(std::move(name))
    {
    }
    void SetPosition(int64_t p) override { position = std::min<int64_t>(std::max<int64_t>(p, 0), Size()); }
    int64_t GetPosition() override { return position; }
    uint64_t Read(void* buffer, uint64_t size) override
    {
        const uint64_t n = std::min<uint64_t>(size, static_cast<uint64_t>(Size() - position));
        std::memcpy(buffer, bytes.data() + position, n);
        position += static_cast<int64_t>(n);
        return n;
    }
    uint64_t Write(const void*, uint64_t) override { return static_cast<uint64_t>(-1); }
    int64_t GetSize() override { return Size(); }
    void Flush() override {}
    bool IsVisible() const override { return name.empty() || name[0] != '.'; }
    std::string GetName() const override { return name; }
    std::string GetDirectoryPath() const override { return directoryPath; }
    Orv::Directory GetDirectory() const override { return Orv::PSPDirectory(directoryPath); }

private:
    int64_t Size() const { return static_cast<int64_t>(bytes.size()); }
    std::string bytes;
    std::string directoryPath;
    std::string name;
    int64_t position = 0;
};

// Deletes what an import leaves owned by nobody: every camera node's camera
// and plain render object, and the non-mesh children (fires, beams) of the
// render scene's objects. Call before the scenes are destroyed.
inline void ReleaseUnowned(Anx_Scene& scene)
{
    for (Anx_CameraNode* node : scene.GetCameraNodes()) {
        delete node->GetCamera();
        node->SetCamera(nullptr);
        delete node->GetRenderObject();
        node->SetRenderObject(nullptr);
    }
    if (Kel_Scene* render = scene.GetRenderScene()) {
        for (Kel_Object* object : render->GetObjects())
            for (Kel_Object* child : object->GetChildren())
                if (!child->IsMesh())
                    delete child;
    }
}

// The dummy texture lives for the whole run, as in the program; the test
// program gives it back at its end.
class DummyTextureRelease : public ::testing::Environment {
public:
    void TearDown() override
    {
        delete gDummyTexture;
        gDummyTexture = nullptr;
    }
};
inline const ::testing::Environment* const kDummyTextureRelease =
    ::testing::AddGlobalTestEnvironment(new DummyTextureRelease);

// A render scene and an animated scene to import into, with a temporary
// directory holding "dummy.png" (and whatever textures a test writes).
class SceneFixture {
public:
    explicit SceneFixture(const std::string& tag) : dir(tag)
    {
        WriteTexture("dummy.png", 8, 8, 0xFFFFFFFFu);
        render = std::make_unique<Kel_Scene>();
        scene = std::make_unique<Anx_Scene>(&context, render.get());
    }
    ~SceneFixture()
    {
        if (scene)
            ReleaseUnowned(*scene);
        scene.reset();
        render.reset();
    }
    SceneFixture(const SceneFixture&) = delete;
    SceneFixture& operator=(const SceneFixture&) = delete;

    // Writes a w x h PNG of one colour (0xAABBGGRR) into the directory.
    void WriteTexture(const std::string& name, int w, int h, uint32_t color)
    {
        std::vector<uint32_t> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), color);
        ASSERT_TRUE(kel_test::WriteRgbaPng((dir.path / name).string(), w, h, pixels));
    }

    // Imports text as a MAS file of the directory, as the program does.
    void Import(const std::string& text)
    {
        MemoryFile file(text, dir.Path());
        scene->ImportMAS(&file, Orv::PSPDirectory(dir.Path()), nullptr);
    }

    // The message of the error Import(text) throws ("(nothing thrown)" when
    // it succeeds).
    std::string ImportError(const std::string& text)
    {
        try {
            Import(text);
        } catch (const Orv::Error& e) {
            return e.message;
        }
        return "(nothing thrown)";
    }

    kel_test::TempDir dir;
    Kel_RenderContext context;
    std::unique_ptr<Kel_Scene> render;
    std::unique_ptr<Anx_Scene> scene;
};

// An importer fed by hand: lines go through Feed, so tests can look at the
// importer's own state (sections, node stack) between lines. Its scene is
// the fixture's.
class FedImporter {
public:
    explicit FedImporter(SceneFixture& fixture) : importer(fixture.scene.get(), nullptr)
    {
        importer.Begin(Orv::PSPDirectory(fixture.dir.Path()));
    }
    void Feed(const std::string& text) { importer.Feed(text.data(), static_cast<unsigned int>(text.size())); }

    Anx_MAS_Importer importer;
};

}  // namespace mas_test
