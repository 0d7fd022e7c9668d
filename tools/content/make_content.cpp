// make-content OUTDIR: writes the demo's data directory: the scene file
// "01.mas" and every image it names, with "dummy.png" and "firetexture.png",
// and the music, "tunza.at3" (ATRAC3 at 132 kbit/s). The same bytes on every
// run.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

#include "at3_file.h"
#include "demo_scene.h"
#include "demo_textures.h"
#include "soundtrack.h"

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

        const synth::Stereo music = demo::RenderSoundtrack();
        at3_file::Audio audio;
        audio.left.assign(music.left.begin(), music.left.end());
        audio.right.assign(music.right.begin(), music.right.end());
        audio.sourceRate = synth::kRate;
        audio.sourceChannels = 2;
        at3_file::WriteAt3((out / "tunza.at3").string(), audio, 132, false);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make-content: %s\n", e.what());
        return 1;
    }
    return 0;
}
