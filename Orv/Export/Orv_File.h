#pragma once
// An open file. Files are made by a directory's OpenFile or CreateFile and
// deleted by whoever asked for them; deleting closes the file.

#include <cstdint>
#include <string>

#include "Orv_Directory.h"

namespace Orv {

// Open modes, combined with |.
constexpr int kFileRead = 1;
constexpr int kFileWrite = 2;

class File {
public:
    File() = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    virtual ~File() = default;

    // Moves to position from the start; a position past the end moves to the
    // end.
    virtual void SetPosition(int64_t position) = 0;
    virtual int64_t GetPosition() = 0;
    // Read and Write answer the system's result unchanged: the number of
    // bytes transferred, or the system's negative error code seen as an
    // unsigned value (so larger than any size asked for). Callers compare the
    // result with the size they asked for.
    virtual uint64_t Read(void* buffer, uint64_t size) = 0;
    virtual uint64_t Write(const void* buffer, uint64_t size) = 0;
    // The size in bytes; the position is left where it was.
    virtual int64_t GetSize() = 0;
    virtual void Flush() = 0;
    // False when the name begins with '.'.
    virtual bool IsVisible() const = 0;
    // The file's name without its directory.
    virtual std::string GetName() const = 0;
    // The path of the directory the file was opened in, ending in '/'.
    virtual std::string GetDirectoryPath() const = 0;
    virtual Directory GetDirectory() const = 0;
};

// Reads the whole of file, from its start, into a new block of GetSize()
// bytes and returns it; the caller releases it with delete[]. Bytes the
// system did not deliver are 0.
inline char* ReadWholeFile(File& file)
{
    int64_t size = file.GetSize();
    char* block = new char[static_cast<std::size_t>(size)]();
    try {
        file.SetPosition(0);
        file.Read(block, static_cast<uint64_t>(size));
    } catch (...) {
        delete[] block;
        throw;
    }
    return block;
}

}  // namespace Orv
