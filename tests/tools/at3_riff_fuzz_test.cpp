// The ATRAC file reader's fuzz target inputs under the sanitizers of this
// build: every input the fuzzer ever found a fault with keeps the reader's
// promises, and every seed of its corpus, all files the player takes, is
// taken.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "at3_riff_invariants.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> FilesIn(const fs::path& dir)
{
    std::vector<fs::path> files;
    if (fs::is_directory(dir))
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.is_regular_file() && entry.path().filename() != "README.md")
                files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<uint8_t> Bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(At3RiffFuzzInputs, FoundFaultsAreGone)
{
    for (const fs::path& file : FilesIn(AT3_RIFF_REGRESSIONS)) {
        const std::vector<uint8_t> bytes = Bytes(file);
        EXPECT_EQ(at3_riff::Check(bytes.data(), static_cast<uint32_t>(bytes.size())), "") << file.filename();
    }
}

TEST(At3RiffFuzzInputs, EverySeedIsTaken)
{
    const std::vector<fs::path> files = FilesIn(AT3_RIFF_CORPUS);
    ASSERT_FALSE(files.empty()) << AT3_RIFF_CORPUS;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        const std::vector<uint8_t> bytes = Bytes(file);
        EXPECT_EQ(at3_riff::Check(bytes.data(), static_cast<uint32_t>(bytes.size())), "");
        psp::detail::AtracFile parsed;
        std::string why;
        EXPECT_EQ(psp::detail::ParseAtracFile(bytes.data(), static_cast<uint32_t>(bytes.size()), parsed, why), 0)
            << why;
    }
}

}  // namespace
