// Tests of the dual-camera filter: windows, modes and locks per camera, the table overrides, and the match of frame pairs.
#include "KyvRequestFilterDual.h"

#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "KyvDebugGlobals.h"
#include "KyvLogCollector.h"
#include "KyvRequestFilterTestSupport.h"
#include "KyvScopedDebugMask.h"
#include "KyvScopedManualClock.h"
#include "Kyv_TEvent_t.h"

namespace kyv {
namespace {

using test::FilterJob;
using test::ResultSpec;

// Drives the dual-camera filter from both ends: construction tests read the windows, locks and
// modes of the requests it builds for cameras "0" and "1", and matching tests offer those requests
// hand-made frame pairs. The fixture supplies the job and a manual clock, build() makes the
// filter, and pairRecord() turns two CameraLook values into one frame record. Construction has to
// come first, because matching works on the requests it leaves in getRequests(). How strictly the
// alternate camera is checked follows two flags in the owner's state machine config, which a test
// may change after the filter exists.
constexpr int64_t kTouchUp = 1100000000;

// What one camera of a pair reports: its request metadata's modes and its
// capture result's focus and exposure entries (-1 leaves an entry out).
struct CameraLook {
    // The defaults satisfy the mode checks and the lock checks, so a case spells out only what it
    // changes: {2, 2, 4, 1} is a camera still scanning for focus with its exposure locked. The
    // cases initialise by position, so reordering these fields would silently change their
    // meaning.
    int edge = 2;  // HIGH_QUALITY
    int nr = 2;    // HIGH_QUALITY
    int afMode = 4;  // CONTINUOUS_PICTURE
    int afState = 4;  // FOCUSED_LOCKED
    int aeMode = 1;   // ON
    int aeState = 3;  // LOCKED
    // Lock and state are separate conditions. With AE mode on and locks asked for, a key camera
    // with state 3 but lock 0 is refused, and so is one with lock 1 but state 2.
    int aeLock = 1;
};

// A record of both cameras "0" (key) and "1" (alternate); fullFrames of them
// hold a full frame.
sp<KyvFrameData> pairRecord(const CameraLook& key, const CameraLook& alternate, int fullFrames = 2) {
    sp<KyvFrameData> frame = sp<KyvFrameData>::make("0");
    KyvFrameData_t& data = *frame->getData();
    // The stamp is 1300000000 ns, 133 ms past the 1167000000 at which the after-touch windows are
    // expected to open.
    data.mTimestamp.store(kTouchUp + 200000000);
    const std::pair<const char*, const CameraLook*> cameras[] = {{"0", &key}, {"1", &alternate}};
    int index = 0;
    for (const auto& [id, look] : cameras) {
        // -1 stands for no tag. The dual requests are untagged too (jobIdValid is false), so the
        // record can match them.
        auto request = test::taggedRequest(-1);
        request->update<uint8_t>(ANDROID_EDGE_MODE, {static_cast<uint8_t>(look->edge)});
        request->update<uint8_t>(ANDROID_NOISE_REDUCTION_MODE, {static_cast<uint8_t>(look->nr)});
        data.mCaptureRequests.set(id, request);
        ResultSpec spec;
        spec.timestamp = data.mTimestamp.load();
        spec.afMode = look->afMode;
        spec.afState = look->afState;
        spec.aeMode = look->aeMode;
        spec.aeState = look->aeState;
        spec.aeLock = look->aeLock;
        data.mCaptureResults.set(id, test::makeResult(spec));
        // index counts cameras, not frames set. With fullFrames 1, camera "0" tests 0 < 1 and gets
        // a frame, while "1" tests 1 < 1 and gets none. Both still have their request metadata and
        // capture result, so such a record falls short in full frames alone.
        if (index++ < fullFrames) data.mFullFrames.set(id, test::makeFlatFrame(0x80));
    }
    return frame;
}

class DualFilterTest : public ::testing::Test {
protected:
    // Camera "1" joins the job's streams before a filter is built, since build() asks for both
    // cameras.
    DualFilterTest() { job.config()->addStream("1", KYV_STREAM_TYPE_AUX); }
    // Gives a reference into the owner's own config, so a change made through it reaches a filter
    // that is already built.
    Kyv_stateMachineSubConfig_t& fusion() { return job.owner->getStateMachineConfig()->lowlightFusionConfig; }
    // Builds requests that need frames frames and ask for frames + 2. afterTouch moves the window
    // behind the touch-up and turns the locks on; shortInterval cuts the time allowed per
    // requested frame from 300 ms to 100 ms.
    sp<KyvRequestFilterDual> build(uint32_t frames, bool shortInterval, bool afterTouch, bool edgeHq = true,
                                   std::unordered_map<std::string, Kyv_customAsfWnr_t> overrides = {}) {
        auto filter = sp<KyvRequestFilterDual>::make(job.owner.get(), job.config(), KYV_FILTER_DUAL);
        // EXPECT rather than ASSERT: a failing ASSERT returns without a value, which does not
        // compile in a function that returns a filter.
        EXPECT_EQ(filter->constructRequest({"0", "1"}, frames, frames + 2, edgeHq, true, shortInterval, true,
                                           overrides, afterTouch, false, true, false),
                  0);
        return filter;
    }

    // Declared before job, so the manual clock is in place while the job is built and is released
    // only after the job is gone.
    test::ScopedManualClock clock{ms2ns(5000)};
    // Touch-down lies 100 ms before kTouchUp, so the job has two distinct touch times.
    FilterJob job{KYV_CAPTURE_LOW_LIGHT_FUSION, 1000000000, kTouchUp};
};

// Without a touch the window opens at the current time and nothing is locked. After a touch it
// opens 67 ms behind the touch-up, and the focus, exposure and white balance locks are asked for.
// Both cameras must get the same values.
TEST_F(DualFilterTest, ConstructRequest_WhenTouchAndIntervalVary_PlacesWindowAndLocksOnBothCameras) {
    struct Case {
        bool afterTouch;
        bool shortInterval;
        uint32_t required;  // asked for required + 2
        bool lowerIsNow;
        int64_t lower;      // with afterTouch
        // The span grows with the frames asked for, not the frames required. After a touch, 4
        // required means 6 asked for: 700 ms + 6 * 300 ms = 2500 ms, so a window opening at 1167
        // ms closes at 3667 ms. With the short interval it is 700 ms + 6 * 100 ms = 1300 ms.
        int64_t span;
    } cases[] = {
        {false, false, 1, true, 0, 900000000 + 3 * 300000000LL},
        {false, true, 1, true, 0, 900000000 + 3 * 100000000LL},
        {true, false, 4, false, kTouchUp + 67000000, 700000000 + 6 * 300000000LL},
        {true, true, 4, false, kTouchUp + 67000000, 700000000 + 6 * 100000000LL},
    };
    for (const Case& c : cases) {
        // The manual clock does not advance by itself, so the filter reads this same time during
        // build() and the bounds can be compared exactly.
        const int64_t now = job.config()->getCurrentTimeNanos();
        const auto filter = build(c.required, c.shortInterval, c.afterTouch);
        EXPECT_TRUE(filter->isDualCameraMode());
        EXPECT_EQ(filter->getSkipPattern(), static_cast<Kyv_skipPattern_e>(1));
        ASSERT_EQ(filter->getRequests().size(), 2u);
        const char* ids[] = {"0", "1"};
        for (size_t i = 0; i < 2; ++i) {
            const auto& request = filter->getRequests()[i];
            SCOPED_TRACE(std::string(ids[i]) + (c.afterTouch ? " after touch" : " now"));
            EXPECT_EQ(request->cameraId, ids[i]);
            // Both requests share one id, so cameraId is what tells them apart.
            EXPECT_EQ(request->id, 16u);
            EXPECT_EQ(request->numFrame, static_cast<int32_t>(c.required));
            EXPECT_EQ(request->numFramesToRequest, static_cast<int32_t>(c.required + 2));
            const int64_t lower = c.lowerIsNow ? now : c.lower;
            EXPECT_EQ(request->timeLower, lower);
            EXPECT_EQ(request->timeUpper, lower + c.span);
            EXPECT_TRUE(request->postFramesRequired);
            EXPECT_FALSE(request->jobIdValid);
            EXPECT_EQ(request->afLock, c.afterTouch);
            EXPECT_EQ(request->aeLock, c.afterTouch);
            const Kyv_CaptureRequest_t& capture = *request->captureRequest;
            // A lock counts only if its set flag and its value are both nonzero, so the unlocked
            // cases accept either one being zero.
            EXPECT_EQ(capture.aeLockSet != 0 && capture.aeLock != 0, c.afterTouch);
            EXPECT_EQ(capture.awbLockSet != 0 && capture.awbLock != 0, c.afterTouch);
            EXPECT_EQ(capture.jobIdValid, 0);
            EXPECT_EQ(capture.instanceIdValid, 0);
        }
    }
}

// After a touch-up at the latest time an app may give, a frame count from
// the configuration takes the window's end past the int64 range: it is held
// at the limit instead of converted out of range.
TEST_F(DualFilterTest, ConstructRequest_WithFilterLogging_LogsOneLinePerCameraRequest) {
    // The mask and the collector must exist before build(), because the lines are written while
    // the requests are constructed.
    test::ScopedDebugMask mask(KYV_LOGDD_REQUEST_FILTER);
    test::LogCollector log(ANDROID_LOG_DEBUG, "KyvRequestFilterDual");
    build(3, false, true);
    const std::vector<std::string> lines = log.messages();
    ASSERT_EQ(lines.size(), 2u);
    // rfind with position 0 can only find the text at the very start, so this is a prefix test
    // that leaves the job id and the rest of the line open.
    EXPECT_EQ(lines[0].rfind("constructRequest: [0] jobId=", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("constructRequest: [1] jobId=", 0), 0u) << lines[1];
}

TEST(RequestFilterDual, ConstructRequest_WhenTheWindowEndPassesTheInt64Range_HoldsTheEnd) {
    const int64_t latest = std::numeric_limits<int64_t>::max() - kKyvTouchWindowMaxNs;
    FilterJob job{KYV_CAPTURE_LOW_LIGHT_FUSION, latest, latest};
    job.config()->addStream("1", KYV_STREAM_TYPE_AUX);
    auto filter = sp<KyvRequestFilterDual>::make(job.owner.get(), job.config(), KYV_FILTER_DUAL);
    std::unordered_map<std::string, Kyv_customAsfWnr_t> overrides;
    // With 100 frames asked for at 300 ms each, the end would lie 700 ms + 30 s = 30.7 s after the
    // start, past what int64 can hold from a touch this late.
    ASSERT_EQ(filter->constructRequest({"0", "1"}, 98, 100, true, true, false, true, overrides, true, false, true,
                                       false),
              0);
    ASSERT_EQ(filter->getRequests().size(), 2u);
    for (const auto& request : filter->getRequests()) {
        // The start still moves beyond the touch-up without reaching the point where it has to be
        // held; only the end is.
        EXPECT_GT(request->timeLower, latest);
        EXPECT_EQ(request->timeUpper, std::numeric_limits<int64_t>::max());
    }
}

// An override takes effect only if it is enabled and its index is at least 1. An effective ASF
// override also changes the edge mode: with edgeHq false it is 3 (zero shutter lag), but ASF index
// 3 makes it 2 (high quality). Noise reduction is 2 in all the cases.
TEST_F(DualFilterTest, ConstructRequest_WhenOverridesVary_SetsTablesOnlyForEnabledIndexesFromOne) {
    struct Case {
        const char* name;
        // The initialisers list enabled, type and index for WNR first and then for ASF: {false, 0,
        // 0, true, 0x55, 3} enables ASF alone, with type 0x55 and index 3.
        Kyv_customAsfWnr_t key;
        bool edgeHq;
        uint8_t edge, nr;
        uint8_t asfSet, asf;
        uint8_t wnrSet, wnr;
    } cases[] = {
        {"none", {}, false, 3, 2, 0, 0, 0, 0},
        {"asf index 0", {false, 0, 0, true, 0x55, 0}, false, 3, 2, 0, 0, 0, 0},
        {"asf index 3", {false, 0, 0, true, 0x55, 3}, false, 2, 2, 1, 3, 0, 0},
        {"wnr disabled", {false, 0x66, 4, false, 0, 0}, false, 3, 2, 0, 0, 0, 0},
        {"both", {true, 0x66, 4, true, 0x55, 2}, true, 2, 2, 1, 2, 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unordered_map<std::string, Kyv_customAsfWnr_t> overrides{{"0", c.key}};
        const auto filter = build(2, false, true, c.edgeHq, overrides);
        ASSERT_EQ(filter->getRequests().size(), 2u);
        const Kyv_CaptureRequest_t& key = *filter->getRequests()[0]->captureRequest;
        EXPECT_EQ(key.edgeMode, c.edge);
        EXPECT_EQ(key.noiseReductionMode, c.nr);
        EXPECT_EQ(key.asfSet, c.asfSet);
        EXPECT_EQ(key.asf, c.asf);
        EXPECT_EQ(key.asfType, c.asfSet != 0 ? 0x55u : 0u);
        EXPECT_EQ(key.wnrSet, c.wnrSet);
        EXPECT_EQ(key.wnr, c.wnr);
        // The type is written only together with the table index: the disabled WNR case names type
        // 0x66, yet 0 is expected.
        EXPECT_EQ(key.wnrType, c.wnrSet != 0 ? 0x66u : 0u);
        // The camera the map does not name gets no override.
        const Kyv_CaptureRequest_t& alternate = *filter->getRequests()[1]->captureRequest;
        EXPECT_EQ(alternate.asfSet, 0);
        EXPECT_EQ(alternate.wnrSet, 0);
    }
}

// A return of 0 is therefore no promise that requests exist; a caller has to look at
// getRequests().
TEST_F(DualFilterTest, ConstructRequest_WhenNoConfiguration_BuildsNothingAndStillAnswersZero) {
    auto filter = sp<KyvRequestFilterDual>::make(job.owner.get(), nullptr, KYV_FILTER_DUAL);
    std::unordered_map<std::string, Kyv_customAsfWnr_t> overrides;
    EXPECT_EQ(filter->constructRequest({"0", "1"}, 2, 4, true, true, false, true, overrides, true, false, true,
                                       false),
              0);
    EXPECT_TRUE(filter->getRequests().empty());
}

TEST_F(DualFilterTest, MatchFilterSignature_WhenOneCameraHasNoFullFrame_RefusesWithCount) {
    const auto filter = build(2, false, true);
    test::LogCollector log(ANDROID_LOG_WARN, "KyvRequestFilterDual");
    EXPECT_FALSE(filter->matchFilterSignature(filter->getRequests()[0], pairRecord({}, {}, 1)));
    EXPECT_TRUE(log.contains("KyvRequestFilterDual: matchFilterSignature: [0] incomplete full frame data 1"));
    // The same request and the same looks match once the second full frame is there, so the count
    // alone caused the refusal.
    EXPECT_TRUE(filter->matchFilterSignature(filter->getRequests()[0], pairRecord({}, {}, 2)));
}

// A null capture result is no incomplete pair: the camera's match finds no metadata.
TEST_F(DualFilterTest, MatchFilterSignature_WhenACaptureResultIsNull_FindsNoFrameMetadata) {
    // No locks are asked for, so focus and exposure cannot be the cause of the refusal below.
    const auto filter = build(2, false, false);
    sp<KyvFrameData> record = pairRecord({}, {});
    record->getData()->mCaptureResults.set("0", nullptr);
    test::LogCollector log(ANDROID_LOG_WARN, "KyvRequestFilterDual");
    EXPECT_FALSE(filter->matchFilterSignature(filter->getRequests()[0], record));
    // Comparing the whole list also proves that the incomplete-pair warning was not written.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"KyvRequestFilterDual: matchDualFrameRequest: missing frame metadata"});
}

// The key camera must be locked in focus and exposure unless the mode in question is off. The
// alternate camera is held to a lock only when its flag is set, but its edge and noise reduction
// modes count whatever the flags say. An absent AF state is treated as not locked.
TEST_F(DualFilterTest, MatchFilterSignature_WhenLocksAndAltFlagsVary_FollowsTheLockRules) {
    constexpr int kPassiveScan = 1;
    constexpr int kConverged = 2;
    struct Case {
        const char* name;
        CameraLook key;
        CameraLook alternate;
        bool altAf;
        bool altAe;
        bool matched;
    } cases[] = {
        {"both locked", {}, {}, true, true, true},
        {"alt scanning, alt AF not checked", {}, {2, 2, 4, kPassiveScan}, false, false, true},
        {"alt scanning, alt AF checked", {}, {2, 2, 4, kPassiveScan}, true, false, false},
        {"key scanning", {2, 2, 4, kPassiveScan}, {}, false, false, false},
        {"key AF mode off", {2, 2, 0, kPassiveScan}, {}, false, false, true},
        {"key AE only converged", {2, 2, 4, 4, 1, kConverged, 1}, {}, false, false, false},
        {"key AE lock off", {2, 2, 4, 4, 1, 3, 0}, {}, false, false, false},
        {"key AE mode off", {2, 2, 4, 4, 0, kConverged, 0}, {}, false, false, true},
        {"alt AE converged, alt AE not checked", {}, {2, 2, 4, 4, 1, kConverged, 0}, false, false, true},
        {"alt AE converged, alt AE checked", {}, {2, 2, 4, 4, 1, kConverged, 0}, false, true, false},
        {"key AF state missing", {2, 2, 4, -1}, {}, false, false, false},
        {"key edge fast", {1}, {}, false, false, false},
        {"alt noise reduction off", {}, {2, 0}, false, false, false},
    };
    // Built after a touch so that the requests ask for locks; without them the scanning and
    // converged cases would match.
    const auto filter = build(2, false, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The filter already exists here, so these cases also rely on the flags being read at each
        // match and not at construction.
        fusion().dualAltAfMeta = c.altAf;
        fusion().dualAltAeMeta = c.altAe;
        // The record is matched against either camera's request the same way.
        for (const auto& request : filter->getRequests()) {
            EXPECT_EQ(filter->matchFilterSignature(request, pairRecord(c.key, c.alternate)), c.matched);
        }
    }
}

TEST_F(DualFilterTest, MatchDualFrameRequest_WhenNoLocksAsked_IgnoresFocusAndExposure) {
    const auto filter = build(2, false, false);
    // Both cameras are scanning for focus, with exposure neither settled nor locked: the look that
    // an after-touch request refuses.
    CameraLook scanning{2, 2, 4, 1, 1, 1, 0};
    const auto record = pairRecord(scanning, scanning);
    EXPECT_TRUE(filter->matchFilterSignature(filter->getRequests()[0], record));
    // Null request metadata is refused even though no lock is asked for, because the edge and
    // noise reduction modes cannot be read without it.
    EXPECT_FALSE(filter->matchDualFrameRequest(filter->getRequests()[0], "0", nullptr,
                                               record->getData()->mCaptureResults.copy().at("0")));
}

// With filter logging, each camera's match states the request's criteria and
// dumps the frame's request metadata and capture result.
TEST_F(DualFilterTest, MatchDualFrameRequest_WithFilterLogging_StatesTheCriteriaAndDumpsBothMetadata) {
    // Built before logging is turned on, so the counts below cover the match alone.
    const auto filter = build(2, false, true);
    const auto record = pairRecord({}, {});
    test::ScopedDebugMask mask(KYV_LOGDD_REQUEST_FILTER);
    // No log tag is given, because the expected lines come from two of them: the filter's own and
    // that of the metadata class.
    test::LogCollector log(ANDROID_LOG_DEBUG);
    EXPECT_TRUE(filter->matchDualFrameRequest(filter->getRequests()[0], "0",
                                              record->getData()->mCaptureRequests.copy().at("0"),
                                              record->getData()->mCaptureResults.copy().at("0")));
    EXPECT_EQ(log.countContaining("KyvRequestFilterDual: matchDualFrameRequest: [0] filter criteria: af-lock=true"), 1u);
    EXPECT_EQ(log.countContaining("KYV_CameraMetadata: DEBUG_logInfo: requestTag="), 2u);
}

}  // namespace
}  // namespace kyv
