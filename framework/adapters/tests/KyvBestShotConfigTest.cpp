// Tests of the best-shot adapter: the burst's counts, the reference frame that always competes, and the plug-in's choice through its statuses.
#include "KyvBestShotConfig.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KyvFrameData.h"
#include "KyvLogCollector.h"
#include "KyvSequence.h"
#include "KyvStateMachineBase.h"
#include "KyvStateMachineTestSupport.h"
#include "KyvTestFrames.h"

namespace kyv {
namespace {

// The adapter's owner: a state machine of a sequence that may hold reference frames.
class BestShotOwner : public KyvStateMachineBase {
public:
    // The adapter gets only this owner and a configuration record, so references added to the
    // sequence reach it through the state machine.
    explicit BestShotOwner(KyvSequence* sequence)
        : KyvStateMachineBase(KYV_CAPTURE_BEST_SHOT, 1, sequence, "BestShot State Machine", "00.00.000") {}
    void prepareRequestFilters() override {}
};

// A key-stream record with its full frame (flat at luma) and scores.
sp<KyvFrameData_t> candidate(int64_t ts, float bsScore, uint8_t luma) {
    // Record and image carry the same timestamp, and the flat luma marks whose picture a later
    // output holds: 10 or 30 for burst frames, 90 for the reference.
    auto record = sp<KyvFrameData_t>::make(test::kKeyStream);
    record->mTimestamp.store(ts);
    record->mAnalysisData = sp<Kyv_Analysis_t>::make();
    record->mAnalysisData->mBestShotScore.store(bsScore);
    record->mAnalysisData->mBlinked.store(0);
    sp<KyvPixelFrameData> full = test::makeFlatFrame(luma);
    full->setTimestamp(ts);
    record->mFullFrames.set(test::kKeyStream, full);
    return record;
}

// Holds one sequence and its owner for adapters that the tests load by hand; a test may replace
// both when it needs a sequence without an earlier reference.
class KyvBestShotConfigTest : public ::testing::Test {
protected:
    KyvBestShotConfigTest() {
        Kyv_sequenceParams_t params;
        params.jobId = 0x70000;
        mSequence = sp<KyvSequence>::make(&mManager, params, 0);
        mOwner = sp<BestShotOwner>::make(mSequence.get());
    }
    sp<KyvBestShotConfig> makeAdapter(int32_t minInputs) {
        auto record = std::make_shared<Kyv_BestShot_config_t>();
        record->enable = true;
        record->minInputFrames = minInputs;
        record->outputFrames = 1;
        return sp<KyvBestShotConfig>::make(mOwner.get(), record);
    }
    // The candidates as the chain gives them, and one output frame.
    sp<KyvPixelFrameData> load(const sp<KyvBestShotConfig>& adapter, const std::vector<sp<KyvFrameData_t>>& frames) {
        // Each frame goes in twice, as record and as image, so the two input lists stay parallel
        // by position.
        for (const auto& frame : frames) {
            adapter->addInputFrameData(frame);
            adapter->addInputFrame(frame->getFullFrame(test::kKeyStream));
        }
        // Luma 0 matches no candidate, so a picture written by the adapter can be told from an
        // untouched buffer.
        sp<KyvPixelFrameData> output = test::makeFlatFrame(0);
        adapter->addOutputFrame(output);
        return output;
    }

    // Declared first and so destroyed last: the sequence is built on a plain pointer to the
    // manager, and the owner on one to the sequence.
    test::ConfiguredCaptureManager mManager;
    sp<KyvSequence> mSequence;
    sp<BestShotOwner> mOwner;
};

TEST_F(KyvBestShotConfigTest, Constructor_TakesIdentityCountsAndChromaPassThrough) {
    const auto adapter = makeAdapter(5);
    EXPECT_EQ(adapter->getAlgorithmId(), KYV_ALGO_BEST_SHOT);
    EXPECT_EQ(adapter->getName(), "BestShotConfig");
    EXPECT_EQ(adapter->getVersion(), "01.00.000");
    EXPECT_EQ(adapter->getMinInputs(), 5);
    EXPECT_TRUE(adapter->isCdsPassThrough());
    EXPECT_EQ(adapter->init(), KYV_OK);
}

TEST_F(KyvBestShotConfigTest, Prepare_WhenTheBurstIsShort_RefusesUnlessPassThroughIsAllowed) {
    struct Case {
        const char* name;
        int frames;
        bool passThru;
        int32_t expected;
    };
    // Pass-through forgives a short burst but not an empty one: two of five go on, none of five
    // fails although the sequence holds a reference.
    const Case cases[] = {
            {"two of five with pass-through", 2, true, KYV_OK},
            {"two of five without", 2, false, KYV_FAILED},
            {"none with pass-through", 0, true, KYV_FAILED},
    };
    mSequence->addRefFrameData(candidate(900, 1.0f, 90));
    for (const Case& c : cases) {
        // A new adapter for each case, as load() only adds frames and would otherwise pile them up
        // across cases.
        const auto adapter = makeAdapter(5);
        std::vector<sp<KyvFrameData_t>> frames;
        for (int i = 0; i < c.frames; ++i) frames.push_back(candidate(100 + i, 1.0f, 10));
        load(adapter, frames);
        adapter->setPassThruAllowed(c.passThru);
        test::LogCollector log(ANDROID_LOG_ERROR, "KyvBestShotConfig");
        EXPECT_EQ(adapter->prepare(), c.expected) << c.name;
        if (c.expected != KYV_OK) {
            // The count in the message is that of the burst alone: 2 or 0, without the reference
            // waiting in the sequence.
            EXPECT_EQ(log.messages(), (std::vector<std::string>{"prepare Not enough input buffers (" +
                                                                 std::to_string(c.frames) +
                                                                 ") to perform bestshot min(5)"}))
                    << c.name;
        }
    }
}

// Two candidates plus the reference make three inputs. When the burst already brings the
// reference, it is recognised and the count stays at three.
TEST_F(KyvBestShotConfigTest, Prepare_AddsTheSequencesReferenceToTheBurstOnce) {
    const auto reference = candidate(200, 1.0f, 90);
    mSequence->addRefFrameData(reference);
    for (bool inBurst : {false, true}) {
        const auto adapter = makeAdapter(2);
        std::vector<sp<KyvFrameData_t>> frames = {candidate(100, 1.0f, 10), candidate(300, 1.0f, 30)};
        if (inBurst) frames.push_back(reference);
        load(adapter, frames);
        ASSERT_EQ(adapter->prepare(), KYV_OK);
        EXPECT_EQ(adapter->getInParams()->mReferenceFrameData, reference);
        EXPECT_EQ(adapter->getWrapper()->mInputFrames.size(), 3u) << "reference in the burst: " << inBurst;
        // The record list has to grow together with the image list, or positions in one would no
        // longer fit the other.
        EXPECT_EQ(adapter->getWrapper()->mInputFramesData.size(), 3u);
    }
}

TEST_F(KyvBestShotConfigTest, Process_GivesThePluginsChoiceThroughItsStatus) {
    struct Case {
        const char* name;
        float best;          // the candidate's score; the reference scores 10
        bool withReference;
        int32_t expected;
        bool chosen;         // the candidate's record is the output frame data
    };
    // The candidate must win by a clear margin over the reference's 10: a score of 30 is taken,
    // while 20, though twice as high, still ends as cancelled.
    const Case cases[] = {
            {"a candidate well above the reference", 30.0f, true, KYV_OK, true},
            {"the reference as good", 20.0f, true, KYV_CANCELED, false},
            {"no reference in the sequence", 30.0f, false, KYV_INCOMPATIBLE_LIBRARY, false},
    };
    for (const Case& c : cases) {
        // A fresh sequence and owner for each case, since the last case needs a sequence that no
        // earlier case gave a reference.
        Kyv_sequenceParams_t params;
        params.jobId = 0x70000;
        mSequence = sp<KyvSequence>::make(&mManager, params, 0);
        mOwner = sp<BestShotOwner>::make(mSequence.get());
        if (c.withReference) mSequence->addRefFrameData(candidate(200, 10.0f, 90));
        const auto adapter = makeAdapter(1);
        const auto best = candidate(100, c.best, 10);
        const sp<KyvPixelFrameData> output = load(adapter, {best});
        // Preparing succeeds even without a reference; its absence shows only in the status of
        // process().
        ASSERT_EQ(adapter->prepare(), KYV_OK) << c.name;

        EXPECT_EQ(adapter->process(), c.expected) << c.name;

        const auto chosen = adapter->getOutputFramesData();
        // Stops here on a wrong count, before the first element is read below.
        ASSERT_EQ(chosen.size(), c.chosen ? 1u : 0u) << c.name;
        if (c.chosen) {
            EXPECT_EQ(chosen[0], best) << c.name;
            // 10 is the candidate's luma, so the picture itself was copied and not only its record
            // chosen; 90 would be the reference and 0 an untouched buffer.
            EXPECT_EQ(output->getLumaBuffer()->getData()[0], 10) << c.name;
        }
    }
}

}  // namespace
}  // namespace kyv
