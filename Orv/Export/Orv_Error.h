#pragma once
// The error family: every failure of the system is thrown as one of these, by
// value, and caught by reference. Each class answers its own name.

#include <exception>
#include <string>

namespace Orv {

class Error : public std::exception {
public:
    explicit Error(const std::string& message) : message(message) {}
    ~Error() override = default;
    virtual std::string GetName() const { return "Orv::Error"; }

    std::string message;
};

#define ORV_DECLARE_ERROR(Class, Base)                                          \
    class Class : public Base {                                                 \
    public:                                                                     \
        using Base::Base;                                                       \
        std::string GetName() const override { return "Orv::" #Class; }         \
    }

ORV_DECLARE_ERROR(OutOfMemory, Error);
ORV_DECLARE_ERROR(NullPointer, Error);
ORV_DECLARE_ERROR(InvalidResolution, Error);
ORV_DECLARE_ERROR(LockError, Error);
ORV_DECLARE_ERROR(UnavailableDrawable, Error);

// Errors about a file carry the file's name besides the message.
class FileError : public Error {
public:
    FileError(const std::string& message, const std::string& fileName)
        : Error(message), fileName(fileName) {}
    std::string GetName() const override { return "Orv::FileError"; }
    virtual std::string GetFileName() const { return fileName; }

    std::string fileName;
};

ORV_DECLARE_ERROR(CannotOpen, FileError);
ORV_DECLARE_ERROR(NotFound, CannotOpen);
ORV_DECLARE_ERROR(AccessDenied, CannotOpen);
ORV_DECLARE_ERROR(NotUnique, FileError);
ORV_DECLARE_ERROR(ReadError, FileError);
ORV_DECLARE_ERROR(WriteError, FileError);
ORV_DECLARE_ERROR(DiskFull, WriteError);

#undef ORV_DECLARE_ERROR

}  // namespace Orv
