// Tests of the image-refiner adapter: over a table of recording fakes (calls, order, statuses) and over the engine library.
#include "KyvMorphoRefinerConfig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "KyvAlgConfigFactory.h"
#include "KyvCameraMetadata.h"
#include "KyvCameraTags.h"
#include "KyvFrameData.h"
#include "KyvLogCollector.h"
#include "KyvSnapshotEvent.h"
#include "KyvTestFrames.h"
#include "KyvTestJson.h"
#include "android/log.h"

namespace kyv {
namespace {

// What the fake engine was asked, and what it answers. One test at a time.
struct FakeEngine {
    // Names in the order the entries were reached. Tests compare the whole list, so a missing,
    // extra or swapped call fails them.
    std::vector<std::string> calls;
    std::map<std::string, int32_t> results;  // by call name; 0 when absent
    // Returned as it is by getBufferSize, bypassing results. A negative value plays the part of an
    // engine error.
    int32_t bufferSize = 4096;
    // Written through the out pointer of getMergeStatus. It is apart from the call's own return
    // value, so a call can succeed and still report a failed merge.
    int32_t mergeStatus = 0;
    struct Added {
        int64_t exposure;
        int32_t iso;
        int32_t first;
        int32_t width;
    };
    // One entry per addImageEx call, kept even when the configured answer for that call is a
    // failure.
    std::vector<Added> added;

    // Records the call before looking up the answer, so a call that is made to fail still appears
    // in calls. Lookup uses find() because operator[] would add an entry for each name asked.
    int32_t answer(const std::string& call) {
        calls.push_back(call);
        auto it = results.find(call);
        return it == results.end() ? 0 : it->second;
    }
};
// The table entries are lambdas without captures and can hold no state, so they reach the current
// fake through this pointer. It must be set before an entry is called; the fixture sets and clears
// it.
FakeEngine* gFake = nullptr;

// A fake entry that records its name and answers the configured result.
#define KYV_FAKE(name, ...)                                            \
    [](morpho_ImageRefiner*, __VA_ARGS__) -> int32_t { return gFake->answer(#name); }

MorphoRefineFunctionTable fakeTable() {
    MorphoRefineFunctionTable t;
    // Written out because this entry takes no engine handle, which the macro puts first in its
    // parameter list, and because it answers bufferSize.
    t.getBufferSize = [](const morpho_ImageRefiner_InitParam*) -> int32_t {
        gFake->calls.push_back("getBufferSize");
        return gFake->bufferSize;
    };
    t.initialize = [](morpho_ImageRefiner*, void*, int32_t, const morpho_ImageRefiner_InitParam*) -> int32_t {
        return gFake->answer("initialize");
    };
    t.setMode = KYV_FAKE(setMode, int32_t);
    t.setOutputImageEx = KYV_FAKE(setOutputImageEx, const morpho_ImageDataEx*);
    t.start = KYV_FAKE(start, int32_t, int32_t, int32_t);
    // Copies the values out during the call, so a test can check them after prepare() without
    // relying on the image descriptor still existing.
    t.addImageEx = [](morpho_ImageRefiner*, const morpho_ImageDataEx* image, int64_t exposure, int32_t iso,
                      int32_t first) -> int32_t {
        gFake->added.push_back({exposure, iso, first, image->width});
        return gFake->answer("addImageEx");
    };
    // The macro needs at least one parameter after the handle, so entries that take only the
    // handle are spelled out.
    t.process = [](morpho_ImageRefiner*) -> int32_t { return gFake->answer("process"); };
    t.finalize = [](morpho_ImageRefiner*) -> int32_t { return gFake->answer("finalize"); };
    // The status is written even when the answer is a failure, so a test sets the two
    // independently.
    t.getMergeStatus = [](morpho_ImageRefiner*, int32_t* status) -> int32_t {
        *status = gFake->mergeStatus;
        return gFake->answer("getMergeStatus");
    };
    // From here on the recorded name is the runtime parameter's key, without the "set" prefix.
    // That lets one list of names serve as JSON keys, expected calls and the name looked for in
    // the failure log.
    t.setSharpnessSortingEnabled = KYV_FAKE(SharpnessSortingEnabled, int32_t);
    t.setGhostMapSharingEnabled = KYV_FAKE(GhostMapSharingEnabled, int32_t);
    t.setExposureFusionFaceCareEnabled = KYV_FAKE(ExposureFusionFaceCareEnabled, int32_t);
    t.setMfnrFaceCareEnabled = KYV_FAKE(MfnrFaceCareEnabled, int32_t);
    t.setCameraMotionThreshold = KYV_FAKE(CameraMotionThreshold, double);
    t.setMfnrMaxNumMergedImages = KYV_FAKE(MfnrMaxNumMergedImages, int32_t);
    t.setMfnrMaxNumMergedImagesList = KYV_FAKE(MfnrMaxNumMergedImagesList, const int32_t*, int32_t);
    t.setMfnrGhostRemovalStrength = KYV_FAKE(MfnrGhostRemovalStrength, double);
    t.setMfnrGhostRemovalStrengthForFace = KYV_FAKE(MfnrGhostRemovalStrengthForFace, double);
    t.setMfnrTexturePreservationLevel = KYV_FAKE(MfnrTexturePreservationLevel, int32_t);
    t.setLumaNoiseReductionTable = KYV_FAKE(LumaNoiseReductionTable, const float*, int32_t);
    t.setLumaNoiseReductionTables = KYV_FAKE(LumaNoiseReductionTables, const float*, int32_t);
    t.setLumaNoiseReductionCoeff = KYV_FAKE(LumaNoiseReductionCoeff, float);
    t.setChromaNoiseReductionTable = KYV_FAKE(ChromaNoiseReductionTable, const int32_t*, int32_t);
    t.setChromaNoiseReductionCoeff = KYV_FAKE(ChromaNoiseReductionCoeff, float);
    t.setChromaNoiseReductionIteration = KYV_FAKE(ChromaNoiseReductionIteration, int32_t);
    t.setMfnrSaturationCompensationLevel = KYV_FAKE(MfnrSaturationCompensationLevel, int32_t);
    t.setMfnrLuminanceGain = KYV_FAKE(MfnrLuminanceGain, double);
    t.setMfnrColorGamma = KYV_FAKE(MfnrColorGamma, double);
    t.setMfnrContrastStrength = KYV_FAKE(MfnrContrastStrength, int32_t);
    t.setGhostRemovalStrength = KYV_FAKE(GhostRemovalStrength, double);
    t.setGhostRateThreshold = KYV_FAKE(GhostRateThreshold, double);
    t.setColorEnhancementLevels = KYV_FAKE(ColorEnhancementLevels, double, double);
    t.setSharpnessEnhancementLevel = KYV_FAKE(SharpnessEnhancementLevel, int32_t);
    t.setWeakUvNrRefWeights = KYV_FAKE(WeakUvNrRefWeights, const double*);
    t.setWeakUvNrStrength = KYV_FAKE(WeakUvNrStrength, double);
    t.setWeakUvNrIteration = KYV_FAKE(WeakUvNrIteration, int32_t);
    t.setSharpnessEvaluationRect = KYV_FAKE(SharpnessEvaluationRect, int32_t, int32_t, int32_t, int32_t);
    t.setSyntheticEvStop = KYV_FAKE(SyntheticEvStop, double);
    return t;
}
#undef KYV_FAKE

// Every runtime parameter, in the order the adapter applies them.
const char* const kAllParameters = R"({
    "SharpnessSortingEnabled": 1, "GhostMapSharingEnabled": 0, "ExposureFusionFaceCareEnabled": 1,
    "MfnrFaceCareEnabled": 1, "CameraMotionThreshold": 0.5, "MfnrMaxNumMergedImages": 4,
    "MfnrMaxNumMergedImagesList": [2, 3, 4], "MfnrGhostRemovalStrength": 0.7,
    "MfnrGhostRemovalStrengthForFace": 0.3, "MfnrTexturePreservationLevel": 2,
    "LumaNoiseReductionTable": [0.5, 1.5], "LumaNoiseReductionCoeff": 1.0, "ChromaNoiseReductionTable": [1, 2],
    "ChromaNoiseReductionCoeff": 0.5, "ChromaNoiseReductionIteration": 2, "MfnrSaturationCompensationLevel": 1,
    "MfnrLuminanceGain": 1.1, "MfnrColorGamma": 2.2, "MfnrContrastStrength": 3, "GhostRemovalStrength": 0.6,
    "GhostRateThreshold": 0.4, "ColorEnhancementLevels": [1.0, 2.0], "SharpnessEnhancementLevel": 5,
    "WeakUvNrRefWeights": [0.2, 0.3, 0.5], "WeakUvNrStrength": 0.8, "WeakUvNrIteration": 1})";
// The same 26 names in the same order as the keys above; the two must be changed together.
// LumaNoiseReductionTables, SharpnessEvaluationRect and SyntheticEvStop have fakes but no place
// here, so a call to one of them would break the comparison.
const std::vector<std::string> kAllSetters = {
        "SharpnessSortingEnabled", "GhostMapSharingEnabled", "ExposureFusionFaceCareEnabled", "MfnrFaceCareEnabled",
        "CameraMotionThreshold", "MfnrMaxNumMergedImages", "MfnrMaxNumMergedImagesList", "MfnrGhostRemovalStrength",
        "MfnrGhostRemovalStrengthForFace", "MfnrTexturePreservationLevel", "LumaNoiseReductionTable",
        "LumaNoiseReductionCoeff", "ChromaNoiseReductionTable", "ChromaNoiseReductionCoeff",
        "ChromaNoiseReductionIteration", "MfnrSaturationCompensationLevel", "MfnrLuminanceGain", "MfnrColorGamma",
        "MfnrContrastStrength", "GhostRemovalStrength", "GhostRateThreshold", "ColorEnhancementLevels",
        "SharpnessEnhancementLevel", "WeakUvNrRefWeights", "WeakUvNrStrength", "WeakUvNrIteration"};

// A record for id with the given runtime parameters (an object text, may be empty).
std::shared_ptr<const Kyv_Morpho_Refiner_t> makeRecord(Kyv_algorithms_e id, const std::string& runtime = "") {
    // The id decides both the section name, "hdr" or "frame-stack", and the flag given to the
    // parser. The two have to agree for the section to be the one asked for.
    const bool hdr = id == KYV_ALGO_MORPHO_REFINER_HDR;
    // The object is left open here so that the runtime parameters can be appended as one more
    // member before the closing brace.
    std::string part = R"({"enable": true, "max-num-input-images": 6, "max-num-evs": 3)";
    if (!runtime.empty()) part += R"(, "runtime-params": )" + runtime;
    part += "}";
    const std::string text = R"({"enable": true, "max-image-width": 64, "max-image-height": 48, "num-cores": 1, ")" +
                             std::string(hdr ? "hdr" : "frame-stack") + R"(": )" + part + "}";
    const rapidjson::Document doc = test::parseDoc(text);
    return Kyv_Morpho_Refiner_t::parseJson(id, hdr, doc, -1);
}

// Drops just the three calls around the engine's lifetime. Any other name stays in the result, so
// an unexpected start or process would show up as a mismatch.
std::vector<std::string> setterCalls(const std::vector<std::string>& calls) {
    std::vector<std::string> setters;
    for (const std::string& c : calls) {
        if (c != "getBufferSize" && c != "initialize" && c != "finalize") setters.push_back(c);
    }
    return setters;
}

// A capture record of camera "0" with a frame and, unless metadata is null, that capture result.
sp<KyvFrameData_t> inputRecord(const sp<KyvPixelFrameData>& frame, std::shared_ptr<KyvCameraMetadata> metadata) {
    auto record = sp<KyvFrameData_t>::make("0");
    // An absent item leaves its key out of the map instead of storing a null under it, which is
    // how a record without a capture result is made.
    if (frame != nullptr) record->mFullFrames.set("0", frame);
    if (metadata != nullptr) record->mCaptureResults.set("0", metadata);
    return record;
}

// A sensitivity or boost of 0 or less leaves that tag out, so exposureResult(20000, 0, 0) holds
// the exposure time alone.
std::shared_ptr<KyvCameraMetadata> exposureResult(int64_t exposure, int32_t sensitivity, int32_t boost) {
    auto result = std::make_shared<KyvCameraMetadata>();
    result->update<int64_t>(ANDROID_SENSOR_EXPOSURE_TIME, {exposure});
    if (sensitivity > 0) result->update<int32_t>(ANDROID_SENSOR_SENSITIVITY, {sensitivity});
    if (boost > 0) result->update<int32_t>(ANDROID_CONTROL_POST_RAW_SENSITIVITY_BOOST, {boost});
    return result;
}

class KyvMorphoRefinerConfigTest : public ::testing::Test {
protected:
    // Tests reset the fake by assigning to mFake, which keeps its address, so this pointer stays
    // good through their loops. Adapters local to a test body are destroyed before TearDown()
    // clears it, so their finalize call still finds the fake.
    void SetUp() override { gFake = &mFake; }
    void TearDown() override { gFake = nullptr; }

    sp<KyvMorphoRefinerConfig> makeAdapter(const std::string& runtime = "") {
        return sp<KyvMorphoRefinerConfig>::make(nullptr, makeRecord(KYV_ALGO_MORPHO_REFINER_DIS, runtime), &mTable);
    }

    FakeEngine mFake;
    const MorphoRefineFunctionTable mTable = fakeTable();
};

TEST_F(KyvMorphoRefinerConfigTest, Factory_WhenRecordIs23Or24_BuildsTheAdapterAsAlgorithm23) {
    size_t count = 0;
    const KyvAlgConfigRow* rows = kyvAlgConfigRows(count);
    for (Kyv_algorithms_e id : {KYV_ALGO_MORPHO_REFINER_HDR, KYV_ALGO_MORPHO_REFINER_DIS}) {
        const sp<KyvAlgConfigBase> adapter = kyvBuildAlgConfig(rows, count, nullptr, makeRecord(id));
        ASSERT_NE(adapter, nullptr) << id;
        EXPECT_NE(dynamic_cast<KyvMorphoRefinerConfig*>(adapter.get()), nullptr);
        // Both ids end in the same adapter, which reports the HDR id even when it was built from a
        // DIS record.
        EXPECT_EQ(adapter->getAlgorithmId(), KYV_ALGO_MORPHO_REFINER_HDR);
        EXPECT_EQ(adapter->getName(), "KYV_MORPHO_REFINER_ALG");
    }
    EXPECT_TRUE(mFake.calls.empty());
}

TEST_F(KyvMorphoRefinerConfigTest, Factory_WhenRecordIsMissing_StillBuildsTheAdapterSilently) {
    size_t count = 0;
    const KyvAlgConfigRow* rows = kyvAlgConfigRows(count);
    for (Kyv_algorithms_e id : {KYV_ALGO_MORPHO_REFINER_HDR, KYV_ALGO_MORPHO_REFINER_DIS}) {
        test::LogCollector errors(ANDROID_LOG_ERROR, "KyvStateMachineBase");
        // The base record carries the id and nothing else, so the factory can choose the row but
        // the adapter gets no refiner settings.
        const sp<KyvAlgConfigBase> adapter =
                kyvBuildAlgConfig(rows, count, nullptr, std::make_shared<KyvAlgParametersBase>(id));
        ASSERT_NE(dynamic_cast<KyvMorphoRefinerConfig*>(adapter.get()), nullptr) << id;
        // Read before init() runs, so only messages logged while building count.
        EXPECT_TRUE(errors.messages().empty()) << id;
        // Without its record the adapter reports at its own initialisation.
        EXPECT_EQ(adapter->init(), 12) << id;
    }
    EXPECT_TRUE(mFake.calls.empty());
}

TEST_F(KyvMorphoRefinerConfigTest, Init_WhenEngineCallsFail_ReturnsTheirStatusAndFinalizesOnlyAnInitialisedEngine) {
    struct Case {
        const char* name;
        bool withRecord;
        int32_t bufferSize;
        int32_t initializeResult;
        int32_t status;
        int32_t vendorResult;
        std::vector<std::string> calls;  // destruction included
    };
    // A negative buffer size gives status 7 and a failing initialize gives status 1, each with the
    // engine's raw value kept as the vendor result. The casts are needed because 0x80000004 does
    // not fit int32_t and a braced list rejects the narrowing.
    const Case cases[] = {
            {"no record", false, 4096, 0, 12, 0, {}},
            {"negative size", true, -5, 0, 7, -5, {"getBufferSize"}},
            {"initialize fails", true, 4096, static_cast<int32_t>(0x80000004), 1, static_cast<int32_t>(0x80000004),
             {"getBufferSize", "initialize"}},
            {"success", true, 4096, 0, 0, 0, {"getBufferSize", "initialize", "finalize"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mFake = FakeEngine{};
        mFake.bufferSize = c.bufferSize;
        mFake.results["initialize"] = c.initializeResult;
        {
            // The enclosing block ends the adapter's life before the calls are compared. That is
            // what lets the success case expect a finalize and the failed initialize case expect
            // none.
            auto adapter = sp<KyvMorphoRefinerConfig>::make(
                    nullptr, c.withRecord ? makeRecord(KYV_ALGO_MORPHO_REFINER_HDR) : nullptr, &mTable);
            EXPECT_EQ(adapter->init(), c.status);
            Kyv_AlgStatusMeta_t meta;
            EXPECT_EQ(adapter->getAlgStatusMeta(meta), 1);  // filled
            EXPECT_EQ(meta.statusName, "KYV_MORPHO_REFINER_ALG");
            EXPECT_EQ(meta.failed, c.status);
            EXPECT_EQ(meta.lastVendorResult, c.vendorResult);
            // After a failed initialisation no call reaches the engine.
            if (c.status != 0) {
                // Later steps answer 7 whatever init() returned, also in the case without a
                // record, where init() itself gave 12.
                EXPECT_EQ(adapter->prepare(), 7);
                EXPECT_EQ(adapter->process(), 7);
            }
        }
        EXPECT_EQ(mFake.calls, c.calls);
    }
}

TEST_F(KyvMorphoRefinerConfigTest, Init_WithoutTable_Returns4AndCallsNothing) {
    // The null table is passed explicitly. Leaving the argument out, as the library tests below
    // do, makes the adapter use the real engine library.
    auto adapter = sp<KyvMorphoRefinerConfig>::make(nullptr, makeRecord(KYV_ALGO_MORPHO_REFINER_HDR), nullptr);
    EXPECT_EQ(adapter->init(), 4);
    EXPECT_EQ(adapter->prepare(), 4);
    EXPECT_EQ(adapter->process(), 4);
}

TEST_F(KyvMorphoRefinerConfigTest, SetRuntimeParams_AppliesEveryKeyInItsOrderAndSkipsMisshapenPairs) {
    struct Case {
        const char* name;
        std::string runtime;
        std::vector<std::string> setters;
    };
    std::vector<std::string> withoutPairs;
    for (const std::string& s : kAllSetters) {
        // Keeps the order of the full list. Setters after a misshapen value are still expected,
        // since such a value is skipped and does not end the run.
        if (s != "ColorEnhancementLevels" && s != "WeakUvNrRefWeights") withoutPairs.push_back(s);
    }
    std::string misshapen = kAllParameters;
    // The lengths 10 and 15 are those of the searched texts. If the text in kAllParameters
    // changes, find() returns npos and replace() throws. The result has three levels where two are
    // taken, and two weights where three are taken.
    misshapen.replace(misshapen.find("[1.0, 2.0]"), 10, "[1.0, 2.0, 3.0]");
    misshapen.replace(misshapen.find("[0.2, 0.3, 0.5]"), 15, "[0.2, 0.3]");
    // In the last case a string stands where a number is due and an array where a single value is
    // due. Both are passed over, and the valid key after them is still applied.
    const Case cases[] = {
            {"none", "", {}},
            {"all", kAllParameters, kAllSetters},
            {"three levels, two weights", misshapen, withoutPairs},
            {"mistyped values skipped", R"({"MfnrMaxNumMergedImages": "four", "GhostRateThreshold": [1],
                                            "WeakUvNrIteration": 2})",
             {"WeakUvNrIteration"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mFake = FakeEngine{};
        auto adapter = makeAdapter(c.runtime);
        EXPECT_EQ(adapter->init(), 0);
        EXPECT_EQ(setterCalls(mFake.calls), c.setters);
    }
}

TEST_F(KyvMorphoRefinerConfigTest, SetRuntimeParams_WhenASetterFails_StopsThereAndInitStillSucceeds) {
    // One plain number, one pair and one array of three, so that stopping is checked for each of
    // these shapes.
    for (const char* failing : {"MfnrGhostRemovalStrength", "ColorEnhancementLevels", "WeakUvNrRefWeights"}) {
        SCOPED_TRACE(failing);
        mFake = FakeEngine{};
        mFake.results[failing] = 0x80000001;
        auto adapter = makeAdapter(kAllParameters);
        test::LogCollector errors(ANDROID_LOG_ERROR, "KyvMorphoRefinerConfig");

        EXPECT_EQ(adapter->init(), 0);

        std::vector<std::string> expected;
        for (const std::string& s : kAllSetters) {
            // The failing name is added before the break because the fake records a call before it
            // answers, so the refused setter is the last one seen.
            expected.push_back(s);
            if (s == failing) break;
        }
        EXPECT_EQ(setterCalls(mFake.calls), expected);
        EXPECT_EQ(errors.countContaining("init, failed to set runtime param"), 1u);
        EXPECT_EQ(errors.countContaining(std::string("failed to set ") + failing + ", err=80000001"), 1u);
        // The fake still refuses the same setter, so a direct call reports the failure that init()
        // only logs. It comes last because it adds further calls and log lines.
        EXPECT_FALSE(adapter->setRuntimeParamToMorpho());
    }
}

TEST_F(KyvMorphoRefinerConfigTest, Prepare_AddsEachUsableInputWithItsExposureAndIso) {
    auto adapter = makeAdapter();
    ASSERT_EQ(adapter->init(), 0);
    adapter->addOutputFrame(test::makeFlatFrame(0, 64, 48));
    uint8_t lumaOnly[64 * 48] = {};
    // A frame with a luma plane and no chroma. It has a valid capture result, so the missing plane
    // is what gets it skipped, and prepare() still succeeds without it.
    const auto y8 = KyvPixelFrameData::createInternalFromExternal(KYV_BUFFER_TYPE_EXTERNAL, 2, KYV_COLOR_SPACE_Y8, 9,
                                                                  lumaOnly, nullptr, 64, 48, 64, 0);
    ASSERT_NE(y8, nullptr);
    adapter->addInputFrameData(KyvAlgConfigBase::FrameDataList{
            inputRecord(test::makeFlatFrame(10, 64, 48), nullptr),                         // no capture result
            inputRecord(test::makeFlatFrame(20, 64, 48), exposureResult(30000, 401, 150)),  // ISO 601
            inputRecord(y8, exposureResult(40000, 200, 100)),                               // cannot be converted
            inputRecord(test::makeFlatFrame(30, 64, 48), exposureResult(20000, 0, 0)),      // tags missing: 100
    });

    EXPECT_EQ(adapter->prepare(), 0);

    ASSERT_EQ(mFake.added.size(), 2u);
    EXPECT_EQ(mFake.added[0].exposure, 30000);
    // 401 * 150 / 100 is 601.5 and the fraction is dropped. Dividing first would give 4 * 150 =
    // 600, so the value also pins the order of the arithmetic.
    EXPECT_EQ(mFake.added[0].iso, 601);
    // The flag marks the first frame added, not the first given: the record ahead of this one had
    // no capture result and was skipped.
    EXPECT_EQ(mFake.added[0].first, 1);
    EXPECT_EQ(mFake.added[1].exposure, 20000);
    EXPECT_EQ(mFake.added[1].iso, 100);
    EXPECT_EQ(mFake.added[1].first, 0);
    EXPECT_EQ(mFake.added[1].width, 64);
    Kyv_AlgStatusMeta_t meta;
    adapter->getAlgStatusMeta(meta);
    EXPECT_EQ(meta.inputFramesGiven, 2);     // frames added
    EXPECT_EQ(meta.inputFramesRequired, 4);  // frames given
}

// A capture result that holds an array where one value is expected gives the
// array's first element, as every other reader of the accessor takes it,
// with the accessor's warning.
TEST_F(KyvMorphoRefinerConfigTest, Prepare_WhenTheExposureTagsHoldArrays_TakesTheirFirstElements) {
    auto adapter = makeAdapter();
    ASSERT_EQ(adapter->init(), 0);
    adapter->addOutputFrame(test::makeFlatFrame(0, 64, 48));
    auto result = std::make_shared<KyvCameraMetadata>();
    // The second elements would give a different answer, 800 * 50 / 100 = 400 with an exposure of
    // 5, against the expected 400 * 150 / 100 = 600 with 30000.
    result->update<int64_t>(ANDROID_SENSOR_EXPOSURE_TIME, {30000, 5});
    result->update<int32_t>(ANDROID_SENSOR_SENSITIVITY, {400, 800});
    result->update<int32_t>(ANDROID_CONTROL_POST_RAW_SENSITIVITY_BOOST, {150, 50});
    adapter->addInputFrameData(
            KyvAlgConfigBase::FrameDataList{inputRecord(test::makeFlatFrame(20, 64, 48), result)});
    test::LogCollector log(ANDROID_LOG_WARN, "KYV_CameraMetadata");

    EXPECT_EQ(adapter->prepare(), 0);

    ASSERT_EQ(mFake.added.size(), 1u);
    EXPECT_EQ(mFake.added[0].exposure, 30000);
    EXPECT_EQ(mFake.added[0].iso, 600);
    // One warning for each of the three tags read as a single value.
    EXPECT_EQ(log.countContaining("get: Array type found when getting single entry"), 3u);
}

TEST_F(KyvMorphoRefinerConfigTest, Prepare_WhenFramesOrCallsFail_ReturnsTheStatus) {
    struct Case {
        const char* name;
        bool output;
        bool input;
        const char* failing;
        int32_t status;
    };
    // Status 11 stands for a missing frame on either side, found without any call being made to
    // fail. Each refused engine call gives 7, whichever call it was.
    const Case cases[] = {
            {"no output", false, true, nullptr, 11},
            {"no input record", true, false, nullptr, 11},
            {"setMode", true, true, "setMode", 7},
            {"setOutputImageEx", true, true, "setOutputImageEx", 7},
            {"start", true, true, "start", 7},
            {"addImageEx", true, true, "addImageEx", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The adapter of the previous round is already destroyed here, so its finalize call went
        // to the old list and does not leak into this one.
        mFake = FakeEngine{};
        if (c.failing != nullptr) mFake.results[c.failing] = 0x80000002;
        auto adapter = makeAdapter();
        ASSERT_EQ(adapter->init(), 0);
        if (c.output) adapter->addOutputFrame(test::makeFlatFrame(0, 64, 48));
        if (c.input) adapter->addInputFrameData(inputRecord(test::makeFlatFrame(9, 64, 48), exposureResult(1, 100, 100)));

        EXPECT_EQ(adapter->prepare(), c.status);

        Kyv_AlgStatusMeta_t meta;
        adapter->getAlgStatusMeta(meta);
        // A missing frame is answered, not recorded; a refused call is both.
        EXPECT_EQ(meta.failed, c.failing != nullptr ? c.status : 0);
        EXPECT_EQ(meta.lastVendorResult, c.failing != nullptr ? static_cast<int32_t>(0x80000002) : 0);
        // The frame counts are only set once every record went through.
        EXPECT_EQ(meta.inputFramesGiven, 0);
        EXPECT_EQ(meta.inputFramesRequired, 0);
    }
}

TEST_F(KyvMorphoRefinerConfigTest, Process_ReportsMergeStatusAsWarningAndCallFailuresAs7) {
    struct Case {
        const char* name;
        int32_t processResult;
        int32_t statusResult;
        int32_t mergeStatus;
        int32_t status;
        int32_t recordedMerge;
        int32_t recordedVendor;
        int frames;   // frames added at prepare
        bool warned;  // "merge failed" as a warning
    };
    // A merge status other than 0 does not fail process(): it returns 0, logs a warning and keeps
    // the value in algStatus. Only a refused call gives 7, and then the merge status stays 0 and
    // the call's result is recorded.
    const Case cases[] = {
            {"merged", 0, 0, 0, 0, 0, 0, 2, false},
            {"merge status 1", 0, 0, 1, 0, 1, 0, 2, true},
            {"two frames, only the first usable", 0, 0, 2, 0, 2, 0, 2, true},
            {"status call fails", 0, -3, 0, 7, 0, -3, 2, true},
            {"process fails", static_cast<int32_t>(0x80000000), 0, 0, 7, 0, static_cast<int32_t>(0x80000000), 2,
             false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mFake = FakeEngine{};
        mFake.results["process"] = c.processResult;
        mFake.results["getMergeStatus"] = c.statusResult;
        // The merge status is simply what the fake is told to answer; it is not worked out from
        // the frames added.
        mFake.mergeStatus = c.mergeStatus;
        auto adapter = makeAdapter();
        ASSERT_EQ(adapter->init(), 0);
        adapter->addOutputFrame(test::makeFlatFrame(0, 64, 48));
        for (int k = 0; k < c.frames; ++k) {
            adapter->addInputFrameData(inputRecord(test::makeFlatFrame(9, 64, 48), exposureResult(1, 100, 100)));
        }
        ASSERT_EQ(adapter->prepare(), 0);
        // Made after prepare(), so only messages from process() are counted.
        test::LogCollector log(ANDROID_LOG_WARN, "KyvMorphoRefinerConfig");

        EXPECT_EQ(adapter->process(), c.status);
        EXPECT_EQ(log.countContaining("merge failed"), c.warned ? 1u : 0u);

        Kyv_AlgStatusMeta_t meta;
        adapter->getAlgStatusMeta(meta);
        EXPECT_EQ(meta.algStatus, c.recordedMerge);
        EXPECT_EQ(meta.lastVendorResult, c.recordedVendor);
        EXPECT_EQ(meta.failed, c.status);
    }
    const Kyv_eventStamp_t event{};
    // Each line uses a new adapter that was never initialised, so the answer 3 does not depend on
    // the engine's state.
    EXPECT_EQ(makeAdapter()->processDoSnapshot(event), 3);
    EXPECT_EQ(makeAdapter()->processCancelSnapshot(event), 3);
}

// ---- Over the engine library itself.

TEST(KyvMorphoRefinerLibrary, Load_ResolvesEveryEntryPointOnceForTheProcess) {
    test::LogCollector logs(0, "KyvMorphoRefinerConfig");
    MorphoRefineFunctionTable loaded;
    ASSERT_EQ(MorphoRefineFunctionTable::Load(&loaded), 0);
    // One line per entry point: 29 setters from SharpnessSortingEnabled to SyntheticEvStop in the
    // fake table, plus the nine other entries. Adding an entry point changes this number. The
    // count is read before get(), which may do a load of its own and log the same lines.
    EXPECT_EQ(logs.countContaining("Load: dlsym morpho_ImageRefiner_"), 38u);
    EXPECT_EQ(logs.countContaining("Load: load success for libmorpho_image_refiner.so"), 1u);
    EXPECT_NE(loaded.setSyntheticEvStop, nullptr);
    EXPECT_EQ(MorphoRefineFunctionTable::Load(nullptr), 4);
    const MorphoRefineFunctionTable* table = MorphoRefineLib::get();
    ASSERT_NE(table, nullptr);
    // The same pointer on a second call shows that the table is shared and not built anew for each
    // caller.
    EXPECT_EQ(MorphoRefineLib::get(), table);
    EXPECT_EQ(table->getMergeStatus, loaded.getMergeStatus);
}

TEST(KyvMorphoRefinerLibrary, Capture_WhenBurstOfOneExposure_ReducesNoiseIntoTheOutput) {
    // The same size as the maximum width and height in makeRecord().
    constexpr int32_t kW = 64, kH = 48;
    // A checkerboard of 8 by 8 blocks with luma 60 and 160 over neutral chroma. At (8, 0) the sum
    // of block indices is 1, giving 160; at (8, 8) it is 2, giving 60.
    auto clean = [](int32_t x, int32_t y, bool chroma) {
        return static_cast<uint8_t>(chroma ? 128 : 60 + ((x / 8 + y / 8) % 2) * 100);
    };
    // The fixed seed makes the noise repeat from run to run with the same standard library.
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0.0, 8.0);
    auto adapter = sp<KyvMorphoRefinerConfig>::make(nullptr, makeRecord(KYV_ALGO_MORPHO_REFINER_DIS));
    ASSERT_EQ(adapter->init(), 0);
    const sp<KyvPixelFrameData> output = test::makeFlatFrame(0, kW, kH);
    adapter->addOutputFrame(output);
    std::vector<sp<KyvPixelFrameData>> inputs;
    // Six frames fill the max-num-input-images of 6 in the record. All carry the same exposure and
    // ISO, so they differ only in noise.
    for (int i = 0; i < 6; ++i) {
        inputs.push_back(test::makeNv12Frame(kW, kH, kW, [&](int32_t x, int32_t y, bool chroma) {
            // Clamped before the cast because noise can push a value outside 0 to 255, where the
            // conversion to uint8_t would wrap or be undefined.
            return static_cast<uint8_t>(std::lround(std::fmin(std::fmax(clean(x, y, chroma) + noise(rng), 0.0), 255.0)));
        }));
        adapter->addInputFrameData(inputRecord(inputs.back(), exposureResult(10000000, 400, 100)));
    }

    ASSERT_EQ(adapter->prepare(), 0);
    ASSERT_EQ(adapter->process(), 0);

    // Root mean square distance of the luma plane from the clean pattern. Indexing with y * kW + x
    // needs rows without padding.
    auto error = [&](const sp<KyvPixelFrameData>& f) {
        const uint8_t* luma = f->getLumaBuffer()->getData();
        double sum = 0.0;
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < kW; ++x) sum += std::pow(luma[y * kW + x] - clean(x, y, false), 2);
        return std::sqrt(sum / (kW * kH));
    };
    // Averaging six frames with independent noise divides it by the square root of 6, about 2.4,
    // so a factor of 2 leaves some margin. An output left at luma 0 would miss by far, with an
    // error of about 121.
    EXPECT_LE(error(output) * 2.0, error(inputs[0]));
}

}  // namespace
}  // namespace kyv
