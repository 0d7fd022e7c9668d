#include "Anx_MeshNode.h"
