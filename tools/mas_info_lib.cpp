/*
 * Builds and prints a summary of an imported MAS scene, and runs an import from memory. Summarize
 * walks the scene's nodes once. It sorts each node by kind, adds its counts to the totals and
 * records one NodeEntry. AddPose must then walk the same node list the same way, since it fills
 * those entries by position with world matrices and vertex positions. PrintText and PrintJson only
 * read the finished Summary. ImportBytes imports with Kel_SetImagesSkipped on, then advances the
 * scene through several times, turning any Orv::Error into an outcome and a message.
 */
#include "mas_info_lib.h"

#include <cinttypes>
#include <cmath>
#include <set>

#include "Anx_CameraNode.h"
#include "Anx_ImportedScene.h"
#include "Anx_LightNode.h"
#include "Anx_MeshNode.h"
#include "Anx_Node.h"
#include "Anx_Scene.h"
#include "Kel_Camera.h"
#include "Kel_Mesh.h"
#include "Kel_RenderContext.h"
#include "Kel_Scene.h"
#include "Kel_Texture.h"
#include "Orv_Error.h"
#include "mas_memory_file.h"

namespace mas_info {

namespace {

// A node that matches none of the three node classes, including a plain Anx_Node, is reported as a
// group.
const char* KindOf(Anx_Node* node)
{
    if (dynamic_cast<Anx_MeshNode*>(node))
        return "mesh";
    if (dynamic_cast<Anx_CameraNode*>(node))
        return "camera";
    if (dynamic_cast<Anx_LightNode*>(node))
        return "light";
    return "group";
}

// Only position and rotation keys are counted; other tracks of the same object are not added.
void CountTracks(const Anx_TransformTracks& tracks, Summary& s)
{
    s.positionKeys += tracks.GetPositionKeys().size();
    s.rotationKeys += tracks.GetRotationKeys().size();
}

// The length of the valid UTF-8 sequence at text[i], or 0 when the byte
// there does not start one.
std::size_t Utf8SequenceAt(const std::string& text, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length;
    uint32_t code;
    // Lead bytes 0xC0 and 0xC1 fall outside every range, because they could only start overlong
    // two-byte forms. 0xF5 and above are refused too.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the string is invalid, not read past the end.
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0u) != 0x80u)
            return 0;
        // Example: C3 A9 gives 0x03, then (0x03 << 6) | 0x29 = 0xE9, a valid two-byte sequence, so
        // the function returns 2.
        code = (code << 6) | (byte(i + k) & 0x3Fu);
    }
    // Overlong forms, surrogates and values past the last code point.
    if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) || code > 0x10FFFF ||
        (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    // Refused examples: E0 80 80 decodes to 0 (overlong), ED A0 80 to 0xD800 (a surrogate), and F4
    // 90 80 80 to 0x110000 (past the range).
    return length;
}

void PrintFloats(std::FILE* out, const float* values, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        std::fprintf(out, "%s%s", i ? "," : "", JsonNumber(values[i]).c_str());
}

}  // namespace

std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        char escape[8];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else if (c >= 0x80) {
            if (const std::size_t n = Utf8SequenceAt(text, i)) {
                out.append(text, i, n);
                i += n;
                continue;
            }
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
        ++i;
    }
    out += '"';
    return out;
}

std::string JsonNumber(float value)
{
    // JSON has no NaN or infinity, so those become null.
    if (!std::isfinite(value))
        return "null";
    char text[32];
    // Nine significant digits are enough for a float to read back as the same value.
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

Summary Summarize(Anx_Scene& scene)
{
    Summary s;
    s.length = scene.GetLength();
    s.materials = scene.GetMaterials().size();
    s.textures = scene.GetTextures().size();
    // The same Kel_Mesh can hang from several nodes. Each node's entry still shows its mesh's
    // counts, but the totals add a mesh only on its first insert, so two nodes sharing a
    // 100-vertex mesh give 100, not 200.
    std::set<const Kel_Mesh*> meshes;
    for (Anx_Node* node : scene.GetNodes()) {
        // Null slots are skipped here and in AddPose alike, which keeps the two walks aligned.
        if (!node)
            continue;
        NodeEntry entry;
        entry.kind = KindOf(node);
        entry.name = node->GetName();
        if (Anx_Node* parent = node->GetParent()) {
            entry.hasParent = true;
            entry.parent = parent->GetName();
        }
        CountTracks(node->GetTracks(), s);
        if (auto* mesh = dynamic_cast<Anx_MeshNode*>(node)) {
            ++s.meshNodes;
            if (Kel_Mesh* m = mesh->GetMesh()) {
                entry.vertices = m->GetVertexCount();
                // Faces are taken as three indices each.
                entry.faces = m->GetIndexCount() / 3;
                if (meshes.insert(m).second) {
                    s.vertices += entry.vertices;
                    s.faces += entry.faces;
                }
                // Counted per node, so a hidden mesh shared by two nodes adds 2.
                if (!m->IsVisible())
                    ++s.hidden;
            }
            for (const Anx_VertexTrack& track : mesh->GetVertexTracks().mTracks) {
                s.vertexKeys += track.mKeys.size();
                s.weights += track.mWeights.size();
            }
            s.bones += mesh->GetBones().size();
        } else if (auto* camera = dynamic_cast<Anx_CameraNode*>(node)) {
            ++s.cameraNodes;
            // A camera's target tracks are added to the same position and rotation totals.
            CountTracks(camera->GetTargetTracks(), s);
        } else if (dynamic_cast<Anx_LightNode*>(node)) {
            ++s.lightNodes;
        } else {
            ++s.groupNodes;
        }
        s.nodes.push_back(std::move(entry));
    }
    s.meshes = meshes.size();
    return s;
}

void AddPose(Anx_Scene& scene, float time, Summary& summary)
{
    summary.hasTime = true;
    summary.time = time;
    std::size_t index = 0;
    for (Anx_Node* node : scene.GetNodes()) {
        if (!node)
            continue;
        // Entries are matched by order, not by name. at() throws std::out_of_range if the scene
        // now has more non-null nodes than when it was summarized.
        NodeEntry& entry = summary.nodes.at(index++);
        if (Kel_Object* object = node->GetRenderObject()) {
            entry.hasWorld = true;
            for (int i = 0; i < 16; ++i)
                entry.world[i] = object->mTransform.m[i];
        }
        if (auto* mesh = dynamic_cast<Anx_MeshNode*>(node)) {
            // A mesh node with no mesh still gets positions, left empty, so the JSON shows an
            // empty array for it.
            entry.hasPositions = true;
            entry.positions.clear();
            if (Kel_Mesh* m = mesh->GetMesh()) {
                entry.positions.reserve(static_cast<std::size_t>(m->GetVertexCount()) * 3);
                for (uint32_t v = 0; v < m->GetVertexCount(); ++v) {
                    const float* p = m->GetPosition(v);
                    entry.positions.insert(entry.positions.end(), p, p + 3);
                }
            }
        }
    }
}

void PrintText(std::FILE* out, const Summary& s)
{
    std::fprintf(out, "length: %g s\n", static_cast<double>(s.length));
    // The total is the sum of the four kinds, so it matches the number of non-null nodes listed.
    std::fprintf(out, "nodes: %" PRIu64 " (mesh %" PRIu64 ", camera %" PRIu64 ", light %" PRIu64 ", group %" PRIu64 ")\n",
                 s.meshNodes + s.cameraNodes + s.lightNodes + s.groupNodes, s.meshNodes, s.cameraNodes, s.lightNodes,
                 s.groupNodes);
    std::fprintf(out, "meshes: %" PRIu64 "\n", s.meshes);
    std::fprintf(out, "vertices: %" PRIu64 "\n", s.vertices);
    std::fprintf(out, "faces: %" PRIu64 "\n", s.faces);
    std::fprintf(out, "materials: %" PRIu64 "\n", s.materials);
    std::fprintf(out, "textures: %" PRIu64 "\n", s.textures);
    std::fprintf(out, "keys: position %" PRIu64 ", rotation %" PRIu64 ", vertex %" PRIu64 "\n", s.positionKeys,
                 s.rotationKeys, s.vertexKeys);
    std::fprintf(out, "bones: %" PRIu64 "\n", s.bones);
    std::fprintf(out, "weights: %" PRIu64 "\n", s.weights);
    std::fprintf(out, "hidden: %" PRIu64 "\n", s.hidden);
    if (s.hasTime)
        std::fprintf(out, "at: %g s\n", static_cast<double>(s.time));
    for (const NodeEntry& n : s.nodes) {
        // Names go through JsonString so that spaces, quotes and line breaks in a name cannot
        // break the one-node-per-line layout. A missing parent prints "-".
        std::fprintf(out, "%s %s parent %s", n.kind, JsonString(n.name).c_str(),
                     n.hasParent ? JsonString(n.parent).c_str() : "-");
        if (std::string(n.kind) == "mesh")
            std::fprintf(out, " vertices %" PRIu64 " faces %" PRIu64, n.vertices, n.faces);
        std::fputc('\n', out);
        if (n.hasWorld) {
            std::fprintf(out, "  world");
            for (float v : n.world)
                std::fprintf(out, " %g", static_cast<double>(v));
            std::fputc('\n', out);
        }
        // Reads whole triples only; v / 3 is the vertex index.
        for (std::size_t v = 0; v + 2 < n.positions.size(); v += 3)
            std::fprintf(out, "  vertex %zu: %g %g %g\n", v / 3, static_cast<double>(n.positions[v]),
                         static_cast<double>(n.positions[v + 1]), static_cast<double>(n.positions[v + 2]));
    }
}

void PrintJson(std::FILE* out, const Summary& s)
{
    std::fprintf(out, "{\n");
    std::fprintf(out, "  \"length\": %s,\n", JsonNumber(s.length).c_str());
    std::fprintf(out, "  \"nodes\": {\"mesh\": %" PRIu64 ", \"camera\": %" PRIu64 ", \"light\": %" PRIu64
                      ", \"group\": %" PRIu64 "},\n",
                 s.meshNodes, s.cameraNodes, s.lightNodes, s.groupNodes);
    // Each count line ends in a comma, which is valid because "node_list" always follows.
    const std::pair<const char*, uint64_t> counts[] = {
        {"meshes", s.meshes},
        {"vertices", s.vertices},
        {"faces", s.faces},
        {"materials", s.materials},
        {"textures", s.textures},
        {"position_keys", s.positionKeys},
        {"rotation_keys", s.rotationKeys},
        {"vertex_keys", s.vertexKeys},
        {"bones", s.bones},
        {"weights", s.weights},
        {"hidden", s.hidden},
    };
    for (const auto& [key, value] : counts)
        std::fprintf(out, "  \"%s\": %" PRIu64 ",\n", key, value);
    std::fprintf(out, "  \"node_list\": [");
    for (std::size_t i = 0; i < s.nodes.size(); ++i) {
        const NodeEntry& n = s.nodes[i];
        // Every entry but the first starts with a comma, so the list never ends in a trailing
        // comma.
        std::fprintf(out, "%s\n    {\"kind\": \"%s\", \"name\": %s, \"parent\": %s, \"vertices\": %" PRIu64
                          ", \"faces\": %" PRIu64,
                     i ? "," : "", n.kind, JsonString(n.name).c_str(),
                     n.hasParent ? JsonString(n.parent).c_str() : "null", n.vertices, n.faces);
        if (n.hasWorld) {
            std::fprintf(out, ", \"world\": [");
            PrintFloats(out, n.world, 16);
            std::fprintf(out, "]");
        }
        if (n.hasPositions) {
            std::fprintf(out, ", \"positions\": [");
            PrintFloats(out, n.positions.data(), n.positions.size());
            std::fprintf(out, "]");
        }
        std::fprintf(out, "}");
    }
    // An empty list closes on the same line as "[]"; otherwise the bracket goes on its own
    // indented line.
    std::fprintf(out, "%s]\n}\n", s.nodes.empty() ? "" : "\n  ");
}

BytesOutcome ImportBytes(const uint8_t* data, std::size_t size, const std::string& directoryPath,
                         std::string* message)
{
    // Restores the image setting on every way out, also when something other
    // than Orv::Error escapes.
    struct ImagesSkipped {
        ImagesSkipped() { Kel_SetImagesSkipped(true); }
        ~ImagesSkipped() { Kel_SetImagesSkipped(saved); }
        ImagesSkipped(const ImagesSkipped&) = delete;
        ImagesSkipped& operator=(const ImagesSkipped&) = delete;
        // Member initialisers run before the constructor body, so the previous setting is saved
        // before it is switched on.
        bool saved = Kel_ImagesSkipped();
    };

    Anx_ImportedScene imported;
    Anx_Scene& scene = imported.GetScene();
    // Declared after imported, so it is destroyed first and the setting is restored before the
    // scene is torn down.
    const ImagesSkipped skipped;
    try {
        MemoryFile file(reinterpret_cast<const char*>(data), size, directoryPath);
        scene.ImportMAS(&file, Orv::PSPDirectory(directoryPath), nullptr);
        scene.LinkNodes();
        // Advancing through a fixed series of times, and then to the scene's own length, runs the
        // animation code on the imported data.
        for (float time : {0.0f, 0.37f, 1.5f, 100.0f})
            scene.Advance(time);
        // The length is checked first, so a non-finite length is never passed to Advance.
        if (std::isfinite(scene.GetLength()))
            scene.Advance(scene.GetLength());
    } catch (const Orv::Error& e) {
        if (message)
            *message = e.GetName() + ": " + e.message;
        return BytesOutcome::kError;
    }
    return BytesOutcome::kImported;
}

}  // namespace mas_info
