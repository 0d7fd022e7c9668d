#pragma once
// File and directory services.
//
// Every call that fails returns a negative code, 0x80010000 | the host's error
// number, and leaves that error number in errno, where callers read it right
// after the call. Descriptors are positive and shared between files and
// directories; 0 is never handed out (callers take it for "no file"), and a
// closed descriptor is not handed out again until the counter wraps around.
// All calls may be made from any thread.

#include "psp/types.h"

// Open flags. The access is the low two bits: read, write or both.
constexpr int kSceIoRdOnly = 0x0001;
constexpr int kSceIoWrOnly = 0x0002;
constexpr int kSceIoRdWr = 0x0003;
constexpr int kSceIoAccessMask = 0x0003;
constexpr int kSceIoAppend = 0x0100;  // every write goes to the end
constexpr int kSceIoCreat = 0x0200;   // create the file if it is missing
constexpr int kSceIoTrunc = 0x0400;   // empty the file on opening
constexpr int kSceIoExcl = 0x0800;    // with kSceIoCreat: fail if the file exists

// Seek origins.
constexpr int kSceIoSeekSet = 0;
constexpr int kSceIoSeekCur = 1;
constexpr int kSceIoSeekEnd = 2;

// Base of the error codes: code = kSceIoErrorBase | errno.
constexpr unsigned kSceIoErrorBase = 0x80010000u;

// Kind of a directory entry, in the top bits of SceIoStat::st_mode; the low
// nine bits are the usual permission bits.
constexpr SceMode kSceIoModeTypeMask = 0xF000;
constexpr SceMode kSceIoModeDirectory = 0x1000;
constexpr SceMode kSceIoModeFile = 0x2000;
constexpr SceMode kSceIoModeLink = 0x4000;  // a link whose target is gone
constexpr SceMode kSceIoModeOther = 0x8000; // devices, pipes, sockets

struct SceIoStat {
    SceMode st_mode;  // kind | permissions
    SceOff st_size;   // bytes
};

struct SceIoDirent {
    SceIoStat d_stat;
    char d_name[256];  // the entry's bare name, zero-terminated
};

inline bool SceIoIsDirectory(SceMode mode)
{
    return (mode & kSceIoModeTypeMask) == kSceIoModeDirectory;
}

// Opens a file. flags: an access (kSceIoRdOnly, kSceIoWrOnly, kSceIoRdWr, or 0
// for neither: the file is opened and can be sought, but reads and writes
// fail with EBADF) combined with kSceIoAppend, kSceIoCreat, kSceIoTrunc,
// kSceIoExcl; other bits are ignored. mode: permissions of a created file
// (minus the process's umask). A directory is never opened as a file: EISDIR.
// Returns the descriptor.
SceUID sceIoOpen(const char* path, int flags, SceMode mode);

// Closes a file descriptor. EBADF for a descriptor that is not an open file.
int sceIoClose(SceUID fd);

// Reads up to size bytes; returns how many were read, 0 at the end of the file.
int sceIoRead(SceUID fd, void* data, SceSize size);

// Writes up to size bytes; returns how many were written.
int sceIoWrite(SceUID fd, const void* data, SceSize size);

// Moves the file position by offset from the origin (kSceIoSeek*); returns the
// new position from the start of the file. An unknown origin or a position
// before the start fails with EINVAL.
SceOff sceIoLseek(SceUID fd, SceOff offset, int whence);

// Opens a directory for listing. ENOTDIR for a path that is not a directory.
SceUID sceIoDopen(const char* path);

// Delivers the next entry, in the order the host reports them, "." and ".."
// included: returns 1 with *entry filled, 0 at the end (and on every later
// call), negative on error.
int sceIoDread(SceUID fd, SceIoDirent* entry);

// Closes a directory descriptor. EBADF for a descriptor that is not an open
// directory.
int sceIoDclose(SceUID fd);
