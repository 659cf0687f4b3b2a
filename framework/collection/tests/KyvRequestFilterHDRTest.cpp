// Tests of the HDR bracket filter: the exposure plan along the curve, anti-banding, bracket rows, requests and maker notes.
#include "KyvRequestFilterHDR.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KyvConfig.h"
#include "KyvDebugGlobals.h"
#include "KyvLogCollector.h"
#include "KyvRequestFilterTestSupport.h"
#include "KyvScopedDebugMask.h"
#include "KyvStatus.h"
#include "KyvTestMakernotes.h"
#include "KyvVendorData.h"

namespace kyv {
namespace {

using test::FilterJob;
using Mode = KyvRequestFilterBase::AntibandingMode_e;

// The capture result the bracket starts from: ISO 100 at iso100_gain 1
// (gain 1), boost 100 %, 10 ms, at the given lux.
std::shared_ptr<KyvCameraMetadata> seedResult(float lux, int antibanding = -1) {
    // The result holds only what makeResult provides plus the entries below. ISO 100 and boost 100
    // at iso100_gain 1 read as gain 1 and boost 1, so the total exposure is 1 x 1 x 10 ms and an
    // EV shift can be checked by hand: +2 EV asks for 40 ms at gain 1.
    auto result = test::makeResult(test::ResultSpec{});
    result->setVendorTagTable(test::bracketVendorTags());
    result->update<int32_t>(ANDROID_SENSOR_SENSITIVITY, {100});
    result->update<int32_t>(ANDROID_CONTROL_POST_RAW_SENSITIVITY_BOOST, {100});
    result->update<int64_t>(ANDROID_SENSOR_EXPOSURE_TIME, {10000000});
    result->update<float>(KYV_VENDOR_TAG_ISO100_GAIN, {1.0f});
    // A negative lux leaves the tag out altogether, which is how a test asks for a result without
    // lux. A test that needs a negative lux actually stored has to write the tag itself
    // afterwards.
    if (lux >= 0.0f) result->update<float>(KYV_VENDOR_TAG_LUX, {lux});
    // Left out by default. The bracket built from such a result is then expected to keep 33 ms,
    // where 50 Hz rounding would give 30 ms.
    if (antibanding >= 0) {
        result->update<uint8_t>(ANDROID_CONTROL_AE_ANTIBANDING_MODE, {static_cast<uint8_t>(antibanding)});
    }
    return result;
}

// A filter whose AI scene is chosen by the test.
class SceneHDRFilter : public KyvRequestFilterHDR {
public:
    using KyvRequestFilterHDR::KyvRequestFilterHDR;
    // Public and writable, so one filter can be asked again under another scene without being
    // rebuilt.
    KyvSceneIndex_e scene = KYV_AI_SCENE_NONE;

protected:
    // The bracket choice gets its scene through this virtual call, so overriding it replaces the
    // detected scene and leaves the rest of the filter as it is.
    KyvSceneIndex_e getLastAIScene() override { return scene; }
};

// The total exposure is 2^ev times gain x boost x time of the base, and the curve decides how it
// is split. Each expected row multiplies back to that total. At +5 EV it is 3.2e8: the curve gives
// 50 ms at gain 6.4, and an analog limit of 4 leaves 6.4 / 4 = 1.6 for the boost. With gain held
// to 2 and boost to 1, only the time can grow, to 160 ms.
TEST(KyvRequestFilterHDRTest, CalcExposureAtEv_WhenEvLimitsAndFlickerVary_FollowsTheCurveWithinTheLimits) {
    // Product curve: gains 1, 1, 4, 8, 16 at 0, 10, 33, 50, 66 ms.
    FilterJob job(KYV_CAPTURE_HDR);
    // The filter is built on a raw pointer to the job's owner, so the job is declared first and
    // destroyed last.
    auto filter = sp<KyvRequestFilterHDR>::make(job.owner.get(), job.config(), KYV_FILTER_HDR);
    const Kyv_expInfo base{1.0, 1.0, 10000000.0};
    const Kyv_expInfo wide{32.0, 8.0, 1000000000.0};
    struct Case {
        const char* name;
        double ev;
        // The highest gain, boost and time allowed. The wide limits (32, 8, 1 s) are never reached
        // by the rows using them, so those rows show the curve alone.
        Kyv_expInfo limits;
        Mode mode;
        Kyv_expInfo expected;
    } cases[] = {
            {"ev 0 on the time segment", 0.0, wide, Mode::KYV_ANTIBANDING_NONE, {1.0, 1.0, 10000000.0}},
            {"ev -2 shortens the time", -2.0, wide, Mode::KYV_ANTIBANDING_NONE, {1.0, 1.0, 2500000.0}},
            {"ev +2 raises the gain at 33 ms", 2.0, wide, Mode::KYV_ANTIBANDING_NONE, {4e7 / 3.3e7, 1.0, 3.3e7}},
            {"50 Hz rounds 33 ms to 30 ms", 2.0, wide, Mode::KYV_ANTIBANDING_50HZ, {4e7 / 3e7, 1.0, 3e7}},
            {"a time within one period is not rounded", -2.0, wide, Mode::KYV_ANTIBANDING_60HZ, {1.0, 1.0, 2500000.0}},
            {"gain above the analog limit becomes boost", 5.0, {4.0, 4.0, 1e9}, Mode::KYV_ANTIBANDING_NONE,
             {4.0, 1.6, 5e7}},
            {"gain at the analog maximum keeps boost 1", 5.0, {2.0, 1.0, 1e9}, Mode::KYV_ANTIBANDING_NONE,
             {2.0, 1.0, 1.6e8}},
            {"time above its limit", 2.0, {32.0, 8.0, 2e7}, Mode::KYV_ANTIBANDING_NONE, {32.0, 0.0625, 2e7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Gain and time start at 0, which no row expects, so a call that returned KYV_OK without
        // filling them would fail below.
        Kyv_expInfo out{0.0, 1.0, 0.0};
        ASSERT_EQ(filter->calcExposureAtEv(base, c.limits, c.ev, c.mode, out), KYV_OK);
        EXPECT_NEAR(out.gain, c.expected.gain, 1e-6);
        EXPECT_NEAR(out.boost, c.expected.boost, 1e-6);
        // Times are in nanoseconds and come from floating-point division, so one nanosecond of
        // difference is allowed.
        EXPECT_NEAR(out.time, c.expected.time, 1.0);
    }
}

TEST(KyvRequestFilterHDRTest, CalcExposureAtEv_WhenAGainSegmentWouldGoBelowUnitGain_ShortensTheTime) {
    // On the gain segment between 10 ms and 33 ms the curve keeps 33 ms; a
    // darker bracket frame than gain 1 at 33 ms must come from a shorter time,
    // and every frame keeps the exposure asked for.
    FilterJob job(KYV_CAPTURE_HDR);
    auto filter = sp<KyvRequestFilterHDR>::make(job.owner.get(), job.config(), KYV_FILTER_HDR);
    const Kyv_expInfo wide{32.0, 8.0, 1000000000.0};
    const Kyv_expInfo streamed{1.7, 1.0, 33000000.0};  // a streaming frame at 33 ms
    const Kyv_expInfo short20{1.0, 1.0, 20000000.0};
    // The streamed total is 1.7 x 33 ms = 56.1 ms; 1.5 EV darker leaves about 19.8 ms. Held at 33
    // ms that would need gain 0.6, so the expected frame has gain 1 and the whole total as its
    // time. From 20 ms at -0.5 EV the same rule gives 14.1 ms; 50 Hz then takes one 10 ms period
    // and the gain rises to 1.414.
    const double darkest = 1.7 * 33e6 / std::pow(2.0, 1.5);
    struct Case {
        const char* name;
        Kyv_expInfo base;
        double ev;
        Mode mode;
        Kyv_expInfo expected;
    } cases[] = {
            {"ev -1.5 from 33 ms", streamed, -1.5, Mode::KYV_ANTIBANDING_NONE, {1.0, 1.0, darkest}},
            {"ev -0.5 from 20 ms", short20, -0.5, Mode::KYV_ANTIBANDING_NONE, {1.0, 1.0, 2e7 / std::sqrt(2.0)}},
            {"50 Hz takes whole periods, the gain makes up", short20, -0.5, Mode::KYV_ANTIBANDING_50HZ,
             {std::sqrt(2.0), 1.0, 1e7}},
            {"ev 0 from 33 ms stays on the segment", streamed, 0.0, Mode::KYV_ANTIBANDING_NONE, {1.7, 1.0, 3.3e7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Kyv_expInfo out{0.0, 1.0, 0.0};
        ASSERT_EQ(filter->calcExposureAtEv(c.base, wide, c.ev, c.mode, out), KYV_OK);
        EXPECT_NEAR(out.gain, c.expected.gain, 1e-6);
        EXPECT_NEAR(out.boost, c.expected.boost, 1e-6);
        EXPECT_NEAR(out.time, c.expected.time, 1.0);
        // Worked out from the base alone, independent of the expected columns, so a mistake in a
        // row's split cannot hide a change in total exposure.
        const double asked = std::pow(2.0, c.ev) * c.base.gain * c.base.boost * c.base.time;
        EXPECT_NEAR(out.gain * out.boost * out.time, asked, 1.0);
    }
}

TEST(KyvRequestFilterHDRTest, CalcExposureAtEv_WhenTheCurveIsEmptyOrTheLimitsZero_RefusesWithALine) {
    std::string document = test::productDocument();
    // Both lists are emptied together, keeping the two halves of the curve at equal length. The
    // text before the bracket is kept and "[]" put after it, so the document still parses with its
    // keys present.
    for (const std::string list : {R"("gains": [1.0, 1.0, 4.0, 8.0, 16.0])",
                                   R"("exposures": [0, 10000000, 33000000, 50000000, 66000000])"}) {
        const size_t at = document.find(list);
        // The lists are searched as literal text. If the product curve or its spacing changes, the
        // test stops here instead of running on with a curve that is not empty.
        ASSERT_NE(at, std::string::npos) << list;
        document.replace(at, list.size(), list.substr(0, list.find('[')) + "[]");
    }
    FilterJob emptyCurve(KYV_CAPTURE_HDR, 1000000000, 1100000000, document);
    FilterJob product(KYV_CAPTURE_HDR);
    const Kyv_expInfo base{1.0, 1.0, 10000000.0};
    struct Case {
        const char* name;
        FilterJob* job;
        Kyv_expInfo limits;
        const char* line;
    } cases[] = {
            {"empty curve", &emptyCurve, {32.0, 8.0, 1e9}, "exp-curve-anchors is empty"},
            {"zero gain limit", &product, {0.0, 8.0, 1e9}, "exposure limits gain 0.000000"},
            {"zero time limit", &product, {32.0, 8.0, 0.0}, "exposure limits gain 32.000000 boost 8.000000 time 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCollector log;
        auto filter = sp<KyvRequestFilterHDR>::make(c.job->owner.get(), c.job->config(), KYV_FILTER_HDR);
        // Set to -1 so that the check below can tell a refused call that leaves the output alone
        // from one that writes a zero or partial exposure.
        Kyv_expInfo out{-1.0, -1.0, -1.0};
        EXPECT_EQ(filter->calcExposureAtEv(base, c.limits, 1.0, Mode::KYV_ANTIBANDING_50HZ, out), KYV_FAILED);
        EXPECT_EQ(out.time, -1.0);
        EXPECT_EQ(log.countContaining(c.line), 1u);
    }
    // The whole bracket is refused, no request made.
    auto filter = sp<KyvRequestFilterHDR>::make(emptyCurve.owner.get(), emptyCurve.config(), KYV_FILTER_HDR);
    EXPECT_EQ(filter->constructRequest(seedResult(250.0f).get(), Kyv_sequence_3a_params_t{}, false), KYV_FAILED);
    EXPECT_TRUE(filter->getRequests().empty());
}

// The time is rounded to the nearest whole flicker period, then corrected by one period where the
// total cannot be met. 25 ms rounds to 30 ms, but a total of 20 ms would need gain 0.67 there, so
// 20 ms is taken. 11 ms rounds to 10 ms, which needs gain 2 where only 1 is allowed, so it goes up
// to 20 ms. 12 ms rounds to one period and stays there, although its total of 6 ms would need gain
// 0.6.
TEST(KyvRequestFilterExposureBracketTest, RoundToAntibanding_WhenTimesVary_KeepsWholePeriodsNeverBelowOne) {
    struct Case {
        double time;
        // Gain times time that the frame must reach; divided by the rounded time it gives the gain
        // needed, which decides whether a period is added or taken away.
        double total;
        double maxGain;
        Mode mode;
        double expected;
    } cases[] = {
            {33e6, 4e7, 16.0, Mode::KYV_ANTIBANDING_50HZ, 30e6},       // nearest whole period
            {25e6, 2e7, 16.0, Mode::KYV_ANTIBANDING_50HZ, 20e6},       // halves away from zero, then one less
            {11e6, 2e7, 1.0, Mode::KYV_ANTIBANDING_50HZ, 20e6},        // short even at the highest gain: one more
            {12e6, 6e6, 4.0, Mode::KYV_ANTIBANDING_50HZ, 10e6},        // one period stays: never zero
            {9e6, 9e6, 4.0, Mode::KYV_ANTIBANDING_50HZ, 9e6},          // within one period: untouched
            {20e6, 2e7, 16.0, Mode::KYV_ANTIBANDING_60HZ, 2 * 8333333.333},
            {33e6, 4e7, 16.0, Mode::KYV_ANTIBANDING_NONE, 33e6},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(KyvRequestFilterExposureBracket::roundToAntibanding(c.time, c.total, c.maxGain, c.mode),
                    c.expected, 1e-3)
                << c.time << " " << c.mode;
    }
}

// The first row that matches wins and a lux equal to a row's own value counts as a match, so the
// tables depend on being ordered from bright to dim. When no row matches, or there is no lux, the
// default bracket is used.
TEST(KyvRequestFilterHDRTest, GetEvBracket_WhenLuxModeAndSceneVary_PicksTheFirstRowAtOrBelowTheLux) {
    FilterJob job(KYV_CAPTURE_HDR);
    auto filter = sp<SceneHDRFilter>::make(job.owner.get(), job.config(), KYV_FILTER_HDR);
    struct Case {
        const char* name;
        Kyv_Mode_e mode;
        KyvSceneIndex_e scene;
        float lux;  // < 0: none
        std::vector<double> expected;
    } cases[] = {
            {"auto, bright", KYV_MODE_AUTO, KYV_AI_SCENE_NONE, 6000.0f, {-3.0, 0.0, 1.0}},
            {"auto, lux equal to a row", KYV_MODE_AUTO, KYV_AI_SCENE_NONE, 500.0f, {-2.0, 0.0, 1.5}},
            {"auto, dim", KYV_MODE_AUTO, KYV_AI_SCENE_NONE, 10.0f, {-1.5, 0.0, 2.0}},
            {"auto, blue sky", KYV_MODE_AUTO, KYV_AI_SCENE_BLUE_SKY, 6000.0f, {-3.0, -1.0, 0.0}},
            {"on", KYV_MODE_ON, KYV_AI_SCENE_BLUE_SKY, 2000.0f, {-2.0, 0.0, 2.0}},
            {"off uses the on table", KYV_MODE_OFF, KYV_AI_SCENE_NONE, 100.0f, {-1.0, 0.0, 2.0}},
            {"no lux: default", KYV_MODE_ON, KYV_AI_SCENE_NONE, -1.0f, {-2.0, 0.0, 2.0}},
            {"below every row: default", KYV_MODE_ON, KYV_AI_SCENE_NONE, -5.0f, {-2.0, 0.0, 2.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One filter serves all rows, so mode and scene have to be read when the bracket is asked
        // for, not kept from construction.
        job.config()->setHdrMode(c.mode);
        filter->scene = c.scene;
        auto result = seedResult(c.lux);
        // seedResult drops negative values, so the row below the whole table writes its lux here;
        // without this it would only repeat the missing-lux row.
        if (c.lux == -5.0f) result->update<float>(KYV_VENDOR_TAG_LUX, {-5.0f});
        EXPECT_EQ(filter->getEvBracket(result.get()), c.expected);
    }
}

TEST(KyvRequestFilterHDRTest, ConstructRequest_WhenTheBracketIsBuilt_AsksForManualFramesAndWritesThreeMakerNotes) {
    FilterJob job(KYV_CAPTURE_HDR);
    job.config()->setHdrMode(KYV_MODE_ON);
    struct Case {
        const char* name;
        bool manualFocus;
        bool aeRestore;
        // Ids follow the order of submission from 0: the focus request if there is one, the three
        // bracket frames, then the AE restore. Their number is also the expected number of
        // requests.
        std::vector<uint32_t> ids;
    } cases[] = {
            {"bracket only", false, false, {0, 1, 2}},
            {"with AE restore", false, true, {0, 1, 2, 3}},
            {"manual focus shifts the bracket", true, true, {0, 1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh vendor data for each row, so the notes read at the end can only come from this
        // row's bracket.
        job.owner->setVendorData(std::make_shared<KyvVendorData>());
        auto filter = sp<KyvRequestFilterHDR>::make(job.owner.get(), job.config(), KYV_FILTER_HDR);
        Kyv_sequence_3a_params_t params;
        params.useManualFocus = c.manualFocus;
        // Set in all rows, also where manual focus is off; there the requests must still leave the
        // AF mode unset, so the flag decides and not the distance.
        params.focusDistance = 2.5f;
        ASSERT_EQ(filter->constructRequest(seedResult(250.0f).get(), params, c.aeRestore), KYV_OK);
        const auto& requests = filter->getRequests();
        ASSERT_EQ(requests.size(), c.ids.size());
        for (size_t i = 0; i < requests.size(); ++i) EXPECT_EQ(requests[i]->id, c.ids[i]);
        const size_t first = c.manualFocus ? 1 : 0;
        // EVs -1, 0, 2 of the on table's dim row from gain 1 at 10 ms.
        const int64_t times[] = {5000000, 10000000, 33000000};
        // EV +2 asks for 40 ms in total; the curve holds 33 ms, so the gain is 40 / 33 = 1.21212
        // and the ISO, a whole number, is 121.
        const int32_t isos[] = {100, 100, 121};
        for (size_t i = 0; i < 3; ++i) {
            const Kyv_request_t& r = *requests[first + i];
            ASSERT_TRUE(r.captureRequest);
            EXPECT_EQ(r.captureRequest->aeMode, 0);
            EXPECT_EQ(r.captureRequest->exposureTime, times[i]);
            EXPECT_EQ(r.captureRequest->sensitivity, isos[i]);
            EXPECT_EQ(r.captureRequest->edgeMode, ANDROID_EDGE_MODE_HIGH_QUALITY);
            EXPECT_EQ(r.captureRequest->noiseReductionMode, ANDROID_NOISE_REDUCTION_MODE_HIGH_QUALITY);
            EXPECT_EQ(r.captureRequest->awbLock, 1);
            EXPECT_EQ(r.captureRequest->afModeSet, c.manualFocus ? 1 : 0);
            EXPECT_EQ(r.timeUpper - r.timeLower, KyvRequestFilterHDR::kWindowNs);
            EXPECT_EQ(r.numFrame, 1);
            EXPECT_TRUE(r.postFramesRequired);
        }
        if (c.manualFocus) {
            // The focus request only moves the lens ahead of the bracket, so it must count as
            // complete without waiting for a frame.
            EXPECT_TRUE(requests[0]->completeWithoutFrames);
            EXPECT_FLOAT_EQ(requests[0]->captureRequest->focusDistance, 2.5f);
            EXPECT_EQ(requests[0]->captureRequest->awbLock, 1);
        }
        if (c.aeRestore) {
            const Kyv_request_t& restore = *requests.back();
            // The restore request expects no frame of its own. It returns the sensor to the seed
            // exposure of 10 ms at ISO 100, still with AE off.
            EXPECT_EQ(restore.numFrame, 0);
            EXPECT_EQ(restore.captureRequest->exposureTime, 10000000);
            EXPECT_EQ(restore.captureRequest->sensitivity, 100);
            EXPECT_EQ(restore.captureRequest->aeMode, 0);
        }
        const auto notes = test::asciiMakernotes(*job.owner->getVendorData());
        // One value per bracket frame, in bracket order, with a separator after the last as well.
        // The focus and restore requests add nothing, so the strings are the same in all three
        // rows. The gain keeps its fraction here, while the request carries the whole ISO 121.
        EXPECT_EQ(notes.at(0x643B), "1; 1; 1.21212; ");
        EXPECT_EQ(notes.at(0x6453), "5000000.000000; 10000000.000000; 33000000.000000; ");
        EXPECT_EQ(notes.at(0x6454), "1; 1; 1.21212; ");
    }
}

TEST(KyvRequestFilterHDRTest, ConstructRequest_WhenInputsAreMissing_AnswersTheirStatusAndWritesNoMakerNote) {
    FilterJob job(KYV_CAPTURE_HDR);
    // Shared by all rows and checked once after the loop, so a note written by any refused call
    // would still be found.
    job.owner->setVendorData(std::make_shared<KyvVendorData>());
    auto noExposure = test::makeResult(test::ResultSpec{});
    noExposure->setVendorTagTable(test::bracketVendorTags());
    // The ISO conversion is present here and the exposure entries of seedResult are not, so the
    // refusal comes from the exposure and not from the conversion.
    noExposure->update<float>(KYV_VENDOR_TAG_ISO100_GAIN, {1.0f});
    auto noConversion = seedResult(250.0f);
    noConversion->update<float>(KYV_VENDOR_TAG_ISO100_GAIN, {0.0f});
    struct Case {
        const char* name;
        KyvCameraMetadata* result;
        int32_t status;
        const char* line;
    } cases[] = {
            {"no capture result", nullptr, KYV_OBJECT_MISSING, "CaptureResult not available for frame data"},
            {"no exposure in the result", noExposure.get(), KYV_OBJECT_MISSING, "gain is invalid"},
            // The product characteristics hold no unit-gain ISO.
            {"iso100_gain zero and no unit-gain ISO", noConversion.get(), KYV_FAILED,
             "no iso100_gain and unit-gain ISO 0, no conversion from ISO to gain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCollector log;
        auto filter = sp<KyvRequestFilterHDR>::make(job.owner.get(), job.config(), KYV_FILTER_HDR);
        // AE restore is asked for on purpose: a refused bracket must not leave a lone restore
        // request behind.
        EXPECT_EQ(filter->constructRequest(c.result, Kyv_sequence_3a_params_t{}, true), c.status);
        EXPECT_TRUE(filter->getRequests().empty());
        EXPECT_GE(log.countContaining(c.line), 1u);
    }
    EXPECT_TRUE(test::asciiMakernotes(*job.owner->getVendorData()).empty());
}

TEST(KyvRequestFilterHDRTest, MatchFilterSignature_WhenTagOrExposureDiffer_TakesOnlyTheRequestedFrame) {
    FilterJob job(KYV_CAPTURE_HDR);
    auto filter = sp<KyvRequestFilterHDR>::make(job.owner.get(), job.config(), KYV_FILTER_HDR);
    ASSERT_EQ(filter->constructRequest(seedResult(250.0f).get(), Kyv_sequence_3a_params_t{}, false), KYV_OK);
    // The +2 EV frame, 33 ms at ISO 121, which differs from the other two bracket frames in both
    // time and ISO.
    const sp<Kyv_request_t> request = filter->getRequests().at(2);
    // The tag combines job id and instance and so is the same for the whole bracket; only the
    // exposure tells its frames apart.
    const int32_t tag = static_cast<int32_t>(FilterJob::kJobId | FilterJob::kInstance);
    auto frameWith = [&](int32_t frameTag, int32_t iso, int64_t time) {
        return test::bracketFrame(request->cameraId, frameTag, iso, time);
    };
    EXPECT_TRUE(filter->matchFilterSignature(request, frameWith(tag, 121, 33000000)));
    // Each refusal changes one property of the matching frame: first the tag, then the ISO, then
    // the time. The wrong ISO and time are those of the 0 EV frame, so a neighbour in the same
    // bracket must not be taken for this one.
    EXPECT_FALSE(filter->matchFilterSignature(request, frameWith(-1, 121, 33000000)));
    EXPECT_FALSE(filter->matchFilterSignature(request, frameWith(tag, 100, 33000000)));
    EXPECT_FALSE(filter->matchFilterSignature(request, frameWith(tag, 121, 10000000)));
}

// The filter's lines, also those of the exposure-bracket base it shares with
// super night, are written under its own tag; the scene line only with the
// request-filter bit, the match line always.
TEST(KyvRequestFilterHDRTest, Lines_WhenTheFilterMaskVaries_AreWrittenUnderTheFilterTag) {
    FilterJob job(KYV_CAPTURE_HDR);
    auto filter = sp<SceneHDRFilter>::make(job.owner.get(), job.config(), KYV_FILTER_HDR);
    // Built before any log collector exists, so the lines written while constructing the bracket
    // do not enter the counts below.
    ASSERT_EQ(filter->constructRequest(seedResult(250.0f).get(), Kyv_sequence_3a_params_t{}, false), KYV_OK);
    const sp<Kyv_request_t> request = filter->getRequests().at(2);
    const int32_t tag = static_cast<int32_t>(FilterJob::kJobId | FilterJob::kInstance);
    auto noIso100 = seedResult(250.0f);
    noIso100->update<float>(KYV_VENDOR_TAG_ISO100_GAIN, {0.0f});
    struct Case {
        const char* name;
        uint32_t mask;
        size_t sceneLines;
    } cases[] = {
            {"filter debugging off", 0, 0},
            {"filter debugging on", KYV_LOGDD_REQUEST_FILTER, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScopedDebugMask mask(c.mask);
        test::LogCollector log;
        // Called only for the scene line it writes; the bracket it returns is covered by the lux
        // and scene test.
        filter->getEvBracket(seedResult(250.0f).get());
        float isoPerGain = 0.0f;
        float gainPerIso = 0.0f;
        // A zero iso100_gain sends the conversion to its fallback, which writes the line counted
        // below. The two outputs are not checked here.
        filter->getIsoToGain(*noIso100, isoPerGain, gainPerIso);
        EXPECT_TRUE(filter->matchFilterSignature(request, test::bracketFrame(request->cameraId, tag, 121, 33000000)));
        // An empty request must be turned down with its own line even though the frame itself
        // would match.
        EXPECT_FALSE(filter->matchFilterSignature(sp<Kyv_request_t>::make(),
                                                  test::bracketFrame(request->cameraId, tag, 121, 33000000)));
        EXPECT_EQ(log.count("KyvRequestFilterHDR: getEvBracket: Last Scene Detected 0: NONE"), c.sceneLines);
        EXPECT_EQ(log.count("KyvRequestFilterHDR: getIsoToGain: iso100_gain is zero; using default"), 1u);
        EXPECT_EQ(log.count("KyvRequestFilterHDR: matchFilterSignature: Found match"), 1u);
        EXPECT_EQ(log.count("KyvRequestFilterHDR: matchFilterSignature: Request not valid"), 1u);
        // Lines from code in the shared base must not appear under the base's name, or the log
        // could not tell which filter wrote them.
        EXPECT_EQ(log.countContaining("KyvRequestFilterExposureBracket"), 0u);
    }
}

}  // namespace
}  // namespace kyv
