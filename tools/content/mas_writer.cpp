/*
 * Checks a scene description and writes it as the keyword text the engine's importer reads.
 * Callers fill a Scene through SetTimeBase and the Add methods, which record the order of objects,
 * cameras and lights in mOrder. ToString first runs Check, which throws WriteError at the first
 * problem found, and only then WriteText, which emits the scene header, the material list and
 * every node in that order. Anonymous helpers map engine coordinates to the file's and format
 * numbers through the small Text class. Write and WriteFile build the whole text before touching
 * their output.
 */
#include "mas_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <set>

namespace mas {
namespace {

// Decimals of each kind of number in the file (positions: the scene's
// setting).
constexpr int kTexDecimals = 5;
// Decimals for axes, angles, normals, matrix rows and the field of view; the next line's count
// serves colours, shine, transparency, intensity, fire settings, reflection amount, bone weights
// and the fixed camera near and far distances.
constexpr int kDirectionDecimals = 6;
constexpr int kValueDecimals = 4;

// Numbers beyond this are refused: they would only arise from a broken
// description, and fixed notation would make them unreadable.
constexpr double kLargest = 1.0e7;

// The importer rescales a face's texture vertices when the first corner's
// |u| is above this.
constexpr double kLargestU = 10.0;

// Limits enforced by Check: vertices per mesh (indices 0 to 65535), particles per fire, and the
// smallest |determinant| of a skin or bone matrix's 3×3 block below which it counts as not
// invertible.
constexpr int kMaxVertices = 65536;
constexpr int kMaxFireParticles = 100000;
constexpr double kSmallestDeterminant = 1.0e-4;

// Every check failure comes through here, so messages read "what: problem", e.g. "object 'Box':
// the scale must be finite and not 0 on any axis".
[[noreturn]] void Fail(const std::string& what, const std::string& problem)
{
    throw WriteError(what + ": " + problem);
}

std::string Quoted(const std::string& name) { return "'" + name + "'"; }

// Checks all four components; one NaN or infinity anywhere refuses the whole rotation.
bool Finite(const Quat& q)
{
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}
// A quaternion that can be normalised into a rotation.
bool ValidRotation(const Quat& q)
{
    // The all-zero quaternion is refused because Normalized would quietly turn it into the
    // identity instead of failing.
    return Finite(q) && (q.x != 0.0 || q.y != 0.0 || q.z != 0.0 || q.w != 0.0);
}
// NaN and infinities fail isfinite; the bound is inclusive, so 1e7 passes and 1.00001e7 is
// refused.
bool InRange(double v) { return std::isfinite(v) && std::fabs(v) <= kLargest; }
bool InRange(const Vec3& v) { return InRange(v.x) && InRange(v.y) && InRange(v.z); }

// A text the file can carry between quotes.
void CheckText(const std::string& what, const std::string& text, bool mayBeEmpty)
{
    // mayBeEmpty lets the scene comment and material names be empty; node names, parents, bone
    // nodes and bitmaps may not.
    if (!mayBeEmpty && text.empty())
        Fail(what, "the name is empty");
    for (const char c : text)
        if (c == '"' || c == '\n' || c == '\r' || c == '\0')
            Fail(what, "the text " + Quoted(text) +
                           " holds a quote, a line break or a NUL, which the file cannot carry");
}

// Case-insensitive test for a ".target" ending with at least one character before it: ".Target"
// alone gives false, "Cam.TARGET" gives true.
bool EndsWithTarget(const std::string& name)
{
    static const std::string kSuffix = ".target";
    if (name.size() <= kSuffix.size())
        return false;
    for (std::size_t i = 0; i < kSuffix.size(); ++i) {
        char c = name[name.size() - kSuffix.size() + i];
        // Only ASCII A–Z are lowered; other bytes are compared as they stand.
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != kSuffix[i])
            return false;
    }
    return true;
}

// ----- conversions from the engine's coordinates to the file's -----

Vec3 FilePosition(const Vec3& p) { return {-p.x, p.y, -p.z}; }
// Normals are not mapped like positions: (x, y, z) becomes (x, −z, y), while positions become (−x,
// y, −z) and rotation axes only flip y, so each kind of vector must go through its own function.
Vec3 FileNormal(const Vec3& n) { return {n.x, -n.z, n.y}; }
Vec3 FileAxis(const Vec3& a) { return {a.x, -a.y, a.z}; }

// The importer turns every camera rotation it reads by Rx(-90°) on the
// right; the file carries the camera's orientation turned by Rx(+90°).
Quat FileCameraRotation(const Quat& q) { return q * Quat::AxisAngle(Vec3(1.0, 0.0, 0.0), kPi / 2.0); }

// A skin or bone matrix E is read as rows, transposed and multiplied by
// diag(-1, 1, -1, 1) on the right: the file carries E·diag(-1, 1, -1, 1).
Vec3 FileMatrixRow(const Mat4& e, int row)
{
    // Column k of E becomes the file's row k, with columns 0 and 2 negated, which is E·diag(−1, 1,
    // −1, 1) read row-wise. Example: the identity gives rows (−1, 0, 0), (0, 1, 0), (0, 0, −1),
    // (0, 0, 0).
    const Vec3 column = e.Column(row);
    return (row == 0 || row == 2) ? -column : column;
}

// ----- text -----

class Text {
public:
    // Text appends to the caller's string through a reference, so that string must outlive it;
    // nothing already written is ever changed.
    Text(std::string& out, int positionDecimals) : positionDecimals(positionDecimals), out(out) {}

    // The scene's position decimals, held to 1 through 9 by Check; used for positions, the
    // camera's target distance and light ranges.
    const int positionDecimals;

    void Indent(int depth) { out.append(static_cast<std::size_t>(depth), '\t'); }
    void Word(const char* word) { out += word; }
    void Tab() { out += '\t'; }
    void End() { out += '\n'; }
    void Quote(const std::string& text)
    {
        out += '"';
        out += text;
        out += '"';
    }
    void Int(long long v)
    {
        // 32 bytes hold any long long, whose longest form is 20 characters.
        char buffer[32];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
        out.append(buffer, result.ptr);
    }
    // Fixed notation; a value that rounds to zero is written without sign.
    void Number(double v, int decimals)
    {
        // Numbers that passed Check stay within a few times 1e7, so even with 9 decimals the fixed
        // text is around 20 characters, well inside the buffer.
        char buffer[64];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, decimals);
        const char* begin = buffer;
        const char* end = result.ptr;
        // Example: −0.00001 with 4 decimals prints "-0.0000", which is written as "0.0000"; −0.5
        // keeps its sign.
        if (*begin == '-' && std::all_of(begin + 1, end, [](char c) { return c == '0' || c == '.'; }))
            ++begin;
        out.append(begin, end);
    }
    void Vector(const Vec3& v, int decimals)
    {
        Tab();
        Number(v.x, decimals);
        Tab();
        Number(v.y, decimals);
        Tab();
        Number(v.z, decimals);
    }

    // A keyword line: depth tabs, the keyword, then what the caller adds.
    void Key(int depth, const char* keyword)
    {
        // Key adds no separator: callers follow it with Tab, a space or Vector, which puts a tab
        // before each component.
        Indent(depth);
        Word(keyword);
    }
    // Each Open must be matched by a Close at the same depth; the writers below pair them by hand,
    // so an early return between them would leave a block open.
    void Open(int depth, const char* keyword)
    {
        Key(depth, keyword);
        Word(" {");
        End();
    }
    void Close(int depth)
    {
        Indent(depth);
        Word("}");
        End();
    }
    void KeyVector(int depth, const char* keyword, const Vec3& v, int decimals)
    {
        Key(depth, keyword);
        Vector(v, decimals);
        End();
    }
    void KeyNumber(int depth, const char* keyword, double v, int decimals)
    {
        Key(depth, keyword);
        Tab();
        Number(v, decimals);
        End();
    }
    void KeyInt(int depth, const char* keyword, long long v)
    {
        Key(depth, keyword);
        Tab();
        Int(v);
        End();
    }
    // The text goes between plain double quotes with no escaping, which is why CheckText refuses
    // quotes and line breaks in every name.
    void KeyQuote(int depth, const char* keyword, const std::string& text)
    {
        Key(depth, keyword);
        Word(" ");
        Quote(text);
        End();
    }

private:
    std::string& out;
};

// The axis and angle a rotation is written with (file axis, radians).
void FileAxisAngle(const Quat& q, Vec3& axis, double& angle)
{
    // ToAxisAngle gives a unit axis and an angle in [0, π], the identity giving a zero axis and
    // angle 0; only the axis is mapped. Example: 90° about engine +y is written as axis (0, −1,
    // 0), angle 1.570796.
    Vec3 engineAxis;
    q.ToAxisAngle(engineAxis, angle);
    axis = FileAxis(engineAxis);
}

// The node transform block: rows of the placement as the file states it
// (informative), then the lines the importer reads.
void WriteNodeTM(Text& t, int depth, const std::string& name, const Vec3& position, const Quat& rotation,
                 const std::optional<Vec3>& scale)
{
    // The informative rows are composed from the file-side values, rebuilding the rotation from
    // the written axis and angle (a zero axis gives the identity), so they agree with the TM_POS,
    // TM_ROTAXIS and TM_ROTANGLE lines that follow.
    const Vec3 filePosition = FilePosition(position);
    Vec3 axis;
    double angle = 0.0;
    FileAxisAngle(rotation, axis, angle);
    const Vec3 s = scale.value_or(Vec3(1.0, 1.0, 1.0));
    const Mat4 rows = Mat4::Compose(filePosition, Quat::AxisAngle(axis, angle), s);

    t.Open(depth, "*NODE_TM");
    t.KeyQuote(depth + 1, "*NODE_NAME", name);
    // TM_ROWk carries column k of the composed matrix, so the four lines lay out its transpose and
    // TM_ROW3 holds the translation.
    static const char* const kRows[4] = {"*TM_ROW0", "*TM_ROW1", "*TM_ROW2", "*TM_ROW3"};
    for (int k = 0; k < 4; ++k)
        t.KeyVector(depth + 1, kRows[k], rows.Column(k), kDirectionDecimals);
    t.KeyVector(depth + 1, "*TM_POS", filePosition, t.positionDecimals);
    t.KeyVector(depth + 1, "*TM_ROTAXIS", axis, kDirectionDecimals);
    t.KeyNumber(depth + 1, "*TM_ROTANGLE", angle, kDirectionDecimals);
    // Scale lines appear only when a scale is given; the camera's target node passes none. The
    // scale axis is always written as the zero axis with angle 0.
    if (scale) {
        t.KeyVector(depth + 1, "*TM_SCALE", *scale, kDirectionDecimals);
        t.KeyVector(depth + 1, "*TM_SCALEAXIS", Vec3(), kDirectionDecimals);
        t.KeyNumber(depth + 1, "*TM_SCALEAXISANG", 0.0, kDirectionDecimals);
    }
    t.Close(depth);
}

void WriteMatrixRows(Text& t, int depth, const Mat4& e)
{
    static const char* const kRows[4] = {"*TM_ROW0", "*TM_ROW1", "*TM_ROW2", "*TM_ROW3"};
    for (int k = 0; k < 4; ++k)
        t.KeyVector(depth, kRows[k], FileMatrixRow(e, k), kDirectionDecimals);
}

}  // namespace

// Stored without checks; Check refuses either value at 0 or below, and Ticks multiplies by both.
void Scene::SetTimeBase(int frameSpeed, int ticksPerFrame)
{
    mFrameSpeed = frameSpeed;
    mTicksPerFrame = ticksPerFrame;
}

// The returned index is what GeomObject::material refers to; Check confirms it lies within the
// list.
int Scene::AddMaterial(Material material)
{
    mMaterials.push_back(std::move(material));
    return static_cast<int>(mMaterials.size()) - 1;
}

// mOrder records the kind and index of every node, so WriteText emits objects, cameras and lights
// interleaved in the order they were added.
GeomObject& Scene::AddObject(std::string name)
{
    mObjects.emplace_back();
    mObjects.back().name = std::move(name);
    mOrder.push_back({Kind::kObject, mObjects.size() - 1});
    return mObjects.back();
}

Camera& Scene::AddCamera(std::string name)
{
    mCameras.emplace_back();
    mCameras.back().name = std::move(name);
    mOrder.push_back({Kind::kCamera, mCameras.size() - 1});
    return mCameras.back();
}

Light& Scene::AddLight(std::string name)
{
    mLights.emplace_back();
    mLights.back().name = std::move(name);
    mOrder.push_back({Kind::kLight, mLights.size() - 1});
    return mLights.back();
}

// Seconds to ticks, rounded to the nearest. Example: 30 frames per second at 160 ticks per frame
// turns 1.5 s into 7200 ticks.
long long Scene::Ticks(double seconds) const
{
    return std::llround(seconds * static_cast<double>(mFrameSpeed) * static_cast<double>(mTicksPerFrame));
}

// ----- checking -----

namespace {

// Times of one key list: finite, not negative, fitting the file's integers,
// strictly rising once rounded to ticks.
template <typename Keys, typename TicksOf>
void CheckTimes(const std::string& what, const char* kind, const Keys& keys, TicksOf ticksOf, bool positive)
{
    // Starting at −1 lets the first key lie on tick 0 when times need not be positive.
    long long previous = -1;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const double time = keys[i].time;
        if (!std::isfinite(time) || time < 0.0 || (positive && time <= 0.0))
            Fail(what, std::string(kind) + " " + std::to_string(i) + " has the time " + std::to_string(time) +
                           (positive ? " (times must be above 0)" : " (times must be 0 or more)"));
        // Rounding can merge distinct times. Example: at 4800 ticks per second, keys at 0.0 s and
        // 0.0001 s both land on tick 0, so the second is refused.
        const long long ticks = ticksOf(time);
        if (ticks > std::numeric_limits<int>::max())
            Fail(what, std::string(kind) + " " + std::to_string(i) + " lies beyond the file's largest tick count");
        if (ticks <= previous)
            Fail(what, std::string(kind) + " " + std::to_string(i) +
                           " is not later than the one before it on the tick " + std::to_string(ticks) +
                           " (two keys on one tick are refused by the importer)");
        previous = ticks;
    }
}

void CheckMotion(const std::string& what, const Motion& motion, const Scene& scene)
{
    // Wraps Ticks so CheckTimes can take it as a plain callable.
    const auto ticks = [&](double t) { return scene.Ticks(t); };
    CheckTimes(what, "position key", motion.positions, ticks, false);
    CheckTimes(what, "rotation key", motion.rotations, ticks, false);
    for (const PositionKey& k : motion.positions)
        if (!InRange(k.position))
            Fail(what, "a position key is not a finite position within range");
    for (const RotationKey& k : motion.rotations)
        if (!ValidRotation(k.rotation))
            Fail(what, "a rotation key is not a finite rotation");
}

void CheckTransform(const std::string& what, const Vec3& position, const Quat& rotation, const Vec3& scale)
{
    if (!InRange(position))
        Fail(what, "the position is not finite or out of range");
    if (!ValidRotation(rotation))
        Fail(what, "the rotation is not a finite rotation");
    // Each scale component must be finite, within range and nonzero; negative components are
    // allowed.
    if (!InRange(scale) || scale.x == 0.0 || scale.y == 0.0 || scale.z == 0.0)
        Fail(what, "the scale must be finite and not 0 on any axis");
}

void CheckMatrix(const std::string& what, const Mat4& e)
{
    for (const double v : e.m)
        if (!InRange(v))
            Fail(what, "holds a number that is not finite or out of range");
    // Only an affine matrix can be written, since the file carries three numbers per row.
    if (!e.IsAffine())
        Fail(what, "must have the bottom row (0, 0, 0, 1): the file carries no other");
    if (std::fabs(e.Determinant3()) < kSmallestDeterminant)
        Fail(what, "cannot be inverted, which the importer requires");
}

void CheckMesh(const std::string& what, const Mesh& mesh)
{
    const std::size_t n = mesh.vertices.size();
    if (n > static_cast<std::size_t>(kMaxVertices))
        Fail(what, "the mesh has " + std::to_string(n) + " vertices; a mesh holds at most 65536");
    for (const Vec3& v : mesh.vertices)
        if (!InRange(v))
            Fail(what, "a vertex is not finite or out of range");
    for (std::size_t i = 0; i < mesh.faces.size(); ++i) {
        const Face& f = mesh.faces[i];
        for (const int index : {f.a, f.b, f.c})
            if (index < 0 || static_cast<std::size_t>(index) >= n)
                Fail(what, "face " + std::to_string(i) + " uses the vertex " + std::to_string(index) +
                               " of a mesh with " + std::to_string(n) + " vertices");
    }
    // Texture vertices and texture faces come as a pair: both lists empty or both filled.
    if (mesh.texVertices.empty() != mesh.texFaces.empty())
        Fail(what, "texture vertices and texture faces come together: one list is empty, the other is not");
    // One texture face per geometric face, matched by index.
    if (!mesh.texFaces.empty() && mesh.texFaces.size() != mesh.faces.size())
        Fail(what, "there are " + std::to_string(mesh.texFaces.size()) + " texture faces for " +
                       std::to_string(mesh.faces.size()) + " faces");
    for (std::size_t i = 0; i < mesh.texVertices.size(); ++i) {
        const Vec2& uv = mesh.texVertices[i];
        if (!InRange(uv.u) || !InRange(uv.v))
            Fail(what, "texture vertex " + std::to_string(i) + " is not finite or out of range");
        if (std::fabs(uv.u) > kLargestU)
            Fail(what, "texture vertex " + std::to_string(i) +
                           " has |u| above 10, which the importer would divide by 360; use the map's tiling instead");
    }
    for (std::size_t i = 0; i < mesh.texFaces.size(); ++i) {
        const Face& f = mesh.texFaces[i];
        for (const int index : {f.a, f.b, f.c})
            if (index < 0 || static_cast<std::size_t>(index) >= mesh.texVertices.size())
                Fail(what, "texture face " + std::to_string(i) + " uses the texture vertex " + std::to_string(index) +
                               " of " + std::to_string(mesh.texVertices.size()));
    }
    // Normals are optional; when given there must be exactly one per vertex, matched by index.
    if (!mesh.normals.empty() && mesh.normals.size() != n)
        Fail(what, "there are " + std::to_string(mesh.normals.size()) + " normals for " + std::to_string(n) +
                       " vertices");
    for (const Vec3& v : mesh.normals)
        if (!InRange(v))
            Fail(what, "a normal is not finite");
}

bool InUnitRange(const Vec3& c)
{
    // Colour components must lie in [0, 1], both ends included.
    return InRange(c) && c.x >= 0.0 && c.x <= 1.0 && c.y >= 0.0 && c.y <= 1.0 && c.z >= 0.0 && c.z <= 1.0;
}

}  // namespace

void Scene::Check() const
{
    if (mPositionDecimals < 1 || mPositionDecimals > 9)
        Fail("scene", "positions are written with 1 to 9 decimals");
    if (mFrameSpeed <= 0 || mTicksPerFrame <= 0)
        Fail("scene", "the frame speed and the ticks per frame must be above 0");
    // Length times frame speed becomes the scene's last frame in WriteText, e.g. 60 s at 30 frames
    // per second gives 1800, so it must fit an int.
    if (!std::isfinite(mLength) || mLength < 0.0 || mLength * mFrameSpeed > std::numeric_limits<int>::max())
        Fail("scene", "the length must be finite, 0 or more and within the file's frame count");
    CheckText("scene comment", mComment, true);

    for (std::size_t i = 0; i < mMaterials.size(); ++i) {
        const Material& m = mMaterials[i];
        const std::string what = "material " + std::to_string(i) + " " + Quoted(m.name);
        CheckText(what, m.name, true);
        for (const Vec3* c : {&m.ambient, &m.diffuse, &m.specular, &m.emission})
            if (!InUnitRange(*c))
                Fail(what, "colour components must lie between 0 and 1");
        if (!InRange(m.shine))
            Fail(what, "the shine is not finite");
        if (!std::isfinite(m.transparency) || m.transparency < 0.0 || m.transparency > 1.0)
            Fail(what, "the transparency must lie between 0 and 1");
        if (m.diffuseMap) {
            const DiffuseMap& d = *m.diffuseMap;
            CheckText(what + " diffuse map", d.bitmap, false);
            for (const double v : {d.uTiling, d.vTiling, d.uOffset, d.vOffset})
                if (!InRange(v))
                    Fail(what, "the diffuse map's tiling and offset must be finite");
        }
        if (m.reflectionMap) {
            CheckText(what + " reflection map", m.reflectionMap->bitmap, false);
            if (!std::isfinite(m.reflectionMap->amount) || m.reflectionMap->amount < 0.0 ||
                m.reflectionMap->amount > 1.0)
                Fail(what, "the reflection amount must lie between 0 and 1");
        }
    }

    // Node names: the importer finds parents and bones by name, so every
    // name names one node. A camera's node ends up named after its target.
    std::map<std::string, std::string> owners;  // name -> what
    // Only objects and lights can be parents or bones; a camera's name is never added here.
    std::set<std::string> linkable;             // objects and lights
    const auto claim = [&](const std::string& name, const std::string& what) {
        // The first claim of a name wins; a later one fails with both owners named in the message.
        const auto [it, fresh] = owners.emplace(name, what);
        if (!fresh)
            Fail(what, "the name " + Quoted(name) + " is also the name of " + it->second);
    };
    for (const GeomObject& o : mObjects) {
        const std::string what = "object " + Quoted(o.name);
        CheckText(what, o.name, false);
        claim(o.name, what);
        linkable.insert(o.name);
    }
    for (const Light& l : mLights) {
        const std::string what = "light " + Quoted(l.name);
        CheckText(what, l.name, false);
        claim(l.name, what);
        linkable.insert(l.name);
    }
    for (const Camera& c : mCameras) {
        const std::string what = "camera " + Quoted(c.name);
        CheckText(what, c.name, false);
        if (EndsWithTarget(c.name))
            Fail(what,
                 "a camera's name must not end in \".Target\": the importer would take its keys for the target's");
        // A camera claims its name plus ".Target", not its own name, because its target node is
        // written under that name: camera "Cam" collides with an object "Cam.Target", not with one
        // called "Cam".
        claim(c.name + ".Target", what);
    }

    // Only objects go into this map, so a parent chain that reaches a light ends there, lights
    // carrying no parent.
    std::map<std::string, const GeomObject*> byName;
    for (const GeomObject& o : mObjects)
        byName[o.name] = &o;

    for (const GeomObject& o : mObjects) {
        const std::string what = "object " + Quoted(o.name);
        if (!o.parent.empty()) {
            CheckText(what + " parent", o.parent, false);
            if (linkable.count(o.parent) == 0)
                Fail(what, "the parent " + Quoted(o.parent) + " names no object or light of the scene");
            // Follow the chain: it must end at a root.
            std::set<std::string> seen{o.name};
            std::string up = o.parent;
            while (!up.empty()) {
                if (!seen.insert(up).second)
                    Fail(what, "the parents form a loop through " + Quoted(up));
                const auto it = byName.find(up);
                // A name not in the map ends the walk; the direct parent has already been
                // confirmed as an object or light above.
                up = it == byName.end() ? std::string() : it->second->parent;
            }
        }
        if (o.material && (*o.material < 0 || static_cast<std::size_t>(*o.material) >= mMaterials.size()))
            Fail(what, "the material " + std::to_string(*o.material) + " is not one of the scene's " +
                           std::to_string(mMaterials.size()));
        // The shadow casting is written as it stands, so only 0, 1 and 2 are accepted.
        if (o.castShadow < 0 || o.castShadow > 2)
            Fail(what, "the shadow casting must be 0 (none), 1 (short fade) or 2 (long fade)");
        CheckTransform(what, o.transform.position, o.transform.rotation, o.transform.scale);
        if (o.mesh)
            CheckMesh(what, *o.mesh);
        if (o.fire) {
            const Fire& f = *o.fire;
            if (!InRange(f.size) || f.size <= 0.0)
                Fail(what, "the fire's size must be above 0");
            if (!InRange(f.lifetime) || f.lifetime <= 0.0)
                Fail(what, "the fire's lifetime must be above 0");
            if (f.count < 1 || f.count > kMaxFireParticles)
                Fail(what, "the fire's particle count must lie between 1 and 100000");
        }
        CheckMotion(what, o.motion, *this);

        // Zero without a mesh, so mesh animation and skins both need a mesh with at least one
        // vertex.
        const std::size_t vertexCount = o.mesh ? o.mesh->vertices.size() : 0;
        if (!o.morphFrames.empty()) {
            if (vertexCount == 0)
                Fail(what, "a mesh animation needs the object's mesh with its vertices");
            // Frame times must be above 0, not merely 0 or more, and rise strictly once turned
            // into ticks.
            CheckTimes(what, "mesh animation frame", o.morphFrames, [&](double t) { return Ticks(t); }, true);
            for (std::size_t i = 0; i < o.morphFrames.size(); ++i) {
                const MorphFrame& f = o.morphFrames[i];
                // Each frame supplies a full replacement for every vertex of the base mesh, in the
                // same order.
                if (f.vertices.size() != vertexCount)
                    Fail(what, "mesh animation frame " + std::to_string(i) + " has " +
                                   std::to_string(f.vertices.size()) + " vertices for a mesh of " +
                                   std::to_string(vertexCount));
                for (const Vec3& v : f.vertices)
                    if (!InRange(v))
                        Fail(what, "a vertex of mesh animation frame " + std::to_string(i) +
                                       " is not finite or out of range");
            }
        }
        if (o.skin) {
            if (vertexCount == 0)
                Fail(what, "a skin needs the object's mesh with its vertices");
            CheckMatrix(what + " skin's initial matrix", o.skin->initMatrix);
            for (std::size_t b = 0; b < o.skin->bones.size(); ++b) {
                const SkinBone& bone = o.skin->bones[b];
                const std::string boneWhat = what + " bone " + std::to_string(b) + " " + Quoted(bone.node);
                CheckText(boneWhat, bone.node, false);
                if (linkable.count(bone.node) == 0)
                    Fail(boneWhat, "the bone's node names no object or light of the scene");
                CheckMatrix(boneWhat + " initial matrix", bone.initMatrix);
                for (const BoneWeight& w : bone.weights) {
                    // Vertex indices must fall within the mesh; weights only need to be finite and
                    // are not checked for sign or sum.
                    if (w.vertex < 0 || static_cast<std::size_t>(w.vertex) >= vertexCount)
                        Fail(boneWhat, "weighs the vertex " + std::to_string(w.vertex) + " of a mesh with " +
                                           std::to_string(vertexCount) + " vertices");
                    if (!InRange(w.weight))
                        Fail(boneWhat, "a weight is not finite");
                }
            }
        }
    }

    for (const Camera& c : mCameras) {
        const std::string what = "camera " + Quoted(c.name);
        CheckTransform(what, c.transform.position, c.transform.rotation, c.transform.scale);
        if (!InRange(c.target))
            Fail(what, "the target is not finite or out of range");
        // The field of view is in radians, strictly between 0 and π.
        if (!std::isfinite(c.fov) || c.fov <= 0.0 || c.fov >= kPi)
            Fail(what, "the field of view must lie between 0 and half a turn");
        // Start and end are optional and checked separately; a start equal to the end is allowed.
        for (const std::optional<double>* t : {&c.startTime, &c.endTime})
            if (*t && (!std::isfinite(**t) || **t < 0.0 || Ticks(**t) > std::numeric_limits<int>::max()))
                Fail(what, "the active range must lie between 0 and the file's largest tick count");
        if (c.startTime && c.endTime && *c.startTime > *c.endTime)
            Fail(what, "the active range starts after it ends");
        CheckMotion(what, c.motion, *this);
    }

    for (const Light& l : mLights) {
        const std::string what = "light " + Quoted(l.name);
        if (!InRange(l.position))
            Fail(what, "the position is not finite or out of range");
        if (!InUnitRange(l.color))
            Fail(what, "colour components must lie between 0 and 1");
        if (!InRange(l.intensity))
            Fail(what, "the intensity is not finite");
        if (l.range && (!InRange(*l.range) || *l.range <= 0.0))
            Fail(what, "the range must be finite and above 0");
        // Lights carry only position keys, wrapped in a Motion without rotations so CheckMotion
        // applies unchanged.
        Motion motion;
        motion.positions = l.positions;
        CheckMotion(what, motion, *this);
    }
}

// ----- writing -----

namespace {

void WriteMotion(Text& t, const Scene& scene, const std::string& name, const Motion& motion, bool camera)
{
    // A node without keys gets no animation block at all.
    if (motion.positions.empty() && motion.rotations.empty())
        return;
    t.Open(1, "*TM_ANIMATION");
    t.KeyQuote(2, "*NODE_NAME", name);
    if (!motion.positions.empty()) {
        t.Open(2, "*CONTROL_POS_TRACK");
        t.Open(3, "*SAMPLES");
        for (const PositionKey& k : motion.positions) {
            t.Indent(4);
            // Key times are written in ticks, not seconds or frames.
            t.Int(scene.Ticks(k.time));
            t.Vector(FilePosition(k.position), t.positionDecimals);
            t.End();
        }
        t.Close(3);
        t.Close(2);
    }
    if (!motion.rotations.empty()) {
        t.Open(2, "*CONTROL_ROT_TRACK");
        t.Open(3, "*SAMPLES");
        for (const RotationKey& k : motion.rotations) {
            Vec3 axis;
            double angle = 0.0;
            // Camera rotation keys get the same extra turn as the camera's node in WriteCamera, so
            // the keys and the static placement stay in one frame.
            FileAxisAngle(camera ? FileCameraRotation(k.rotation) : k.rotation, axis, angle);
            t.Indent(4);
            t.Int(scene.Ticks(k.time));
            t.Vector(axis, kDirectionDecimals);
            t.Tab();
            t.Number(angle, kDirectionDecimals);
            t.End();
        }
        t.Close(3);
        t.Close(2);
    }
    t.Close(1);
}

void WriteMeshVertices(Text& t, int depth, const std::vector<Vec3>& vertices)
{
    t.Open(depth, "*MESH_VERTEX_LIST");
    for (const Vec3& v : vertices) {
        t.Indent(depth + 1);
        // Each vertex goes through FilePosition and is written with the scene's position decimals.
        const Vec3 p = FilePosition(v);
        t.Number(p.x, t.positionDecimals);
        t.Tab();
        t.Number(p.y, t.positionDecimals);
        t.Tab();
        t.Number(p.z, t.positionDecimals);
        t.End();
    }
    t.Close(depth);
}

void WriteFaces(Text& t, int depth, const char* keyword, const std::vector<Face>& faces)
{
    t.Open(depth, keyword);
    for (const Face& f : faces) {
        t.Indent(depth + 1);
        // Corners are written as a, c, b, which reverses each face's winding in the file; texture
        // faces use this function too, so their corners stay matched with the geometry's.
        t.Int(f.a);
        t.Tab();
        t.Int(f.c);
        t.Tab();
        t.Int(f.b);
        t.End();
    }
    t.Close(depth);
}

void WriteMesh(Text& t, const Mesh& mesh)
{
    t.Open(1, "*MESH");
    // The base mesh is always stamped at time 0.
    t.KeyInt(2, "*TIMEVALUE", 0);
    t.KeyInt(2, "*MESH_NUMVERTEX", static_cast<long long>(mesh.vertices.size()));
    t.KeyInt(2, "*MESH_NUMFACES", static_cast<long long>(mesh.faces.size()));
    WriteMeshVertices(t, 2, mesh.vertices);
    WriteFaces(t, 2, "*MESH_FACE_LIST", mesh.faces);
    if (!mesh.texVertices.empty()) {
        t.KeyInt(2, "*MESH_NUMTVERTEX", static_cast<long long>(mesh.texVertices.size()));
        // The mapping channel block is opened by hand here and closed by the Close at depth 2
        // after the texture face list.
        t.Key(2, "*MESH_MAPPINGCHANNEL");
        t.Word(" 1 {");
        t.End();
        t.Open(3, "*MESH_TVERTLIST");
        for (const Vec2& uv : mesh.texVertices) {
            t.Indent(4);
            t.Number(uv.u, kTexDecimals);
            t.Tab();
            // v is flipped: 0.25 is written as 0.75; the third texture coordinate is always 0.
            t.Number(1.0 - uv.v, kTexDecimals);
            t.Tab();
            t.Number(0.0, kTexDecimals);
            t.End();
        }
        t.Close(3);
        WriteFaces(t, 3, "*MESH_TFACELIST", mesh.texFaces);
        t.Close(2);
    }
    if (!mesh.normals.empty()) {
        t.Open(2, "*MESH_NORMALS");
        for (std::size_t i = 0; i < mesh.normals.size(); ++i) {
            t.Key(3, "*MESH_VERTEXNORMAL");
            t.Tab();
            t.Int(static_cast<long long>(i));
            // Each normal line carries its vertex index, then the normal mapped by FileNormal.
            t.Vector(FileNormal(mesh.normals[i]), kDirectionDecimals);
            t.End();
        }
        t.Close(2);
    }
    t.Close(1);
}

void WriteObject(Text& t, const Scene& scene, const GeomObject& o)
{
    t.Open(0, "*GEOMOBJECT");
    t.KeyQuote(1, "*NODE_NAME", o.name);
    if (!o.parent.empty())
        t.KeyQuote(1, "*NODE_PARENT", o.parent);
    WriteNodeTM(t, 1, o.name, o.transform.position, o.transform.rotation, o.transform.scale);
    if (o.mesh)
        WriteMesh(t, *o.mesh);
    // Receiving shadows is a flag written as 0 or 1.
    t.KeyInt(1, "*PROP_CASTSHADOW", o.castShadow);
    t.KeyInt(1, "*PROP_RECVSHADOW", o.receiveShadow ? 1 : 0);
    if (o.material)
        t.KeyInt(1, "*MATERIAL_REF", *o.material);
    if (o.fire) {
        t.Key(1, "*NODE_FIRE");
        t.Tab();
        t.Number(o.fire->size, kValueDecimals);
        t.Tab();
        t.Number(o.fire->lifetime, kValueDecimals);
        t.Tab();
        t.Int(o.fire->count);
        t.End();
    }
    if (o.lightBeam)
        t.KeyInt(1, "*NODE_LIGHTBEAM", 1);
    WriteMotion(t, scene, o.name, o.motion, false);

    if (!o.morphFrames.empty()) {
        t.Open(1, "*MESH_ANIMATION");
        for (const MorphFrame& f : o.morphFrames) {
            // Each mesh animation frame is a mesh block holding only its time in ticks and its
            // vertex list, with a face count of 0.
            t.Open(2, "*MESH");
            t.KeyInt(3, "*TIMEVALUE", scene.Ticks(f.time));
            t.KeyInt(3, "*MESH_NUMVERTEX", static_cast<long long>(f.vertices.size()));
            t.KeyInt(3, "*MESH_NUMFACES", 0);
            WriteMeshVertices(t, 3, f.vertices);
            t.Close(2);
        }
        t.Close(1);
    }

    if (o.skin) {
        t.Open(1, "*MESH_SKIN_MODIFIER");
        t.Open(2, "*SKIN_INIT_TM");
        // The skin's and bones' initial matrices both pass through FileMatrixRow, so their columns
        // 0 and 2 are negated alike.
        WriteMatrixRows(t, 3, o.skin->initMatrix);
        t.Close(2);
        for (const SkinBone& bone : o.skin->bones) {
            t.Open(2, "*SKIN_BONE");
            t.KeyQuote(3, "*BONE_NAME", bone.node);
            t.Open(3, "*BONE_INIT_TM");
            WriteMatrixRows(t, 4, bone.initMatrix);
            t.Close(3);
            t.Open(3, "*BONE_VERTICES");
            for (const BoneWeight& w : bone.weights) {
                t.Indent(4);
                t.Int(w.vertex);
                t.Tab();
                t.Number(w.weight, kValueDecimals);
                t.End();
            }
            t.Close(3);
            t.Close(2);
        }
        t.Close(1);
    }
    t.Close(0);
}

void WriteCamera(Text& t, const Scene& scene, const Camera& c)
{
    t.Open(0, "*CAMERAOBJECT");
    t.KeyQuote(1, "*NODE_NAME", c.name);
    t.Key(1, "*CAMERA_TYPE");
    // Every camera is written as a target camera: a second node transform named after the camera
    // plus ".Target" carries the target position with no rotation and no scale lines, the name
    // Check reserved.
    t.Word(" Target");
    t.End();
    // The camera node's rotation gets the Rx(+90°) turn of FileCameraRotation, the same as its
    // rotation keys.
    WriteNodeTM(t, 1, c.name, c.transform.position, FileCameraRotation(c.transform.rotation), c.transform.scale);
    WriteNodeTM(t, 1, c.name + ".Target", c.target, Quat(), std::nullopt);
    t.Open(1, "*CAMERA_SETTINGS");
    t.KeyInt(2, "*TIMEVALUE", 0);
    // Near and far planes are fixed at 0.5 and 1000 for every camera.
    t.KeyNumber(2, "*CAMERA_NEAR", 0.5, kValueDecimals);
    t.KeyNumber(2, "*CAMERA_FAR", 1000.0, kValueDecimals);
    t.KeyNumber(2, "*CAMERA_FOV", c.fov, kDirectionDecimals);
    // Distance from eye to target; mapping both points with FilePosition would not change it, as
    // that map is a half turn about y.
    t.KeyNumber(2, "*CAMERA_TDIST", Length(c.target - c.transform.position), t.positionDecimals);
    // The active range is written in ticks through Ticks, though the keywords say frame.
    if (c.startTime)
        t.KeyInt(2, "*CAMERA_START_FRAME", scene.Ticks(*c.startTime));
    if (c.endTime)
        t.KeyInt(2, "*CAMERA_END_FRAME", scene.Ticks(*c.endTime));
    t.Close(1);
    WriteMotion(t, scene, c.name, c.motion, true);
    t.Close(0);
}

void WriteLight(Text& t, const Scene& scene, const Light& l)
{
    t.Open(0, "*LIGHTOBJECT");
    t.KeyQuote(1, "*NODE_NAME", l.name);
    t.Key(1, "*LIGHT_TYPE");
    // Every light is an omni light whose node has no rotation and unit scale, so only its position
    // matters.
    t.Word(" Omni");
    t.End();
    WriteNodeTM(t, 1, l.name, l.position, Quat(), Vec3(1.0, 1.0, 1.0));
    t.Open(1, "*LIGHT_SETTINGS");
    t.KeyInt(2, "*TIMEVALUE", 0);
    t.KeyVector(2, "*LIGHT_COLOR", l.color, kValueDecimals);
    t.KeyNumber(2, "*LIGHT_INTENS", l.intensity, kValueDecimals);
    // The range goes out as the end of attenuation, and only when set.
    if (l.range)
        t.KeyNumber(2, "*LIGHT_ATTNEND", *l.range, t.positionDecimals);
    t.Close(1);
    Motion motion;
    motion.positions = l.positions;
    WriteMotion(t, scene, l.name, motion, false);
    t.Close(0);
}

void WriteMaterial(Text& t, int index, const Material& m)
{
    t.Key(1, "*MATERIAL");
    t.Tab();
    t.Int(index);
    t.Word(" {");
    t.End();
    t.KeyQuote(2, "*MATERIAL_NAME", m.name);
    t.KeyVector(2, "*MATERIAL_AMBIENT", m.ambient, kValueDecimals);
    t.KeyVector(2, "*MATERIAL_DIFFUSE", m.diffuse, kValueDecimals);
    t.KeyVector(2, "*MATERIAL_SPECULAR", m.specular, kValueDecimals);
    t.KeyVector(2, "*MATERIAL_EMISSION", m.emission, kValueDecimals);
    t.KeyNumber(2, "*MATERIAL_SHINE", m.shine, kValueDecimals);
    t.KeyNumber(2, "*MATERIAL_TRANSPARENCY", m.transparency, kValueDecimals);
    if (m.lightBeam)
        t.KeyInt(2, "*MATERIAL_LIGHTBEAM", 1);
    if (m.diffuseMap) {
        // The bitmap first: the placement lines write into the texture the
        // material holds when they are read.
        const DiffuseMap& d = *m.diffuseMap;
        t.Open(2, "*MAP_DIFFUSE");
        t.KeyQuote(3, "*BITMAP", d.bitmap);
        t.KeyNumber(3, "*UVW_U_OFFSET", d.uOffset, kTexDecimals);
        t.KeyNumber(3, "*UVW_V_OFFSET", d.vOffset, kTexDecimals);
        t.KeyNumber(3, "*UVW_U_TILING", d.uTiling, kTexDecimals);
        t.KeyNumber(3, "*UVW_V_TILING", d.vTiling, kTexDecimals);
        t.Close(2);
    }
    if (m.reflectionMap) {
        // Here the amount comes before the bitmap, unlike the diffuse map's order above.
        t.Open(2, "*MAP_REFLECT");
        t.KeyNumber(3, "*MAP_AMOUNT", m.reflectionMap->amount, kValueDecimals);
        t.KeyQuote(3, "*BITMAP", m.reflectionMap->bitmap);
        t.Close(2);
    }
    t.Close(1);
}

}  // namespace

void Scene::WriteText(std::string& out) const
{
    Text t(out, mPositionDecimals);
    // The header value is fixed, and the comment may be empty.
    t.KeyInt(0, "*3DSMAX_ASCIIEXPORT", 330);
    t.KeyQuote(0, "*COMMENT", mComment);
    t.Open(0, "*SCENE");
    t.KeyInt(1, "*SCENE_FIRSTFRAME", 0);
    // The last frame is in frames, not ticks: 12.5 s at 30 frames per second gives 375.
    t.KeyInt(1, "*SCENE_LASTFRAME", std::llround(mLength * mFrameSpeed));
    t.KeyInt(1, "*SCENE_FRAMESPEED", mFrameSpeed);
    t.KeyInt(1, "*SCENE_TICKSPERFRAME", mTicksPerFrame);
    t.Close(0);
    t.Open(0, "*MATERIAL_LIST");
    t.KeyInt(1, "*MATERIAL_COUNT", static_cast<long long>(mMaterials.size()));
    for (std::size_t i = 0; i < mMaterials.size(); ++i)
        WriteMaterial(t, static_cast<int>(i), mMaterials[i]);
    t.Close(0);
    // Nodes follow mOrder, so the file keeps the order in which the Add methods were called.
    for (const Entry& e : mOrder) {
        switch (e.kind) {
        case Kind::kObject:
            WriteObject(t, *this, mObjects[e.index]);
            break;
        case Kind::kCamera:
            WriteCamera(t, *this, mCameras[e.index]);
            break;
        case Kind::kLight:
            WriteLight(t, *this, mLights[e.index]);
            break;
        }
    }
}

void Scene::Write(std::ostream& out) const
{
    // ToString runs Check first, so an invalid scene throws before any byte reaches the stream.
    const std::string text = ToString();
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out)
        throw WriteError("the scene could not be written to its stream");
}

std::string Scene::ToString() const
{
    Check();
    std::string text;
    WriteText(text);
    return text;
}

void Scene::WriteFile(const std::string& path) const
{
    // The text is built and checked before fopen, so a scene that fails Check leaves any existing
    // file at path untouched; opening with "wb" truncates only once the text is ready.
    const std::string text = ToString();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        throw WriteError(path + ": cannot be opened for writing");
    // fclose runs even after a short write, and either failure then throws.
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (std::fclose(f) != 0 || !written)
        throw WriteError(path + ": could not be written completely");
}

}  // namespace mas
