/*
 * Provides a copyable handle over a heap-allocated SysDirectory. Every copy or assignment
 * duplicates the implementation through Duplicate, and the destructor deletes it, so each handle
 * owns at most one implementation. Every directory operation forwards through Impl, which asserts
 * that the handle is not empty. The default Duplicate builds a fresh PSPDirectory on the same
 * path, so a copy has an object of its own rather than sharing the original's.
 */
#include "Orv_Directory.h"

#include <cassert>

#include "Orv_PSPDirectory.h"

namespace Orv {

namespace {

// The implementation a copy of other must duplicate: other's own one, or
// other itself when it is an implementation object.
const SysDirectory* Source(const Directory& other, const SysDirectory* otherImpl)
{
    // When other's dynamic type is a SysDirectory, that object is duplicated instead of the object
    // its impl field points to.
    if (const auto* self = dynamic_cast<const SysDirectory*>(&other))
        return self;
    return otherImpl;
}

}  // namespace

Directory::Directory(const SysDirectory& implementation) : impl(implementation.Duplicate()) {}

Directory::Directory(const Directory& other)
{
    // When other has nothing to duplicate, no implementation is created here.
    if (const SysDirectory* source = Source(other, other.impl))
        impl = source->Duplicate();
}

Directory& Directory::operator=(const Directory& other)
{
    // Without this check, the delete below would free the implementation before it could be
    // duplicated.
    if (this == &other)
        return *this;
    // The old implementation goes first. If Duplicate then throws, the handle is left empty rather
    // than pointing at freed memory.
    delete impl;
    impl = nullptr;
    if (const SysDirectory* source = Source(other, other.impl))
        impl = source->Duplicate();
    return *this;
}

Directory::~Directory()
{
    delete impl;
}

const SysDirectory& Directory::Impl() const
{
    assert(impl != nullptr && "operation on an empty directory handle");
    return *impl;
}

Directory Directory::GetDirectory(const std::string& name) const
{
    return Impl().GetDirectory(name);
}

Directory Directory::GetParent() const
{
    return Impl().GetParent();
}

std::vector<std::string> Directory::GetFileList() const
{
    return Impl().GetFileList();
}

std::vector<std::string> Directory::GetDirectoryList() const
{
    return Impl().GetDirectoryList();
}

bool Directory::IsVisible() const
{
    return Impl().IsVisible();
}

std::string Directory::GetName() const
{
    return Impl().GetName();
}

std::string Directory::GetPath() const
{
    return Impl().GetPath();
}

File* Directory::OpenFile(const std::string& name, int mode) const
{
    return Impl().OpenFile(name, mode);
}

File* Directory::CreateFile(const std::string& name, int mode) const
{
    return Impl().CreateFile(name, mode);
}

void Directory::DeleteFile(const std::string& name) const
{
    Impl().DeleteFile(name);
}

Directory Directory::CreateDirectory(const std::string& name) const
{
    return Impl().CreateDirectory(name);
}

void Directory::DeleteDirectory(const std::string& name, bool recursive) const
{
    Impl().DeleteDirectory(name, recursive);
}

Directory Directory::GetOrCreateDirectory(const std::string& name) const
{
    return Impl().GetOrCreateDirectory(name);
}

int Directory::SetAttributes(const std::string& name, bool recursive, int attributes) const
{
    return Impl().SetAttributes(name, recursive, attributes);
}

SysDirectory::~SysDirectory() = default;

// Duplicates by path: the copy is a new PSPDirectory, which acquires its own entry in the
// open-directory table.
SysDirectory* SysDirectory::Duplicate() const
{
    return new PSPDirectory(GetPath());
}

}  // namespace Orv
