#include "Anx_MAS_Importer.h"

Kel_Texture* gDummyTexture = nullptr;
