#include "Anx_Node.h"
