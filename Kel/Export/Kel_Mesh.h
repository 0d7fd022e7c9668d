#pragma once
// The triangle mesh: built vertex by vertex and face by face, drawn as a
// non-indexed array of interleaved vertices in up to two passes (the base
// texture, then an additive environment reflection), and flattened onto a
// receiver in the shadow pass.

#include <cstdint>

#include "Kel_Object.h"

class Kel_Material;
class Kel_Texture;

// One vertex as the engine reads it (type 0x1E3): texture coordinates,
// normal, position.
struct Kel_MeshVertex {
    float u, v;
    float nx, ny, nz;
    float x, y, z;
};

class Kel_Mesh : public Kel_Object {
public:
    Kel_Mesh();
    // Frees the vertex arrays, the indices and the vertex buffer; the
    // material is not the mesh's.
    ~Kel_Mesh() override;

    void Draw(Kel_Camera* camera, Orv::Matrix44 parentMatrix) override;
    void DrawShadow(Kel_Camera* camera, Orv::Matrix44 parentMatrix, Kel_Object* receiver) override;
    Kel_BoundingSphere GetBoundingSphere() override;
    void Prepare(Kel_RenderContext* context) override;
    bool IsMesh() override;
    // The material's reflection map (when there is a material), then the
    // same on every child mesh.
    virtual void SetReflectionMap(Kel_Texture* texture);
    virtual void SetMaterial(Kel_Material* material);

    Kel_Material* GetMaterial() const { return mMaterial; }

    // Appends a vertex with normal (0, 0, 1) and texture coordinates (0, 0)
    // and answers its index. Throws Orv::Error when the mesh already holds
    // the 65536 vertices its 16-bit indices can address.
    uint16_t AddVertex(float x, float y, float z);
    // Appends a triangle and gives its three vertices the face's normal.
    // Throws Orv::Error naming the index when one is not below the vertex
    // count.
    void AddFace(uint16_t a, uint16_t b, uint16_t c);
    // Reserves the index array for n faces; allowed once.
    void PreallocFaces(int n);
    // Reserves the vertex arrays for n vertices (at most 65536); allowed
    // once. Without it every AddVertex grows the arrays by one vertex.
    void PreallocVertices(int n);

    uint32_t GetVertexCount() const { return mVertexCount; }
    uint32_t GetIndexCount() const { return mIndexCount; }
    const uint16_t* GetIndices() const { return mIndices; }
    // The floats of vertex i, for reading and writing. GetPosition does not
    // check i; the others throw Orv::Error naming i when it is not below the
    // vertex count.
    float* GetPosition(uint32_t i) { return mPositions + 3 * static_cast<std::size_t>(i); }
    float* GetNormal(uint32_t i);
    float* GetTexCoord(uint32_t i);
    float* GetTexCoord2(uint32_t i);
    // Whoever wrote vertex data says so; the next draw rebuilds the buffer.
    void MarkVerticesChanged() { mVerticesChanged = 1; }

    // The interleaved buffer as the last draw built it (null before).
    const Kel_MeshVertex* GetVertexBuffer() const { return mVertexBuffer; }

private:
    void RebuildVertexBuffer();
    void DrawVertices();

    uint8_t mVerticesChanged = 1;
    Kel_Material* mMaterial = nullptr;
    uint8_t mBoundsValid = 0;
    Kel_BoundingSphere mBounds;
    uint32_t mFaceCapacity = 0;
    uint32_t mVertexCapacity = 0;
    float* mPositions = nullptr;
    float* mNormals = nullptr;
    float* mTexCoords = nullptr;
    float* mTexCoords2 = nullptr;
    uint16_t* mIndices = nullptr;
    uint32_t mIndexCount = 0;
    uint32_t mVertexCount = 0;
    Kel_MeshVertex* mVertexBuffer = nullptr;
    uint32_t mBufferCapacity = 0;
    uint32_t mBufferVertexCount = 0;  // vertices the last rebuild wrote
};
