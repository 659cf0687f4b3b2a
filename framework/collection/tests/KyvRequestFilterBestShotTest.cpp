// Tests of the best-shot filter: the windows around the touch, the face match and the heap of the best-scored frames.
#include "KyvRequestFilterBestShot.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KyvConfig.h"
#include "KyvDebugGlobals.h"
#include "KyvLogCollector.h"
#include "KyvRequestFilterTestSupport.h"
#include "KyvScopedDebugMask.h"
#include "KyvStatus.h"
#include "Kyv_StateMachine_config_t.h"

namespace kyv {
namespace {

using test::FilterJob;
using BSRequest = KyvRequestFilterBestShot::Kyv_BS_request_t;

// Timestamps here are nanoseconds, so 3000 * kMs is three seconds.
constexpr int64_t kMs = 1000000;

// A streamed record with a full frame, preview faces and the given scores;
// blinks < -1 leaves the analysis results out.
sp<KyvFrameData_t> scoredFrame(int64_t ts, float bsScore, float sobel, float faces, int32_t blinks) {
    test::ResultSpec spec;
    spec.timestamp = ts;
    sp<KyvFrameData> frame = test::makeFrame("0", spec, nullptr, true);
    const sp<KyvFrameData_t>& record = frame->getData();
    // Integer division makes this 0 for the tiny timestamps the tests pass (10 to 80), so those
    // frames share one id and only the timestamp tells them apart.
    record->mFrameId.store(static_cast<uint64_t>(ts / kMs));
    if (blinks >= -1) {
        record->mAnalysisData = sp<Kyv_Analysis_t>::make();
        record->mAnalysisData->mBestShotScore.store(bsScore);
        record->mAnalysisData->mSobelScore.store(sobel);
        record->mAnalysisData->mFaceScore.store(faces);
        record->mAnalysisData->mBlinked.store(blinks);
    }
    // The return copies the strong pointer before the local frame is destroyed, so the record
    // outlives the wrapper it was taken from.
    return record;
}

// Sorted because the request may hold its frames in any order; expected lists must therefore be
// written in ascending order, not in the order of offering.
std::vector<int64_t> keptTimestamps(const sp<Kyv_request_t>& request) {
    std::vector<int64_t> out;
    for (const auto& frame : request->frames) out.push_back(frame->mTimestamp.load());
    std::sort(out.begin(), out.end());
    return out;
}

class KyvRequestFilterBestShotTest : public ::testing::Test {
protected:
    // A job with touch-down and touch-up, "frames-required" 2 and 5 frames
    // examined before the touch.
    sp<KyvRequestFilterBestShot> makeFilter(FilterJob& job) {
        // A reference, so the writes reach the job's own settings. They have to be in place before
        // constructRequest, which turns them into the limits of the two requests: request 0
        // examines 5 frames, request 1 examines 3, and both keep at most 2.
        auto& bs = job.config()->getStateMachineConfig()->bestshotConfig;
        bs.framesRequired = 2;
        bs.framesRequiredPre = 5;
        bs.framesRequiredPost = 3;
        auto filter = sp<KyvRequestFilterBestShot>::make(job.owner.get(), job.config(), KYV_FILTER_BEST_SHOT);
        // EXPECT rather than ASSERT, since a fatal assertion can only be used in a function
        // returning void. After a failure the caller still receives the filter and has to check
        // its requests itself.
        EXPECT_EQ(filter->constructRequest(), KYV_OK);
        return filter;
    }
};

TEST_F(KyvRequestFilterBestShotTest, ConstructRequest_WhenTouchTimesVary_BuildsWindowsAroundTheTouch) {
    struct Case {
        const char* name;
        int64_t down;
        int64_t up;
        Kyv_range64_t pre;
        Kyv_range64_t post;
    };
    // The pre window runs from one second before the touch-down to the touch-down, cut off at 0:
    // 500 ms - 1000 ms would be negative. The post window ends 466 ms after the touch-up (3200 +
    // 466 = 3666) and starts 66 ms after it (3266), except for a tap, where down equals up and it
    // starts at the touch itself.
    const Case cases[] = {
            {"touch and release", 3000 * kMs, 3200 * kMs, {2000 * kMs, 3000 * kMs}, {3266 * kMs, 3666 * kMs}},
            {"early touch starts at 0", 500 * kMs, 700 * kMs, {0, 500 * kMs}, {766 * kMs, 1166 * kMs}},
            {"tap: the post window starts at the touch", 3000 * kMs, 3000 * kMs, {2000 * kMs, 3000 * kMs},
             {3000 * kMs, 3466 * kMs}},
    };
    for (const Case& c : cases) {
        FilterJob job(KYV_CAPTURE_BEST_SHOT, c.down, c.up);
        const auto filter = makeFilter(job);
        ASSERT_EQ(filter->getRequests().size(), 2u) << c.name;
        const auto pre = filter->getRequest(0);
        const auto post = filter->getRequest(1);
        ASSERT_NE(pre, nullptr);
        ASSERT_NE(post, nullptr);
        EXPECT_EQ(pre->timeLower, c.pre.lower) << c.name;
        EXPECT_EQ(pre->timeUpper, c.pre.upper) << c.name;
        EXPECT_EQ(post->timeLower, c.post.lower) << c.name;
        EXPECT_EQ(post->timeUpper, c.post.upper) << c.name;
        // numFrame is the number of frames examined, not the number kept; the latter is
        // frameRequired, checked below.
        EXPECT_EQ(pre->numFrame, 5);
        EXPECT_EQ(post->numFrame, 3);
        EXPECT_TRUE(pre->collectFromStreaming && pre->descendingSearch && !pre->postFramesRequired);
        // frameRequired belongs to the derived request type. The cast is unchecked and relies on
        // this filter building its requests as that type.
        EXPECT_EQ(static_cast<const BSRequest*>(pre.get())->frameRequired, 2);
        EXPECT_EQ(filter->getSkipPattern(), KYV_SKIP_PATTERN_NO_SKIP);
    }
}

// Building the filter and its two requests writes no record dump and no
// class-name line of its own, also with filter debugging on: only the
// list's own "addRequest" line.
TEST_F(KyvRequestFilterBestShotTest, ConstructRequest_WithFilterDebugging_DumpsNoRecord) {
    // The job comes first, so lines logged while it is set up stay out of the collector; the
    // filter is built with both the mask and the collector active.
    FilterJob job(KYV_CAPTURE_BEST_SHOT, 3000 * kMs, 3200 * kMs);
    test::ScopedDebugMask mask(KYV_LOGDD_REQUEST_FILTER);
    test::LogCollector log(ANDROID_LOG_DEBUG);
    makeFilter(job);
    EXPECT_EQ(log.countContaining("request filter:"), 0u);
    // One line is expected although the filter ends up with two requests.
    EXPECT_EQ(log.count("KyvRequestFilterBase: addRequest"), 1u);
    EXPECT_EQ(log.count("KyvRequestFilterBestShot: KyvRequestFilterBestShot"), 0u);
}

TEST_F(KyvRequestFilterBestShotTest, ConstructRequest_WithoutConfiguration_Gives8AndAddsNothing) {
    FilterJob job(KYV_CAPTURE_BEST_SHOT);
    auto filter = sp<KyvRequestFilterBestShot>::make(job.owner.get(), nullptr, KYV_FILTER_BEST_SHOT);
    test::LogCollector log(ANDROID_LOG_ERROR, "KyvRequestFilterBestShot");
    EXPECT_EQ(filter->constructRequest(), KYV_OBJECT_MISSING);
    EXPECT_TRUE(filter->getRequests().empty());
    // A single message, from the builder of the pre-touch request: the failure is reported once
    // and no second line follows for the post-touch request.
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"constructPreBestShotRequest: missing configuration"}));
}

TEST_F(KyvRequestFilterBestShotTest, MatchFilterSignature_NeedsPreviewFacesAndAnUntaggedResult) {
    FilterJob job(KYV_CAPTURE_BEST_SHOT, 3000 * kMs, 3200 * kMs);
    const auto filter = makeFilter(job);
    const auto pre = filter->getRequest(0);
    struct Case {
        const char* name;
        bool faces;
        int32_t tag;
        int64_t ts;
        bool matches;
    };
    // Each refused row changes one thing in the first row, so the refusal can be put down to that
    // criterion. With the touch-down at 3000 ms the pre window is 2000 to 3000 ms: 2500 lies
    // inside, 1500 outside.
    const Case cases[] = {
            {"faces, untagged, in the window", true, -1, 2500 * kMs, true},
            {"no faces", false, -1, 2500 * kMs, false},
            {"tagged", true, 0x00050007, 2500 * kMs, false},
            {"outside the window", true, -1, 1500 * kMs, false},
    };
    for (const Case& c : cases) {
        test::ResultSpec spec;
        spec.timestamp = c.ts;
        spec.tag = c.tag;
        sp<KyvFrameData> frame = test::makeFrame("0", spec, nullptr, true);
        // One default-initialised face is enough; the match needs a face to be present, not
        // particular values in it.
        if (c.faces) frame->getData()->addPreviewFaces({camera_face_t{}});
        EXPECT_EQ(filter->matchFilterSignature(pre, frame), c.matches) << c.name;
    }
}

// A tagged result and a record without a result for the request's camera
// are refused by the simple match itself, with its lines: the tag test as a
// filter detail line, the missing result as an error.
TEST_F(KyvRequestFilterBestShotTest, MatchFilterSignature_WhenTheResultIsTaggedOrMissing_RefusesWithTheSimpleMatchLines) {
    FilterJob job(KYV_CAPTURE_BEST_SHOT, 3000 * kMs, 3200 * kMs);
    const auto filter = makeFilter(job);
    const auto pre = filter->getRequest(0);
    struct Case {
        const char* name;
        bool withResult;
        const char* line;
    };
    const Case cases[] = {
            {"tagged result", true, "matchSimpleRequest: not matched (has tag params)"},
            {"no result for the camera", false, "matchSimpleRequest: missing request"},
    };
    test::ScopedDebugMask mask(KYV_LOGDD_REQUEST_FILTER);
    for (const Case& c : cases) {
        test::ResultSpec spec;
        spec.timestamp = 2500 * kMs;
        spec.tag = 0x00050007;
        // In the second case the data is stored under camera "1", so nothing is found for the
        // request's camera. The tag is set in both cases, so the expected line also shows that the
        // missing result is noticed before the tag.
        sp<KyvFrameData> frame = test::makeFrame(c.withResult ? "0" : "1", spec, nullptr, true);
        // With a face present, the face criterion cannot be what refuses the frame.
        frame->getData()->addPreviewFaces({camera_face_t{}});
        test::LogCollector log(ANDROID_LOG_DEBUG, "KyvRequestFilterBase");
        EXPECT_FALSE(filter->matchFilterSignature(pre, frame)) << c.name;
        EXPECT_EQ(log.count(std::string("KyvRequestFilterBase: ") + c.line), 1u) << c.name;
    }
}

// The cases together fix the ranking: fewer blinks first, then the higher score, then the larger
// sum of sharpness and faces, then the earlier timestamp.
TEST_F(KyvRequestFilterBestShotTest, AddFrameToRequest_KeepsTheBestTwoOfFiveExaminedFramesWithBlinksFirst) {
    struct Case {
        const char* name;
        std::vector<sp<KyvFrameData_t>> frames;  // offered in this order
        std::vector<int64_t> kept;
        bool completed;
    };
    // The arguments are timestamp, score, sharpness, faces and blinks.
    auto f = scoredFrame;
    // In the first case 10 and 20 fill the two places, 30 (score 3) displaces 10 (score 1), 40
    // (score 9) displaces 30, and 50 (score 2) is too weak. In the equal-score case 30 sums to 1.5
    // against 2 and loses, 20 displaces 50 for being earlier, and 10 sums to 0.
    const Case cases[] = {
            {"the two best scores",
             {f(10, 1, 0, 0, 0), f(20, 5, 0, 0, 0), f(30, 3, 0, 0, 0), f(40, 9, 0, 0, 0), f(50, 2, 0, 0, 0)},
             {20, 40},
             true},
            {"a blinking frame never displaces an open-eyed one",
             {f(10, 1, 0, 0, 0), f(20, 2, 0, 0, 0), f(30, 90, 50, 50, 1), f(40, 1.5f, 0, 0, 0), f(50, 0, 0, 0, 0)},
             {20, 40},
             true},
            {"an open-eyed frame displaces a blinking one whatever the scores",
             {f(10, 90, 0, 0, 2), f(20, 80, 0, 0, 1), f(30, 0, 0, 0, 0), f(40, 85, 0, 0, 1), f(50, 0, 0, 0, 3)},
             {30, 40},
             true},
            {"at equal score the larger sharpness plus faces, then the earlier frame",
             {f(50, 4, 1, 1, 0), f(40, 4, 1, 1, 0), f(30, 4, 0.5f, 1, 0), f(20, 4, 1, 1, 0), f(10, 4, 0, 0, 0)},
             {20, 40},
             true},
            {"a frame seen twice counts once",
             {f(10, 1, 0, 0, 0), f(10, 9, 0, 0, 0), f(20, 2, 0, 0, 0), f(30, 3, 0, 0, 0)},
             {20, 30},
             false},
            {"records without analysis are refused before they are counted",
             {f(10, 1, 0, 0, -2), f(20, 2, 0, 0, 0), f(30, 3, 0, 0, -2), f(40, 4, 0, 0, 0), f(50, 5, 0, 0, 0),
              f(60, 6, 0, 0, 0), f(70, 7, 0, 0, 0), f(80, 8, 0, 0, 0)},
             {60, 70},
             true},
    };
    for (const Case& c : cases) {
        FilterJob job(KYV_CAPTURE_BEST_SHOT, 3000 * kMs, 3200 * kMs);
        const auto filter = makeFilter(job);
        const sp<Kyv_request_t> pre = filter->getRequest(0);
        for (const auto& frame : c.frames) {
            pre->addFrameToRequest(frame, job.owner);
            // Checked after each offer, so the limit has to hold during the search and not just at
            // its end.
            EXPECT_LE(pre->frames.size(), 2u) << c.name;
        }
        // The number of blinks counts, not just whether there is one: in the third case 40 (one
        // blink, score 85) stays while 10 (two blinks, score 90) goes.
        EXPECT_EQ(keptTimestamps(pre), c.kept) << c.name;
        // Completion needs five examined frames. The repeated 10 leaves only three, and its second
        // score of 9 is ignored. Without analysis 10 and 30 are not counted, so the five are 20,
        // 40, 50, 60 and 70, and 80 comes too late despite its higher score.
        EXPECT_EQ(pre->completed, c.completed) << c.name;
        const auto* bs = static_cast<const BSRequest*>(pre.get());
        // The scores must shrink and grow with the frames: a displaced frame takes its score with
        // it.
        EXPECT_EQ(bs->scores.size(), c.kept.size()) << c.name;
    }
}

TEST_F(KyvRequestFilterBestShotTest, AddFrameToRequest_AfterNumFrameExamined_RefusesFurtherFrames) {
    FilterJob job(KYV_CAPTURE_BEST_SHOT, 3000 * kMs, 3200 * kMs);
    const auto filter = makeFilter(job);
    const sp<Kyv_request_t> post = filter->getRequest(1);  // 3 examined, 2 kept
    for (int64_t ts : {10, 20, 30}) post->addFrameToRequest(scoredFrame(ts, 1, 0, 0, 0), job.owner);
    EXPECT_TRUE(post->completed);
    // Score 99 would win a place if it were still ranked, so its absence shows that a completed
    // request takes nothing more. The examined count staying at 3 shows the same.
    post->addFrameToRequest(scoredFrame(40, 99, 0, 0, 0), job.owner);
    // All three scores are equal, so 30 loses as the latest.
    EXPECT_EQ(keptTimestamps(post), (std::vector<int64_t>{10, 20}));
    EXPECT_EQ(static_cast<const BSRequest*>(post.get())->examinedTimestamps.size(), 3u);
}

TEST_F(KyvRequestFilterBestShotTest, PreCheck_WithoutFullFrameOrOwner_RefusesWithALine) {
    FilterJob job(KYV_CAPTURE_BEST_SHOT);
    const auto filter = makeFilter(job);
    const sp<Kyv_request_t> pre = filter->getRequest(0);
    // Made directly rather than through makeFrame, so it holds no full frame.
    const sp<KyvFrameData_t> bare = sp<KyvFrameData_t>::make("0");
    test::LogCollector log(ANDROID_LOG_ERROR, "KyvRequestFilterBestShot");
    EXPECT_FALSE(pre->preCheck(scoredFrame(10, 1, 0, 0, 0), nullptr));
    EXPECT_FALSE(pre->preCheck(bare, job.owner));
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"preCheck: newFrame or state machine is nullptr",
                                                         "preCheck: input is nullptr"}));
}

}  // namespace
}  // namespace kyv
