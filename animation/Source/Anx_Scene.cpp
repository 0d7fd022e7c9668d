#include "Anx_Scene.h"
