// Tests of the selective-colour adapter: the colour a capture keeps, the touch handed to the preview plug-in, frame-setup refusals, the status record.
#include "KyvAlgSelectiveColorConfig.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "KyvAdapterTestSupport.h"
#include "KyvEngineTestSupport.h"
#include "KyvLogCollector.h"
#include "KyvTestFrames.h"
#include "KyvTouchROIQueue.h"
#include "QuorinSelectiveColor.h"

namespace kyv {
namespace {

// Runs the selective-colour adapter on a frame that is half red and half blue, with a histogram
// planted beforehand that makes red dominant. The capture and preview forms are one adapter class,
// told apart by the algorithm id in the record. Each test builds a record set to red, makes the
// adapter from it, adds frames and then calls prepare and process. The histogram is set through a
// static call and so is shared beyond a single adapter, which is why SetUp plants it again for
// each test.
constexpr uint8_t kRedCr = 240, kRedCb = 90;    // red in studio range
constexpr uint8_t kBlueCr = 110, kBlueCb = 240;
// The high four bits of Cr choose the row and those of Cb the column of a 16 x 16 grid: 240 + (90
// >> 4) = 245.
constexpr int kRedHistogramCell = (kRedCr & 0xF0) | (kRedCb >> 4);

// Returned as a non-const pointer so that a test can change the user's choice after an adapter has
// been built from the record.
std::shared_ptr<Kyv_SelectiveColor_Config_t> colourRecord(Kyv_algorithms_e id) {
    auto record = std::make_shared<Kyv_SelectiveColor_Config_t>(id);
    record->enable = true;
    record->initDynamicParams();
    record->needCheckUserMode = true;
    record->updateSelectiveColorParams(KYV_MODE_ON);
    record->updateSelectiveColorThreshold(0.01f);
    record->updateSelectiveColorSelection(255, 0, 0);
    return record;
}

// Left half of the pairs red, right half blue.
sp<KyvPixelFrameData> redBlueFrame() {
    // For chroma, x counts bytes and not pairs: Cr sits at even x and Cb at odd x, so x below 32
    // covers the first 16 pairs. Luma reaches at most 63 + 47 = 110 and fits a byte.
    return test::makeNv12Frame(64, 48, 64, [](int32_t x, int32_t y, bool chroma) -> uint8_t {
        if (!chroma) return static_cast<uint8_t>(x + y);
        const bool red = x < 32;
        return (x % 2 == 0) ? (red ? kRedCr : kBlueCr) : (red ? kRedCb : kBlueCb);
    });
}

// The first pair lies in the red half, so on an output frame it shows whether red was kept.
std::pair<uint8_t, uint8_t> firstPair(const sp<KyvPixelFrameData>& frame) {
    const uint8_t* chroma = frame->getChromaBuffer()->getData();
    return {chroma[0], chroma[1]};
}

class KyvAlgSelectiveColorConfigTest : public ::testing::Test, public test::EngineFixtureBase {
protected:
    void SetUp() override {
        ASSERT_EQ(init(), 0);
        ASSERT_EQ(start(), 0);
        // All other cells are zero, so the red one is the only peak.
        QuorinSelectiveColor::Histogram dominant{};
        dominant[kRedHistogramCell] = 1500;
        QuorinSelectiveColor::setHistogram(dominant);
    }
    // Initialised with the fixture, before SetUp runs; this works because base classes, and with
    // them mEngine, are constructed before members.
    test::TestAlgOwner mOwner{mEngine.get()};
};

// The user picks blue and a zero threshold after the capture's adapter was
// built: the capture keeps red.
TEST_F(KyvAlgSelectiveColorConfigTest, Process_AfterTheUserPicksAnotherColour_KeepsTheColourOfConstruction) {
    const auto record = colourRecord(KYV_ALGO_SELECTIVE_COLOR);
    auto adapter = sp<KyvAlgSelectiveColorConfig>::make(&mOwner, record);
    ASSERT_NE(adapter->getWrapper(), nullptr);
    EXPECT_EQ(adapter->getAlgorithmId(), KYV_ALGO_SELECTIVE_COLOR);
    // Changes the very record the adapter was built from, so the checks below show that the
    // adapter kept its own copy of the threshold and the colour.
    record->updateSelectiveColorSelection(0, 0, 255);
    record->updateSelectiveColorThreshold(0.0f);
    EXPECT_FLOAT_EQ(adapter->getInParams()->mColorSettings.threshold, 0.01f);
    EXPECT_NEAR(adapter->getInParams()->mColorSettings.redDifferenceSelection, 0.99975f, 1e-5f);

    const sp<KyvPixelFrameData> output = test::makeFlatFrame(0, 64, 48);
    adapter->addInputFrame(redBlueFrame());
    adapter->addOutputFrame(output);
    ASSERT_EQ(adapter->init(), KYV_OK);
    ASSERT_EQ(adapter->prepare(), KYV_OK);
    ASSERT_EQ(adapter->process(), KYV_OK);
    // The output frame began as all zero, so this pair can only have been written by process.
    EXPECT_EQ(firstPair(output), std::make_pair(kRedCr, kRedCb));
    Kyv_AlgStatusMeta_t meta;
    ASSERT_EQ(adapter->getAlgStatusMeta(meta), 1);
    EXPECT_EQ(meta.statusName, "QuorinSpotColor");
    EXPECT_EQ(meta.failed, 0);
}

// The preview adapter hands the plug-in the touch queue's latest event (all
// zero without one), and the plug-in samples under it.
TEST_F(KyvAlgSelectiveColorConfigTest, Prepare_HandsTheLatestTouchToThePreviewPlugIn) {
    Kyv_TEvent_t touch;
    touch.touch = KYV_TOUCH_UP;
    touch.timestamp = 123456;
    touch.region = true;
    touch.x = 70;
    touch.y = 50;
    touch.xSize = 64;
    touch.ySize = 48;
    struct Case {
        const char* name;
        bool touched;
        int32_t regionX, regionY;
    };
    // 64 x 48: the centre (32, 24) is clamped to (14, 18); the touch maps to (10, 5).
    const Case cases[] = {{"no touch: the centre", false, 14, 18}, {"a touch", true, 10, 5}};
    // The order of the cases matters: they share one engine and its touch queue, so a touch
    // inserted first would still be there for the case without one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.touched) mEngine->getTouchROIQueue()->insertTouchEvent(touch);
        auto adapter = sp<KyvAlgSelectiveColorConfig>::make(&mOwner, colourRecord(KYV_ALGO_SELECTIVE_COLOR_PREVIEW));
        const sp<KyvPixelFrameData> frame = redBlueFrame();
        adapter->addInputFrame(frame);
        // The same frame serves as input and output, so the preview works in place.
        adapter->addOutputFrame(frame);
        ASSERT_EQ(adapter->prepare(), KYV_OK);
        EXPECT_EQ(adapter->getInParams()->mTouchEvent, c.touched ? touch : Kyv_TEvent_t{});
        EXPECT_EQ(adapter->getWrapper()->engine()->regionX(), c.regionX);
        EXPECT_EQ(adapter->getWrapper()->engine()->regionY(), c.regionY);
        EXPECT_EQ(adapter->process(), KYV_OK);
    }
}

// Without an output frame the adapter's own status is a failure but the raw status stays 0. With
// the mode switched off the plug-in's cancelled code is kept raw, and prepare answers its
// translation.
TEST_F(KyvAlgSelectiveColorConfigTest, Phases_WhenRefused_AnswerWithoutWritingAndKeepTheRawStatus) {
    struct Case {
        const char* name;
        Kyv_algorithms_e id;
        bool userOn;
        bool output;
        int32_t prepare;
        int32_t raw;  // the status record's third value after prepare
        const char* line;
    };
    using W = KyvAlgorithmWrapperBase;
    const Case cases[] = {
            {"no output frame", KYV_ALGO_SELECTIVE_COLOR, true, false, KYV_FAILED, 0,
             "prepare: insufficient frames available"},
            {"preview switched off", KYV_ALGO_SELECTIVE_COLOR_PREVIEW, false, true,
             W::translateAlgResult(W::KYV_ALG_CANCELLED), W::KYV_ALG_CANCELLED, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto record = colourRecord(c.id);
        // Switched off before the adapter is made, because an adapter may keep settings from
        // construction.
        if (!c.userOn) record->updateSelectiveColorParams(KYV_MODE_OFF);
        auto adapter = sp<KyvAlgSelectiveColorConfig>::make(&mOwner, record);
        adapter->addInputFrame(redBlueFrame());
        // Held by the test even when it is not added, so both cases can check that nothing was
        // written to it.
        const sp<KyvPixelFrameData> output = test::makeFlatFrame(0, 64, 48);
        if (c.output) adapter->addOutputFrame(output);
        test::LogCollector log(ANDROID_LOG_ERROR, "");
        EXPECT_EQ(adapter->prepare(), c.prepare);
        if (c.line != nullptr) {
            EXPECT_EQ(log.countContaining(c.line), 1u);
        }
        EXPECT_FALSE(adapter->getWrapper()->engine()->isSetUp());
        Kyv_AlgStatusMeta_t meta;
        adapter->getAlgStatusMeta(meta);
        EXPECT_EQ(meta.failed, c.raw);
        EXPECT_EQ(firstPair(output), std::make_pair(uint8_t{0}, uint8_t{0}));
    }
}

// With no engine behind the owner no wrapper is made, and both phases answer a missing object
// instead of passing as success.
TEST_F(KyvAlgSelectiveColorConfigTest, Phases_WithoutAnEngine_AreRefused) {
    test::TestAlgOwner noEngine{nullptr};
    auto adapter = sp<KyvAlgSelectiveColorConfig>::make(&noEngine, colourRecord(KYV_ALGO_SELECTIVE_COLOR));
    EXPECT_EQ(adapter->getWrapper(), nullptr);
    EXPECT_FALSE(adapter->isActiveFrameProcessing());
    EXPECT_EQ(adapter->prepare(), KYV_OBJECT_MISSING);
    EXPECT_EQ(adapter->process(), KYV_OBJECT_MISSING);
}

}  // namespace
}  // namespace kyv
