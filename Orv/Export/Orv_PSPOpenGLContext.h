#pragma once
// The handheld's rendering context. The display it draws to is set up by the
// screen's activation; the context itself only ends the frames.

#include "Orv_Context.h"

namespace Orv {

class PSPOpenGLContext : public Context {
public:
    PSPOpenGLContext(Drawable* drawable, int option);  // option is not used
    ~PSPOpenGLContext() override;

    void Initialize() override;   // does nothing
    void Shutdown() override;     // does nothing
    void MakeCurrent() override;  // does nothing
    // Waits for the graphics engine to finish the frame's list, then for the
    // start of the vertical blank, and swaps the draw and display buffers.
    void SwapBuffers() override;
    void ReleaseCurrent() override;  // does nothing
};

}  // namespace Orv
