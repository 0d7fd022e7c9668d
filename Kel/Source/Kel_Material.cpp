#include "Kel_Material.h"
