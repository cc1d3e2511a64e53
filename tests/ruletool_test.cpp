// Black-box tests of korvo-rules.
#include <gtest/gtest.h>
