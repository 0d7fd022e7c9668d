#include "Anx_LightNode.h"
