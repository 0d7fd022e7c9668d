#pragma once
// A read-only file whose bytes live in memory (not copied: they must outlive
// the file), claiming to lie in a directory of the caller's choice. The
// importer reads it like a file opened in that directory.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "Orv_File.h"
#include "Orv_PSPDirectory.h"

namespace mas_info {

class MemoryFile : public Orv::File {
public:
    MemoryFile(const char* bytes, std::size_t size, std::string directoryPath, std::string name = "scene.mas")
        : bytes(bytes), size(static_cast<int64_t>(size)), directoryPath(std::move(directoryPath)), name(std::move(name))
    {
    }
    void SetPosition(int64_t p) override { position = std::clamp<int64_t>(p, 0, size); }
    int64_t GetPosition() override { return position; }
    uint64_t Read(void* buffer, uint64_t count) override
    {
        const uint64_t n = std::min<uint64_t>(count, static_cast<uint64_t>(size - position));
        if (n > 0)
            std::memcpy(buffer, bytes + position, n);
        position += static_cast<int64_t>(n);
        return n;
    }
    uint64_t Write(const void*, uint64_t) override { return static_cast<uint64_t>(-1); }
    int64_t GetSize() override { return size; }
    void Flush() override {}
    bool IsVisible() const override { return name.empty() || name[0] != '.'; }
    std::string GetName() const override { return name; }
    std::string GetDirectoryPath() const override { return directoryPath; }
    Orv::Directory GetDirectory() const override { return Orv::PSPDirectory(directoryPath); }

private:
    const char* bytes;
    int64_t size;
    std::string directoryPath;
    std::string name;
    int64_t position = 0;
};

}  // namespace mas_info
