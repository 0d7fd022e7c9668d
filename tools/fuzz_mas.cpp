// The scene file fuzz target: every input is imported as a scene file into a
// fresh scene (images skipped, so no file is read), linked and advanced to a
// few times. An Orv::Error is the expected answer to bad input; anything
// else (a crash, a sanitizer report, another exception, a leak, a hang) is a
// fault. Built and run by scripts/fuzz.sh.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Anx_MAS_Importer.h"
#include "Kel_Texture.h"
#include "mas_info_lib.h"

namespace {

// The directory the imports claim to come from; it exists but stays empty.
std::string gDirectory;

void Release()
{
    delete gDummyTexture;
    gDummyTexture = nullptr;
    if (!gDirectory.empty())
        std::filesystem::remove_all(gDirectory);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char pattern[] = "/tmp/fuzz-mas-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("fuzz-mas: mkdtemp");
        std::abort();
    }
    gDirectory = std::string(pattern) + "/";
    std::atexit(Release);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    mas_info::ImportBytes(data, size, gDirectory);
    return 0;
}
