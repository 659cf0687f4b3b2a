// Tests of the super-resolution filter: the streamed and stacked requests, the ZSL-crop match, the burst exposure and the sharpest frames kept.
#include "KyvRequestFilterSuperResolution.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KyvConfig.h"
#include "KyvDebugGlobals.h"
#include "KyvLogCollector.h"
#include "KyvScopedDebugMask.h"
#include "KyvRequestFilterTestSupport.h"
#include "KyvStatus.h"
#include "KyvVendorTagId.h"
#include "Kyv_StateMachine_config_t.h"

namespace kyv {
namespace {

using SRRequest = KyvRequestFilterSuperResolution::Kyv_SR_request_t;

constexpr int64_t kMs = 1000000;
// Ids for the two vendor tags. The tables built below map the tag names to them, so metadata can
// be filled by name or by id.
constexpr uint32_t kZslEnableTag = 0x80000410u;
constexpr uint32_t kZslLevelTag = 0x80000411u;

// The state machine as the filter sees it: sharpness by frame timestamp
// (absent: the calculation fails), the counts the test sets, and the
// exposure handed over.
class ScoringOwner : public test::FilterOwner, public KyvSuperResolutionSmIntf {
public:
    // Instance 7 on the sequence passed in, so the owner belongs to the same job as the fixture's
    // configuration.
    explicit ScoringOwner(KyvSequence* sequence) : FilterOwner(KYV_CAPTURE_SUPER_RESOLUTION, 7, sequence) {}
    int32_t getMinRequiredFrameCount() override { return minRequired; }
    float getSharpnessRatioThreshold() override { return ratio; }
    int32_t calcSharpness(const sp<KyvPixelFrameData>& frame, double& sharpness) override {
        // Counted before the lookup, so failed calculations show up as well. The PreCheck test
        // uses this to prove that a frame is not scored twice.
        ++calculations;
        const auto it = scores.find(frame->getTimestamp());
        // Leaves sharpness unset, so a caller has to test the status before using the score.
        if (it == scores.end()) return KYV_FAILED;
        sharpness = it->second;
        return KYV_OK;
    }
    void setFrameParam(int64_t timestamp, const Kyv_SuperResolution_Parameters_t& params) override {
        // Records the call instead of acting on it; the tests then compare the complete list,
        // including its length.
        paramCalls.push_back({timestamp, params.iso, params.expTime});
    }

    // Set these before the request is built or a frame is scored. minRequired is how many frames
    // are kept, ratio how close the least sharp must come to the sharpest.
    int32_t minRequired = 3;
    float ratio = 0.8f;
    // Keyed by the timestamp of the pixel frame, not of the record around it.
    std::map<int64_t, double> scores;
    int calculations = 0;
    struct ParamCall {
        int64_t ts;
        int32_t iso;
        int64_t expTime;
        // Lets whole lists of calls be compared with EXPECT_EQ.
        bool operator==(const ParamCall& o) const { return ts == o.ts && iso == o.iso && expTime == o.expTime; }
    };
    std::vector<ParamCall> paramCalls;
};

// A record of camera "0" whose full frame carries timestamp ts.
sp<KyvFrameData_t> burstFrame(int64_t ts) {
    test::ResultSpec spec;
    spec.timestamp = ts;
    sp<KyvFrameData> frame = test::makeFrame("0", spec, nullptr, true);
    // The scoring owner looks sharpness up by this timestamp, so the full frame needs the same one
    // as its record.
    frame->getData()->getFullFrame("0")->setTimestamp(ts);
    // Only the record is returned. Its own reference keeps it alive after the wrapper is gone.
    return frame->getData();
}

// Timestamps of the frames stored in the request, sorted so that the tests do not depend on
// storage order.
std::vector<int64_t> heldTimestamps(const sp<Kyv_request_t>& request) {
    std::vector<int64_t> out;
    for (const auto& frame : request->frames) out.push_back(frame->mTimestamp.load());
    std::sort(out.begin(), out.end());
    return out;
}

// Timestamps in the score map. It must name the same frames as heldTimestamps(), and the step test
// compares both with one list.
std::vector<int64_t> keptTimestamps(const SRRequest& request) {
    std::vector<int64_t> out;
    for (const auto& entry : *request.mSharpnessScoreMap) out.push_back(entry.first);
    std::sort(out.begin(), out.end());
    return out;
}

// Request metadata of camera "0" with the ZSL-crop enable tag (-1: absent).
std::shared_ptr<KyvCameraMetadata> zslRequest(int value) {
    auto metadata = std::make_shared<KyvCameraMetadata>();
    auto table = std::make_shared<KyvVendorTagTable>();
    (*table)[KYV_VENDOR_TAG_ZSL_CROP_ENABLE] = kZslEnableTag;
    // Has to come before the update, which addresses the tag by name.
    metadata->setVendorTagTable(table);
    // For -1 the table still knows the tag but no value is stored, so "absent" and "0" remain two
    // different cases.
    if (value >= 0) metadata->update<uint8_t>(KYV_VENDOR_TAG_ZSL_CROP_ENABLE, {static_cast<uint8_t>(value)});
    return metadata;
}

class KyvRequestFilterSuperResolutionTest : public ::testing::Test {
protected:
    // Touch-down at 3.0 s and touch-up at 3.2 s; the expected streaming windows are worked out
    // from these.
    KyvRequestFilterSuperResolutionTest() : job(KYV_CAPTURE_SUPER_RESOLUTION, 3000 * kMs, 3200 * kMs) {
        // Uses the sequence of the fixture's job, and is declared after it so that it is destroyed
        // first.
        owner = sp<ScoringOwner>::make(job.sequence.get());
    }
    // A live reference into the configuration. Change it before makeFilter(), which builds the
    // request straight away.
    Kyv_stateMachineSubConfigSR_t& section() { return job.config()->getStateMachineConfig()->superResolutionConfig; }
    sp<KyvRequestFilterSuperResolution> makeFilter() {
        auto filter = sp<KyvRequestFilterSuperResolution>::make(owner.get(), job.config(), KYV_FILTER_SUPER_RESOLUTION);
        // EXPECT rather than ASSERT, since a gtest ASSERT returns without a value and cannot be
        // used in a function that returns one.
        EXPECT_EQ(filter->constructRequest(), KYV_OK);
        return filter;
    }
    // A streaming request holding what the test offers.
    sp<SRRequest> streamingRequest(int32_t numFrame) {
        section().streamingCaptureEnable = true;
        section().framesRequired = numFrame;
        const auto filter = makeFilter();
        EXPECT_TRUE(filter->isStreamingCapture());
        auto request = filter->getRequest(0);
        EXPECT_NE(request, nullptr);
        // Unchecked cast: it relies on this filter building its requests as the derived type that
        // carries the sharpness data.
        return sp<SRRequest>(static_cast<SRRequest*>(request.get()));
    }
    // The characteristics of camera "0" with the ZSL-crop support level (-1: absent).
    void setZslLevel(int level) {
        auto characteristics = job.config()->getCameraCharacteristics("0");
        ASSERT_NE(characteristics, nullptr);
        auto table = std::make_shared<KyvVendorTagTable>();
        // Starts from the existing entries, so replacing the table does not lose the names of
        // other tags.
        if (auto old = characteristics->getVendorTagTable()) *table = *old;
        (*table)[KYV_VENDOR_TAG_ZSL_CROP_SUPPORTED_LEVEL] = kZslLevelTag;
        characteristics->setVendorTagTable(table);
        // Clears the level left by an earlier case; otherwise -1 would not mean absent once some
        // level had been set.
        characteristics->erase(kZslLevelTag);
        if (level >= 0) characteristics->update<uint8_t>(kZslLevelTag, {static_cast<uint8_t>(level)});
        // An active array of 4000 x 3000, the size the forced crop region must have.
        characteristics->update<int32_t>(ANDROID_SENSOR_INFO_ACTIVE_ARRAY_SIZE, {0, 0, 4000, 3000});
    }

    test::FilterJob job;
    sp<ScoringOwner> owner;
};

TEST_F(KyvRequestFilterSuperResolutionTest, HandleSharpnessScores_WhenSharperFramesArrive_KeepsTheSharpestUntilUniform) {
    // min 3, ratio 0.8: 10, 6, 7 kept (6 < 8); 9 displaces 6 (7 < 8); 8.5
    // displaces 7 and 8.5 >= 8 completes the request.
    owner->minRequired = 3;
    auto request = streamingRequest(8);
    // One frame offered and the state expected after it: whether it was kept, which timestamps
    // remain and whether the request is satisfied.
    struct Step {
        int64_t ts;
        double sharpness;
        bool kept;
        std::vector<int64_t> held;
        bool satisfied;
    };
    const Step steps[] = {
            {1, 10.0, true, {1}, false},          {2, 6.0, true, {1, 2}, false},
            {3, 7.0, true, {1, 2, 3}, false},     {4, 9.0, true, {1, 3, 4}, false},
            {5, 8.5, true, {1, 4, 5}, true},
    };
    for (const Step& step : steps) {
        const bool kept = request->handleSharpnessScores(step.ts, step.sharpness, 0.8f);
        EXPECT_EQ(kept, step.kept) << step.ts;
        if (kept) request->frames.push_back(burstFrame(step.ts));  // as addFrameToRequest does
        EXPECT_EQ(keptTimestamps(*request), step.held) << step.ts;
        // The test only ever adds frames, yet timestamp 2 is gone after step 4. The scoring call
        // must therefore remove a displaced frame from the request's frames as well as from the
        // score map.
        EXPECT_EQ(heldTimestamps(request), step.held) << step.ts;
        EXPECT_EQ(request->mFullySatisfied, step.satisfied) << step.ts;
    }
    // All five were examined, displaced ones included. The request asked for up to eight, so it
    // was satisfied by the scores and not by running out.
    EXPECT_EQ(request->mCheckedFrameCount, 5);
    // The least sharp frame kept is the next to be displaced. Of 10, 9 and 8.5 that is timestamp
    // 5.
    EXPECT_EQ(request->minSharpnessTs, 5);
    EXPECT_DOUBLE_EQ(request->minSharpness, 8.5);
    // Scoring sets only mFullySatisfied; completed follows when this is called.
    request->checkCompleted();
    EXPECT_TRUE(request->completed);
}

// The edges of the scoring rule: a score equal to the lowest, a threshold of zero, and a set that
// holds nothing.
TEST_F(KyvRequestFilterSuperResolutionTest, HandleSharpnessScores_WhenTiedOrUnderThreshold_DiscardsOrSatisfies) {
    struct Case {
        const char* name;
        int32_t minRequired;
        float ratio;
        std::vector<double> sharpness;  // timestamps 1, 2, ...
        std::vector<bool> kept;
        bool satisfied;
    };
    // In the first case 5 is below 0.9 x 8 = 7.2, so the set stays open, and another 5 is not
    // sharper than the one held. In the second, 1 is at least 0 x 9, so two frames are enough.
    const Case cases[] = {
            {"a tie with the least sharp of a full set is discarded", 2, 0.9f, {5.0, 8.0, 5.0}, {true, true, false},
             false},
            {"threshold 0: satisfied as soon as the set is full", 2, 0.0f, {1.0, 9.0}, {true, true}, true},
            {"no frame required: every frame discarded, satisfied at once", 0, 0.8f, {4.0}, {false}, true},
    };
    for (const Case& c : cases) {
        // Has to be set before the request is built, since the request takes its own copy as
        // minRequiredFrames.
        owner->minRequired = c.minRequired;
        auto request = streamingRequest(8);
        for (size_t i = 0; i < c.sharpness.size(); ++i) {
            EXPECT_EQ(request->handleSharpnessScores(static_cast<int64_t>(i + 1), c.sharpness[i], c.ratio),
                      c.kept[i])
                    << c.name << " #" << i;
        }
        EXPECT_EQ(request->mFullySatisfied, c.satisfied) << c.name;
        // Discarded frames count as examined too.
        EXPECT_EQ(request->mCheckedFrameCount, static_cast<int32_t>(c.sharpness.size())) << c.name;
    }
}

TEST_F(KyvRequestFilterSuperResolutionTest, PreCheck_WhenAFrameComesTwiceOrCannotBeScored_RefusesItUncounted) {
    // Room for one frame only, so the weaker second score has to be discarded and both kinds of
    // repeat can be tried.
    owner->minRequired = 1;
    owner->scores = {{100, 3.0}, {200, 1.0}};
    auto request = streamingRequest(8);
    const sp<KyvStateMachineBase> sm = owner;
    EXPECT_TRUE(request->preCheck(burstFrame(100), sm));   // kept
    EXPECT_FALSE(request->preCheck(burstFrame(200), sm));  // discarded: less sharp
    EXPECT_EQ(owner->calculations, 2);
    EXPECT_FALSE(request->preCheck(burstFrame(100), sm));  // kept before
    EXPECT_FALSE(request->preCheck(burstFrame(200), sm));  // discarded before
    // Unchanged after both repeats: kept and discarded frames are each recognised by timestamp
    // before any new calculation.
    EXPECT_EQ(owner->calculations, 2);                     // each frame scored once
    {
        test::LogCollector log(ANDROID_LOG_ERROR, "KyvRequestFilterSuperResolution");
        // Timestamp 300 has no entry in the score map, so the owner reports failure.
        EXPECT_FALSE(request->preCheck(burstFrame(300), sm));  // no score: the calculation fails
        EXPECT_FALSE(request->preCheck(nullptr, sm));
        // A record for camera "0" that was never given a pixel frame, so there is nothing to
        // score.
        sp<KyvFrameData_t> empty = sp<KyvFrameData_t>::make("0");
        EXPECT_FALSE(request->preCheck(empty, sm));
        EXPECT_EQ(log.messages(), (std::vector<std::string>{"preCheck: failed to calculate sharpness",
                                                            "preCheck: newFrame or state machine is nullptr",
                                                            "preCheck: input is nullptr"}));
    }
    // Only frames 100 and 200 count. Repeats, failed scores and missing input do not use up the
    // number of frames a request may examine.
    EXPECT_EQ(request->mCheckedFrameCount, 2);
}

// Chooses between the two kinds of request. Streaming needs the setting enabled and no manual
// exposure longer than the threshold: 100 ms against 66 ms gives a stacked request. A threshold of
// 0 turns the comparison off, so even 500 ms streams.
TEST_F(KyvRequestFilterSuperResolutionTest, ConstructRequest_WhenStreamingOrStacked_BuildsItsWindowAndSettings) {
    struct Case {
        const char* name;
        bool streamingEnable;
        int64_t threshold;
        int64_t manualExposure;
        bool streaming;
    };
    const Case cases[] = {
            {"streaming", true, 66 * kMs, 0, true},
            {"threshold 0 never counts as long exposure", true, 0, 500 * kMs, true},
            {"long manual exposure: stacked", true, 66 * kMs, 100 * kMs, false},
            {"streaming off: stacked", false, 66 * kMs, 0, false},
    };
    for (const Case& c : cases) {
        section().streamingCaptureEnable = c.streamingEnable;
        section().streamingCapExposureThresholdNs = c.threshold;
        section().framesRequired = 5;
        owner->minRequired = 4;
        Kyv_sequence_3a_params_t params;
        // The manual exposure time counts only when marked valid; cases with 0 leave it unset.
        params.expValid = c.manualExposure > 0;
        params.expTime = c.manualExposure;
        owner->core().setSeq3aParams(params);
        // Switched on before the filter is built, since the dump counted below is written during
        // construction of the request.
        test::ScopedDebugMask mask(KYV_LOGDD_REQUEST_FILTER);
        test::LogCollector log(ANDROID_LOG_DEBUG);
        const auto filter = makeFilter();
        EXPECT_EQ(filter->isStreamingCapture(), c.streaming) << c.name;
        // Only the stacked request is dumped when it is built.
        EXPECT_EQ(log.countContaining("DEBUG_logInfo: request filter: valid=1"), c.streaming ? 0u : 1u) << c.name;
        ASSERT_EQ(filter->getRequests().size(), 1u) << c.name;
        const auto request = filter->getRequest(0);
        const auto* sr = static_cast<const SRRequest*>(request.get());
        EXPECT_EQ(request->numFrame, 5) << c.name;
        // The number to keep comes from the state machine, the number to examine from the
        // configuration: 4 of 5 here.
        EXPECT_EQ(sr->minRequiredFrames, 4) << c.name;
        EXPECT_EQ(filter->getSkipPattern(), KYV_SKIP_PATTERN_NO_SKIP);
        if (c.streaming) {
            // Touch-up at 3.2 s: [3.266 s, 5.266 s], streamed, untagged.
            EXPECT_EQ(request->timeLower, 3266 * kMs) << c.name;
            EXPECT_EQ(request->timeUpper, 5266 * kMs) << c.name;
            EXPECT_TRUE(request->collectFromStreaming && !request->postFramesRequired && !request->descendingSearch);
            EXPECT_TRUE(request->afLock && !request->aeLock && !request->jobIdValid);
            // Streaming uses frames the camera already delivers, so there is nothing to ask of it.
            EXPECT_EQ(request->captureRequest, nullptr);
        } else {
            // Five frames: 5 x 80 ms + 1.2 s from now, tagged for the job.
            EXPECT_EQ(request->timeUpper - request->timeLower, 1600 * kMs) << c.name;
            EXPECT_TRUE(!request->collectFromStreaming && request->postFramesRequired) << c.name;
            EXPECT_TRUE(request->jobIdValid && request->instanceIdValid) << c.name;
            EXPECT_EQ(request->jobId, test::FilterJob::kJobId);
            ASSERT_NE(request->captureRequest, nullptr);
            EXPECT_EQ(request->captureRequest->edgeMode, ANDROID_EDGE_MODE_ZERO_SHUTTER_LAG);
            EXPECT_EQ(request->captureRequest->noiseReductionMode, ANDROID_NOISE_REDUCTION_MODE_ZERO_SHUTTER_LAG);
            EXPECT_TRUE(request->captureRequest->aeLock && request->captureRequest->awbLock) << c.name;
        }
    }
}

TEST_F(KyvRequestFilterSuperResolutionTest, ConstructRequest_WhenTheKeepCountIsAnyInt32_ReservesNoMoreThanTheFramesExamined) {
    // The discarded scores are reserved for the frames not kept; a keep count
    // below 0 must not reserve beyond the five frames a request examines.
    struct Case {
        int32_t minRequired;
        // Frames examined minus frames kept, within 0 and 5: keeping 4 of 5 leaves 1, keeping 5 or
        // more leaves 0, and a negative count is treated like 0.
        size_t leastBuckets;  // at least the frames it may discard
    };
    // The extremes matter because 5 - INT32_MIN does not fit an int32, and an unbounded difference
    // would ask for a huge reservation.
    const Case cases[] = {
            {INT32_MIN, 5}, {-1000, 5}, {-1, 5}, {0, 5}, {4, 1}, {5, 0}, {INT32_MAX, 0},
    };
    for (const bool streaming : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << (streaming ? "streaming" : "stacked") << " keep " << c.minRequired);
            section().streamingCaptureEnable = streaming;
            section().framesRequired = 5;
            owner->minRequired = c.minRequired;
            const auto filter = makeFilter();
            ASSERT_EQ(filter->getRequests().size(), 1u);
            // A raw pointer is enough here, as the filter holds the request until the end of the
            // loop body.
            const auto* sr = static_cast<const SRRequest*>(filter->getRequest(0).get());
            EXPECT_EQ(sr->minRequiredFrames, c.minRequired);
            EXPECT_GE(sr->discardedScores.bucket_count(), c.leastBuckets);
            // The container may round its bucket count up, so the check allows some room and does
            // not demand an exact number.
            EXPECT_LE(sr->discardedScores.bucket_count(), 16u);
        }
    }
}

TEST(RequestFilterSuperResolution, Constructor_WithFilterLogging_LogsNothing) {
    test::ScopedDebugMask mask(KYV_LOGDD_REQUEST_FILTER);
    test::LogCollector log(ANDROID_LOG_DEBUG, "KyvRequestFilterSuperResolution");
    // Null owner and configuration show that construction reads neither. The temporary is
    // destroyed at the end of this line, so its destructor must be silent too.
    sp<KyvRequestFilterSuperResolution>::make(nullptr, nullptr, KYV_FILTER_SUPER_RESOLUTION);
    EXPECT_TRUE(log.messages().empty());
}

// The job's tag travels in the request record; the capture request the host
// receives keeps the tag members of a new capture request.
TEST_F(KyvRequestFilterSuperResolutionTest, ConstructStackedPostFrameRequest_WhenTaggedForTheJob_LeavesTheCaptureRequestUntagged) {
    section().streamingCaptureEnable = false;
    section().framesRequired = 5;
    const auto filter = makeFilter();
    const auto request = filter->getRequest(0);
    ASSERT_NE(request, nullptr);
    EXPECT_TRUE(request->jobIdValid && request->instanceIdValid);
    EXPECT_EQ(request->jobId, test::FilterJob::kJobId);
    ASSERT_NE(request->captureRequest, nullptr);
    EXPECT_EQ(request->captureRequest->jobIdValid, 0);
    EXPECT_EQ(request->captureRequest->jobId, 0u);
    EXPECT_EQ(request->captureRequest->instanceIdValid, 0);
    EXPECT_EQ(request->captureRequest->instanceId, 0u);
}

// Touch-down and touch-up coincide, so this is a tap and not a hold. The window opens at the touch
// itself, without the 66 ms added after a hold, but its end is still 3000 + 66 + 2000 = 5066 ms.
TEST_F(KyvRequestFilterSuperResolutionTest, ConstructRequest_WhenATapOnStreaming_StartsTheWindowAtTheTouch) {
    test::FilterJob tap(KYV_CAPTURE_SUPER_RESOLUTION, 3000 * kMs, 3000 * kMs);
    tap.config()->getStateMachineConfig()->superResolutionConfig.streamingCaptureEnable = true;
    // The tap has its own job, so its owner must be built on that job's sequence and not on the
    // fixture's.
    auto scorer = sp<ScoringOwner>::make(tap.sequence.get());
    auto filter = sp<KyvRequestFilterSuperResolution>::make(scorer.get(), tap.config(), KYV_FILTER_SUPER_RESOLUTION);
    filter->constructRequest();
    const auto request = filter->getRequest(0);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->timeLower, 3000 * kMs);
    EXPECT_EQ(request->timeUpper, 5066 * kMs);
}

// Three outcomes. Level 2 sets the ZSL crop; another level sets no crop and warns; an absent tag
// or an unwanted ZSL crop forces the whole active array.
TEST_F(KyvRequestFilterSuperResolutionTest, ConstructStackedPostFrameRequest_ByZslSupport_CropsOrForcesTheActiveArray) {
    struct Case {
        const char* name;
        bool useZslCrop;
        int level;  // -1: the tag is absent
        bool zslCrop;
        bool cropRegion;
        const char* line;  // the error or warning, "" for none
    };
    const Case cases[] = {
            {"level 2: the ZSL crop", true, 2, true, false, ""},
            {"another level: no crop setting", true, 1, false, false,
             "constructStackedPostFrameRequest: unexpected zsl_crop_supported_level=1"},
            {"no tag: the active array", true, -1, false, true,
             "constructStackedPostFrameRequest: zsl_crop_supported vendor tag not found, force non-zoom"},
            {"ZSL crop not wanted: the active array", false, 2, false, true,
             "constructStackedPostFrameRequest: zsl_crop_supported vendor tag not found, force non-zoom"},
    };
    for (const Case& c : cases) {
        setZslLevel(c.level);
        section().useZslCrop = c.useZslCrop;
        section().framesRequired = 6;
        // Calls the builder directly, without constructRequest(), so the collector sees the lines
        // of one build only. The 3 passed below must come back as the request id.
        auto filter = sp<KyvRequestFilterSuperResolution>::make(owner.get(), job.config(), KYV_FILTER_SUPER_RESOLUTION);
        test::LogCollector log(ANDROID_LOG_WARN, "KyvRequestFilterSuperResolution");
        const auto request = filter->constructStackedPostFrameRequest(3);
        ASSERT_NE(request, nullptr) << c.name;
        EXPECT_EQ(request->id, 3u);
        const Kyv_CaptureRequest_t& capture = *request->captureRequest;
        EXPECT_EQ(capture.zslCropSet != 0 && capture.zslCrop != 0, c.zslCrop) << c.name;
        EXPECT_EQ(capture.cropRegionSet != 0, c.cropRegion) << c.name;
        // Preview is dropped exactly when the active array is forced.
        EXPECT_EQ(capture.needPreview, !c.cropRegion) << c.name;
        if (c.cropRegion) {
            EXPECT_EQ(capture.cropRegion.width, 4000) << c.name;
            EXPECT_EQ(capture.cropRegion.height, 3000) << c.name;
        }
        // An empty line stands for no message at all, so the comparison also catches unexpected
        // warnings.
        const std::vector<std::string> expected =
                std::string(c.line).empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line};
        EXPECT_EQ(log.messages(), expected) << c.name;
    }
}

// Without configuration streaming cannot be set up, and the filter goes on to the stacked path,
// which fails as well. Both lines appear in that order, yet the answer is KYV_OK, so a caller has
// to look at the request list.
TEST_F(KyvRequestFilterSuperResolutionTest, ConstructRequest_WithoutConfiguration_AddsNothingAndAnswers0) {
    auto filter = sp<KyvRequestFilterSuperResolution>::make(owner.get(), nullptr, KYV_FILTER_SUPER_RESOLUTION);
    test::LogCollector log(ANDROID_LOG_ERROR, "KyvRequestFilterSuperResolution");
    EXPECT_EQ(filter->constructRequest(), KYV_OK);
    EXPECT_TRUE(filter->getRequests().empty());
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"initStreamingCaptureType: missing configuration",
                                                        "constructStackedPostFrameRequest: missing engine"}));
}

// The enable tag alone decides. The crop region is neither a substitute for it nor a reason to
// refuse: the whole array without the tag fails, while a zoomed crop with the tag set to 1
// matches.
TEST_F(KyvRequestFilterSuperResolutionTest, MatchZslCrop_WhenTheEnableTagIsNotOne_DoesNotMatchEvenAnUncroppedRequest) {
    setZslLevel(2);  // active array 4000x3000
    auto filter = sp<KyvRequestFilterSuperResolution>::make(owner.get(), job.config(), KYV_FILTER_SUPER_RESOLUTION);
    // Adds a crop region to the ZSL metadata so that both can be varied independently.
    auto cropped = [](int zsl, int32_t left, int32_t top, int32_t width, int32_t height) {
        std::shared_ptr<KyvCameraMetadata> request = zslRequest(zsl);
        request->update<int32_t>(ANDROID_SCALER_CROP_REGION, {left, top, width, height});
        return request;
    };
    struct Case {
        const char* name;
        std::shared_ptr<KyvCameraMetadata> request;
        bool matches;
        const char* line;
    };
    const Case cases[] = {
            {"enabled", zslRequest(1), true, ""},
            {"disabled", zslRequest(0), false, "matchZslCrop: zsl crop not enabled in capture request"},
            {"absent", zslRequest(-1), false, "matchZslCrop: zsl crop not found in capture request"},
            {"no request", nullptr, false, "matchZslCrop: null capture request"},
            {"absent, the whole array (no zoom)", cropped(-1, 0, 0, 4000, 3000), false,
             "matchZslCrop: zsl crop not found in capture request"},
            {"disabled, the whole array", cropped(0, 0, 0, 4000, 3000), false,
             "matchZslCrop: zsl crop not enabled in capture request"},
            {"enabled, a zoomed crop", cropped(1, 1000, 750, 2000, 1500), true, ""},
            {"absent, a zoomed crop", cropped(-1, 1000, 750, 2000, 1500), false,
             "matchZslCrop: zsl crop not found in capture request"},
    };
    for (const Case& c : cases) {
        test::LogCollector log(ANDROID_LOG_WARN, "KyvRequestFilterSuperResolution");
        // For the "no request" case this passes a null pointer, which must be answered with false
        // and a log line.
        EXPECT_EQ(filter->matchZslCrop(c.request.get()), c.matches) << c.name;
        const std::vector<std::string> expected =
                std::string(c.line).empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line};
        EXPECT_EQ(log.messages(), expected) << c.name;
    }
}

// The exposure of the first accepted frame is given to the state machine once. Refused frames
// before it and accepted ones after it must not cause a call.
TEST_F(KyvRequestFilterSuperResolutionTest, MatchFilterSignature_OnTheFirstStreamedMatch_HandsItsExposureOver) {
    section().streamingCaptureEnable = true;
    const auto filter = makeFilter();
    const auto request = filter->getRequest(0);
    // Builds a streamed frame and then overwrites the exposure values in the result it already
    // holds.
    auto frameAt = [&](int64_t ts, int zsl, int32_t iso, int32_t boost, int64_t exposure) {
        test::ResultSpec spec;
        spec.timestamp = ts;
        sp<KyvFrameData> frame = test::makeFrame("0", spec, zslRequest(zsl), true);
        auto result = frame->getData()->getCaptureResult("0");
        result->update<int32_t>(ANDROID_SENSOR_SENSITIVITY, {iso});
        result->update<int32_t>(ANDROID_CONTROL_POST_RAW_SENSITIVITY_BOOST, {boost});
        result->update<int64_t>(ANDROID_SENSOR_EXPOSURE_TIME, {exposure});
        return frame;
    };
    EXPECT_FALSE(filter->matchFilterSignature(request, frameAt(3300 * kMs, 0, 100, 100, 1)));  // no ZSL crop
    // Touch-up at 3200 ms plus 66 ms opens the window at 3266 ms, so 3000 ms is too early and 3300
    // ms fits.
    EXPECT_FALSE(filter->matchFilterSignature(request, frameAt(3000 * kMs, 1, 100, 100, 1)));  // before the window
    EXPECT_TRUE(owner->paramCalls.empty());
    EXPECT_TRUE(filter->matchFilterSignature(request, frameAt(3300 * kMs, 1, 400, 150, 20 * kMs)));
    // Matches like the one before, but its ISO 800 and 40 ms must not reach the owner.
    EXPECT_TRUE(filter->matchFilterSignature(request, frameAt(3333 * kMs, 1, 800, 100, 40 * kMs)));
    // Only the first match: ISO 400 x 150 / 100.
    EXPECT_EQ(owner->paramCalls, (std::vector<ScoringOwner::ParamCall>{{3300 * kMs, 600, 20 * kMs}}));
    EXPECT_TRUE(filter->areFrameParamsUpdated());
}

// Streaming: a tagged result and a record without a result for the
// request's camera are refused by the simple match itself, with its lines
// (the tag test a filter detail line, the missing result an error).
TEST_F(KyvRequestFilterSuperResolutionTest, MatchFilterSignature_WhenTheStreamedResultIsTaggedOrMissing_LogsTheSimpleMatchLines) {
    section().streamingCaptureEnable = true;
    const auto filter = makeFilter();
    const auto request = filter->getRequest(0);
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
        // Inside the window, so time is not the reason for the refusal.
        spec.timestamp = 3300 * kMs;
        spec.tag = 0x00050007;
        // For the second case the frame is filed under camera "1", so looking up a result for "0"
        // finds nothing.
        sp<KyvFrameData> frame = test::makeFrame(c.withResult ? "0" : "1", spec, nullptr, true);
        // Gives camera "0" an enabled ZSL crop in both cases. Otherwise the missing enable tag
        // would be a second reason to refuse the frame.
        frame->getData()->mCaptureRequests.set("0", zslRequest(1));
        test::LogCollector log(ANDROID_LOG_DEBUG, "KyvRequestFilterBase");
        EXPECT_FALSE(filter->matchFilterSignature(request, frame)) << c.name;
        // The line must carry the base filter's tag, because the simple match is written there.
        EXPECT_EQ(log.count(std::string("KyvRequestFilterBase: ") + c.line), 1u) << c.name;
    }
    EXPECT_TRUE(owner->paramCalls.empty());
}

// A null result and one lacking sensitivity and exposure are both refused with an error, and the
// values are handed over together or not at all.
TEST_F(KyvRequestFilterSuperResolutionTest, UpdateRequestConfig_WhenAValueIsMissing_HandsNothingOver) {
    auto filter = sp<KyvRequestFilterSuperResolution>::make(owner.get(), job.config(), KYV_FILTER_SUPER_RESOLUTION);
    test::LogCollector log(ANDROID_LOG_ERROR, "KyvRequestFilterSuperResolution");
    filter->updateRequestConfig(nullptr);
    filter->updateRequestConfig(test::makeResult(test::ResultSpec{}));  // no sensitivity or exposure
    EXPECT_TRUE(owner->paramCalls.empty());
    // The flag stays false after a failed attempt; only a real hand-over sets it.
    EXPECT_FALSE(filter->areFrameParamsUpdated());
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{
                      "updateRequestConfig: null capture result",
                      "updateRequestConfig: failed to get iso/rawSensitivity/exposureTime/timestamp from capture result"}));
}

// A sensitivity times a boost past the int32 range (3,200,000 x 1000) still
// hands over the effective ISO the division gives, not a wrapped product.
TEST_F(KyvRequestFilterSuperResolutionTest, UpdateRequestConfig_WhenTheProductPassesInt32_HandsTheEffectiveIsoOver) {
    auto filter = sp<KyvRequestFilterSuperResolution>::make(owner.get(), job.config(), KYV_FILTER_SUPER_RESOLUTION);
    test::ResultSpec spec;
    spec.timestamp = 3300 * kMs;
    auto result = test::makeResult(spec);
    // 3,200,000 x 1000 is 3.2 billion, above the int32 maximum of 2,147,483,647. Divided by 100 it
    // is 32,000,000, which fits again, so the product needs a wider type than the result.
    result->update<int32_t>(ANDROID_SENSOR_SENSITIVITY, {3200000});
    result->update<int32_t>(ANDROID_CONTROL_POST_RAW_SENSITIVITY_BOOST, {1000});
    result->update<int64_t>(ANDROID_SENSOR_EXPOSURE_TIME, {20 * kMs});
    filter->updateRequestConfig(result);
    EXPECT_EQ(owner->paramCalls, (std::vector<ScoringOwner::ParamCall>{{3300 * kMs, 32000000, 20 * kMs}}));
}

}  // namespace
}  // namespace kyv
