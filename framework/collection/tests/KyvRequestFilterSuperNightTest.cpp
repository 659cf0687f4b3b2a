// Tests of the super-night bracket filter: lookup tables, the exposure plan and its refusals, the eight-frame requests.
#include "KyvRequestFilterSuperNight.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KyvConfigEngineIntf.h"
#include "KyvDebugGlobals.h"
#include "KyvLogCollector.h"
#include "KyvRequestFilterTestSupport.h"
#include "KyvScopedDebugMask.h"
#include "KyvStatus.h"

namespace kyv {
namespace {

using test::FilterJob;
using Mode = KyvRequestFilterBase::AntibandingMode_e;

// The engine as the filter sees it: a scene classifier with a chosen lux.
class NightEngine : public KyvConfigEngineIntf {
public:
    // Cleared to build an engine that exists but has no classifier, which the filter must refuse
    // separately from a null engine.
    bool classifier = true;
    float lux = -1.0f;  // < 0: no frame carried a lux value
    bool hasBgAnalysis() override { return false; }
    bool setBgAnalysisEnabled(Kyv_algorithms_e, bool) override { return false; }
    bool hasFgAnalysis() override { return false; }
    bool disableFgAnalysis(Kyv_algorithms_e) override { return false; }
    bool hasSceneClassifier() override { return classifier; }
    // Leaves out untouched when it answers false, so a caller must not use the value without
    // checking the answer.
    bool getRecentFramesAverageLux(float& out, int) override {
        if (lux < 0.0f) return false;
        out = lux;
        return true;
    }
    bool hasCaptureFrameHistogram() override { return false; }
    bool clearCaptureFrameHistogramFirstFlag() override { return false; }
    bool hasFrameHistory() override { return false; }
    bool isFrameHistoryDualActive() override { return false; }
    bool setLtStatsDebugOptions(int) override { return false; }
};

// A capture result to plan from. Boost 100 is neutral and the ISO 100 gain is 1.0, so the iso
// given is the effective sensitivity.
std::shared_ptr<KyvCameraMetadata> nightResult(int32_t iso, int64_t time) {
    auto result = test::makeResult(test::ResultSpec{});
    // Must precede the update of KYV_VENDOR_TAG_ISO100_GAIN, a vendor tag addressed by name that
    // needs the table to resolve to an id.
    result->setVendorTagTable(test::bracketVendorTags());
    result->update<int32_t>(ANDROID_SENSOR_SENSITIVITY, {iso});
    result->update<int32_t>(ANDROID_CONTROL_POST_RAW_SENSITIVITY_BOOST, {100});
    result->update<int64_t>(ANDROID_SENSOR_EXPOSURE_TIME, {time});
    result->update<float>(KYV_VENDOR_TAG_ISO100_GAIN, {1.0f});
    return result;
}

// A section whose super-night lists are the given ones, the rest the product's.
std::shared_ptr<Kyv_StateMachine_config_t> nightSection(std::vector<double> steps, std::vector<double> expRange,
                                                        std::vector<double> expValue, std::vector<double> isoRange,
                                                        std::vector<double> isoValue) {
    auto section = std::make_shared<Kyv_StateMachine_config_t>();
    // A reference into the section, so the lists are moved straight into the object returned.
    Kyv_stateMachineSubConfigSuperNight_t& sn = section->superNightConfig;
    sn.frameEvStep = std::move(steps);
    sn.luxExpThresholdRange = std::move(expRange);
    sn.luxExpThresholdValue = std::move(expValue);
    sn.luxIsoThresholdRange = std::move(isoRange);
    sn.luxIsoThresholdValue = std::move(isoValue);
    // These three match the figures in the exposure tests: top of the upper ISO scale, divisor for
    // a suppressed exposure time, and the lux under which a scene counts as extremely dark.
    sn.maxIsoCap = 3200;
    sn.expSuppressRatio = 2.0f;
    sn.extremeNightThres = 10.0f;
    return section;
}

// The table is a step function without interpolation. x = 5.5 skips keys 1 and 5 and takes the
// value of key 20, which is 1.5. An x below the first key takes the first value; one above the
// last key finds nothing.
TEST(KyvRequestFilterSuperNightTest, GetValueFromLookupTable_WhenXVaries_TakesTheFirstKeyAtOrAboveIt) {
    const std::vector<double> keys{1.0, 5.0, 20.0};
    const std::vector<double> values{4.0, 2.0, 1.5};
    struct Case {
        std::vector<double> keys;
        std::vector<double> values;
        double x;
        bool found;
        double expected;
    } cases[] = {
            {keys, values, -1.0, true, 4.0},  {keys, values, 5.0, true, 2.0},   {keys, values, 5.5, true, 1.5},
            {keys, values, 21.0, false, 9.0}, {{}, {}, 1.0, false, 9.0},        {keys, {4.0}, 1.0, false, 9.0},
    };
    for (const Case& c : cases) {
        // 9.0 is in no value list, so finding it afterwards shows that a failed lookup leaves the
        // output alone.
        double out = 9.0;
        EXPECT_EQ(KyvRequestFilterSuperNight::getValueFromLookupTable(c.keys, c.values, c.x, out), c.found) << c.x;
        EXPECT_EQ(out, c.expected) << c.x;
    }
}

// Checks one bracket entry at a time. The lower half of the indices climbs from the unit-gain ISO
// to the current one, the upper half from there to the cap, evenly in the logarithm: step 2 of 4
// between 800 and 3200 gives 800 x 2 = 1600, a gain of 16.
TEST(KyvRequestFilterSuperNightTest, CalcExposureAtEv_WhenIndexAndBrightnessVary_ShapesIsoAndTime) {
    // Unit gain 100 to current ISO 800 over indices 0..3, 800 to 3200 over 4..7 (eight steps, half 4).
    const Kyv_expInfo base{8.0, 1.0, 50000000.0};
    const Kyv_expInfo limits{32.0, 8.0, 1e9};
    // Logarithmic increment per step. Four of them multiply ISO 100 by 8, and four of the upper
    // ones multiply 800 by 4.
    const double low = (std::log(800.0) - std::log(100.0)) / 4;
    const double up = (std::log(3200.0) - std::log(800.0)) / 4;
    struct Case {
        const char* name;
        int32_t index;
        double step;
        float lux;
        Kyv_expInfo expected;
    } cases[] = {
            {"bright, index 0 at step 0: unit-gain ISO, time suppressed", 0, 0.0, 50.0f, {1.0, 1.0, 2.5e7}},
            {"bright, index 3 at step 4: current ISO, time kept", 3, 4.0, 50.0f, {8.0, 1.0, 5e7}},
            {"bright, index 4 at step 2: halfway to the cap", 4, 2.0, 50.0f, {16.0, 1.0, 5e7}},
            {"dark, index 1 is not suppressed", 1, 0.0, 5.0f, {1.0, 1.0, 5e7}},
            {"dark, index 4 gets the boosts", 4, 0.0, 5.0f, {16.0, 1.0, 1e8}},
            {"dark, boosted time capped at 600 ms", 5, 0.0, 5.0f, {32.0, 1.25, 6e8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts with zero gain and time, so an entry that was never written fails the
        // comparisons.
        Kyv_expInfo out{0.0, 1.0, 0.0};
        // Index 5 gets boosts large enough to pass both limits. ISO 800 x 5 = 4000 is gain 40,
        // split into the maximum gain 32 and a boost of 1.25; 50 ms x 20 = 1 s is cut to 600 ms.
        const float expBoost = c.index == 5 ? 20.0f : 2.0f;
        const float isoBoost = c.index == 5 ? 5.0f : 2.0f;
        // 0.01 turns ISO into gain, 100 and 800 are the unit-gain and current ISO, and the closing
        // 2.0 and 10.0 are the suppress ratio and the dark-scene threshold. Lux 50 therefore
        // counts as bright and 5 as dark.
        KyvRequestFilterSuperNight::calcExposureAtEv(base, limits, c.step, Mode::KYV_ANTIBANDING_NONE, 0.01f, c.index,
                                                     100, 800, low, up, c.lux, expBoost, isoBoost, 2.0f, 10.0f, out);
        EXPECT_NEAR(out.gain, c.expected.gain, 1e-3);
        EXPECT_NEAR(out.boost, c.expected.boost, 1e-3);
        EXPECT_NEAR(out.time, c.expected.time, 1.0);
    }
}

// Each section breaks one condition of the plan. All are refused before any entry is written, and
// each names its reason in one log line.
TEST(KyvRequestFilterSuperNightTest, SuperNightDynamicExposureAlgo_WhenListsBreakThePlan_RefusesWithALine) {
    FilterJob job(KYV_CAPTURE_SUPER_NIGHT);
    NightEngine engine;
    auto filter = sp<KyvRequestFilterSuperNight>::make(job.owner.get(), job.config(), &engine, KYV_FILTER_SUPER_NIGHT);
    const Kyv_expInfo base{8.0, 1.0, 50000000.0};
    const Kyv_expInfo limits{32.0, 8.0, 1e9};
    // The right length, so the cases that use it get past the step checks and reach the lux lists.
    const std::vector<double> eight{0, 1, 2, 3, 0, 1, 2, 3};
    struct Case {
        const char* name;
        std::shared_ptr<Kyv_StateMachine_config_t> section;
        const char* line;
    } cases[] = {
            {"no steps", nightSection({}, {1}, {2}, {1}, {2}), "missing frameEvSteps from json config"},
            {"four steps", nightSection({0, 1, 2, 3}, {1}, {2}, {1}, {2}), "frame-ev-step holds 4 entries"},
            {"exposure lists differ", nightSection(eight, {1, 2}, {2}, {1}, {2}),
             "lux_exp_threshold_range not match to lux_exp_threshold_value"},
            {"ISO lists differ", nightSection(eight, {1}, {2}, {1}, {}),
             "lux_iso_threshold_range not match to lux_iso_threshold_value"},
            {"empty lux lists", nightSection(eight, {}, {}, {1}, {2}), "empty lux threshold lists"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new collector for each case keeps the line of one refusal out of the next count.
        test::LogCollector log;
        std::vector<Kyv_expInfo> out;
        EXPECT_EQ(filter->superNightDynamicExposureAlgo(base, limits, Mode::KYV_ANTIBANDING_NONE, 5.0f, c.section,
                                                        100.0f, 0.01f, out),
                  KYV_FAILED);
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(log.countContaining(c.line), 1u);
    }
}

// The plan has one entry per step, but index 3 is moved to the front of the first four: 3, 0, 1,
// 2.
TEST(KyvRequestFilterSuperNightTest, SuperNightDynamicExposureAlgo_WhenPlanned_ReordersTheFirstFourAndClampsIso) {
    FilterJob job(KYV_CAPTURE_SUPER_NIGHT);
    NightEngine engine;
    auto filter = sp<KyvRequestFilterSuperNight>::make(job.owner.get(), job.config(), &engine, KYV_FILTER_SUPER_NIGHT);
    // Indices 0 to 3 use steps 0 to 3, so index and step agree in the half whose order is checked.
    const auto section = nightSection({0, 1, 2, 3, 4, 0, 1, 2}, {1}, {2}, {1}, {2});
    const Kyv_expInfo limits{32.0, 8.0, 1e9};
    std::vector<Kyv_expInfo> plan;
    // Gain 8 x 100 is a current ISO of 800. Lux 50 is above the threshold of 10, so the boosts for
    // dark scenes stay out of the expected values.
    ASSERT_EQ(filter->superNightDynamicExposureAlgo({8.0, 1.0, 5e7}, limits, Mode::KYV_ANTIBANDING_NONE, 50.0f,
                                                    section, 100.0f, 0.01f, plan),
              KYV_OK);
    ASSERT_EQ(plan.size(), 8u);
    // ISO 100 x 2^(3 step / 4 ... ): index 3 (step 3) comes first, then 0, 1, 2.
    const double low = std::log(8.0) / 4;
    // Roughly ISO 476, 100, 168 and 283, from 100 x 8^(step / 4) with steps 3, 0, 1 and 2.
    const double isoOf[] = {100.0 * std::exp(low * 3), 100.0, 100.0 * std::exp(low), 100.0 * std::exp(low * 2)};
    // Multiplies gain by boost, so the check does not depend on how the ISO is split between the
    // two.
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(plan[i].gain * plan[i].boost * 100.0, isoOf[i], 0.5) << i;
    // An ISO below 1 (a gain conversion of less than 1 ISO per gain) starts the scale at 1, never at ln 0.
    std::vector<Kyv_expInfo> tiny;
    // Gain 0.001 x 0.5 is ISO 0.0005, far below the 1 at which the scale starts.
    ASSERT_EQ(filter->superNightDynamicExposureAlgo({0.001, 1.0, 5e7}, limits, Mode::KYV_ANTIBANDING_NONE, 50.0f,
                                                    section, 0.5f, 2.0f, tiny),
              KYV_OK);
    // An infinite or NaN logarithm would carry through to gain or time, so each entry must be
    // finite and each time above zero.
    for (const Kyv_expInfo& e : tiny) {
        EXPECT_TRUE(std::isfinite(e.gain) && std::isfinite(e.time) && e.time > 0.0);
    }
}

// The eight frames are spread over four requests of one frame and one of four. A sixth request
// asks for no frame and only sets the first exposure again.
TEST(KyvRequestFilterSuperNightTest, ConstructRequest_WhenPlanned_AsksForEightFramesInFiveRequestsAndTheRestore) {
    FilterJob job(KYV_CAPTURE_SUPER_NIGHT);
    NightEngine engine;
    engine.lux = 3.0f;
    auto filter = sp<KyvRequestFilterSuperNight>::make(job.owner.get(), job.config(), &engine, KYV_FILTER_SUPER_NIGHT);
    // The result is a temporary that dies at the end of this statement. The filter must take what
    // it needs during the call and not keep the pointer.
    ASSERT_EQ(filter->constructRequest(nightResult(800, 50000000).get(), Kyv_sequence_3a_params_t{}, true), KYV_OK);
    const auto& requests = filter->getRequests();
    ASSERT_EQ(requests.size(), 6u);
    int32_t frames = 0;
    // Stops before the sixth request, whose count of 0 breaks the pattern checked here.
    for (size_t i = 0; i < 5; ++i) {
        const Kyv_request_t& r = *requests[i];
        EXPECT_EQ(r.id, i);
        EXPECT_EQ(r.numFrame, i == 4 ? 4 : 1);
        frames += r.numFrame;
        EXPECT_EQ(r.timeUpper - r.timeLower, KyvRequestFilterSuperNight::kWindowNs);
        EXPECT_FALSE(r.captureRequest->needPreview);
        EXPECT_EQ(r.captureRequest->edgeMode, ANDROID_EDGE_MODE_ZERO_SHUTTER_LAG);
        EXPECT_EQ(r.captureRequest->noiseReductionMode, ANDROID_NOISE_REDUCTION_MODE_ZERO_SHUTTER_LAG);
        EXPECT_EQ(r.captureRequest->cropRegionSet, 1);
        EXPECT_EQ(r.captureRequest->aeMode, 0);
    }
    // 1 + 1 + 1 + 1 + 4.
    EXPECT_EQ(frames, 8);
    const Kyv_request_t& restore = *requests[5];
    EXPECT_EQ(restore.id, 5u);
    // Nothing is collected for this request; its effect is the setting it sends.
    EXPECT_EQ(restore.numFrame, 0);
    EXPECT_EQ(restore.captureRequest->exposureTime, requests[0]->captureRequest->exposureTime);
}

// Tag and exposure alone cannot tell the first request from the restore request, so a frame held
// by one must be refused by the other.
TEST(KyvRequestFilterSuperNightTest, MatchFilterSignature_WhenTwoRequestsAskOneExposure_EachTakesAFrameOfItsOwn) {
    FilterJob job(KYV_CAPTURE_SUPER_NIGHT);
    NightEngine engine;
    engine.lux = 3.0f;
    auto filter = sp<KyvRequestFilterSuperNight>::make(job.owner.get(), job.config(), &engine, KYV_FILTER_SUPER_NIGHT);
    ASSERT_EQ(filter->constructRequest(nightResult(800, 50000000).get(), Kyv_sequence_3a_params_t{}, true), KYV_OK);
    // The restore request asks the exposure of the first one.
    const sp<Kyv_request_t> first = filter->getRequests().at(0);
    const sp<Kyv_request_t> restore = filter->getRequests().at(5);
    const int32_t tag = static_cast<int32_t>(FilterJob::kJobId | FilterJob::kInstance);
    const int32_t iso = first->captureRequest->sensitivity;
    const int64_t time = first->captureRequest->exposureTime;
    // The frames differ in timestamp only; tag, ISO and exposure time fit both requests.
    auto frameAt = [&](int64_t ts) { return test::bracketFrame(first->cameraId, tag, iso, time, ts); };
    const sp<KyvFrameData> taken = frameAt(1000);
    ASSERT_TRUE(filter->matchFilterSignature(first, taken));
    // Stores the frame in the first request by hand, as the match alone only answers yes or no.
    // The refusal on the next line is about a frame that is already held.
    first->addFrame(taken->getData());
    EXPECT_FALSE(filter->matchFilterSignature(restore, taken));
    // The same exposure at a new timestamp is accepted, so the refusal above was not caused by the
    // settings.
    EXPECT_TRUE(filter->matchFilterSignature(restore, frameAt(1033)));
}

// The engine is checked before its classifier, so a null pointer is never asked for one. Both
// refusals answer KYV_FAILED, add no request and log one line of their own.
TEST(KyvRequestFilterSuperNightTest, ConstructRequest_WhenTheEngineOrItsClassifierIsMissing_Answers7) {
    FilterJob job(KYV_CAPTURE_SUPER_NIGHT);
    NightEngine noClassifier;
    noClassifier.classifier = false;
    struct Case {
        const char* name;
        KyvConfigEngineIntf* engine;
        const char* line;
    } cases[] = {
            {"no engine", nullptr, "missing engine"},
            {"no scene classifier", &noClassifier, "missing scene classifier"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCollector log;
        auto filter = sp<KyvRequestFilterSuperNight>::make(job.owner.get(), job.config(), c.engine,
                                                           KYV_FILTER_SUPER_NIGHT);
        EXPECT_EQ(filter->constructRequest(nightResult(800, 50000000).get(), Kyv_sequence_3a_params_t{}, false),
                  KYV_FAILED);
        EXPECT_TRUE(filter->getRequests().empty());
        EXPECT_EQ(log.countContaining(c.line), 1u);
    }
}

// The match lines of the base it shares with HDR are written under the
// filter's own tag, "Found match" only with the request-filter bit.
TEST(KyvRequestFilterSuperNightTest, MatchLines_WhenTheFilterMaskVaries_AreWrittenUnderTheFilterTag) {
    FilterJob job(KYV_CAPTURE_SUPER_NIGHT);
    NightEngine engine;
    engine.lux = 3.0f;
    auto filter = sp<KyvRequestFilterSuperNight>::make(job.owner.get(), job.config(), &engine, KYV_FILTER_SUPER_NIGHT);
    ASSERT_EQ(filter->constructRequest(nightResult(800, 50000000).get(), Kyv_sequence_3a_params_t{}, false), KYV_OK);
    const sp<Kyv_request_t> first = filter->getRequests().at(0);
    const int32_t tag = static_cast<int32_t>(FilterJob::kJobId | FilterJob::kInstance);
    // Built from the request's own sensitivity and exposure time, so it matches whatever the plan
    // came to.
    const sp<KyvFrameData> frame = test::bracketFrame(first->cameraId, tag, first->captureRequest->sensitivity,
                                                      first->captureRequest->exposureTime);
    struct Case {
        const char* name;
        uint32_t mask;
        // Expected number of "Found match" lines. The match itself succeeds in both cases; the
        // mask changes only what is written.
        size_t matchLines;
    } cases[] = {
            {"filter debugging off", 0, 0},
            {"filter debugging on", KYV_LOGDD_REQUEST_FILTER, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScopedDebugMask mask(c.mask);
        test::LogCollector log;
        EXPECT_TRUE(filter->matchFilterSignature(first, frame));
        // A newly made request is not valid and is refused before its criteria count. That line is
        // expected once with either mask.
        EXPECT_FALSE(filter->matchFilterSignature(sp<Kyv_request_t>::make(), frame));
        EXPECT_EQ(log.count("KyvRequestFilterSuperNight: matchFilterSignature: Found match"), c.matchLines);
        EXPECT_EQ(log.count("KyvRequestFilterSuperNight: matchFilterSignature: Request not valid"), 1u);
        // The shared base must not write under its own name, or its lines could not be told apart
        // by filter.
        EXPECT_EQ(log.countContaining("KyvRequestFilterExposureBracket"), 0u);
    }
}

}  // namespace
}  // namespace kyv
