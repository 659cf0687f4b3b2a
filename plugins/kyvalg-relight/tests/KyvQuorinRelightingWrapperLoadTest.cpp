// Tests of KyvQuorinRelightingWrapper when the process's capture core does not load.
#include "KyvQuorinRelightingWrapper.h"

#include <gtest/gtest.h>

#include "KyvRecordingParent.h"
#include "KyvScopedTestDir.h"
#include "KyvTestFrames.h"
#include "QuorinRelightingWrapperCore.h"
#include "RelightTestModels.h"

namespace kyv {
namespace {

// The first capture init makes the core and fails to load it (2); the core
// is kept, later inits answer 0, and every process answers 1 with the
// output untouched.
TEST(KyvQuorinRelightingWrapperLoadTest, Init_WhenCaptureModelMissing_FailsOnceThenProcessRefuses) {
    test::ScopedTestDir dir;
    auto config = test::relightingConfig(KYV_ALGO_RELIGHTING, test::writeRelightModel(dir.file("relight.model")));
    config->setModelPaths(dir.file("none.xml"), "", dir.file("relight.model"), dir.path());
    auto in = sp<KyvQuorinRelightingInParams>::make();
    in->mConfig = config;
    test::RecordingParent parent;
    auto makeWrapper = [&] {
        return sp<KyvQuorinRelightingWrapper>::make(
                &parent, sp<KyvRelightingInterface>::make(KYV_ALGO_RELIGHTING, "KyvRelightingInterface", "00.00.000",
                                                          in, sp<KyvQuorinRelightingOutParams>::make()));
    };
    auto first = makeWrapper();
    EXPECT_EQ(first->init(), KyvAlgorithmWrapperBase::KYV_ALG_INVALID_INPUT);
    ASSERT_NE(KyvQuorinRelightingWrapper::getCaptureCore(), nullptr);
    EXPECT_FALSE(KyvQuorinRelightingWrapper::getCaptureCore()->isReady());

    auto second = makeWrapper();
    EXPECT_EQ(second->init(), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
    const sp<KyvPixelFrameData> frame = test::makeFlatFrame(60, 64, 48), out = test::makeFlatFrame(3, 64, 48);
    ASSERT_EQ(second->setupInputOutputFrames({frame}, {}, {out}), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
    EXPECT_EQ(second->prepare(), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
    EXPECT_EQ(second->process(), KyvAlgorithmWrapperBase::KYV_ALG_OBJECT_MISSING);
    EXPECT_EQ(out->getLumaBuffer()->getData()[0], 3);
}

}  // namespace
}  // namespace kyv
