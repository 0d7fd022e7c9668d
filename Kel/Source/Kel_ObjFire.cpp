#include "Kel_ObjFire.h"

#include <psp/gu.h>
#include <psp/gum.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "Kel_Camera.h"
#include "Kel_Texture.h"
#include "Orv_Application.h"
#include "Orv_Directory.h"
#include "Orv_Error.h"
#include "Orv_File.h"
#include "Orv_ImageLoader.h"
#include "Orv_Memory.h"
#include "Orv_PSPBuffer.h"
#include "Orv_Time.h"

namespace {

// Textured, coloured, 32-bit float vertices.
constexpr int kFireVertexType = GU_TEXTURE_32BITF | GU_COLOR_8888 | GU_VERTEX_32BITF;
static_assert(kFireVertexType == 0x19F);
static_assert(sizeof(Kel_FireVertex) == 24 && sizeof(Kel_FireParticle) == 32);

constexpr uint32_t kVerticesPerParticle = 18;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

template <typename T>
std::unique_ptr<T, FreeDeleter> AllocateArray(std::size_t count)
{
    // AllocateMemory gives a block of its own even for 0 elements.
    return std::unique_ptr<T, FreeDeleter>(static_cast<T*>(Orv::AllocateMemory(count * sizeof(T))));
}

// A new particle's velocity: sideways in [-5, 5), rising in (-25, -5] along
// z, three draws in the order x, y, z.
void DrawVelocity(float* velocity)
{
    velocity[0] = static_cast<float>(std::rand() % 1000 - 500) * 5.0f / 500.0f;
    velocity[1] = static_cast<float>(std::rand() % 1000 - 500) * 5.0f / 500.0f;
    velocity[2] = static_cast<float>(std::rand() % 1000) / -50.0f - 5.0f;
}

// 255 above 1, 0 below 0, otherwise trunc(value x 255).
uint32_t Channel(float value)
{
    if (value > 1.0f)
        return 255;
    if (value < 0.0f)
        return 0;
    return static_cast<uint32_t>(value * 255.0f);
}

Kel_Texture* LoadFireTexture()
{
    if (Kel_ImagesSkipped())
        return Kel_MakeBlankTexture();
    const Orv::Directory data = Orv::Application::GetInstance().GetApplicationDirectory().GetDirectory("Data");
    const std::unique_ptr<Orv::File> file(data.OpenFile("firetexture.png", Orv::kFileRead));
    const std::unique_ptr<Orv::ImageLoader> loader(Orv::ImageLoader::Create());
    const std::unique_ptr<Orv::PSPBuffer> buffer(loader->Load(0, file.get(), nullptr));
    auto texture = std::make_unique<Kel_Texture>();
    texture->SetBuffer(buffer.get());
    return texture.release();
}

}  // namespace

Kel_ObjFire::Kel_ObjFire(float particleSize, float lifetime, unsigned int count)
    : mParticleSize(particleSize), mLifetime(lifetime)
{
    if (count > kMaxParticles)
        throw Orv::Error("Kel_ObjFire: " + std::to_string(count) + " particles asked for, at most " +
                         std::to_string(kMaxParticles) + " are possible.");

    // Everything is held locally until the last step that can throw.
    auto particles = AllocateArray<Kel_FireParticle>(count);
    auto vertices = AllocateArray<Kel_FireVertex>(static_cast<std::size_t>(count) * kVerticesPerParticle);
    std::unique_ptr<Orv::Time> timer(Orv::Time::Create());
    std::unique_ptr<Kel_Texture> texture(LoadFireTexture());

    for (unsigned int i = 0; i < count; ++i) {
        Kel_FireParticle& p = particles.get()[i];
        p.position[0] = p.position[1] = p.position[2] = 0.0f;
        DrawVelocity(p.velocity);
        p.age = lifetime * static_cast<float>(std::rand() % 1000) / 1000.0f;
        p.size = 1.0f;
    }

    mParticles = particles.release();
    mVertexBuffer = vertices.release();
    mTimer = timer.release();
    mTexture = texture.release();
    mCount = count;
}

Kel_ObjFire::~Kel_ObjFire()
{
    delete mTexture;
    delete mTimer;
    std::free(mParticles);
    std::free(mVertexBuffer);
}

void Kel_ObjFire::Respawn(Kel_FireParticle& p)
{
    p.position[0] = p.position[1] = p.position[2] = 0.0f;
    DrawVelocity(p.velocity);
    p.age = 0.0f;
    p.size = 1.0f;
}

void Kel_ObjFire::Draw(Kel_Camera* camera, Orv::Matrix44 parentMatrix)
{
    if (!mVisible || mCulled)
        return;

    // The clock starts with the first drawn frame.
    float dt;
    if (!mStarted) {
        mStarted = 1;
        mTimer->Set(0.0);
        dt = 0.0f;
        mLastTime = 0.0f;
    } else {
        dt = static_cast<float>(mTimer->Get() - static_cast<double>(mLastTime));
        mLastTime = static_cast<float>(mTimer->Get());
    }

    const Orv::Matrix44 world = parentMatrix * mTransform;
    Kel_LoadMatrix(GU_MODEL, camera->GetView() * world);

    // Additive by the vertex alpha, unlit, no depth writes.
    sceGuDepthMask(1);
    sceGuEnable(GU_BLEND);
    sceGuDisable(GU_LIGHTING);
    sceGuBlendFunc(GU_ADD, GU_SRC_ALPHA, GU_FIX, 0xFFFFFFFF, 0xFFFFFFFF);
    mTexture->Bind(camera->GetRenderContext());

    // The corners of a quad as two triangles: offsets along the quad's two
    // axes and texture coordinates.
    static constexpr float kCorner[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {-1, 1}, {1, 1}};
    static constexpr float kTexCoord[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {0, 1}, {1, 1}};

    Kel_FireVertex* v = mVertexBuffer;
    for (uint32_t i = 0; i < mCount; ++i) {
        Kel_FireParticle& p = mParticles[i];

        // White, through yellow, to red while fading out by 1.5 s of age.
        const float a = 1.0f - p.age / 1.5f;
        const float b = 1.0f - 2.0f * p.age / 1.5f;
        const uint32_t ga = Channel(a);
        const uint32_t color = 0xFFu | ga << 8 | Channel(b) << 16 | ga << 24;

        // One quad in each of the planes x-y, x-z and y-z through the
        // particle.
        const float s = mParticleSize * p.size;
        const float px = p.position[0], py = p.position[1], pz = p.position[2];
        auto corner = [&](int c, float x, float y, float z) {
            v->u = kTexCoord[c][0];
            v->v = kTexCoord[c][1];
            v->color = color;
            v->x = x;
            v->y = y;
            v->z = z;
            ++v;
        };
        for (int c = 0; c < 6; ++c)
            corner(c, px + kCorner[c][0] * s, py + kCorner[c][1] * s, pz);
        for (int c = 0; c < 6; ++c)
            corner(c, px + kCorner[c][0] * s, py, pz + kCorner[c][1] * s);
        for (int c = 0; c < 6; ++c)
            corner(c, px, py + kCorner[c][0] * s, pz + kCorner[c][1] * s);

        // Move, then pull the side velocity back towards the axis (worked
        // out in locals: reading back the fields just stored stalls).
        const float x = px + dt * p.velocity[0], y = py + dt * p.velocity[1], z = pz + dt * p.velocity[2];
        p.position[0] = x;
        p.position[1] = y;
        p.position[2] = z;
        p.velocity[0] += dt * x * -0.1f;
        p.velocity[1] += dt * y * -0.1f;
        p.age += dt;
        if (p.age > mLifetime)
            Respawn(p);
    }

    Kel_DrawTriangles(kFireVertexType, mCount * kVerticesPerParticle, mVertexBuffer, sizeof(Kel_FireVertex));

    sceGuDepthMask(0);
    for (Kel_Object* child : mChildren)
        child->Draw(camera, world);
    sceGuEnable(GU_LIGHTING);
}

Kel_BoundingSphere Kel_ObjFire::GetBoundingSphere() { return Kel_BoundingSphere(); }

void Kel_ObjFire::UpdateVisibility(Kel_Camera*) {}

void Kel_ObjFire::Prepare(Kel_RenderContext* context) { mTexture->Prepare(context); }
