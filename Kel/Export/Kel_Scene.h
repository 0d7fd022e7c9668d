#pragma once
// The render scene: the objects drawn lit, the objects drawn after the
// lights are off, and the lights. It owns all three.

#include <vector>

class Kel_Camera;
class Kel_Light;
class Kel_Object;
class Kel_RenderContext;

class Kel_Scene {
public:
    Kel_Scene();
    // Deletes every object, unlit object and light.
    virtual ~Kel_Scene();

    Kel_Scene(const Kel_Scene&) = delete;
    Kel_Scene& operator=(const Kel_Scene&) = delete;

    // Append; a null pointer throws Orv::NullPointer.
    void AddObject(Kel_Object* object);
    void AddUnlitObject(Kel_Object* object);
    void AddLight(Kel_Light* light);
    const std::vector<Kel_Object*>& GetObjects() const { return mObjects; }
    const std::vector<Kel_Object*>& GetUnlitObjects() const { return mUnlitObjects; }
    const std::vector<Kel_Light*>& GetLights() const { return mLights; }

    // Makes c current and prepares every object, then every unlit object.
    void Prepare(Kel_RenderContext* context);
    void UpdateVisibility(Kel_Camera* camera);
    // Binds the first four lights, draws the objects lit, then the unlit ones.
    void Draw(Kel_Camera* camera);
    // Every caster onto every receiver of the object list.
    void DrawShadows(Kel_Camera* camera);

private:
    std::vector<Kel_Object*> mObjects;
    std::vector<Kel_Object*> mUnlitObjects;
    std::vector<Kel_Light*> mLights;
};
