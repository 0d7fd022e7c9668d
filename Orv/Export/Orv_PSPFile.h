#pragma once
// The handheld's files, on the system's file calls. A PSPFile is opened by its
// constructor and closed by its destructor; a file that cannot be opened is
// never built.

#include <cstdint>
#include <string>

#include "Orv_File.h"

namespace Orv {

class PSPFile : public File {
public:
    // Opens directoryPath + name for mode (bit 0 read, bit 1 write, other bits
    // ignored; 0 opens the file for neither). Files are never created here.
    // Throws AccessDenied, NotFound, OutOfMemory or CannotOpen.
    PSPFile(const std::string& directoryPath, const std::string& name, int mode);
    // Closes the descriptor unless it is 0.
    ~PSPFile() override;

    void SetPosition(int64_t position) override;
    int64_t GetPosition() override;
    uint64_t Read(void* buffer, uint64_t size) override;
    uint64_t Write(const void* buffer, uint64_t size) override;
    int64_t GetSize() override;
    // Not provided: throws WriteError.
    void Flush() override;
    bool IsVisible() const override;
    std::string GetName() const override;
    std::string GetDirectoryPath() const override;
    Directory GetDirectory() const override;

    int GetDescriptor() const { return descriptor; }
    // Directory path plus name.
    const std::string& GetFullPath() const { return path; }
    // The access granted: bit 0 read, bit 1 write.
    int GetMode() const { return mode; }

protected:
    int descriptor = -1;
    std::string path;
    std::string directoryPath;
    int mode = 0;

private:
    void RequireDescriptor() const;
};

}  // namespace Orv
