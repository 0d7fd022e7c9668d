#pragma once
// A rendering context: binds drawing to a drawable and ends every frame.

namespace Orv {

class Drawable;

class Context {
public:
    // drawable is not owned; option is a platform's set-up choice.
    Context(Drawable* drawable, int option);
    // Copies the drawable and the option.
    Context(const Context& other);
    Context& operator=(const Context& other);

    // Not used: puts the context back to its initial state. Not provided by
    // default (ends the program).
    virtual void Reset();
    virtual ~Context();
    // Prepares the context for drawing, once after construction.
    virtual void Initialize() = 0;
    // Ends drawing, once before the program ends.
    virtual void Shutdown() = 0;
    // Makes drawing go through this context.
    virtual void MakeCurrent() = 0;
    // Waits until the frame is drawn and shows it.
    virtual void SwapBuffers() = 0;
    // Not used: the counterpart of MakeCurrent.
    virtual void ReleaseCurrent() = 0;

    Drawable* GetDrawable() const { return drawable; }
    int GetOption() const { return option; }

protected:
    int reserved = 0;  // always 0
    Drawable* drawable;
    int option;
};

}  // namespace Orv
