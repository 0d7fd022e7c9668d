#pragma once
// The output directory as one transaction: everything is written into a
// temporary directory beside OUTDIR (the same file system) and moved into
// place by Commit. Until then OUTDIR is untouched; a conversion that fails
// (or is destroyed before Commit) removes the temporary directory.

#include <filesystem>
#include <string>

namespace mas_convert {

class OutputDirectory {
public:
    // Checks OUTDIR (a directory or nothing yet, its parent a directory)
    // and creates the temporary one; throws ConvertError.
    explicit OutputDirectory(const std::string& outDir);
    ~OutputDirectory();

    OutputDirectory(const OutputDirectory&) = delete;
    OutputDirectory& operator=(const OutputDirectory&) = delete;

    // The data directory to write into: TEMP/Data.
    std::string DataDirectory() const { return (mTemporary / "Data").string(); }
    // Puts the data directory in place: a new OUTDIR is the temporary
    // directory renamed; an existing one has its Data swapped for the new
    // one at once (its other files stay). Throws ConvertError.
    void Commit();

private:
    std::filesystem::path mTarget;
    std::filesystem::path mTemporary;
    bool mCommitted = false;
};

}  // namespace mas_convert
