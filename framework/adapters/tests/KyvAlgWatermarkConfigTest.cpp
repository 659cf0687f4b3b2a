// Tests of the watermark adapter: settings from the JPEG record the state machine holds, the job parameters, stamps inside and outside the host's directory.
#include "KyvAlgWatermarkConfig.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "KyvAdapterTestSupport.h"
#include "KyvConfig.h"
#include "KyvEngineTestSupport.h"
#include "KyvScopedTestDir.h"
#include "KyvTestFrames.h"
#include "KyvTestJson.h"
#include "KyvUtils.h"
#include "Kyv_Jpeg_config_t.h"

namespace kyv {
namespace {

// Switches the algorithm on and nothing more. File, size and direction of the stamp come from the
// JPEG record that prepareCapture() publishes.
std::shared_ptr<Kyv_Watermark_config_t> watermarkRecord() {
    auto record = std::make_shared<Kyv_Watermark_config_t>();
    record->enable = true;
    return record;
}

// Every sample is 60, which differs from both the 235 of the stamp image and the 0 of the blank
// output, so a stamp and a missing copy each leave a trace in the output.
sp<KyvPixelFrameData> grey(int32_t width, int32_t height) {
    return test::makeNv12Frame(width, height, width, [](int32_t, int32_t, bool) { return static_cast<uint8_t>(60); });
}

class KyvAlgWatermarkConfigTest : public ::testing::Test, public test::EngineFixtureBase {
protected:
    void SetUp() override {
        ASSERT_EQ(init(), 0);
        ASSERT_EQ(start(), 0);  // the session's camera id
    }
    void TearDown() override {
        // Goes in the reverse order of construction: the adapter was taken from the capture, and
        // the capture was built on the engine's raw pointer, so both are released before the
        // engine stops.
        mAdapter.clear();
        mCapture.reset();
        EXPECT_EQ(mEngine->stop(), 0);
    }

    // Publishes the JPEG record, then prepares a capture of orientation 90 over it.
    void prepareCapture(bool watermark, const std::string& file, int32_t width, int32_t height) {
        // A copy, so the edits below stay local until setJpegConfig() publishes them.
        Kyv_Jpeg_config_t jpeg = *mEngine->getConfig()->getJpegConfig();
        jpeg.watermarkEnable = watermark;
        jpeg.watermarkRightToLeft = true;
        // Sizes follow from the image: 4000x3000 gives a stamp of 1000x375, the numbers in the
        // expected JSON, and 64x48 gives 16x6.
        jpeg.watermarkWidth = width / 4;
        jpeg.watermarkHeight = height / 8;
        jpeg.watermarkFile = file;
        jpeg.imageWidth = width;
        jpeg.imageHeight = height;
        mEngine->getConfig()->setJpegConfig(jpeg);
        // Built only after the record is published, so that this capture works from the new
        // settings. The assignment also releases the capture of an earlier call, which lets the
        // tests call this helper in a loop.
        mCapture = std::make_unique<test::ChainCapture>(mEngine.get(),
                                                        KyvStateMachineBase::AlgParamsList{watermarkRecord()});
        mCapture->stateMachine->core().setOrientation(90);
        ASSERT_EQ(mCapture->stateMachine->prepareStateMachine(), KYV_OK);
        mAdapter = mCapture->adapter<KyvAlgWatermarkConfig>(KYV_ALGO_WATERMARK);
        ASSERT_NE(mAdapter, nullptr);
        // A later change of the live configuration does not reach this capture.
        jpeg.watermarkEnable = !watermark;
        mEngine->getConfig()->setJpegConfig(jpeg);
    }

    std::unique_ptr<test::ChainCapture> mCapture;
    sp<KyvAlgWatermarkConfig> mAdapter;
};

TEST_F(KyvAlgWatermarkConfigTest, BuildTransferToJMS_WhenTheWatermarkIsOnOrOff_WritesItsSettingsOrNone) {
    struct Case {
        bool watermark;
        const char* parameters;
    };
    // The text is compared as a whole, so the order and spelling of the members count too. The
    // orientation of 90 was set on the state machine's core, and the camera id is that of the
    // started session. With the watermark off an empty object is expected, not one that says
    // "enable":false.
    const Case cases[] = {
            {true,
             R"({"enable":true,"waterMarkEnabled":true,"frontMirrorEnabled":false,"isRtl":true,"watermarkWidth":1000,)"
             R"("watermarkHeight":375,"watermarkFile":"mark.jpg","jpegWidth":4000,"jpegHeight":3000,)"
             R"("orientation":90,"cameraId":"0"})"},
            {false, "{}"},
    };
    for (const auto& c : cases) {
        prepareCapture(c.watermark, "mark.jpg", 4000, 3000);
        // Frames of 16x8 are enough although the record speaks of 4000x3000: the sizes written to
        // the parameters are those of the record, not those of the frames.
        mAdapter->addInputFrame(grey(16, 8));
        mAdapter->addOutputFrame(grey(16, 8));
        rapidjson::Document doc(rapidjson::kObjectType);
        int32_t ioSequence = 0;
        ASSERT_EQ(mAdapter->buildTransferToJMS(doc.GetAllocator(), doc,
                                               mCapture->stateMachine->getInstanceIdentifier(), 0, ioSequence),
                  KYV_OK);
        EXPECT_EQ(test::toText(doc["parameters"]), c.parameters);
    }
}

TEST_F(KyvAlgWatermarkConfigTest, Prepare_WhenTheWatermarkIsOff_LeavesTheInParametersAsBuilt) {
    prepareCapture(false, "mark.jpg", 64, 48);
    mAdapter->addInputFrame(grey(64, 48));
    mAdapter->addOutputFrame(grey(64, 48));
    ASSERT_EQ(mAdapter->init(), KYV_OK);
    ASSERT_EQ(mAdapter->prepare(), KYV_OK);
    // The capture has orientation 90, so a value still at -1 shows that prepare() did not fill in
    // the watermark settings.
    EXPECT_EQ(mAdapter->getInParams()->orientation, -1);
    EXPECT_FALSE(mAdapter->getInParams()->waterMarkEnabled);
    ASSERT_EQ(mAdapter->process(), KYV_OK);  // copied without a stamp
    EXPECT_TRUE(mAdapter->getOutParams()->valid);
}

TEST_F(KyvAlgWatermarkConfigTest, Process_WhenTheFileLiesInOrOutsideTheHostsDirectory_StampsOrKeepsTheCopy) {
    test::ScopedTestDir outside;
    const std::string cache = mHost->getCacheDir();
    auto white = test::makeFlatFrame(235, 16, 8);
    // The same image is written to both directories under the same name, so the outside case is
    // decided by where the file lies and not by whether it exists. The name is given without an
    // extension and read back as mark.jpg.
    ASSERT_TRUE(KyvUtils::jpegEncodeToFile("mark", cache.c_str(), white, 0));
    ASSERT_TRUE(KyvUtils::jpegEncodeToFile("mark", outside.path().c_str(), white, 0));
    // A refused stamp leaves the plain copy and does not change the status.
    struct Case {
        std::string file;
        bool stamped;
    };
    // A bare name and a full path into the cache directory both lead to a stamp. A full path
    // elsewhere, or a name that begins with a step upwards, does not.
    const Case cases[] = {
            {"mark.jpg", true},
            {cache + "/mark.jpg", true},
            {outside.path() + "/mark.jpg", false},
            {"../" + outside.path() + "/mark.jpg", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        prepareCapture(true, c.file, 64, 48);
        const auto input = grey(64, 48);
        // Starts at 0 and not at grey, so the output can equal the input only if process() really
        // copied it.
        const auto output = test::makeFlatFrame(0, 64, 48);
        mAdapter->addInputFrame(input);
        mAdapter->addOutputFrame(output);
        ASSERT_EQ(mAdapter->init(), KYV_OK);
        ASSERT_EQ(mAdapter->prepare(), KYV_OK);
        // The counterpart of the test above: with the watermark on, prepare() replaces the -1 with
        // the capture's 90.
        EXPECT_EQ(mAdapter->getInParams()->orientation, 90);
        EXPECT_EQ(mAdapter->process(), KYV_OK);
        EXPECT_TRUE(mAdapter->getOutParams()->valid);
        // Compares 64 * 48 = 3072 luma bytes in one go, which relies on both planes storing their
        // rows alike. The stamp is brighter than the grey around it, so a single changed byte is
        // enough to make this false.
        const bool copied = std::memcmp(output->getLumaBuffer()->getData(), input->getLumaBuffer()->getData(),
                                        64 * 48) == 0;
        EXPECT_EQ(copied, !c.stamped);  // refused: the plain copy goes on
    }
}

}  // namespace
}  // namespace kyv
