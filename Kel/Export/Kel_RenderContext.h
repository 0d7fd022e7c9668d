#pragma once
// The render engine's handle on the framework's rendering context, with the
// frame's clears.

#include "Orv_Color.h"

namespace Orv {
class PSPOpenGLContext;
}

class Kel_RenderContext {
public:
    Kel_RenderContext();
    // Leaves the wrapped context alone.
    virtual ~Kel_RenderContext();

    void SetContext(Orv::PSPOpenGLContext* context) { mContext = context; }
    Orv::PSPOpenGLContext* GetContext() const { return mContext; }
    void MakeCurrent();

    // flags: 1 depth, 2 colour, 4 stencil, in any combination.
    void Clear(int flags);
    void SetClearStencil(int stencil);
    void SetClearColor(const Orv::Color& color);

private:
    Orv::PSPOpenGLContext* mContext = nullptr;  // not owned
};

// The demo's render context, read by the animated scene when it picks the
// camera of a frame. Null until the demo creates it.
extern Kel_RenderContext* gRenderContext;
