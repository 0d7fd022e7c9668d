/*
 * Builds and draws a triangle mesh kept as separate position, normal and texture-coordinate arrays
 * plus a 16-bit index list. AddVertex and AddFace grow these arrays, either one element at a time
 * or into space reserved beforehand by the Prealloc calls. Draw expands the index list into an
 * interleaved, non-indexed buffer, rebuilding it only when vertex data has changed. It then draws
 * that buffer for the base texture and again for the additive reflection. DrawShadow reuses the
 * same buffer under a flattened matrix, so a mesh must have been drawn once before it casts a
 * shadow.
 */
#include "Kel_Mesh.h"

#include <psp/gu.h>
#include <psp/gum.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Kel_Camera.h"
#include "Kel_Material.h"
#include "Orv_Error.h"
#include "Orv_Memory.h"

namespace {

// Texture coordinates, normal and position, all as floats.
constexpr int kVertexType = GU_TEXTURE_32BITF | GU_NORMAL_32BITF | GU_VERTEX_32BITF;

// Indices are 16 bits wide.
constexpr uint32_t kMaxVertices = 65536;

// Shared by AddFace and the checked vertex getters so that each error names the operation, the bad
// index and the current count.
[[noreturn]] void ThrowBadIndex(const char* operation, uint32_t index, uint32_t count)
{
    throw Orv::Error(std::string("Kel_Mesh::") + operation + ": vertex index " + std::to_string(index) +
                     " is not below the vertex count " + std::to_string(count));
}

}  // namespace

Kel_Mesh::Kel_Mesh() = default;

// The arrays come from Orv's allocator and are released with free; the material and the children
// are left alone.
Kel_Mesh::~Kel_Mesh()
{
    std::free(mPositions);
    std::free(mNormals);
    std::free(mTexCoords);
    std::free(mTexCoords2);
    std::free(mIndices);
    std::free(mVertexBuffer);
}

// Indices run from 0 to 65535, so the check at 65536 keeps each returned index representable in
// uint16_t.
uint16_t Kel_Mesh::AddVertex(float x, float y, float z)
{
    if (mVertexCount >= kMaxVertices)
        throw Orv::Error("Kel_Mesh::AddVertex: the mesh is full at 65536 vertices");

    // Growth happens only past the reserved capacity, so after PreallocVertices(n) the first n
    // vertices reallocate nothing.
    if (mVertexCount >= mVertexCapacity) {
        // One vertex more in each array. A failure leaves the arrays already
        // grown valid and the mesh unchanged otherwise.
        const std::size_t n = static_cast<std::size_t>(mVertexCount) + 1;
        mPositions = static_cast<float*>(Orv::ReallocateMemory(mPositions, n * 3 * sizeof(float)));
        mNormals = static_cast<float*>(Orv::ReallocateMemory(mNormals, n * 3 * sizeof(float)));
        mTexCoords = static_cast<float*>(Orv::ReallocateMemory(mTexCoords, n * 2 * sizeof(float)));
        mTexCoords2 = static_cast<float*>(Orv::ReallocateMemory(mTexCoords2, n * 2 * sizeof(float)));
    }

    // The second texture-coordinate set is not initialised here; it holds whatever GetTexCoord2
    // writes.
    const std::size_t i = mVertexCount;
    mPositions[3 * i] = x;
    mPositions[3 * i + 1] = y;
    mPositions[3 * i + 2] = z;
    mNormals[3 * i] = 0.0f;
    mNormals[3 * i + 1] = 0.0f;
    mNormals[3 * i + 2] = 1.0f;
    mTexCoords[2 * i] = 0.0f;
    mTexCoords[2 * i + 1] = 0.0f;
    ++mVertexCount;
    return static_cast<uint16_t>(i);
}

// The indices are checked before anything is written, so a rejected face leaves the normals,
// indices and counts untouched.
void Kel_Mesh::AddFace(uint16_t a, uint16_t b, uint16_t c)
{
    for (uint16_t index : {a, b, c}) {
        if (index >= mVertexCount)
            ThrowBadIndex("AddFace", index, mVertexCount);
    }

    // Flat normals: the three corners take the face's normal, so a vertex
    // shared by several faces ends with the normal of the last one.
    const float* pa = mPositions + 3 * static_cast<std::size_t>(a);
    const float* pb = mPositions + 3 * static_cast<std::size_t>(b);
    const float* pc = mPositions + 3 * static_cast<std::size_t>(c);
    const Orv::Vector3 ab(pa[0] - pb[0], pa[1] - pb[1], pa[2] - pb[2]);
    const Orv::Vector3 cb(pc[0] - pb[0], pc[1] - pb[1], pc[2] - pb[2]);
    // Example: a = (1,0,0), b = (0,0,0), c = (0,1,0) gives ab = (1,0,0), cb = (0,1,0) and normal
    // (0,0,1).
    Orv::Vector3 normal = Orv::Cross(ab, cb);
    normal.Normalize();  // a degenerate face keeps (0, 0, 0)

    // Past the reserved faces the index array grows by exactly one triangle: mIndexCount x 2 + 6
    // bytes, which is mIndexCount + 3 entries.
    if (mIndexCount >= static_cast<std::size_t>(mFaceCapacity) * 3) {
        mIndices = static_cast<uint16_t*>(
            Orv::ReallocateMemory(mIndices, static_cast<std::size_t>(mIndexCount) * 2 + 6));
    }

    for (uint16_t index : {a, b, c}) {
        float* n = mNormals + 3 * static_cast<std::size_t>(index);
        n[0] = normal.x;
        n[1] = normal.y;
        n[2] = normal.z;
    }
    mIndices[mIndexCount] = a;
    mIndices[mIndexCount + 1] = b;
    mIndices[mIndexCount + 2] = c;
    mIndexCount += 3;
    // The normals changed and the buffer no longer covers every face.
    mVerticesChanged = 1;
}

// A second call is reported on standard output and ignored, not thrown.
void Kel_Mesh::PreallocFaces(int n)
{
    if (mFaceCapacity != 0) {
        std::puts("> Kel_Mesh::PreallocFaces cannot be called multiple times!");
        return;
    }
    if (n < 0)
        throw Orv::Error("Kel_Mesh::PreallocFaces: negative face count " + std::to_string(n));
    // Faces added before the reservation are kept.
    const std::size_t entries = std::max(static_cast<std::size_t>(n) * 3, static_cast<std::size_t>(mIndexCount));
    // The array holds max(3n, current index count) entries, so reserving fewer faces than already
    // exist never truncates them.
    auto* indices = static_cast<uint16_t*>(Orv::AllocateMemory(entries * sizeof(uint16_t)));
    if (mIndexCount != 0)
        std::memcpy(indices, mIndices, static_cast<std::size_t>(mIndexCount) * sizeof(uint16_t));
    std::free(mIndices);
    mIndices = indices;
    mFaceCapacity = static_cast<uint32_t>(n);
}

// As with faces, a repeated call only prints and returns.
void Kel_Mesh::PreallocVertices(int n)
{
    if (mVertexCapacity != 0) {
        std::puts("> Kel_Mesh::bPreallocedVertices cannot be called multiple times!");
        return;
    }
    if (n < 0 || static_cast<uint32_t>(n) > kMaxVertices)
        throw Orv::Error("Kel_Mesh::PreallocVertices: " + std::to_string(n) +
                         " vertices is not a count from 0 to 65536");
    // Vertices added before the reservation are kept.
    const std::size_t count = std::max(static_cast<std::size_t>(n), static_cast<std::size_t>(mVertexCount));
    // Each array is sized for max(n, current count) vertices; texture coordinates take two floats
    // per vertex, positions and normals three.
    mPositions = static_cast<float*>(Orv::ReallocateMemory(mPositions, count * 3 * sizeof(float)));
    mNormals = static_cast<float*>(Orv::ReallocateMemory(mNormals, count * 3 * sizeof(float)));
    mTexCoords = static_cast<float*>(Orv::ReallocateMemory(mTexCoords, count * 2 * sizeof(float)));
    mTexCoords2 = static_cast<float*>(Orv::ReallocateMemory(mTexCoords2, count * 2 * sizeof(float)));
    mVertexCapacity = static_cast<uint32_t>(n);
}

// These checked getters return pointers into live arrays; a later AddVertex that reallocates
// invalidates them.
float* Kel_Mesh::GetNormal(uint32_t i)
{
    if (i >= mVertexCount)
        ThrowBadIndex("GetNormal", i, mVertexCount);
    return mNormals + 3 * static_cast<std::size_t>(i);
}

float* Kel_Mesh::GetTexCoord(uint32_t i)
{
    if (i >= mVertexCount)
        ThrowBadIndex("GetTexCoord", i, mVertexCount);
    return mTexCoords + 2 * static_cast<std::size_t>(i);
}

float* Kel_Mesh::GetTexCoord2(uint32_t i)
{
    if (i >= mVertexCount)
        ThrowBadIndex("GetTexCoord2", i, mVertexCount);
    return mTexCoords2 + 2 * static_cast<std::size_t>(i);
}

// Recurses through child meshes only; children that are not meshes are skipped, and so are any
// meshes beneath them.
void Kel_Mesh::SetReflectionMap(Kel_Texture* texture)
{
    if (mMaterial)
        mMaterial->SetReflectionMap(texture);
    for (Kel_Object* child : mChildren) {
        if (child->IsMesh())
            static_cast<Kel_Mesh*>(child)->SetReflectionMap(texture);
    }
}

void Kel_Mesh::SetMaterial(Kel_Material* material) { mMaterial = material; }

// The material's textures are readied before the children, so a parent's maps are prepared first.
void Kel_Mesh::Prepare(Kel_RenderContext* context)
{
    if (mMaterial)
        mMaterial->Prepare(context);
    Kel_Object::Prepare(context);
}

bool Kel_Mesh::IsMesh() { return true; }

// Computed on the first call and cached from then on; an empty mesh caches the empty sphere.
Kel_BoundingSphere Kel_Mesh::GetBoundingSphere()
{
    if (mBoundsValid)
        return mBounds;
    mBoundsValid = 1;
    if (mVertexCount == 0)
        return mBounds;

    float lo[3] = {mPositions[0], mPositions[1], mPositions[2]};
    float hi[3] = {lo[0], lo[1], lo[2]};
    for (uint32_t i = 1; i < mVertexCount; ++i) {
        const float* p = mPositions + 3 * static_cast<std::size_t>(i);
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], p[k]);
            hi[k] = std::max(hi[k], p[k]);
        }
    }
    // The sphere encloses the axis-aligned box: centre at its middle, radius half its diagonal.
    // Example: corners (0,0,0) and (2,4,4) give centre (1,2,2) and radius sqrt(1+4+4) = 3.
    mBounds.centre = Orv::Vector3((lo[0] + hi[0]) / 2.0f, (lo[1] + hi[1]) / 2.0f, (lo[2] + hi[2]) / 2.0f);
    const double dx = static_cast<double>(hi[0]) - mBounds.centre.x;
    const double dy = static_cast<double>(hi[1]) - mBounds.centre.y;
    const double dz = static_cast<double>(hi[2]) - mBounds.centre.z;
    mBounds.radius = static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
    return mBounds;
}

// Each index becomes a whole vertex, so a quad of 2 triangles over 4 shared vertices produces 6
// buffer entries.
void Kel_Mesh::RebuildVertexBuffer()
{
    const uint32_t n = mIndexCount;
    // The buffer only grows; capacity keeps three entries beyond the index count.
    if (mBufferCapacity < n + 3) {
        mVertexBuffer = static_cast<Kel_MeshVertex*>(
            Orv::ReallocateMemory(mVertexBuffer, (static_cast<std::size_t>(n) + 3) * sizeof(Kel_MeshVertex)));
        mBufferCapacity = n + 3;
    }
    // The flag is cleared before copying, so a mesh with zero faces still counts as rebuilt and
    // draws 0 vertices.
    mVerticesChanged = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const std::size_t k = mIndices[i];
        Kel_MeshVertex& v = mVertexBuffer[i];
        v.u = mTexCoords[2 * k];
        v.v = mTexCoords[2 * k + 1];
        v.nx = mNormals[3 * k];
        v.ny = mNormals[3 * k + 1];
        v.nz = mNormals[3 * k + 2];
        v.x = mPositions[3 * k];
        v.y = mPositions[3 * k + 1];
        v.z = mPositions[3 * k + 2];
    }
    mBufferVertexCount = n;
}

void Kel_Mesh::DrawVertices()
{
    Kel_DrawTriangles(kVertexType, mBufferVertexCount, mVertexBuffer, sizeof(Kel_MeshVertex));
}

// A hidden or culled mesh skips its children as well.
void Kel_Mesh::Draw(Kel_Camera* camera, Orv::Matrix44 parentMatrix)
{
    if (!mVisible || mCulled)
        return;

    // Every pixel drawn marks the stencil: 255 on a shadow receiver, 0 on
    // anything else.
    sceGuEnable(GU_STENCIL_TEST);
    sceGuStencilFunc(GU_ALWAYS, 255, 255);
    sceGuStencilOp(GU_KEEP, GU_KEEP, mReceivesShadow ? GU_REPLACE : GU_ZERO);

    // Children receive the world matrix without the view; each one multiplies the view in again
    // when it loads its own model matrix.
    const Orv::Matrix44 world = parentMatrix * mTransform;
    Kel_LoadMatrix(GU_MODEL, camera->GetView() * world);

    // A mesh without a material writes no geometry of its own and only passes the stencil state on
    // to its children.
    if (mMaterial) {
        Kel_RenderContext* context = camera->GetRenderContext();
        mMaterial->Apply(context, 0);
        if (mVerticesChanged)
            RebuildVertexBuffer();

        if (mMaterial->GetDiffuseMap()) {
            // An object named exactly "skybox" is drawn unlit so its texture shows at full
            // brightness.
            if (mName == "skybox")
                sceGuDisable(GU_LIGHTING);
            else
                sceGuEnable(GU_LIGHTING);
            sceGuColor(0xFFFFFFFF);
            DrawVertices();
        }

        if (mMaterial->GetReflectionMap()) {
            mMaterial->Apply(context, 1);
            // Lights 2 and 3 only give the environment map its U and V
            // axes; they are not switched on.
            static const ScePspFVector3 kUAxis = {-1.0f, 0.0f, 0.0f};
            static const ScePspFVector3 kVAxis = {0.0f, -1.0f, 0.0f};
            sceGuLight(2, GU_DIRECTIONAL, GU_DIFFUSE, &kUAxis);
            sceGuLight(3, GU_DIRECTIONAL, GU_DIFFUSE, &kVAxis);

            // The reflection is added, scaled by the amount.
            const float amount = mMaterial->GetReflectionAmount();
            // The amount is clamped to 0..1 before scaling. Example: 0.5 gives d = trunc(127.5) =
            // 127, so the source factor is 0xFF7F7F7F.
            uint32_t d = 0;
            if (amount >= 1.0f)
                d = 255;
            else if (amount > 0.0f)
                d = static_cast<uint32_t>(amount * 255.0f);
            sceGuBlendFunc(GU_ADD, GU_FIX, GU_FIX, 0xFF000000u | d * 0x10000u | d * 0x100u | d, 0xFFFFFFFFu);
            // Over the base texture only; on its own the reflection is opaque.
            if (mMaterial->GetDiffuseMap())
                sceGuEnable(GU_BLEND);

            // Environment mapping derives texture coordinates from the normals, using lights 2 and
            // 3 as its axes.
            sceGuTexProjMapMode(GU_NORMAL);
            sceGuTexMapMode(GU_ENVIRONMENT_MAP, 2, 3);
            sceGuDisable(GU_LIGHTING);
            sceGuColor(0xFFFFFFFF);
            DrawVertices();

            // Restores the lighting, blending and texture-mapping state of a plain pass so the
            // next object starts from it.
            sceGuEnable(GU_LIGHTING);
            sceGuDisable(GU_BLEND);
            sceGuTexProjMapMode(GU_UV);
            sceGuTexMapMode(GU_TEXTURE_COORDS, 0, 0);
        }
    }

    // Children are drawn even when the material has no maps.
    for (Kel_Object* child : mChildren)
        child->Draw(camera, world);
}

// Receivers never cast shadows, not even onto other receivers, and a mesh that returns here also
// skips its children.
void Kel_Mesh::DrawShadow(Kel_Camera* camera, Orv::Matrix44 parentMatrix, Kel_Object* receiver)
{
    if (mReceivesShadow || receiver == this || !mCastsShadow)
        return;

    // Squashed onto the horizontal plane at the receiver's height.
    Orv::Matrix44 flat = mTransform;
    // Clearing the y row makes every vertex's output y zero, and the translation then puts it at
    // the receiver's height.
    flat.m[1] = flat.m[5] = flat.m[9] = 0.0f;
    flat.m[13] = receiver->mTransform.m[13];
    const Orv::Matrix44 world = parentMatrix * flat;

    // Drawn from the buffer of the last Draw; a mesh that never built one
    // has nothing to cast.
    if (mVertexBuffer) {
        Kel_LoadMatrix(GU_MODEL, camera->GetView() * world);

        // The grey lightens with the height above the receiver.
        const float h = mShadowMode == 2 ? 350.0f : 150.0f;
        // Example: in the default mode, a mesh 30 units above the receiver gives height 0.2 and e
        // = 0.3, so the grey is trunc(76.5) = 76 and the colour is 0xFF4C4C4C. The minimum blend
        // of the shadow pass keeps that grey wherever it is darker than the pixel.
        const float height = (mTransform.m[13] - receiver->mTransform.m[13]) / h;
        const double e = static_cast<double>(height) + 0.1;
        uint32_t color;
        // Written as a negated >= so that a NaN height also takes the black branch.
        if (!(e >= 0.0)) {  // below the receiver (or no number at all)
            color = 0xFF000000u;
        } else if (e > 1.0) {
            color = 0xFFFFFFFFu;
        } else {
            const auto g = static_cast<uint32_t>(e * 255.0);
            color = 0xFF000000u | g * 0x10000u | g * 0x100u | g;
        }
        sceGuColor(color);
        DrawVertices();
    }

    // Children cast with the flattened matrix as their parent, so they are squashed onto the same
    // plane.
    for (Kel_Object* child : mChildren)
        child->DrawShadow(camera, world, receiver);
}
