#include "Kel_ObjFire.h"
