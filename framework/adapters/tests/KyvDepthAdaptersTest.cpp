// Tests of the depth adapters' construction and prepare steps: create running the construction hooks, the refocus-image adapter (record into In parameters, faces and orientation, lens tags) and the BS depth-effect adapter (capture values, f-number, debug scale override).
#include "KyvAlgBSDepthEffectConfig.h"
#include "KyvAlgDDMConfig.h"
#include "KyvAlgDepthConfig.h"
#include "KyvAlgRefocusImageConfig.h"

#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "KyvAdapterTestSupport.h"
#include "KyvCameraTags.h"
#include "KyvConfig.h"
#include "KyvDebugGlobals.h"
#include "KyvEngineTestSupport.h"
#include "KyvFrameData.h"
#include "KyvFrameHist.h"
#include "KyvLogCollector.h"
#include "KyvTestFrames.h"
#include "KyvVendorData.h"
#include "KyvVendorDataReader.h"
#include "Kyv_DebugParams_config_t.h"
#include "Kyv_QCDDM_t.h"
#include "android/log.h"

namespace kyv {
namespace {

using Tag = KyvVendorDataReader::Kyv_tiffTag_t;
using test::LogCollector;

// refocusRecord puts this name in its record and the tests look for it in the In parameters, so a
// name found there can only have come from the record.
constexpr const char* kRefocusLibrary = "libarcsoft_dcir.so";
// The text has two lines, and the prepare test compares it whole, so a calibration cut at the
// first line break would be noticed.
constexpr const char* kCalibration = "Calibration OTP format version = 3\nBaseline distance = 25.4 mm\n";

// Builds a fresh record per call, so a test may change its fields without touching another test's.
// Depth is on whatever the argument; only rendering varies. The angle 270 and the rotation flag
// differ from zero on purpose: a zero in the In parameters then means that the setting was not
// taken over.
std::shared_ptr<Kyv_ArcsoftRefocus_param_t> refocusRecord(bool render) {
    auto record = std::make_shared<Kyv_ArcsoftRefocus_param_t>();
    record->libName = kRefocusLibrary;
    record->depthParam.depthEnable = true;
    record->renderEnable.store(render);
    record->sensorDegree = 270;
    record->rotateDepthmap = true;
    return record;
}

// Renders the maker note part of the vendor data to bytes and reads it back with the TIFF parser,
// so the tests check what a reader of the file would get. An empty rendering gives an empty map
// without calling the parser. Entries are keyed by id: of two tags with the same id the later one
// wins, so the map's size counts distinct ids.
std::map<uint16_t, Tag> tagsOf(const KyvVendorData& data) {
    const std::vector<uint8_t> rendered = data.renderInto(KyvVendorData::KYV_VENDOR_DATA_MAKERNOTE);
    std::vector<Tag> tags;
    // ASSERT_EQ returns without a value and does not compile in a function that returns one.
    // EXPECT_EQ records the failure and the map is built from whatever was parsed.
    if (!rendered.empty()) { EXPECT_EQ(KyvVendorDataReader::parseTiff(rendered.data(), rendered.size(), tags), 0); }
    std::map<uint16_t, Tag> byId;
    for (const Tag& tag : tags) byId[tag.id] = tag;
    return byId;
}

// ---------------------------------------------------------------- construction

// Only create builds a depth adapter, so none can skip its construction steps.
static_assert(!std::is_constructible_v<KyvAlgDDMConfig, KyvStateMachineBase*, std::shared_ptr<Kyv_QCDDM_t>>);
static_assert(!std::is_constructible_v<KyvAlgRefocusImageConfig, KyvStateMachineBase*,
                                       std::shared_ptr<Kyv_ArcsoftRefocus_param_t>>);

// A depth adapter that writes down which construction hooks ran.
class ProbeDepthAdapter : public KyvAlgDepthConfig {
public:
    using Record = Kyv_QCDDM_t;
    // The key is passed straight on to the base class. The probe borrows the algorithm id and the
    // debug index of the depth-map adapter, so it needs no slot of its own in the debug flag
    // array.
    ProbeDepthAdapter(ConstructionKey key, KyvStateMachineBase* owner, std::shared_ptr<Kyv_QCDDM_t> config)
        : KyvAlgDepthConfig(key, owner, std::move(config),
                            {KYV_ALGO_DDM, "Probe-Config", "ProbeDepthAdapter", KyvAlgDDMConfig::kDebugIndex, false}) {}
    // Holds the hook names in call order. The vector belongs to this class and comes to life only
    // after the base constructor has finished, so the hooks have to run after construction: a call
    // from the base constructor would find neither the vector nor, by the rules of virtual
    // dispatch, these overrides.
    std::vector<std::string> mHooks;

private:
    void initWrapper() override { mHooks.push_back("initWrapper"); }
    // The test builds only the child, so this entry must not show up there; if it did, the
    // dispatch would have stopped one class too early. The null wrapper also shows that create
    // still hands out an adapter when the hook makes none.
    sp<KyvAlgorithmWrapperBase> makePluginWrapper() override {
        mHooks.push_back("makePluginWrapper");
        return nullptr;
    }
    // The probe's test ends after create, so these four overrides only answer success or nothing.
    int32_t setupFrames(const FrameList&) override { return 0; }
    int32_t prepareParams(const Kyv_DepthParams_t&, const FrameList&) override { return 0; }
    sp<KyvPixelFrameData> depthMapResult() const override { return nullptr; }
    void writeMetadata(const std::shared_ptr<Kyv_DepthParams_t>&) override {}
};

// One step further down: its own makePluginWrapper.
class ProbeDepthAdapterChild : public ProbeDepthAdapter {
public:
    using ProbeDepthAdapter::ProbeDepthAdapter;

private:
    // Records a text of its own and does not call the parent's version, so one run of the hook
    // leaves exactly one entry that tells which class answered.
    sp<KyvAlgorithmWrapperBase> makePluginWrapper() override {
        mHooks.push_back("child makePluginWrapper");
        return nullptr;
    }
};

TEST(KyvDepthAdapterConstructionTest, Create_WhenAdaptersOverrideTheConstructionHooks_RunsTheMostDerivedOnes) {
    struct Case {
        const char* name;
        std::shared_ptr<Kyv_QCDDM_t> record;
        // The expected calls in order: the vectors are compared whole, so an extra, missing or
        // swapped hook fails the row.
        std::vector<std::string> hooks;
    };
    const Case cases[] = {
            {"with a record", std::make_shared<Kyv_QCDDM_t>(), {"initWrapper", "child makePluginWrapper"}},
            {"without a record: no In and Out objects", nullptr, {"child makePluginWrapper"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The owner is null in both rows, so construction has to work without a state machine.
        // Without a record initWrapper is left out, yet the plug-in hook still runs.
        const sp<ProbeDepthAdapterChild> adapter = KyvAlgDepthConfig::create<ProbeDepthAdapterChild>(nullptr, c.record);
        EXPECT_EQ(adapter->mHooks, c.hooks);
        // The vendor data object exists in both rows, even where there is no record to build In
        // and Out objects from.
        EXPECT_NE(adapter->getVendorData(), nullptr);
    }
}

// An adapter that reaches no engine takes none of the request's settings
// from its record: no library name for the wrapper to open, no depth-map
// rotation, both parts off.
TEST(KyvDepthAdapterConstructionTest, RefocusConstruct_WhenNoEngineIsReached_TakesNoRequestSettings) {
    // The record asks for rendering, depth, rotation and a library, so the zeros and the empty
    // name below cannot be mistaken for its own values.
    const auto adapter = KyvAlgDepthConfig::create<KyvAlgRefocusImageConfig>(nullptr, refocusRecord(true));
    ASSERT_NE(adapter->getInParams(), nullptr);
    const KyvArcsoftRefocusImageParams& in = *adapter->getInParams();
    // The overall switch is on even here; only the switches of the two parts, depth and render,
    // stay off.
    EXPECT_EQ(in.enable, 1);
    EXPECT_EQ(in.libName, "");
    EXPECT_EQ(in.rotateDepthmap, 0);
    EXPECT_EQ(in.depthParams.enable, 0);
    EXPECT_EQ(in.depthParams.sensorDegree, 0);
    EXPECT_EQ(in.renderParams.enable, 0);
}

// A started engine and one job of a state machine whose adapters reach it.
class KyvDepthAdaptersTest : public ::testing::Test, public test::EngineFixtureBase {
protected:
    // The engine has to be initialised before it is started, and a fatal failure in either step
    // keeps the test body from running. The stream is added last, under the key "0" by which
    // inputRecord files its capture result.
    void SetUp() override {
        ASSERT_EQ(init(), 0);
        ASSERT_EQ(start(), 0);
        mEngine->getConfig()->addStream("0", KYV_STREAM_TYPE_COLOR);  // the key stream
    }
    // Runs after the test body has ended, so the captures and adapters local to a test are already
    // gone when the engine stops.
    void TearDown() override { mEngine->stop(); }

    // Primary and auxiliary inputs and outputs of 64 x 48 for adapter.
    static void giveFrames(KyvAlgConfigBase& adapter, int outputs) {
        adapter.addInputFrame(test::makeFlatFrame(0x80, 64, 48));
        adapter.addAltInputFrame(test::makeFlatFrame(0x80, 64, 48));
        // A refocus adapter needs two outputs when it renders and one when it only makes the depth
        // map.
        for (int i = 0; i < outputs; ++i) adapter.addOutputFrame(test::makeFlatFrame(0, 64, 48));
    }
};

TEST_F(KyvDepthAdaptersTest, RefocusConstruct_WhenRenderIsOnOrOff_AsksForOneMoreOutputAndFillsTheInParameters) {
    // The adapters get a plain pointer to this capture's state machine, so the capture stands
    // outside the loop and outlives them. Its number must come back as the instance id of the
    // depth parameters.
    test::TestCapture capture(mEngine.get(), 0x60000);
    for (bool render : {true, false}) {
        SCOPED_TRACE(render ? "render" : "no render");
        auto adapter =
                KyvAlgDepthConfig::create<KyvAlgRefocusImageConfig>(capture.stateMachine.get(), refocusRecord(render));
        EXPECT_EQ(adapter->getAlgorithmId(), KYV_ALGO_ARCSOFT_REFOCUS);
        EXPECT_EQ(adapter->getName(), "RefocusImage-Config");
        ASSERT_NE(adapter->getWrapper(), nullptr);
        // One output is for the depth map, the second for the rendered image: 2 with rendering, 1
        // without.
        EXPECT_EQ(adapter->getRequiredOutputs(), render ? 2 : 1);
        const KyvArcsoftRefocusImageParams& in = *adapter->getInParams();
        EXPECT_EQ(in.enable, 1);
        EXPECT_EQ(in.libName, kRefocusLibrary);
        EXPECT_EQ(in.rotateDepthmap, 1);
        EXPECT_EQ(in.depthParams.enable, 1);
        EXPECT_EQ(in.depthParams.sensorDegree, 270);
        EXPECT_EQ(in.depthParams.instanceId, 0x60000);
        EXPECT_EQ(in.renderParams.enable, render ? 1 : 0);
        // Nothing has been processed yet, so 6 is the status that the Out object carries from
        // construction on.
        EXPECT_EQ(adapter->getOutParams()->depth.status, 6);
    }
}

// The construction dumps the In parameters (five lines) and the Out
// parameters (two lines) of the depth-map and the refocus adapter, with their
// debug flag or without it.
TEST_F(KyvDepthAdaptersTest, DepthConstruct_WhateverTheDebugFlag_DumpsTheParameterObjects) {
    test::TestCapture capture(mEngine.get(), 0x60000);
    struct Case {
        const char* tag;
        int32_t debugIndex;
        // A function and not a finished adapter, because the dump happens during construction: the
        // debug flag must be set and the log collector running before the adapter is made.
        std::function<sp<KyvAlgDepthConfig>()> make;
        const char* in;
        const char* out;
    };
    // Each prefix ends in a colon and a space, and neither prefix of a row contains the other, so
    // the In and the Out lines are counted apart.
    const Case cases[] = {
        {"KyvAlgRefocusImageConfig", KyvAlgRefocusImageConfig::kDebugIndex,
         [&] {
             return KyvAlgDepthConfig::create<KyvAlgRefocusImageConfig>(capture.stateMachine.get(),
                                                                         refocusRecord(true));
         },
         "DEBUG_logInfo: KyvArcsoftRefocusImageParams: ", "DEBUG_logInfo: KyvArcsoftRefocusImageOutParams: "},
        {"KyvAlgDDMConfig", KyvAlgDDMConfig::kDebugIndex,
         [&] {
             return KyvAlgDepthConfig::create<KyvAlgDDMConfig>(capture.stateMachine.get(),
                                                                std::make_shared<Kyv_QCDDM_t>());
         },
         "DEBUG_logInfo: KyvDDMParams: ", "DEBUG_logInfo: KyvDDMOutParams: "},
    };
    for (const Case& c : cases) {
        for (bool debug : {true, false}) {
            SCOPED_TRACE(std::string(c.tag) + (debug ? " debug" : " quiet"));
            // The flags are global to the process, so a value left behind would reach the tests
            // that run later.
            std::atomic<int32_t>& flag = gKyvAlgorithmDebugFlags[c.debugIndex];
            // exchange sets the flag and returns the old value in one step, which is kept for
            // putting it back.
            const int32_t saved = flag.exchange(debug ? 1 : 0);
            LogCollector log(ANDROID_LOG_DEBUG, c.tag);
            const sp<KyvAlgDepthConfig> adapter = c.make();
            // Restored right after construction and before the first assertion: ASSERT_NE leaves
            // the test when it fails and would skip a later restore.
            flag = saved;
            ASSERT_NE(adapter, nullptr);
            EXPECT_EQ(log.countContaining(c.in), 5u);
            EXPECT_EQ(log.countContaining(c.out), 2u);
            // One of the two Out lines must show the state before any processing: not valid,
            // status 6.
            EXPECT_EQ(log.countContaining(std::string(c.out) + "depth: valid=0, status=6,"), 1u);
        }
    }
}

TEST_F(KyvDepthAdaptersTest, RefocusPrepare_WhenTheStateMachineFilledTheRecord_HandsItToThePlugIn) {
    test::TestCapture capture(mEngine.get(), 0x60000);
    auto record = refocusRecord(true);
    record->depthParam.otpCalibration = kCalibration;
    record->renderType.store(15);  // out of the table: logged, still passed on
    // The fraction is there to be seen: an intensity passed through an integer would arrive as 2.
    record->intensity.store(2.9f);
    // The first pair arrives as the focus point (10, 20), the second as the focus reference (64,
    // 48). All four numbers differ, so a swapped field is noticed.
    record->focusBlock = {10, 20, 64, 48, 0, 0};
    auto adapter = KyvAlgDepthConfig::create<KyvAlgRefocusImageConfig>(capture.stateMachine.get(), record);
    // The orientation 90 is set on the adapter and differs from the record's sensor angle of 270,
    // so the rotation checked below cannot have come from the wrong one.
    adapter->setOrientation(90);
    giveFrames(*adapter, 2);

    LogCollector log(ANDROID_LOG_ERROR);
    // The effect number outside the table costs an error line only; prepare still succeeds and 15
    // reaches the plug-in's parameters unchanged.
    EXPECT_EQ(adapter->prepare(), 0);
    EXPECT_TRUE(log.contains("KyvAlgRefocusImageConfig: translateRenderEffects:Invalid effects 15"));
    const KyvArcsoftRefocusImageParams& in = *adapter->getInParams();
    EXPECT_EQ(in.rotation, 90);
    EXPECT_EQ(in.depthParams.calibrationData, kCalibration);
    EXPECT_EQ(in.depthParams.sensorName, mEngine->getConfig()->getSensorName());
    EXPECT_TRUE(in.depthParams.scaleCropRotationDataPrimaryCamera.empty());
    EXPECT_TRUE(in.depthParams.scaleCropRotationDataAuxiliaryCamera.empty());
    EXPECT_EQ(in.renderParams.effectType, 15);
    EXPECT_FLOAT_EQ(in.renderParams.intensity, 2.9f);
    EXPECT_EQ(in.renderParams.focusPoint[0], 10);
    EXPECT_EQ(in.renderParams.focusPoint[1], 20);
    EXPECT_EQ(in.renderParams.focusReference[0], 64);
    EXPECT_EQ(in.renderParams.focusReference[1], 48);

    // The refocus configuration keeps its parsed lens values: four tags of
    // two zeros each, whatever the plug-in made of the flat pair.
    adapter->process();
    const std::map<uint16_t, Tag> tags = tagsOf(*adapter->getVendorData());
    for (uint16_t id : {0x7126, 0x7127, 0x7129, 0x713A}) {
        ASSERT_EQ(tags.count(id), 1u) << std::hex << id;
        const Tag& tag = tags.at(id);
        // Two floats of four bytes each make the eight bytes; the size is asserted first because
        // the copy below reads all of them.
        ASSERT_EQ(tag.payload.size(), 8u) << std::hex << id;
        float values[2];
        // Copied and not cast, since a byte buffer gives no promise of float alignment.
        std::memcpy(values, tag.payload.data(), sizeof(values));
        EXPECT_EQ(values[0], 0.0f);
        EXPECT_EQ(values[1], 0.0f);
    }
    // Together with the loop above this says that the four ids are there and no other.
    EXPECT_EQ(tags.size(), 4u);
}

TEST_F(KyvDepthAdaptersTest, RefocusPrepare_WhenRemovingTheBackground_SetsTheFlagsOfTheRequestedParts) {
    struct Case {
        bool render;
        bool removeBackground;
        uint8_t depthFlag;
        uint8_t renderFlag;
    };
    // Both flags need rendering and removal together. The last row asks for removal with rendering
    // off: the depth flag stays 0 although the record has the depth part switched on.
    const Case cases[] = {{true, true, 1, 1}, {true, false, 0, 0}, {false, true, 0, 0}};
    test::TestCapture capture(mEngine.get(), 0x60000);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "render " << c.render << " remove " << c.removeBackground);
        auto record = refocusRecord(c.render);
        record->removeBGinOrg.store(c.removeBackground);
        auto adapter = KyvAlgDepthConfig::create<KyvAlgRefocusImageConfig>(capture.stateMachine.get(), record);
        giveFrames(*adapter, 2);
        // The answer is not checked here; the rows are about the flags that prepare leaves in the
        // In parameters.
        adapter->prepare();
        EXPECT_EQ(adapter->getInParams()->depthParams.refocusMode, c.depthFlag);
        EXPECT_EQ(adapter->getInParams()->renderParams.removeBGinOrg, c.renderFlag);
        EXPECT_EQ(adapter->getInParams()->renderParams.enable, c.render ? 1 : 0);
    }
}

// Rows run in order over one history, each with a record of its own time
// holding one face of the 128 x 96 active array: the plug-in receives the
// faces in the 64 x 48 frame's pixels, or none when they do not map.
TEST_F(KyvDepthAdaptersTest, RefocusPrepare_WhenTheCaptureShowsAFace_HandsItInFramePixels) {
    struct Row {
        const char* name;
        int64_t time;
        // Given as left, top, width, height, right, bottom, so the second pair repeats what the
        // edges say: 32 + 64 = 96 and 24 + 48 = 72 in the zoom row. The empty braces mean all
        // zeros, a result without a crop.
        Kyv_Rect_t crop;
        // Left, top, right and bottom edges in frame pixels, unlike the crop, which also carries
        // width and height.
        std::vector<int32_t> rect;  // the face handed over; {} for none
        bool faceInResult = true;   // the record's result shows the face
    };
    // The face covers 32..64 by 24..48 on the sensor. With the whole array as crop, 128 pixels
    // shrink to 64, so each edge is halved: 16, 12, 32, 24. With the zoom the crop's corner (32,
    // 24) is taken off first, and its 64 x 48 pixels match the frame one to one: 0, 0, 32, 24. In
    // the last row the crop starts at 200, beyond the 128 columns of the array, so no face is
    // handed over.
    const Row rows[] = {
            {"crop of the whole array", 1000, {0, 0, 128, 96, 128, 96}, {16, 12, 32, 24}},
            // The frame's own result decides, not an older one that shows a face.
            {"own result without a face: none", 1500, {0, 0, 128, 96, 128, 96}, {}, false},
            {"two times zoom", 2000, {32, 24, 64, 48, 96, 72}, {0, 0, 32, 24}},
            {"no crop region: none in sensor pixels", 3000, {}, {}},
            {"crop outside the active array: none", 4000, {200, 150, 64, 48, 264, 198}, {}},
    };
    ASSERT_EQ(mHost->openSession(mEngine.get()).first, 0);
    test::TestCapture capture(mEngine.get(), 0x60000);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<Kyv_Rect_t> shown;
        if (row.faceInResult) shown.push_back({32, 24, 32, 24, 64, 48});
        // The record joins the history before prepare looks for it. Records of earlier rows stay
        // there, which is what lets the second row show that an older face is not picked up.
        mEngine->getFrameHist()->addFrameData(test::keyResultRecord(row.time, shown, row.crop, 1.0f));
        auto adapter =
                KyvAlgDepthConfig::create<KyvAlgRefocusImageConfig>(capture.stateMachine.get(), refocusRecord(false));
        auto input = test::makeFlatFrame(0x80, 64, 48);
        // The timestamp ties the frame to this row's record. Only the first input carries it, as
        // that is the frame the faces are taken from.
        input->setTimestamp(row.time);
        adapter->addInputFrame(input);
        adapter->addAltInputFrame(test::makeFlatFrame(0x80, 64, 48));
        adapter->addOutputFrame(test::makeFlatFrame(0, 64, 48));
        adapter->prepare();
        const std::vector<camera_face_t>& faces = adapter->getWrapper()->getFaceInfo();
        if (row.rect.empty()) {
            EXPECT_TRUE(faces.empty());
        } else {
            // Fatal, because the next check reads the first element.
            ASSERT_EQ(faces.size(), 1u);
            EXPECT_EQ((std::vector<int32_t>{faces[0].rect[0], faces[0].rect[1], faces[0].rect[2], faces[0].rect[3]}),
                      row.rect);
        }
    }
    mHost->closeSession(mEngine.get());
}

TEST_F(KyvDepthAdaptersTest, RefocusPrepare_WhenTheFirstInputFrameIsMissing_AnswersNotReady) {
    test::TestCapture capture(mEngine.get(), 0x60000);
    auto adapter =
            KyvAlgDepthConfig::create<KyvAlgRefocusImageConfig>(capture.stateMachine.get(), refocusRecord(true));
    adapter->addInputFrame(sp<KyvPixelFrameData>());  // counted, but nothing to take the faces from
    // giveFrames is not used, since it would add a real first input. The other frames are
    // complete, two outputs for depth and render, so that the missing frame alone explains the
    // answer.
    adapter->addAltInputFrame(test::makeFlatFrame(0x80, 64, 48));
    adapter->addOutputFrame(test::makeFlatFrame(0, 64, 48));
    adapter->addOutputFrame(test::makeFlatFrame(0, 64, 48));
    LogCollector log(ANDROID_LOG_ERROR);
    EXPECT_EQ(adapter->prepare(), KYV_NOT_READY);
    EXPECT_TRUE(log.contains("KyvAlgRefocusImageConfig: prepare: no input frame to take the faces from"));
}

// ---------------------------------------------------------------- BS depth effect

std::shared_ptr<Kyv_BSDepthEffectConfig_t> bsRecord() {
    auto record = std::make_shared<Kyv_BSDepthEffectConfig_t>();
    record->mEnable = true;
    // The level is an index from zero into this table: level 2 gives the third entry, 2.8, which
    // the test expects as f-number.
    record->mBlurToFnum = {1.4f, 2.0f, 2.8f, 4.0f};
    record->mBokehLevel = 2;
    // Larger than the four entries of the table; the expected f-number still follows from the
    // level alone.
    record->mNumBokehLevel = 7;
    record->mTouchPoint[0] = 30;
    record->mTouchPoint[1] = 12;
    // The scale that holds when the debug mask asks for none.
    record->mScaleImage = 1.0f;
    record->mOrientation = 90;
    return record;
}

// The key stream's capture values of a BS capture's input record.
sp<KyvFrameData_t> inputRecord(const std::shared_ptr<const KyvVendorTagTable>& tags, bool exposure, bool iso,
                               bool dac, float dacValue = 312.0f) {
    sp<KyvFrameData_t> record = sp<KyvFrameData_t>::make("0");
    auto result = std::make_shared<KyvCameraMetadata>();
    // The table has to be in place before the values are written, as the lens position below is a
    // vendor tag whose numeric id comes from it.
    result->setVendorTagTable(tags);
    // A flag that is off leaves the entry out altogether, which differs from an entry of zero:
    // prepare then has to report it as missing. The exposure time is in nanoseconds, as Android
    // defines it.
    if (exposure) result->update<int64_t>(ANDROID_SENSOR_EXPOSURE_TIME, {33'000'000});
    if (iso) result->update<int32_t>(ANDROID_SENSOR_SENSITIVITY, {400});
    if (dac) result->update<float>(KYV_VENDOR_TAG_CONTROL_DAC_INFO, {dacValue});
    record->mCaptureResults.set("0", result);
    return record;
}

TEST_F(KyvDepthAdaptersTest, BSPrepare_WhenACaptureValueIsMissing_FailsNamingIt) {
    auto tags = std::make_shared<KyvVendorTagTable>();
    (*tags)[KYV_VENDOR_TAG_CONTROL_DAC_INFO] = 0x80020000;
    struct Case {
        bool exposure, iso, dac;
        const char* line;
    };
    // Exactly one value is missing per row, so the log line must name that one.
    const Case cases[] = {
            {false, true, true, "KyvAlgBSDepthEffectConfig: prepare: Cannot get ACAMERA_SENSOR_EXPOSURE_TIME"},
            {true, false, true, "KyvAlgBSDepthEffectConfig: prepare: Cannot get ACAMERA_SENSOR_SENSITIVITY"},
            {true, true, false, "KyvAlgBSDepthEffectConfig: prepare: Cannot get QCOM_CONTROL_DAC_INFO"},
    };
    test::TestCapture capture(mEngine.get(), 0x60000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Unlike the refocus adapter, this one is made directly through its constructor, not
        // through create.
        auto adapter = sp<KyvAlgBSDepthEffectConfig>::make(capture.stateMachine.get(), bsRecord());
        ASSERT_NE(adapter->getAlgWrapper(), nullptr);
        giveFrames(*adapter, 2);
        adapter->addInputFrameData(inputRecord(tags, c.exposure, c.iso, c.dac));
        LogCollector log(ANDROID_LOG_ERROR);
        EXPECT_EQ(adapter->prepare(), KYV_FAILED);
        // The answer KYV_FAILED also comes from a disabled adapter, so the log line is what proves
        // the reason. On a mismatch the collected lines are printed.
        EXPECT_TRUE(log.contains(c.line)) << ::testing::PrintToString(log.lines());
    }
}

TEST_F(KyvDepthAdaptersTest, BSPrepare_WhenTheCaptureValuesAreThere_FillsExposureFNumberFocusAndScale) {
    auto tags = std::make_shared<KyvVendorTagTable>();
    (*tags)[KYV_VENDOR_TAG_CONTROL_DAC_INFO] = 0x80020000;
    struct Case {
        int32_t debugMask3;  // bit 0 dumps, bits 1-3 scale in quarter steps
        float scale;
        uint8_t dump;
    };
    // For 0x6 bit 0 is clear, so no dump; bits 1-3 hold 3, and three quarter steps above 1 give
    // 1.75. For 0x1 only the dump is switched on and the scale stays at the record's 1.0.
    const Case cases[] = {{0, 1.0f, 0}, {0x1, 1.0f, 1}, {0x6, 1.75f, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.debugMask3);
        const std::shared_ptr<Kyv_DebugParams_config_t> debug = mEngine->getConfig()->getDebugParamsConfig();
        ASSERT_NE(debug, nullptr);
        // Set before the capture and the adapter are made, so the mask holds whichever of their
        // steps reads it.
        debug->setDebugParamMask(c.debugMask3, 3);
        test::TestCapture capture(mEngine.get(), 0x60000);
        auto adapter = sp<KyvAlgBSDepthEffectConfig>::make(capture.stateMachine.get(), bsRecord());
        giveFrames(*adapter, 2);
        adapter->addInputFrameData(inputRecord(tags, true, true, true));
        adapter->prepare();  // the plug-in refuses without calibration; the In parameters are filled first
        const KyvBSDepthEffectWrapperParams& in = *adapter->getInParams();
        // 33,000,000 ns divided by 1000 gives 33000, so the plug-in's exposure time is in
        // microseconds.
        EXPECT_EQ(in.expTime, 33000);
        EXPECT_EQ(in.iso, 400);
        EXPECT_EQ(in.dacVal, 312);
        EXPECT_FLOAT_EQ(in.fNumber, 2.8f);
        EXPECT_EQ(in.orientation, 90);
        EXPECT_EQ(in.focus[0], 30);
        EXPECT_EQ(in.focus[1], 12);
        EXPECT_FLOAT_EQ(in.imageScaleFactorW, c.scale);
        EXPECT_FLOAT_EQ(in.imageScaleFactorH, c.scale);
        EXPECT_EQ(in.debugDump, c.dump);
        // The mask belongs to the engine's configuration and not to the adapter, so it is cleared
        // again. The checks above do not leave the loop when they fail, so this line is still
        // reached.
        debug->setDebugParamMask(0, 3);
    }
}

// The lens position comes as a float: truncated toward zero, held at the
// int32 limits beyond them, and 0 for a NaN.
TEST_F(KyvDepthAdaptersTest, BSPrepare_WhenTheLensPositionIsBeyondInt32_HoldsItAtTheLimit) {
    auto tags = std::make_shared<KyvVendorTagTable>();
    (*tags)[KYV_VENDOR_TAG_CONTROL_DAC_INFO] = 0x80020000;
    struct Case {
        float dac;
        int32_t dacVal;
    };
    // Converting a float outside the int32 range is undefined in C++, so the limits must be
    // applied before the cast. 312.9 and -312.9 lose their fraction toward zero, while 3e9 lies
    // above 2147483647 and is held there. A NaN compares false with both limits and therefore
    // needs its own case.
    const Case cases[] = {{312.9f, 312},
                          {-312.9f, -312},
                          {3e9f, INT32_MAX},
                          {-3e9f, INT32_MIN},
                          {std::numeric_limits<float>::max(), INT32_MAX},
                          {std::numeric_limits<float>::infinity(), INT32_MAX},
                          {-std::numeric_limits<float>::infinity(), INT32_MIN},
                          {std::numeric_limits<float>::quiet_NaN(), 0}};
    test::TestCapture capture(mEngine.get(), 0x60000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dac);
        auto adapter = sp<KyvAlgBSDepthEffectConfig>::make(capture.stateMachine.get(), bsRecord());
        giveFrames(*adapter, 2);
        adapter->addInputFrameData(inputRecord(tags, true, true, true, c.dac));
        adapter->prepare();  // the plug-in refuses without calibration; the In parameters are filled first
        EXPECT_EQ(adapter->getInParams()->dacVal, c.dacVal);
    }
}

TEST_F(KyvDepthAdaptersTest, BSPrepare_WhenNotEnabledOrWithoutInputRecords_AnswersWithoutReadingValues) {
    test::TestCapture capture(mEngine.get(), 0x60000);
    auto disabled = bsRecord();
    disabled->mEnable = false;
    auto off = sp<KyvAlgBSDepthEffectConfig>::make(capture.stateMachine.get(), disabled);
    giveFrames(*off, 2);
    // The adapter has all its frames, so the refusal comes from the enable switch.
    EXPECT_EQ(off->prepare(), KYV_FAILED);

    // Frames but no input records: nothing to read the values from.
    auto bare = sp<KyvAlgBSDepthEffectConfig>::make(capture.stateMachine.get(), bsRecord());
    giveFrames(*bare, 2);
    // Having no input record is no error, whereas a record that lacks one of the values is. The
    // ISO of 0 shows that nothing was filled in.
    EXPECT_EQ(bare->prepare(), KYV_OK);
    EXPECT_EQ(bare->getInParams()->iso, 0);
}

}  // namespace
}  // namespace kyv
