// mas-info: imports a scene file as the demo does and prints what it holds.
//
//   mas-info [--json] [--no-textures] [--at=SECONDS] FILE
//
// The file's directory is the texture directory, and the application lives
// one directory above it (so a fire finds "Data/firetexture.png" when the
// file lies in "Data"). The summary is taken after the link pass; --at then
// advances the scene to that time and adds every node's world matrix and
// every mesh's vertex positions. --no-textures reads no image file: every
// texture becomes a blank one. With --json, stdout holds only the JSON
// object; the importer's own lines go to stderr. An error of the import or
// of the link pass prints "error: <class>: <message>" on stderr and exits
// with status 1; a usage error exits with status 2. A file that ends inside
// open blocks, or is no scene file at all, gets the importer's warning and
// the summary of what was read, and exits with status 3.

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "Anx_ImportedScene.h"
#include "Anx_MAS_Importer.h"
#include "Anx_Scene.h"
#include "Kel_RenderContext.h"
#include "Kel_Scene.h"
#include "Kel_Texture.h"
#include "Orv_Application.h"
#include "Orv_Error.h"
#include "Orv_File.h"
#include "Orv_PSPDirectory.h"
#include "mas_info_lib.h"

namespace {

struct Options {
    bool json = false;
    bool noTextures = false;
    bool hasTime = false;
    float time = 0.0f;
    std::string path;
};

const char kUsage[] = "usage: mas-info [--json] [--no-textures] [--at=SECONDS] FILE\n";

int Usage(const char* problem)
{
    std::fprintf(stderr, "mas-info: %s\n%s", problem, kUsage);
    return 2;
}

// Parses a time in seconds: a whole finite decimal number, nothing after it.
bool ParseSeconds(const char* text, float& seconds)
{
    if (*text == '\0')
        return false;
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text, &end);
    if (*end != '\0' || errno != 0 || !std::isfinite(value))
        return false;
    seconds = static_cast<float>(value);
    return std::isfinite(seconds);
}

// The application as the demo sees it: everything lives in one directory,
// the parent of the scene file's.
class InspectorApplication : public Orv::Application {
public:
    explicit InspectorApplication(const Orv::Directory& directory) : directory(directory)
    {
        Orv::Application::Register(this);
    }
    ~InspectorApplication() override { Orv::Application::Register(nullptr); }
    InspectorApplication(const InspectorApplication&) = delete;
    InspectorApplication& operator=(const InspectorApplication&) = delete;

    Orv::Directory GetSystemDirectory() override { return directory; }
    Orv::Directory GetApplicationDirectory() override { return directory; }
    Orv::Directory GetUserDirectory() override { return directory; }
    Orv::Directory GetTemporaryDirectory() override { return directory; }
    std::string GetMachineName() override { return "mas-info"; }
    bool IsRunning() override { return true; }
    void Exit() override {}

private:
    Orv::Directory directory;
};

// While it lives, whatever is written to stdout goes to stderr (at the
// descriptor level, so that every writer of the process is caught).
class StdoutToStderr {
public:
    explicit StdoutToStderr(bool active)
    {
        if (!active)
            return;
        std::fflush(stdout);
        saved = dup(STDOUT_FILENO);
        if (saved >= 0)
            dup2(STDERR_FILENO, STDOUT_FILENO);
    }
    ~StdoutToStderr() { Restore(); }
    StdoutToStderr(const StdoutToStderr&) = delete;
    StdoutToStderr& operator=(const StdoutToStderr&) = delete;

    void Restore()
    {
        if (saved < 0)
            return;
        std::fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
        saved = -1;
    }

private:
    int saved = -1;
};

// The scenes of one inspection, released with the dummy texture.
struct Scenes {
    ~Scenes()
    {
        delete gDummyTexture;
        gDummyTexture = nullptr;
    }
    Anx_ImportedScene imported;
    Anx_Scene& scene = imported.GetScene();
};

// The line for an error of the inspection: "error: <class>: <message>",
// where a missing dummy texture (the first file every import reads) is
// explained as such.
std::string ErrorLine(const Orv::Error& e, const std::string& directory)
{
    const auto* missing = dynamic_cast<const Orv::NotFound*>(&e);
    if (missing && missing->GetFileName() == directory + kDummyTextureName)
        return "error: " + e.GetName() + ": the scene's directory " + directory + " lacks " + kDummyTextureName +
               ", the engine's default texture that every import reads first; put one there, or run with "
               "--no-textures to read no image";
    // One line: a message's own trailing line breaks are not repeated.
    std::string message = e.message;
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.pop_back();
    return "error: " + e.GetName() + ": " + message;
}

// The heap an import of a file of fileSize bytes builds its scene in, set
// up front: the scene of a large file takes up to about twice the file's
// size in many small blocks. Taken from the system in one piece and backed
// by huge pages where the system allows them on request, it is filled
// without a page fault every 4 KB; nothing is given back before the exit.
// Small files (and the sanitizer builds, whose allocator ignores these
// settings) keep the allocator's defaults.
void PrepareHeap(std::uintmax_t fileSize)
{
    constexpr std::uintmax_t kSmallFile = 4u << 20;
    constexpr std::uintmax_t kMaxHeap = 1u << 30;
    constexpr int kMaxMapThreshold = 32 << 20;  // the allocator's upper limit
    constexpr uintptr_t kHugePage = 2u << 20;
    if (fileSize < kSmallFile)
        return;
    const auto bytes = static_cast<std::size_t>(std::min(2 * fileSize, kMaxHeap));
    // Blocks up to the largest mesh array come from the heap, and the heap
    // is never trimmed.
    if (mallopt(M_MMAP_THRESHOLD, kMaxMapThreshold) == 0 || mallopt(M_TRIM_THRESHOLD, INT_MAX) == 0)
        return;
    // The next growth of the heap takes the whole of it: a block larger
    // than what the heap has left makes it grow.
    constexpr std::size_t kGrowingBlock = 1u << 20;
    constexpr int kDefaultTopPad = 128 << 10;  // the allocator's own growth step
    const auto begin = reinterpret_cast<uintptr_t>(sbrk(0));
    mallopt(M_TOP_PAD, static_cast<int>(bytes));
    // Through a volatile pointer, so that the pair is not optimised away.
    void* volatile block = std::malloc(kGrowingBlock);
    std::free(block);
    mallopt(M_TOP_PAD, kDefaultTopPad);
    const auto end = reinterpret_cast<uintptr_t>(sbrk(0));
    const uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
    if (end > first)
        madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);  // a hint: failure changes nothing
}

int Inspect(const Options& options)
{
    std::error_code ec;
    if (std::filesystem::is_directory(options.path, ec)) {
        std::fprintf(stderr, "error: %s is a directory, not a scene file\n", options.path.c_str());
        return 1;
    }
    if (const std::uintmax_t size = std::filesystem::file_size(options.path, ec); !ec)
        PrepareHeap(size);
    std::filesystem::path file = std::filesystem::absolute(options.path, ec);
    if (ec)
        file = options.path;
    std::string directory = file.parent_path().string();
    if (directory.empty() || directory.back() != '/')
        directory += '/';
    const std::string name = file.filename().string();

    if (options.noTextures)
        Kel_SetImagesSkipped(true);

    std::unique_ptr<InspectorApplication> application;
    Scenes scenes;
    mas_info::Summary summary;
    Anx_ImportResult result = Anx_ImportResult::kClean;
    StdoutToStderr redirect(options.json);
    try {
        const Orv::PSPDirectory folder(directory);
        application = std::make_unique<InspectorApplication>(folder.GetParent());
        const std::unique_ptr<Orv::File> input(folder.OpenFile(name, Orv::kFileRead));
        result = scenes.scene.ImportMAS(input.get(), folder, nullptr);
        scenes.scene.LinkNodes();
        summary = mas_info::Summarize(scenes.scene);
        if (options.hasTime) {
            scenes.scene.Advance(options.time);
            mas_info::AddPose(scenes.scene, options.time, summary);
        }
    } catch (const Orv::Error& e) {
        redirect.Restore();
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", ErrorLine(e, directory).c_str());
        return 1;
    }
    redirect.Restore();
    if (options.json)
        mas_info::PrintJson(stdout, summary);
    else
        mas_info::PrintText(stdout, summary);
    if (std::fflush(stdout) != 0)
        return 1;
    return result == Anx_ImportResult::kClean ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--json") == 0) {
            options.json = true;
        } else if (std::strcmp(arg, "--no-textures") == 0) {
            options.noTextures = true;
        } else if (std::strncmp(arg, "--at=", 5) == 0) {
            if (!ParseSeconds(arg + 5, options.time))
                return Usage("--at needs a time in seconds, e.g. --at=1.5");
            options.hasTime = true;
        } else if (std::strcmp(arg, "--help") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg[0] == '-' && arg[1] != '\0') {
            return Usage((std::string("unknown option ") + arg).c_str());
        } else if (!options.path.empty()) {
            return Usage("one FILE only");
        } else {
            options.path = arg;
        }
    }
    if (options.path.empty())
        return Usage("no FILE given");
    return Inspect(options);
}
