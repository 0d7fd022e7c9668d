#pragma once
// The scene inspector's pieces: the summary of an imported scene (counts by
// kind, keys, bones, one entry per node and, at a chosen time, where every
// node and vertex is), its text and JSON forms, the release of what an
// import leaves owned by nobody, and the whole import of a byte string as a
// scene file (the fuzz target's body, shared with its regression test).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class Anx_Scene;

namespace mas_info {

struct NodeEntry {
    const char* kind = "group";  // "mesh", "camera", "light" or "group"
    std::string name;
    bool hasParent = false;
    std::string parent;
    uint64_t vertices = 0;
    uint64_t faces = 0;
    // Filled by AddPose: the render object's mTransform (in storage order)
    // and, for mesh nodes, the mesh's vertex positions, three floats each.
    bool hasWorld = false;
    float world[16] = {};
    bool hasPositions = false;
    std::vector<float> positions;
};

struct Summary {
    float length = 0.0f;
    uint64_t meshNodes = 0, cameraNodes = 0, lightNodes = 0, groupNodes = 0;
    uint64_t meshes = 0, vertices = 0, faces = 0;
    uint64_t materials = 0, textures = 0;
    uint64_t positionKeys = 0, rotationKeys = 0, vertexKeys = 0;
    uint64_t bones = 0, weights = 0, hidden = 0;
    bool hasTime = false;
    float time = 0.0f;
    std::vector<NodeEntry> nodes;
};

// Counts and node list of a scene, taken as it stands (the tool links it
// first). Keys are those of every node's tracks, a camera's target tracks
// included; vertex keys count placeholders.
Summary Summarize(Anx_Scene& scene);
// The placement of every node as the last Advance left it.
void AddPose(Anx_Scene& scene, float time, Summary& summary);

void PrintText(std::FILE* out, const Summary& summary);
void PrintJson(std::FILE* out, const Summary& summary);

// text as a JSON string literal: quotes, backslashes and control characters
// escaped; bytes that are not part of valid UTF-8 are taken as Latin-1 and
// written as \u00XX, so that the output is always valid UTF-8.
std::string JsonString(const std::string& text);
// A float that reads back as the same float (%.9g); null when not finite.
std::string JsonNumber(float value);

// The outcome of ImportBytes.
enum class BytesOutcome { kImported, kError };

// Imports bytes as a scene file into a fresh scene whose directory is
// directoryPath (ending in '/'), with images skipped; then links it and
// advances it to a few times. An Orv::Error at any step ends it (kError,
// the message in *message when given); everything built is released.
BytesOutcome ImportBytes(const uint8_t* data, std::size_t size, const std::string& directoryPath,
                         std::string* message = nullptr);

}  // namespace mas_info
