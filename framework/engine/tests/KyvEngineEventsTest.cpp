// Tests of app event batches played through a started engine: every event name reaches its handler on the event thread.
#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <algorithm>

#include <gtest/gtest.h>

#include "FaceppSceneDetectPreview.h"
#include "KyvAutoCaptureParameters.h"
#include "KyvCaptureManager.h"
#include "KyvCollectionConfigIntf.h"
#include "KyvConfig.h"
#include "KyvDebugGlobals.h"
#include "KyvEngineTestSupport.h"
#include "KyvEventHandlerThread.h"
#include "KyvEvents.h"
#include "KyvLTAnalysisThread.h"
#include "KyvLogCollector.h"
#include "KyvSnapshotManagementThread.h"
#include "KyvTouchQueue.h"
#include "KyvTouchROIQueue.h"
#include "Kyv_DepthParams_t.h"
#include "Kyv_Jpeg_config_t.h"
#include "Kyv_Location_t.h"
#include "Kyv_Relighting_Config_t.h"
#include "Kyv_SelectiveColor_Config_t.h"
#include "android/log.h"

namespace kyv {
namespace {

// Plays JSON event batches through a started engine and checks what they change: configuration,
// algorithm records, touch queues, host callbacks, global debug flags or log lines. setEvents only
// posts a batch, and the event thread parses and applies it, sometimes passing work on to other
// threads, so the tests wait for idle threads before they look. A table pairs event names with
// values and checks, and its cases share one engine, so state left by one case is still there for
// the next. Other tests cover posting order, malformed and oversized batches, and stopping with
// batches still queued.
class KyvEngineEventsTest : public ::testing::Test, public test::EngineFixtureBase {
public:
    void SetUp() override {
        ASSERT_EQ(init(), KYV_OK);
        ASSERT_EQ(start(), KYV_OK);
        // Saved after start, so that a value set during init or start is part of what TearDown
        // restores.
        mSavedLogDD = gKyvLogDD.load();
    }
    void TearDown() override {
        // Expects a started engine, so a test that stops it must start it again before it ends.
        EXPECT_EQ(mEngine->stop(), KYV_OK);
        EXPECT_EQ(mEngine->deinit(), KYV_OK);
        // The debug mask and flags are process-wide globals which the SetDebugLogMask and
        // SetDebugLogMaskStr cases change; without this reset the changes would reach tests that
        // run later.
        gKyvLogDD.store(mSavedLogDD);
        for (auto& flag : gKyvAlgorithmDebugFlags) flag.store(0);
    }

    // Posts the batch through the engine and waits until the event thread
    // and the threads it may post to are idle.
    void play(const std::string& batch) {
        // A failed assertion here returns from play only, not from the calling test, which then
        // goes on to its own checks.
        ASSERT_EQ(mEngine->setEvents(batch.c_str()), KYV_OK);
        // The event thread must be waited for first, since it posts to the other two; in the
        // reverse order they could be found idle before their work had arrived.
        mEngine->getEventHandlerThread()->waitForIdle();
        mEngine->getLTAnalysisThread()->waitForIdle();
        mEngine->getSnapshotManagementThread()->waitForIdle();
    }
    size_t queuedTouches() const {
        return mEngine->getSnapshotManagementThread()->getCaptureManager()->getTouchQueue().size();
    }
    // The events of the jobs themselves (their state machines' left out).
    std::vector<uint32_t> reportedJobEvents() {
        std::vector<uint32_t> events;
        for (const auto& response : mHost->captureResponses()) {
            // Instance -1 marks a response of the job itself. Responses with instances -1, 0, -1
            // and events 1, 5, 2 would give the list 1, 2.
            if (response.instance == -1) events.push_back(response.event);
        }
        return events;
    }

    KyvConfig& config() { return *mEngine->getConfig(); }
    std::shared_ptr<KyvAlgParametersBase> record(Kyv_algorithms_e id) { return config().getAlgConfig(id); }
    void activate(Kyv_algorithms_e id) {
        const auto found = record(id);
        // An algorithm without a record fails the test here instead of being dereferenced; the
        // assertion leaves only this helper.
        ASSERT_NE(found, nullptr) << id;
        found->activeMode.store(1);
    }
    std::vector<int64_t> touchRegions() {
        std::vector<int64_t> out;
        const auto queue = mEngine->getTouchROIQueue();
        Kyv_TEvent_t event;
        // The queue is probed at each timestamp from 0 to 1000 and the hits are collected in
        // ascending order. A region later than 1000 would go unnoticed, so test data must stay
        // within that range.
        for (int64_t t = 0; t <= 1000; ++t) {
            if (queue->getTouchEvent(event, t)) out.push_back(t);
        }
        return out;
    }

private:
    uint32_t mSavedLogDD = 0;
};

// One row of the event table. The test runs prepare, if there is one, then starts collecting log
// lines, plays the event and calls check. The value is raw JSON text, and prepare comes last with
// a default so that rows without it can leave it out.
struct EventCase {
    const char* name;
    std::string value;
    // Checks the engine after the event ran; the lines logged meanwhile are
    // in log.
    std::function<void(KyvEngineEventsTest&, test::LogCollector&)> check;
    std::function<void(KyvEngineEventsTest&)> prepare = nullptr;
};

std::string batchOf(const std::string& name, const std::string& value) {
    // The value is inserted as it is, so a JSON string must bring its own quotes: FlashMode with
    // "Auto" in quotes gives {"params":[{"FlashMode":"Auto"}]}. Nothing is escaped.
    return "{\"params\":[{\"" + name + "\":" + value + "}]}";
}

// Shared by the touch and touch-region cases; its time stamp of 100 is the one they expect in log
// lines and in the region queue, so changing it means changing those checks too.
const char* const kTouch = "{\"timeStamp\":100,\"x\":10,\"y\":20,\"xSize\":640,\"ySize\":480}";

// The order of the rows matters, because they run one after the other on the same engine.
// TouchCancel, for example, counts on the touch-down and touch-up queued by the two rows before
// it.
std::vector<EventCase> everyEvent() {
    using T = KyvEngineEventsTest;
    using L = test::LogCollector;
    return {
        // Snapshot and touch events go to the snapshot management thread; the
        // long-term analysis thread gets its own copy of a snapshot.
        {"TouchDown", kTouch,
         [](T&, L& log) {
             // Two things are checked: the event thread found its target thread, and that thread
             // really processed the event. The first alone would also pass if the event had been
             // lost silently.
             EXPECT_EQ(log.countContaining("snapshot management thread missing"), 0u);
             EXPECT_EQ(log.countContaining("processTouchEvents: Processing touch event: 1 at time = 100, duration = 0"),
                       1u);
         }},
        {"TouchUp", kTouch,
         [](T&, L& log) {
             EXPECT_EQ(log.countContaining("snapshot management thread missing"), 0u);
             EXPECT_EQ(log.countContaining("processTouchEvents: Processing touch event: 2 at time = 100, duration = 0"),
                       1u);
         }},
        {"TouchCancel", "100",
         [](T& t, L& log) {
             EXPECT_EQ(log.countContaining("snapshot management thread missing"), 0u);
             EXPECT_EQ(log.countContaining("processTouchEvents: Processing touch event: 5 at time = 100, duration = 0"),
                       1u);
             // The cancel carries time 100, the same as both queued touches, so this shows that it
             // removes by kind as well as by time.
             EXPECT_EQ(t.queuedTouches(), 1u);  // the touch-up stays; the cancel took the touch-down
         }},
        {"DoSnapshot",
         "{\"jobId\":7,\"touchUpTime\":200,\"sceneMode\":\"HDR\",\"origSceneMode\":\"NORMAL\",\"orientation\":90,"
         "\"bgServiceEnabled\":false,\"zoomRatio\":2.0,\"snapshotInterval\":-5}",
         [](T& t, L& log) {
             EXPECT_EQ(t.config().getJpegConfig()->jpegOrientation, 90);
             EXPECT_EQ(log.countContaining("snapshot management thread missing"), 0u);
             // The job's state machines wait in the ring until frames come;
             // after each frame the threads that end the job go idle.
             EXPECT_TRUE(t.streamUntil([&] {
                 t.settleJobThreads();
                 // Stops feeding frames once two job events are there; the exact comparison below
                 // then also catches a wrong order or a surplus event.
                 return t.reportedJobEvents().size() >= 2;
             }));
             EXPECT_EQ(t.reportedJobEvents(), (std::vector<uint32_t>{0x1, 0x2}));
             // The long-term analysis has the snapshot too: an HDR capture gets no clip.
             const std::vector<std::string> callbacks = t.mHost->callbacks();
             // The trigger is sent even without a clip, with start and stop both 0, and must come
             // exactly once for job 7.
             EXPECT_EQ(std::count(callbacks.begin(), callbacks.end(),
                                  R"({"type":"BEST_SHOT_VIDEO_TRIGGER","data":{"best-shot-video-trigger":)"
                                  R"({"videoStartTs":0,"videoStopTs":0,"jobId":7}}})"),
                       1);
         }},
        {"CancelSnapshot", "7",
         [](T&, L& log) {
             EXPECT_EQ(log.countContaining("snapshot management thread missing"), 0u);
             EXPECT_EQ(log.countContaining("processCancelSnapshotEvent: Processing Cancel Snapshot event: jobId=0x7"),
                       1u);
         }},
        // Model events reach the machine-learning thread once they pass their checks.
        {"LoadModel", "{\"model-list\":[{\"model-name\":\"scene\"}]}",
         [](T&, L& log) {
             EXPECT_EQ(log.countContaining("handleLoadModel: missing ML framework"), 0u);
             // The list entry has a name but no model string, so the handler is expected to stop
             // at that check; this line proves that the event got as far as reading the list.
             EXPECT_EQ(log.countContaining("handleLoadModel: missing Model string."), 1u);
         }},
        {"ConfigureModel", "{\"model-list\":[]}",
         [](T&, L& log) { EXPECT_EQ(log.countContaining("handleConfigureModel: missing ML framework"), 0u); }},
        {"UnloadModel", "{\"model-list\":[]}",
         [](T&, L& log) { EXPECT_EQ(log.countContaining("handleUnloadModel: missing ML framework"), 0u); }},
        // Mode and parameter events.
        {"Location", "{\"valid\":true,\"latitude\":48.5,\"longitude\":2.25}",
         [](T& t, L&) {
             const Kyv_Location_t location = t.config().getLocation();
             EXPECT_TRUE(location.valid);
             // Both coordinates are exact binary fractions, so they survive parsing unrounded and
             // can be compared for equality.
             EXPECT_EQ(location.latitude, 48.5);
             EXPECT_EQ(location.longitude, 2.25);
         }},
        {"BeautificationParams", "{\"beauty-mode\":\"On\",\"beauty-level\":2}",
         [](T& t, L&) { EXPECT_EQ(t.record(KYV_ALGO_BEAUTY_ARCSOFT)->userMode.load(), KYV_MODE_ON); }},
        {"SFBokehParams", "{\"mode\":\"On\",\"level\":3}",
         [](T& t, L&) {
             Kyv_scene_type_features_e scene = KYV_SCENE_NORMAL;
             // The assertion matters before the comparison, since without an override the variable
             // could simply keep its initial value. In a lambda it returns from the check only,
             // and the next event still plays.
             ASSERT_TRUE(t.config().getSceneModeOverride(scene));
             EXPECT_EQ(scene, KYV_SCENE_SF_BOKEH);
         }},
        {"SelectiveColorParams", "{\"selective-color-mode\":\"On\"}",
         [](T& t, L&) { EXPECT_EQ(t.record(KYV_ALGO_SELECTIVE_COLOR)->userMode.load(), KYV_MODE_ON); }},
        {"ZodarizeMode", "\"Auto\"", [](T& t, L&) { EXPECT_EQ(t.config().getZodArizeMode(), KYV_MODE_AUTO); }},
        {"RelightingMode", "{\"relighting-mode\":\"On\"}",
         [](T& t, L&) { EXPECT_EQ(t.record(KYV_ALGO_RELIGHTING)->userMode.load(), KYV_MODE_ON); },
         [](T& t) { t.activate(KYV_ALGO_RELIGHTING); }},
        {"RelightingType", "{\"relighting-light-mode\":\"RIM\"}",
         [](T& t, L&) {
             const auto relight = std::dynamic_pointer_cast<Kyv_Relighting_Config_t>(t.record(KYV_ALGO_RELIGHTING));
             // The cast gives null both for a missing record and for one of another type, so this
             // guards the calls below in either case.
             ASSERT_NE(relight, nullptr);
             EXPECT_EQ(relight->getRelightingType(), "RIM");
         },
         [](T& t) { t.activate(KYV_ALGO_RELIGHTING); }},
        {"RelightingFilesParams",
         "{\"captureModelPath\":\"/m/c\",\"previewModelPath\":\"/m/p\",\"relightModelPath\":\"/m/r\","
         "\"cachePath\":\"/cache\"}",
         [](T& t, L&) {
             const auto relight = std::dynamic_pointer_cast<Kyv_Relighting_Config_t>(t.record(KYV_ALGO_RELIGHTING));
             ASSERT_NE(relight, nullptr);
             EXPECT_EQ(relight->getFiles().captureModelPath, "/m/c");
             EXPECT_EQ(relight->getFiles().cachePath, "/cache");
         },
         [](T& t) { t.activate(KYV_ALGO_RELIGHTING); }},
        {"RelightingFdsParams",
         "{\"captureModelFd\":3,\"captureModelOffset\":0,\"captureModelSize\":10,\"previewModelFd\":4,"
         "\"previewModelOffset\":0,\"previewModelSize\":10,\"relightModelFd\":5,\"relightModelOffset\":0,"
         "\"relightModelSize\":10,\"cachePath\":\"/fd-cache\"}",
         [](T& t, L&) {
             const auto relight = std::dynamic_pointer_cast<Kyv_Relighting_Config_t>(t.record(KYV_ALGO_RELIGHTING));
             ASSERT_NE(relight, nullptr);
             // The preceding row left /cache as the path, so a different value is needed here to
             // show that this event, too, has been applied.
             EXPECT_EQ(relight->getFiles().cachePath, "/fd-cache");
         },
         [](T& t) { t.activate(KYV_ALGO_RELIGHTING); }},
        {"FppAISDModelFD", "{\"modelFD\":9,\"modelOffset\":0,\"modelSize\":100}",
         [](T&, L& log) {
             // The handler's own name is searched for, so any line it logs about the event,
             // whatever the reason, fails the check.
             EXPECT_EQ(log.countContaining("handleFppAISDModelFD"), 0u);
             EXPECT_TRUE(FaceppSceneDetectPreview::isReadyToInit());
             // The model information is static and outlives the engine, so it is reset here;
             // otherwise a later test in the same process would find a model ready.
             FaceppSceneDetectPreview::setModelInfo(-1, -1, -1);
         }},
        {"FlashMode", "\"Auto\"", [](T& t, L&) { EXPECT_EQ(t.config().getFlashMode(), KYV_MODE_AUTO); }},
        {"HdrMode", "\"On\"", [](T& t, L&) { EXPECT_EQ(t.config().getHdrMode(), KYV_MODE_ON); }},
        {"SetDebugMask", "{\"mask\":2,\"index\":3}",
         [](T& t, L&) { EXPECT_EQ(t.config().getDebugParamsMode(3), 2); }},
        {"SetDebugLogMask", "{\"type\":0,\"mask\":4}", [](T&, L&) { EXPECT_NE(gKyvLogDD.load() & 4u, 0u); }},
        {"SetDebugLogMaskStr", "{\"type\":1,\"mask\":[22]}",
         [](T&, L&) { EXPECT_NE(gKyvAlgorithmDebugFlags[22].load(), 0); }},
        {"RTBokehMode", "\"On\"", [](T& t, L&) { EXPECT_EQ(t.config().getRTBokehMode(), KYV_MODE_ON); }},
        {"SegmentationMode", "\"On\"", [](T& t, L&) { EXPECT_EQ(t.config().getSegmentationMode(), KYV_MODE_ON); }},
        {"ChromaMode", "\"On\"", [](T& t, L&) { EXPECT_EQ(t.config().getChromaMode(), KYV_MODE_ON); }},
        // The background analysis switches the barcode adapter on, or keeps
        // the switch for it when its adapters are not built yet.
        {"BarcodeMode", "\"On\"",
         [](T&, L& log) {
             // Which of the two lines appears depends on how far the background analysis has got
             // with building its adapters, so either one is accepted and their counts are added.
             EXPECT_GE(log.countContaining("enableAlgorithm: BGAnalysis enabling alg(34) - ZXingBarcodeConfig") +
                               log.countContaining("enableAlgorithm: BGAnalysis alg(34) not built yet"),
                       1u);
         }},
        {"SetJpegConfig",
         "{\"quality\":91,\"thumbnailQuality\":70,\"jpegWidth\":4000,\"jpegHeight\":3000,\"scalerWidth\":0,"
         "\"scalerHeight\":0,\"frontMirrorEnabled\":false}",
         [](T& t, L&) {
             const auto jpeg = t.config().getJpegConfig();
             EXPECT_EQ(jpeg->quality, 91);
             EXPECT_EQ(jpeg->imageWidth, 4000);
         }},
        {"SetDDMConfig", "{\"effects\":2,\"intensity\":3}",
         [](T& t, L&) {
             const auto depth = std::dynamic_pointer_cast<Kyv_DepthParams_t>(t.config().getAlgDDMConfig());
             ASSERT_NE(depth, nullptr);
             EXPECT_EQ(depth->renderType.load(), 2);
         },
         [](T& t) {
             const auto depth = std::dynamic_pointer_cast<Kyv_DepthParams_t>(t.config().getAlgDDMConfig());
             ASSERT_NE(depth, nullptr);
             depth->overrideAppSettings = false;
         }},
        // Touch regions: the engine's queue.
        {"TouchROI", kTouch, [](T& t, L&) { EXPECT_EQ(t.touchRegions(), (std::vector<int64_t>{100})); }},
        {"TouchROICancel", "300",
         [](T& t, L&) { EXPECT_EQ(t.touchRegions(), (std::vector<int64_t>{100, 200})); },
         [](T& t) {
             // Region 100 is already queued by the TouchROI row. The cancel for 300 must take that
             // region alone and leave 100 and 200.
             for (int64_t ts : {100, 200, 300}) {
                 Kyv_TEvent_t event;
                 event.timestamp = ts;
                 t.mEngine->getTouchROIQueue()->insertTouchEvent(event);
             }
         }},
        {"TouchROIFlush", "0", [](T& t, L&) { EXPECT_TRUE(t.touchRegions().empty()); },
         [](T& t) { t.mEngine->getTouchROIQueue()->insertTouchEvent(Kyv_TEvent_t{}); }},
        {"SetSceneMode", "{\"mode\":512}",
         [](T& t, L&) {
             Kyv_scene_type_features_e scene = KYV_SCENE_NORMAL;
             ASSERT_TRUE(t.config().getSceneModeOverride(scene));
             // The SFBokehParams row has already set a scene override, so finding one is not
             // enough; its value has to be the new one.
             EXPECT_EQ(scene, KYV_SCENE_SUPER_RESOLUTION);
         }},
        {"SetFullFrameStreamingMode", "{\"cameraId\":\"0\",\"mode\":1}",
         [](T& t, L&) {
             EXPECT_EQ(t.config().getZSLStreamingMode("0"), KyvStreamConfig_t::KYV_STREAM_NON_ZSL);
         }},
        {"RTBokehBlurLevel", "4", [](T& t, L&) { EXPECT_EQ(t.config().getBlurLevel(), 4); }},
        {"SelectiveColorThreshold", "{\"selective-color-threshold\":1024}",
         [](T& t, L&) {
             const auto color =
                     std::dynamic_pointer_cast<Kyv_SelectiveColor_Config_t>(t.record(KYV_ALGO_SELECTIVE_COLOR));
             ASSERT_NE(color, nullptr);
             // With 1024 the expected value is (e^5 - 1) / e^5, that is 147.413 / 148.413 or about
             // 0.9933. The tolerance absorbs float rounding.
             EXPECT_NEAR(color->threshold.load(), (std::exp(5.0f) - 1.0f) / 148.41316f, 1e-4f);
         },
         [](T& t) { t.config().setSelectiveColorParams(KYV_MODE_ON); }},
        {"SelectiveColorSelection",
         "{\"selective-color-R\":255,\"selective-color-G\":255,\"selective-color-B\":255}",
         [](T& t, L&) {
             const auto color =
                     std::dynamic_pointer_cast<Kyv_SelectiveColor_Config_t>(t.record(KYV_ALGO_SELECTIVE_COLOR));
             ASSERT_NE(color, nullptr);
             // White, 255 in all three channels, should give (235 - 16) / 224 = 219 / 224, about
             // 0.978. The tolerance of 0.01 leaves room for rounding in the color conversion.
             EXPECT_NEAR(color->lumaSelection.load(), (235.0f - 16.0f) / 224.0f, 0.01f);
         },
         [](T& t) { t.config().setSelectiveColorParams(KYV_MODE_ON); }},
        {"BestShotVideoParams", "{\"bestshotvideo-mode\":\"On\"}",
         [](T& t, L&) { EXPECT_EQ(t.config().getBestShotVideoMode(), KYV_MODE_ON); }},
        {"SuperResolutionMode", "\"Auto\"",
         [](T& t, L&) { EXPECT_EQ(t.config().getSuperResolutionMode(), KYV_MODE_AUTO); },
         [](T& t) { t.activate(KYV_ALGO_SUPER_RESOLUTION); }},
        {"SetOrientation", "{\"orientation\":270}",
         [](T& t, L&) { EXPECT_EQ(t.mEngine->getCollectionConfig()->getDeviceOrientation(), 270); }},
        {"GroundTruths", "\"food,pet\"",
         [](T& t, L&) {
             // The single string is split at the comma and the order of the labels is kept.
             EXPECT_EQ(t.config().getMLrnGroundTruths(), (std::vector<std::string>{"food", "pet"}));
         }},
        {"setBSBokehConfig", "{\"configPath\":\"/bs.json\"}",
         // The product has no BS depth render: nothing to change, nothing refused.
         [](T& t, L& log) {
             EXPECT_EQ(t.config().getBSBokehConfig(), nullptr);
             EXPECT_EQ(log.countContaining("handleSetBSBokehConfig: configPath missing"), 0u);
         }},
        {"AutoCapture", "{\"type\":1,\"mode\":\"On\"}",
         [](T& t, L&) {
             const auto autoCapture = t.config().getAutoCaptureParams();
             ASSERT_NE(autoCapture, nullptr);
             // Type 1 selects the smile entry among the auto capture parameters, so its own mode
             // must change.
             EXPECT_EQ(autoCapture->smile.userMode.load(), KYV_MODE_ON);
         }},
        {"SuperNightMode", "\"On\"", [](T& t, L&) { EXPECT_EQ(t.config().getSuperNightMode(), KYV_MODE_ON); }},
        {"SetAlgorithmMode", "{\"algorithmCapId\":52,\"mode\":\"On\"}",
         [](T& t, L&) { EXPECT_EQ(t.record(KYV_ALGO_COMPOSITION)->userMode.load(), KYV_MODE_ON); },
         [](T& t) { t.activate(KYV_ALGO_COMPOSITION); }},
        // The background analysis builds its algorithms on its own thread
        // when the engine starts; the event finds them built.
        {"AISceneMode", "\"On\"",
         [](T&, L& log) {
             // Exactly one line is expected, where BarcodeMode accepts two variants, because
             // prepare has waited until the algorithms were built.
             EXPECT_EQ(log.countContaining("enableAlgorithm: BGAnalysis enabling alg(46)"), 1u);
         },
         [](T& t) {
             t.mEngine->getBGAnalysisThread()->waitForIdle();
             t.activate(KYV_ALGO_AI_SCENE);
         }},
    };
}

TEST_F(KyvEngineEventsTest, EveryEventName_WhenPlayedThroughTheEngine_ReachesItsTarget) {
    const std::vector<EventCase> cases = everyEvent();
    // A separate table used only to look up handler names; no event is run through it, so it gets
    // null as its argument.
    KyvEvents table(nullptr);
    std::set<std::string> names;
    for (const EventCase& c : cases) {
        EXPECT_TRUE(table.hasHandler(c.name)) << c.name;
        names.insert(c.name);
    }
    // Each name is known to have a handler and the set drops duplicates, so equal sizes mean that
    // no handler lacks a row. Adding a handler without adding a row fails here.
    EXPECT_EQ(names.size(), table.handlerCount());

    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Runs before the collector exists, so lines logged by the preparation can't be mistaken
        // for lines of the event.
        if (c.prepare) c.prepare(*this);
        test::LogCollector log;
        play(batchOf(c.name, c.value));
        // These three texts are refusals common to many handlers. Checking them here catches a bad
        // value even in rows whose own check doesn't look at the log.
        EXPECT_EQ(log.countContaining("Failed to parse"), 0u);
        EXPECT_EQ(log.countContaining("missing or invalid"), 0u);
        EXPECT_EQ(log.countContaining("wrong data type"), 0u);
        c.check(*this, log);
    }
}

// One batch runs its events in order on the event thread; batches posted one
// after the other run in the order posted.
TEST_F(KyvEngineEventsTest, Batches_WhenPostedBackToBack_RunInPostingOrder) {
    ASSERT_EQ(mEngine->setEvents(R"({"params":[{"FlashMode":"On"},{"FlashMode":"Auto"}]})"), KYV_OK);
    ASSERT_EQ(mEngine->setEvents(R"({"params":[{"TouchROI":{"timeStamp":1,"x":0,"y":0,"xSize":8,"ySize":8}}]})"),
              KYV_OK);
    ASSERT_EQ(mEngine->setEvents(R"({"params":[{"TouchROI":{"timeStamp":2,"x":0,"y":0,"xSize":8,"ySize":8}},)"
                                 R"({"FlashMode":"Off"}]})"),
              KYV_OK);
    mEngine->getEventHandlerThread()->waitForIdle();
    // FlashMode goes On, Auto, Off across the first and third batches, so Off is left only if the
    // third batch ran last. The touch regions with time stamps 1 and 2 show the same for the
    // second and third.
    EXPECT_EQ(config().getFlashMode(), KYV_MODE_OFF);
    Kyv_TEvent_t newest;
    ASSERT_TRUE(mEngine->getTouchROIQueue()->getRecentTouchEvent(newest));
    EXPECT_EQ(newest.timestamp, 2);
}

// Malformed batches posted through the engine are refused on the event
// thread and leave the configuration as it was.
TEST_F(KyvEngineEventsTest, MalformedBatches_WhenPostedThroughTheEngine_ChangeNothing) {
    // Starts from Off because the batches that name FlashMode mostly ask for On, so a batch
    // applied by mistake would be visible.
    config().setFlashMode(KYV_MODE_OFF);
    // The 200 opening and 200 closing brackets balance, so this text is well-formed JSON and is
    // refused for its nesting or its type, not for a missing bracket.
    const std::string deep = std::string(200, '[') + std::string(200, ']');
    const std::vector<std::string> batches = {
        "[]",
        R"({"params":{"FlashMode":"On"}})",
        R"({"params":["FlashMode"]})",
        R"({"params":[{"FlashMode":1}]})",
        R"({"params":[{"NoSuchEvent":"On"}]})",
        "{\"params\":[{\"FlashMode\":\"On\xff\"}]}",
        "{\"params\":[{\"FlashMode\":" + deep + "}]}",
        R"({"params":[{"FlashMode":"On"})",
    };
    for (const std::string& batch : batches) {
        // Only the first 60 characters go into the trace, which keeps the deeply nested batch of
        // 427 characters readable in a failure message.
        SCOPED_TRACE(batch.substr(0, 60));
        test::LogCollector log;
        // play expects KYV_OK from setEvents even here: posting doesn't look into the JSON, so the
        // sender learns nothing of a malformed batch from the status.
        play(batch);
        EXPECT_EQ(config().getFlashMode(), KYV_MODE_OFF);
        // The configuration alone wouldn't tell a refusal from a batch that never arrived, so at
        // least one line from the parser is required too.
        EXPECT_GE(log.countContaining("KyvEvents: "), 1u);
    }
}

// A batch is refused at the door when its text is longer than the limit:
// the status at once, one line, nothing posted and nothing applied.
TEST_F(KyvEngineEventsTest, SetEvents_WhenTheBatchIsLongerThanTheLimit_RefusesItWithItsLine) {
    struct Case {
        const char* what;
        // The total length wanted for the batch; 0 leaves the event text unpadded.
        size_t bytes;
        int status;
        Kyv_Mode_e flashAfter;
    };
    constexpr size_t kLimit = KyvEventHandlerThread::kMaxBatchBytes;
    const Case cases[] = {
            {"a short batch", 0, KYV_OK, KYV_MODE_ON},
            {"exactly the limit", kLimit, KYV_OK, KYV_MODE_ON},
            {"one byte over", kLimit + 1, KYV_INVALID_OPERATION, KYV_MODE_OFF},
            {"four times the limit", 4 * kLimit, KYV_INVALID_OPERATION, KYV_MODE_OFF},
    };
    const std::string event = R"({"params":[{"FlashMode":"On"}]})";
    for (const Case& c : cases) {
        // Reset for each case, so that On afterwards can only come from the batch just sent.
        config().setFlashMode(KYV_MODE_OFF);
        std::string batch = event;
        // The event text has 31 characters, so the batch at the limit gets 4194304 - 31 = 4194273
        // spaces. The condition also keeps the unsigned subtraction from wrapping around when
        // bytes is 0.
        if (c.bytes > batch.size()) batch.append(c.bytes - batch.size(), ' ');  // JSON white space
        // Restricted to warnings under one tag, so that the whole list of messages can be compared
        // below without lines from other threads.
        test::LogCollector log(ANDROID_LOG_WARN, "KYV_EVENT_HANDLER_THREAD");

        EXPECT_EQ(mEngine->setEvents(batch.c_str()), c.status) << c.what;
        // Waits for refused batches as well; otherwise a batch posted by mistake might be applied
        // only after the check and go unnoticed.
        mEngine->getEventHandlerThread()->waitForIdle();

        EXPECT_EQ(config().getFlashMode(), c.flashAfter) << c.what;
        const std::vector<std::string> refused =
                c.status == KYV_OK ? std::vector<std::string>{}
                                   : std::vector<std::string>{"postJsonEvents: event batch longer than 4194304 bytes "
                                                              "refused"};
        EXPECT_EQ(log.messages(), refused) << c.what;
    }
}

// Stopping the engine with batches still queued returns (the event thread is
// joined, pending batches dropped); the touch-region queue is emptied but
// kept until the next start.
TEST_F(KyvEngineEventsTest, Stop_WhenBatchesAreQueued_JoinsTheEventThreadAndEmptiesTheTouchRegions) {
    play(batchOf("TouchROI", kTouch));
    // Held across stop and the next start, so the test can look into the old queue and compare it
    // with what the engine returns later.
    const auto queue = mEngine->getTouchROIQueue();
    ASSERT_EQ(queue->size(), 1u);
    // Posted without waiting, so that stop is likely to find batches still pending. How many of
    // the 50 have run by then is left open, and the flash and HDR modes are not checked.
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(mEngine->setEvents(R"({"params":[{"FlashMode":"On"},{"HdrMode":"On"}]})"), KYV_OK);
    }
    EXPECT_EQ(mEngine->stop(), KYV_OK);
    EXPECT_EQ(mEngine->getTouchROIQueue(), queue);
    EXPECT_EQ(queue->size(), 0u);
    EXPECT_EQ(mEngine->getEventHandlerThread(), nullptr);
    test::LogCollector log;
    // The status comes back at once and a line is logged, so a caller can tell a stopped engine
    // from a batch that was accepted.
    EXPECT_EQ(mEngine->setEvents(R"({"params":[{"FlashMode":"Auto"}]})"), KYV_ERR_NOT_STARTED);
    EXPECT_EQ(log.countContaining("setEvents: Event handler , threads are not ready"), 1u);
    ASSERT_EQ(start(), KYV_OK);  // TearDown stops again
    // Because the old queue is still held here, a new one can't be given the same address, so
    // different pointers do mean different queues.
    EXPECT_NE(mEngine->getTouchROIQueue(), queue);
}

}  // namespace
}  // namespace kyv
