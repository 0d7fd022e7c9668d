/*
 * Implements directories on the PSP I/O calls, sharing open descriptors through a global table
 * guarded by a mutex. Each PSPDirectory normalises its path to end in '/', acquires a table entry
 * in its constructor and releases it in its destructor. A descriptor is closed only when its last
 * entry goes. Each listing opens a separate descriptor and probes every entry to tell directories
 * from files. File creation opens the file exclusively, then hands over to PSPFile.
 */
#include "Orv_PSPDirectory.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "Orv_Error.h"
#include "Orv_PSPFile.h"
#include "psp/io.h"

namespace Orv {

namespace {

// The table of open directories: two lists of equal length, one entry per
// existing PSPDirectory, so a path appears once for every object on it.
std::mutex gTableMutex;
// Parallel vectors: gPaths[i] was opened as gDescriptors[i]. Their sizes must stay equal, which
// CheckTable verifies.
std::vector<std::string> gPaths;
std::vector<int> gDescriptors;

void CheckTable(const char* where)
{
    if (gPaths.size() != gDescriptors.size())
        throw Error(std::string("Misc internal error, size of dir entry table is not the same as "
                                "size of dir name table! (") +
                    where + ")");
}

// Reuses the descriptor of a path that is already open, but still appends an entry, so that each
// object's later Release removes exactly one.
int Acquire(const std::string& path)
{
    std::lock_guard<std::mutex> lock(gTableMutex);
    CheckTable("getdir");
    for (std::size_t i = 0; i < gPaths.size(); ++i) {
        if (gPaths[i] == path) {
            int descriptor = gDescriptors[i];
            gPaths.push_back(path);
            gDescriptors.push_back(descriptor);
            return descriptor;
        }
    }
    SceUID descriptor = sceIoDopen(path.c_str());
    if (descriptor < 0) {
        // errno is read before fprintf, so the report shows the error from the failed open.
        int error = errno;
        std::fprintf(stderr, "%s: %s\n", path.c_str(), std::strerror(error));
        throw CannotOpen("Unable to open directory " + path + ".", path);
    }
    try {
        gPaths.push_back(path);
        gDescriptors.push_back(descriptor);
    } catch (...) {
        // If gPaths grew but gDescriptors did not, the path is removed to restore equal sizes
        // before the descriptor is closed.
        if (gDescriptors.size() != gPaths.size())
            gPaths.pop_back();
        sceIoDclose(descriptor);
        throw;
    }
    return descriptor;
}

// Called from the destructor: the table check can only fail when the table is
// corrupt, and then ends the program.
void Release(int descriptor)
{
    std::lock_guard<std::mutex> lock(gTableMutex);
    CheckTable("dispose");
    for (std::size_t i = 0; i < gDescriptors.size(); ++i) {
        // Removes one entry for the descriptor. For example, when two objects on the same path
        // share descriptor 5, only the second Release closes it.
        if (gDescriptors[i] == descriptor) {
            gPaths.erase(gPaths.begin() + static_cast<std::ptrdiff_t>(i));
            gDescriptors.erase(gDescriptors.begin() + static_cast<std::ptrdiff_t>(i));
            for (int other : gDescriptors) {
                if (other == descriptor)
                    return;
            }
            sceIoDclose(descriptor);
            return;
        }
    }
}

std::string Normalised(const std::string& path)
{
    // "" becomes "/", "a/b" becomes "a/b/", and a path already ending in '/' is kept as it is.
    if (path.empty())
        return "/";
    if (path.back() == '/')
        return path;
    return path + "/";
}

// Position of the last component of a path ending in '/'; npos for the root.
std::size_t LastComponent(const std::string& path)
{
    if (path == "/")
        return std::string::npos;
    // Searching from size - 2 skips the trailing slash: "a/b/" gives 2, while "b/" has no other
    // slash and gives 0.
    std::size_t slash = path.rfind('/', path.size() - 2);
    return slash == std::string::npos ? 0 : slash + 1;
}

// Closes a directory descriptor when a listing ends, however it ends.
struct ListingDescriptor {
    SceUID fd;
    ~ListingDescriptor() { sceIoDclose(fd); }
};

}  // namespace

PSPDirectory::PSPDirectory(const std::string& p) : path(Normalised(p))
{
    handle = Acquire(path);
}

PSPDirectory::~PSPDirectory()
{
    Release(handle);
}

Directory PSPDirectory::GetDirectory(const std::string& name) const
{
    // Building the handle duplicates child, which acquires the same path again before child's
    // destructor releases its own entry. The descriptor therefore stays open throughout.
    PSPDirectory child(path + name);
    return Directory(child);
}

Directory PSPDirectory::GetParent() const
{
    // Examples: "/" stays "/", "a/b/" gives "a/", "b/" gives "./", "a/../" gives "a/../../", and
    // "a/./" gives "a/../".
    std::string parent;
    std::size_t start = LastComponent(path);
    if (start == std::string::npos) {
        parent = "/";
    } else {
        std::string last = path.substr(start, path.size() - 1 - start);
        if (last == "..")
            parent = path + "../";
        else if (last == ".")
            parent = path.substr(0, start) + "../";
        else if (start == 0)
            parent = "./";
        else
            parent = path.substr(0, start);
    }
    PSPDirectory up(parent);
    return Directory(up);
}

std::vector<std::string> PSPDirectory::List(bool directories) const
{
    const char* message = directories ? "Cannot open directory for directory listing."
                                       : "Cannot open directory for file listing.";
    // A handle of 0 is refused before any listing is attempted.
    if (handle == 0)
        throw CannotOpen(message, path);
    // Each listing reads through a descriptor of its own, so that it starts
    // at the first entry whatever other listings of the directory have done.
    SceUID fd = sceIoDopen(path.c_str());
    if (fd < 0)
        throw CannotOpen(message, path);
    ListingDescriptor listing{fd};
    std::vector<std::string> names;
    SceIoDirent entry{};
    // Reading stops at the first result that is not positive, whether that marks the end of the
    // listing or an error.
    while (sceIoDread(fd, &entry) > 0) {
        std::string name = entry.d_name;
        // An entry counts as a directory exactly when it can be opened as one, and the probe
        // descriptor is closed at once.
        SceUID probe = sceIoDopen((path + name).c_str());
        bool isDirectory = probe >= 0;
        if (isDirectory)
            sceIoDclose(probe);
        if (isDirectory == directories)
            names.push_back(name);
    }
    return names;
}

std::vector<std::string> PSPDirectory::GetFileList() const
{
    return List(false);
}

std::vector<std::string> PSPDirectory::GetDirectoryList() const
{
    return List(true);
}

bool PSPDirectory::IsVisible() const
{
    std::string name = GetName();
    // GetName keeps the trailing slash, so only the first character is tested. The root's empty
    // name counts as visible.
    return name.empty() || name[0] != '.';
}

std::string PSPDirectory::GetName() const
{
    std::size_t start = LastComponent(path);
    return start == std::string::npos ? std::string() : path.substr(start);
}

std::string PSPDirectory::GetPath() const
{
    return path;
}

File* PSPDirectory::OpenFile(const std::string& name, int mode) const
{
    return new PSPFile(path, name, mode);
}

File* PSPDirectory::CreateFile(const std::string& name, int mode) const
{
    std::string full = path + name;
    // Exclusive creation fails with EEXIST when the file already exists, which maps to NotUnique
    // below.
    SceUID fd = sceIoOpen(full.c_str(), kSceIoWrOnly | kSceIoCreat | kSceIoExcl, 0777);
    if (fd < 0) {
        switch (errno) {
        case ENOENT:
            throw NotFound("The file " + full + " could not be created, as the directory cannot be found.",
                           full);
        case ENOSPC:
        case EDQUOT:
            throw DiskFull("The file " + full + " could not be created, as there is no free diskspace.", full);
        case EEXIST:
            throw NotUnique("The file " + full + " cannot be created, as it already exists.", full);
        case EACCES:
        case EISDIR:
        case EROFS:
            throw AccessDenied("In PSPFile::CreateFile(): Access denied while creating '" + full + "'.", full);
        case ENFILE:
        case EMFILE:
            throw OutOfMemory("Maximum number of open files reached, cannot create file " + full + ".");
        default:
            throw CannotOpen("Unknown error while creating file " + full + ".", full);
        }
    }
    // The creating descriptor only proves the file is new. The file is then reopened through
    // PSPFile with the caller's mode.
    sceIoClose(fd);
    return OpenFile(name, mode);
}

void PSPDirectory::DeleteFile(const std::string&) const {}

Directory PSPDirectory::CreateDirectory(const std::string& name) const
{
    return GetDirectory(name);
}

void PSPDirectory::DeleteDirectory(const std::string&, bool) const {}

Directory PSPDirectory::GetOrCreateDirectory(const std::string& name) const
{
    return GetDirectory(name);
}

int PSPDirectory::SetAttributes(const std::string&, bool, int) const
{
    return 0;
}

}  // namespace Orv
