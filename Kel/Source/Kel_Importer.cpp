#include "Kel_Importer.h"
