#pragma once
// Directories. Directory is a copyable handle that owns one implementation
// object (a SysDirectory) and forwards every operation to it; a default
// handle is empty and may only be copied, assigned or destroyed. SysDirectory
// is the base of the platform's implementations: it answers the same
// operations, and its own inherited impl stays null.

#include <string>
#include <vector>

namespace Orv {

class File;
class SysDirectory;

class Directory {
public:
    // An empty handle.
    Directory() = default;
    // A handle holding its own duplicate of the implementation; the object
    // passed in stays the caller's.
    Directory(const SysDirectory& implementation);  // NOLINT: implicit on purpose
    // Copies hold a duplicate of the other's implementation; copying an empty
    // handle gives an empty handle. A SysDirectory seen as a Directory is
    // duplicated itself, so that it never turns into an empty handle.
    Directory(const Directory& other);
    // Destroys this handle's implementation, then duplicates the other's.
    Directory& operator=(const Directory& other);
    virtual ~Directory();

    // The directory name inside this one (name is appended to the path as it
    // is; a trailing '/' is added).
    virtual Directory GetDirectory(const std::string& name) const;
    // The directory one level up.
    virtual Directory GetParent() const;
    // Names of the entries that are not directories, in the order the system
    // reports them.
    virtual std::vector<std::string> GetFileList() const;
    // Names of the entries that are directories, "." and ".." included.
    virtual std::vector<std::string> GetDirectoryList() const;
    // False when the name begins with '.'.
    virtual bool IsVisible() const;
    // The last component of the path with its trailing '/' ("" for the root).
    virtual std::string GetName() const;
    // The path, always ending in '/'.
    virtual std::string GetPath() const;
    // Opens the file name for mode (bit 0 read, bit 1 write); the caller
    // deletes the file.
    virtual File* OpenFile(const std::string& name, int mode) const;
    // Creates the file name, which must not exist yet, and opens it for mode;
    // the caller deletes the file.
    virtual File* CreateFile(const std::string& name, int mode) const;
    // Removing files and directories and changing attributes are not provided
    // on the handheld: these do nothing and SetAttributes changes nothing (0).
    virtual void DeleteFile(const std::string& name) const;
    // Directories are not created on the handheld: these return a handle on
    // the directory name inside this one, which must already exist.
    virtual Directory CreateDirectory(const std::string& name) const;
    virtual void DeleteDirectory(const std::string& name, bool recursive) const;
    virtual Directory GetOrCreateDirectory(const std::string& name) const;
    // Returns the number of entries changed.
    virtual int SetAttributes(const std::string& name, bool recursive, int attributes) const;

protected:
    SysDirectory* impl = nullptr;

private:
    const SysDirectory& Impl() const;
};

class SysDirectory : public Directory {
public:
    SysDirectory() = default;
    // An implementation object owns system resources: it is duplicated, never
    // copied.
    SysDirectory(const SysDirectory&) = delete;
    SysDirectory& operator=(const SysDirectory&) = delete;
    ~SysDirectory() override;

    // A new implementation object for the same path; the caller owns it.
    SysDirectory* Duplicate() const;

    Directory GetDirectory(const std::string& name) const override = 0;
    Directory GetParent() const override = 0;
    std::vector<std::string> GetFileList() const override = 0;
    std::vector<std::string> GetDirectoryList() const override = 0;
    bool IsVisible() const override = 0;
    std::string GetName() const override = 0;
    std::string GetPath() const override = 0;
    File* OpenFile(const std::string& name, int mode) const override = 0;
    File* CreateFile(const std::string& name, int mode) const override = 0;
    void DeleteFile(const std::string& name) const override = 0;
    Directory CreateDirectory(const std::string& name) const override = 0;
    void DeleteDirectory(const std::string& name, bool recursive) const override = 0;
    Directory GetOrCreateDirectory(const std::string& name) const override = 0;
    int SetAttributes(const std::string& name, bool recursive, int attributes) const override = 0;
};

}  // namespace Orv
