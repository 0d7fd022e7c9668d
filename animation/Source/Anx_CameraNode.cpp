#include "Anx_CameraNode.h"
