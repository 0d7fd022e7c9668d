/*
 * Presents finished frames through the PSP graphics library; the other context operations do
 * nothing.
 */
#include "Orv_PSPOpenGLContext.h"

#include <psp/display.h>
#include <psp/gu.h>

namespace Orv {

PSPOpenGLContext::PSPOpenGLContext(Drawable* drawable, int option) : Context(drawable, option) {}

PSPOpenGLContext::~PSPOpenGLContext() = default;

void PSPOpenGLContext::Initialize() {}

void PSPOpenGLContext::Shutdown() {}

void PSPOpenGLContext::MakeCurrent() {}

void PSPOpenGLContext::SwapBuffers()
{
    // Drawing must finish, then vertical blank arrive, before the buffers swap.
    sceGuSync(0, 0);
    sceDisplayWaitVblankStart();
    sceGuSwapBuffers();
}

void PSPOpenGLContext::ReleaseCurrent() {}

}  // namespace Orv
