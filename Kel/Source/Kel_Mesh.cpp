#include "Kel_Mesh.h"
