// Tests of the background barcode adapter: the newest preview frame decoded, the period, the copy into the store and swap.
#include "KyvZXingBarcodeConfig.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KyvBgAnalysis.h"
#include "KyvStatus.h"
#include "ZxingTestCodes.h"

namespace kyv {
namespace {

constexpr const char* kText = "kyv adapter QR";

// A background analysis whose history holds the given preview frames.
class FrameAnalysis : public KyvBgAnalysis {
public:
    FrameAnalysis() : KyvBgAnalysis(nullptr, nullptr) {}
    void getCandidateFrames(int32_t type, int32_t count, std::vector<sp<KyvPixelFrameData>>& out) override {
        ++asked;
        if (type != kFramePreview) return;
        for (const auto& frame : frames) {
            if (static_cast<int32_t>(out.size()) == count) break;
            out.push_back(frame);
        }
    }
    std::vector<sp<KyvPixelFrameData>> frames;
    int32_t asked = 0;
};

std::shared_ptr<Kyv_barcodeDecodeConfig_Zxing_t> record(bool enable, int32_t periodMs = 500) {
    auto config = std::make_shared<Kyv_barcodeDecodeConfig_Zxing_t>();
    config->enable = enable;
    config->qrDecode = true;
    config->oneDDecode = true;
    config->analysTimeDifMs = periodMs;
    return config;
}

class BarcodeAdapterTest : public ::testing::Test {
protected:
    sp<FrameAnalysis> mAnalysis = sp<FrameAnalysis>::make();
};

TEST_F(BarcodeAdapterTest, Zxing_RunOnTheNewestPreview_LeavesTheCodeForTheStore) {
    test::DrawnCode drawn =
            test::drawCode(ZXing::BarcodeFormat::QRCode, kText, 120, 120, 0, 320, 240, 320, 100, 60);
    drawn.frame->setTimestamp(777);
    mAnalysis->frames = {drawn.frame};
    std::shared_ptr<KyvAlgResultsBase> made;
    const sp<KyvAlgConfigBase> adapter = mAnalysis->getAlgConfig(record(true), made);
    ASSERT_NE(adapter, nullptr);
    ASSERT_NE(std::dynamic_pointer_cast<Kyv_barcodeDecodeResults_Zxing_t>(made), nullptr);
    EXPECT_EQ(adapter->getAlgorithmId(), KYV_ALGO_BARCODE);
    EXPECT_EQ(made->mAlgorithmId, static_cast<uint32_t>(KYV_ALGO_BARCODE));

    EXPECT_EQ(adapter->prepare(), KYV_OK);
    EXPECT_EQ(adapter->process(), KYV_OK);
    EXPECT_EQ(adapter->updateResults(false), KYV_OK);

    std::shared_ptr<KyvAlgResultsBase> store = std::make_shared<Kyv_barcodeDecodeResults_Zxing_t>();
    store->mName = "store";
    ASSERT_EQ(adapter->copyResults(store), KYV_OK);
    const auto& copied = static_cast<const Kyv_barcodeDecodeResults_Zxing_t&>(*store);
    EXPECT_TRUE(copied.mValid);
    EXPECT_EQ(copied.mName, "store");
    EXPECT_EQ(copied.timeStamp, 777);
    EXPECT_EQ(copied.decodeResult.format, "QR_CODE");
    EXPECT_EQ(std::string(copied.decodeResult.text.begin(), copied.decodeResult.text.end()), kText);
    EXPECT_TRUE(drawn.box.contains(copied.decodeResult.roi[0].x, copied.decodeResult.roi[0].y, 4));

    // A store object of another algorithm is refused and left as it was.
    std::shared_ptr<KyvAlgResultsBase> other = std::make_shared<KyvAlgResultsBase>(KYV_ALGO_AI_SCENE, "other");
    EXPECT_EQ(adapter->copyResults(other), KYV_OBJECT_MISSING);
    EXPECT_FALSE(other->mValid);
}

TEST_F(BarcodeAdapterTest, Zxing_PrepareWithoutWork) {
    struct Case {
        const char* label;
        bool enable;
        bool frame;
        int32_t prepared;
        int32_t askedForFrames;
    };
    const Case cases[] = {
            {"switched off", false, true, KYV_OK, 0},
            {"no preview frame yet", true, false, KYV_FAILED, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto analysis = sp<FrameAnalysis>::make();
        if (c.frame) analysis->frames = {test::makeFlatFrame(90, 64, 48)};
        auto adapter = sp<KyvZXingBarcodeConfig>::make(analysis.get(), record(c.enable));
        EXPECT_EQ(adapter->prepare(), c.prepared);
        EXPECT_EQ(analysis->asked, c.askedForFrames);
        if (!c.enable) {
            EXPECT_EQ(adapter->process(), KYV_OK);
        }
    }
    auto orphan = sp<KyvZXingBarcodeConfig>::make(nullptr, record(true));
    EXPECT_EQ(orphan->prepare(), KYV_OBJECT_MISSING);
}

TEST_F(BarcodeAdapterTest, Zxing_PeriodIsClamped) {
    struct Case {
        int32_t configured;
        int32_t period;
    };
    const Case cases[] = {{-20, 0}, {0, 0}, {700, 700}, {5000, 5000}, {9000, 5000}};
    for (const Case& c : cases) {
        auto adapter = sp<KyvZXingBarcodeConfig>::make(mAnalysis.get(), record(true, c.configured));
        EXPECT_EQ(adapter->getNextScheduledCall(), c.period) << c.configured;
    }
}

TEST(BarcodeResultsSwapTest, Zxing_SwapExchangesTheValuesAndKeepsTheNames) {
    Kyv_barcodeDecodeResults_Zxing_t a;
    a.mName = "a";
    a.mValid = true;
    a.version = "va";
    a.timeStamp = 11;
    a.decodeResult.format = "QR_CODE";
    a.decodeResult.text = {'x'};
    Kyv_barcodeDecodeResults_Zxing_t b;
    b.mName = "b";
    b.mAlgorithmId = 99;
    b.timeStamp = 22;
    swap(a, b);
    EXPECT_EQ(a.mName, "a");
    EXPECT_EQ(b.mName, "b");
    EXPECT_FALSE(a.mValid);
    EXPECT_TRUE(b.mValid);
    EXPECT_EQ(a.mAlgorithmId, 99u);
    EXPECT_EQ(b.version, "va");
    EXPECT_EQ(a.timeStamp, 22);
    EXPECT_EQ(b.decodeResult.format, "QR_CODE");
    EXPECT_TRUE(a.decodeResult.text.empty());
}

}  // namespace
}  // namespace kyv
