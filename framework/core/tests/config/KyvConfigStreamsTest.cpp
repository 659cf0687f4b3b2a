// Tests of the stream registry, cameras, calibration, analysis lists and full-frame matching of KyvConfig.
#include "KyvConfig.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KyvAlgParametersBase.h"
#include "KyvCapabilities.h"
#include "KyvClock.h"
#include "KyvConfigTestSupport.h"
#include "KyvLogCollector.h"
#include "KyvScopedManualClock.h"
#include "Kyv_BSDepthEffectConfig_t.h"
#include "android/log.h"

namespace kyv {
namespace {

using test::LoadedConfig;
using test::LogCollector;
using test::ProductDocument;

// Checks KyvConfig's stream registry, ZSL modes, dual-camera state, clock choice, calibration,
// analysis lists and full-frame matching through its public calls. Registry tests fill a bare
// config with addStream and setZSLStreamingMode, then read back what it derives from those
// entries. The others go through LoadedConfig, which holds a config with a product document
// loaded; there a session generally has to be opened before per-camera data can be read. Log
// collectors sit beside the calls, so a refused call is checked by its error line as well as its
// result. Each test builds its own config, so no registered stream carries over.
struct Stream {
    const char* cameraId;
    Kyv_streamType_e type;
    KyvStreamConfig_t::KyvStreamMode mode;
};

// One set of streams and the answers expected from it. With a single stream open, key and
// alternate name the same camera, whichever type it has; they differ only once both types are
// registered.
struct RegistryCase {
    const char* name;
    std::vector<Stream> streams;
    std::string key;
    std::string alternate;
    bool dualCapable;
    bool zsl;
};

// The two kinds of entry are kept apart here: a camera with a stream type can become key or
// alternate, while one known only by its mode is listed and counts towards the ZSL answer but is
// never named as a stream.
TEST(KyvConfigStreamsTest, Registry_WhenStreamsVary_NamesKeyAndAlternateStreams) {
    const auto zsl = KyvStreamConfig_t::KYV_STREAM_ZSL;
    const auto nonZsl = KyvStreamConfig_t::KYV_STREAM_NON_ZSL;
    const std::vector<RegistryCase> cases = {
        {"nothing open", {}, "", "", false, true},
        {"colour only", {{"0", KYV_STREAM_TYPE_COLOR, zsl}}, "0", "0", false, true},
        {"aux only", {{"1", KYV_STREAM_TYPE_AUX, zsl}}, "1", "1", false, true},
        {"both", {{"0", KYV_STREAM_TYPE_COLOR, zsl}, {"1", KYV_STREAM_TYPE_AUX, zsl}}, "0", "1", true, true},
        {"both, aux non-ZSL", {{"0", KYV_STREAM_TYPE_COLOR, zsl}, {"1", KYV_STREAM_TYPE_AUX, nonZsl}}, "0", "1",
         true, false},
        {"an unregistered mode entry", {{"4", KYV_STREAM_TYPE_NONE, nonZsl}}, "", "", false, false},
    };
    for (const RegistryCase& c : cases) {
        SCOPED_TRACE(c.name);
        KyvConfig config;
        for (const Stream& s : c.streams) {
            // Type NONE marks a camera that must stay unregistered, so only its mode is written.
            // In the last case camera 4 therefore leaves both stream names empty.
            if (s.type != KYV_STREAM_TYPE_NONE) config.addStream(s.cameraId, s.type);
            config.setZSLStreamingMode(s.cameraId, s.mode);
        }
        EXPECT_EQ(config.getKeyStream(), c.key);
        EXPECT_EQ(config.getAlternateStream(), c.alternate);
        EXPECT_EQ(config.isDualCapable(), c.dualCapable);
        // One non-ZSL entry is enough to make the answer false, even an unregistered one, and an
        // empty registry answers true.
        EXPECT_EQ(config.isZSLStreamMode(), c.zsl);
        // Unregistered entries count too: the last case expects one listed camera although it has
        // no key stream.
        EXPECT_EQ(config.getCameraIdList().size(), c.streams.size());
    }
}

TEST(KyvConfigStreamsTest, ZSLStreamingMode_WhenCamerasAreUnknown_ReadsAndWritesAddEntriesUpToTheCap) {
    KyvConfig config;
    EXPECT_EQ(config.getZSLStreamingMode("9"), KyvStreamConfig_t::KYV_STREAM_ZSL);
    // The read added an entry of type 0 in ZSL mode: listed, of neither stream type.
    EXPECT_EQ(config.getCameraIdList(), std::vector<std::string>{"9"});
    EXPECT_EQ(config.getStreamTypeFromId("9"), KYV_STREAM_TYPE_NONE);
    EXPECT_TRUE(config.isZSLStreamMode());
    test::LogCollector log(ANDROID_LOG_ERROR, "KyvConfig");

    // Camera 9 from the read above already takes one of the 16 places, so ids 100 to 114 fill the
    // remaining 15 and ids 115 to 119 are dropped. That gives the five error lines expected below,
    // the first naming 115.
    for (int id = 0; id < 20; ++id) {
        config.setZSLStreamingMode(std::to_string(100 + id), KyvStreamConfig_t::KYV_STREAM_NON_ZSL);
    }
    config.setZSLStreamingMode("100", KyvStreamConfig_t::KYV_STREAM_ZSL);  // a kept one still changes

    EXPECT_EQ(config.getCameraIdList().size(), KyvConfig::kMaxUnregisteredStreamModes);
    EXPECT_EQ(config.getZSLStreamingMode("100"), KyvStreamConfig_t::KYV_STREAM_ZSL);
    // Past the cap a read answers ZSL and adds nothing.
    EXPECT_EQ(config.getZSLStreamingMode("999"), KyvStreamConfig_t::KYV_STREAM_ZSL);
    EXPECT_EQ(config.getCameraIdList().size(), KyvConfig::kMaxUnregisteredStreamModes);
    EXPECT_EQ(log.countContaining("mode dropped"), 5u);
    EXPECT_EQ(log.messages().front(), "setZSLStreamingMode: [115] 16 modes of unregistered cameras kept already, mode dropped");
}

// Registering a camera again must update its entry rather than replace it: the non-ZSL mode set
// between the two addStream calls has to survive the change of type.
TEST(KyvConfigStreamsTest, AddStream_WhenAlreadyRegistered_ChangesTheTypeAndKeepsTheMode) {
    KyvConfig config;
    config.addStream("0", KYV_STREAM_TYPE_COLOR);
    config.setZSLStreamingMode("0", KyvStreamConfig_t::KYV_STREAM_NON_ZSL);
    config.addStream("0", KYV_STREAM_TYPE_AUX);
    EXPECT_EQ(config.getStreamTypeFromId("0"), KYV_STREAM_TYPE_AUX);
    EXPECT_EQ(config.getZSLStreamingMode("0"), KyvStreamConfig_t::KYV_STREAM_NON_ZSL);
    EXPECT_EQ(config.getCameraIdFromType(KYV_STREAM_TYPE_AUX), "0");
    // The camera moved from colour to aux, so a lookup by its former type finds nothing and
    // answers an empty string.
    EXPECT_EQ(config.getCameraIdFromType(KYV_STREAM_TYPE_COLOR), "");
    config.delStream("0");
    EXPECT_EQ(config.getStreamTypeFromId("0"), KYV_STREAM_TYPE_NONE);
}

struct DualActiveCase {
    const char* name;
    bool engine;
    bool frameHistory;
    bool dualInstances;
    bool auxNonZsl;
    bool active;
    // An empty text means the log is not checked for that case.
    std::string error;
};

// In ZSL mode two registered streams are enough: the first case is active although dualInstances
// is false. Outside ZSL the same false value makes the answer inactive. The history object itself
// must exist in either mode, as the last case, still in ZSL, shows.
TEST(KyvConfigStreamsTest, IsDualActive_WhenStreamModeAndFrameHistoryVary_AsksTheHistoryOnlyOutsideZsl) {
    const std::vector<DualActiveCase> cases = {
        {"ZSL: both streams suffice", true, true, false, false, true, ""},
        {"non-ZSL without dual instances", true, true, false, true, false, ""},
        {"non-ZSL with dual instances", true, true, true, true, true, ""},
        {"no engine", false, true, false, false, false, "KyvConfig: isDualActive: missing engine"},
        {"no frame history", true, false, false, false, false, "KyvConfig: isDualActive: missing frame history"},
    };
    for (const DualActiveCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::RecordingEngine engine;
        engine.frameHistory = c.frameHistory;
        engine.dualInstances = c.dualInstances;
        KyvConfig config(c.engine ? &engine : nullptr);
        config.addStream("0", KYV_STREAM_TYPE_COLOR);
        config.addStream("1", KYV_STREAM_TYPE_AUX);
        if (c.auxNonZsl) config.setZSLStreamingMode("1", KyvStreamConfig_t::KYV_STREAM_NON_ZSL);
        // Created after the set-up, just before the call whose error line is wanted.
        LogCollector errors(ANDROID_LOG_ERROR);
        EXPECT_EQ(config.isDualActive(), c.active);
        if (!c.error.empty()) {
            EXPECT_TRUE(errors.contains(c.error));
        }
    }
}

TEST(KyvConfigStreamsTest, GetCurrentTimeNanos_WhenTimestampSourceVaries_PicksTheClock) {
    // The manual clock stands still between calls, so the time read here can be compared exactly
    // with what the config answers later.
    test::ScopedManualClock clock;
    clock.advance(123456);
    const int64_t now = clock->now(SYSTEM_TIME_BOOTTIME);
    {
        KyvConfig config;
        EXPECT_EQ(config.getCurrentTimeNanos(), now);  // no characteristics: realtime
    }
    LoadedConfig loaded;
    ASSERT_EQ(loaded.config->startSession("0", test::cameraCharacteristics("main", 0), "0", test::sensorInfo({})),
              KYV_OK);
    loaded.config->addStream("0", KYV_STREAM_TYPE_COLOR);
    // With these characteristics the answer is cut to whole milliseconds: the integer division
    // drops the remainder, so 5123456 ns would become 5000000 ns.
    EXPECT_EQ(loaded.config->getCurrentTimeNanos(), now / 1000000 * 1000000);
}

TEST(KyvConfigStreamsTest, SetSystemCameraCalibration_WhenDataVaries_StoresItAndPublishesTheVersion) {
    LoadedConfig loaded;
    LogCollector errors(ANDROID_LOG_ERROR);
    const std::string text = "Calibration OTP format version = 0x12\nrest";
    const uint8_t bytes[] = {1, 2, 3, 4};
    // Without an open session there is no calibration object to store into, so even valid data is
    // refused.
    EXPECT_EQ(loaded.config->setSystemCameraCalibration(bytes, 4, text, false), KYV_OBJECT_MISSING);
    EXPECT_TRUE(errors.contains("KyvConfig: setSystemCameraCalibration: mSystemCameraCalibrationData is null"));

    ASSERT_EQ(loaded.open("0"), KYV_OK);
    // A null pointer and a zero size are refused alike. Both calls pass silent as true, and the
    // checks below find that flag set while the data is still null.
    EXPECT_EQ(loaded.config->setSystemCameraCalibration(nullptr, 4, text, true), KYV_NO_MEMORY);
    EXPECT_EQ(loaded.config->setSystemCameraCalibration(bytes, 0, text, true), KYV_NO_MEMORY);
    // Fetched before the successful call and not fetched again: the later checks read the new data
    // through this same pointer, so the config must fill the existing object in place.
    const auto calibration = loaded.config->getSystemCameraCalibration();
    ASSERT_NE(calibration, nullptr);
    EXPECT_TRUE(calibration->isSilent());
    EXPECT_EQ(calibration->getCalibrationData(), nullptr);

    EXPECT_EQ(loaded.config->setSystemCameraCalibration(bytes, 4, text, false), KYV_OK);
    ASSERT_NE(calibration->getCalibrationData(), nullptr);
    EXPECT_EQ(calibration->getCalibrationData()->getSize(), 4u);
    EXPECT_EQ(calibration->getCalibrationData()->getData()[3], 4);
    EXPECT_EQ(calibration->getCalibrationText(), text);
    // The version comes from the text, not from the bytes: 0x12 in its first line is read as
    // hexadecimal, giving 18, and appears as the single entry of capability 27 under the key
    // main0.
    const auto version = loaded.config->getCapabilities("main0")->getIntArrCaps(27);
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(*version, std::vector<int32_t>{0x12});
}

// The background list adds to what the caller passes in, so a second call doubles it. The preview
// list starts afresh, so a caller cannot gather both kinds by calling it last.
TEST(KyvConfigStreamsTest, AnalysisLists_WhenAskedTwice_AppendExceptThePreviewList) {
    LoadedConfig loaded;
    ASSERT_EQ(loaded.open("0"), KYV_OK);
    std::vector<std::shared_ptr<const KyvAlgParametersBase>> list;
    loaded.config->getBgAnalysisParameters(list, false);
    const size_t once = list.size();
    EXPECT_GT(once, 0u);
    loaded.config->getBgAnalysisParameters(list, false);
    EXPECT_EQ(list.size(), 2 * once);
    loaded.config->getPreviewProcessParameters(list, false);
    for (const auto& record : list) {
        const int32_t id = record->algorithmId;
        EXPECT_TRUE(id == 25 || id == 26 || id == 28 || id == 29 || id == 30 || id == 31 || id == 32 || id == 42)
            << id;
    }
    // Only records with a non-zero active mode when asked for enabled ones.
    for (const auto& record : list) record->activeMode.store(0);
    // The records are shared with the config, so the zeros stored through the list reach the
    // config's own records. The list must come back empty for two reasons: its old entries are
    // cleared and no record passes the active-mode filter.
    loaded.config->getPreviewProcessParameters(list, true);
    EXPECT_TRUE(list.empty());

    std::vector<std::shared_ptr<const KyvMlModelParametersBase>> models;
    loaded.config->getMlModelParameters(models, false);
    EXPECT_EQ(models.size(), 4u);
}

TEST(KyvConfigStreamsTest, GetCameraTypeInfo_WhenCameraIsUnknown_UsesTheCameraIdItself) {
    LoadedConfig loaded;
    ASSERT_EQ(loaded.config->startSession("0", test::cameraCharacteristics("main"), "2", test::sensorInfo({})),
              KYV_FAILED);  // "main2" is no imager
    // The session failed to start, yet its id 2 is still used. Camera 7 has no known type, so its
    // own id stands in for one in both halves: 7 with 2, then 7. Camera 1 resolves to tele.
    EXPECT_EQ(loaded.config->getCameraTypeInfo("7"), "72-7");
    EXPECT_EQ(loaded.config->getCameraTypeInfo("1"), "tele2-tele0");
}

TEST(KyvConfigStreamsTest, DoesSmMatchToFullFrame_WhenStateMachinesVary_RefusesHdrAndComparesEdgeNr) {
    // The tree must be edited before its text is handed to LoadedConfig, which loads it on
    // construction.
    ProductDocument tree;
    tree.setIn(tree.device()["fullframe-config"]["color"], "captureResult",
               R"({"noiseReductionMode": "high-quality", "edgeMode": "high-quality"})");
    tree.setIn(tree.device()["state-machine"]["super-resolution"], "need-edge-nr-applied", "true");
    LoadedConfig loaded(tree.text());
    ASSERT_EQ(loaded.loadResult, KYV_OK);
    ASSERT_EQ(loaded.open("0"), KYV_OK);
    // The capture result was set in the colour entry, so the start camera needs a colour stream
    // for that entry to apply.
    loaded.config->addStream("0", KYV_STREAM_TYPE_COLOR);
    EXPECT_TRUE(loaded.config->fullFrameConfigNeedEdgeNr());
    // HDR is refused although the full-frame config applies edge and noise reduction. Super
    // resolution matches because its state machine was given need-edge-nr-applied above.
    EXPECT_FALSE(loaded.config->doesSmMatchToFullFrame(KYV_CAPTURE_HDR));
    EXPECT_TRUE(loaded.config->doesSmMatchToFullFrame(KYV_CAPTURE_NORMAL));
    EXPECT_TRUE(loaded.config->doesSmMatchToFullFrame(KYV_CAPTURE_SUPER_RESOLUTION));
    EXPECT_FALSE(loaded.config->doesSmMatchToFullFrame(KYV_CAPTURE_LOW_LIGHT_STACK));

    // A fast-normal fallback from HDR does not match; from super resolution it does.
    Kyv_scene_mode_params_t params;
    params.sceneType = KYV_SCENE_FAST_NORMAL;
    params.origSceneType = KYV_SCENE_HDR;
    EXPECT_FALSE(loaded.config->isSettingMatchedForSceneFallback(params, 1.0f));
    params.origSceneType = KYV_SCENE_FAST_NORMAL;
    EXPECT_TRUE(loaded.config->isSettingMatchedForSceneFallback(params, 1.0f));
    // The same params are reused, with the original scene still fast-normal. HDR as the scene
    // itself passes here, although doesSmMatchToFullFrame refuses an HDR capture.
    params.sceneType = KYV_SCENE_HDR;
    EXPECT_TRUE(loaded.config->isSettingMatchedForSceneFallback(params, 1.0f));
}

TEST(KyvConfigStreamsTest, FullFrameConfigNeedEdgeNr_WhenTheStartCameraHasNoStream_AnswersFalse) {
    LoadedConfig loaded;
    ASSERT_EQ(loaded.open("0"), KYV_OK);
    EXPECT_FALSE(loaded.config->fullFrameConfigNeedEdgeNr());
}

TEST(KyvConfigStreamsTest, DisplayFlashAndBsBokeh_WhenNotConfigured_AnswerFalseAndEmpty) {
    LoadedConfig loaded;
    ASSERT_EQ(loaded.open("0"), KYV_OK);
    EXPECT_FALSE(loaded.config->isDisplayFlashEnabledOnCamera("0"));
    EXPECT_FALSE(loaded.config->allowDisplayFlashOverrideLL("0"));
    // A camera the config does not know answers false, just like a known one without the feature.
    EXPECT_FALSE(loaded.config->isDisplayFlashEnabledOnCamera("9"));
    EXPECT_EQ(loaded.config->getBSBokehConfig(), nullptr);
    loaded.config->setBSBokehConfig("a.cfg");  // nothing to change
    // An unknown key answers null, so callers have to check the pointer before using it.
    EXPECT_EQ(loaded.config->getCapabilities("wide9"), nullptr);
}

// A capture may keep its record while the config file changes. The setter must therefore publish a
// changed copy and leave the held record alone; writing in place would alter the settings under a
// running capture.
TEST(KyvConfigStreamsTest, SetBSBokehConfig_WhenACaptureHoldsTheRecord_LeavesItsTextAndPublishesANewRecord) {
    std::string document = test::productDocument();
    // Has to match the product document character for character, line break and indentation
    // included. It stops before the section's closing brace, and so does the replacement, so the
    // document's own brace closes the new section.
    const std::string section = "\"BS-depth-render\": {\n      \"enable\": false";
    const size_t at = document.find(section);
    ASSERT_NE(at, std::string::npos);
    document.replace(at, section.size(),
                     "\"BS-depth-render\": {\"enable\": true, \"mode\": 1, \"sensorOrientation\": 0, "
                     "\"primDistortion\": -1, \"auxDistortion\": -1, \"scaleFactor\": 1.0, "
                     "\"blur-to-fnum\": [2.0], \"min-ram-size-for-zsl-depth\": \"4GB\"");
    LoadedConfig loaded(document);
    ASSERT_EQ(loaded.loadResult, 0);
    ASSERT_EQ(loaded.open("0"), KYV_OK);
    const std::shared_ptr<Kyv_BSDepthEffectConfig_t> held = loaded.config->getBSBokehConfig();
    ASSERT_NE(held, nullptr);
    // A copy of the text, so that a change made in place to the held record would show in the
    // comparison.
    const std::string before = held->mConfigFile;

    loaded.config->setBSBokehConfig("/data/bokeh.cfg");

    EXPECT_EQ(held->mConfigFile, before);
    const auto published = loaded.config->getBSBokehConfig();
    ASSERT_NE(published, nullptr);
    // Compares addresses: a new object is required, not just new text.
    EXPECT_NE(published, held);
    EXPECT_EQ(published->mConfigFile, "/data/bokeh.cfg");
    // The other settings must carry over into the new record; mEnable stands as the sample.
    EXPECT_EQ(published->mEnable, held->mEnable);
}

}  // namespace
}  // namespace kyv
