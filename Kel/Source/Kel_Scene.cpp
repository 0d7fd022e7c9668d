#include "Kel_Scene.h"
