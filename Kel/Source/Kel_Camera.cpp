#include "Kel_Camera.h"
