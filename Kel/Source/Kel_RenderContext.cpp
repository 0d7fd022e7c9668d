#include "Kel_RenderContext.h"
