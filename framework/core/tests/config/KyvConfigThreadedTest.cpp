// Concurrency tests of KyvConfig: mode setters, getters, lookups and sessions from several threads at once.
#include "KyvConfig.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "KyvAlgParametersBase.h"
#include "KyvConfigTestSupport.h"
#include "Kyv_Jpeg_config_t.h"
#include "Kyv_sceneClassifier_config_t.h"
#include "android/log.h"
#include "kyv_android/LogHook.h"

namespace kyv {
namespace {

using test::LoadedConfig;

// Runs every task on a thread of its own, all released together, each
// repeated the given number of times.
void runTogether(const std::vector<std::function<void(int)>>& tasks, int rounds) {
    // Both flags are captured by reference, so they must outlive the threads; the joins at the end
    // of this function guarantee that.
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (const auto& task : tasks) {
        // The task is copied into the closure while the flags and the round count are shared by
        // reference. The loop variable is a reference that ends with its iteration, so the thread
        // keeps a copy of its own.
        threads.emplace_back([&, task] {
            // Reporting in before waiting lets the caller hold the release until the last thread
            // runs. Without this count, the first threads could finish their rounds before the
            // later ones exist, and nothing would overlap.
            ready.fetch_add(1);
            while (!go.load()) std::this_thread::yield();
            // The round number is the sole input of a task, so the values a task writes follow a
            // fixed sequence; what varies from run to run is the interleaving between threads.
            for (int i = 0; i < rounds; ++i) task(i);
        });
    }
    while (ready.load() != static_cast<int>(tasks.size())) std::this_thread::yield();
    // One store frees all the waiting threads at about the same moment.
    go.store(true);
    // After the joins no task is running, so the callers can check exact values from here on.
    for (auto& thread : threads) thread.join();
}

class KyvConfigThreadedTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests may take a loaded
    // document and an open session on camera "0" for granted.
    void SetUp() override {
        android::setStderrMinPriority(ANDROID_LOG_FATAL);  // thousands of lines otherwise
        ASSERT_EQ(mLoaded.loadResult, KYV_OK);
        ASSERT_EQ(mLoaded.open("0"), KYV_OK);
    }
    // The priority is process-wide and would stay at FATAL for later tests in the same binary. It
    // is set to DEBUG, not to a value saved in SetUp.
    void TearDown() override { android::setStderrMinPriority(ANDROID_LOG_DEBUG); }

    // Built anew for each test. It owns both the configuration and the engine whose raw pointer
    // the configuration was given, so it has to live as long as any thread uses the configuration.
    LoadedConfig mLoaded;
};

// Eighteen threads run 300 rounds each. Values read during the race are mostly discarded, because
// no particular one can be expected; exact values are checked after the threads have been joined.
TEST_F(KyvConfigThreadedTest, ModeSettersAndGetters_WhenRunTogether_KeepEveryRecordConsistent) {
    KyvConfig& config = *mLoaded.config;
    // Cycles through the mode values 0, 1 and 2 by round number: round 5 gives 5 % 3 = 2.
    const auto mode = [](int i) { return static_cast<Kyv_Mode_e>(i % 3); };
    runTogether(
        {
            [&](int i) { config.setHdrMode(mode(i)); },
            [&](int i) { config.setFlashMode(mode(i)); },
            [&](int i) { config.setBeautificationParams(mode(i), i % 9); },
            [&](int i) { config.setSelectiveColorParams(mode(i)); },
            [&](int i) { config.setSelectiveColorThreshold(i % 1024); },
            [&](int i) { config.setRTBokehMode(mode(i)); },
            [&](int i) { config.setRTBokehBlurLevel(i % 7); },
            [&](int i) { config.setSceneModeOverride(i % 2 ? KYV_SCENE_SF_BOKEH : KYV_SCENE_NORMAL); },
            [&](int i) { config.setSFBokehParams(mode(i), i % 7); },
            [&](int i) { config.setFaceAlgorithmsMode(i % 2 ? KYV_MODE_ON : KYV_MODE_OFF); },
            [&](int i) { config.setDebugParamsMode(i % 8, 2); },
            [&](int i) { config.setSuperNightMode(mode(i)); },
            [&](int i) { config.setZodArizeMode(mode(i)); },
            [&](int i) { config.setRelightingType(i % 2 ? "soft" : "stage"); },
            [&](int i) { config.setMLrnGroundTruths(i % 2 ? "food,pet" : "night"); },
            [&](int i) {
                // A fresh result for every round, so the check below cannot pass on actions left
                // by an earlier round.
                Kyv_scene_mode_params_t params;
                config.getCaptureActionMode(i % 2 ? KYV_SCENE_NORMAL : KYV_SCENE_HDR, params, {});
                // Whatever the setters have changed so far, both scenes must yield at least one
                // action. EXPECT is used so that a failure is recorded and the thread still runs
                // its remaining rounds.
                EXPECT_FALSE(params.actions.empty());
            },
            [&](int) {
                (void)config.getHdrMode();
                (void)config.getFlashMode();
                (void)config.getRTBokehMode();
                (void)config.getSuperNightMode();
                (void)config.getMLrnGroundTruths();
                Kyv_scene_type_features_e scene;
                (void)config.getSceneModeOverride(scene);
            },
            [&](int i) {
                // Lookups of ids that have no entry add one while others walk the maps.
                (void)config.getAlgConfig(static_cast<Kyv_algorithms_e>(i % KYV_ALGO_COUNT));
                (void)config.getModelParams(static_cast<Kyv_algorithms_e>(i % KYV_ALGO_COUNT));
                // The vector is local to the round, so the threads share the configuration's own
                // lists and maps but not the output. The shared pointers in it hold the parameter
                // records while the maps go on changing.
                std::vector<std::shared_ptr<const KyvAlgParametersBase>> list;
                config.getBgAnalysisParameters(list, true);
                config.getPreviewProcessParameters(list, false);
            },
        },
        300);

    // Once quiet, the last writes read back.
    config.setHdrMode(KYV_MODE_AUTO);
    // No other writer is left, so the value just set must come back exactly.
    EXPECT_EQ(config.getHdrMode(), KYV_MODE_AUTO);
    config.setFlashMode(KYV_MODE_ON);
    EXPECT_EQ(config.getFlashMode(), KYV_MODE_ON);
}

// Eight threads run 200 rounds each. One of them keeps closing and reopening the session, so the
// others also reach the configuration in the gap where no session is open. No value is checked
// until all have finished.
TEST_F(KyvConfigThreadedTest, StreamsSessionsAndSensorSwitches_WhenRunTogether_StayConsistent) {
    KyvConfig& config = *mLoaded.config;
    runTogether(
        {
            [&](int i) {
                // Ids run from "0" to "3", and since 4 is even each id keeps one type: "1" and "3"
                // are colour, "0" and "2" auxiliary. Every third round also removes the next id;
                // round 3 adds "3" and removes "0".
                config.addStream(std::to_string(i % 4), i % 2 ? KYV_STREAM_TYPE_COLOR : KYV_STREAM_TYPE_AUX);
                if (i % 3 == 0) config.delStream(std::to_string((i + 1) % 4));
            },
            [&](int i) {
                // This may name a stream the first task has not added yet or has just removed.
                // Every fifth round asks for non-ZSL; rounds 0, 5, 10 and 15 do so for ids "0",
                // "1", "2" and "3", so every id sees both modes.
                config.setZSLStreamingMode(std::to_string(i % 4), i % 5 ? KyvStreamConfig_t::KYV_STREAM_ZSL
                                                                        : KyvStreamConfig_t::KYV_STREAM_NON_ZSL);
            },
            [&](int) {
                (void)config.getKeyStream();
                (void)config.getAlternateStream();
                (void)config.isDualCapable();
                (void)config.isDualActive();
                (void)config.isZSLStreamMode();
                (void)config.getCameraIdList();
            },
            [&](int i) { config.setActiveSensorName(i % 2 ? "tele0" : "main0"); },
            [&](int i) {
                // Stop and start are two separate calls, which leaves a window without a session
                // for the other threads to hit. The camera alternates between "0" and "1", so the
                // imager behind the getters changes as well.
                config.stopSession();
                (void)config.startSession(std::to_string(i % 2), test::cameraCharacteristics(""), "0",
                                          test::sensorInfo({}));
            },
            [&](int) {
                (void)config.getSensorName();
                (void)config.getDebugParamsConfig();
                (void)config.getCameraCharacteristics("0");
                (void)config.getSystemCameraCalibration();
                (void)config.getCameraTypeInfo("1");
                (void)config.getStateMachineConfig();
                (void)config.needEdgeNrBySmId(KYV_CAPTURE_SUPER_RESOLUTION);
            },
            [&](int i) { config.setDebugParamsMode(i % 4, 2); },
            [&](int i) { config.setAlgorithmMode(KYV_ALGO_BEST_SHOT, i % 2 ? KYV_MODE_ON : KYV_MODE_OFF); },
        },
        200);

    // The last round leaves a session behind. It is closed first so that the checked start below
    // begins from a known state.
    config.stopSession();
    ASSERT_EQ(config.startSession("1", test::cameraCharacteristics(""), "0", test::sensorInfo({})), KYV_OK);
    // The characteristics carry no sensor-name tag and the sensor information is empty, so the
    // expected name is not supplied by the arguments of the start call.
    EXPECT_EQ(config.getSensorName(), "tele0");
}

// The bokeh setter changes the override on the event thread while the
// classifier and the request filters read the record they hold without the
// configuration's lock: a held record never changes, a new one replaces it.
TEST_F(KyvConfigThreadedTest, SceneModeOverride_WhileReadersHoldTheRecord_ReplacesItAndLeavesTheirsAlone) {
    KyvConfig& config = *mLoaded.config;
    // Held for the whole test, this pointer stands for a reader that took the record before any
    // writer ran.
    const std::shared_ptr<Kyv_sceneClassifier_config_t> first = config.getSceneClassifierConfig();
    ASSERT_NE(first, nullptr);
    // A plain copy of the number, to compare with after the writers have run; comparing the record
    // with itself would prove nothing.
    const int32_t loaded = first->sceneModeOverride;
    runTogether(
        {
            [&](int i) { config.setSFBokehParams(i % 2 ? KYV_MODE_ON : KYV_MODE_OFF, i % 7); },
            [&](int i) { config.setSceneModeOverride(i % 3 ? KYV_SCENE_SF_BOKEH : KYV_SCENE_NORMAL); },
            [&](int) {
                const std::shared_ptr<Kyv_sceneClassifier_config_t> held = config.getSceneClassifierConfig();
                // A fatal assertion returns from this lambda alone: the round ends, and the thread
                // carries on with the next one.
                ASSERT_NE(held, nullptr);
                const int32_t seen = held->sceneModeOverride;
                // Which setter ran last is not fixed, so the check accepts a set of values instead
                // of one: the loaded value, zero and the two scenes written by the override task.
                EXPECT_TRUE(seen == loaded || seen == 0 || seen == KYV_SCENE_NORMAL || seen == KYV_SCENE_SF_BOKEH)
                        << seen;
            },
        },
        300);

    EXPECT_EQ(first->sceneModeOverride, loaded);
    config.setSceneModeOverride(KYV_SCENE_SF_BOKEH);
    // A new lookup must show the new override while the record taken at the start still shows the
    // loaded one. Together the two checks prove that the setter replaced the record.
    EXPECT_EQ(config.getSceneClassifierConfig()->sceneModeOverride, KYV_SCENE_SF_BOKEH);
    EXPECT_EQ(first->sceneModeOverride, loaded);
}

// A JPEG event gives the device-wide JPEG record new settings while captures
// read the record they hold (the watermark file's name among them) without
// the configuration's lock: the new settings come as a new record, the held
// one never changes.
TEST_F(KyvConfigThreadedTest, SetJpegConfig_WhileReadersHoldTheRecord_ReplacesItAndLeavesTheirsAlone) {
    KyvConfig& config = *mLoaded.config;
    const std::shared_ptr<const Kyv_Jpeg_config_t> first = config.getJpegConfig();
    ASSERT_NE(first, nullptr);
    // A copy of the whole record by value, independent of what the pointer refers to, so that a
    // change made in place would show up as a difference.
    const Kyv_Jpeg_config_t loaded = *first;
    // Quality runs from 80 to 99, and the file name alternates between empty and a long text. The
    // long name exceeds the inline buffer of common string implementations, so assigning it in
    // place would touch heap memory that a reader might be copying.
    auto settings = [](int i) {
        Kyv_Jpeg_config_t jpeg;
        jpeg.enable = true;
        jpeg.quality = 80 + i % 20;
        jpeg.watermarkFile = i % 2 ? "/vendor/etc/camera/watermark-of-a-long-enough-name.png" : "";
        return jpeg;
    };
    runTogether(
        {
            [&](int i) { config.setJpegConfig(settings(i)); },
            [&](int) {
                const std::shared_ptr<const Kyv_Jpeg_config_t> held = config.getJpegConfig();
                ASSERT_NE(held, nullptr);
                // The fields are read twice through the same pointer, with a copy taken in
                // between. A writer changing the held record in place could make the two reads
                // differ.
                const std::string file = held->watermarkFile;
                const int32_t quality = held->quality;
                EXPECT_EQ(held->watermarkFile, file);
                EXPECT_EQ(held->quality, quality);
            },
        },
        300);

    EXPECT_EQ(first->quality, loaded.quality);
    EXPECT_EQ(first->watermarkFile, loaded.watermarkFile);
    config.setJpegConfig(settings(7));
    // Round number 7 gives a quality of 80 + 7 % 20 = 87, which the newly fetched record must show
    // while the first one keeps its loaded quality.
    EXPECT_EQ(config.getJpegConfig()->quality, 87);
    EXPECT_EQ(first->quality, loaded.quality);
}

}  // namespace
}  // namespace kyv
