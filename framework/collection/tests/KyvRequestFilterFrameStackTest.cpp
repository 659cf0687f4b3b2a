// Tests of the frame-stack request filters: the tuning row by lux, the post-touch and display-flash requests, and their matching.
#include "KyvRequestFilterDisplayFlash.h"
#include "KyvRequestFilterFrameStackBase.h"
#include "KyvRequestFilterLowLightFrameStack.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "KyvDebugGlobals.h"
#include "KyvLogCollector.h"
#include "KyvRequestFilterTestSupport.h"
#include "KyvScopedDebugMask.h"
#include "KyvStateMachineFrameStackBase.h"
#include "KyvStatus.h"
#include "Kyv_DISConfig_Vndr2_t.h"

namespace kyv {
namespace {

// Takes the frame-stack filters through three stages: picking a tuning row by a frame's lux,
// building the request, and matching frames against it. StackJob assembles a job whose capture
// action carries the stabiliser rows, and luxFrame makes the frames to offer. When a row fits, it
// may lower the request's frame count, once per filter, and the selection is stored in the state
// machine that owns the filter, from where the post-processing indexes are read later. The
// low-light filter can draw on streamed or newly captured frames, while the display-flash filter
// asks for tagged captures.
constexpr int64_t kSec = 1000000000;

// A frame-stack state machine that only owns the filters under test.
class StackOwner : public KyvStateMachineFrameStackBase {
public:
    StackOwner(uint32_t feature, KyvSequence* sequence)
        : KyvStateMachineFrameStackBase(feature, test::FilterJob::kInstance, sequence, "Stack-Owner", "01.00.000") {}
    // Empty because each test creates the one filter it checks and passes it this owner.
    void prepareRequestFilters() override {}
};

using Row = Kyv_DISConfig_Dynamic_t;

// A stabiliser record whose first table holds rows and whose second table holds second.
std::shared_ptr<Kyv_DISConfig_Vndr2_t> disRecord(const std::vector<Row>& rows, const std::vector<Row>& second = {}) {
    auto record = std::make_shared<Kyv_DISConfig_Vndr2_t>();
    record->enable = true;
    // Rows fill their table from index 0 and the remaining entries keep their defaults. The lists
    // must not be longer than the table.
    for (size_t i = 0; i < rows.size(); ++i) record->dynamicParams[0][i] = rows[i];
    for (size_t i = 0; i < second.size(); ++i) record->dynamicParams[1][i] = second[i];
    return record;
}

// A job of the product configuration (or document) whose capture actions give
// the owner's feature the stabiliser record dis (none when null).
class StackJob {
public:
    // By default the touch-down is at 1 s and the touch-up at 2 s. The difference matters, because
    // distinct touches add the ringing limit to the window's start.
    StackJob(uint32_t feature, std::shared_ptr<const KyvAlgParametersBase> dis, int64_t touchDown = 1 * kSec,
             int64_t touchUp = 2 * kSec, const std::string& document = test::productDocument())
        : loaded(document) {
        // EXPECT is used because ASSERT returns from the function and cannot be used in a
        // constructor. A document that fails to load is reported, and construction goes on.
        EXPECT_EQ(loaded.loadResult, 0);
        EXPECT_EQ(loaded.open("0"), 0);
        loaded.config->addStream("0", KYV_STREAM_TYPE_COLOR);
        manager = std::make_unique<test::ConfigCaptureManager>(loaded.config);
        Kyv_sequenceParams_t params;
        params.jobId = test::FilterJob::kJobId;
        params.touchDown.timestamp = touchDown;
        params.touchUp.timestamp = touchUp;
        Kyv_state_machine_def_t normal;
        normal.feature = KYV_CAPTURE_NORMAL;
        // The normal action comes first and has no stabiliser record, so a lookup that stopped at
        // the first action would find no rows.
        params.sceneModeParams.actions.push_back(normal);
        Kyv_state_machine_def_t own;
        own.feature = static_cast<Kyv_capture_features_e>(feature);
        if (dis) own.algParams.push_back(std::move(dis));
        params.sceneModeParams.actions.push_back(own);
        sequence = sp<KyvSequence>::make(manager.get(), params, 1);
        owner = sp<StackOwner>::make(feature, sequence.get());
    }
    std::shared_ptr<KyvConfig> config() const { return loaded.config; }

    // The order of these members matters: the manager is built on loaded's config, the sequence
    // gets a raw pointer to the manager, and the owner one to the sequence. Destruction runs in
    // reverse, so each is gone before the object it was given.
    test::LoadedConfig loaded;
    std::unique_ptr<test::ConfigCaptureManager> manager;
    sp<KyvSequence> sequence;
    sp<StackOwner> owner;
};

// A key-stream frame whose capture result reports lux (no lux when negative) and carries tag.
sp<KyvFrameData> luxFrame(float lux, int64_t timestamp = 3 * kSec, int32_t tag = -1) {
    test::ResultSpec spec;
    spec.timestamp = timestamp;
    spec.tag = tag;
    sp<KyvFrameData> frame = test::makeFrame("0", spec);
    // A lux of 0 is still written; only a negative value leaves the entry out.
    if (lux >= 0.0f) {
        auto result = frame->getData()->getCaptureResult("0");
        // The table goes in before the update, because the lux tag is a vendor tag and its type is
        // not among the platform's own.
        result->setVendorTagTable(test::bracketVendorTags());
        result->update<float>(KYV_VENDOR_TAG_LUX, {lux});
    }
    return frame;
}

// The product document with the low-light frame stack's key set to value (JSON text).
std::string withLowLight(std::initializer_list<std::pair<const char*, const char*>> values) {
    test::ProductDocument document;
    for (const auto& [key, value] : values) {
        // Keys that are not listed keep the product's values, such as 6 required frames and a
        // ringing limit of 150 ms.
        document.setIn(document.device()["state-machine"]["low-light-frame-stack"], key, value);
    }
    return document.text();
}

// The product document with display flash enabled: frames frames, edge and
// noise reduction applied or not.
std::string withDisplayFlash(int32_t frames, bool edgeNr) {
    test::ProductDocument document;
    // The frame count and the flag are spliced in without quotes so that they parse as a number
    // and a boolean. The need-edge-nr-for-final key stays true in both variants, so a difference
    // in the capture modes comes from need-edge-nr-applied alone.
    document.setIn(document.device()["state-machine"], "display-flash",
                   R"({"enable": true, "frames-required": )" + std::to_string(frames) +
                           R"(, "request-filter-retries": 1, "bg-process-target": "normal", "bg-process-thresh": 0,
                           "streaming-cache-enable": false, "lux-in": 20.0, "lux-out": 40.0, "alg-name": "PhotoSolid",
                           "reuse-frame-enabled": false, "need-edge-nr-applied": )" +
                           (edgeNr ? "true" : "false") + R"(, "need-edge-nr-for-final": true})");
    return document.text();
}

// A request without a tag, locks or a capture request, whose window of 0 to 100 s covers the
// frames stamped 3 and 4 s. A test that needs a tag sets it afterwards.
sp<Kyv_request_t> countRequest(int32_t frames) {
    sp<Kyv_request_t> request = sp<Kyv_request_t>::make();
    request->valid = true;
    request->cameraId = "0";
    request->numFrame = frames;
    request->timeLower = 0;
    request->timeUpper = 100 * kSec;
    return request;
}

// The lux is compared exactly, which works because the selection is expected to hold the frame's
// value unchanged, without rounding.
bool sameSelection(const Kyv_dynamicRowSelection_t& a, const Kyv_dynamicRowSelection_t& b) {
    return a.tableIndex == b.tableIndex && a.rowIndex == b.rowIndex && a.postAsfIndex == b.postAsfIndex &&
           a.postWnrIndex == b.postWnrIndex && a.lux == b.lux;
}

struct RowCase {
    const char* name;
    float lux;
    std::vector<Row> rows;
    std::vector<Row> second;
    int32_t configured;
    // The smaller of the configured count and the row's count when a row fits, otherwise the
    // configured count.
    int32_t expectedFrames;
    // Whether a row fitted, not whether the count changed: with 4 configured and a row of 6 the
    // count stays 4, yet this is true.
    bool updated;
    Kyv_dynamicRowSelection_t selection;
};

class FrameStackRowTest : public ::testing::TestWithParam<RowCase> {};

// Calls updateRequestConfig directly, without a match before it, so the result depends only on the
// lux, the rows and the configured count.
TEST_P(FrameStackRowTest, UpdateRequestConfig_WhenLuxGiven_TakesTheFittingRowOnce) {
    const RowCase& c = GetParam();
    StackJob job(KYV_CAPTURE_LOW_LIGHT_STACK, disRecord(c.rows, c.second));
    auto filter = sp<KyvRequestFilterFrameStackBase>::make(job.owner.get(), job.config(), 32);
    sp<Kyv_request_t> request = countRequest(c.configured);
    filter->updateRequestConfig(request, luxFrame(c.lux));
    EXPECT_EQ(request->numFrame, c.expectedFrames);
    EXPECT_EQ(filter->isRequestConfigUpdated(), c.updated);
    // The record is written whether or not a row fitted.
    const Kyv_dynamicRowSelection_t written = job.owner->getFrameStackingParams();
    EXPECT_TRUE(sameSelection(written, c.selection))
            << int(written.tableIndex) << "," << int(written.rowIndex) << "," << int(written.postAsfIndex) << ","
            << int(written.postWnrIndex) << "," << written.lux;
    // The final request takes the two post indexes.
    EXPECT_EQ(job.owner->getPostProcessingIndices(), std::make_pair(c.selection.postAsfIndex, c.selection.postWnrIndex));
}

// A lux fits from the lower bound, -1, up to but not including the upper bound, 50. The row gives
// the WNR index before the ASF index, while a selection has them the other way round: 3, 2 here
// becomes 2, 3 in {0, 0, 2, 3, 35}.
const Row kRow50{true, 50.0f, -1.0f, 6, 3, 2};  // ASF 2, WNR 3

// The upper bound is cut to a whole number first, so a bound of 50.9 becomes 50 and a lux of 50 no
// longer fits. At 10 lux a row from 0 to 10 is passed over and one from 10 to 40 taken. The second
// table is searched too: 150 lux finds table 1, row 1. When nothing fits, the selection falls back
// to table 0, row 0 with the frame's lux, but the count and the updated flag stay as they were.
INSTANTIATE_TEST_SUITE_P(
        Rows, FrameStackRowTest,
        ::testing::Values(
                RowCase{"BelowUpperBound", 35.0f, {kRow50}, {}, 8, 6, true, {0, 0, 2, 3, 35.0f}},
                RowCase{"SmallerConfiguredCountWins", 35.0f, {kRow50}, {}, 4, 4, true, {0, 0, 2, 3, 35.0f}},
                RowCase{"UpperBoundExcluded", 50.0f, {kRow50}, {}, 8, 8, false, {0, 0, 2, 3, 50.0f}},
                RowCase{"UpperBoundTruncated", 50.0f, {{true, 50.9f, -1.0f, 6, 3, 2}}, {}, 8, 8, false,
                        {0, 0, 2, 3, 50.0f}},
                RowCase{"LowerBoundIncluded", 10.0f, {{true, 10.0f, 0.0f, 6, 3, 1}, {true, 40.0f, 10.0f, 5, 2, 1}},
                        {}, 8, 5, true, {0, 1, 1, 2, 10.0f}},
                RowCase{"DisabledRowSkipped", 35.0f, {{false, 50.0f, -1.0f, 2, 9, 9}, {true, 50.0f, 0.0f, 5, 4, 4}},
                        {}, 8, 5, true, {0, 1, 4, 4, 35.0f}},
                RowCase{"SecondTable", 150.0f, {kRow50}, {{true, 100.0f, 50.0f, 4, 1, 1}, {true, 300.0f, 100.0f, 3, 7, 5}},
                        8, 3, true, {1, 1, 5, 7, 150.0f}},
                RowCase{"NoRow", 500.0f, {kRow50}, {}, 8, 8, false, {0, 0, 2, 3, 500.0f}},
                RowCase{"RowsWithBoundsSwapped", 5.0f, {{true, 0.0f, 10.0f, 6, 3, 1}}, {}, 8, 8, false,
                        {0, 0, 1, 3, 5.0f}}),
        [](const ::testing::TestParamInfo<RowCase>& info) { return std::string(info.param.name); });

// The product's rows give the upper bound as "lux-in": each lux finds its row.
TEST(RequestFilterFrameStack, UpdateRequestConfig_WhenProductRowsGiven_EachLuxFindsItsRow) {
    // The expected rows lie one after another in table 0, and their frame counts fall from 6 to 4
    // as the light gets brighter.
    const struct {
        float lux;
        int32_t frames;
        Kyv_dynamicRowSelection_t selection;
    } cases[] = {{5.0f, 6, {0, 0, 1, 3, 5.0f}}, {20.0f, 5, {0, 1, 1, 2, 20.0f}}, {70.0f, 4, {0, 2, 2, 1, 70.0f}}};
    for (const auto& c : cases) {
        test::LoadedConfig product;
        ASSERT_EQ(product.loadResult, 0);
        ASSERT_EQ(product.open("0"), 0);
        // The cast gives null if the configuration holds another kind of record under this
        // algorithm, which the check below turns into a clear failure.
        auto dis = std::dynamic_pointer_cast<const Kyv_DISConfig_Vndr2_t>(
                product.config->getAlgConfig(KYV_ALGO_PHOTO_SOLID));
        ASSERT_NE(dis, nullptr);
        StackJob job(KYV_CAPTURE_LOW_LIGHT_STACK, dis);
        auto filter = sp<KyvRequestFilterFrameStackBase>::make(job.owner.get(), job.config(), 32);
        // 8 is above each expected count, so the row's own number shows through and is not hidden
        // by the smaller configured one.
        sp<Kyv_request_t> request = countRequest(8);
        filter->updateRequestConfig(request, luxFrame(c.lux));
        EXPECT_EQ(request->numFrame, c.frames) << c.lux;
        EXPECT_TRUE(sameSelection(job.owner->getFrameStackingParams(), c.selection)) << c.lux;
    }
}

// A frame without lux does not use up the single update: the flag stays false, and a later frame
// can still lower the count.
TEST(RequestFilterFrameStack, UpdateRequestConfig_WhenResultHasNoLux_KeepsCountAndTriesAgain) {
    StackJob job(KYV_CAPTURE_LOW_LIGHT_STACK, disRecord({kRow50}));
    auto filter = sp<KyvRequestFilterFrameStackBase>::make(job.owner.get(), job.config(), 32);
    sp<Kyv_request_t> request = countRequest(8);
    test::ScopedDebugMask mask(KYV_LOGDD_REQUEST_FILTER);
    test::LogCollector log(ANDROID_LOG_DEBUG, "KyvRequestFilterFrameStack");
    filter->updateRequestConfig(request, luxFrame(-1.0f));
    EXPECT_EQ(request->numFrame, 8);
    EXPECT_FALSE(filter->isRequestConfigUpdated());
    // The message is written even though nothing changed, hence "from 8 to 8".
    EXPECT_EQ(log.count("KyvRequestFilterFrameStack: updateRequestConfig: update Request number of frames from 8 to 8"), 1u);
    EXPECT_EQ(log.countContaining("luxStd"), 0u);
    // The next frame with lux takes the row.
    filter->updateRequestConfig(request, luxFrame(20.0f));
    EXPECT_EQ(request->numFrame, 6);
    EXPECT_TRUE(filter->isRequestConfigUpdated());
}

TEST(RequestFilterFrameStack, UpdateRequestConfig_WhenJobHasNoStabiliserRecord_LogsAndWritesNothing) {
    StackJob job(KYV_CAPTURE_LOW_LIGHT_STACK, nullptr);
    auto filter = sp<KyvRequestFilterFrameStackBase>::make(job.owner.get(), job.config(), 32);
    sp<Kyv_request_t> request = countRequest(8);
    test::LogCollector log(ANDROID_LOG_ERROR, "KyvRequestFilterFrameStack");
    // Put in beforehand so that any write would show. This differs from a record in which no row
    // fits, where the fallback selection does overwrite the old one.
    job.owner->setFrameStackingParams({9, 9, 9, 9, 9.0f});
    filter->updateRequestConfig(request, luxFrame(20.0f));
    EXPECT_EQ(request->numFrame, 8);
    EXPECT_EQ(log.count("KyvRequestFilterFrameStack: updateRequestConfig: missing parameters for photosolid"), 1u);
    EXPECT_TRUE(sameSelection(job.owner->getFrameStackingParams(), {9, 9, 9, 9, 9.0f}));
}

// 20 lux would fit kRow50, and the same rows do give 6 frames when they reach the filter through a
// StackJob. Handed over straight from disRecord, the record is refused just as a null one is.
TEST(RequestFilterFrameStack, SelectRequestRow_WhenRecordHasNoVersionSettings_ChangesNothing) {
    std::shared_ptr<const Kyv_DISConfig_Vndr2_t> plain = disRecord({kRow50});
    // Five different values, so that a partial write to the selection would show as well.
    Kyv_dynamicRowSelection_t selection{1, 2, 3, 4, 5.0f};
    int32_t frames = 8;
    EXPECT_FALSE(Kyv_DISConfig_Vndr2_t::selectRequestRow(plain, selection, frames, 20.0f));
    EXPECT_FALSE(Kyv_DISConfig_Vndr2_t::selectRequestRow(nullptr, selection, frames, 20.0f));
    EXPECT_EQ(frames, 8);
    EXPECT_TRUE(sameSelection(selection, {1, 2, 3, 4, 5.0f}));
}

// ---- The low-light frame stack's request.

struct WindowCase {
    const char* name;
    int64_t touchDown;
    int64_t touchUp;
    // The touch-up plus the ringing limit if the two touches differ, the plain touch-up if they
    // are equal, and never below 0. A touch-up at 2 s gives 2.15 s; one at -200 ms gives -50 ms,
    // which is raised to 0.
    int64_t lower;
    // 4.5 s after the touch-up, counted from the touch itself and not from the shifted start: 2 s
    // gives 6.5 s, and -200 ms gives 4.3 s.
    int64_t upper;
};

class LowLightWindowTest : public ::testing::TestWithParam<WindowCase> {};

TEST_P(LowLightWindowTest, ConstructRequest_WhenStreaming_TakesFramesAfterTheTouch) {
    const WindowCase& c = GetParam();
    StackJob job(KYV_CAPTURE_LOW_LIGHT_STACK, disRecord({kRow50}), c.touchDown, c.touchUp);
    auto filter = sp<KyvRequestFilterLowLightFrameStack>::make(job.owner.get(), job.config(), 32);
    ASSERT_EQ(filter->constructRequest(), KYV_OK);
    ASSERT_EQ(filter->getRequests().size(), 1u);
    const sp<Kyv_request_t> request = filter->getRequest(0);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->timeLower, c.lower);
    EXPECT_EQ(request->timeUpper, c.upper);
    EXPECT_EQ(request->numFrame, 6);  // "frames-required" of the product
    EXPECT_TRUE(request->collectFromStreaming);
    EXPECT_FALSE(request->postFramesRequired);
    EXPECT_FALSE(request->jobIdValid);
    // Frames taken from the stream need no new capture, so there is no capture request to read;
    // code that handles this request has to allow for null.
    EXPECT_EQ(request->captureRequest, nullptr);
    // A streamed frame was not taken for this job, so it has to be settled (focused, lens at rest,
    // exposure converged) where the display flash asks for locks instead.
    EXPECT_TRUE(request->afFocused && request->afLensNotMoving && request->aeConverged);
    EXPECT_EQ(filter->getSkipPattern(), KYV_SKIP_PATTERN_NO_SKIP);
}

// The product's ringing limit is 150 ms.
INSTANTIATE_TEST_SUITE_P(Windows, LowLightWindowTest,
                         ::testing::Values(WindowCase{"SameTouch", 5 * kSec, 5 * kSec, 5 * kSec, 9500000000},
                                           WindowCase{"DistinctTouch", 1 * kSec, 2 * kSec, 2150000000, 6500000000},
                                           WindowCase{"EarlyTouchClamped", 0, -200000000, 0, 4300000000}),
                         [](const ::testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.name); });

TEST(RequestFilterLowLightFrameStack, ConstructRequest_WhenOnDemand_AsksTaggedNewFrames) {
    StackJob job(KYV_CAPTURE_LOW_LIGHT_STACK, disRecord({kRow50}), 1 * kSec, 2 * kSec,
                 withLowLight({{"frames-required", "4"}, {"ondemand-capture", "true"}, {"pre-touch-time-limit", "0"}}));
    auto filter = sp<KyvRequestFilterLowLightFrameStack>::make(job.owner.get(), job.config(), 32);
    ASSERT_EQ(filter->constructRequest(), KYV_OK);
    const sp<Kyv_request_t> request = filter->getRequest(0);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->numFrame, 4);
    // On-demand capture turns the streaming setup round: new frames are asked for, the stream is
    // not searched, and the job's tag tells its frames from others.
    EXPECT_TRUE(request->postFramesRequired);
    EXPECT_FALSE(request->collectFromStreaming);
    EXPECT_TRUE(request->jobIdValid && request->instanceIdValid);
    EXPECT_EQ(request->jobId, test::FilterJob::kJobId);
    ASSERT_NE(request->captureRequest, nullptr);
    // The key "pre-touch-time-limit" sets the delay after the touch-up. At 0 the start stays at 2
    // s even though the touches differ, where the product's 150 ms would give 2.15 s.
    EXPECT_EQ(request->timeLower, 2 * kSec);
    EXPECT_EQ(request->timeUpper, 6500000000);
}

// A ringing limit from the configuration that takes the window's start past
// the int64 range: the start is held at the limit, never wrapped below 0.
TEST(RequestFilterLowLightFrameStack, ConstructRequest_WhenTheRingingLimitPassesTheInt64Range_HoldsTheStart) {
    StackJob job(KYV_CAPTURE_LOW_LIGHT_STACK, disRecord({kRow50}), 1 * kSec, 2 * kSec,
                 withLowLight({{"pre-touch-time-limit", "9223372036854775807"}}));
    auto filter = sp<KyvRequestFilterLowLightFrameStack>::make(job.owner.get(), job.config(), 32);
    // Confirms that the number survived parsing intact. A pass through floating point would round
    // it, and the case below would then test something else.
    ASSERT_EQ(filter->getPostTouchRingingLimits(), INT64_MAX);
    ASSERT_EQ(filter->constructRequest(), KYV_OK);
    const sp<Kyv_request_t> request = filter->getRequest(0);
    ASSERT_NE(request, nullptr);
    // 2 s plus the limit would overflow, so the start is held at the top of the range. It then
    // lies behind the end at 6.5 s, and no frame time falls inside the window.
    EXPECT_EQ(request->timeLower, INT64_MAX);
    EXPECT_EQ(request->timeUpper, 6500000000);
}

// The limits have built-in values and can be read without a configuration, while both ways of
// building a request fail.
TEST(RequestFilterLowLightFrameStack, GetPostTouchRingingLimits_WhenNoConfiguration_Is150Ms) {
    auto filter = sp<KyvRequestFilterLowLightFrameStack>::make(nullptr, nullptr, 32);
    EXPECT_EQ(filter->getPostTouchRingingLimits(), 150000000);
    EXPECT_EQ(filter->getPostTouchLimits(), 4500000000);
    test::LogCollector log(ANDROID_LOG_ERROR, "KyvRequestFilterLowLightFrameStack");
    EXPECT_EQ(filter->constructRequest(), KYV_OBJECT_MISSING);
    // Called directly, this reports failure by a null request and a message of its own, where
    // constructRequest returns a status.
    EXPECT_EQ(filter->constructPostTouchRequest(0, {0, 1}), nullptr);
    EXPECT_TRUE(filter->getRequests().empty());
    EXPECT_EQ(log.count("KyvRequestFilterLowLightFrameStack: constructRequest: missing KYV configuration"), 1u);
    EXPECT_EQ(log.count("KyvRequestFilterLowLightFrameStack: constructPostTouchRequest: missing engine"), 1u);
}

struct MatchCase {
    const char* name;
    bool tagged;           // the request carries the job's tag
    int32_t frameTag;      // the frame's tag (-1 none)
    bool updateConfig;     // "update-request-config"
    bool matched;
    int32_t framesAfter;   // the request's count after the match
};

class LowLightMatchTest : public ::testing::TestWithParam<MatchCase> {};

// Matching and lowering the count happen in one call, so both are checked after it. At 20 lux the
// row kRow50 brings 8 down to 6, but only if the frame matched and the configuration allows the
// update.
TEST_P(LowLightMatchTest, MatchFilterSignature_WhenFrameOffered_MatchesAndLowersOnce) {
    const MatchCase& c = GetParam();
    StackJob job(KYV_CAPTURE_LOW_LIGHT_STACK, disRecord({kRow50}), 1 * kSec, 2 * kSec,
                 withLowLight({{"update-request-config", c.updateConfig ? "true" : "false"}}));
    auto filter = sp<KyvRequestFilterLowLightFrameStack>::make(job.owner.get(), job.config(), 32);
    sp<Kyv_request_t> request = countRequest(8);
    if (c.tagged) {
        request->jobIdValid = request->instanceIdValid = true;
        request->jobId = test::FilterJob::kJobId;
        request->instanceId = test::FilterJob::kInstance;
    }
    EXPECT_EQ(filter->matchFilterSignature(request, luxFrame(20.0f, 3 * kSec, c.frameTag)), c.matched);
    EXPECT_EQ(request->numFrame, c.framesAfter);
    // A second match never changes the count again.
    request->numFrame = 7;
    // Still at 20 lux, so taking the row a second time would bring 7 down to 6.
    filter->matchFilterSignature(request, luxFrame(20.0f, 4 * kSec, c.frameTag));
    EXPECT_EQ(request->numFrame, 7);
}

// The test job's tag as a frame carries it: job id and instance OR'ed into one number.
constexpr int32_t kOwnTag = static_cast<int32_t>(test::FilterJob::kJobId | test::FilterJob::kInstance);

// An untagged request accepts only untagged frames, so even the job's own tagged frame is refused.
// A tagged request needs exactly its own tag and refuses both another job's frame and an untagged
// one. Each refusal leaves the count at 8, which shows that a refused frame's lux is not used.
INSTANTIATE_TEST_SUITE_P(
        Matching, LowLightMatchTest,
        ::testing::Values(MatchCase{"StreamedFrame", false, -1, true, true, 6},
                          MatchCase{"StreamedFrameNoUpdate", false, -1, false, true, 8},
                          MatchCase{"TaggedFrameRefusedInZsl", false, kOwnTag, true, false, 8},
                          MatchCase{"OwnTaggedFrame", true, kOwnTag, true, true, 6},
                          MatchCase{"OtherJobsFrame", true, 0x00060000 | 7, true, false, 8},
                          MatchCase{"UntaggedFrameForTaggedRequest", true, -1, true, false, 8}),
        [](const ::testing::TestParamInfo<MatchCase>& info) { return std::string(info.param.name); });

// ---- The display flash's request.

TEST(RequestFilterDisplayFlash, ConstructRequest_WhenConfigured_AsksTaggedLockedFramesOverTheirWindow) {
    StackJob job(KYV_CAPTURE_DISPLAY_FLASH, disRecord({kRow50}), 1 * kSec, 2 * kSec, withDisplayFlash(3, true));
    auto filter = sp<KyvRequestFilterDisplayFlash>::make(job.owner.get(), job.config(), 8192);
    ASSERT_EQ(filter->constructRequest(), KYV_OK);
    const sp<Kyv_request_t> request = filter->getRequest(0);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->numFrame, 3);
    // No spare frames are asked for: the number to request equals the number needed.
    EXPECT_EQ(request->numFramesToRequest, 3);
    // The window grows by 100 ms per frame: 1.5 s for the 3 frames here, 1.4 s for the 2 frames of
    // the zero-shutter-lag test.
    EXPECT_EQ(request->timeUpper - request->timeLower, 1500000000);
    EXPECT_TRUE(request->postFramesRequired);
    EXPECT_FALSE(request->collectFromStreaming);
    // These frames are captured for the job, so focus and exposure must be locked; merely being
    // focused or converged is not what is asked for.
    EXPECT_TRUE(request->afLock && request->aeLock && request->afLensNotMoving);
    EXPECT_FALSE(request->afFocused || request->aeConverged);
    EXPECT_TRUE(request->jobIdValid && request->instanceIdValid);
    EXPECT_EQ(request->jobId, test::FilterJob::kJobId);
    EXPECT_EQ(request->instanceId, test::FilterJob::kInstance);
    ASSERT_NE(request->captureRequest, nullptr);
    EXPECT_EQ(request->captureRequest->edgeMode, ANDROID_EDGE_MODE_HIGH_QUALITY);
    EXPECT_EQ(request->captureRequest->noiseReductionMode, ANDROID_NOISE_REDUCTION_MODE_HIGH_QUALITY);
}

// The job's tag travels in the request record; the capture request the host
// receives keeps the tag members of a new capture request.
TEST(RequestFilterDisplayFlash, ConstructRequest_WhenTaggedForTheJob_LeavesTheCaptureRequestUntagged) {
    StackJob job(KYV_CAPTURE_DISPLAY_FLASH, disRecord({kRow50}), 1 * kSec, 2 * kSec, withDisplayFlash(3, true));
    auto filter = sp<KyvRequestFilterDisplayFlash>::make(job.owner.get(), job.config(), 8192);
    ASSERT_EQ(filter->constructRequest(), KYV_OK);
    const sp<Kyv_request_t> request = filter->getRequest(0);
    ASSERT_NE(request, nullptr);
    EXPECT_TRUE(request->jobIdValid && request->instanceIdValid);
    ASSERT_NE(request->captureRequest, nullptr);
    // The values are checked along with the valid flags, so a tag copied in without its flag would
    // be noticed too.
    EXPECT_EQ(request->captureRequest->jobIdValid, 0);
    EXPECT_EQ(request->captureRequest->jobId, 0u);
    EXPECT_EQ(request->captureRequest->instanceIdValid, 0);
    EXPECT_EQ(request->captureRequest->instanceId, 0u);
}

TEST(RequestFilterDisplayFlash, ConstructRequest_WhenEdgeNotNeeded_AsksZeroShutterLagModes) {
    StackJob job(KYV_CAPTURE_DISPLAY_FLASH, disRecord({kRow50}), 1 * kSec, 2 * kSec, withDisplayFlash(2, false));
    auto filter = sp<KyvRequestFilterDisplayFlash>::make(job.owner.get(), job.config(), 8192);
    ASSERT_EQ(filter->constructRequest(), KYV_OK);
    const sp<Kyv_request_t> request = filter->getRequest(0);
    ASSERT_NE(request, nullptr);
    ASSERT_NE(request->captureRequest, nullptr);
    // Turning off need-edge-nr-applied switches both modes from high quality to zero shutter lag;
    // the capture request itself is still made.
    EXPECT_EQ(request->captureRequest->edgeMode, ANDROID_EDGE_MODE_ZERO_SHUTTER_LAG);
    EXPECT_EQ(request->captureRequest->noiseReductionMode, ANDROID_NOISE_REDUCTION_MODE_ZERO_SHUTTER_LAG);
    EXPECT_EQ(request->timeUpper - request->timeLower, 1400000000);
}

TEST(RequestFilterFrameStack, Constructor_WithFilterLogging_LogsNothing) {
    test::ScopedDebugMask mask(KYV_LOGDD_REQUEST_FILTER);
    // Both collectors are in place before the filters are made, one for each log tag, so a line
    // written by either constructor would be caught.
    test::LogCollector lowLight(ANDROID_LOG_DEBUG, "KyvRequestFilterLowLightFrameStack");
    test::LogCollector displayFlash(ANDROID_LOG_DEBUG, "KyvRequestFilterDisplayFlash");
    // The filter is discarded at once, so this also covers its destruction. A null owner and a
    // null configuration are accepted here and matter only when a request is built.
    sp<KyvRequestFilterLowLightFrameStack>::make(nullptr, nullptr, KYV_FILTER_LOW_LIGHT_FRAME_STACK);
    sp<KyvRequestFilterDisplayFlash>::make(nullptr, nullptr, KYV_FILTER_DISPLAY_FLASH);
    EXPECT_TRUE(lowLight.lines().empty());
    EXPECT_TRUE(displayFlash.lines().empty());
}

TEST(RequestFilterDisplayFlash, ConstructRequest_WhenConfigurationMissing_Is8) {
    test::LogCollector log(ANDROID_LOG_ERROR, "KyvRequestFilterDisplayFlash");
    // The temporary filter lives until the end of the full expression, so calling constructRequest
    // on it is valid.
    EXPECT_EQ(sp<KyvRequestFilterDisplayFlash>::make(nullptr, nullptr, 8192)->constructRequest(), KYV_OBJECT_MISSING);
    EXPECT_EQ(log.count("KyvRequestFilterDisplayFlash: constructRequest: missing KYV configuration"), 1u);
}

TEST(RequestFilterDisplayFlash, MatchFilterSignature_WhenFrameOffered_NeedsTheJobsTag) {
    StackJob job(KYV_CAPTURE_DISPLAY_FLASH, disRecord({kRow50}));
    auto filter = sp<KyvRequestFilterDisplayFlash>::make(job.owner.get(), job.config(), 8192);
    sp<Kyv_request_t> request = countRequest(8);
    request->jobIdValid = request->instanceIdValid = true;
    request->jobId = test::FilterJob::kJobId;
    request->instanceId = test::FilterJob::kInstance;
    // The refused frame has a lux that would fit, yet the updated flag stays false: the tag is
    // checked before the row is taken.
    EXPECT_FALSE(filter->matchFilterSignature(request, luxFrame(20.0f, 3 * kSec, -1)));
    EXPECT_FALSE(filter->isRequestConfigUpdated());
    EXPECT_TRUE(filter->matchFilterSignature(request, luxFrame(20.0f, 3 * kSec, kOwnTag)));
    // The row's 6 replaces the 8, although this job's document was given no display-flash settings
    // of its own.
    EXPECT_EQ(request->numFrame, 6);
    EXPECT_TRUE(sameSelection(job.owner->getFrameStackingParams(), {0, 0, 2, 3, 20.0f}));
}

}  // namespace
}  // namespace kyv
