// make-content OUTDIR: writes the demo's data directory: the scene file
// "01.mas" and every image it names, with "dummy.png" and "firetexture.png".
// The same bytes on every run.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

#include "demo_scene.h"
#include "demo_textures.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-content OUTDIR\n");
        return 2;
    }
    const std::filesystem::path out = argv[1];
    try {
        std::error_code error;
        std::filesystem::create_directories(out, error);
        if (error || !std::filesystem::is_directory(out)) {
            std::fprintf(stderr, "make-content: cannot create the directory '%s'%s%s\n", out.string().c_str(),
                         error ? ": " : "", error ? error.message().c_str() : "");
            return 1;
        }
        for (const demo::NamedImage& image : demo::MakeTextures())
            content::WritePng((out / image.name).string(), image.image);
        demo::BuildScene().WriteFile((out / "01.mas").string());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make-content: %s\n", e.what());
        return 1;
    }
    return 0;
}
