#pragma once
// The handheld's directories. Every PSPDirectory holds an entry in a table of
// open directories shared by the whole program: objects for the same path
// share one system descriptor, which stays open until the last of them is
// destroyed.

#include <string>
#include <vector>

#include "Orv_Directory.h"

namespace Orv {

class PSPDirectory : public SysDirectory {
public:
    // path: an empty path is the root "/"; a '/' is appended unless the path
    // ends in one. Throws CannotOpen when the directory cannot be opened.
    explicit PSPDirectory(const std::string& path);
    // Releases the table entry; the descriptor is closed with the last one.
    ~PSPDirectory() override;

    Directory GetDirectory(const std::string& name) const override;
    // One level up: the root stays the root, "./" gives "../", a path ending
    // in ".." gets one more "../", a single relative component gives "./",
    // anything else loses its last component.
    Directory GetParent() const override;
    std::vector<std::string> GetFileList() const override;
    std::vector<std::string> GetDirectoryList() const override;
    bool IsVisible() const override;
    std::string GetName() const override;
    std::string GetPath() const override;
    File* OpenFile(const std::string& name, int mode) const override;
    File* CreateFile(const std::string& name, int mode) const override;
    void DeleteFile(const std::string& name) const override;
    Directory CreateDirectory(const std::string& name) const override;
    void DeleteDirectory(const std::string& name, bool recursive) const override;
    Directory GetOrCreateDirectory(const std::string& name) const override;
    int SetAttributes(const std::string& name, bool recursive, int attributes) const override;

    // The shared system descriptor of the directory.
    int GetHandle() const { return handle; }

protected:
    int handle = 0;
    std::string path;

private:
    std::vector<std::string> List(bool directories) const;
};

}  // namespace Orv
