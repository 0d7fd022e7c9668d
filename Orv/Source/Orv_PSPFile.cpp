/*
 * Wraps one PSP I/O descriptor as a File, opened in the constructor from a directory path and a
 * name, and closed in the destructor. Failures of the system calls are mapped from errno onto the
 * library's error types. A descriptor of 0 is treated as no file. Positions and sizes pass through
 * Widened, which limits them to the system's signed 32-bit range. GetSize relies on GetPosition
 * and SetPosition to leave the current position unchanged.
 */
#include "Orv_PSPFile.h"

#include <algorithm>
#include <cerrno>

#include "Orv_Error.h"
#include "Orv_PSPDirectory.h"
#include "psp/io.h"

namespace Orv {

namespace {

// Positions and sizes are taken as the system's 32-bit values, widened with
// their sign.
int64_t Widened(SceOff value)
{
    // For example, an offset of 0x80000000 comes back negative.
    return static_cast<int32_t>(value);
}

}  // namespace

PSPFile::PSPFile(const std::string& directory, const std::string& name, int requested)
    : path(directory + name), directoryPath(directory)
{
    // Only the read and write bits choose the system mode. With neither bit set, the mode is 0.
    switch (requested & (kFileRead | kFileWrite)) {
    case kFileRead | kFileWrite: mode = kSceIoRdWr; break;
    case kFileWrite: mode = kSceIoWrOnly; break;
    case kFileRead: mode = kSceIoRdOnly; break;
    default: mode = 0; break;
    }
    SceUID fd = sceIoOpen(path.c_str(), mode, 0777);
    if (fd < 0) {
        switch (errno) {
        case EACCES:
        case EISDIR:
        case EROFS:
            throw AccessDenied("Access denied while opening file '" + path + "'.", path);
        case ENOENT:
            throw NotFound("The file " + path + " could not be opened as it does not exist.", path);
        case ENFILE:
        case EMFILE:
            throw OutOfMemory("Maximum number of open files reached, cannot create file " + path + ".");
        default:
            throw CannotOpen("Unable to open file " + path + ".", path);
        }
    }
    // Stored only after a successful open, so a constructor that throws leaves nothing to close.
    descriptor = fd;
}

PSPFile::~PSPFile()
{
    // Zero marks the absence of a descriptor, the same test RequireDescriptor applies.
    if (descriptor != 0)
        sceIoClose(descriptor);
    descriptor = 0;
}

void PSPFile::RequireDescriptor() const
{
    if (descriptor == 0)
        throw NotFound("There is no valid filedescriptor for the file " + path + ".", path);
}

void PSPFile::SetPosition(int64_t position)
{
    RequireDescriptor();
    const std::string cannotBeSet =
        "The file " + path + " which is in use has been removed or corrupted, therefor the position cannot be set.";
    // The end is sought first to learn the size, and the target is clamped to it: asking for 500
    // in a 100-byte file seeks to 100.
    SceOff end = sceIoLseek(descriptor, 0, kSceIoSeekEnd);
    if (end < 0) {
        if (errno == EBADF)
            throw NotFound(cannotBeSet, path);
        throw ReadError("Unknown error while setting position for file " + path + ".", path);
    }
    int64_t target = std::min(position, Widened(end));
    if (sceIoLseek(descriptor, target, kSceIoSeekSet) < 0) {
        switch (errno) {
        case EBADF:
            throw NotFound(cannotBeSet, path);
        case EINVAL:
            throw FileError("Could not set position of filepointer for file " + path + " as the position is invalid.",
                            path);
        default:
            throw CannotOpen("Unknown error while setting position for file " + path + ".", path);
        }
    }
}

int64_t PSPFile::GetPosition()
{
    RequireDescriptor();
    SceOff position = sceIoLseek(descriptor, 0, kSceIoSeekCur);
    if (position < 0) {
        if (errno == EBADF)
            throw NotFound("The file " + path +
                               " which is in use has been removed or corrupted, therefor the position cannot be read.",
                           path);
        throw FileError("Unknown error while reading position for file " + path + ".", path);
    }
    return Widened(position);
}

uint64_t PSPFile::Read(void* buffer, uint64_t size)
{
    RequireDescriptor();
    if (buffer == nullptr)
        throw NullPointer("Memoryblock given to PSPFile::Read is 0, cannot read data.");
    // The system takes a 32-bit size; a negative result (an error code) comes
    // back as it is, seen as unsigned.
    int result = sceIoRead(descriptor, buffer, static_cast<SceSize>(size));
    // A negative error code becomes a very large unsigned count; for example, -1 gives 2^64 - 1.
    return static_cast<uint64_t>(static_cast<int64_t>(result));
}

uint64_t PSPFile::Write(const void* buffer, uint64_t size)
{
    RequireDescriptor();
    if (buffer == nullptr)
        throw NullPointer("Memoryblock given to PSPFile::Write is 0, cannot read data.");
    int result = sceIoWrite(descriptor, buffer, static_cast<SceSize>(size));
    return static_cast<uint64_t>(static_cast<int64_t>(result));
}

int64_t PSPFile::GetSize()
{
    // The current position is saved first and restored once the end is found. GetPosition also
    // checks the descriptor.
    int64_t position = GetPosition();
    SceOff end = sceIoLseek(descriptor, 0, kSceIoSeekEnd);
    if (end < 0) {
        if (errno == EBADF)
            throw NotFound("The file " + path +
                               " which is in use has been removed or corrupted, therefor the position cannot be set.",
                           path);
        throw FileError("Unknown error while setting position for file " + path + ".", path);
    }
    // SetPosition seeks to the end once more before restoring the saved position.
    SetPosition(position);
    return Widened(end);
}

void PSPFile::Flush()
{
    throw WriteError("Not implemented", path);
}

bool PSPFile::IsVisible() const
{
    std::string name = GetName();
    // A name starting with '.' counts as hidden, and an empty name counts as visible.
    return name.empty() || name[0] != '.';
}

std::string PSPFile::GetName() const
{
    std::size_t slash = path.rfind('/');
    // The name is whatever follows the last '/', or the whole path when there is none.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string PSPFile::GetDirectoryPath() const
{
    return directoryPath;
}

Directory PSPFile::GetDirectory() const
{
    // The temporary's table entry is duplicated into the returned handle before the temporary
    // releases its own.
    PSPDirectory directory(directoryPath);
    return Directory(directory);
}

}  // namespace Orv
