// Tests of the image-refiner adapter: zoom and crop from the state machine, frame counts, a crop in a bg-service chain, the job parameters.
#include "KyvAlgImageRefinerConfig.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "KyvAdapterTestSupport.h"
#include "KyvConfig.h"
#include "KyvEngineTestSupport.h"
#include "KyvLogCollector.h"
#include "KyvTestFrames.h"
#include "KyvTestJson.h"
#include "Kyv_Jpeg_config_t.h"
#include "android/log.h"

namespace kyv {
namespace {

// Drives the image-refiner adapter through a background-service capture, where the state machine
// computes the crop and the adapter hands it to the job parameters and to the cut itself.
// prepareCapture() sets the picture size, builds the chain and fetches its adapter.
// sizeOutputFor() then makes the state machine centre that picture in a merged frame, so it needs
// prepareCapture() first. The last test goes without engine and state machine to check the answers
// when the owner or the record is null.
std::shared_ptr<Kyv_ImageRefiner_config_t> refinerRecord() {
    auto record = std::make_shared<Kyv_ImageRefiner_config_t>();
    record->enable = true;
    record->quality = 95;
    return record;
}

// Luma is (x + 2y) mod 256, so a cut that is off by one column or one row shows: pixel (16, 12) is
// 40, its right neighbour 41 and the one below 42. Chroma is a flat 128.
sp<KyvPixelFrameData> ramp(int32_t width, int32_t height) {
    return test::makeNv12Frame(width, height, width, [](int32_t x, int32_t y, bool chroma) {
        return static_cast<uint8_t>(chroma ? 128 : (x + 2 * y) & 0xff);
    });
}

class KyvAlgImageRefinerConfigTest : public ::testing::Test, public test::EngineFixtureBase {
protected:
    void SetUp() override {
        ASSERT_EQ(init(), 0);
        ASSERT_EQ(start(), 0);  // the session's camera id
    }

    // A background-service capture whose picture is width x height.
    void prepareCapture(int32_t width, int32_t height) {
        // Works on a copy of the current settings and sets it back whole, so the other JPEG fields
        // keep their values. This is done before the chain is built.
        Kyv_Jpeg_config_t jpeg = *mEngine->getConfig()->getJpegConfig();
        jpeg.imageSizeValid = true;
        jpeg.imageCrop = {0, 0, width, height, width, height};
        jpeg.imageWidth = width;
        jpeg.imageHeight = height;
        mEngine->getConfig()->setJpegConfig(jpeg);
        mCapture = std::make_unique<test::ChainCapture>(
                mEngine.get(), KyvStateMachineBase::AlgParamsList{refinerRecord()}, KYV_BG_PROCESS_BG_SERVICE);
        ASSERT_EQ(mCapture->stateMachine->prepareStateMachine(), KYV_OK);
        // The adapter belongs to the chain, so it is fetched only after prepareStateMachine() has
        // succeeded.
        mAdapter = mCapture->adapter<KyvAlgImageRefinerConfig>(KYV_ALGO_IMAGE_REFINER);
        ASSERT_NE(mAdapter, nullptr);
    }
    // The state machine sizes the refiner's output for a merged frame of
    // this size: the picture's crop, centred in it.
    void sizeOutputFor(const sp<KyvPixelFrameData>& merged) {
        // A local copy that is dropped afterwards. The tests look only at the crop that reaches
        // the adapter.
        Kyv_buffer2DParams_t geometry = merged->get2DParams();
        mCapture->stateMachine->core().checkUpdateOutputBuffer2DParams(mAdapter, merged, geometry);
    }
    void TearDown() override {
        // Lets go of the adapter first, then of the capture with its state machine, and stops the
        // engine last, so neither outlives the running engine.
        mAdapter.clear();
        mCapture.reset();
        EXPECT_EQ(mEngine->stop(), 0);
    }

    std::unique_ptr<test::ChainCapture> mCapture;
    sp<KyvAlgImageRefinerConfig> mAdapter;
};

TEST_F(KyvAlgImageRefinerConfigTest, BuildAlgoParametersToJMS_WhenTheStateMachineChangesItsCrop_WritesTheLatest) {
    prepareCapture(1920, 1080);
    mCapture->stateMachine->core().setZoomRatio(2.0f);
    // The crop is centred, so its left edge is (2000 - 1920) / 2 = 40.
    sizeOutputFor(test::makeFlatFrame(0, 2000, 1100));
    rapidjson::Document first(rapidjson::kObjectType);
    ASSERT_EQ(mAdapter->buildAlgoParametersToJMS(first.GetAllocator(), first), KYV_OK);
    EXPECT_EQ(first["crop-rect-left"].GetInt(), 40);
    // A second size moves the crop to (2120 - 1920) / 2 = 100 and (1180 - 1080) / 2 = 50. If the
    // adapter kept the first crop, the text below would still say 40.
    sizeOutputFor(test::makeFlatFrame(0, 2120, 1180));
    rapidjson::Document doc(rapidjson::kObjectType);
    ASSERT_EQ(mAdapter->buildAlgoParametersToJMS(doc.GetAllocator(), doc), KYV_OK);
    // Compares the whole text, so the order of the keys is fixed as well as their values.
    EXPECT_EQ(test::toText(doc), R"({"enable":true,"quality":95,"zoomRatio":2.0,"crop-rect-left":100,)"
                                 R"("crop-rect-top":50,"crop-rect-width":1920,"crop-rect-height":1080,"cameraId":"0"})");
    // Right and bottom are edges, not sizes: 100 + 1920 = 2020 and 50 + 1080 = 1130.
    EXPECT_EQ(mAdapter->getInParams()->cropRect.right, 2020);
    EXPECT_EQ(mAdapter->getInParams()->cropRect.bottom, 1130);
}

TEST_F(KyvAlgImageRefinerConfigTest, Prepare_WhenFramesAreCounted_AcceptsMoreAndRefusesFewer) {
    struct Case {
        int inputs;
        int outputs;
        int32_t status;
    };
    // One frame on each side is enough and two are accepted. Lacking either the input or the
    // output is refused.
    const Case cases[] = {{1, 1, KYV_OK}, {2, 2, KYV_OK}, {1, 0, KYV_FAILED}, {0, 1, KYV_FAILED}};
    prepareCapture(32, 16);
    for (const auto& c : cases) {
        // The cases share one adapter, so frames left from the case before would be counted in the
        // next.
        mAdapter->clearInputFrames();
        mAdapter->clearOutputFrames();
        for (int i = 0; i < c.inputs; ++i) mAdapter->addInputFrame(ramp(32, 16));
        for (int i = 0; i < c.outputs; ++i) mAdapter->addOutputFrame(ramp(32, 16));
        test::LogCollector log(ANDROID_LOG_ERROR, "KyvAlgImageRefiner");
        EXPECT_EQ(mAdapter->prepare(), c.status) << c.inputs << " in, " << c.outputs << " out";
        const std::vector<std::string> lines =
                c.status == KYV_OK ? std::vector<std::string>{}
                                   : std::vector<std::string>{"prepare Not enough input/output buffers to perform ImageRefiner"};
        EXPECT_EQ(log.messages(), lines);
    }
}

TEST_F(KyvAlgImageRefinerConfigTest, Process_WhenTheCropHasTheOutputSize_CutsItOutOfTheInput) {
    prepareCapture(32, 24);
    const auto input = ramp(64, 48);
    const auto output = test::makeFlatFrame(0, 32, 24);
    mAdapter->addInputFrame(input);
    mAdapter->addOutputFrame(output);
    // Comes before prepare() and process(), which need the crop.
    sizeOutputFor(input);  // (16, 12, 32, 24)
    ASSERT_EQ(mAdapter->init(), KYV_OK);
    ASSERT_EQ(mAdapter->prepare(), KYV_OK);
    ASSERT_EQ(mAdapter->process(), KYV_OK);
    const uint8_t* in = input->getLumaBuffer()->getData();
    const uint8_t* out = output->getLumaBuffer()->getData();
    // Checks the first, a middle and the last row. Output row 23 must equal input row 35, columns
    // 16 to 47.
    for (int32_t y : {0, 11, 23}) {
        EXPECT_EQ(std::vector<uint8_t>(out + y * 32, out + y * 32 + 32),
                  std::vector<uint8_t>(in + (y + 12) * 64 + 16, in + (y + 12) * 64 + 48))
                << "row " << y;
    }
    EXPECT_TRUE(mAdapter->getOutParams()->valid);
}

TEST(KyvAlgImageRefinerConfigNoOwnerTest, Build_WhenNoStateMachineOrConfiguration_Answers8) {
    auto adapter = sp<KyvAlgImageRefinerConfig>::make(nullptr, refinerRecord());
    rapidjson::Document doc(rapidjson::kObjectType);
    EXPECT_EQ(adapter->buildAlgoParametersToJMS(doc.GetAllocator(), doc), KYV_OBJECT_MISSING);
    EXPECT_EQ(test::toText(doc), "{}");
    // With neither owner nor record, init() reports the missing object, while prepare() and
    // process() answer KYV_OK.
    auto empty = sp<KyvAlgImageRefinerConfig>::make(nullptr, nullptr);
    EXPECT_EQ(empty->init(), KYV_OBJECT_MISSING);
    EXPECT_EQ(empty->prepare(), KYV_OK);
    EXPECT_EQ(empty->process(), KYV_OK);
}

}  // namespace
}  // namespace kyv
