// Tests of the best-shot wrapper: frame counts, the ranking of the records, the reference rule and its statuses, the copy into the output frame.
#include "KyvBestShotWrapper.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ImagingTestUtils.h"
#include "KyvDebugGlobals.h"
#include "KyvFrameData.h"
#include "KyvLogCollector.h"
#include "KyvRecordingParent.h"

namespace kyv {
namespace {

using Status = KyvAlgorithmWrapperBase::Kyv_algStatus_t;

// A flat frame whose luma tells it apart.
sp<KyvPixelFrameData> pixels(int64_t ts, uint8_t luma) {
    sp<KyvPixelFrameData> f = imaging_test::makeFrame(KYV_COLOR_SPACE_NV12, 16, 8);
    // A 16 x 8 frame in 4:2:0 has 16 x 8 luma bytes and 16 x 4 bytes of interleaved chroma. Both
    // fills run straight through their plane, so they count on rows that follow each other without
    // padding.
    std::fill_n(imaging_test::lumaOf(f), 16 * 8, luma);
    std::fill_n(imaging_test::chromaOf(f), 16 * 4, uint8_t{128});
    f->setTimestamp(ts);
    return f;
}

// A record of that timestamp; blinks < -1 leaves the analysis results out.
sp<KyvFrameData_t> scored(int64_t ts, float bsScore, int32_t blinks, float sobel = 0.0f, float faces = 0.0f) {
    auto r = sp<KyvFrameData_t>::make("0");
    // The timestamp doubles as the frame id, so a test names a record by one number.
    r->mTimestamp.store(ts);
    r->mFrameId.store(static_cast<uint64_t>(ts));
    // -1 still creates the analysis results and is stored as the blink count; the tests pass -2 to
    // get a record without them. The scores are dropped with them, so scored(30, 9.0f, -2) carries
    // no 9.
    if (blinks >= -1) {
        r->mAnalysisData = sp<Kyv_Analysis_t>::make();
        r->mAnalysisData->mBestShotScore.store(bsScore);
        r->mAnalysisData->mBlinked.store(blinks);
        r->mAnalysisData->mSobelScore.store(sobel);
        r->mAnalysisData->mFaceScore.store(faces);
    }
    return r;
}

// A wrapper with its parent, parameters and one output frame, ready for prepare or process. The
// parent is declared first and so destroyed last, after the members set up with its address.
struct BestShotRig {
    explicit BestShotRig(int32_t minInputs = 2, int32_t outputs = 1) {
        auto config = std::make_shared<Kyv_BestShot_config_t>();
        config->enable = true;
        config->minInputFrames = minInputs;
        config->outputFrames = outputs;
        in = sp<KyvBestShotInputParams>::make();
        // The configuration goes in before the wrapper is built, because the constructor takes the
        // frame counts from it. The test keeps the same parameter object through rig.in and can
        // therefore set the reference record later.
        in->mConfig = config;
        interface = sp<KyvBestShotInterface>::make(KYV_ALGO_BEST_SHOT, "BestShotConfig", "01.00.000", in,
                                                   sp<KyvBestShotOutputParams>::make());
        wrapper = sp<KyvBestShotWrapper>::make(&parent, interface);
        // The output starts with luma 0 while input frames start at 10, so a 0 after the run shows
        // that no input was copied.
        output = pixels(0, 0);
        wrapper->mOutputFrames = {output};
    }
    // One input frame (luma 10 + its index) and its record per entry.
    void load(const std::vector<sp<KyvFrameData_t>>& records) {
        // Frame and record share one index and one timestamp. Records at 100, 200 and 300 get
        // frames of luma 10, 11 and 12, which lets a test read from one output pixel which frame
        // was chosen.
        for (size_t i = 0; i < records.size(); ++i) {
            wrapper->mInputFrames.push_back(
                    pixels(records[i]->mTimestamp.load(), static_cast<uint8_t>(10 + i)));
            wrapper->mInputFramesData.push_back(records[i]);
        }
    }

    test::RecordingParent parent;
    sp<KyvBestShotInputParams> in;
    sp<KyvBestShotInterface> interface;
    sp<KyvBestShotWrapper> wrapper;
    sp<KyvPixelFrameData> output;
};

TEST(KyvBestShotWrapperTest, Constructor_TakesTheFrameCountsFromTheRecord) {
    BestShotRig rig(5, 1);
    EXPECT_EQ(rig.wrapper->mMinInputFrames, 5);
    EXPECT_EQ(rig.wrapper->mMinOutputFrames, 1);
    EXPECT_EQ(rig.wrapper->mAlgorithmId, static_cast<uint32_t>(KYV_ALGO_BEST_SHOT));
    EXPECT_STREQ(rig.wrapper->mName.c_str(), "KyvBestShot");
}

TEST(KyvBestShotWrapperTest, Prepare_WhenCountsVary_AcceptsOnlyAUsableBurst) {
    // One row per burst, run against a minimum of five frames. The cancelled row has a full burst,
    // so its status can come from nothing but the cancellation.
    struct Case {
        const char* name;
        int frames;
        int records;
        bool passThru;
        bool canceled;
        Status expected;
    };
    const Case cases[] = {
            {"enough frames", 5, 5, false, false, KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS},
            {"two of five with pass-through", 2, 2, true, false, KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS},
            {"two of five without", 2, 2, false, false, KyvAlgorithmWrapperBase::KYV_ALG_FRAME_COUNT_MISMATCH},
            {"none even with pass-through", 0, 0, true, false, KyvAlgorithmWrapperBase::KYV_ALG_FRAME_COUNT_MISMATCH},
            {"records differ in number", 5, 4, false, false, KyvAlgorithmWrapperBase::KYV_ALG_FRAME_COUNT_MISMATCH},
            {"cancelled", 5, 5, false, true, KyvAlgorithmWrapperBase::KYV_ALG_CANCELLED},
    };
    for (const Case& c : cases) {
        BestShotRig rig(5);
        std::vector<sp<KyvFrameData_t>> records;
        for (int i = 0; i < c.frames; ++i) records.push_back(scored(100 + i, 1.0f, 0));
        rig.load(records);
        // This loop runs for one row, five frames with four records: it refills the list with all
        // records but the last. The copy is taken before the clear and keeps the records alive
        // through it.
        while (static_cast<int>(rig.wrapper->mInputFramesData.size()) > c.records) {
            const auto kept = rig.wrapper->mInputFramesData.toVector<KyvFrameData_t>();
            rig.wrapper->mInputFramesData.clear();
            rig.wrapper->mInputFramesData.append(std::vector<sp<KyvFrameData_t>>(kept.begin(), kept.end() - 1));
        }
        rig.wrapper->mPassThruAllowed = c.passThru;
        rig.parent.setCanceled(c.canceled);
        EXPECT_EQ(rig.wrapper->prepare(), c.expected) << c.name;
    }
}

TEST(KyvBestShotWrapperTest, GetInputFrameScore_SkipsRecordsWithoutScoresAndRanksTheRest) {
    BestShotRig rig;
    // The records at index 0, 2 and 4 tie on a best-shot score of 5 without blinks, so the further
    // scores must decide: their sums are 2, 3 and 2. The null entry and the record without
    // analysis have to drop out.
    std::vector<BestShotScore> scores;
    test::LogCollector log(ANDROID_LOG_ERROR, "KyvBestShotWrapper");
    rig.wrapper->getInputFrameScore({scored(10, 5.0f, 0, 1.0f, 1.0f), nullptr, scored(20, 5.0f, 0, 3.0f, 0.0f),
                                     scored(30, 9.0f, -2), scored(5, 5.0f, 0, 1.0f, 1.0f)},
                                    scores);
    // frameIdx is the position in the list passed in, and skipped entries do not shift it: 1
    // (null) and 3 (no analysis) are simply absent from the result.
    std::vector<int32_t> order;
    for (const auto& s : scores) order.push_back(s.frameIdx);
    // 20 by the larger sum; 5 before 10 on a full tie by the earlier timestamp.
    EXPECT_EQ(order, (std::vector<int32_t>{2, 4, 0}));
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"getInputFrameScore:frame is null",
                                                         "getInputFrameScore:frame without analysis, ts=30"}));
}

TEST(KyvBestShotWrapperTest, Process_WhenBestAndReferenceCompare_FollowsTheReferenceRule) {
    // The burst: the best frame at ts 100, the reference at 200, a weak frame at 300.
    struct Case {
        // Without blinks on either side the best frame must lead the reference by 15: 40 against
        // 25 wins, 39.5 against 25 is 14.5 and loses. Differing blinks override the margin, so 20
        // beats a blinking 10 although the lead is just 10.
        const char* name;
        float best;
        int32_t bestBlinks;
        float reference;
        int32_t referenceBlinks;
        bool passThru;
        Status expected;
        Kyv_status_e framework;
    };
    using W = KyvAlgorithmWrapperBase;
    const Case cases[] = {
            {"best exactly 15 above wins", 40.0f, 0, 25.0f, 0, false, W::KYV_ALG_SUCCESS, KYV_OK},
            {"best under 15 above loses", 39.5f, 0, 25.0f, 0, false, W::KYV_ALG_CANCELLED, KYV_CANCELED},
            {"... and passes through when allowed", 39.5f, 0, 25.0f, 0, true, W::KYV_ALG_CONDITIONALLY_FAILED,
             KYV_CONDITIONALLY_FAILED},
            {"a blinking best loses to an open-eyed reference", 90.0f, 1, 10.0f, 0, false, W::KYV_ALG_CANCELLED,
             KYV_CANCELED},
            {"an open-eyed best beats a blinking reference", 20.0f, 0, 10.0f, 2, false, W::KYV_ALG_SUCCESS, KYV_OK},
            {"the reference itself is best", 10.0f, 0, 50.0f, 0, false, W::KYV_ALG_CANCELLED, KYV_CANCELED},
            {"... passed through", 10.0f, 0, 50.0f, 0, true, W::KYV_ALG_CONDITIONALLY_FAILED,
             KYV_CONDITIONALLY_FAILED},
    };
    for (const Case& c : cases) {
        BestShotRig rig;
        // The same record goes into the burst and into the parameters. It sits at index 1, so its
        // frame has luma 11.
        const auto reference = scored(200, c.reference, c.referenceBlinks);
        rig.load({scored(100, c.best, c.bestBlinks), reference, scored(300, 1.0f, 0)});
        rig.in->mReferenceFrameData = reference;
        rig.wrapper->mPassThruAllowed = c.passThru;
        ASSERT_EQ(rig.wrapper->prepare(), W::KYV_ALG_SUCCESS) << c.name;

        const Status status = rig.wrapper->process();

        EXPECT_EQ(status, c.expected) << c.name;
        EXPECT_EQ(KyvAlgorithmWrapperBase::translateAlgResult(status), c.framework) << c.name;
        // The third frame scores 1, below both others in each row, so the larger of the first two
        // scores tells which frame ranks best.
        const int64_t bestTs = c.best >= c.reference ? 100 : 200;
        const uint8_t bestLuma = bestTs == 100 ? 10 : 11;
        // A conditional failure still writes the output, and what it writes is the best-ranked
        // frame, even one that missed the margin: 39.5 against 25 with pass-through gives luma 10,
        // not 11. A cancelled run leaves frame and record list untouched.
        const bool written = c.expected != W::KYV_ALG_CANCELLED;
        EXPECT_EQ(imaging_test::lumaOf(rig.output)[0], written ? bestLuma : 0) << c.name;
        // This has to be an ASSERT: it ends the test before at(0) could be read from an empty
        // list.
        ASSERT_EQ(rig.wrapper->mOutputFramesData.size(), written ? 1u : 0u) << c.name;
        if (written) {
            EXPECT_EQ(rig.wrapper->mOutputFramesData.at<KyvFrameData_t>(0)->mTimestamp.load(), bestTs) << c.name;
        }
    }
}

TEST(KyvBestShotWrapperTest, Process_WhenTheRunCannotDecide_FailsWithItsStatusAndLine) {
    using W = KyvAlgorithmWrapperBase;
    struct Case {
        const char* name;
        bool reference;        // the reference record is set
        bool referenceInBurst;
        bool output;           // an output frame is given
        bool scoresLeft;       // any record carries analysis results
        bool otherSizeOutput;  // the output frame cannot hold the chosen frame
        Status expected;
        const char* line;
    };
    const Case cases[] = {
            {"no reference", false, false, true, true, false, W::KYV_ALG_FRAME_COUNT_MISMATCH,
             "process: Reference not found"},
            {"reference outside the burst", true, false, true, true, false, W::KYV_ALG_FRAME_COUNT_MISMATCH,
             "process: Reference not found"},
            {"no output frame to copy into", true, true, false, true, false, W::KYV_ALG_INSUFFICIENT_OUTPUT,
             "process Error: no output frame"},
            {"no scored record", true, true, true, false, false, W::KYV_ALG_FRAME_COUNT_MISMATCH,
             "process Error: zero bestShotScores"},
            {"output of another size", true, true, true, true, true, W::KYV_ALG_INVALID_INPUT,
             "process Error: copy of the chosen frame failed"},
    };
    for (const Case& c : cases) {
        // prepare is not called in this test, so status and log line come from process itself.
        BestShotRig rig(2, 0);
        const int32_t blinks = c.scoresLeft ? 0 : -2;
        // The reference is a separate object that equals the second loaded record in timestamp and
        // id. With 999 it equals neither loaded record.
        const auto reference = scored(c.referenceInBurst ? 200 : 999, 1.0f, blinks);
        rig.load({scored(100, 50.0f, blinks), scored(200, 1.0f, blinks)});
        if (c.reference) rig.in->mReferenceFrameData = reference;
        if (!c.output) rig.wrapper->mOutputFrames.clear();
        if (c.otherSizeOutput) rig.wrapper->mOutputFrames = {imaging_test::makeFrame(KYV_COLOR_SPACE_NV12, 32, 8)};
        test::LogCollector log(ANDROID_LOG_ERROR, "KyvBestShotWrapper");

        EXPECT_EQ(rig.wrapper->process(), c.expected) << c.name;

        // The last error line is the one compared, since a run may log others first: records
        // without analysis are reported one by one before the line about zero scores.
        const std::vector<std::string> lines = log.messages();
        ASSERT_FALSE(lines.empty()) << c.name;
        EXPECT_EQ(lines.back(), c.line) << c.name;
        EXPECT_TRUE(rig.wrapper->mOutputFramesData.empty()) << c.name;
    }
}

TEST(KyvBestShotWrapperTest, DebugLines_FollowFlag14_ButTheReferenceLineIsAlwaysWritten) {
    struct Case {
        const char* name;
        int32_t flag;  // debug flag 14
        bool canceled;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
            {"cancelled, flag off", 0, true, {}},
            {"cancelled, flag on", 1, true,
             {"prepare: E", "prepare: algorithm canceled", "process: E", "process: algorithm canceled"}},
            {"reference found, flag off", 0, false, {"process: Reference found at [1]"}},
    };
    for (const Case& c : cases) {
        // The debug flag is global to the test program, so its old value is saved here and put
        // back below. An ASSERT between the two points would return early and leave the flag
        // changed for later tests.
        const int32_t saved = gKyvAlgorithmDebugFlags[KyvBestShotWrapper::kDebugIndex].exchange(c.flag);
        BestShotRig rig;
        const auto reference = scored(200, 10.0f, 0);
        rig.load({scored(100, 50.0f, 0), reference});
        rig.in->mReferenceFrameData = reference;
        rig.parent.setCanceled(c.canceled);
        test::LogCollector log(ANDROID_LOG_DEBUG, "KyvBestShotWrapper");

        // Both results are ignored on purpose of the table: the cancelled row expects lines from
        // process as well, so process must run even after prepare has reported the cancellation.
        rig.wrapper->prepare();
        rig.wrapper->process();

        std::vector<std::string> debugLines;
        for (const auto& e : log.entries()) {
            // The collector is opened at debug level, and entries of another priority are dropped
            // here so that the table lists debug lines alone.
            if (e.priority == ANDROID_LOG_DEBUG) debugLines.push_back(e.message);
        }
        gKyvAlgorithmDebugFlags[KyvBestShotWrapper::kDebugIndex].store(saved);
        EXPECT_EQ(debugLines, c.lines) << c.name;
    }
}

}  // namespace
}  // namespace kyv
