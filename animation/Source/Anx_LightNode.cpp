/*
 * The light itself is the node's render object, so node updates place it.
 */
#include "Anx_LightNode.h"

#include "Kel_Light.h"

Anx_LightNode::Anx_LightNode() = default;

Anx_LightNode::Anx_LightNode(Kel_Light* light, Anx_Node* parent) : Anx_Node(parent), mLight(light)
{
    mRenderObject = light;
}

Anx_LightNode::~Anx_LightNode() = default;
