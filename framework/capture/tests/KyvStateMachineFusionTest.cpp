// Tests of the colour/mono fusion state machines: the dual filter tuned by lux, candidates, reprocess filters and their update, the burst from the stabiliser row and the post tables after the fusion.
#include "KyvStateMachineLowLightFusion.h"
#include "KyvStateMachinePsCsFusion.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <limits>
#include <list>
#include <map>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "KyvAlgClearSightConfig.h"
#include "KyvAlgMorphoPhotoSolidConfig.h"
#include "KyvEngine.h"
#include "KyvFrameHist.h"
#include "KyvLogCollector.h"
#include "KyvScopedDebugMask.h"
#include "KyvDebugGlobals.h"
#include "KyvReprocessFilterBase.h"
#include "KyvRequestFilterDual.h"
#include "KyvRingBufferThread.h"
#include "KyvSequence.h"
#include "KyvStateMachineFactory.h"
#include "KyvStateMachineFramesTestSupport.h"
#include "KyvTestJson.h"
#include "Kyv_DISConfig_Vndr2_t.h"

namespace kyv {
namespace {

using test::LogCollector;
using test::ScopedDebugMask;

// The touch-up time in nanoseconds, 20 seconds. Frame times and request windows are offsets from
// it, and the missing-history case spells it out in its expected log line, so the two change
// together.
constexpr int64_t kTouchUp = 20'000'000'000;
// The id of the second stream. The fusion record keeps this camera's rows under "2", not under
// this id, and still the results expected for kMono (6 frames, post override 13 and 14) come from
// those rows.
constexpr const char* kMono = "1";
// Marks entries that came from the fusion record: fusionRecord stores it as the table id and
// overrideOf expects it back as the wnr and asf type. The PS/CS tests rely on it differing from
// the stabiliser's table id to tell which record an entry was taken from.
constexpr uint64_t kFusionTable = 0xC5;

// Opens a state machine's adapter list and filter installation to the tests, with the base's
// constructors inherited. The calls need this-> because Base is a template parameter, and names in
// a dependent base are not looked up unqualified.
template <typename Base>
class Open : public Base {
public:
    using Base::Base;
    void installAdapter(const sp<KyvAlgConfigBase>& adapter) { this->appendAlgorithm(adapter); }
    // Installs a filter the test built itself, bypassing prepareRequestFilters, and passes on
    // whether the base accepted it.
    bool installBuilt(const sp<KyvRequestFilterBase>& filter) {
        return this->installFilter(filter, Base::kName);
    }
};
using TestLowLight = Open<KyvStateMachineLowLightFusion>;
using TestPsCs = Open<KyvStateMachinePsCsFusion>;

// The manager of a dual camera whose scene classifier knows a lux (or none).
class LuxCaptureManager : public test::OutputCaptureManager {
public:
    // Answers a request for the average over exactly 3 frames. Another count is treated like an
    // unknown lux: the result is false, out stays untouched, and the machine would show its no-lux
    // results instead of a row's.
    bool getRecentFramesAverageLux(float& out, int32_t count) override {
        if (!hasLux || count != 3) return false;
        out = lux;
        return true;
    }
    bool hasLux = true;
    float lux = 20.0f;
};

using Row = Kyv_qc_clearsight_dynamicParameters_t;

// An enabled row up to luxIn for frames frames; its pre, post and second
// camera indexes are base + 1 .. base + 4.
Row row(float luxIn, int32_t frames, int32_t base, bool enable = true) {
    // Distinct bases make the chosen row visible in the results. Base 0 gives pre indexes 1 and 2
    // and post indexes 3 and 4, and base 10 gives 11 to 14, so an override of 13 and 14 can come
    // from the base 10 row alone.
    Row r;
    r.enable = enable;
    r.luxIn = luxIn;
    r.luxOut = luxIn / 2;
    r.numFrames = frames;
    r.preNRIndex = base + 1;
    r.preASFIndex = base + 2;
    r.postNRIndex = base + 3;
    r.postASFIndex = base + 4;
    return r;
}

// The fusion record: each camera's first table holds the rows given (the
// second, for one frame, stays empty), parameter sets for both cameras.
std::shared_ptr<Kyv_QCClearSight_t> fusionRecord(const std::vector<Row>& key, const std::vector<Row>& mono) {
    auto record = std::make_shared<Kyv_QCClearSight_t>();
    record->enable = true;
    record->cppTableId = kFusionTable;
    record->mParams["0"] = kyv_qc_clearsight_param_t{};
    // The second camera is keyed "2" in both maps, while its stream id in the fixture is "1". Its
    // parameter set and its rows have to stand under the same key.
    record->mParams["2"] = kyv_qc_clearsight_param_t{};
    record->mDynamicParams["0"] = {key};
    record->mDynamicParams["2"] = {mono};
    return record;
}

// The entry a fusion row should lead to. An index below 1 switches its half off and clears that
// half's type and index: overrideOf(1, 2) gives wnr on with index 1 and asf on with index 2, both
// of kFusionTable, while overrideOf(0, 2) would leave the wnr half all zero.
Kyv_customAsfWnr_t overrideOf(int32_t nr, int32_t asf) {
    Kyv_customAsfWnr_t entry;
    entry.wnrEnable = nr >= 1;
    entry.wnrType = nr >= 1 ? kFusionTable : 0;
    entry.wnrIndex = nr >= 1 ? nr : 0;
    entry.asfEnable = asf >= 1;
    entry.asfType = asf >= 1 ? kFusionTable : 0;
    entry.asfIndex = asf >= 1 ? asf : 0;
    return entry;
}

// Compares field by field, so a failure names the field that differs. A field added to the entry
// needs its own line here or a difference in it goes unnoticed.
void expectEntry(const Kyv_customAsfWnr_t& actual, const Kyv_customAsfWnr_t& expected) {
    EXPECT_EQ(actual.wnrEnable, expected.wnrEnable);
    EXPECT_EQ(actual.wnrType, expected.wnrType);
    EXPECT_EQ(actual.wnrIndex, expected.wnrIndex);
    EXPECT_EQ(actual.asfEnable, expected.asfEnable);
    EXPECT_EQ(actual.asfType, expected.asfType);
    EXPECT_EQ(actual.asfIndex, expected.asfIndex);
}

// A frame that carries a full frame for the mono stream beside what makeLookFrame gives it, so one
// object stands for both cameras' images of one moment.
sp<KyvFrameData_t> pairAt(int64_t timestamp) {
    test::FrameLook look;
    look.timestamp = timestamp;
    sp<KyvFrameData_t> frame = test::makeLookFrame(look);
    frame->mFullFrames.set(kMono, test::makeFlatFrame(0x40));
    return frame;
}

// Sets up what prepareRequestFilters needs to succeed: a second stream of the AUX type, a history
// with a settled frame close to the touch-up, and a sequence whose touch-up time matches. The
// precondition test takes the first two away in turn.
class KyvStateMachineFusionTest : public ::testing::Test {
protected:
    KyvStateMachineFusionTest() {
        mManager.config()->addStream(kMono, KYV_STREAM_TYPE_AUX);
        mManager.history = std::make_shared<KyvFrameHist>(nullptr);
        // The settled frame lies 30 ms before the touch-up. Without a frame in the history,
        // preparation logs that it cannot retrieve one for the touch-up time and installs no
        // filter.
        sp<KyvFrameData> record = sp<KyvFrameData>::make(test::settledFrame(kTouchUp - 30'000'000, 1.0f));
        record->setProcessedEvents(0xC);
        mManager.history->addFrameData(record);
        Kyv_sequenceParams_t params;
        // The reprocess requests are expected to carry this job id, so their test repeats the
        // value.
        params.jobId = 0xB0000;
        params.touchUp.touch = KYV_TOUCH_UP;
        params.touchUp.timestamp = kTouchUp;
        mSequence = sp<KyvSequence>::make(&mManager, params, 0);
    }
    // Returns the manager's own configuration by reference, so what a test writes here is what the
    // state machines read. The tests set it before preparing the filters.
    Kyv_StateMachine_config_t& smConfig() { return *mManager.config()->getStateMachineConfig(); }
    // A low-light fusion machine whose fusion adapter holds record's copy.
    sp<TestLowLight> lowLight(const std::shared_ptr<Kyv_QCClearSight_t>& record) {
        // The machine is instance 1, the number that the isDirty(1) checks and the reprocess
        // requests' instanceId refer to. A null record leaves the machine without a fusion
        // adapter, which is how a record refused at load is played out.
        auto sm = sp<TestLowLight>::make(1, mSequence.get());
        if (record) sm->installAdapter(sp<KyvAlgClearSightConfig>::make(sm.get(), record));
        return sm;
    }
    // Reads request i of the first filter, where 0 is the key camera's and 1 the mono camera's. A
    // filter has to be installed first, since front() on an empty list is undefined; hence the
    // ASSERT on the filter count before the calls. An index past the end throws from at().
    static const sp<KyvRequestFilterBase::Kyv_request_t>& requestOf(const sp<KyvStateMachineBase>& sm, size_t i) {
        return sm->getRequestFilters().front()->getRequests().at(i);
    }

    LuxCaptureManager mManager;
    // Declared after mManager, whose address the sequence is given, so the fixture releases its
    // reference to the sequence before the manager is destroyed.
    sp<KyvSequence> mSequence;
};

TEST_F(KyvStateMachineFusionTest, ConstructStateMachine_BuildsBothFusionFeatures) {
    struct Case {
        Kyv_capture_features_e feature;
        std::vector<int32_t> algorithms;
        const char* name;
    } cases[] = {{KYV_CAPTURE_LOW_LIGHT_FUSION, {}, "LowLight-Fusion-State-Machine"},
                 {KYV_CAPTURE_LOW_LIGHT_FUSION, {9}, "LowLight-Fusion-State-Machine"},
                 {KYV_CAPTURE_PSCS_FUSION, {2, 9}, "Pscs-Fusion-State-Machine"}};
    // Builds each machine through the factory, from the feature and a list of algorithm ids. Low
    // light appears with an empty list and with one entry, to show that the name, the type and the
    // dual-camera answer do not depend on that list.
    for (const Case& c : cases) {
        Kyv_state_machine_def_t def;
        def.feature = c.feature;
        for (int32_t id : c.algorithms) {
            def.algParams.push_back(std::make_shared<KyvAlgParametersBase>(static_cast<Kyv_algorithms_e>(id)));
        }
        const sp<KyvStateMachineBase> sm = kyvConstructStateMachine(def, 1, mSequence.get());
        ASSERT_NE(sm, nullptr) << c.name;
        EXPECT_EQ(sm->getName(), c.name);
        EXPECT_EQ(sm->getType(), static_cast<int32_t>(c.feature));
        EXPECT_TRUE(sm->isDualCamera());
    }
}

TEST_F(KyvStateMachineFusionTest, PrepareRequestFilters_WhenLuxAndReprocessVary_TunesBothCamerasRequests) {
    // At lux 20 a row up to 100 applies. If no row reaches the lux, as with rows up to 5 and 10,
    // the last one is taken: base 20 and 7 frames give 7 required, 9 asked and the override 21 and
    // 22. Without a lux no row is chosen, so frames-required stays and no override is set.
    struct Case {
        const char* name;
        bool hasLux;
        bool useReprocess;
        std::vector<Row> key;
        std::vector<Row> mono;
        // Both requests carry the same count even when the cameras' rows differ: rows of 8 and 6
        // frames give 8 for both. A row of 0 frames leaves the configured 4 in place, though its
        // indexes still apply.
        int32_t required;       // both requests
        // Two frames are asked for beyond the required count, 8 becoming 10, unless the shot is
        // reprocessed, when exactly the required 8 are asked.
        int32_t asked;          // both requests
        // The count chosen for a camera stays its own, 8 and 6 here, although the requests share
        // one number. The reprocess filters later use these separate counts.
        int32_t keyFrames;      // chosen per camera
        int32_t monoFrames;
        // Empty when reprocessing as well as when there is no lux. With reprocessing the row's
        // override is not written to the capture request but can still be read through
        // getCustomAsfWnr.
        Kyv_customAsfWnr_t keyCapture;  // the key camera's capture-request override
    } cases[] = {
        {"rows of 8 and 6 frames", true, false, {row(100, 8, 0)}, {row(100, 6, 10)}, 8, 10, 8, 6, overrideOf(1, 2)},
        {"rows of 8 and 6, reprocessing", true, true, {row(100, 8, 0)}, {row(100, 6, 10)}, 8, 8, 8, 6, {}},
        {"a row of 0 frames keeps the count", true, false, {row(100, 0, 0)}, {row(100, 0, 10)}, 4, 6, 4, 4,
         overrideOf(1, 2)},
        {"no lux", false, false, {row(100, 8, 0)}, {row(100, 6, 10)}, 4, 6, 4, 4, {}},
        {"lux above every row: the last", true, false, {row(5, 3, 0), row(10, 7, 20)}, {row(5, 6, 10)}, 7, 9, 7,
         6, overrideOf(21, 22)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        smConfig().lowlightFusionConfig.framesRequired = 4;
        smConfig().lowlightFusionConfig.useReprocess = c.useReprocess;
        mManager.hasLux = c.hasLux;
        const auto sm = lowLight(fusionRecord(c.key, c.mono));
        sm->prepareRequestFilters();
        ASSERT_EQ(sm->getRequestFilters().size(), 1u);
        EXPECT_EQ(sm->getFilterId(), static_cast<uint32_t>(KYV_FILTER_DUAL));
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(requestOf(sm, i)->numFrame, c.required);
            EXPECT_EQ(requestOf(sm, i)->numFramesToRequest, c.asked);
            EXPECT_EQ(requestOf(sm, i)->postFramesRequired, !c.useReprocess);
            // The window: 67 ms after the touch-up, 700 ms plus the asked frames' intervals.
            EXPECT_EQ(requestOf(sm, i)->timeLower, kTouchUp + 67'000'000);
            // Worked through for the first case: 10 frames at 300 ms are 3000 ms, so the window
            // closes 67 + 700 + 3000 = 3767 ms after the touch-up. When reprocessing, 8 frames at
            // 100 ms close it at 1567 ms.
            EXPECT_EQ(requestOf(sm, i)->timeUpper,
                      kTouchUp + 67'000'000 + 700'000'000 +
                              int64_t{c.asked} * (c.useReprocess ? 100'000'000 : 300'000'000));
        }
        EXPECT_EQ(sm->getNumFrames("0"), c.keyFrames);
        EXPECT_EQ(sm->getNumFrames(kMono), c.monoFrames);
        const Kyv_CaptureRequest_t& capture = *requestOf(sm, 0)->captureRequest;
        EXPECT_EQ(capture.wnrSet != 0, c.keyCapture.wnrEnable);
        EXPECT_EQ(capture.wnr, c.keyCapture.wnrIndex);
        EXPECT_EQ(capture.asfSet != 0, c.keyCapture.asfEnable);
        EXPECT_EQ(capture.asf, c.keyCapture.asfIndex);
        EXPECT_EQ(capture.edgeMode, c.useReprocess ? 3 : 2);
    }
}

// A negative "frames-required" asks for no frame rather than for the
// count's unsigned reading (about four billion frames).
TEST_F(KyvStateMachineFusionTest, PrepareRequestFilters_WhenFramesRequiredIsNegative_AsksForNoFrame) {
    smConfig().lowlightFusionConfig.framesRequired = -1;
    smConfig().lowlightFusionConfig.useReprocess = false;
    // With a lux known, the rows of 8 and 6 frames would replace the negative setting and the test
    // would never reach it.
    mManager.hasLux = false;
    const auto sm = lowLight(fusionRecord({row(100, 8, 0)}, {row(100, 6, 10)}));
    sm->prepareRequestFilters();
    ASSERT_EQ(sm->getRequestFilters().size(), 1u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(requestOf(sm, i)->numFrame, 0);
        // The required count is raised from -1 to 0 before the two extra frames are added, so the
        // sum is 2 and not 1.
        EXPECT_EQ(requestOf(sm, i)->numFramesToRequest, 2);
    }
}

// The fusion section as a document gives it, with one row up to 100 lux of
// rowFrames frames and the one-frame table.
std::string fusionSection(int64_t rowFrames) {
    // The index keys are shared by both rows, so documents made with different rowFrames differ in
    // that single number and a refusal can come from nothing else.
    const std::string indexes = R"("pre-nr-index": 1, "pre-asf-index": 2, "post-nr-index": 3, "post-asf-index": 4,
        "post-nr-cam2": 0, "post-asf-cam2": 0, "pre-nr-index-aux": 1, "pre-asf-index-aux": 2,
        "post-nr-index-aux": 3, "post-asf-index-aux": 4, "post-nr-cam2-aux": 0, "post-asf-cam2-aux": 0,
        "br-intensity": 0.5, "smoothing-intensity": 0.5, "non-fusion-sharpness": 0.5)";
    return R"({"enable": true, "debugDraw": false, "debugDemo": false, "frameDump": false,
        "minNumFrames": 2, "maxNumFrames": 6, "numFrames": 3, "hw-wnr-asf-table-name": "main",
        "hw-wnr-asf-table-name-aux": "mono", "luxTriggerUpper": 400, "luxTriggerLower": 20,
        "thread-priority-boost": false, "params-dynamic": [
        [{"enable": true, "lux-in": 100, "lux-out": 0, "num-frames": )" +
           std::to_string(rowFrames) + ", " + indexes + R"(}],
        [{"enable": true, "lux-in": 100000, "lux-out": 0, "num-frames": 1, )" +
           indexes + "}]]}";
}

// Whatever count a fusion row of the document gives, the capture asks the
// host for no more frames than the ring sends: a count outside 0..64 leaves
// the fusion record out at load (its line names the key), and the capture
// takes "frames-required".
TEST_F(KyvStateMachineFusionTest, PrepareRequestFilters_WhenTheRowCountComesFromTheDocument_AsksAtMostTheRingsBound) {
    // Both edges are tried from both sides: -1 and 65 are refused, 0 and 64 are read. The two huge
    // values fit an int32, so it takes the range check to refuse them. A row of 0 is read but
    // still leads to the configured 4.
    const struct {
        int64_t rowFrames;
        bool read;
        int32_t required;
    } cases[] = {{-1, false, 4},     {0, true, 4},           {64, true, 64},
                 {65, false, 4},     {int64_t{1} << 30, false, 4}, {std::numeric_limits<int32_t>::max(), false, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rowFrames);
        smConfig().lowlightFusionConfig.framesRequired = 4;
        smConfig().lowlightFusionConfig.useReprocess = false;
        mManager.lux = 20.0f;
        const rapidjson::Document doc = test::parseDoc(fusionSection(c.rowFrames));
        // Collecting starts before the parse, because the line about the count is written while
        // the record is loaded and not when the filters are prepared.
        LogCollector log(ANDROID_LOG_ERROR);
        const std::shared_ptr<Kyv_QCClearSight_t> record = Kyv_QCClearSight_t::parseJson(doc, 0);
        EXPECT_EQ(record != nullptr, c.read);
        // A refused count is reported twice in one load, and a count that is read leaves no such
        // line.
        EXPECT_EQ(log.countContaining("\"num-frames\" is " + std::to_string(c.rowFrames) + ", outside 0..64"),
                  c.read ? 0u : 2u);
        // For a refused document the record is null, so the machine has no fusion adapter and
        // falls back to frames-required: 4 required and 6 asked.
        const auto sm = lowLight(record);
        sm->prepareRequestFilters();
        ASSERT_EQ(sm->getRequestFilters().size(), 1u);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(requestOf(sm, i)->numFrame, c.required);
            EXPECT_EQ(requestOf(sm, i)->numFramesToRequest, c.required + 2);
            // The largest count a document can give is 64, which asks for 66 with the two extra
            // frames. The ring's limit therefore has to stay at 66 or above for this to hold.
            EXPECT_LE(requestOf(sm, i)->numFramesToRequest, KyvRingBufferThread::kHostRequestFramesMax);
        }
    }
}

// A row count no reader bounded (a record built in code) is held at the int32
// limit where the two extra frames are added, not wrapped to a negative count
// that asks for nothing: the ring refuses it with its line.
TEST_F(KyvStateMachineFusionTest, PrepareRequestFilters_WhenARowCountWasNeverBounded_HoldsTheAskedCountAtItsLimit) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    smConfig().lowlightFusionConfig.framesRequired = 4;
    smConfig().lowlightFusionConfig.useReprocess = false;
    mManager.lux = 20.0f;
    // Built in code, so the 0..64 check of parseJson is not on the path and the limit value
    // reaches the addition itself.
    const auto sm = lowLight(fusionRecord({row(100, kMax, 0)}, {row(100, kMax, 10)}));
    sm->prepareRequestFilters();
    ASSERT_EQ(sm->getRequestFilters().size(), 1u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(requestOf(sm, i)->numFrame, kMax);
        // Adding 2 to the largest int32 would overflow, which is undefined for signed integers.
        // The sum stops at the limit, so the asked count equals the required one here.
        EXPECT_EQ(requestOf(sm, i)->numFramesToRequest, kMax);
    }
}

// The scene's lux is a detail line of both fusions.
TEST_F(KyvStateMachineFusionTest, PrepareRequestFilters_WhenTheStateMachineBitVaries_LogsTheLuxAsADetailLine) {
    smConfig().lowlightFusionConfig.framesRequired = 4;
    smConfig().pscsFusionConfig.framesRequired = 4;
    mManager.lux = 20.0f;
    // With the bit clear neither line may appear, and with it set each machine writes its own line
    // once. The PS/CS machine is built without adapters, which shows that the line does not depend
    // on fusion rows.
    for (const uint32_t mask : {0u, static_cast<uint32_t>(KYV_LOGDD_STATE_MACHINE)}) {
        SCOPED_TRACE(mask);
        test::ScopedDebugMask debug(mask);
        LogCollector log(ANDROID_LOG_DEBUG);
        lowLight(fusionRecord({row(100, 8, 0)}, {row(100, 6, 10)}))->prepareRequestFilters();
        sp<KyvStateMachinePsCsFusion>::make(2, mSequence.get(), KyvStateMachineBase::AlgParamsList{})
                ->prepareRequestFilters();
        EXPECT_EQ(log.count("KyvStateMachineLowLightFusion: prepareRequestFilters: Current lux = 20.00"),
                  mask != 0 ? 1u : 0u);
        EXPECT_EQ(log.count("KyvStateMachinePsCsFusion: prepareRequestFilters: Current lux = 20.00"),
                  mask != 0 ? 1u : 0u);
    }
}

// Preparation returns nothing, so a failure shows in two ways: no filter is installed and an error
// line gives the reason.
TEST_F(KyvStateMachineFusionTest, PrepareRequestFilters_WhenAPreconditionFails_InstallsNoFilter) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* line;
    } cases[] = {
        {"no history near the touch", [&] { mManager.history = std::make_shared<KyvFrameHist>(nullptr); },
         "KyvStateMachineLowLightFusion: prepareRequestFilters: unable to retrieve frame for time 20000000000"},
        {"one camera only", [&] { mManager.config()->addStream(kMono, KYV_STREAM_TYPE_COLOR); },
         "KyvStateMachineLowLightFusion: prepareRequestFilters: Need to configure for dual camera case"},
    };
    for (const Case& c : cases) {
        // The changes add up, as the cases share one fixture. The second case still runs with the
        // empty history of the first, so its line also shows that the dual-camera check is
        // reported when the frame lookup could not succeed. Reordering the cases would lose that.
        c.arrange();
        LogCollector log(ANDROID_LOG_ERROR);
        const auto sm = lowLight(fusionRecord({row(100, 8, 0)}, {row(100, 6, 10)}));
        sm->prepareRequestFilters();
        EXPECT_TRUE(sm->getRequestFilters().empty()) << c.name;
        EXPECT_TRUE(log.contains(c.line)) << c.name << "\n" << ::testing::PrintToString(log.lines());
    }
}

TEST_F(KyvStateMachineFusionTest, InstallDualFilter_WhenTheFilterBuiltNothing_InstallsItAndSelectsNothing) {
    const auto sm = lowLight(nullptr);
    auto empty = sp<KyvRequestFilterDual>::make(sm.get(), nullptr, KYV_FILTER_DUAL);
    std::unordered_map<std::string, Kyv_customAsfWnr_t> none;
    // The call reports success although no request comes of it, so an empty filter cannot be told
    // from a filled one by this status.
    ASSERT_EQ(empty->constructRequest({"0", kMono}, 4, 6, true, true, false, true, none, true, false, true, false),
              0);
    LogCollector log(ANDROID_LOG_ERROR);
    EXPECT_TRUE(sm->installBuilt(empty));
    EXPECT_EQ(sm->getRequestFilters().size(), 1u);
    EXPECT_EQ(log.countContaining("missing"), 0u);
    // Processing finds nothing to select: no candidate, and the shot goes on.
    EXPECT_EQ(sm->processRequestFilters(), KYV_OK);
    EXPECT_TRUE(sm->getCandidateFrames().empty());
    EXPECT_TRUE(log.contains("KyvStateMachineLowLightFusion: processRequestFilters: No frames found in request filter"));
}

TEST_F(KyvStateMachineFusionTest, ProcessRequestFilters_TakesTheFirstRequestsCleanPairsAsCandidates) {
    const auto sm = lowLight(fusionRecord({row(100, 8, 0)}, {row(100, 6, 10)}));
    sm->prepareRequestFilters();
    ASSERT_EQ(sm->getRequestFilters().size(), 1u);
    std::vector<sp<KyvFrameData_t>> pairs;
    for (int i = 0; i < 4; ++i) pairs.push_back(pairAt(kTouchUp + 100'000'000 * (i + 1)));
    // Both requests get the same four pairs. Reading both would offer every pair twice, so the
    // candidate count tells whether the first request alone was used.
    for (size_t r = 0; r < 2; ++r) {
        for (const auto& frame : pairs) requestOf(sm, r)->frames.push_back(frame);
    }
    // Has to come before the processing, which leaves out frames already dirty for this instance.
    // Of the pairs 0 to 3, number 2 drops out, so the third candidate is pair 3.
    sm->dirtyCandidates({pairs[2]}, true);

    ASSERT_EQ(sm->processRequestFilters(), KYV_OK);

    const auto& candidates = sm->getCandidateFrames();
    ASSERT_EQ(candidates.size(), 3u);  // the first request only, less the dirty pair
    EXPECT_EQ(candidates[2]->mTimestamp.load(), pairs[3]->mTimestamp.load());
    // Taken frames are dirty for this instance from now on.
    EXPECT_TRUE(pairs[0]->isDirty(1));
}

// The reprocess request of each camera, by camera id.
std::map<std::string, std::shared_ptr<Kyv_reprocess_request_t>> reprocessRequests(const sp<KyvStateMachineBase>& sm) {
    // Two requests for one camera would collapse into one entry here, the later replacing the
    // earlier. The caller therefore compares the number of filters on its own as well.
    std::map<std::string, std::shared_ptr<Kyv_reprocess_request_t>> requests;
    for (const auto& filter : sm->getReprocessFilters()) {
        EXPECT_EQ(filter->getRequests().size(), 1u);
        for (const auto& request : filter->getRequests()) requests[request->cameraId] = request;
    }
    return requests;
}

TEST_F(KyvStateMachineFusionTest, PrepareReprocessFilters_ByReprocessSetting_ExpectsEachCamerasChosenCount) {
    KyvEngine engine(&mManager.host);  // never started: the filters only name it
    struct Case {
        const char* name;
        bool useReprocess;
        bool withEngine;
        bool tuned;  // the request filters chose the counts first
        std::map<std::string, int32_t> expected;  // frames by camera; empty: no filter
    } cases[] = {
        {"not reprocessing", false, true, true, {}},
        {"the counts the fusion rows chose", true, true, true, {{"0", 8}, {kMono, 6}}},
        {"before any choice: frames-required", true, true, false, {{"0", 4}, {kMono, 4}}},
        {"no engine", true, false, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        smConfig().lowlightFusionConfig.framesRequired = 4;
        smConfig().lowlightFusionConfig.useReprocess = c.useReprocess;
        const auto sm = lowLight(fusionRecord({row(100, 8, 0)}, {row(100, 6, 10)}));
        // This step stores the counts 8 and 6 by camera. Without it prepareReprocessFilters finds
        // no choice and uses frames-required, 4 for each camera.
        if (c.tuned) sm->prepareRequestFilters();
        // The lux comes from the fake manager; the filters need an engine.
        mManager.engine = c.withEngine ? &engine : nullptr;
        sm->prepareReprocessFilters();
        // The engine is a local of this test while the manager belongs to the fixture and lives
        // longer. Clearing the pointer right after use, ahead of the ASSERTs that may leave the
        // test, keeps the manager from holding a dangling one.
        mManager.engine = nullptr;
        const auto requests = reprocessRequests(sm);
        ASSERT_EQ(sm->getReprocessFilters().size(), c.expected.size());
        for (const auto& [camera, frames] : c.expected) {
            SCOPED_TRACE(camera);
            ASSERT_EQ(requests.count(camera), 1u);
            const Kyv_reprocess_request_t& request = *requests.at(camera);
            EXPECT_TRUE(request.valid);
            EXPECT_EQ(request.filterType, 1);
            // Each camera expects its own count, 8 and 6, unlike the request filters, where both
            // cameras share the 8.
            EXPECT_EQ(request.numFrame, frames);
            // The frames come back tagged for this job and instance, with
            // high-quality edge and noise reduction.
            EXPECT_TRUE(request.jobIdValid && request.instanceIdValid);
            EXPECT_EQ(request.jobId, 0xB0000u);
            EXPECT_EQ(request.instanceId, 1u);
            EXPECT_TRUE(request.checkEdge && request.checkNr);
            EXPECT_EQ(request.edge, 2);
            EXPECT_EQ(request.nr, 2);
        }
    }
}

TEST_F(KyvStateMachineFusionTest, UpdateReprocessFilters_WhenTheCountChanges_RetunesByFrameCount) {
    KyvEngine engine(&mManager.host);
    smConfig().lowlightFusionConfig.framesRequired = 4;
    smConfig().lowlightFusionConfig.useReprocess = true;
    // By lux the key camera takes the 8-frame row; by count 5 the row before
    // the first whose count is at most 5.
    const auto sm = lowLight(fusionRecord({row(100, 8, 0), row(200, 6, 30), row(300, 4, 50)}, {row(100, 6, 10)}));
    sm->prepareRequestFilters();
    mManager.engine = &engine;
    sm->prepareReprocessFilters();
    mManager.engine = nullptr;
    const auto filters = sm->getReprocessFilters();
    ASSERT_EQ(filters.size(), 2u);
    // Looks the request up again on each call, so the checks see its state after the latest
    // update. The empty pointer at the end spells out its type because a lambda's returns must all
    // deduce the same one.
    auto requestOfCamera = [&](const std::string& camera) {
        for (const auto& filter : filters) {
            for (const auto& request : filter->getRequests()) {
                if (request->cameraId == camera) return request;
            }
        }
        return std::shared_ptr<Kyv_reprocess_request_t>();
    };
    ASSERT_NE(requestOfCamera("0"), nullptr);
    EXPECT_EQ(requestOfCamera("0")->numFrame, 8);
    EXPECT_EQ(requestOfCamera(kMono)->numFrame, 6);
    expectEntry(sm->getCustomAsfWnr("0", false), overrideOf(1, 2));

    // The count is unchanged, so only the timestamps are replaced and the entry chosen by lux
    // stays. Choosing by count would give base 0 no chance to be told apart from a wrong retune
    // unless the override is compared, as it is below.
    sm->updateReprocessFilters("0", 8, {11, 12});
    EXPECT_EQ(requestOfCamera("0")->numFrame, 8);
    EXPECT_EQ(requestOfCamera("0")->timestamps, (std::list<int64_t>{11, 12}));
    expectEntry(sm->getCustomAsfWnr("0", false), overrideOf(1, 2));

    // The new count 5 differs from 8 and triggers the retune. The request and getNumFrames take
    // the 5 itself, not the 6 of the row chosen, while that row's base 30 supplies the pre indexes
    // 31 and 32 and the post indexes 33 and 34.
    sm->updateReprocessFilters("0", 5, {21, 22, 23, 24, 25});
    EXPECT_EQ(requestOfCamera("0")->numFrame, 5);
    EXPECT_EQ(requestOfCamera("0")->timestamps.size(), 5u);
    EXPECT_EQ(sm->getNumFrames("0"), 5);
    expectEntry(sm->getCustomAsfWnr("0", false), overrideOf(31, 32));
    expectEntry(sm->getCustomAsfWnr("0", true), overrideOf(33, 34));
    EXPECT_EQ(requestOfCamera(kMono)->numFrame, 6);  // the other camera is left alone
}

TEST_F(KyvStateMachineFusionTest, GetCustomAsfWnr_WhenReadBesideTheTablesReaders_NeverAddsEntries) {
    const auto sm = lowLight(fusionRecord({row(100, 8, 0)}, {row(100, 6, 10)}));
    sm->prepareRequestFilters();
    // Holds the second thread back until the main thread is about to start its own loop, so that
    // the two loops are likely to overlap.
    std::atomic<bool> go{false};
    // The reprocess stage asks for cameras the tables may not hold while
    // another thread reads them: lookups must not insert.
    std::thread absent([&] {
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < 200; ++i) {
            // A fresh name each time, so a lookup that inserted would change the table on each of
            // the 200 calls while the main thread reads it, which is a data race. A camera that is
            // not held yields an entry with both halves off.
            const Kyv_customAsfWnr_t entry = sm->getCustomAsfWnr("absent-" + std::to_string(i), i % 2 == 0);
            EXPECT_FALSE(entry.asfEnable || entry.wnrEnable);
        }
    });
    go.store(true);
    for (int i = 0; i < 200; ++i) {
        expectEntry(sm->getCustomAsfWnr("0", false), overrideOf(1, 2));
        EXPECT_EQ(sm->getNumFrames(kMono), 6);
    }
    // The thread uses sm and go by reference, so it must end before they go out of scope. A
    // std::thread destroyed while still joinable would also terminate the program.
    absent.join();
}

// ---- PS/CS fusion.

class KyvStateMachinePsCsFusionTest : public KyvStateMachineFusionTest {
protected:
    // The product's stabiliser record: its version settings (rows up to
    // lux 10: 6 frames, post NR 3 / ASF 1; up to 40: 5; up to 100: 4).
    std::shared_ptr<const Kyv_DISConfig_Vndr2_t> stabiliser() {
        // The cast gives null if the configuration holds no such record or one of another type.
        // The burst test asserts on it first, since the other steps depend on its rows.
        std::shared_ptr<const KyvAlgParametersBase> param;
        mManager.config()->getParametersByID(param, KYV_ALGO_PHOTO_SOLID);
        return std::dynamic_pointer_cast<const Kyv_DISConfig_Vndr2_t>(param);
    }
    // Either adapter can be left out, to test the machine without it. The algorithm list passed in
    // is empty, so the adapters in play are the ones appended here.
    sp<TestPsCs> psCs(bool withStabiliser, const std::shared_ptr<Kyv_QCClearSight_t>& record) {
        auto sm = sp<TestPsCs>::make(1, mSequence.get(), KyvStateMachineBase::AlgParamsList{});
        if (withStabiliser) sm->installAdapter(sp<KyvAlgMorphoPhotoSolidConfig>::make(sm.get(), stabiliser()));
        if (record) sm->installAdapter(sp<KyvAlgClearSightConfig>::make(sm.get(), record));
        return sm;
    }
};

TEST_F(KyvStateMachinePsCsFusionTest, PrepareRequestFilters_TakesTheBurstFromTheStabiliserRow) {
    ASSERT_NE(stabiliser(), nullptr);
    ASSERT_NE(stabiliser()->asVersion5(), nullptr);
    struct Case {
        const char* name;
        bool withStabiliser;
        int32_t framesRequired;
        float lux;
        bool useReprocess;
        // The required count is the smaller of frames-required and the stabiliser row's frames. At
        // lux 5 the row has 6, so 8 drops to 6 but 4 stays 4; at lux 50 the row of 4 applies. Two
        // more are asked for unless reprocessing. Without the adapter, 8 stays.
        int32_t required, asked;
        uint8_t postAsf, postWnr;
    } cases[] = {
        {"row of 6 below 8", true, 8, 5.0f, false, 6, 8, 1, 3},
        {"row of 6 below 8, reprocessing", true, 8, 5.0f, true, 6, 6, 1, 3},
        {"row of 4 below 8", true, 8, 50.0f, false, 4, 6, 2, 1},
        {"row of 6 never raises 4", true, 4, 5.0f, false, 4, 6, 1, 3},
        {"no stabiliser adapter", false, 8, 5.0f, false, 8, 10, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        smConfig().pscsFusionConfig.framesRequired = c.framesRequired;
        smConfig().pscsFusionConfig.useReprocess = c.useReprocess;
        mManager.lux = c.lux;
        // The fusion rows' own frame counts are not used.
        const auto sm = psCs(c.withStabiliser, fusionRecord({row(100, 12, 0)}, {row(100, 2, 10)}));
        sm->prepareRequestFilters();
        ASSERT_EQ(sm->getRequestFilters().size(), 1u);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(requestOf(sm, i)->numFrame, c.required);
            EXPECT_EQ(requestOf(sm, i)->numFramesToRequest, c.asked);
        }
        const Kyv_dynamicRowSelection_t params = sm->getFrameStackingParams();
        EXPECT_EQ(params.postAsfIndex, c.postAsf);
        EXPECT_EQ(params.postWnrIndex, c.postWnr);
        // Although the fusion rows' counts are passed over, their post indexes are still taken: 3
        // and 4 for the key camera, 13 and 14 for the mono one. The stabiliser's post indexes are
        // kept apart in the stacking parameters until the fusion outcome is known.
        expectEntry(sm->getCustomAsfWnr("0", true), overrideOf(3, 4));
        expectEntry(sm->getCustomAsfWnr(kMono, true), overrideOf(13, 14));
    }
}

TEST_F(KyvStateMachinePsCsFusionTest, FilterAndSelection_WhenEmptyOrMissing_WriteTheLowLightFusionLines) {
    const auto record = fusionRecord({row(100, 8, 0)}, {row(100, 6, 10)});
    struct Case {
        const char* name;
        sp<KyvStateMachineBase> sm;
        const char* tag;
        const char* feature;
        // Both machines accept the candidates in the same way. They differ in whether the number
        // of candidates is written at error priority, which the collector in this loop listens
        // for.
        bool countsCandidates;  // "candidates size" at error priority
    } cases[] = {
        {"low light", lowLight(record), "KyvStateMachineLowLightFusion", "low light fusion",
         true},
        // The PS/CS machine's lines name the feature it shares its dual steps with.
        {"pscs", psCs(true, record), "KyvStateMachinePsCsFusion", "low light fusion", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const sp<KyvStateMachineBase>& sm = c.sm;
        const std::string prefix = std::string(c.tag) + ": ";
        LogCollector log(ANDROID_LOG_ERROR);
        // Without a filter there is nothing to read.
        EXPECT_EQ(sm->processRequestFilters(), KYV_OBJECT_MISSING);
        EXPECT_TRUE(log.contains(prefix + "processRequestFilters: invalid " + c.feature +
                                 " filter request count: 0"));
        // After the dual filter, an empty selection picks nothing.
        sm->prepareRequestFilters();
        ASSERT_EQ(sm->getFilterId(), static_cast<uint32_t>(KYV_FILTER_DUAL));
        EXPECT_EQ(sm->frameSelection({}), nullptr);
        EXPECT_TRUE(log.contains(prefix + "frameSelection: invalid collected frame count for " + c.feature + ": 0"));
        // Counts the two lines checked above and shows that no third one was written. It has to
        // stand before the next processing, which may add lines of its own.
        EXPECT_EQ(log.countContaining("low light fusion"), 2u) << ::testing::PrintToString(log.lines());
        // The pairs of the first request become the candidates.
        std::vector<sp<KyvFrameData_t>> pairs{pairAt(kTouchUp + 100'000'000), pairAt(kTouchUp + 200'000'000)};
        for (size_t r = 0; r < 2; ++r) {
            for (const auto& frame : pairs) requestOf(sm, r)->frames.push_back(frame);
        }
        ASSERT_EQ(sm->processRequestFilters(), KYV_OK);
        EXPECT_EQ(sm->getCandidateFrames().size(), 2u);
        EXPECT_TRUE(pairs[1]->isDirty(1));
        EXPECT_EQ(log.contains(prefix + "frameSelection: candidates size=2"), c.countsCandidates);
        // Read again, the pairs taken are left out under the feature's tag.
        ScopedDebugMask detail(KYV_LOGDD_STATE_MACHINE);
        // A second collector without a priority argument, since the skip lines are detail lines
        // that the one for errors would not show.
        LogCollector all;
        sm->processRequestFilters();
        // The first pass made both pairs dirty for this instance, so the same frames are now
        // skipped. Two lines and not four, because the second request holding the same pairs is
        // not read.
        EXPECT_EQ(all.countContaining(prefix + "processRequestFilters: Skip Frame - dirty ts="), 2u)
                << ::testing::PrintToString(all.lines());
    }
}

// Preparation leaves the fusion row's post entry in place. getAlgResults, given the fusion
// adapter, keeps it if the fusion worked; otherwise it replaces the key camera's entry with the
// stabiliser's table and the current post indexes.
TEST_F(KyvStateMachinePsCsFusionTest, GetAlgResults_WhenTheFusionOutcomeVaries_ChoosesTheKeyCamerasPostEntry) {
    const uint64_t stabiliserTable = stabiliser()->cppTableId;
    struct Case {
        const char* name;
        uint8_t fusionStatus;
        int32_t merged;       // post indexes after the merge; 0: as preparation left them
        Row keyRow;
        // The wnr half comes first in the braces. At lux 5 the stabiliser row has post NR 3 and
        // ASF 1, which is what the third case expects; in the second case setPostIndexes(5) has
        // overwritten both with 5.
        Kyv_customAsfWnr_t expected;
    } cases[] = {
        {"fused: the fusion row's post override", 1, 5, row(100, 4, 0), overrideOf(3, 4)},
        {"not fused after 5 merged frames", 0, 5, row(100, 4, 0),
         {true, stabiliserTable, 5, true, stabiliserTable, 5}},
        {"not fused, no merge: the stabiliser row's indexes", 0, 0, row(100, 4, 0),
         {true, stabiliserTable, 3, true, stabiliserTable, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        smConfig().pscsFusionConfig.framesRequired = 8;
        mManager.lux = 5.0f;
        const auto sm = psCs(true, fusionRecord({c.keyRow}, {row(100, 2, 10)}));
        sm->prepareRequestFilters();
        // Must follow the preparation, which writes the stabiliser row's post indexes and would
        // otherwise replace these.
        if (c.merged > 0) sm->setPostIndexes(static_cast<uint8_t>(c.merged));
        const sp<KyvAlgConfigBase> fusion = sm->findAlgorithmConfig(KYV_ALGO_CLEARSIGHT);
        // Stands in for the algorithm's run: the status is written straight into the output
        // parameters that getAlgResults reads from the adapter.
        static_cast<KyvAlgClearSightConfig*>(fusion.get())->getOutParams()->fusionStatus = c.fusionStatus;
        sm->getAlgResults(sm->findAlgorithmConfig(KYV_ALGO_PHOTO_SOLID));  // only the fusion adapter counts
        expectEntry(sm->getCustomAsfWnr("0", true), overrideOf(3, 4));
        sm->getAlgResults(fusion);
        expectEntry(sm->getCustomAsfWnr("0", true), c.expected);
        // The mono camera keeps its fusion entry whatever the outcome, as the switch to the
        // stabiliser's table concerns the key camera alone.
        expectEntry(sm->getCustomAsfWnr(kMono, true), overrideOf(13, 14));
    }
}

TEST_F(KyvStateMachinePsCsFusionTest, UpdatePostCPPParams_WhenAPostIndexIsZero_KeepsThatHalfsEnableFlag) {
    const auto sm = psCs(true, fusionRecord({row(100, 4, 0)}, {row(100, 2, 10)}));
    sm->prepareRequestFilters();
    Kyv_dynamicRowSelection_t params = sm->getFrameStackingParams();
    // Set after the preparation, so the key camera's entry already has its asf half enabled by the
    // fusion row. The update then writes the table and the index 0 but does not clear the flag,
    // even though overrideOf would treat an index of 0 as off.
    params.postAsfIndex = 0;
    sm->setFrameStackingParams(params);
    sm->getAlgResults(sm->findAlgorithmConfig(KYV_ALGO_CLEARSIGHT));
    const Kyv_customAsfWnr_t entry = sm->getCustomAsfWnr("0", true);
    EXPECT_TRUE(entry.asfEnable);
    EXPECT_EQ(entry.asfIndex, 0);
    EXPECT_EQ(entry.asfType, stabiliser()->cppTableId);
}

TEST_F(KyvStateMachinePsCsFusionTest, UpdatePostCPPParams_WhenNoStabiliserAdapter_KeepsTheFusionEntry) {
    const auto sm = psCs(false, fusionRecord({row(100, 4, 0)}, {row(100, 2, 10)}));
    sm->prepareRequestFilters();
    LogCollector log(ANDROID_LOG_ERROR);
    // The fusion adapter is present, so the update is attempted, but the stabiliser's table has no
    // source. The step logs an error and leaves the entry as the fusion row set it.
    sm->getAlgResults(sm->findAlgorithmConfig(KYV_ALGO_CLEARSIGHT));
    EXPECT_TRUE(log.contains("KyvStateMachinePsCsFusion: updatePostCPPParams: algorithm base null"));
    expectEntry(sm->getCustomAsfWnr("0", true), overrideOf(3, 4));
}

TEST_F(KyvStateMachinePsCsFusionTest, AddInputFrameDataToAlgs_HandsTheMergedRecordToTheFusionAdapter) {
    const auto sm = psCs(true, fusionRecord({row(100, 4, 0)}, {row(100, 2, 10)}));
    const sp<KyvFrameData_t> merged = pairAt(kTouchUp + 1);
    sm->addInputFrameDataToAlgs(merged);
    const auto records = sm->findAlgorithmConfig(KYV_ALGO_CLEARSIGHT)->getInputFramesData();
    ASSERT_EQ(records.size(), 1u);
    // Compares the pointers, so the adapter must hold the very record it was handed and not a copy
    // of it.
    EXPECT_EQ(records.front(), merged);
    LogCollector log(ANDROID_LOG_ERROR);
    // A null record ends in an error line naming the method and does not stop the test.
    sm->addInputFrameDataToAlgs(nullptr);
    EXPECT_TRUE(log.contains("KyvStateMachinePsCsFusion: addInputFrameDataToAlgs: frameData is null"));
}

}  // namespace
}  // namespace kyv
