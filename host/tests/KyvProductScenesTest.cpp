// End to end on the simulated host with the shipped documents, as they stand or with a switch or a count changed: each scene the product enables, asked through setEvents, ends with its own state machine's picture and a quiet log.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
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
#include "KyvShotFixture.h"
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

class KyvProductScenesTest : public ::testing::TestWithParam<SceneCase>, public test::ShotFixtureBase {
protected:
    // Each frame settles, the background snapshot process thread included,
    // and the foreground analysis, which looks each preview frame up in the
    // frame history: left to lag behind on a loaded machine, it found frames
    // the history had dropped (an error line) and analysed fewer of them.
    KyvProductScenesTest() {
        mExtraThreads = kBgSnapshotProcessThread | kFgAnalysisThread;
        mSettleEachFrame = true;
    }
    void TearDown() override {
        closeShotSession();
        mEngine.reset();
        mHost.reset();
    }
    // The job's responses of state machines of type, in order.
    std::vector<uint32_t> eventsOf(int32_t type) const { return responseEvents(kJobId, type); }
    // count frame instants, the phone's motion sensors sending their
    // samples of each frame period before it, as a streaming phone does.
    void play(int count) {
        for (int i = 0; i < count; ++i) {
            mClock->advanceMs(33);
            mSensors.step(mEngine.get());
            mHost->stepFrame(mEngine.get());
            settle();
        }
    }
    bool jobDone() const {
        const std::vector<uint32_t> events = eventsOf(-1);
        return std::count(events.begin(), events.end(), 0x2u) > 0;
    }

    KyvSimulatedSensors mSensors{0.0f};
};

TEST_P(KyvProductScenesTest, DoSnapshot_OnTheShippedDocument_EndsWithItsOwnPictureAndAQuietLog) {
    const SceneCase& c = GetParam();
    KyvSimulatedHost::Options options;
    options.previewWidth = 160;
    options.previewHeight = 120;
    options.fullWidth = c.fullWidth;
    options.fullHeight = c.fullHeight;
    options.stereo = c.stereo;
    options.mono = c.mono;
    options.zoomRatio = c.zoom;
    options.redEye = c.redEye;
    if (c.picture != nullptr) options.jpegPath = c.picture;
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

}  // namespace
}  // namespace kyv
