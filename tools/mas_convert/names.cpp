/*
 * Gives node names and texture file names that are unique within their own kind, with names
 * compared in lower case. Both classes record their taken names in mTaken, and Unique settles a
 * clash by adding a number. TextureNames starts with the engine's own file names already taken, so
 * a converted texture cannot take one of them.
 */
#include "names.h"

#include <algorithm>
#include <cctype>

namespace mas_convert {
namespace {

constexpr std::size_t kLongestName = 120;

std::string Folded(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool EndsWith(const std::string& s, const std::string& suffix)
{
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Appends "_2", "_3", ... until the name is free; answers the name taken.
std::string Unique(std::set<std::string>& taken, const std::string& base, const std::string& extension)
{
    std::string name = base + extension;
    // With "wood.png" taken, "Wood" gives "Wood_2.png" and then "Wood_3.png"; the number goes
    // before the extension.
    for (int n = 2; !taken.insert(Folded(name)).second; ++n)
        name = base + "_" + std::to_string(n) + extension;
    return name;
}

}  // namespace

std::string NodeNames::Claim(const std::string& source, const std::string& fallback)
{
    std::string name;
    for (const char c : source) {
        const auto u = static_cast<unsigned char>(c);
        // Control characters, DEL and '"' each become '_'.
        name += (u < 0x20 || u == 0x7f || c == '"') ? '_' : c;
    }
    if (name.size() > kLongestName)
        name.resize(kLongestName);
    // An empty name, or one of spaces alone, is replaced by fallback as given.
    if (name.find_first_not_of(' ') == std::string::npos)
        name = fallback;
    // Any name ending in ".target", in any case, gets a trailing "_".
    if (EndsWith(Folded(name), ".target"))
        name += "_";
    return Unique(mTaken, name, "");
}

void NodeNames::Reserve(const std::string& name) { mTaken.insert(Folded(name)); }

TextureNames::TextureNames() : mTaken{"dummy.png", "firetexture.png", "01.mas"} {}

std::string TextureNames::Claim(const std::string& sourcePath)
{
    // The last path component (either separator), without its extension.
    const std::size_t slash = sourcePath.find_last_of("/\\");
    std::string stem = slash == std::string::npos ? sourcePath : sourcePath.substr(slash + 1);
    const std::size_t dot = stem.rfind('.');
    // dot > 0 keeps a name such as ".hidden" whole; its leading dots are stripped below.
    if (dot != std::string::npos && dot > 0)
        stem.resize(dot);
    std::string safe;
    // "textures/Wood Oak.JPG" gives the stem "Wood Oak", which becomes "Wood_Oak" and is written
    // as "Wood_Oak.png".
    for (const char c : stem) {
        const bool keep = std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
        safe += keep ? c : '_';
    }
    // No leading dot: no hidden files, no "." or "..".
    const std::size_t start = safe.find_first_not_of('.');
    safe = start == std::string::npos ? std::string() : safe.substr(start);
    // The stem is cut to 60 characters; a "_N" suffix may be added after that.
    if (safe.size() > 60)
        safe.resize(60);
    if (safe.empty())
        safe = "texture";
    return Unique(mTaken, safe, ".png");
}

}  // namespace mas_convert
