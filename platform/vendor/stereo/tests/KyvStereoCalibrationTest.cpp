// KyvStereoCalibrationTest
#include <gtest/gtest.h>
