// Starting an import: the default material with the dummy texture, the
// texture loading with its cache and its refusal of names outside the
// scene's directory, blank textures when images are skipped, and what an
// error leaves behind.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Kel_Material.h"
#include "mas_test_support.h"

namespace {

using mas_test::FedImporter;
using mas_test::SceneFixture;

// Runs a test body with no dummy texture loaded yet, as the first import of
// the program sees it, and gives back what the body loaded.
class FreshDummy {
public:
    FreshDummy()
    {
        delete gDummyTexture;
        gDummyTexture = nullptr;
    }
    ~FreshDummy()
    {
        delete gDummyTexture;
        gDummyTexture = nullptr;
    }
};

// Images skipped for the lifetime of the object.
class SkipImages {
public:
    SkipImages() { Kel_SetImagesSkipped(true); }
    ~SkipImages() { Kel_SetImagesSkipped(false); }
};

TEST(MasBuilding, EveryImportMakesADefaultMaterialWithTheSharedDummyTexture)
{
    FreshDummy fresh;
    SceneFixture f("mas_building_default");
    f.WriteTexture("dummy.png", 16, 8, 0xFF123456u);
    f.Import("*GEOMOBJECT {\n}\n");
    ASSERT_NE(gDummyTexture, nullptr);
    Kel_Texture* const dummy = gDummyTexture;
    EXPECT_EQ(dummy->GetWidth(), 16);
    EXPECT_TRUE(f.scene->GetLinkHierarchy());
    ASSERT_EQ(f.scene->GetMaterials().size(), 1u);
    const Anx_MaterialRecord* record = f.scene->GetMaterials()[0];
    EXPECT_EQ(record->name, "dummy.png");
    EXPECT_EQ(record->material->GetDiffuseMap(), dummy);
    EXPECT_EQ(f.scene->GetMeshNodes().at(0)->GetMesh()->GetMaterial(), record->material);
    EXPECT_TRUE(f.scene->GetTextures().empty());  // the dummy is nobody's

    // A second import reads no "dummy.png" (there is none now) and gives
    // its own default material the same texture.
    std::filesystem::remove(f.dir.path / "dummy.png");
    SceneFixture g("mas_building_default_again");
    std::filesystem::remove(g.dir.path / "dummy.png");
    g.Import("*GEOMOBJECT {\n}\n");
    EXPECT_EQ(gDummyTexture, dummy);
    ASSERT_EQ(g.scene->GetMaterials().size(), 1u);
    EXPECT_NE(g.scene->GetMaterials()[0]->material, record->material);
    EXPECT_EQ(g.scene->GetMaterials()[0]->material->GetDiffuseMap(), dummy);
}

TEST(MasBuilding, TheFirstImportNeedsDummyPng)
{
    FreshDummy fresh;
    SceneFixture f("mas_building_no_dummy");
    std::filesystem::remove(f.dir.path / "dummy.png");
    try {
        f.Import("*GEOMOBJECT {\n}\n");
        FAIL() << "nothing thrown";
    } catch (const Orv::NotFound& e) {
        EXPECT_NE(e.GetFileName().find("dummy.png"), std::string::npos);
    }
    EXPECT_EQ(gDummyTexture, nullptr);
    EXPECT_TRUE(f.scene->GetMaterials().empty());
    EXPECT_TRUE(f.scene->GetNodes().empty());
}

TEST(MasBuilding, TexturesAreLoadedOncePerImportByExactName)
{
    SceneFixture f("mas_building_cache");
    f.WriteTexture("t.png", 8, 8, 0xFFFFFFFFu);
    f.WriteTexture("T.png", 8, 8, 0xFF000000u);
    FedImporter fed(f);
    Kel_Texture* first = fed.importer.ImportTexture("t.png");
    // Once loaded, the file is not opened again: removing it changes nothing.
    std::filesystem::remove(f.dir.path / "t.png");
    EXPECT_EQ(fed.importer.ImportTexture("t.png"), first);
    Kel_Texture* upper = fed.importer.ImportTexture("T.png");  // names are compared exactly
    EXPECT_NE(upper, first);
    EXPECT_EQ(f.scene->GetTextures(), (std::vector<Kel_Texture*>{first, upper}));
    // A new import has its own cache.
    FedImporter again(f);
    EXPECT_THROW(again.importer.ImportTexture("t.png"), Orv::NotFound);
}

TEST(MasBuilding, NamesReachingOutsideTheDirectoryAreRefused)
{
    SceneFixture f("mas_building_paths");
    f.WriteTexture("..x.png", 8, 8, 0xFFFFFFFFu);
    f.WriteTexture("x...png", 8, 8, 0xFFFFFFFFu);
    FedImporter fed(f);
    for (const char* name : {"/etc/x.png", "..", "../x.png", "a/../b.png", "sub/..", "sub//../x.png", "./../x.png"}) {
        SCOPED_TRACE(name);
        try {
            fed.importer.ImportTexture(name);
            FAIL() << "nothing thrown";
        } catch (const Orv::AccessDenied& e) {
            EXPECT_EQ(e.GetFileName(), name);
            EXPECT_NE(e.message.find(name), std::string::npos);
        }
    }
    for (const char* name : {"..x.png", "x...png"})
        EXPECT_NE(fed.importer.ImportTexture(name), nullptr) << name;
    EXPECT_EQ(f.scene->GetTextures().size(), 2u);

    // In a file only the part after the last backslash is a name.
    SceneFixture g("mas_building_paths_file");
    g.WriteTexture("x.png", 8, 8, 0xFFFFFFFFu);
    g.Import("*MATERIAL_LIST {\n*MATERIAL_COUNT 1\n*MATERIAL 0 {\n*MAP_DIFFUSE {\n*BITMAP \"..\\..\\x.png\"\n}\n}\n}\n");
    EXPECT_EQ(g.scene->GetTextures().size(), 1u);
    SceneFixture h("mas_building_paths_refused");
    EXPECT_EQ(h.ImportError("*MATERIAL_LIST {\n*MATERIAL_COUNT 1\n*MATERIAL 0 {\n*MAP_DIFFUSE {\n"
                            "*BITMAP \"maps\\../x.png\"\n}\n}\n}\n"),
              "The texture '../x.png' lies outside the scene's directory.");
}

TEST(MasBuilding, SkippedImagesGiveBlankTexturesWithoutReadingFiles)
{
    FreshDummy fresh;
    SkipImages skip;
    SceneFixture f("mas_building_skipped");
    std::filesystem::remove(f.dir.path / "dummy.png");
    f.Import("*MATERIAL_LIST {\n*MATERIAL_COUNT 2\n"
             "*MATERIAL 0 {\n*MAP_DIFFUSE {\n*BITMAP \"absent.png\"\n}\n}\n"
             "*MATERIAL 1 {\n*MAP_REFLECT {\n*BITMAP \"absent.png\"\n}\n}\n}\n");
    ASSERT_NE(gDummyTexture, nullptr);
    EXPECT_EQ(gDummyTexture->GetWidth(), 8);
    ASSERT_EQ(f.scene->GetTextures().size(), 1u);  // the cache still works
    EXPECT_EQ(f.scene->GetMaterials()[2]->material->GetReflectionMap(), f.scene->GetTextures()[0]);
    EXPECT_EQ(f.scene->GetTextures()[0]->GetWidth(), 8);
    FedImporter fed(f);
    EXPECT_THROW(fed.importer.ImportTexture("../absent.png"), Orv::AccessDenied);
}

TEST(MasBuilding, AnErrorLeavesWhatWasRegistered)
{
    struct Case {
        const char* text;
        std::size_t meshNodes, materials, textures;
    };
    const Case cases[] = {
        // A texture file that is no image.
        {"*GEOMOBJECT {\n}\n*MATERIAL_LIST {\n*MATERIAL_COUNT 2\n*MATERIAL 0 {\n*MAP_DIFFUSE {\n*BITMAP good.png\n}\n}\n"
         "*MATERIAL 1 {\n*MAP_DIFFUSE {\n*BITMAP bad.png\n}\n}\n}\n*GEOMOBJECT {\n}\n",
         1, 3, 1},
        // A missing texture file.
        {"*MATERIAL_LIST {\n*MATERIAL_COUNT 1\n*MATERIAL 0 {\n*MAP_REFLECT {\n*BITMAP gone.png\n}\n}\n}\n", 0, 2, 0},
        // A broken block after two objects.
        {"*GEOMOBJECT {\n}\n*CAMERAOBJECT {\n}\n*LIGHTOBJECT {\n}\n*GEOMOBJECT {\n}\n*SCENE\n", 2, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SceneFixture f("mas_building_error");
        f.WriteTexture("good.png", 8, 8, 0xFFFFFFFFu);
        std::ofstream(f.dir.path / "bad.png") << "not an image";
        EXPECT_NE(f.ImportError(c.text), "(nothing thrown)");
        EXPECT_EQ(f.scene->GetMeshNodes().size(), c.meshNodes);
        EXPECT_EQ(f.scene->GetMaterials().size(), c.materials);
        EXPECT_EQ(f.scene->GetTextures().size(), c.textures);
        // The leak checker sees to the rest when the fixture goes.
    }
}

TEST(MasBuilding, ImportReadsTheFileFromItsStart)
{
    SceneFixture f("mas_building_position");
    mas_test::MemoryFile file("*GEOMOBJECT {\n}\n*GEOMOBJECT {\n}\n", f.dir.Path());
    file.SetPosition(16);
    f.scene->ImportMAS(&file, Orv::PSPDirectory(f.dir.Path()), nullptr);
    EXPECT_EQ(f.scene->GetMeshNodes().size(), 2u);

    // An empty file imports nothing but the default material.
    SceneFixture g("mas_building_empty");
    g.Import("");
    EXPECT_EQ(g.scene->GetMaterials().size(), 1u);
    EXPECT_TRUE(g.scene->GetNodes().empty());
}

}  // namespace
