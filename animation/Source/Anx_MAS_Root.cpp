#include "Anx_MAS_Importer.h"
