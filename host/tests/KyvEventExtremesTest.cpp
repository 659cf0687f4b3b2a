// Every number of every app event at the integer limits, then a press of every scene, on the colour/mono and the stereo host: no undefined behaviour (the ASan+UBSan build halts on it) and every press ends once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "KyvEvents.h"
#include "KyvShotFixture.h"
#include "KyvSimulatedHost.h"
#include "KyvStatus.h"

namespace kyv {
namespace {

constexpr int64_t kMs = 1000000;

// The values every numeric field is driven at; the int32 limits last, so
// that what the events leave in force for the presses is at a limit.
const char* const kExtremes[] = {"0", "-1", "-9223372036854775808", "9223372036854775807", "-2147483648",
                                 "2147483647"};
// What a field the app gives as a JSON number (not only an integer) takes besides.
const char* const kDoubleExtremes[] = {"-1.7976931348623157e308", "1.7976931348623157e308", "1e-320"};

// One numeric field of one event: the event's value with '@' where the
// number goes (inside quotes where the event carries it as text). number:
// the field is a JSON number, so the double extremes apply too.
struct Field {
    const char* event;
    const char* value;
    bool number = false;
};

// A valid touch region on the view the app reports (640 x 480).
const Field kFields[] = {
        {"TouchDown", R"({"timeStamp":@,"x":10,"y":20,"xSize":640,"ySize":480})"},
        {"TouchDown", R"({"timeStamp":1000,"x":@,"y":20,"xSize":640,"ySize":480})"},
        {"TouchDown", R"({"timeStamp":1000,"x":10,"y":@,"xSize":640,"ySize":480})"},
        {"TouchDown", R"({"timeStamp":1000,"x":10,"y":20,"xSize":@,"ySize":480})"},
        {"TouchDown", R"({"timeStamp":1000,"x":10,"y":20,"xSize":640,"ySize":@})"},
        {"TouchUp", R"({"timeStamp":@,"x":10,"y":20,"xSize":640,"ySize":480})"},
        {"TouchUp", R"({"timeStamp":1000,"x":@,"y":20,"xSize":640,"ySize":480})"},
        {"TouchUp", R"({"timeStamp":1000,"x":10,"y":@,"xSize":640,"ySize":480})"},
        {"TouchUp", R"({"timeStamp":1000,"x":10,"y":20,"xSize":@,"ySize":480})"},
        {"TouchUp", R"({"timeStamp":1000,"x":10,"y":20,"xSize":640,"ySize":@})"},
        {"TouchCancel", "@"},
        {"CancelSnapshot", "@"},
        {"Location", R"({"valid":true,"latitude":@})", true},
        {"Location", R"({"valid":true,"longitude":@})", true},
        {"Location", R"({"valid":true,"accuracy":@})", true},
        {"Location", R"({"valid":true,"altitude":@})", true},
        {"Location", R"({"valid":true,"altitudeAccuracy":@})", true},
        {"Location", R"({"valid":true,"speed":@})", true},
        {"Location", R"({"valid":true,"speedAccuracy":@})", true},
        {"Location", R"({"valid":true,"bearing":@})", true},
        {"Location", R"({"valid":true,"bearingAccuracy":@})", true},
        {"ConfigureModel",
         R"({"model-list":[{"model":"SSDMOBILENET","mode":"On","periodMs":"@","priority":"1","performance":"1"}]})"},
        {"ConfigureModel",
         R"({"model-list":[{"model":"SSDMOBILENET","mode":"On","periodMs":"100","priority":"@","performance":"1"}]})"},
        {"ConfigureModel",
         R"({"model-list":[{"model":"SSDMOBILENET","mode":"On","periodMs":"100","priority":"1","performance":"@"}]})"},
        {"BeautificationParams", R"({"beauty-mode":"On","beauty-level":@})"},
        {"SFBokehParams", R"({"mode":"On","level":@})"},
        {"RelightingFdsParams",
         R"({"captureModelFd":@,"captureModelOffset":0,"captureModelSize":16,"previewModelFd":-1,"previewModelOffset":0,"previewModelSize":16,"relightModelFd":-1,"relightModelOffset":0,"relightModelSize":16,"cachePath":"/nonexistent"})"},
        {"RelightingFdsParams",
         R"({"captureModelFd":-1,"captureModelOffset":@,"captureModelSize":16,"previewModelFd":-1,"previewModelOffset":@,"previewModelSize":16,"relightModelFd":-1,"relightModelOffset":@,"relightModelSize":16,"cachePath":"/nonexistent"})"},
        {"RelightingFdsParams",
         R"({"captureModelFd":-1,"captureModelOffset":0,"captureModelSize":@,"previewModelFd":-1,"previewModelOffset":0,"previewModelSize":@,"relightModelFd":-1,"relightModelOffset":0,"relightModelSize":@,"cachePath":"/nonexistent"})"},
        {"FppAISDModelFD", R"({"modelFD":@,"modelOffset":-1,"modelSize":-1})"},
        {"FppAISDModelFD", R"({"modelFD":-1,"modelOffset":@,"modelSize":-1})"},
        {"FppAISDModelFD", R"({"modelFD":-1,"modelOffset":-1,"modelSize":@})"},
        {"SelectiveColorThreshold", R"({"selective-color-threshold":@})"},
        {"SelectiveColorSelection", R"({"selective-color-R":@,"selective-color-G":0,"selective-color-B":0})"},
        {"SelectiveColorSelection", R"({"selective-color-R":0,"selective-color-G":@,"selective-color-B":0})"},
        {"SelectiveColorSelection", R"({"selective-color-R":0,"selective-color-G":0,"selective-color-B":@})"},
        {"RTBokehBlurLevel", "@"},
        {"SetOrientation", R"({"orientation":@})"},
        {"SetSceneMode", R"({"mode":@})"},
        {"SetFullFrameStreamingMode", R"({"cameraId":"0","mode":@})"},
        {"AutoCapture", R"({"type":@,"mode":"Off"})"},
        {"SetAlgorithmMode", R"({"algorithmCapId":@,"mode":"Off"})"},
        {"SetDDMConfig", R"({"effects":@,"intensity":3})"},
        {"SetDDMConfig", R"({"effects":1,"intensity":@})"},
        {"SetJpegConfig",
         R"({"quality":@,"thumbnailQuality":70,"jpegWidth":0,"jpegHeight":0,"scalerWidth":0,"scalerHeight":0,"frontMirrorEnabled":false})"},
        {"SetJpegConfig",
         R"({"quality":90,"thumbnailQuality":@,"jpegWidth":0,"jpegHeight":0,"scalerWidth":0,"scalerHeight":0,"frontMirrorEnabled":false})"},
        {"SetJpegConfig",
         R"({"quality":90,"thumbnailQuality":70,"jpegWidth":@,"jpegHeight":96,"scalerWidth":0,"scalerHeight":0,"frontMirrorEnabled":false})"},
        {"SetJpegConfig",
         R"({"quality":90,"thumbnailQuality":70,"jpegWidth":128,"jpegHeight":@,"scalerWidth":0,"scalerHeight":0,"frontMirrorEnabled":false})"},
        {"SetJpegConfig",
         R"({"quality":90,"thumbnailQuality":70,"jpegWidth":0,"jpegHeight":0,"scalerWidth":@,"scalerHeight":96,"frontMirrorEnabled":false})"},
        {"SetJpegConfig",
         R"({"quality":90,"thumbnailQuality":70,"jpegWidth":0,"jpegHeight":0,"scalerWidth":128,"scalerHeight":@,"frontMirrorEnabled":false})"},
        {"SetDebugMask", R"({"mask":@,"index":3})"},
        {"SetDebugMask", R"({"mask":0,"index":@})"},
        {"SetDebugLogMask", R"({"type":@,"mask":0})"},
        {"SetDebugLogMask", R"({"type":0,"mask":@})"},
        {"SetDebugLogMaskStr", R"({"type":@,"mask":[3]})"},
        {"SetDebugLogMaskStr", R"({"type":1,"mask":[@]})"},
        {"TouchROI", R"({"timeStamp":@,"x":10,"y":20,"xSize":640,"ySize":480})"},
        {"TouchROI", R"({"timeStamp":1000,"x":@,"y":20,"xSize":640,"ySize":480})"},
        {"TouchROI", R"({"timeStamp":1000,"x":10,"y":@,"xSize":640,"ySize":480})"},
        {"TouchROI", R"({"timeStamp":1000,"x":10,"y":20,"xSize":@,"ySize":480})"},
        {"TouchROI", R"({"timeStamp":1000,"x":10,"y":20,"xSize":640,"ySize":@})"},
        {"TouchROICancel", "@"},
        {"TouchROIFlush", "@"},
};

// The settings an event leaves in force for later shots, every number of
// each at once: after each round of values a press shoots under them.
const Field kHeldFields[] = {
        {"SetJpegConfig",
         R"({"quality":@,"thumbnailQuality":@,"jpegWidth":@,"jpegHeight":@,"scalerWidth":@,"scalerHeight":@,"frontMirrorEnabled":false})"},
        {"SetDDMConfig", R"({"effects":@,"intensity":@})"},
        {"SetDebugMask", R"({"mask":@,"index":3})"},
        {"SetOrientation", R"({"orientation":@})"},
        {"RTBokehBlurLevel", "@"},
        {"BeautificationParams", R"({"beauty-mode":"On","beauty-level":@})"},
        {"SelectiveColorThreshold", R"({"selective-color-threshold":@})"},
        {"SelectiveColorSelection", R"({"selective-color-R":@,"selective-color-G":@,"selective-color-B":@})"},
        {"SetSceneMode", R"({"mode":@})"},
        {"SetFullFrameStreamingMode", R"({"cameraId":"0","mode":@})"},
        {"TouchROI", R"({"timeStamp":1000,"x":@,"y":@,"xSize":@,"ySize":@})"},
};

// The shutter press's numeric fields: each variant is a press of its own
// (NORMAL, touched up at touchUp unless the field is the touch-up time).
const char* const kPressFields[] = {"jobId",      "touchUpTime", "orientation",   "zoomRatio",
                                    "snapshotInterval", "focusDistance", "expTime", "sensitivity",
                                    "boost",      "autoCaptureType", "autoCaptureRefTimestampNs"};

std::string replaced(std::string text, const std::string& number) {
    for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + number.size())) {
        text.replace(at, 1, number);
    }
    return text;
}

std::string document(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct HostCase {
    const char* name;
    const char* documentPath;
    bool mono;  // the colour/mono module, else the stereo pair
};

class KyvEventExtremesTest : public ::testing::TestWithParam<HostCase>, public test::ShotFixtureBase {
protected:
    KyvEventExtremesTest() { mExtraThreads = kBgSnapshotProcessThread | kLtAnalysisThread; }
    void SetUp() override {
        KyvSimulatedHost::Options options;
        options.previewWidth = 64;
        options.previewHeight = 48;
        options.fullWidth = 320;
        options.fullHeight = 240;
        options.stereo = "synthetic";
        options.mono = GetParam().mono;
        replaceHost(options);
        ASSERT_TRUE(mHost->isValid());
        mConfig = document(GetParam().documentPath);
        ASSERT_FALSE(mConfig.empty());
        ASSERT_NO_FATAL_FAILURE(openShotSession(true, true));
        frames(10);
    }
    void TearDown() override {
        closeShotSession();
        mEngine.reset();
        mHost.reset();
    }

    // The batch posted (a press beyond the pending bound is refused there).
    void post(const std::string& name, const std::string& value) {
        const std::string batch = test::eventBatch(name, value);
        const int rc = mEngine->setEvents(batch.c_str());
        EXPECT_TRUE(rc == KYV_OK || rc == KYV_ERR_NO_MEMORY) << rc << " " << batch;
        settle();
    }
    // A press of scene as job jobId, touched at the last frame.
    void press(uint32_t jobId, const std::string& scene) {
        const int64_t touchUp = mHost->frameResults().back().timestamp;
        post("TouchDown", test::touchRecord(touchUp - 60 * kMs));
        post("TouchUp", test::touchRecord(touchUp));
        post("DoSnapshot", test::snapshotRequest(jobId, touchUp, scene));
        mPresses.push_back(jobId);
    }
    // Frames until no job is open, at most limit of them (a second apart
    // after the first few, so that time limits pass).
    void drain(int limit = 120) {
        for (int i = 0; i < limit && mEngine->getNumSequences() != 0; ++i) {
            if (i >= 30) mClock->advanceMs(1000);
            frames(1);
        }
    }
    // How often the job's own events were reported: {started, ended}.
    std::pair<size_t, size_t> jobEnds(uint32_t jobId) const {
        size_t started = 0, ended = 0;
        for (const auto& response : mHost->captureResponses()) {
            if (response.jobId != jobId || response.instance != -1) continue;
            if (response.event == 0x1) ++started;
            if (response.event == 0x2) ++ended;
        }
        return {started, ended};
    }

    std::vector<uint32_t> mPresses;        // pressed with valid values: each ends on its own
    std::vector<uint32_t> mPressesByStop;  // pressed with a field at its limits: each ends by stop
};

TEST_P(KyvEventExtremesTest, EveryNumberAtItsLimits_ThenEveryScene_NoUndefinedBehaviourAndEveryPressEndsOnce) {
    // Every field of every event at every extreme, one event at a time; the
    // touch regions each followed by a depth-render press, which finds its
    // focus point from the newest of them. After each round of one value,
    // the held settings at that value all at once, and a press under them.
    uint32_t depthJob = 0x50000;
    uint32_t heldJob = 0x58000;
    for (const std::string number : kExtremes) {
        for (const Field& field : kFields) {
            SCOPED_TRACE(std::string(field.event) + " " + replaced(field.value, number));
            post(field.event, replaced(field.value, number));
            if (std::string(field.event) == "TouchROI") {
                press(++depthJob, "DEPTH_RENDER");
                drain();
            }
        }
        for (const Field& field : kHeldFields) post(field.event, replaced(field.value, number));
        SCOPED_TRACE("held at " + number);
        press(++heldJob, "NORMAL");
        press(++heldJob, "DEPTH_RENDER");
        drain();
    }
    for (const Field& field : kFields) {
        if (!field.number) continue;
        for (const char* number : kDoubleExtremes) post(field.event, replaced(field.value, number));
    }
    // The regions of the known faults, whole.
    for (const char* region : {R"({"timeStamp":1000,"x":2147483647,"y":2147483647,"xSize":1,"ySize":1})",
                               R"({"timeStamp":1000,"x":10,"y":20,"xSize":-2147483648,"ySize":-2147483648})",
                               R"({"timeStamp":1000,"x":-2147483648,"y":-2147483648,"xSize":2147483647,"ySize":2147483647})"}) {
        post("TouchROI", region);
        press(++depthJob, "DEPTH_RENDER");
        drain();
    }
    // The press's own fields, one press each.
    uint32_t fieldJob = 0x60000;
    for (const char* key : kPressFields) {
        std::vector<std::string> values(std::begin(kExtremes), std::end(kExtremes));
        if (std::string(key) == "zoomRatio" || std::string(key) == "focusDistance") {
            values.insert(values.end(), std::begin(kDoubleExtremes), std::end(kDoubleExtremes));
        }
        for (const std::string& number : values) {
            const int64_t touchUp = mHost->frameResults().back().timestamp;
            ++fieldJob;
            std::string request = test::snapshotRequest(fieldJob, touchUp, "NORMAL");
            const std::string keyText = std::string("\"") + key + "\":";
            const size_t at = request.find(keyText);
            if (at != std::string::npos) {
                const size_t end = request.find_first_of(",}", at);
                request.replace(at + keyText.size(), end - at - keyText.size(), number);
            } else {
                request.insert(request.size() - 1, "," + keyText + number);
            }
            if (std::string(key) == "expTime") request.insert(request.size() - 1, R"(,"sensitivity":100,"boost":1)");
            if (std::string(key) == "sensitivity") request.insert(request.size() - 1, R"(,"expTime":1000000,"boost":1)");
            if (std::string(key) == "boost") request.insert(request.size() - 1, R"(,"expTime":1000000,"sensitivity":100)");
            SCOPED_TRACE(request);
            post("TouchDown", test::touchRecord(touchUp - 60 * kMs));
            post("TouchUp", test::touchRecord(touchUp));
            post("DoSnapshot", request);
            // The press is refused where its required members are read: a
            // job id or orientation beyond 32 bits, a touch-up time no clock
            // holds. Every other press is taken.
            const std::string field = key;
            const bool wide = number.size() >= 19;  // the int64 extremes
            const bool timeOk = number != "-1" && number[0] != '-' && number != "9223372036854775807";
            if (field == "jobId") {
                if (!wide) mPressesByStop.push_back(static_cast<uint32_t>(std::stoll(number)));
            } else if (!((field == "orientation" && wide) || (field == "touchUpTime" && !timeOk))) {
                mPressesByStop.push_back(fieldJob);
            }
            frames(2);
        }
    }
    drain();

    // Then every scene the app can name, one press each, with everything the
    // app sent still in force but the scene override (which would make them
    // all one scene).
    post("SetSceneMode", R"({"mode":0})");
    uint32_t sceneJob = 0x70000;
    std::vector<uint32_t> scenePresses;
    for (const std::string& scene : KyvEvents::sceneModeNames()) {
        SCOPED_TRACE(scene);
        press(++sceneJob, scene);
        scenePresses.push_back(sceneJob);
        drain();
    }
    for (const uint32_t jobId : scenePresses) {
        const auto [started, ended] = jobEnds(jobId);
        EXPECT_EQ(started, 1u) << std::hex << jobId;
        EXPECT_EQ(ended, 1u) << std::hex << jobId;
    }
    for (const uint32_t jobId : mPresses) {
        const auto [started, ended] = jobEnds(jobId);
        EXPECT_EQ(started, 1u) << std::hex << jobId;
        EXPECT_EQ(ended, 1u) << std::hex << jobId;
    }

    // The presses of the table end once as well, at the latest at stop
    // (a press the app delayed by its interval waits that long).
    closeShotSession();
    std::map<uint32_t, std::pair<size_t, size_t>> ends;
    for (const auto& response : mHost->captureResponses()) {
        if (response.instance != -1) continue;
        if (response.event == 0x1) ++ends[response.jobId].first;
        if (response.event == 0x2) ++ends[response.jobId].second;
    }
    for (const auto& [jobId, counts] : ends) {
        EXPECT_EQ(counts.first, counts.second) << std::hex << jobId;
        EXPECT_LE(counts.second, 1u) << std::hex << jobId;
    }
    for (const uint32_t jobId : mPressesByStop) EXPECT_EQ(ends[jobId].second, 1u) << std::hex << jobId;
}

const HostCase kHosts[] = {
        {"mono", KYV_PRODUCT_MONO_CONFIG, true},
        {"stereo", KYV_PRODUCT_CONFIG, false},
};

INSTANTIATE_TEST_SUITE_P(Hosts, KyvEventExtremesTest, ::testing::ValuesIn(kHosts),
                         [](const ::testing::TestParamInfo<HostCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kyv
