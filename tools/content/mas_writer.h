#pragma once
// The MAS writer: describes a scene the way the engine sees it and writes it
// as a MAS file (the line-oriented text export of version 330 that the scene
// importer reads). The content tool builds the demo's scene with it, and
// tests build their fixture files with it.
//
// Callers think in engine coordinates only (y up, column vectors, times in
// seconds); the writer applies the inverse of every conversion the importer
// makes, so that the importer hands the engine exactly what was described:
//   positions          engine (x, y, z)  ->  file (-x, y, -z)
//   vertex normals     engine (x, y, z)  ->  file (x, -z, y)
//   rotation axes      engine (x, y, z)  ->  file (x, -y, z), same angle
//   texture vertices   engine (u, v)     ->  file (u, 1 - v, 0)
//   faces, tex faces   engine (a, b, c)  ->  file (a, c, b)
//   times              seconds           ->  ticks = seconds x frame speed x ticks per frame
//   skin matrices      engine E          ->  file rows of E·diag(-1, 1, -1, 1)
//   camera rotations   engine C          ->  file C·Rx(+90°) (the importer turns cameras by Rx(-90°))
//
// Winding: the engine draws a face from the side where its corners a, b, c
// run clockwise; its normal cross(a - b, c - b) points to that side.
//
// Scene::Write checks the whole description first and throws WriteError
// naming the object and the problem for anything the importer would reject,
// misread or silently drop (a face index outside the mesh, two keys on one
// tick, a parent or bone naming no node, a name the file cannot quote, ...).
// Nothing is written then.
//
// The output is deterministic: the same description gives the same bytes
// (numbers in fixed notation with a fixed number of decimals).

#include <deque>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "mas_math.h"

namespace mas {

class WriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A diffuse map: an image of the scene's directory with its tiling and
// offset (the engine keeps these in the texture, so materials that share an
// image share its placement: the last material written wins).
struct DiffuseMap {
    std::string bitmap;
    double uTiling = 1.0;
    double vTiling = 1.0;
    double uOffset = 0.0;
    double vOffset = 0.0;
};

// An environment (reflection) map added over the base texture, scaled by
// amount (0 to 1).
struct ReflectionMap {
    std::string bitmap;
    double amount = 1.0;
};

struct Material {
    std::string name;
    Vec3 ambient{0.2, 0.2, 0.2};
    Vec3 diffuse{0.8, 0.8, 0.8};
    Vec3 specular{0.0, 0.0, 0.0};
    Vec3 emission{0.0, 0.0, 0.0};
    double shine = 0.0;
    // Above 0 the material records a transparency (0 to 1).
    double transparency = 0.0;
    // Drawn as an additive glow without depth writes.
    bool lightBeam = false;
    std::optional<DiffuseMap> diffuseMap;
    std::optional<ReflectionMap> reflectionMap;
};

struct Face {
    int a = 0;
    int b = 0;
    int c = 0;
};

// A triangle mesh in the object's own coordinates.
struct Mesh {
    std::vector<Vec3> vertices;
    std::vector<Face> faces;
    // Texture vertices as the engine samples them (v = 0 is the image's top
    // row); |u| must stay at most 10 (the importer rescales larger ones).
    // Either both lists are empty, or there is one texture face per face.
    std::vector<Vec2> texVertices;
    std::vector<Face> texFaces;
    // Either empty or one per vertex. The engine lights with flat face
    // normals; these are kept by the importer with the faces only.
    std::vector<Vec3> normals;

    // Appends a vertex with its texture vertex (the two lists stay in step)
    // and answers its index.
    int AddVertex(const Vec3& position, const Vec2& uv)
    {
        vertices.push_back(position);
        texVertices.push_back(uv);
        return static_cast<int>(vertices.size()) - 1;
    }
    // Appends a face whose texture face uses the same indices.
    void AddFace(int a, int b, int c)
    {
        faces.push_back({a, b, c});
        texFaces.push_back({a, b, c});
    }
};

// The rest placement of a node: world (or parent-relative) = T·R·S.
struct Transform {
    Vec3 position;
    Quat rotation;
    Vec3 scale{1.0, 1.0, 1.0};
};

struct PositionKey {
    double time = 0.0;  // seconds
    Vec3 position;
};

struct RotationKey {
    double time = 0.0;  // seconds
    Quat rotation;      // the node's whole rotation at that time
};

// Keys of a node's motion. Times must rise strictly once rounded to ticks.
// A key at time 0 replaces the rest placement; without one the rest
// placement stands at time 0. The engine runs positions along a uniform
// Catmull-Rom curve (whose first segment it bends towards the track's last
// key: a second key one tick after the first hides that) and rotations by
// slerp along the shorter arc between neighbouring keys (so neighbouring
// keys must differ by less than half a turn).
struct Motion {
    std::vector<PositionKey> positions;
    std::vector<RotationKey> rotations;
};

// One frame of a mesh animation: the positions of all the mesh's vertices
// at time (> 0). The frames replace the mesh's own shape: before the first
// frame the mesh holds the first frame's shape. Frames carry no faces, so
// the importer keeps no per-face keys for them.
struct MorphFrame {
    double time = 0.0;
    std::vector<Vec3> vertices;
};

struct BoneWeight {
    int vertex = 0;
    double weight = 0.0;
};

// A bone of a skin: the node that moves it, its matrix at the bind pose
// (engine, affine and invertible) and the vertices it carries.
struct SkinBone {
    std::string node;
    Mat4 initMatrix;
    std::vector<BoneWeight> weights;
};

// A skin. Each frame the engine moves a weighted vertex P of the mesh to
// sum(weight · F·Sinv·Binv·G·inverse(init)·C · P) (G the bone node's world
// matrix, C initMatrix, Binv the inverse of the mesh's rest matrix, Sinv the
// inverse of its scale, F a translation built from the mesh node's position
// with its components permuted), then draws it with the mesh's world matrix.
// Placing the skinned mesh's node at the origin without rotation or scale
// makes F, Sinv and Binv the identity, so a vertex lands at
// G·inverse(init)·C·P: with C the identity and each init matrix the bone's
// world matrix at rest, the mesh follows its bones from its rest shape.
struct Skin {
    Mat4 initMatrix;
    std::vector<SkinBone> bones;
};

// A fire hung under the object: particles rising along the object's -z.
struct Fire {
    double size = 1.0;      // half-width of a particle (> 0)
    double lifetime = 1.0;  // seconds until a particle is reborn (> 0)
    int count = 50;         // particles (1 to 100000)
};

struct GeomObject {
    std::string name;
    std::string parent;  // a node's name, or empty for none
    Transform transform;
    std::optional<Mesh> mesh;       // none: an empty mesh (a node to hang things on)
    std::optional<int> material;    // index from Scene::AddMaterial; none: the default
    int castShadow = 1;             // 0 none, 1 short fade, 2 long fade
    bool receiveShadow = false;
    std::optional<Fire> fire;
    bool lightBeam = false;         // a light-beam cone along the object's +z
    Motion motion;
    std::vector<MorphFrame> morphFrames;
    std::optional<Skin> skin;
};

// A camera: it looks down its own -z with +y up. The rotation keys give that
// orientation directly; the writer adds the turn the importer takes off. It
// is the demo's camera from startTime to endTime (both included); the first
// camera in file order whose range holds a time wins.
struct Camera {
    std::string name;  // must not end in ".Target"
    Transform transform;
    Vec3 target;  // the target object's rest position (informative)
    // The horizontal field of view in radians (informative: the engine draws
    // every camera with its own fixed view).
    double fov = 75.0 * kPi / 180.0;
    std::optional<double> startTime;
    std::optional<double> endTime;
    Motion motion;
};

// An omni light: diffuse and specular colour (0 to 1), no ambient.
struct Light {
    std::string name;
    Vec3 position;
    Vec3 color{1.0, 1.0, 1.0};
    double intensity = 1.0;  // informative
    // Where the light has faded out (informative; none: not written).
    std::optional<double> range;
    std::vector<PositionKey> positions;
};

class Scene {
public:
    // Frames per second and ticks per frame of the file's time base.
    void SetTimeBase(int frameSpeed, int ticksPerFrame);
    // Decimals of positions and vertices (4 by default; 1 to 9): more keep
    // small models exact.
    void SetPositionDecimals(int decimals) { mPositionDecimals = decimals; }
    // The scene length, written as the last frame.
    void SetLength(double seconds) { mLength = seconds; }
    void SetComment(std::string comment) { mComment = std::move(comment); }

    // Adds a material; the answer is its index for GeomObject::material.
    int AddMaterial(Material material);

    // Objects are written in the order they are added: the engine draws
    // geometry and binds lights in file order (only the first four lights
    // light a frame). The references stay valid while the scene lives.
    GeomObject& AddObject(std::string name);
    Camera& AddCamera(std::string name);
    Light& AddLight(std::string name);

    // Ticks of a time, rounded to the nearest tick.
    long long Ticks(double seconds) const;

    // Checks the scene and writes it; throws WriteError.
    void Write(std::ostream& out) const;
    std::string ToString() const;
    // Writes the file at path; throws WriteError, also when the file cannot
    // be written.
    void WriteFile(const std::string& path) const;

    const std::deque<GeomObject>& Objects() const { return mObjects; }
    const std::deque<Camera>& Cameras() const { return mCameras; }
    const std::deque<Light>& Lights() const { return mLights; }
    const std::vector<Material>& Materials() const { return mMaterials; }

private:
    enum class Kind { kObject, kCamera, kLight };
    struct Entry {
        Kind kind;
        std::size_t index;
    };

    void Check() const;
    void WriteText(std::string& out) const;

    int mFrameSpeed = 30;
    int mTicksPerFrame = 160;
    int mPositionDecimals = 4;
    double mLength = 0.0;
    std::string mComment;
    std::vector<Material> mMaterials;
    std::deque<GeomObject> mObjects;
    std::deque<Camera> mCameras;
    std::deque<Light> mLights;
    std::vector<Entry> mOrder;
};

}  // namespace mas
