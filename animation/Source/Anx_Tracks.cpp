#include "Anx_Tracks.h"
