// KyvArcsoftRefocusPreviewLoaderTest: a configured library name with a folder is refused, even where the library lies there.
#include <gtest/gtest.h>

#include <string>

#include "KyvArcsoftRefocusPreviewWrapper.h"
#include "KyvLogCollector.h"
#include "KyvRecordingParent.h"

namespace kyv {
namespace {

TEST(KyvArcsoftRefocusPreviewLoaderTest, Prepare_WhenLibraryNameHasAFolder_RefusesToLoadAndAnswers6) {
    // The file name alone is in the accepted form; the folder in front of it is what the loader
    // turns down.
    const std::string path = std::string(KYV_DCVR_DIR) + "/libarcsoft_dcvr.so";
    auto config = std::make_shared<Kyv_RefocusPreview_Config_t>();
    config->enable = true;
    config->activeMode = 1;
    config->userMode = 1;
    config->libName = path;
    auto in = sp<KyvArcsoftRefocusPreviewInParams>::make();
    in->config = config;
    test::RecordingParent parent;
    auto wrapper = sp<KyvArcsoftRefocusPreviewWrapper>::make(
            &parent, sp<KyvArcsoftRefocusPreviewInterface>::make(30, "KyvRefocusPreviewInterface", "00.00.000", in,
                                                                 sp<KyvArcsoftRefocusPreviewOutParams>::make()));
    // Collecting starts after the wrapper is built, so the single failure line counted below was
    // logged by prepare, where this wrapper loads its library.
    test::LogCollector log;
    // No frames have been set up. The load is refused first, with a different status from the
    // OBJECT_MISSING that the image wrapper gives for a name with a folder.
    EXPECT_EQ(KyvAlgorithmWrapperBase::KYV_ALG_INSUFFICIENT_OUTPUT, wrapper->prepare());
    EXPECT_EQ(1u, log.count("KyvArcsoftRefocusPreview: kyvArcSoftRefocusPreviewLoader: dlopen failure for " + path +
                            ": not a bare file name"));
    EXPECT_FALSE(wrapper->isActiveFrameProcessing());
}

}  // namespace
}  // namespace kyv
