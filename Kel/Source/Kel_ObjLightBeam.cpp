#include "Kel_ObjLightBeam.h"
