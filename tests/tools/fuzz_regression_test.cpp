// The scene file fuzz target's inputs under the sanitizers of this build:
// every input the fuzzer ever found a fault with imports without a crash, a
// sanitizer report, a leak or a hang (an Orv::Error is a fine answer), and
// every seed of its corpus, all valid files, imports without an error.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Anx_MAS_Importer.h"
#include "Kel_Texture.h"
#include "kel_test_support.h"
#include "mas_info_lib.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> FilesIn(const fs::path& dir, const std::string& extension)
{
    std::vector<fs::path> files;
    if (fs::is_directory(dir))
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.is_regular_file() && (extension.empty() || entry.path().extension() == extension))
                files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

mas_info::BytesOutcome Import(const std::string& bytes, std::string& message)
{
    // The directory exists and stays empty, as the fuzz target's does.
    const kel_test::TempDir dir("fuzz-regression");
    const auto outcome = mas_info::ImportBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                               dir.Path(), &message);
    delete gDummyTexture;
    gDummyTexture = nullptr;
    return outcome;
}

TEST(MasFuzzInputs, FoundFaultsAreGone)
{
    const std::vector<fs::path> files = FilesIn(MAS_REGRESSIONS, "");
    for (const fs::path& file : files) {
        if (file.filename() == "README.md")
            continue;
        SCOPED_TRACE(file.filename().string());
        std::string message;
        const auto start = std::chrono::steady_clock::now();
        Import(ReadFile(file), message);  // either outcome; the sanitizers judge
        // The fuzzer calls an input that takes longer than this a hang.
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10.0);
    }
}

TEST(MasFuzzInputs, EverySeedImportsLinksAndAdvances)
{
    const std::vector<fs::path> files = FilesIn(MAS_CORPUS, ".mas");
    ASSERT_FALSE(files.empty()) << MAS_CORPUS;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        std::string message;
        EXPECT_EQ(Import(ReadFile(file), message), mas_info::BytesOutcome::kImported) << message;
    }
}

}  // namespace
