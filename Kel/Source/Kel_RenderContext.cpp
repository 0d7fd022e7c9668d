/*
 * Maps clear requests and settings onto sceGu calls, and makes the held context current when there
 * is one. The global gRenderContext starts null.
 */
#include "Kel_RenderContext.h"

#include <psp/gu.h>

#include "Kel_Object.h"
#include "Orv_PSPOpenGLContext.h"

Kel_RenderContext* gRenderContext = nullptr;

Kel_RenderContext::Kel_RenderContext() = default;

Kel_RenderContext::~Kel_RenderContext() = default;

void Kel_RenderContext::MakeCurrent()
{
    if (mContext)
        mContext->MakeCurrent();
}

void Kel_RenderContext::Clear(int flags)
{
    // Flag bit 1 selects depth, bit 2 colour and bit 4 stencil, so flags 3 clears depth and
    // colour. Any other bits are ignored.
    int bits = 0;
    if (flags & 1)
        bits |= GU_DEPTH_BUFFER_BIT;
    if (flags & 2)
        bits |= GU_COLOR_BUFFER_BIT;
    if (flags & 4)
        bits |= GU_STENCIL_BUFFER_BIT;
    sceGuClear(bits);
}

void Kel_RenderContext::SetClearStencil(int stencil) { sceGuClearStencil(static_cast<unsigned int>(stencil)); }

void Kel_RenderContext::SetClearColor(const Orv::Color& color) { sceGuClearColor(Kel_ColorWord(color)); }
