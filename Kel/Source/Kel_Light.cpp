#include "Kel_Light.h"
