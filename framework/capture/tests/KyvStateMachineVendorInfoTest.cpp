// Tests of the state-machine base's vendor information: the maker notes and blocks of a capture and its status text.
#include "KyvStateMachineBase.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "KyvCameraMetadata.h"
#include "KyvDebugGlobals.h"
#include "KyvLogCollector.h"
#include "KyvMakernote.h"
#include "KyvMakernoteTags.h"
#include "KyvScopedDebugMask.h"
#include "KyvSequence.h"
#include "KyvStateMachineEnhanceNormal.h"
#include "KyvStateMachineNormal.h"
#include "KyvStateMachineTestSupport.h"
#include "KyvTestFrames.h"
#include "KyvVendorData.h"
#include "KyvVendorDataReader.h"
#include "android/log.h"

namespace kyv {
namespace {

using test::ConfiguredCaptureManager;
using test::LogCollector;
using test::TestStateMachine;

// Feeds frame records with chosen capture results to a state machine and reads back what it wrote.
// A ResultLook becomes JSON text, then camera metadata in a frame; addVendorInformation turns the
// frames into vendor data, which makerNotes renders to bytes and parses again, so the checks apply
// to the encoded tags. Tests that expect an APP6 block call initApp6Metadata on the job before
// adding the information. Other tests cover the log lines, the camera names, the marking of output
// frames and the status text composed from scenes and algorithm entries.
constexpr const char* kAltStream = "2";

// A state machine of a dual-camera feature.
class DualStateMachine : public TestStateMachine {
public:
    // The dual-camera flag is the sole difference from TestStateMachine, so any difference in the
    // tags of the two comes from it.
    DualStateMachine(int32_t instance, KyvSequence* sequence) : TestStateMachine(instance, sequence) {
        setDualCamera(true);
    }
};

// What a camera's capture result of a frame holds; lux < 0 leaves it out.
struct ResultLook {
    // The tests fill this by position, so the order of the fields matters: {120.0f, 4, 11, 1000}
    // is lux 120, AF state 4, frame id 11, timestamp 1000.
    float lux = -1.0f;
    int afState = 0;
    int frameId = 0;
    int64_t timestamp = 0;
};

std::shared_ptr<KyvCameraMetadata> captureResult(const ResultLook& look) {
    // The vendor-tags part declares LUX and FRAME_ID with their numbers, and the entries then
    // refer to them by name. AF state, timestamp and frame id are written even when they are 0.
    std::string json =
            "{\"vendor-tags\": {\"LUX\": \"0x80000100\", \"FRAME_ID\": \"0x80000101\"}, \"entries\": ["
            "{\"tag\": \"ANDROID_CONTROL_AF_STATE\", \"type\": \"u8\", \"values\": [" +
            std::to_string(look.afState) + "]}, {\"tag\": \"ANDROID_SENSOR_TIMESTAMP\", \"type\": \"i64\", \"values\": [" +
            std::to_string(look.timestamp) + "]}, {\"vendor\": \"FRAME_ID\", \"type\": \"i32\", \"values\": [" +
            std::to_string(look.frameId) + "]}";
    // The leading comma is right because three entries always come before this one. A lux of
    // exactly 0 is written; only a negative one is left out.
    if (look.lux >= 0.0f) json += ", {\"vendor\": \"LUX\", \"type\": \"float\", \"values\": [" + std::to_string(look.lux) + "]}";
    json += "]}";
    auto result = KyvCameraMetadata::createFromJsonText(json);
    EXPECT_NE(result, nullptr) << json;
    return result;
}

// A frame record with a capture result for each camera given.
sp<KyvFrameData_t> frameWith(const std::map<std::string, ResultLook>& results, uint64_t frameNumber = 7) {
    auto frame = sp<KyvFrameData_t>::make(test::kKeyStream);
    // This number belongs to the frame record and is separate from the FRAME_ID inside a capture
    // result. The error lines quote this one, tag 0x5511 the other.
    frame->mFrameId.store(frameNumber);
    // An empty map leaves the record without any capture result, which is how the tests make a
    // failing frame.
    for (const auto& [cameraId, look] : results) frame->mCaptureResults.set(cameraId, captureResult(look));
    return frame;
}

// The rendered maker notes by id.
std::map<uint16_t, KyvVendorDataReader::Kyv_tiffTag_t> makerNotes(const std::shared_ptr<KyvVendorData>& data) {
    // Renders anew on each call, so a map taken earlier does not show tags added since.
    const std::vector<uint8_t> blob = data->renderInto(KyvVendorData::KYV_VENDOR_DATA_MAKERNOTE);
    std::vector<KyvVendorDataReader::Kyv_tiffTag_t> tags;
    EXPECT_EQ(KyvVendorDataReader::parseTiff(blob.data(), blob.size(), tags), 0);
    std::map<uint16_t, KyvVendorDataReader::Kyv_tiffTag_t> byId;
    // If an id occurred twice the later tag would replace the earlier, so this map cannot show
    // duplicates.
    for (const auto& tag : tags) byId[tag.id] = tag;
    return byId;
}

// Type 2 is ASCII in TIFF. The text is read up to its terminating NUL, which therefore is not part
// of the result; an empty payload gives an empty text.
std::string textOf(const KyvVendorDataReader::Kyv_tiffTag_t& tag) {
    EXPECT_EQ(tag.type, 2) << std::hex << tag.id;
    return tag.payload.empty() ? std::string() : std::string(reinterpret_cast<const char*>(tag.payload.data()));
}

// Type 4 is a 32-bit unsigned number in TIFF.
uint32_t longOf(const KyvVendorDataReader::Kyv_tiffTag_t& tag) {
    EXPECT_EQ(tag.type, 4) << std::hex << tag.id;
    uint32_t value = 0;
    // The lowest byte comes first: 0D 00 00 00 gives 13. A payload of fewer than four bytes leaves
    // the value at 0.
    if (tag.payload.size() >= 4) value = tag.payload[0] | tag.payload[1] << 8 | tag.payload[2] << 16 | tag.payload[3] << 24;
    return value;
}

class KyvStateMachineVendorInfoTest : public ::testing::Test {
protected:
    KyvStateMachineVendorInfoTest() {
        // The start time comes back as the snapshot text in tag 0x7114 and the capture type 1 as
        // "SMILE" in 0x7117. Both are set before the job is made from these parameters.
        mParams.startTime = 123456789;
        mParams.autoCaptureType = 1;
        mSequence = sp<KyvSequence>::make(&mManager, mParams, 0);
        mSm = sp<TestStateMachine>::make(1, mSequence.get());
    }

    // The job is built on a pointer to the manager and the machine on one to the job, so the
    // members stand in this order and are released in the reverse one.
    ConfiguredCaptureManager mManager;
    Kyv_sequenceParams_t mParams;
    sp<KyvSequence> mSequence;
    sp<TestStateMachine> mSm;
};

// Lux is gathered over the frames, while AF state, frame id and timestamp are those of the last
// frame that has a result. The third frame has a result without lux and adds "0; "; the fourth has
// none and adds nothing. So the AF tags hold the third frame's 0, 13 and 3000.
TEST_F(KyvStateMachineVendorInfoTest, AddVendorInformation_WithFrames_WritesTheTagsOfTheLastFrameWithAResult) {
    mSequence->initApp6Metadata();
    const std::vector<sp<KyvFrameData_t>> frames = {
            frameWith({{test::kKeyStream, {120.0f, 4, 11, 1000}}}),
            frameWith({{test::kKeyStream, {85.5f, 2, 12, 2000}}}),
            frameWith({{test::kKeyStream, {-1.0f, 0, 13, 3000}}}),
            frameWith({}),  // no capture result: no lux, AF values stay
    };
    LogCollector log(ANDROID_LOG_ERROR, "KyvStateMachineBase");

    mSm->addVendorInformation(frames, {});

    auto tags = makerNotes(mSm->getVendorData());
    // Indexed by the configured HDR mode, which must therefore lie between 0 and 2.
    const char* hdrNames[] = {"OFF", "ON", "AUTO"};
    EXPECT_EQ(textOf(tags[0x6400]), hdrNames[mManager.config()->getHdrMode()]);
    EXPECT_EQ(textOf(tags[0x710E]), "120; 85.5; 0; ");
    EXPECT_EQ(textOf(tags[0x7110]), "INACTIVE");
    EXPECT_EQ(longOf(tags[0x5511]), 13u);
    EXPECT_EQ(textOf(tags[0x710F]), "3000");
    EXPECT_EQ(textOf(tags[0x7114]), "123456789");
    EXPECT_EQ(textOf(tags[0x7116]), "{}");  // no engine, so no machine-learning results
    EXPECT_EQ(textOf(tags[0x7117]), "SMILE");
    EXPECT_EQ(textOf(tags[0x64D0]), "Test-State-Machine");
    EXPECT_EQ(textOf(tags[0x665E]), mManager.config()->getCameraTypeInfo(test::kKeyStream));
    // Asked with count(), since tags[alt] would insert the entry it looks for.
    for (uint16_t alt : {0x7111, 0x7112, 0x7113}) EXPECT_EQ(tags.count(alt), 0u) << std::hex << alt;
    EXPECT_EQ(log.countContaining("frameId=7 Failed to get captureResult information"), 1u);
    // Frames are counted from 0 here, so 3 is the fourth one. All four records carry number 7, and
    // only the index tells which of them failed.
    EXPECT_EQ(log.countContaining("Failed to get capture information at frame 3 with FrameId 7!"), 1u);

    const std::vector<uint8_t> app6 = mSm->getVendorData()->renderInto(KyvVendorData::KYV_VENDOR_DATA_APP6);
    std::vector<KyvVendorDataReader::Kyv_metablock_t> blocks;
    // An assertion that stops the test, because the block is accessed by index below.
    ASSERT_EQ(KyvVendorDataReader::parseApp6(app6.data(), app6.size(), blocks), 0);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].id, 0x8000002u);
    EXPECT_FALSE(mSm->core().isDivertApp6());
}

TEST_F(KyvStateMachineVendorInfoTest, AddVendorInformation_TellsWhatItAddedAndOnlyTheModeLinesWaitForTheMask) {
    struct Case {
        uint32_t mask;
        std::vector<std::string> lines;  // debug lines, block sizes as "size=N"
    };
    // Expected with a mask of 0 too, in the order in which they are written. The alternate AF line
    // is among them even though this machine has one camera; its values are then all 0.
    const std::vector<std::string> always = {
            "addVendorInformation: added Makernote Lux: 120.000000",
            "addAFMakerNotes: added Makernote AF: state=4 frameId=11 ts=1000",
            "addAFMakerNotes: added Makernote alt-AF: state=0 frameId=0 ts=0",
            "addVendorInformation: added Makernote Snapshot ts=123456789",
            "addVendorInformation: added Makernote Searchable string: items=0",
            "addVendorInformation: added Makernote Auto-Capture type=SMILE",
            "addVendorInformation: added APP6 state machine blob: size=N",
            "addVendorInformation: added state machine name: Test-State-Machine",
    };
    std::vector<std::string> detailed = {
            "addVendorInformation: added Makernote HDR Mode: " + std::to_string(mManager.config()->getHdrMode()),
            "addVendorInformation: Divert Jpeg APP6 to APP: 0",
    };
    // The two mode lines come before the others, and the comparison of the vectors checks that
    // order as well.
    detailed.insert(detailed.end(), always.begin(), always.end());
    const Case cases[] = {{0, always}, {KYV_LOGDD_STATE_MACHINE, detailed}};
    mSequence->initApp6Metadata();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        // A new machine for each mask, so the second run does not start with the notes of the
        // first; the job and its APP6 data are shared.
        auto sm = sp<TestStateMachine>::make(1, mSequence.get());
        test::ScopedDebugMask mask(c.mask);
        LogCollector log(ANDROID_LOG_DEBUG, "KyvStateMachineBase");

        sm->addVendorInformation({frameWith({{test::kKeyStream, {120.0f, 4, 11, 1000}}})}, {});

        std::vector<std::string> lines;
        for (const LogCollector::Entry& entry : log.entries()) {
            // More severe messages are collected too, such as the error about the missing scene
            // mode notes, and are not part of this comparison.
            if (entry.priority != ANDROID_LOG_DEBUG) continue;
            const size_t size = entry.message.find("size=");
            // The blob's size is not under test, so all that follows "size=" becomes N: "size=40"
            // would turn into "size=N".
            lines.push_back(size == std::string::npos ? entry.message : entry.message.substr(0, size) + "size=N");
        }
        EXPECT_EQ(lines, c.lines);
    }
}

TEST_F(KyvStateMachineVendorInfoTest, AddVendorInformation_WhenNoFrameHasAResultForTheSessionCamera_WritesAnEmptyLuxText) {
    // The only result belongs to camera "2", while the session runs on "0", so its lux of 50 must
    // not appear.
    mSm->addVendorInformation({frameWith({{kAltStream, {50.0f}}})}, {});

    auto tags = makerNotes(mSm->getVendorData());
    ASSERT_EQ(tags.count(0x710E), 1u);
    // A TIFF text counts its terminating NUL, so the tag is present with count 1 although the text
    // is empty.
    EXPECT_EQ(tags[0x710E].count, 1u);
    EXPECT_EQ(textOf(tags[0x710E]), "");
}

TEST_F(KyvStateMachineVendorInfoTest, AddVendorInformation_WithoutFrames_AddsOnlyTheHdrSetting) {
    mSm->addVendorInformation({}, {});

    // The count comes from the vendor data itself, so a tag other than the HDR setting would be
    // noticed whatever its id.
    EXPECT_EQ(mSm->getVendorData()->getItemCount(), 1u);
    EXPECT_EQ(makerNotes(mSm->getVendorData()).count(0x6400), 1u);
}

// The single-frame features' overload adds one covariance and one luma mean
// per frame, a frame without analysis record standing in with the defaults.
TEST_F(KyvStateMachineVendorInfoTest, FrameStatsOverload_OfNormalAndEnhanceNormal_AddsCovarianceAndLumaPerFrame) {
    const auto analysed = [](float covariance, float luma) {
        sp<KyvFrameData_t> frame = frameWith({{test::kKeyStream, {100.0f}}});
        frame->mAnalysisData = sp<Kyv_Analysis_t>::make();
        Kyv_frameStats_t stats;
        stats.yhist_covariance = covariance;
        stats.FrameLuma.mean = luma;
        frame->mAnalysisData->setFrameStats(stats);
        return frame;
    };
    // The middle frame has neither result nor analysis and yields -1 for the covariance and 0 for
    // the luma, which keeps the later values in their places. One third checks the rounding to six
    // digits, 0.333333.
    const std::vector<sp<KyvFrameData_t>> frames = {analysed(0.25f, 118.5f), frameWith({}), analysed(1.0f / 3.0f, 60)};
    struct Case {
        const char* what;
        // Both machines are reached through these two functions because their one-argument
        // overload belongs to each class, and one loop can then serve both.
        std::function<void(const std::vector<sp<KyvFrameData_t>>&)> add;
        std::function<std::shared_ptr<KyvVendorData>()> data;
    };
    const auto normal = sp<KyvStateMachineNormal>::make(1, mSequence.get(), false, KYV_CAPTURE_NORMAL,
                                                        "Normal-State-Machine",
                                                        &Kyv_StateMachine_config_t::normalConfig);
    const auto enhance = sp<KyvStateMachineEnhanceNormal>::make(2, mSequence.get());
    const Case cases[] = {
            {"normal", [&](const auto& f) { normal->addVendorInformation(f); }, [&] { return normal->getVendorData(); }},
            {"enhance normal", [&](const auto& f) { enhance->addVendorInformation(f); },
             [&] { return enhance->getVendorData(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The empty call comes first, while the machine has no frame tags yet: it must add the HDR
        // setting but neither of the two lists, not even as empty texts.
        c.add({});
        auto tags = makerNotes(c.data());
        EXPECT_EQ(tags.count(0x6400), 1u);  // the base's part
        EXPECT_EQ(tags.count(0x6450), 0u);
        EXPECT_EQ(tags.count(0x5602), 0u);

        c.add(frames);
        tags = makerNotes(c.data());
        EXPECT_EQ(textOf(tags[0x6450]), "0.25; -1; 0.333333; ");
        EXPECT_EQ(textOf(tags[0x5602]), "118.5; 0; 60; ");
        EXPECT_EQ(textOf(tags[0x7114]), "123456789");  // the base's part
    }
}

TEST_F(KyvStateMachineVendorInfoTest, AddVendorInformation_WithoutEngineOrSceneClassifier_SaysTheSceneModeNotesAreMissing) {
    LogCollector log(ANDROID_LOG_ERROR, "KyvStateMachineBase");

    mSm->addVendorInformation({}, {});

    // Logged even though no frames were passed, so this step does not depend on them.
    EXPECT_EQ(log.countContaining("addVendorInformation: Failed to add Makernote Scene Mode"), 1u);
}

TEST_F(KyvStateMachineVendorInfoTest, AddVendorInformation_WithoutConfiguration_AddsNothing) {
    // The machine was already built by the fixture, so the configuration is looked up again when
    // the information is added.
    mManager.dropConfig();
    LogCollector log(ANDROID_LOG_ERROR, "KyvStateMachineBase");

    mSm->addVendorInformation({frameWith({{test::kKeyStream, {1.0f}}})}, {});

    // The frame does hold a lux value, so 0 items show that nothing is added once the HDR setting
    // cannot be read.
    EXPECT_EQ(mSm->getVendorData()->getItemCount(), 0u);
    EXPECT_EQ(log.countContaining("addVendorInformation: Failed to add Makernote HDR Mode"), 1u);
}

// A bit of the low byte diverts by itself, as 0x1 and 0x80 show. 0x100 diverts only when extra
// frames are passed, and 0x200 does not divert for capture type 2, with or without them.
TEST_F(KyvStateMachineVendorInfoTest, AddVendorInformation_DivertsApp6AsDebugMaskFourAsks) {
    struct Case {
        int mask;
        size_t pixelFrames;
        int32_t autoCaptureType;
        bool divert;
    };
    const Case cases[] = {
            {0x0, 0, 0, false},
            {0x1, 0, 0, true},     // any bit of the frame-dump mask
            {0x80, 0, 0, true},
            {0x100, 2, 0, true},   // extra frames to dump
            {0x100, 0, 0, false},  // nothing to dump
            {0x200, 0, 2, false},  // gesture capture without model frames
            {0x200, 2, 2, false},  // extra frames need their own bit
    };
    for (const Case& c : cases) {
        // The configuration is shared by all cases, so each sets its own mask before its machine
        // is made.
        mManager.config()->setDebugParamsMode(c.mask, 4);
        Kyv_sequenceParams_t params;
        params.autoCaptureType = c.autoCaptureType;
        auto sequence = sp<KyvSequence>::make(&mManager, params, 0);
        auto sm = sp<TestStateMachine>::make(1, sequence.get());
        // The same flat frame repeated, as only the number of frames differs between the cases; a
        // count of 0 gives an empty list.
        const std::vector<sp<KyvPixelFrameData>> pixels(c.pixelFrames, test::makeFlatFrame(0x10));

        sm->addVendorInformation({}, pixels);

        EXPECT_EQ(sm->core().isDivertApp6(), c.divert) << "mask 0x" << std::hex << c.mask << std::dec << " frames "
                                                << c.pixelFrames << " type " << c.autoCaptureType;
    }
    mManager.config()->setDebugParamsMode(0, 4);
}

TEST_F(KyvStateMachineVendorInfoTest, AddAFMakerNotes_OnlyADualStateMachineOnADualConfigurationGetsTheAlternateTags) {
    // The second stream makes the configuration a dual one for both machines, so what separates
    // their results is the machine's own flag.
    mManager.config()->addStream(kAltStream, KYV_STREAM_TYPE_AUX);
    // The two cameras differ in state, id and timestamp, so a value taken from the wrong camera
    // would show in the tags.
    const auto frame = frameWith({{test::kKeyStream, {1.0f, 4, 21, 5000}}, {kAltStream, {1.0f, 2, 22, 5001}}});
    auto dual = sp<DualStateMachine>::make(2, mSequence.get());

    mSm->addAFMakerNotes({frame});
    dual->addAFMakerNotes({frame});

    auto single = makerNotes(mSm->getVendorData());
    for (uint16_t alt : {0x7111, 0x7112, 0x7113}) EXPECT_EQ(single.count(alt), 0u) << std::hex << alt;
    auto tags = makerNotes(dual->getVendorData());
    EXPECT_EQ(textOf(tags[0x7110]), "FOCUSED_LOCKED");
    EXPECT_EQ(longOf(tags[0x5511]), 21u);
    EXPECT_EQ(textOf(tags[0x7112]), "PASSIVE_FOCUSED");
    EXPECT_EQ(longOf(tags[0x7113]), 22u);
    EXPECT_EQ(textOf(tags[0x7111]), "5001");
}

TEST_F(KyvStateMachineVendorInfoTest, GetCameraTypeInfo_NamesEachCameraOnce) {
    const auto a = frameWith({{test::kKeyStream, {}}, {kAltStream, {}}});
    const auto b = frameWith({{test::kKeyStream, {}}});
    const std::string key = mManager.config()->getCameraTypeInfo(test::kKeyStream);
    const std::string alt = mManager.config()->getCameraTypeInfo(kAltStream);

    // Camera "0" occurs in two frames and must be named once, and the null record must be passed
    // over.
    const std::string text = mSm->getCameraTypeInfo({a, b, nullptr});

    // Either order of the two names is accepted.
    EXPECT_TRUE(text == key + " " + alt || text == alt + " " + key) << text;
}

// Without a configuration each camera id is skipped after the lookup said
// why; the text is empty and still logged.
TEST_F(KyvStateMachineVendorInfoTest, GetCameraTypeInfo_WithoutConfiguration_SkipsEveryCameraAndLogsTheEmptyText) {
    const auto a = frameWith({{test::kKeyStream, {}}, {kAltStream, {}}});
    const auto b = frameWith({{test::kKeyStream, {}}});
    mManager.dropConfig();
    test::ScopedDebugMask mask(KYV_LOGDD_CONFIG_DUMP);
    LogCollector log(ANDROID_LOG_DEBUG, "KyvStateMachineBase");

    EXPECT_EQ(mSm->getCameraTypeInfo({a, b}), "");

    // One failed lookup for each camera of each frame: two for the first frame and one for the
    // second. Camera "0" is looked up twice, as its first failure leaves nothing to remember.
    EXPECT_EQ(log.countContaining("getKyvConfiguration: missing configuration"), 3u);
    EXPECT_EQ(log.countContaining("getCameraTypeInfo: "), 1u);
}

TEST_F(KyvStateMachineVendorInfoTest, SetRenderedOutputFrame_OfAFrameNoOutputHolds_MarksNothing) {
    // The picture on the key stream is the one that must keep its type, whatever the three calls
    // below are given.
    auto picture = sp<KyvReprocessFrameData>::make(test::makeFlatFrame(0x80), nullptr, test::kKeyStream, false);
    mSm->core().addOutputFrame(test::kKeyStream, picture);
    mSm->core().addOutputFrame(kAltStream,
                               sp<KyvReprocessFrameData>::make(test::makeFlatFrame(0x40), nullptr, kAltStream, false));

    EXPECT_FALSE(mSm->setRenderedOutputFrame(nullptr));
    // The same grey as the picture but another object: frames are matched by identity, not by
    // content.
    EXPECT_FALSE(mSm->setRenderedOutputFrame(test::makeFlatFrame(0x80)));
    EXPECT_FALSE(mSm->setRenderedOutputFrame(mSm->getOutputFrames(kAltStream)[0]->getFrame()));  // not the key stream's
    EXPECT_EQ(picture->getOutputTypeName(), "Kyv:original");
}

struct StatusCase {
    // Equal scenes give one name, different ones both with an arrow: 2 and 1 give "HDR->NORMAL". A
    // number without a name, such as 3, reads "UNKNOWN".
    uint32_t origScene;
    uint32_t scene;
    // A status other than 0 makes the text end in NORMAL: scenes 2 and 2 with status 5 read
    // "Scene: HDR->NORMAL".
    int32_t algStatus;
    const char* other;
    std::vector<const char*> entries;
    const char* expected;
};

TEST(KyvStateMachineStatusMetaTest, GetStatusMeta_ComposesOtherTextScenesAndEntries) {
    const StatusCase cases[] = {
            {2, 2, 0, "", {}, "Scene: HDR"},
            {2, 2, 5, "", {"MorphoHDR: 3/3"}, "Scene: HDR->NORMAL|MorphoHDR: 3/3"},
            {2, 1, 0, "", {}, "Scene: HDR->NORMAL"},
            {3, 3, 0, "", {}, "Scene: UNKNOWN"},
            {1, 1, 0, "Scene: HDR", {"A: 1/1", "B: x, 2/3"}, "Scene: HDR|Scene: NORMAL|A: 1/1|B: x, 2/3"},
    };
    for (const StatusCase& c : cases) {
        // A plain manager instead of the configured one, because the text is composed from the
        // job's scenes and the machine's own entries.
        test::FakeCaptureManager manager;
        Kyv_sequenceParams_t params;
        params.sceneModeParams.origSceneType = static_cast<Kyv_scene_type_features_e>(c.origScene);
        params.sceneModeParams.sceneType = static_cast<Kyv_scene_type_features_e>(c.scene);
        auto sequence = sp<KyvSequence>::make(&manager, params, 0);
        auto sm = sp<TestStateMachine>::make(1, sequence.get());
        sm->core().setStatusMetaFromOther(c.other);
        sm->core().setAlgStatus(c.algStatus);
        // Entries follow the scene in the order of appending, each after a "|", while the text
        // from the other machine goes in front. A comma inside an entry is kept as it is.
        for (const char* entry : c.entries) sm->core().appendAlgStatusMeta(entry);

        EXPECT_EQ(sm->core().getStatusMeta(), c.expected);
    }
}

TEST(KyvStateMachineStatusMetaTest, GetStatusMeta_WhenCalledAgain_GivesTheSameTextInsteadOfRepeatingIt) {
    test::FakeCaptureManager manager;
    Kyv_sequenceParams_t params;
    params.sceneModeParams.origSceneType = KYV_SCENE_HDR;
    params.sceneModeParams.sceneType = KYV_SCENE_HDR;
    auto sequence = sp<KyvSequence>::make(&manager, params, 0);
    auto sm = sp<TestStateMachine>::make(1, sequence.get());
    sm->core().appendAlgStatusMeta("MorphoHDR: 3/3");

    // Kept as a string of its own, so the second call cannot change what it is compared with.
    const std::string first = sm->core().getStatusMeta();
    const std::string second = sm->core().getStatusMeta();

    // The text itself is checked too, since two equally wrong answers would pass the comparison
    // below.
    EXPECT_EQ(first, "Scene: HDR|MorphoHDR: 3/3");
    EXPECT_EQ(second, first);
}

}  // namespace
}  // namespace kyv
