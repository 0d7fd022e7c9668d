// Materials, textures and the texture cache: the engine state a material
// sets for each pass, how a texture copies, prepares and binds its pixels,
// and textures loaded once from the directory of the file being imported.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Kel_Importer.h"
#include "Kel_Material.h"
#include "Kel_RenderContext.h"
#include "Kel_Texture.h"
#include "Orv_Error.h"
#include "Orv_File.h"
#include "kel_test_support.h"
#include "psp/gu.h"

namespace {

// The registers after running `calls` as one frame.
template <typename Calls>
const psp::ge::State& AfterFrame(Calls calls)
{
    // The frame brackets `calls` so the registers read afterwards show only what they set on top
    // of the frame's own setup. The reference returned is the host's live state, not a copy, so
    // each test reads what it needs before running another frame.
    kel_test::BeginFrame();
    calls();
    kel_test::EndFrame();
    return psp::host::GeCurrentState();
}

// Reads the 32-bit word for texel (x, y) from the texture's prepared copy. SwizzledOffset turns
// the coordinate into a byte offset in the swizzled layout for this width, so tests can compare
// texel values without knowing that layout. memcpy avoids an unaligned typed read.
uint32_t Texel(const Kel_Texture& texture, int x, int y)
{
    uint32_t word;
    std::memcpy(&word,
                reinterpret_cast<const uint8_t*>(texture.GetPixels()) + kel_test::SwizzledOffset(x, y, texture.GetWidth()),
                4);
    return word;
}

// Gives each texel a distinct word: x goes in bits 16 to 23, y in bits 8 to 15, with full alpha
// and a constant low byte. For example, Pattern(5, 9) is 0xFF050911. This stays unique only while
// x and y are below 256; the largest used here is 127.
uint32_t Pattern(int x, int y) { return 0xFF000000u | static_cast<uint32_t>(x) << 16 | static_cast<uint32_t>(y) << 8 | 0x11u; }

// Shares one screen across the suite and gives each test two textures already prepared for
// `context`.
class MaterialTest : public testing::Test {
protected:
    static void SetUpTestSuite() { kel_test::SetUpScreen(); }

    void SetUp() override
    {
        // The two textures differ in width (8 and 16), so a bound texture's width register shows
        // which one was bound, not just its address.
        diffuse.reset(kel_test::MakeTexture(8, 8, Pattern));
        reflection.reset(kel_test::MakeTexture(16, 8, Pattern));
        // Preparing here makes `context` the first context each texture knows. The context-list
        // expectations later depend on that order.
        diffuse->Prepare(&context);
        reflection->Prepare(&context);
    }

    Kel_RenderContext context;
    std::unique_ptr<Kel_Texture> diffuse;
    std::unique_ptr<Kel_Texture> reflection;
};

// ---------------------------------------------------------------------------
// Materials

TEST_F(MaterialTest, ColourWordsCarryTheOpacityInTheirAlpha)
{
    // Only the ambient register keeps an alpha byte; diffuse and specular
    // are RGB.
    const struct {
        // Transparency in; the expected ambient word out.
        float transparency;
        uint32_t ambient;
    } cases[] = {
        {0.0f, 0xFF333333u},
        {0.25f, 0xBF333333u},  // 0.75 x 255 = 191
        {0.5f, 0x7F333333u},
        {1.0f, 0x00333333u},
        {1.5f, 0x00333333u},  // no negative alpha
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.transparency);
        // The default ambient 0.2 becomes 0x33 (51) in each colour byte. Only the top byte changes
        // with transparency: (1 - t) x 255 truncated, so t = 0.5 gives 127.5, which truncates to
        // 0x7F.
        Kel_Material material;  // ambient 0.2, diffuse 0.8, specular 0
        material.SetTransparency(c.transparency);
        const psp::ge::State& s = AfterFrame([&] { material.Apply(&context, 0); });
        EXPECT_EQ(s.materialAmbient, c.ambient);
        EXPECT_EQ(s.materialDiffuse, 0xCCCCCCu);  // 0.8 x 255 = 204
        EXPECT_EQ(s.materialSpecular, 0u);
        EXPECT_EQ(s.materialEmissive, 0u);
        // Checked on every pass through the loop, so the colour-material mode does not depend on
        // the opacity.
        EXPECT_EQ(s.colorMaterial, GU_AMBIENT | GU_DIFFUSE);
    }

    Kel_Material coloured;
    // The expected words put red in the low byte. Diffuse (1, 0.5, 0) gives 0xFF low, 0.5 x 255
    // truncated to 0x7F in the middle, and 0 high: 0x007FFF. A pure blue specular lands in the
    // high byte: 0xFF0000.
    coloured.SetDiffuse(Orv::Color(1.0f, 0.5f, 0.0f, 1.0f));
    coloured.SetSpecular(Orv::Color(0.0f, 0.0f, 1.0f, 1.0f));
    // Pass 1 is used to show the colours are set on the reflection pass as well.
    const psp::ge::State& s = AfterFrame([&] { coloured.Apply(&context, 1); });
    EXPECT_EQ(s.materialDiffuse, 0x007FFFu);
    EXPECT_EQ(s.materialSpecular, 0xFF0000u);
}

TEST_F(MaterialTest, EachPassBindsItsOwnMap)
{
    // The pixel addresses are captured up front so each bound-texture register can be compared
    // with the right texture.
    const auto* diffusePixels = reinterpret_cast<const uint8_t*>(diffuse->GetPixels());
    const auto* reflectionPixels = reinterpret_cast<const uint8_t*>(reflection->GetPixels());
    Kel_Material both;
    both.SetDiffuseMap(diffuse.get());
    both.SetReflectionMap(reflection.get());
    EXPECT_EQ(AfterFrame([&] { both.Apply(&context, 0); }).texture, diffusePixels);
    EXPECT_EQ(AfterFrame([&] { both.Apply(&context, 1); }).texture, reflectionPixels);
    // The 16-texel width shows the reflection texture's whole state was sent by pass 1, not only
    // its address.
    EXPECT_EQ(psp::host::GeCurrentState().textureWidth, 16);

    // A pass without its map leaves the texture bound before.
    Kel_Material reflective;
    reflective.SetReflectionMap(reflection.get());
    Kel_Material plain;
    plain.SetDiffuseMap(diffuse.get());
    // Diffuse is bound first. Pass 0 of a material with only a reflection map binds nothing, so
    // the diffuse texture stays in the register. The second frame checks the mirror case for pass
    // 1.
    EXPECT_EQ(AfterFrame([&] {
                  diffuse->Bind(&context);
                  reflective.Apply(&context, 0);
              }).texture,
              diffusePixels);
    EXPECT_EQ(AfterFrame([&] {
                  reflection->Bind(&context);
                  plain.Apply(&context, 1);
              }).texture,
              reflectionPixels);
}

TEST_F(MaterialTest, LightBeamGlowsAdditivelyWithoutDepthWrites)
{
    Kel_Material beam, ordinary;
    beam.SetLightBeam(true);

    // The frame starts in the opposite state to what a beam needs (lighting on, blending off), so
    // the expectations prove Apply itself switches both.
    const psp::ge::State& glowing = AfterFrame([&] {
        sceGuEnable(GU_LIGHTING);
        sceGuDisable(GU_BLEND);
        beam.Apply(&context, 0);
    });
    // Additive blending: the source is weighted by its alpha and the destination by a fixed white
    // factor, so what is already in the framebuffer is kept in full and the beam is added on top.
    EXPECT_TRUE(glowing.Enabled(GU_BLEND));
    EXPECT_EQ(glowing.blendOp, GU_ADD);
    EXPECT_EQ(glowing.blendSrc, GU_SRC_ALPHA);
    EXPECT_EQ(glowing.blendDst, GU_FIX);
    EXPECT_EQ(glowing.blendFixSrc, 0xFFFFFFu);
    EXPECT_EQ(glowing.blendFixDst, 0xFFFFFFu);
    EXPECT_FALSE(glowing.Enabled(GU_LIGHTING));
    EXPECT_TRUE(glowing.depthWriteDisabled);

    // The next ordinary material writes depth again but leaves the
    // blending (and the lighting) to whoever switches them.
    const psp::ge::State& next = AfterFrame([&] { ordinary.Apply(&context, 0); });
    // Only the depth-write flag is restored by an ordinary material. Blending and lighting keep
    // the values the beam left.
    EXPECT_FALSE(next.depthWriteDisabled);
    EXPECT_TRUE(next.Enabled(GU_BLEND));
    EXPECT_FALSE(next.Enabled(GU_LIGHTING));
}

TEST_F(MaterialTest, PrepareCoversBothMaps)
{
    Kel_Material material;
    material.SetDiffuseMap(diffuse.get());
    material.SetReflectionMap(reflection.get());
    Kel_RenderContext other;
    // Preparing the material prepares both of its maps for the new context.
    material.Prepare(&other);
    // Contexts are listed in the order they were prepared: `context` from SetUp first, then
    // `other`.
    EXPECT_EQ(diffuse->GetContexts(), (std::vector<Kel_RenderContext*>{&context, &other}));
    EXPECT_EQ(reflection->GetContexts(), (std::vector<Kel_RenderContext*>{&context, &other}));

    Kel_Material bare;
    // A material with no maps must simply return without an error.
    bare.Prepare(&other);  // nothing to prepare
}

// ---------------------------------------------------------------------------
// Textures

TEST_F(MaterialTest, SetBufferReusesSameSizedPixelsAndReplacesOthers)
{
    // SetBuffer copies a buffer's pixels into the texture, reusing storage when the size matches.
    Kel_Texture texture;
    std::unique_ptr<Orv::PSPBuffer> first(kel_test::MakeBuffer(64, 64, Pattern));
    texture.SetBuffer(first.get());
    // The pixel address is kept to show that a buffer of the same size reuses this storage.
    const uint32_t* pixels = texture.GetPixels();
    EXPECT_EQ(Texel(texture, 5, 9), Pattern(5, 9));
    // SetBuffer leaves the source buffer unlocked once it has copied from it.
    EXPECT_EQ(first->GetLockCount(), 0);

    // A transposed pattern lets the test tell whether the same-sized storage was refilled with the
    // new contents.
    std::unique_ptr<Orv::PSPBuffer> same(kel_test::MakeBuffer(64, 64, [](int x, int y) { return Pattern(y, x); }));
    texture.SetBuffer(same.get());
    EXPECT_EQ(texture.GetPixels(), pixels);
    EXPECT_EQ(Texel(texture, 5, 9), Pattern(9, 5));

    std::unique_ptr<Orv::PSPBuffer> wider(kel_test::MakeBuffer(128, 64, Pattern));
    // A different size gets new storage sized to the new buffer. The texel at x = 70 lies beyond
    // the old 64-texel width, and (127, 63) is the last texel, so together they show the whole
    // wider image was copied.
    texture.SetBuffer(wider.get());
    EXPECT_EQ(texture.GetWidth(), 128);
    EXPECT_EQ(texture.GetHeight(), 64);
    EXPECT_EQ(Texel(texture, 127, 63), Pattern(127, 63));
    EXPECT_EQ(Texel(texture, 70, 9), Pattern(70, 9));
}

TEST_F(MaterialTest, PreparedOncePerContext)
{
    Kel_RenderContext other;
    // `context` was already registered in SetUp, and `other` is prepared twice. The list still
    // holds each context once, in first-prepared order.
    diffuse->Prepare(&context);
    diffuse->Prepare(&other);
    diffuse->Prepare(&other);
    EXPECT_EQ(diffuse->GetContexts(), (std::vector<Kel_RenderContext*>{&context, &other}));
}

TEST_F(MaterialTest, BindSetsTheTextureState)
{
    // Scale and offset are stored on the texture and sent to the UV registers each time it is
    // bound.
    diffuse->SetUScale(2.0f);
    diffuse->SetVScale(0.5f);
    diffuse->SetUOffset(0.25f);
    diffuse->SetVOffset(-1.0f);
    const psp::ge::State& s = AfterFrame([&] { diffuse->Bind(&context); });
    EXPECT_EQ(s.texture, reinterpret_cast<const uint8_t*>(diffuse->GetPixels()));
    EXPECT_EQ(s.textureWidth, 8);
    EXPECT_EQ(s.textureHeight, 8);
    // For this 8-texel-wide texture the buffer width matches the image width.
    EXPECT_EQ(s.textureBufferWidth, 8);
    EXPECT_EQ(s.textureFormat, GU_PSM_8888);
    EXPECT_TRUE(s.textureSwizzled);
    EXPECT_EQ(s.textureFunction, GU_TFX_MODULATE);
    EXPECT_EQ(s.textureComponent, GU_TCC_RGBA);
    EXPECT_EQ(s.minFilter, GU_LINEAR);
    EXPECT_EQ(s.magFilter, GU_LINEAR);
    EXPECT_EQ(s.wrapU, GU_REPEAT);
    EXPECT_EQ(s.wrapV, GU_REPEAT);
    EXPECT_EQ(s.textureScale[0], 2.0f);
    EXPECT_EQ(s.textureScale[1], 0.5f);
    EXPECT_EQ(s.textureOffset[0], 0.25f);
    EXPECT_EQ(s.textureOffset[1], -1.0f);
}

TEST_F(MaterialTest, EmptyOrUnpreparedTexturesOnlySaySo)
{
    // Each case binds the diffuse texture first. An unchanged texture register afterwards means
    // the failing call sent no image.
    const auto* bound = reinterpret_cast<const uint8_t*>(diffuse->GetPixels());
    Kel_Texture empty;
    std::unique_ptr<Kel_Texture> unprepared(kel_test::MakeTexture(8, 8, Pattern));
    Kel_RenderContext other;
    // This texture is prepared only for `other`, so binding it with `context` must fail.
    unprepared->Prepare(&other);

    const struct {
        const char* what;
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {"prepare empty", [&] { empty.Prepare(&context); }, "> No buffer set before loading texture.\n"},
        {"bind empty", [&] { empty.Bind(&context); }, "> No buffer set for texture!\n"},
        {"bind prepared for another context", [&] { unprepared->Bind(&context); },
         "> No texture loaded for context! (1)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStdout();
        const psp::ge::State& s = AfterFrame([&] {
            diffuse->Bind(&context);
            c.call();
        });
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
        EXPECT_EQ(s.texture, bound);  // no image sent
    }
    // A Prepare that failed for lack of a buffer registers no context.
    EXPECT_TRUE(empty.GetContexts().empty());

    Kel_Texture fresh;
    std::unique_ptr<Orv::PSPBuffer> buffer(kel_test::MakeBuffer(8, 8, Pattern));
    // This texture has pixels, but Prepare was never called for any context.
    fresh.SetBuffer(buffer.get());
    testing::internal::CaptureStdout();
    AfterFrame([&] { fresh.Bind(&context); });
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "> No texture loaded for context! (0)\n");
}

// ---------------------------------------------------------------------------
// The texture cache

class ImporterTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The file being imported lives in a directory of its own; its
        // textures are next to it.
        sceneDirectory = temp.Path() + "scene/";
        // The scene lives one level below the temporary root, so a texture placed at the root can
        // be told apart from one beside the scene file.
        std::filesystem::create_directories(sceneDirectory);
        // The file has to exist before it can be opened. The importer is constructed from this
        // opened file.
        std::ofstream(sceneDirectory + "level.txt") << "scene\n";
        sceneFile.reset(Orv::PSPDirectory(sceneDirectory).OpenFile("level.txt", Orv::kFileRead));
    }

    // Builds a row-major image: y is the outer loop and x the inner, so the texel at (x, y) lands
    // at index y x width + x.
    std::vector<uint32_t> Image(int width, int height, uint32_t (*texel)(int, int))
    {
        std::vector<uint32_t> pixels;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pixels.push_back(texel(x, y));
        return pixels;
    }

    // The fixture owns the opened scene file, and it outlives every importer a test builds from
    // it.
    kel_test::TempDir temp{"importer"};
    std::string sceneDirectory;
    std::unique_ptr<Orv::File> sceneFile;
};

TEST_F(ImporterTest, LoadsEachNameOnceFromTheImportedFilesDirectory)
{
    // Wall (16x8) and floor (8x8) differ in size, so a mix-up would show in the width and height
    // checks.
    ASSERT_TRUE(kel_test::WriteRgbaPng(sceneDirectory + "wall.png", 16, 8, Image(16, 8, Pattern)));
    ASSERT_TRUE(kel_test::WriteRgbaPng(sceneDirectory + "floor.png", 8, 8, Image(8, 8, [](int, int) {
                                           return 0x80FF0000u;
                                       })));
    // A file of the same name elsewhere is not the one meant.
    ASSERT_TRUE(kel_test::WriteRgbaPng(temp.Path() + "floor.png", 8, 8, Image(8, 8, [](int, int) {
                                           // The file of the same name at the temporary root is
                                           // all white. Reading 0x80FF0000 back later shows the
                                           // scene's own directory was searched.
                                           return 0xFFFFFFFFu;
                                       })));

    Kel_Importer importer(sceneFile.get());
    testing::internal::CaptureStdout();
    // The first load is owned here. The second call returns the same object, which `again` must
    // not delete.
    std::unique_ptr<Kel_Texture> wall(importer.LoadTexture("wall.png"));
    Kel_Texture* again = importer.LoadTexture("wall.png");
    std::unique_ptr<Kel_Texture> floor(importer.LoadTexture("floor.png"));
    // The log shows one load per name and a cache hit for the repeated name.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "> Kel_Importer::LoadTexture, Loading new texture 'wall.png'\n"
              "> Kel_Importer::LoadTexture, Returning cached texture 'wall.png'\n"
              "> Kel_Importer::LoadTexture, Loading new texture 'floor.png'\n");
    EXPECT_EQ(again, wall.get());
    EXPECT_NE(floor.get(), wall.get());

    ASSERT_EQ(wall->GetWidth(), 16);
    ASSERT_EQ(wall->GetHeight(), 8);
    // The first, an interior and the last texel show that row order and orientation survive the
    // PNG round trip and the swizzled copy.
    for (const auto& [x, y] : {std::pair{0, 0}, {5, 3}, {15, 7}})
        EXPECT_EQ(Texel(*wall, x, y), Pattern(x, y)) << x << ", " << y;
    // The half-alpha word is read back unchanged, so alpha is kept when the texture is loaded.
    EXPECT_EQ(Texel(*floor, 3, 3), 0x80FF0000u);
}

TEST_F(ImporterTest, FailedLoadsThrowAndAreNotCached)
{
    // This file exists but holds no image, so opening succeeds and reading fails.
    std::ofstream(sceneDirectory + "broken.png") << "not an image at all";
    Kel_Importer importer(sceneFile.get());
    const struct {
        const char* name;
        bool cannotOpen;
    } cases[] = {{"missing.png", true}, {"broken.png", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each name is tried twice. The second attempt must still log a new load, showing a failed
        // load leaves nothing in the cache.
        for (int attempt = 0; attempt < 2; ++attempt) {
            testing::internal::CaptureStdout();
            if (c.cannotOpen)
                EXPECT_THROW(importer.LoadTexture(c.name), Orv::CannotOpen);
            else
                EXPECT_THROW(importer.LoadTexture(c.name), Orv::ReadError);
            const std::string out = testing::internal::GetCapturedStdout();
            // rfind from position 0 is a prefix test. Any output after the loading line is
            // allowed.
            EXPECT_EQ(out.rfind(std::string("> Kel_Importer::LoadTexture, Loading new texture '") + c.name + "'\n", 0),
                      0u)
                << out;
        }
    }

    // An importer made without a scene file throws NullPointer instead of looking for textures.
    Kel_Importer orphan(nullptr);
    testing::internal::CaptureStdout();
    EXPECT_THROW(orphan.LoadTexture("wall.png"), Orv::NullPointer);
    // This ends the capture; the output itself is not checked.
    testing::internal::GetCapturedStdout();
}

}  // namespace
