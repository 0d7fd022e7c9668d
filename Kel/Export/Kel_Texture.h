#pragma once
// The pixels of one image in the engine's texture layout (8888, swizzled),
// its tiling and offset, and the render contexts it was prepared for.

#include <cstdint>
#include <vector>

namespace Orv {
class PSPBuffer;
}
class Kel_RenderContext;

class Kel_Texture {
public:
    Kel_Texture();
    virtual ~Kel_Texture();  // frees the pixels

    Kel_Texture(const Kel_Texture&) = delete;
    Kel_Texture& operator=(const Kel_Texture&) = delete;

    // Copies the pixels of a loaded image (swizzled layout kept).
    void SetBuffer(Orv::PSPBuffer* buffer);
    void Prepare(Kel_RenderContext* context);
    void Bind(Kel_RenderContext* context);

    void SetUScale(float s) { mUScale = s; }
    void SetVScale(float s) { mVScale = s; }
    void SetUOffset(float o) { mUOffset = o; }
    void SetVOffset(float o) { mVOffset = o; }
    float GetUScale() const { return mUScale; }
    float GetVScale() const { return mVScale; }
    float GetUOffset() const { return mUOffset; }
    float GetVOffset() const { return mVOffset; }

    const uint32_t* GetPixels() const { return mPixels; }
    int GetWidth() const { return mWidth; }
    int GetHeight() const { return mHeight; }
    const std::vector<Kel_RenderContext*>& GetContexts() const { return mContexts; }

private:
    void SetState();

    float mUScale = 1.0f, mVScale = 1.0f;
    float mUOffset = 0.0f, mVOffset = 0.0f;
    uint32_t* mPixels = nullptr;
    int32_t mWidth = 0, mHeight = 0;
    std::vector<Kel_RenderContext*> mContexts;
};

// When set, code that would load a texture from an image file (the fire, the
// scene importer) makes a blank one instead and reads no file: for
// inspecting a scene without its images. Off by default.
void Kel_SetImagesSkipped(bool skipped);
bool Kel_ImagesSkipped();
// The texture that stands for an image when images are skipped: 8 x 8
// opaque white. The caller owns it.
Kel_Texture* Kel_MakeBlankTexture();
