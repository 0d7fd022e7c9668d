#include "Kel_Texture.h"
