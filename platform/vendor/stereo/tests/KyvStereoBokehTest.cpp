// KyvStereoBokehTest
#include <gtest/gtest.h>
