#include <gtest/gtest.h>

#include "kel_test_support.h"
