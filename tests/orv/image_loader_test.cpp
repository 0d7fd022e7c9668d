#include <gtest/gtest.h>

#include "Orv_ImageLoader.h"
