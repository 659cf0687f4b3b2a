// KyvStereoMatcherTest
#include <gtest/gtest.h>
