// Tests of the HDR merge adapter: identity, frame counts, the maker notes of a merge and a cancelled merge.
#include "KyvAlgMorphoHDRConfig.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KyvAdapterTestSupport.h"
#include "KyvEngineTestSupport.h"
#include "KyvExposureModel.h"
#include "KyvFrameSource.h"
#include "KyvLogCollector.h"
#include "KyvTestFrames.h"
#include "KyvTestMakernotes.h"
#include "KyvVendorData.h"
#include "android/log.h"

namespace kyv {
namespace {

// Merges a synthetic three-frame bracket with the HDR adapter and checks the maker notes it leaves
// in its vendor data. Identity and frame-count tests build the adapter without an owner, while the
// merge and cancel tests take it from a prepared chain. The vendor data exists from construction
// and starts empty. A finished merge adds three items, and a cancelled one adds none.
std::shared_ptr<Kyv_Morpho_HDR_t> hdrRecord() {
    auto record = std::make_shared<Kyv_Morpho_HDR_t>();
    record->enable = true;
    record->numFrames = 3;
    record->ghostRateThres = 90;
    record->shrinkRatio = 4;
    return record;
}

// The test chart at EV -2, 0 and +2 of the sensor's model.
std::vector<sp<KyvPixelFrameData>> bracket() {
    KyvFrameSource chart;
    const sp<KyvPixelFrameData> scene = chart.render(64, 48, 0);
    std::vector<sp<KyvPixelFrameData>> frames;
    // The order is dark, normal, bright, and the frames are added to the adapters in this order.
    for (double ev : {-2.0, 0.0, 2.0}) {
        KyvExposureModel::Exposure e;
        // One EV step doubles the exposure time, so -2 gives a quarter and +2 four times the
        // metered total, a factor of 16 between the first and the last frame.
        e.timeNs = KyvExposureModel::autoExposureTotal(250.0f) * std::pow(2.0, ev);
        frames.push_back(KyvExposureModel::render(scene, KyvExposureModel::Scene{}, e));
    }
    return frames;
}

class KyvAlgMorphoHDRConfigTest : public ::testing::Test, public test::EngineFixtureBase {
protected:
    void SetUp() override { ASSERT_EQ(init(), 0); }
};

TEST_F(KyvAlgMorphoHDRConfigTest, Construct_WhenConfigured_NamesItselfAndKeepsAnEmptyVendorData) {
    auto adapter = sp<KyvAlgMorphoHDRConfig>::make(nullptr, hdrRecord());
    EXPECT_EQ(adapter->getAlgorithmId(), KYV_ALGO_HDR);
    EXPECT_EQ(adapter->getName(), "MorphoHDRConfig");
    ASSERT_NE(adapter->getVendorData(), nullptr);
    EXPECT_EQ(adapter->getVendorData()->getItemCount(), 0u);
    // Equals numFrames in the record, which is 3.
    EXPECT_EQ(adapter->getMinInputs(), 3);
    // Without a record there is nothing to merge, and both steps answer KYV_OK instead of failing.
    auto bare = sp<KyvAlgMorphoHDRConfig>::make(nullptr, nullptr);
    EXPECT_EQ(bare->prepare(), KYV_OK);
    EXPECT_EQ(bare->process(), KYV_OK);
}

TEST_F(KyvAlgMorphoHDRConfigTest, Prepare_WhenFramesAreMissing_ReportsInsufficientFrames) {
    auto adapter = sp<KyvAlgMorphoHDRConfig>::make(nullptr, hdrRecord());
    const auto frames = bracket();
    // Two of the three frames are given, and the output is present, so the refusal is due to the
    // inputs alone.
    adapter->addInputFrame(frames[0]);
    adapter->addInputFrame(frames[1]);
    adapter->addOutputFrame(test::makeFlatFrame(0, 64, 48));
    test::LogCollector log(ANDROID_LOG_ERROR, "KyvAlgMorphoHDRConfig");
    EXPECT_NE(adapter->prepare(), KYV_OK);
    EXPECT_EQ(log.messages(), std::vector<std::string>{"prepare: insufficient frames available"});
}

TEST_F(KyvAlgMorphoHDRConfigTest, Process_WhenTheBracketMerges_AddsMergeTimeLumaAndCovarianceOnce) {
    test::ChainCapture capture(mEngine.get(), {hdrRecord()});
    ASSERT_EQ(capture.stateMachine->prepareStateMachine(), KYV_OK);
    const auto adapter = capture.adapter<KyvAlgMorphoHDRConfig>(KYV_ALGO_HDR);
    ASSERT_NE(adapter, nullptr);
    // Fetched before the run so that the check after process() can show the notes were added to
    // this same object and not to a new one.
    const std::shared_ptr<KyvVendorData> vendorData = adapter->getVendorData();
    for (const auto& frame : bracket()) adapter->addInputFrame(frame);
    adapter->addOutputFrame(test::makeFlatFrame(0, 64, 48));
    ASSERT_EQ(adapter->init(), KYV_OK);
    ASSERT_EQ(adapter->prepare(), KYV_OK);
    ASSERT_EQ(adapter->process(), KYV_OK);

    EXPECT_EQ(adapter->getVendorData(), vendorData);
    // The three items are the ids looked up below: 0x643C, 0x5602 and 0x6450.
    EXPECT_EQ(vendorData->getItemCount(), 3u);
    const auto notes = test::asciiMakernotes(*vendorData);
    ASSERT_EQ(notes.count(0x643C), 1u);
    // Decimal milliseconds.
    EXPECT_FALSE(notes.at(0x643C).empty());
    // An empty string would pass this search too, which is why emptiness is ruled out first.
    EXPECT_EQ(notes.at(0x643C).find_first_not_of("0123456789"), std::string::npos) << notes.at(0x643C);
    for (uint16_t id : {0x5602, 0x6450}) {
        // Asserted before at(), which throws for an id that is not there.
        ASSERT_EQ(notes.count(id), 1u) << std::hex << id;
        // Three semicolons are expected in the luma and covariance notes, whatever the numbers
        // between them.
        EXPECT_EQ(std::count(notes.at(id).begin(), notes.at(id).end(), ';'), 3) << notes.at(id);
    }
}

TEST_F(KyvAlgMorphoHDRConfigTest, Process_WhenCancelledBeforeTheMerge_Answers10AndWritesNoTag) {
    test::ChainCapture capture(mEngine.get(), {hdrRecord()});
    ASSERT_EQ(capture.stateMachine->prepareStateMachine(), KYV_OK);
    const auto adapter = capture.adapter<KyvAlgMorphoHDRConfig>(KYV_ALGO_HDR);
    ASSERT_NE(adapter, nullptr);
    for (const auto& frame : bracket()) adapter->addInputFrame(frame);
    adapter->addOutputFrame(test::makeFlatFrame(0, 64, 48));
    ASSERT_EQ(adapter->prepare(), KYV_OK);
    // Cancels after a successful prepare(), so process() is the step that must notice it and
    // answer KYV_CANCELED.
    adapter->cancelAsync(false);
    EXPECT_EQ(adapter->process(), KYV_CANCELED);
    EXPECT_EQ(adapter->getVendorData()->getItemCount(), 0u);
}

}  // namespace
}  // namespace kyv
