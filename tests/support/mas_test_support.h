#pragma once
// Shared pieces of the importer's tests: a file held in memory, a scene to
// import into (with its "dummy.png" in a temporary directory), and the
// release of the dummy texture at the test program's end, so that the leak
// checker still reports every other leak.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Anx_CameraNode.h"
#include "Anx_ImportedScene.h"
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
#include "mas_memory_file.h"

namespace mas_test {

// A read-only file whose bytes are a string it holds; it claims to live in
// directoryPath (ending in '/').
struct HeldText {
    std::string held;
};
class MemoryFile : private HeldText, public mas_info::MemoryFile {
public:
    MemoryFile(std::string text, std::string directoryPath, std::string name = "scene.mas")
        : HeldText{std::move(text)},
          mas_info::MemoryFile(held.data(), held.size(), std::move(directoryPath), std::move(name))
    {
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
};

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
    Anx_ImportedScene imported;
    Kel_Scene* const render = &imported.GetRenderScene();
    Anx_Scene* const scene = &imported.GetScene();
};

// An importer fed by hand: lines go through Feed, so tests can look at the
// importer's own state (sections, node stack) between lines. Its scene is
// the fixture's.
class FedImporter {
public:
    explicit FedImporter(SceneFixture& fixture) : importer(fixture.scene, nullptr)
    {
        importer.Begin(Orv::PSPDirectory(fixture.dir.Path()));
    }
    void Feed(const std::string& text) { importer.Feed(text.data(), static_cast<unsigned int>(text.size())); }

    // Calls one block handler directly on a line of text and answers the
    // message of the error it throws ("(nothing thrown)" when it succeeds).
    std::string Call(void (Anx_MAS_Importer::*handler)(), const char* text)
    {
        char line[64];
        std::strncpy(line, text, sizeof line - 1);
        line[sizeof line - 1] = '\0';
        importer.SetCursor(line);
        try {
            (importer.*handler)();
        } catch (const Orv::Error& e) {
            return e.message;
        }
        return "(nothing thrown)";
    }

    Anx_MAS_Importer importer;
};

}  // namespace mas_test
