// The OpenCL loader against a library that lacks clReleaseContext (process-wide state: own executable).
#include "KyvOpenClLib.h"

#include <gtest/gtest.h>

#include "KyvLogCollector.h"
#include "android/log.h"

namespace kyv {
namespace {

constexpr const char* kMissingLine =
        "KyvOpenClLib: KyvOpenClLibLoader: load dynamic lib failed, func=clReleaseContext";

TEST(KyvOpenClLibMissingTest, ContainerGet_WhenAnEntryIsMissing_IsNullNamingItOnce) {
    test::LogCollector log(ANDROID_LOG_ERROR);
    EXPECT_EQ(KyvOpenClLibContainer::get(), nullptr);
    EXPECT_EQ(KyvOpenClLibContainer::get(), nullptr);
    EXPECT_EQ(log.count(kMissingLine), 1u);
}

}  // namespace
}  // namespace kyv
