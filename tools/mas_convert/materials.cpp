/*
 * Turns each assimp material into a writer material and writes the material's diffuse texture.
 * AddAll converts the materials in source order. Convert reads the colours, then derives specular
 * and shine from the roughness and metalness factors if there are any, or otherwise from the
 * classic specular keys. Texture finds the diffuse or base-colour map in embedded data or in files
 * next to the source, decodes it, and writes a PNG under a name from TextureNames. Results are
 * cached by source path in mWritten, so a texture shared by several materials is written, or
 * warned about, only once.
 */
#include "materials.h"

#include <assimp/material.h>
#include <assimp/scene.h>
#include <assimp/texture.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "diagnostics.h"
#include "texture_images.h"

namespace mas_convert {
namespace {

// Upper bound of shine, both when it is derived from roughness and when it is read as shininess.
constexpr double kLargestShine = 128.0;
// The engine's own white image (see engine_textures.h).
constexpr char kPlainTexture[] = "dummy.png";

// NaN and infinities become 0 rather than being clamped to a bound.
double Clamp01(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

mas::Vec3 Colour(const aiColor4D& c) { return {Clamp01(c.r), Clamp01(c.g), Clamp01(c.b)}; }

bool GetColour(const aiMaterial& m, const char* key, unsigned int type, unsigned int index, mas::Vec3& out)
{
    aiColor4D c;
    // On failure out is left untouched, so callers keep their defaults.
    if (m.Get(key, type, index, c) != AI_SUCCESS)
        return false;
    out = Colour(c);
    return true;
}

bool GetFloat(const aiMaterial& m, const char* key, unsigned int type, unsigned int index, double& out)
{
    ai_real v = 0;
    // A non-finite value counts as absent and leaves out unchanged.
    if (m.Get(key, type, index, v) != AI_SUCCESS || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

// %XX escapes of a URI path, as glTF files write their texture names.
std::string PercentDecoded(const std::string& s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Decodes only a '%' followed by two hex digits. "wood%20oak.png" becomes "wood oak.png",
        // while "50%" and "%zz" are copied as they are.
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

bool ReadBytes(const std::filesystem::path& path, std::vector<uint8_t>& bytes)
{
    std::error_code error;
    // A missing path, a non-regular file or an error in the check answers false, so the caller
    // tries its next candidate.
    if (!std::filesystem::is_regular_file(path, error))
        return false;
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

// r = 0.5 gives r^4 = 0.0625 and 2 / 0.0625 - 2 = 30. r = 1 gives 0. r = 0.3 gives about 245,
// which is clamped to 128.
double ShineOfRoughness(double roughness)
{
    // The Phong exponent whose highlight is about as wide as that of the
    // roughness: 2 / r^4 - 2.
    const double r = std::clamp(roughness, 0.0, 1.0);
    // Returns early for very smooth surfaces, where r^4 is near zero; at r = 0 the formula would
    // divide by zero.
    if (r < 0.1)
        return kLargestShine;
    return std::clamp(2.0 / (r * r * r * r) - 2.0, 0.0, kLargestShine);
}

MaterialConverter::MaterialConverter(const aiScene& scene, std::string sourceDirectory, std::string dataDirectory,
                                     int largest, Warnings& warnings)
    : mScene(scene),
      mSourceDirectory(std::move(sourceDirectory)),
      mDataDirectory(std::move(dataDirectory)),
      mLargest(largest),
      mWarnings(warnings)
{
}

std::vector<int> MaterialConverter::AddAll(mas::Scene& scene)
{
    std::vector<int> indices;
    // Converted in order, so indices[i] is the scene index of source material i.
    for (unsigned int i = 0; i < mScene.mNumMaterials; ++i)
        indices.push_back(scene.AddMaterial(Convert(*mScene.mMaterials[i], static_cast<int>(i))));
    // A source with no materials still yields one "Default" material, so the vector is never
    // empty.
    if (indices.empty()) {
        mas::Material fallback;
        fallback.name = "Default";
        indices.push_back(scene.AddMaterial(fallback));
    }
    return indices;
}

mas::Material MaterialConverter::Convert(const aiMaterial& source, int index)
{
    mas::Material m;
    aiString name;
    // An unnamed material gets a name from its index, for example "Material 3".
    m.name = source.Get(AI_MATKEY_NAME, name) == AI_SUCCESS && name.length > 0 ? std::string(name.C_Str())
                                                                               : "Material " + std::to_string(index);
    for (char& c : m.name)
        if (c == '"' || c == '\n' || c == '\r' || c == '\0')
            c = '_';

    // Physically based materials give a base colour, metalness and
    // roughness; the others a diffuse, a specular colour and a shininess.
    mas::Vec3 base;
    // The base colour is used only when the material has no diffuse colour.
    const bool pbr = GetColour(source, AI_MATKEY_BASE_COLOR, base);
    if (!GetColour(source, AI_MATKEY_COLOR_DIFFUSE, m.diffuse) && pbr)
        m.diffuse = base;
    // A missing or black ambient becomes 0.3 times the diffuse: a diffuse of (0.5, 0.2, 0) gives
    // (0.15, 0.06, 0).
    if (!GetColour(source, AI_MATKEY_COLOR_AMBIENT, m.ambient) || m.ambient.x + m.ambient.y + m.ambient.z == 0.0)
        m.ambient = m.diffuse * 0.3;
    GetColour(source, AI_MATKEY_COLOR_EMISSIVE, m.emission);

    double roughness = 0.0;
    double metallic = 0.0;
    double shininess = 0.0;
    // The presence of a roughness factor, not of a base colour, selects the physically based
    // branch.
    if (GetFloat(source, AI_MATKEY_ROUGHNESS_FACTOR, roughness)) {
        GetFloat(source, AI_MATKEY_METALLIC_FACTOR, metallic);
        metallic = Clamp01(metallic);
        m.shine = ShineOfRoughness(roughness);
        // A dielectric's highlight is white and faint, a metal's tinted by
        // its colour; both fade as the surface roughens.
        const double strength = 1.0 - Clamp01(roughness);
        // A dielectric (metallic 0) at roughness 0.5 gives 0.04 * 0.5 = 0.02, and the ×4 below
        // raises it to 0.08. A metal coloured (1, 0.8, 0.2) at roughness 0.2 gives (0.8, 0.64,
        // 0.16), then (1, 1, 0.64) after the ×4 and clamp.
        m.specular = (mas::Vec3(0.04, 0.04, 0.04) * (1.0 - metallic) + m.diffuse * metallic) * strength;
        m.specular = {Clamp01(m.specular.x * 4.0), Clamp01(m.specular.y * 4.0), Clamp01(m.specular.z * 4.0)};
    } else {
        GetColour(source, AI_MATKEY_COLOR_SPECULAR, m.specular);
        double strength = 1.0;
        // The shininess strength scales the specular colour, and each channel is clamped to 0..1.
        if (GetFloat(source, AI_MATKEY_SHININESS_STRENGTH, strength))
            m.specular = {Clamp01(m.specular.x * strength), Clamp01(m.specular.y * strength),
                          Clamp01(m.specular.z * strength)};
        if (GetFloat(source, AI_MATKEY_SHININESS, shininess))
            m.shine = std::clamp(shininess, 0.0, kLargestShine);
    }

    double opacity = 1.0;
    // An opacity of 0.7 gives a transparency of 0.3.
    if (GetFloat(source, AI_MATKEY_OPACITY, opacity))
        m.transparency = 1.0 - Clamp01(opacity);
    double transparency = 0.0;
    // The transparency factor is read only when opacity was absent or gave a fully opaque 0.
    if (m.transparency == 0.0 && GetFloat(source, AI_MATKEY_TRANSPARENCYFACTOR, transparency))
        m.transparency = Clamp01(transparency);

    aiString path;
    // The diffuse slot is tried first; the base-colour slot is read only when the diffuse slot has
    // no texture.
    const bool mapped = source.GetTexture(aiTextureType_DIFFUSE, 0, &path) == AI_SUCCESS ||
                        source.GetTexture(aiTextureType_BASE_COLOR, 0, &path) == AI_SUCCESS;
    if (mapped && path.length > 0) {
        const std::string file = Texture(path.C_Str());
        if (!file.empty()) {
            m.diffuseMap = mas::DiffuseMap{file};
            // The engine multiplies the map by the diffuse colour; a black
            // diffuse beside a map means the map alone.
            if (m.diffuse.x + m.diffuse.y + m.diffuse.z == 0.0)
                m.diffuse = {1.0, 1.0, 1.0};
        }
    }
    // The engine draws a material without a map black: a plain one gets the
    // engine's white image, which leaves its colour as it is.
    if (!m.diffuseMap)
        m.diffuseMap = mas::DiffuseMap{kPlainTexture};
    return m;
}

std::string MaterialConverter::Texture(const std::string& path)
{
    // A cached failure answers "" without a second attempt or a second warning.
    const auto known = mWritten.find(path);
    if (known != mWritten.end())
        return known->second;
    // The cache entry is created before the attempt and stays "" unless the write succeeds. `file`
    // refers into the map, which insertions leave valid.
    std::string& file = mWritten[path];

    try {
        // A placeholder that each branch below replaces.
        content::Image image(1, 1, true);
        std::string nameHint = path;
        if (const aiTexture* embedded = mScene.GetEmbeddedTexture(path.c_str())) {
            // A height of 0 marks compressed file data of mWidth bytes; otherwise the data are raw
            // texels of width by height.
            if (embedded->mHeight == 0) {
                const auto* data = reinterpret_cast<const uint8_t*>(embedded->pcData);
                const std::vector<uint8_t> bytes(data, data + embedded->mWidth);
                const std::string hint = embedded->achFormatHint;
                // The format hint serves as the file extension for decoding, and "png" is used
                // when there is none.
                image = DecodeTexture(bytes, "embedded." + (hint.empty() ? std::string("png") : hint), mLargest);
            } else {
                image = TexelTexture(embedded->pcData, static_cast<int>(embedded->mWidth),
                                     static_cast<int>(embedded->mHeight), mLargest);
            }
            // An embedded texture's own file name, when present, is used in place of the path to
            // name the output.
            if (embedded->mFilename.length > 0)
                nameHint = embedded->mFilename.C_Str();
        } else {
            // As written, with its escapes undone, or by its file name alone
            // beside the source (a path from the author's machine).
            std::vector<uint8_t> bytes;
            const std::filesystem::path directory(mSourceDirectory);
            const std::filesystem::path decoded(PercentDecoded(path));
            std::string backslashless = decoded.string();
            std::replace(backslashless.begin(), backslashless.end(), '\\', '/');
            // For "C:\art\wood%20oak.jpg" the candidates are the path as written, the path with
            // its escapes undone, and the bare "wood oak.jpg", each taken within the source
            // directory.
            const std::filesystem::path candidates[] = {directory / path, directory / decoded,
                                                        directory / std::filesystem::path(backslashless).filename()};
            bool found = false;
            // The first candidate that can be read wins.
            for (const std::filesystem::path& candidate : candidates)
                if (!found && ReadBytes(candidate, bytes))
                    found = true;
            if (!found) {
                // The warning kind includes the path, so each missing texture is reported once; ""
                // stays in the cache.
                mWarnings.Once("texture:" + path, "the texture '" + path + "' cannot be found; its material is drawn without it");
                return file;
            }
            image = DecodeTexture(bytes, path, mLargest);
        }
        const std::string name = mNames.Claim(nameHint);
        content::WritePng(mDataDirectory + "/" + name, image);
        file = name;
    } catch (const content::ImageError& e) {
        throw ConvertError(e.what());
    } catch (const ConvertError& e) {
        mWarnings.Once("texture:" + path, "the texture '" + path + "' cannot be used (" + e.what() +
                                              "); its material is drawn without it");
    }
    return file;
}

}  // namespace mas_convert
