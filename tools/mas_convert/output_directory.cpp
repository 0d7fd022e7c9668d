/*
 * Makes the output a single move. The constructor checks OUTDIR and creates a hidden temporary
 * directory with an empty Data beside it, the conversion writes into DataDirectory(), and Commit
 * renames the result into place. The destructor removes whatever temporary directory is still
 * recorded, so a run that never commits leaves OUTDIR untouched.
 */
#include "output_directory.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "diagnostics.h"

namespace mas_convert {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void Fail(const fs::path& path, const std::string& what, int error)
{
    throw ConvertError(path.string() + ": " + what + ": " + std::strerror(error));
}

}  // namespace

OutputDirectory::OutputDirectory(const std::string& outDir)
{
    if (outDir.empty())
        throw ConvertError("the output directory's name is empty");
    std::error_code error;
    // A trailing slash leaves an empty filename after normalising ("out/"), so the parent path is
    // taken to get "out" itself.
    fs::path target = fs::absolute(fs::path(outDir), error).lexically_normal();
    if (error)
        throw ConvertError(outDir + ": " + error.message());
    if (!target.has_filename())
        target = target.parent_path();
    mTarget = target;
    const auto status = fs::status(mTarget, error);
    if (fs::exists(status) && !fs::is_directory(status))
        throw ConvertError(outDir + ": exists and is not a directory");
    const fs::path parent = mTarget.parent_path();
    if (!fs::is_directory(parent, error))
        throw ConvertError(outDir + ": the directory it would be made in, " + parent.string() + ", does not exist");

    // mkdtemp rewrites the XXXXXX in place and needs a writable, nul-terminated copy; placing it
    // in OUTDIR's parent keeps the later rename within one file system.
    std::string pattern = (parent / ("." + mTarget.filename().string() + ".mas-convert-XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr)
        Fail(mTarget, "cannot be written", errno);
    mTemporary = name.data();
    fs::create_directory(mTemporary / "Data", error);
    if (error) {
        // A constructor that throws runs no destructor, so the temporary directory is removed
        // here.
        fs::remove_all(mTemporary, error);
        throw ConvertError(outDir + ": cannot be written: " + error.message());
    }
}

OutputDirectory::~OutputDirectory()
{
    std::error_code error;
    if (!mTemporary.empty())
        fs::remove_all(mTemporary, error);
}

void OutputDirectory::Commit()
{
    if (mCommitted)
        return;
    std::error_code error;
    if (!fs::exists(mTarget, error)) {
        if (::rename(mTemporary.c_str(), mTarget.c_str()) != 0)
            Fail(mTarget, "cannot be created", errno);
        // Cleared so the destructor does not delete the directory now in place.
        mTemporary.clear();
        mCommitted = true;
        return;
    }
    const fs::path data = mTarget / "Data";
    const fs::path fresh = mTemporary / "Data";
    if (fs::exists(fs::symlink_status(data, error))) {
        // Both at once: the old Data lands in the temporary directory,
        // which goes with it.
        if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, data.c_str(), RENAME_EXCHANGE) != 0)
            Fail(data, "cannot be replaced", errno);
    } else if (::rename(fresh.c_str(), data.c_str()) != 0) {
        Fail(data, "cannot be created", errno);
    }
    // mTemporary is kept: after an exchange it holds the old Data, which the destructor deletes.
    mCommitted = true;
}

}  // namespace mas_convert
