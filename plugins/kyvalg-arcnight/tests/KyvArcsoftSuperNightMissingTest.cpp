// Tests of the super-night wrapper in a process where the libraries cannot be found: init fails with its line, and the loads are not tried again.
#include <gtest/gtest.h>

#include "ArcsoftSuperNightLoaders.h"
#include "KyvAlgorithmIds.h"
#include "KyvArcsoftSuperNightWrapper.h"
#include "KyvLogCollector.h"
#include "KyvRecordingParent.h"

namespace kyv {
namespace {

TEST(KyvArcsoftSuperNightMissing, Init_WhenLibrariesAreMissing_FailsWithFiveAndNeverLoadsAgain) {
    test::RecordingParent parent;
    auto interface = sp<KyvSuperNightInterface>::make(KYV_ALGO_SUPER_NIGHT, "SuperNight", "00.00.000",
                                                      sp<KyvArcsoftSuperNightInParams>::make(),
                                                      sp<KyvArcsoftSuperNightOutParams>::make());
    test::LogCollector logs(0, "KyvArcsoftSuperNightWrapper");
    auto first = sp<KyvArcsoftSuperNightWrapper>::make(&parent, interface);
    EXPECT_EQ(first->init(), KyvAlgorithmWrapperBase::KYV_ALG_FRAME_COUNT_MISMATCH);
    EXPECT_EQ(logs.countContaining("ArcsoftSuperNightLibFunctionTableLoader: dlopen failure for libarcsoft_supernight.so"), 1u);
    // Both tables are asked for before either is found missing.
    EXPECT_EQ(logs.countContaining("ArcsoftBaseLibFunctionTableLoader: dlopen failure for libmpbase.so"), 1u);
    EXPECT_EQ(logs.countContaining("init: SuperNight Init fail to create handle 1"), 1u);
    EXPECT_EQ(first->prepare(), KyvAlgorithmWrapperBase::KYV_ALG_OBJECT_MISSING);
    EXPECT_EQ(first->process(), KyvAlgorithmWrapperBase::KYV_ALG_OBJECT_MISSING);

    auto second = sp<KyvArcsoftSuperNightWrapper>::make(&parent, interface);
    EXPECT_EQ(second->init(), KyvAlgorithmWrapperBase::KYV_ALG_FRAME_COUNT_MISMATCH);
    EXPECT_EQ(logs.countContaining("dlopen failure"), 2u);
    EXPECT_EQ(ArcsoftSuperNightLib::get(), nullptr);
    EXPECT_EQ(ArcsoftBaseLib::get(), nullptr);
}

}  // namespace
}  // namespace kyv
