#include <gtest/gtest.h>

#include "mas_test_support.h"
