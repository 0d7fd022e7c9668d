#pragma once
// Shared pieces of the render engine's tests: the program's screen, a
// recorder of the draws the engine executes (with the registers each draws
// with), textures made from a function of the texel position, RGBA PNG
// files on disk, and an application whose directory a test chooses.

#include <png.h>

#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <unistd.h>
#include <functional>
#include <string>
#include <vector>

#include "Kel_Texture.h"
#include "Orv_Application.h"
#include "Orv_PSPBuffer.h"
#include "Orv_PSPDirectory.h"
#include "Orv_Resolution.h"
#include "ge_test_scene.h"
#include "psp/ge_state.h"
#include "psp/host/ge.h"

namespace kel_test {

// One executed draw: what was asked for and a copy of the registers.
struct RecordedDraw {
    int primitive;
    int vertexType;
    int count;
    const void* vertices;
    psp::ge::State state;
};

// Records every draw the engine executes while it lives.
class DrawRecorder {
public:
    DrawRecorder()
    {
        psp::host::SetGeDrawObserver([this](const psp::host::GeDraw& d) {
            draws.push_back({d.primitive, d.vertexType, d.count, d.vertices, d.state});
        });
    }
    ~DrawRecorder() { psp::host::SetGeDrawObserver({}); }
    DrawRecorder(const DrawRecorder&) = delete;
    DrawRecorder& operator=(const DrawRecorder&) = delete;

    std::vector<RecordedDraw> draws;
};

// The program's screen, once per test program; then one frame at a time.
inline unsigned int* List()
{
    alignas(16) static unsigned int list[256 * 1024];
    return list;
}
inline void SetUpScreen() { ge_test::SetUpScreen(List()); }
inline void BeginFrame() { ge_test::BeginFrame(List()); }
// Executes the frame's list so that the recorder and graphics memory see it.
inline void EndFrame()
{
    sceGuFinish();
    sceGuSync(0, 0);
}

// The byte offset of texel (x, y) in the swizzled 8888 layout of an image
// `width` pixels wide: blocks of 4 pixels by 8 rows, 128 bytes each.
inline std::size_t SwizzledOffset(int x, int y, int width)
{
    const int rowBytes = width * 4;
    const int blocksAcross = rowBytes / 16;
    const int bx = (x * 4) / 16, by = y / 8;
    return static_cast<std::size_t>((by * blocksAcross + bx) * 128 + (y % 8) * 16 + (x * 4) % 16);
}

// A buffer of width x height (multiples of 4 and 8) in the swizzled layout,
// texel (x, y) = texel(x, y) as a 0xAABBGGRR word. The caller deletes it.
inline Orv::PSPBuffer* MakeBuffer(int width, int height, const std::function<uint32_t(int, int)>& texel)
{
    auto* buffer = new Orv::PSPBuffer();
    buffer->SetResolution(Orv::Resolution(static_cast<uint16_t>(width), static_cast<uint16_t>(height), 32));
    buffer->Lock();
    auto* bytes = static_cast<uint8_t*>(buffer->GetPixels());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            *reinterpret_cast<uint32_t*>(bytes + SwizzledOffset(x, y, width)) = texel(x, y);
    buffer->Unlock();
    return buffer;
}

// A texture holding MakeBuffer's pixels. The caller deletes it.
inline Kel_Texture* MakeTexture(int width, int height, const std::function<uint32_t(int, int)>& texel)
{
    Orv::PSPBuffer* buffer = MakeBuffer(width, height, texel);
    auto* texture = new Kel_Texture();
    texture->SetBuffer(buffer);
    delete buffer;
    return texture;
}

// Writes an 8-bit RGBA PNG; pixels are 0xAABBGGRR words, row by row.
inline bool WriteRgbaPng(const std::string& path, int width, int height, const std::vector<uint32_t>& pixels)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(static_cast<std::size_t>(width) * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t p = pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
            for (int c = 0; c < 4; ++c)
                row[static_cast<std::size_t>(x) * 4 + static_cast<std::size_t>(c)] = static_cast<uint8_t>(p >> (8 * c));
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

// A fresh, empty directory under the system's temporary directory, removed
// with the object.
class TempDir {
public:
    explicit TempDir(const std::string& tag)
    {
        path = std::filesystem::temp_directory_path() /
               ("kel-" + tag + "-" + std::to_string(static_cast<long>(::getpid())));
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string Path() const { return path.string() + "/"; }

    std::filesystem::path path;
};

// An application living in a directory of the test's choosing, registered
// as the singleton while it exists.
class TestApplication : public Orv::Application {
public:
    explicit TestApplication(const std::string& directory) : directory(Orv::PSPDirectory(directory))
    {
        Orv::Application::Register(this);
    }
    ~TestApplication() override { Orv::Application::Register(nullptr); }

    Orv::Directory GetSystemDirectory() override { return directory; }
    Orv::Directory GetApplicationDirectory() override { return directory; }
    Orv::Directory GetUserDirectory() override { return directory; }
    Orv::Directory GetTemporaryDirectory() override { return directory; }
    std::string GetMachineName() override { return "test"; }
    bool IsRunning() override { return true; }
    void Exit() override {}

private:
    Orv::Directory directory;
};

}  // namespace kel_test
