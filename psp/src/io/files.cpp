/*
 * Maps the PSP-style I/O calls onto host files and directory streams. Each call takes one global
 * lock, finds or adds an Entry in a table keyed by descriptor, and makes the host call under that
 * lock. Only after unlocking does it turn a recorded errno into a result code through Fail. Lookup
 * checks the entry's kind, so a file id never works as a directory id; entries leave the table
 * only through Close.
 */
#include "psp/io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace {

// One open descriptor: a host file or a host directory stream.
struct Entry {
    // Decides which host handle is meaningful and which family of calls may use the entry; Find
    // rejects a mismatch.
    bool isDirectory = false;
    int hostFd = -1;        // files
    bool readable = false;  // files: what the access granted
    bool writable = false;
    DIR* stream = nullptr;  // directories
    bool ended = false;     // directories: the end has been reported
};

// Held across the host call itself, so another thread's close cannot erase an entry while a read,
// write or readdir is still using it.
std::mutex gMutex;
std::unordered_map<SceUID, Entry> gTable;
// Next id to try; it wraps from INT32_MAX back to 1, so ids stay positive and never zero.
SceUID gNext = 1;

// Sets errno and returns the matching code. Called once the table's lock has
// been released, so that nothing between here and the caller touches errno.
int Fail(int error)
{
    errno = error;
    // The host's errno value is carried in the code, OR-ed onto kSceIoErrorBase; an unknown
    // descriptor, for example, gives kSceIoErrorBase | EBADF.
    return static_cast<int>(kSceIoErrorBase | static_cast<unsigned>(error));
}

// A fresh positive descriptor; the caller holds the lock.
SceUID Allocate(const Entry& entry)
{
    // Skips ids still in use, which can only happen once gNext has wrapped past INT32_MAX.
    while (gTable.count(gNext) != 0)
        gNext = gNext == INT32_MAX ? 1 : gNext + 1;
    SceUID id = gNext;
    gNext = gNext == INT32_MAX ? 1 : gNext + 1;
    gTable.emplace(id, entry);
    return id;
}

// The open file or directory behind a descriptor, or null.
Entry* Find(SceUID fd, bool directory)
{
    auto it = gTable.find(fd);
    // A file descriptor passed to a directory call, or the reverse, is treated like an unknown one
    // and gives EBADF.
    if (it == gTable.end() || it->second.isDirectory != directory)
        return nullptr;
    return &it->second;
}

// Closes an open file or directory. The host releases the descriptor even
// when closing reports an error, so the entry goes in every case.
int Close(SceUID fd, bool directory)
{
    int error = 0;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        Entry* entry = Find(fd, directory);
        if (entry == nullptr) {
            error = EBADF;
        } else {
            if ((directory ? closedir(entry->stream) : close(entry->hostFd)) != 0)
                error = errno;
            gTable.erase(fd);
        }
    }
    return error != 0 ? Fail(error) : 0;
}

int HostFlags(int flags)
{
    // O_CLOEXEC keeps the host descriptor from passing into any program started with exec.
    int host = O_CLOEXEC;
    switch (flags & kSceIoAccessMask) {
    case kSceIoWrOnly: host |= O_WRONLY; break;
    case kSceIoRdWr: host |= O_RDWR; break;
    default: host |= O_RDONLY; break;  // read only, or no access at all
    }
    if ((flags & kSceIoAppend) != 0)
        host |= O_APPEND;
    if ((flags & kSceIoCreat) != 0)
        host |= O_CREAT;
    if ((flags & kSceIoTrunc) != 0)
        host |= O_TRUNC;
    if ((flags & kSceIoExcl) != 0)
        host |= O_EXCL;
    return host;
}

SceMode EntryMode(const struct stat& st)
{
    SceMode kind = kSceIoModeOther;
    if (S_ISDIR(st.st_mode))
        kind = kSceIoModeDirectory;
    else if (S_ISREG(st.st_mode))
        kind = kSceIoModeFile;
    else if (S_ISLNK(st.st_mode))
        kind = kSceIoModeLink;
    // The nine permission bits pass through unchanged; a regular file with mode 0644 gives
    // kSceIoModeFile | 0644.
    return kind | static_cast<SceMode>(st.st_mode & 0777);
}

}  // namespace

SceUID sceIoOpen(const char* path, int flags, SceMode mode)
{
    if (path == nullptr)
        return Fail(EFAULT);
    int error = 0;
    SceUID id = 0;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        int fd = open(path, HostFlags(flags), static_cast<mode_t>(mode));
        struct stat st {};
        if (fd < 0) {
            error = errno;
        } else if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
            // Directories belong to sceIoDopen, so one opened here is closed again with EISDIR; if
            // fstat itself fails, st stays zeroed and its errno is reported.
            error = S_ISDIR(st.st_mode) ? EISDIR : errno;
            close(fd);
        } else {
            Entry entry;
            entry.hostFd = fd;
            // Permissions come from the requested access bits, not the host, and sceIoRead and
            // sceIoWrite check them before any host call.
            int access = flags & kSceIoAccessMask;
            entry.readable = (access & kSceIoRdOnly) != 0;
            entry.writable = (access & kSceIoWrOnly) != 0;
            id = Allocate(entry);
        }
    }
    return error != 0 ? Fail(error) : id;
}

int sceIoClose(SceUID fd)
{
    return Close(fd, false);
}

int sceIoRead(SceUID fd, void* data, SceSize size)
{
    int error = 0;
    ssize_t done = 0;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        Entry* entry = Find(fd, false);
        if (entry == nullptr || !entry->readable) {
            error = EBADF;
        } else {
            // The host transfers at most a little under 2 GiB per call, so
            // the count always fits the result.
            done = read(entry->hostFd, data, size);
            if (done < 0)
                error = errno;
        }
    }
    return error != 0 ? Fail(error) : static_cast<int>(done);
}

int sceIoWrite(SceUID fd, const void* data, SceSize size)
{
    int error = 0;
    ssize_t done = 0;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        Entry* entry = Find(fd, false);
        if (entry == nullptr || !entry->writable) {
            error = EBADF;
        } else {
            // A short write returns its count rather than an error, so the caller must loop for
            // the rest.
            done = write(entry->hostFd, data, size);
            if (done < 0)
                error = errno;
        }
    }
    return error != 0 ? Fail(error) : static_cast<int>(done);
}

SceOff sceIoLseek(SceUID fd, SceOff offset, int whence)
{
    int origin = 0;
    switch (whence) {
    case kSceIoSeekSet: origin = SEEK_SET; break;
    case kSceIoSeekCur: origin = SEEK_CUR; break;
    case kSceIoSeekEnd: origin = SEEK_END; break;
    // An unknown whence is rejected only after the descriptor is found, so a bad descriptor
    // reports EBADF first.
    default: origin = -1; break;
    }
    int error = 0;
    off_t position = 0;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        Entry* entry = Find(fd, false);
        if (entry == nullptr) {
            error = EBADF;
        } else if (origin < 0) {
            error = EINVAL;
        } else {
            position = lseek(entry->hostFd, static_cast<off_t>(offset), origin);
            if (position < 0)
                error = errno;
        }
    }
    return error != 0 ? Fail(error) : static_cast<SceOff>(position);
}

SceUID sceIoDopen(const char* path)
{
    if (path == nullptr)
        return Fail(EFAULT);
    int error = 0;
    SceUID id = 0;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        DIR* stream = opendir(path);
        if (stream == nullptr) {
            error = errno;
        } else {
            Entry entry;
            entry.isDirectory = true;
            entry.stream = stream;
            id = Allocate(entry);
        }
    }
    return error != 0 ? Fail(error) : id;
}

int sceIoDread(SceUID fd, SceIoDirent* out)
{
    if (out == nullptr)
        return Fail(EFAULT);
    int error = 0;
    int result = 0;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        Entry* entry = Find(fd, true);
        if (entry == nullptr) {
            error = EBADF;
        } else if (!entry->ended) {
            // readdir returns null both at the end and on error; clearing errno first tells the
            // two apart.
            errno = 0;
            const dirent* found = readdir(entry->stream);
            if (found == nullptr) {
                error = errno;
                // Only a clean end is remembered: later calls return 0 without touching the
                // stream, while after an error the stream can be read again.
                entry->ended = error == 0;
            } else {
                // Zeroing first leaves d_name NUL-terminated after the copy, and st_size 0 when no
                // stat succeeds.
                std::memset(out, 0, sizeof *out);
                std::size_t length = std::strlen(found->d_name);
                // Names too long for the field are cut to leave room for the terminator.
                if (length > sizeof out->d_name - 1)
                    length = sizeof out->d_name - 1;
                std::memcpy(out->d_name, found->d_name, length);
                // The entry's own kind, following links; a dangling link is
                // reported as a link.
                struct stat st {};
                int dir = dirfd(entry->stream);
                if (fstatat(dir, found->d_name, &st, 0) == 0 ||
                    fstatat(dir, found->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
                    out->d_stat.st_mode = EntryMode(st);
                    out->d_stat.st_size = static_cast<SceOff>(st.st_size);
                } else {
                    out->d_stat.st_mode = kSceIoModeOther;
                }
                result = 1;
            }
        }
    }
    // Returns 1 for each entry, 0 once the end has been reached, or an error code.
    return error != 0 ? Fail(error) : result;
}

int sceIoDclose(SceUID fd)
{
    return Close(fd, true);
}
