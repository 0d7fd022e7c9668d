#pragma once
// The node of a light: moves a render light.

#include "Anx_Node.h"

class Kel_Light;

class Anx_LightNode : public Anx_Node {
public:
    Anx_LightNode();
    Anx_LightNode(Kel_Light* light, Anx_Node* parent);
    ~Anx_LightNode() override;

    Kel_Light* GetLight() const { return mLight; }

private:
    Kel_Light* mLight = nullptr;  // the render object; not owned
};
