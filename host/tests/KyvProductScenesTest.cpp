// End to end on the simulated host with the shipped documents, as they stand or with a switch or a count changed: each scene the product enables, asked through setEvents, ends with its own state machine's picture and a quiet log; each state machine with each background target gives its picture, or its document is refused at load.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <chrono>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/pointer.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "KyvAuxiliaryDataBase.h"
#include "KyvCaptureFeatures.h"
#include "KyvLogCollector.h"
#include "KyvRingBufferThread.h"
#include "KyvSettledShotTest.h"
#include "KyvShotFixture.h"
#include "KyvSimulatedBgService.h"
#include "KyvSimulatedHost.h"
#include "KyvSimulatedSensors.h"

namespace kyv {
namespace {

constexpr uint32_t kJobId = 0x70000;
constexpr int64_t kMs = 1000000;

// The error lines the engine writes by design on an ordinary shot: the
// offline face detector's loader turning to the system library where no
// local copy is installed, the composition reporting a picture it finds
// nothing to recompose in as a failed process, the fusion's count of
// candidate frames and the on-demand shot's frame addresses.
bool isByDesign(const std::string& line) {
    const std::string loader = "KYV_FaceDetectOffline2: KyvOfflineFDLoader: ";
    const std::string switched = ". switch to load dynamic lib libkyv-qc-fd-offline.so";
    return line == "KyvComposition: process: process failed" ||
           line.rfind("KyvStateMachineLowLightFusion: frameSelection: candidates size=", 0) == 0 ||
           line.rfind("KYV_NORMAL_ONDEMAND_STATE_MACHINE: frameSelection: MEM FRAME ", 0) == 0 ||
           (line.rfind(loader, 0) == 0 && line.size() >= loader.size() + switched.size() &&
            line.compare(line.size() - switched.size(), switched.size(), switched) == 0);
}

std::string document(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One change of a document: the member at a JSON pointer and its new value,
// as JSON text.
struct DocumentChange {
    const char* pointer;
    const char* value;
};

// The document at path with the changes made (its comments dropped); empty
// when a change names no member.
std::string documentWith(const char* path, const std::vector<DocumentChange>& changes) {
    const std::string text = document(path);
    rapidjson::Document doc;
    doc.Parse<rapidjson::kParseCommentsFlag>(text.c_str(), text.size());
    if (doc.HasParseError()) return std::string();
    for (const DocumentChange& change : changes) {
        rapidjson::Value* member = rapidjson::Pointer(change.pointer).Get(doc);
        rapidjson::Document value(&doc.GetAllocator());
        value.Parse(change.value);
        if (member == nullptr || value.HasParseError()) return std::string();
        *member = value.Move();
    }
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    EXPECT_TRUE(doc.Accept(writer));
    return std::string(buffer.GetString(), buffer.GetSize());
}

struct SceneCase {
    const char* name;
    const char* documentPath;
    const char* scene;
    const char* stereo;  // "" for one camera
    bool mono;
    int32_t fullWidth, fullHeight;
    // The state machines whose pictures the job ends with (none of them
    // failing, cancelled or replaced by a plainer one).
    std::vector<Kyv_capture_features_e> types;
    // What the camera sees: a JPEG, or null for the test chart (the stereo
    // pair's left view with a second camera).
    const char* picture = nullptr;
    // The app's event before it shoots (name and value), or null for none.
    const char* eventName = nullptr;
    const char* eventValue = nullptr;
    // The final pictures the job writes (0: at least one), and the label of
    // an auxiliary item it hands over as well (null: none looked for).
    size_t pictures = 0;
    const char* auxiliary = nullptr;
    // The app's zoom: the snapshot's "zoomRatio" and the camera's crop.
    float zoom = 1.0f;
    // The face gets eyes, red in the flash shot's frame.
    bool redEye = false;
    // Error lines this scene writes by design besides the common ones.
    std::vector<std::string> expectedLines = {};
    // Changes of the document before it loads (none: as shipped).
    std::vector<DocumentChange> changes = {};
};

// The simulated host a row of the tables below shoots on: small previews,
// the row's full frame, cameras, red eyes and picture.
template <class Row>
KyvSimulatedHost::Options hostOptionsOf(const Row& row) {
    KyvSimulatedHost::Options options;
    options.previewWidth = 160;
    options.previewHeight = 120;
    options.fullWidth = row.fullWidth;
    options.fullHeight = row.fullHeight;
    options.stereo = row.stereo;
    options.mono = row.mono;
    options.redEye = row.redEye;
    if (row.picture != nullptr) options.jpegPath = row.picture;
    return options;
}

class KyvProductScenesTest : public test::KyvSettledShotTest<SceneCase> {
protected:
    // The job's responses of state machines of type, in order.
    std::vector<uint32_t> eventsOf(int32_t type) const { return responseEvents(kJobId, type); }
    bool jobDone() const {
        const std::vector<uint32_t> events = eventsOf(-1);
        return std::count(events.begin(), events.end(), 0x2u) > 0;
    }
};

TEST_P(KyvProductScenesTest, DoSnapshot_OnTheShippedDocument_EndsWithItsOwnPictureAndAQuietLog) {
    const SceneCase& c = GetParam();
    KyvSimulatedHost::Options options = hostOptionsOf(c);
    options.zoomRatio = c.zoom;
    replaceHost(options);
    ASSERT_TRUE(mHost->isValid());
    mConfig = c.changes.empty() ? document(c.documentPath) : documentWith(c.documentPath, c.changes);
    ASSERT_FALSE(mConfig.empty());
    ASSERT_NO_FATAL_FAILURE(openShotSession(true, true));
    // What the app sets before it shoots: its orientation and its pictures' size.
    send("SetOrientation", R"({"orientation":90})");
    send("SetJpegConfig", "{\"quality\":95,\"thumbnailQuality\":70,\"jpegWidth\":" + std::to_string(c.fullWidth) +
                                  ",\"jpegHeight\":" + std::to_string(c.fullHeight) + ",\"scalerWidth\":" +
                                  std::to_string(c.fullWidth) + ",\"scalerHeight\":" + std::to_string(c.fullHeight) +
                                  ",\"frontMirrorEnabled\":false}");
    if (c.eventName != nullptr) send(c.eventName, c.eventValue);

    // The camera settles (exposure, focus) as the app's preview runs.
    play(30);
    const int64_t touchUp = mHost->frameResults().back().timestamp;
    test::LogCollector log(ANDROID_LOG_WARN);
    std::string request = test::snapshotRequest(kJobId, touchUp, c.scene);
    const std::string unzoomed = "\"zoomRatio\":1.0";
    request.replace(request.find(unzoomed), unzoomed.size(), "\"zoomRatio\":" + std::to_string(c.zoom));
    send("DoSnapshot", request);
    for (int i = 0; i < 150 && !jobDone(); ++i) play(1);

    const std::vector<uint32_t> job = eventsOf(-1);
    ASSERT_FALSE(job.empty());
    EXPECT_EQ(job.back(), 0x2u);
    std::ostringstream responses;
    for (const auto& response : mHost->captureResponses()) {
        if (response.jobId == kJobId) responses << response.type << ":0x" << std::hex << response.event << std::dec << " ";
    }
    SCOPED_TRACE(responses.str());
    for (const Kyv_capture_features_e type : c.types) {
        SCOPED_TRACE(::testing::Message() << "state machine type " << type);
        const std::vector<uint32_t> own = eventsOf(type);
        for (uint32_t reported : {0x4u, 0x20u, 0x80u, 0x8u}) {
            EXPECT_EQ(std::count(own.begin(), own.end(), reported), 1)
                    << std::hex << reported << " " << ::testing::PrintToString(own);
        }
        for (uint32_t failure : {0x100u, 0x200u, 0x400u, 0x800u, 0x4000u}) {
            EXPECT_EQ(std::count(own.begin(), own.end(), failure), 0) << std::hex << failure;
        }
    }
    // No request asks the host for more frames than the ring sends.
    for (const KyvSimulatedHost::Call& call : mHost->calls()) {
        if (call.operation != "onFullFrameRequest") continue;
        const size_t at = call.detail.find(" frames=");
        ASSERT_NE(at, std::string::npos) << call.detail;
        EXPECT_LE(std::stol(call.detail.substr(at + 8)), KyvRingBufferThread::kHostRequestFramesMax) << call.detail;
    }
    // Its picture: the host's reprocessing or the engine's own encode wrote it.
    EXPECT_FALSE(mHost->jpegFiles().empty());
    if (c.pictures > 0) {
        EXPECT_EQ(mHost->jpegFiles().size(), c.pictures);
    }
    if (c.auxiliary != nullptr) {
        const auto items = mHost->auxiliaryItems();
        EXPECT_TRUE(std::any_of(items.begin(), items.end(), [&](const auto& item) {
            return item != nullptr && item->getLabel() == c.auxiliary;
        })) << c.auxiliary;
    }
    std::ostringstream lines;
    for (const std::string& line : log.lines()) {
        if (!isByDesign(line) && std::find(c.expectedLines.begin(), c.expectedLines.end(), line) == c.expectedLines.end()) {
            lines << line << "\n";
        }
    }
    EXPECT_EQ(lines.str(), "");
}

const SceneCase kScenes[] = {
        // The enhance-normal shot's picture and the blink avoidance's, the
        // composition finding nothing to recompose in either.
        {"normal", KYV_PRODUCT_CONFIG, "NORMAL", "", false, 640, 480,
         {KYV_CAPTURE_ENHANCE_NORMAL, KYV_CAPTURE_BLINK_AVOIDANCE}},
        {"hdr", KYV_PRODUCT_CONFIG, "HDR", "", false, 640, 480, {KYV_CAPTURE_HDR}},
        // The merged night picture, kept though its face is off the centre.
        {"low_light", KYV_PRODUCT_CONFIG, "LOW_LIGHT", "", false, 640, 480, {KYV_CAPTURE_LOW_LIGHT_STACK}},
        {"super_night", KYV_PRODUCT_CONFIG, "SUPER_NIGHT", "", false, 640, 480, {KYV_CAPTURE_SUPER_NIGHT}},
        // The flash shot keeps its picture. The flash mode asks for the
        // red-eye correction whatever the light, and on the chart the offline
        // face detection finds no face: the correction fails, as it says.
        {"flash", KYV_PRODUCT_CONFIG, "FLASH", "", false, 640, 480, {KYV_CAPTURE_FLASH}, nullptr, nullptr, nullptr, 0,
         nullptr, 1.0f, false,
         {"KyvFlashEyesWrapper: prepare: No offline detected face",
          "KyvStateMachineBase: processAlgorithms: Algorithm Error(7) sm(Red Eye Correction State Machine) "
          "alg(FlashEyesConfig)"}},
        {"super_resolution", KYV_PRODUCT_CONFIG, "SUPER_RESOLUTION", "", false, 640, 480,
         {KYV_CAPTURE_SUPER_RESOLUTION}},
        // Zoomed in: the burst comes from frames streamed with the image
        // processor's ZSL crop.
        {"super_resolution_zoom2", KYV_PRODUCT_CONFIG, "SUPER_RESOLUTION", "", false, 640, 480,
         {KYV_CAPTURE_SUPER_RESOLUTION}, nullptr, nullptr, nullptr, 0, nullptr, 2.0f},
        // The depth map wants a primary picture of at least 1280 x 720.
        {"depth_render", KYV_PRODUCT_CONFIG, "DEPTH_RENDER", "synthetic", false, 1280, 960, {KYV_CAPTURE_ZSL_DEPTH}},
        // The colour/mono product fuses both low-light scenes' frames with the mono camera's.
        {"mono_low_light", KYV_PRODUCT_MONO_CONFIG, "LOW_LIGHT", "synthetic", true, 640, 480,
         {KYV_CAPTURE_PSCS_FUSION}},
        {"mono_fusion_low_light", KYV_PRODUCT_MONO_CONFIG, "FUSION_LOW_LIGHT", "synthetic", true, 640, 480,
         {KYV_CAPTURE_PSCS_FUSION}},
        // With the PS/CS fusion off, low light is the low-light fusion, its
        // frame count from the fusion row of the scene's lux.
        {"mono_low_light_fusion", KYV_PRODUCT_MONO_CONFIG, "LOW_LIGHT", "synthetic", true, 640, 480,
         {KYV_CAPTURE_LOW_LIGHT_FUSION}, nullptr, nullptr, nullptr, 0, nullptr, 1.0f, false, {},
         {{"/kestrel/state-machine/pscs-fusion/enable", "false"}}},
        // A fusion row's count beyond its bound leaves the fusion section out
        // at load: the capture takes "frames-required" and passes its frames
        // through without the fusion.
        {"mono_low_light_fusion_row_count_beyond", KYV_PRODUCT_MONO_CONFIG, "LOW_LIGHT", "synthetic", true, 640,
         480, {KYV_CAPTURE_LOW_LIGHT_FUSION}, nullptr, nullptr, nullptr, 0, nullptr, 1.0f, false,
         {"KyvStateMachineLowLightFusion: getLowLightParamsKeyLux: algorithm base null",
          "KyvStateMachineLowLightFusion: getLowLightParamsKeyLux: algorithm base null"},
         {{"/kestrel/state-machine/pscs-fusion/enable", "false"},
          {"/kestrel/VNR1-dual-cam-fusion/params-dynamic/0/0/num-frames", "1073741824"},
          {"/kestrel/VNR1-dual-cam-fusion/params-dynamic/0/1/num-frames", "1073741824"},
          {"/kestrel/VNR1-dual-cam-fusion/params-dynamic/0/2/num-frames", "1073741824"}}},
        // The exposure brackets read the sensor gain beside the second
        // camera's own entries.
        {"mono_hdr", KYV_PRODUCT_MONO_CONFIG, "HDR", "synthetic", true, 640, 480, {KYV_CAPTURE_HDR}},
        {"mono_super_night", KYV_PRODUCT_MONO_CONFIG, "SUPER_NIGHT", "synthetic", true, 640, 480,
         {KYV_CAPTURE_SUPER_NIGHT}},
        // The single-frame bokeh of a portrait, on both documents (the colour/
        // mono module's cameras both see the portrait): the bokeh picture, the
        // depth capture's rendered and original pictures and its depth map,
        // the preview blurred from the segmentation's first refine on.
        {"sf_bokeh", KYV_PRODUCT_CONFIG, "SF_BOKEH", "", false, 640, 480, {KYV_CAPTURE_SF_BOKEH, KYV_CAPTURE_SF_DEPTH},
         KYV_PORTRAIT_JPEG, "SFBokehParams", R"({"mode":"On","level":6})", 3, "DDM:DepthMap"},
        {"mono_sf_bokeh", KYV_PRODUCT_MONO_CONFIG, "SF_BOKEH", "synthetic", true, 640, 480,
         {KYV_CAPTURE_SF_BOKEH, KYV_CAPTURE_SF_DEPTH}, KYV_PORTRAIT_JPEG, "SFBokehParams",
         R"({"mode":"On","level":6})", 3, "DDM:DepthMap"},
};

INSTANTIATE_TEST_SUITE_P(Shipped, KyvProductScenesTest, ::testing::ValuesIn(kScenes),
                         [](const ::testing::TestParamInfo<SceneCase>& info) { return std::string(info.param.name); });

// Each state machine of the shipped documents with each value of its
// "bg-process-target": the shot's picture reaches the host (from the
// background service for "bg-service"), or the document is refused at load
// with the line that names the member, the key and the value. "bg-thread"
// goes with "bg-process-thresh" 0, so that the background thread runs it.
struct TargetRow {
    const char* name;
    const char* documentPath;
    const char* member;  // of the state-machine section
    const char* scene;
    Kyv_capture_features_e type;
    bool runsInService;  // false: "bg-service" is refused at load
    // A slave of the scene's master: cancelled (0x800) once the master's
    // picture is made.
    bool slave = false;
    const char* stereo = "";
    bool mono = false;
    int32_t fullWidth = 640, fullHeight = 480;
    const char* picture = nullptr;
    const char* eventName = nullptr;
    const char* eventValue = nullptr;
    bool redEye = false;
    std::vector<DocumentChange> changes = {};
};

void PrintTo(const TargetRow& row, std::ostream* out) { *out << row.name; }

using TargetCase = std::tuple<TargetRow, const char*>;

class KyvBgProcessTargetTest : public test::KyvSettledShotTest<TargetCase> {
protected:
    bool jobDone() const {
        const std::vector<uint32_t> events = responseEvents(kJobId, -1);
        return std::count(events.begin(), events.end(), 0x2u) > 0;
    }
};

TEST_P(KyvBgProcessTargetTest, DoSnapshot_WhateverTheTarget_ThePictureReachesTheHostOrTheLoadRefusesTheTarget) {
    const TargetRow& row = std::get<0>(GetParam());
    const std::string value = std::get<1>(GetParam());
    const bool service = value == "bg-service";
    const std::string member = std::string("/kestrel/state-machine/") + row.member;
    const std::string quoted = "\"" + value + "\"";
    std::vector<DocumentChange> changes = row.changes;
    const std::string targetKey = member + "/bg-process-target";
    const std::string thresholdKey = member + "/bg-process-thresh";
    changes.push_back({targetKey.c_str(), quoted.c_str()});
    if (value == "bg-thread") changes.push_back({thresholdKey.c_str(), "0"});

    KyvSimulatedHost::Options options = hostOptionsOf(row);
    options.bgService = service;
    replaceHost(options);
    ASSERT_TRUE(mHost->isValid());
    mConfig = documentWith(row.documentPath, changes);
    ASSERT_FALSE(mConfig.empty());

    if (service && !row.runsInService) {
        test::LogCollector errors(ANDROID_LOG_ERROR);
        EXPECT_NE(init(), 0);
        const std::string refusal = std::string("KyvConfig: checkBgServiceTargets: state-machine \"") + row.member +
                                    "\": \"bg-process-target\": \"bg-service\" refused: ";
        EXPECT_EQ(errors.countContaining(refusal), 1u) << ::testing::PrintToString(errors.lines());
        return;
    }
    ASSERT_NO_FATAL_FAILURE(openShotSession(true, true));
    send("SetOrientation", R"({"orientation":90})");
    send("SetJpegConfig", "{\"quality\":95,\"thumbnailQuality\":70,\"jpegWidth\":" + std::to_string(row.fullWidth) +
                                  ",\"jpegHeight\":" + std::to_string(row.fullHeight) + ",\"scalerWidth\":" +
                                  std::to_string(row.fullWidth) + ",\"scalerHeight\":" +
                                  std::to_string(row.fullHeight) + ",\"frontMirrorEnabled\":false}");
    if (row.eventName != nullptr) send(row.eventName, row.eventValue);
    play(30);
    const int64_t touchUp = mHost->frameResults().back().timestamp;
    send("DoSnapshot", test::snapshotRequest(kJobId, touchUp, row.scene, service));
    for (int i = 0; i < 150 && !jobDone(); ++i) play(1);

    const std::vector<uint32_t> job = responseEvents(kJobId, -1);
    ASSERT_FALSE(job.empty());
    EXPECT_EQ(job.back(), 0x2u);
    const std::vector<uint32_t> own = responseEvents(kJobId, row.type);
    SCOPED_TRACE(::testing::PrintToString(own));
    EXPECT_EQ(std::count(own.begin(), own.end(), 0x8u), 1);
    for (uint32_t failure : {0x100u, 0x200u, 0x400u, 0x800u, 0x4000u}) {
        if (failure == 0x800u && row.slave) continue;
        EXPECT_EQ(std::count(own.begin(), own.end(), failure), 0) << std::hex << failure;
    }
    if (!service) {
        EXPECT_FALSE(mHost->jpegFiles().empty());
        return;
    }
    // Handed to the background service: the job's picture comes from there.
    EXPECT_EQ(std::count(own.begin(), own.end(), 0x10000u), 1);
    const KyvSimulatedBgService* bgService = mHost->getBgService();
    ASSERT_NE(bgService, nullptr);
    ASSERT_TRUE(bgService->waitForJobs(1, std::chrono::seconds(120)));
    const std::vector<KyvSimulatedBgService::Result> results = bgService->results();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].status, 0);
    EXPECT_GE(results[0].jpegs, 1);
    EXPECT_FALSE(results[0].jpegPath.empty());
}

const TargetRow kTargetRows[] = {
        {"normal", KYV_PRODUCT_CONFIG, "normal", "FAST_NORMAL", KYV_CAPTURE_NORMAL, false},
        {"enhance_normal", KYV_PRODUCT_CONFIG, "enhance-normal", "NORMAL", KYV_CAPTURE_ENHANCE_NORMAL, false},
        {"bestshot", KYV_PRODUCT_CONFIG, "bestshot", "NORMAL", KYV_CAPTURE_BEST_SHOT, false, true},
        {"hdr", KYV_PRODUCT_CONFIG, "hdr", "HDR", KYV_CAPTURE_HDR, false},
        // The red-eye correction finds the faces of the capture results and
        // the eyes the host draws into the flash frame.
        {"flash", KYV_PRODUCT_CONFIG, "flash", "FLASH", KYV_CAPTURE_FLASH, false, false, "", false, 1280, 960,
         nullptr, nullptr, nullptr, true, {{"/kestrel/face-utilities/instance-type", "\"metadata-only\""}}},
        {"flash_rec", KYV_PRODUCT_CONFIG, "flash-rec", "FLASH", KYV_CAPTURE_RED_EYE, false, false, "", false, 1280,
         960, nullptr, nullptr, nullptr, true, {{"/kestrel/face-utilities/instance-type", "\"metadata-only\""}}},
        {"low_light_frame_stack", KYV_PRODUCT_CONFIG, "low-light-frame-stack", "LOW_LIGHT",
         KYV_CAPTURE_LOW_LIGHT_STACK, false},
        {"normal_on_demand", KYV_PRODUCT_CONFIG, "normal-onDemand", "LOW_LIGHT", KYV_CAPTURE_NORMAL_ON_DEMAND, false,
         true},
        {"super_resolution", KYV_PRODUCT_CONFIG, "super-resolution", "SUPER_RESOLUTION",
         KYV_CAPTURE_SUPER_RESOLUTION, false},
        {"sf_bokeh", KYV_PRODUCT_CONFIG, "sf-bokeh", "SF_BOKEH", KYV_CAPTURE_SF_BOKEH, false, false, "", false, 640, 480,
         KYV_PORTRAIT_JPEG, "SFBokehParams", R"({"mode":"On","level":6})"},
        {"sf_depth", KYV_PRODUCT_CONFIG, "sf-depth", "SF_BOKEH", KYV_CAPTURE_SF_DEPTH, false, false, "", false, 640, 480,
         KYV_PORTRAIT_JPEG, "SFBokehParams", R"({"mode":"On","level":6})"},
        {"zsl_depth_render", KYV_PRODUCT_CONFIG, "zsl-depth-render", "DEPTH_RENDER", KYV_CAPTURE_ZSL_DEPTH, false,
         false, "synthetic", false, 1280, 960},
        {"super_night", KYV_PRODUCT_CONFIG, "super-night", "SUPER_NIGHT", KYV_CAPTURE_SUPER_NIGHT, true},
        {"mono_hdr", KYV_PRODUCT_MONO_CONFIG, "hdr", "HDR", KYV_CAPTURE_HDR, false, false, "synthetic", true},
        {"mono_super_night", KYV_PRODUCT_MONO_CONFIG, "super-night", "SUPER_NIGHT", KYV_CAPTURE_SUPER_NIGHT, true,
         false, "synthetic", true},
        {"mono_pscs_fusion", KYV_PRODUCT_MONO_CONFIG, "pscs-fusion", "LOW_LIGHT", KYV_CAPTURE_PSCS_FUSION, false,
         false, "synthetic", true},
        {"mono_lowlight_fusion", KYV_PRODUCT_MONO_CONFIG, "lowlight-fusion", "LOW_LIGHT", KYV_CAPTURE_LOW_LIGHT_FUSION,
         false, false, "synthetic", true, 640, 480, nullptr, nullptr, nullptr, false,
         {{"/kestrel/state-machine/pscs-fusion/enable", "false"}}},
};

// Every member of the shipped documents' state-machine sections that holds a
// "bg-process-target", set to "bg-service": the load refuses each state
// machine whose chain the background engine cannot run, naming the member,
// the key and the value, and takes the others (the super night; a member
// switched off, or one whose reader does not read the key).
TEST(KyvBgProcessTargetLoadTest, Init_WhenAShippedStateMachineGoesToTheBackgroundService_RefusesAllItCannotRun) {
    struct Case {
        const char* documentPath;
        const char* member;
        bool taken;
    };
    const char* const refused[] = {
            "normal", "sf-bokeh", "sf-depth", "enhance-normal", "normal-onDemand", "hdr", "flash", "flash-rec",
            "low-light-frame-stack", "super-resolution", "depth-render", "bestshot", "zsl-depth-render",
            "auto-capture",
    };
    const char* const taken[] = {"slsi-sr", "zodarize", "super-night"};
    std::vector<Case> cases;
    for (const char* path : {KYV_PRODUCT_CONFIG, KYV_PRODUCT_MONO_CONFIG}) {
        for (const char* member : refused) cases.push_back({path, member, false});
        for (const char* member : taken) cases.push_back({path, member, true});
    }
    cases.push_back({KYV_PRODUCT_MONO_CONFIG, "lowlight-fusion", false});
    cases.push_back({KYV_PRODUCT_MONO_CONFIG, "pscs-fusion", false});
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.documentPath << " " << c.member);
        const std::string key = std::string("/kestrel/state-machine/") + c.member + "/bg-process-target";
        test::EngineFixtureBase fixture;
        fixture.mConfig = documentWith(c.documentPath, {{key.c_str(), "\"bg-service\""}});
        ASSERT_FALSE(fixture.mConfig.empty());
        test::LogCollector errors(ANDROID_LOG_ERROR);
        const int result = fixture.init();
        const std::string refusal = std::string("KyvConfig: checkBgServiceTargets: state-machine \"") + c.member +
                                    "\": \"bg-process-target\": \"bg-service\" refused: ";
        EXPECT_EQ(result == 0, c.taken);
        EXPECT_EQ(errors.countContaining(refusal), c.taken ? 0u : 1u) << ::testing::PrintToString(errors.lines());
        if (result == 0) fixture.mEngine->deinit();
    }
}

INSTANTIATE_TEST_SUITE_P(Shipped, KyvBgProcessTargetTest,
                         ::testing::Combine(::testing::ValuesIn(kTargetRows),
                                            ::testing::Values("normal", "bg-thread", "bg-service")),
                         [](const ::testing::TestParamInfo<TargetCase>& info) {
                             std::string value = std::get<1>(info.param);
                             std::replace(value.begin(), value.end(), '-', '_');
                             return std::string(std::get<0>(info.param).name) + "_" + value;
                         });

}  // namespace
}  // namespace kyv
