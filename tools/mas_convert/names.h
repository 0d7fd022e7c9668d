#pragma once
// Names in the output: node names the scene file can carry and the
// importer keeps apart, and texture file names that stay inside the data
// directory.

#include <set>
#include <string>

namespace mas_convert {

// Hands out node names, each one unique (case folded: the file's readers
// compare some names without case) and safe for the file: no quote, line
// break or control character, not ending in ".Target" (the importer's mark
// of a camera target), not empty, not overly long.
class NodeNames {
public:
    // A name for a node called source, fallback when it has none.
    std::string Claim(const std::string& source, const std::string& fallback);
    // Marks a name as taken without handing it out.
    void Reserve(const std::string& name);

private:
    std::set<std::string> mTaken;  // case-folded
};

// A file name for an image of the data directory made from a source's
// texture path: its stem reduced to letters, digits, '_', '-' and '.', with
// the extension ".png"; never a path, never "." or "..", unique among the
// names taken by this object (case folded), and never one of the engine's
// own images.
class TextureNames {
public:
    TextureNames();
    std::string Claim(const std::string& sourcePath);

private:
    std::set<std::string> mTaken;
};

}  // namespace mas_convert
