// Tests of the runtime modes, algorithm switches, debug masks and section accessors of KyvConfig.
#include "KyvConfig.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KyvAlgParametersBase.h"
#include "KyvAutoCaptureParameters.h"
#include "KyvConfigTestSupport.h"
#include "KyvDebugGlobals.h"
#include "KyvLogCollector.h"
#include "KyvScopedDebugMask.h"
#include "Kyv_BeautyShotConfig_Vndr3_t.h"
#include "Kyv_FNBeautyShotConfig_t.h"
#include "Kyv_FlashEyeCorrection_Config_t.h"
#include "Kyv_RtBokeh_Config_t.h"
#include "Kyv_SelectiveColor_Config_t.h"
#include "sys/system_properties.h"

namespace kyv {
namespace {

using test::LoadedConfig;
using test::LogCollector;
using test::ProductDocument;
using test::RecordingEngine;
using Call = RecordingEngine::Call;

// Every test of this fixture runs on a config whose session is already open on camera "0", with an
// engine that records calls instead of acting on them. The tests then compare record fields and
// the recorded calls with what one setter should cause.
class KyvConfigModesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so the bodies can use the
        // config and engine without checking the load again.
        ASSERT_EQ(mLoaded.loadResult, KYV_OK);
        ASSERT_EQ(mLoaded.open("0"), KYV_OK);
        // Anything recorded while loading and opening is dropped, because many tests compare the
        // complete call list and an earlier call would break the match.
        mLoaded.engine->clear();
    }

    KyvConfig& config() { return *mLoaded.config; }
    RecordingEngine& engine() { return *mLoaded.engine; }
    // Returns the live record rather than a copy: tests hold the pointer across setter calls to
    // watch changes, and store into it to change what the config does next. An id without a record
    // can give null.
    std::shared_ptr<KyvAlgParametersBase> record(Kyv_algorithms_e id) { return config().getAlgConfig(id); }

    LoadedConfig mLoaded;
};

// The first two fields are the input. userMode is expected in all five records the test visits,
// while the fn fields apply only to the two records of type Kyv_FNBeautyShotConfig_t.
struct BeautyCase {
    int mode;
    int level;
    int32_t userMode;
    int32_t fnMode;
    bool fnActive;
    int32_t fnLevel;
};

TEST_F(KyvConfigModesTest, SetBeautificationParams_WhenLevelsAndModesVary_ClampsTheFotoNationLevel) {
    // An out-of-range level falls back to 4 instead of the nearest bound: 9 and -1 both become 4,
    // while 7 is kept. With mode off, level 5 is still stored but active is false. The unnamed
    // mode 3 reaches userMode unchanged, yet the fn records hold mode 0 and stay inactive.
    const std::vector<BeautyCase> cases = {
        {KYV_MODE_ON, 9, 1, 1, true, 4},   {KYV_MODE_ON, 7, 1, 1, true, 7}, {KYV_MODE_AUTO, -1, 2, 2, true, 4},
        {KYV_MODE_OFF, 5, 0, 0, false, 5}, {3, 5, 3, 0, false, 5},
    };
    for (const BeautyCase& c : cases) {
        // Adds the mode and level to each failure message, since all cases share the same
        // assertions and the same config.
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " level " << c.level);
        config().setBeautificationParams(static_cast<Kyv_Mode_e>(c.mode), c.level);
        for (Kyv_algorithms_e id : {KYV_ALGO_BEAUTY_ARCSOFT, KYV_ALGO_BEAUTY_ARCSOFT_PREVIEW, KYV_ALGO_AGE_GENDER,
                                    KYV_ALGO_BEAUTY_FOTONATION, KYV_ALGO_BEAUTY_FOTONATION_PREVIEW}) {
            EXPECT_EQ(record(id)->userMode.load(), c.userMode) << id;
        }
        for (Kyv_algorithms_e id : {KYV_ALGO_BEAUTY_FOTONATION, KYV_ALGO_BEAUTY_FOTONATION_PREVIEW}) {
            const auto beauty = std::dynamic_pointer_cast<Kyv_FNBeautyShotConfig_t>(record(id));
            // The cast gives null both for an absent record and for one of another type, so this
            // must stop the test before the fields are read.
            ASSERT_NE(beauty, nullptr);
            EXPECT_EQ(beauty->beautyParams.mode.load(), c.fnMode);
            EXPECT_EQ(beauty->beautyParams.active.load(), c.fnActive);
            EXPECT_EQ(beauty->beautyParams.level.load(), c.fnLevel);
        }
    }
}

TEST_F(KyvConfigModesTest, SetBeautificationParams_WhenBeautyOnAndOff_SwitchesBestShotUnlessTheDebugBitSaysNo) {
    const auto bestShot = record(KYV_ALGO_BEST_SHOT);
    ASSERT_NE(bestShot, nullptr);
    // Beauty and best shot exclude each other here: turning beauty on clears both activeMode and
    // userMode of best shot, and turning it off sets both to 1 again.
    config().setBeautificationParams(KYV_MODE_ON, 3);
    EXPECT_EQ(bestShot->activeMode.load(), 0);
    EXPECT_EQ(bestShot->userMode.load(), 0);
    config().setBeautificationParams(KYV_MODE_OFF, 3);
    EXPECT_EQ(bestShot->activeMode.load(), 1);
    EXPECT_EQ(bestShot->userMode.load(), 1);

    // With bit 0x10000 set at index 2, beauty no longer touches best shot. The preceding OFF call
    // left activeMode at 1, so the value 1 after the ON call shows that the switch was skipped.
    config().setDebugParamsMode(0x10000, 2);
    config().setBeautificationParams(KYV_MODE_ON, 3);
    EXPECT_EQ(bestShot->activeMode.load(), 1);
}

TEST_F(KyvConfigModesTest, SetSFBokehParams_WhenOnThenOff_SetsAndClearsOnlyItsOwnOverride) {
    config().setSFBokehParams(KYV_MODE_ON, 5);
    Kyv_scene_type_features_e scene = KYV_SCENE_NORMAL;
    // The scene comes back through the reference argument. The return value does not tell whether
    // an override is in force, as it is also true below once the scene has been reset to 0.
    ASSERT_TRUE(config().getSceneModeOverride(scene));
    EXPECT_EQ(scene, KYV_SCENE_SF_BOKEH);
    for (Kyv_algorithms_e id : {KYV_ALGO_MORPHO_BOKEH_SEGMENTATION, KYV_ALGO_MORPHO_BOKEH_PREVIEW,
                                KYV_ALGO_MORPHO_BOKEH_CAPTURE, KYV_ALGO_MORPHO_DEPTH_CAPTURE}) {
        EXPECT_EQ(record(id)->userMode.load(), 1) << id;
    }
    // The depth profile switched analysis off.
    const std::vector<Call> profile = {{"bg", 34, false}, {"bg", 35, false}, {"bg", 46, false}, {"bg", 47, false},
                                       {"fg", 33, false}, {"fg", 38, false}, {"fg", 39, false}, {"fg", 45, false},
                                       {"fg", 47, false}};
    // Vector equality checks number, order and content, so an extra or swapped call fails. The id
    // 47 appears under both "bg" and "fg"; only the pair of thread and id tells the two calls
    // apart.
    EXPECT_EQ(engine().calls(), profile);

    config().setSFBokehParams(KYV_MODE_OFF, 5);
    ASSERT_TRUE(config().getSceneModeOverride(scene));
    EXPECT_EQ(scene, 0);
    EXPECT_EQ(record(KYV_ALGO_MORPHO_BOKEH_PREVIEW)->userMode.load(), 0);

    // The override now belongs to someone else. A bokeh call with a mode other than ON must leave
    // it in place, otherwise switching bokeh would cancel a scene chosen elsewhere.
    config().setSceneModeOverride(KYV_SCENE_SUPER_RESOLUTION);
    config().setSFBokehParams(KYV_MODE_AUTO, 5);
    ASSERT_TRUE(config().getSceneModeOverride(scene));
    EXPECT_EQ(scene, KYV_SCENE_SUPER_RESOLUTION);
}

TEST_F(KyvConfigModesTest, SetHdrMode_WhenSwitchedOn_ClearsTheHistogramFlagOnlyFromOff) {
    config().setHdrMode(KYV_MODE_ON);
    EXPECT_EQ(config().getHdrMode(), KYV_MODE_ON);
    EXPECT_EQ(record(KYV_ALGO_MORPHO_REFINER_HDR)->userMode.load(), KYV_MODE_ON);
    // The second ON starts from ON instead of OFF, so it must add no histogram call and the list
    // still holds exactly one entry.
    config().setHdrMode(KYV_MODE_ON);
    const std::vector<Call> once = {{"histogram", 0, false}};
    EXPECT_EQ(engine().calls(), once);

    // Makes the engine answer without a capture frame histogram. The new mode is stored all the
    // same, and the missing pointer is reported once even though this change starts from ON, where
    // no flag would be cleared.
    engine().frameHistogram = false;
    LogCollector errors(ANDROID_LOG_ERROR);
    config().setHdrMode(KYV_MODE_AUTO);
    EXPECT_EQ(config().getHdrMode(), KYV_MODE_AUTO);
    EXPECT_EQ(errors.count("KyvConfig: setHdrMode null pointer seen in either of mKyvEngine, getSnapshotManagementE, "
                           "getCaptureManager, getCaptureFrameHistogram"),
              1u);
}

TEST(KyvConfigHdrTest, GetHdrMode_WhenOnlyTheRefinerRecordExists_ReadsIt) {
    ProductDocument tree;
    // Disabling this entry leaves the refiner record as the only holder of the HDR mode. Setter
    // and getter must then agree through that record, without logging an error about the absent
    // one.
    tree.set("VNR0-hdr", R"({"enable": false})");
    LoadedConfig loaded(tree.text());
    ASSERT_EQ(loaded.open("0"), KYV_OK);
    LogCollector errors(ANDROID_LOG_ERROR);
    loaded.config->setHdrMode(KYV_MODE_AUTO);
    EXPECT_EQ(loaded.config->getHdrMode(), KYV_MODE_AUTO);
    EXPECT_TRUE(errors.lines().empty()) << ::testing::PrintToString(errors.lines());
}

TEST_F(KyvConfigModesTest, SetRTBokehMode_WhenOnOrAuto_SharesOneModeAndAppliesTheDepthProfileOnlyForOn) {
    // Segmentation, chroma and the plain bokeh mode are three views of one stored mode: a value
    // written through one setter is read back through the other getters. What differs is
    // effectSelection, which follows the setter that was used.
    config().setSegmentationMode(KYV_MODE_ON);
    EXPECT_EQ(config().getChromaMode(), KYV_MODE_ON);
    EXPECT_EQ(config().getRTBokehMode(), KYV_MODE_ON);
    const auto bokeh = std::dynamic_pointer_cast<Kyv_RtBokeh_Config_t>(record(KYV_ALGO_RT_BOKEH));
    ASSERT_NE(bokeh, nullptr);
    EXPECT_EQ(bokeh->effectSelection.load(), Kyv_RtBokeh_Config_t::KYV_RT_BOKEH_EFFECT_SEGMENTATION);
    EXPECT_FALSE(engine().calls().empty());

    // Without this the calls made by the ON profile would still be in the list, and the check that
    // AUTO sends none could not pass.
    engine().clear();
    config().setChromaMode(KYV_MODE_AUTO);
    EXPECT_EQ(bokeh->effectSelection.load(), Kyv_RtBokeh_Config_t::KYV_RT_BOKEH_EFFECT_CHROMA);
    EXPECT_EQ(config().getSegmentationMode(), KYV_MODE_AUTO);
    EXPECT_TRUE(engine().calls().empty());

    // Blur level and preview size are stored in the same record as the mode, and setting them
    // needs no further mode change.
    config().setRTBokehBlurLevel(6);
    config().setRTBokehPreviewParams(1920, 1080);
    EXPECT_EQ(bokeh->currentBlurLevel.load(), 6);
    EXPECT_EQ(config().getBlurLevel(), 6);
    EXPECT_EQ(bokeh->previewWidth.load(), 1920);
    EXPECT_EQ(bokeh->previewHeight.load(), 1080);
}

TEST_F(KyvConfigModesTest, SetRTBokehMode_WhenNoRecordIsSwitchedOn_LeavesTheAnalysisAlone) {
    const auto bokeh = record(KYV_ALGO_RT_BOKEH);
    ASSERT_NE(bokeh, nullptr);
    // With activeMode 0 the record cannot take the mode, so userMode stays 0. The depth profile
    // must be skipped too, or analysis would be switched off for a bokeh effect that is not
    // running.
    bokeh->activeMode.store(0);
    LogCollector lines;
    config().setRTBokehMode(KYV_MODE_ON);
    EXPECT_TRUE(engine().calls().empty());
    EXPECT_EQ(bokeh->userMode.load(), 0);
    EXPECT_EQ(lines.countContaining("Configuring scene mode profile"), 0u);
}

TEST(KyvConfigRTBokehTest, RTBokehGetters_WhenNoRecordIsConfigured_NameThemselvesInTheMissingLine) {
    ProductDocument tree;
    // All three bokeh entries have to be disabled, because a getter that still found one of them
    // would read its mode and not reach the missing-record path.
    for (const char* key : {"rt-bokeh", "arcsoft-rt-bokeh", "rt-bokeh-bs"}) tree.set(key, R"({"enable": false})");
    LoadedConfig loaded(tree.text());
    ASSERT_EQ(loaded.loadResult, KYV_OK);
    ASSERT_EQ(loaded.open("0"), KYV_OK);
    struct GetterCase {
        const char* name;
        // A pointer to member lets one loop run the same checks on the three getters.
        Kyv_Mode_e (KyvConfig::*getter)();
    };
    const std::vector<GetterCase> cases = {{"getRTBokehMode", &KyvConfig::getRTBokehMode},
                                           {"getSegmentationMode", &KyvConfig::getSegmentationMode},
                                           {"getChromaMode", &KyvConfig::getChromaMode}};
    for (const GetterCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The missing-record message depends on the debug mask: nothing is logged with mask 0, and
        // exactly one line with KYV_LOGDD_CONFIG_DUMP. The returned mode is OFF either way. The
        // collector is created anew in each round, so counts do not add up.
        for (uint32_t mask : {0u, KYV_LOGDD_CONFIG_DUMP}) {
            test::ScopedDebugMask debug(mask);
            LogCollector lines;
            EXPECT_EQ(((*loaded.config).*c.getter)(), KYV_MODE_OFF);
            // The expected text contains the getter's own name, so a getter that reports under the
            // name of another one fails here.
            const std::string line = std::string("KyvConfig: ") + c.name + ": missing RT Bokeh parameters";
            EXPECT_EQ(lines.count(line), mask != 0 ? 1u : 0u) << ::testing::PrintToString(lines.lines());
        }
    }
}

TEST_F(KyvConfigModesTest, SetFlashMode_WhenAuto_ForcesRedEyeCorrectionOnWhateverTheLux) {
    const auto redEye = record(KYV_ALGO_FLASH_EYE);
    ASSERT_NE(redEye, nullptr);
    engine().lux = 1000.0f;  // brighter than the 50 lux of the document
    // The argument false leaves the decision to the brightness: 1000 lux is above the limit of 50,
    // so correction goes off.
    config().configureRedEyeCorrectionParams(false);
    EXPECT_EQ(redEye->activeMode.load(), 0);

    // The lux value is still 1000, so the change from 0 to 1 can only come from the AUTO flash
    // mode and not from the brightness.
    config().setFlashMode(KYV_MODE_AUTO);
    EXPECT_EQ(config().getFlashMode(), KYV_MODE_AUTO);
    EXPECT_EQ(redEye->activeMode.load(), 1);

    // 20 lux is below the limit of 50, so the unforced call gives active correction with flash
    // mode ON.
    engine().lux = 20.0f;
    config().setFlashMode(KYV_MODE_ON);
    config().configureRedEyeCorrectionParams(false);
    EXPECT_EQ(redEye->activeMode.load(), 1);
}

TEST_F(KyvConfigModesTest, ConfigureRedEyeCorrectionParams_WhenTheDebugToggleOwnsIt_ChangesNothing) {
    const auto redEye = record(KYV_ALGO_FLASH_EYE);
    config().setDebugParamsMode(0x2, 2);  // inverts red-eye correction: off
    ASSERT_EQ(redEye->activeMode.load(), 0);
    // Both reasons for switching correction on are now present, 1 lux and the forcing argument
    // true. The debug toggle still wins, and no engine call is made.
    engine().lux = 1.0f;
    engine().clear();
    config().configureRedEyeCorrectionParams(true);
    EXPECT_EQ(redEye->activeMode.load(), 0);
    EXPECT_TRUE(engine().calls().empty());
}

// One case gives a sequence of masks and the state expected after the last of them. Without any
// mask, best shot and red-eye correction are both active in the loaded document.
struct DebugMaskCase {
    const char* name;
    std::vector<std::pair<int, int>> masks;  // (bitmask, index), in order
    int32_t bestShotActive;
    int32_t redEyeActive;
    bool pixelMetablock;
    std::vector<Call> calls;
};

TEST(KyvConfigDebugTest, SetDebugParamsMode_WhenMasksChange_TogglesAlgorithmsAndTheStatisticsQueue) {
    // A toggle acts on a change of its bit, not on each call: 0x1 then 0x0 takes best shot from 1
    // to 0 and back to 1, while 0x1 twice leaves it at 0. The mask 0x3 holds bits 0x1 and 0x2 and
    // so flips both algorithms. At index 4 the low byte counts: 0x105 sends 5, whereas 0x100 has a
    // low byte of 0 and sends nothing.
    const std::vector<DebugMaskCase> cases = {
        {"best-shot bit inverts best shot", {{0x1, 2}}, 0, 1, false, {}},
        {"cleared again restores it", {{0x1, 2}, {0x0, 2}}, 1, 1, false, {}},
        {"set twice acts once", {{0x1, 2}, {0x1, 2}}, 0, 1, false, {}},
        {"red-eye bit", {{0x3, 2}}, 0, 0, false, {}},
        {"pixel metablock bit", {{0x4, 2}}, 1, 1, true, {}},
        {"statistics options without a low byte", {{0x100, 4}}, 1, 1, false, {}},
        {"statistics options", {{0x105, 4}}, 1, 1, false, {{"ltstats", 5, false}}},
        {"index out of range", {{0x1, 5}, {0x1, -1}}, 1, 1, false, {}},
    };
    for (const DebugMaskCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Toggles invert the current state, so each case needs a freshly loaded config; otherwise
        // the result would depend on the cases before it.
        LoadedConfig loaded;
        ASSERT_EQ(loaded.open("0"), KYV_OK);
        loaded.engine->clear();
        for (const auto& [bitmask, index] : c.masks) loaded.config->setDebugParamsMode(bitmask, index);
        EXPECT_EQ(loaded.config->getAlgConfig(KYV_ALGO_BEST_SHOT)->activeMode.load(), c.bestShotActive);
        EXPECT_EQ(loaded.config->getAlgConfig(KYV_ALGO_FLASH_EYE)->activeMode.load(), c.redEyeActive);
        EXPECT_EQ(loaded.config->isFrameHistPixelMetablockEnabled(), c.pixelMetablock);
        EXPECT_EQ(loaded.engine->calls(), c.calls);
        for (const auto& [bitmask, index] : c.masks) {
            // Only indexes 0 to 4 can be read back. The valid entries of a case all use the same
            // index, so the last mask is the expected value for each of them.
            if (index >= 0 && index <= 4) {
                EXPECT_EQ(loaded.config->getDebugParamsMode(index), c.masks.back().first);
            }
        }
    }
}

TEST(KyvConfigDebugTest, SetDebugParamsMode_WhenNoSession_LogsMissingParameters) {
    LoadedConfig loaded;
    LogCollector errors(ANDROID_LOG_ERROR);
    // No session has been opened, so there are no debug parameters to write to. The setter logs
    // and returns, the getter answers 0, and each reports under its own name.
    loaded.config->setDebugParamsMode(1, 2);
    EXPECT_EQ(loaded.config->getDebugParamsMode(2), 0);
    EXPECT_EQ(errors.count("KyvConfig: setDebugParamsMode: missing debug parameters"), 1u);
    EXPECT_EQ(errors.count("KyvConfig: getDebugParamsMode: missing debug parameters"), 1u);
}

TEST(KyvConfigDebugTest, SetDebugLogMask_WhenSelectorsVary_OnlyAddsBitsToTheNamedMask) {
    const uint32_t detail = gKyvLogDD.load();
    const uint32_t ml = gKyvLogML.load();
    // The masks are process-wide globals that later tests would see, so their values are read
    // first and handed to this guard.
    test::ScopedDebugMask restore(detail, ml);
    KyvConfig config;
    LogCollector lines;
    // Selector 1 is rejected for a plain bit mask and the global stays as it was, yet the line
    // announcing the setting is logged as well as the one calling it invalid.
    config.setDebugLogMask(1, 0x10);
    EXPECT_EQ(gKyvLogDD.load(), detail);
    EXPECT_TRUE(lines.contains("KyvConfig: setDebugLogMask: Invalid setting 1"));
    EXPECT_TRUE(lines.contains("KyvConfig: setDebugLogMask: Setting debug log 1:0x10"));
    config.setDebugLogMask(2, 0x40000000);
    // The new bit is combined with the bits already set; a plain assignment would lose the
    // previous value of ml.
    EXPECT_EQ(gKyvLogML.load(), ml | 0x40000000u);
}

TEST(KyvConfigDebugTest, SetDebugLogMask_WhenAlgorithmIdsGiven_AddsThemToThePropertyList) {
    // The list mixes valid ids with a space and an id that must set no flag. Together with 12, -1
    // and 35 from the argument, the result is flags 3, 7 and 12 only.
    ASSERT_EQ(__system_property_set("debug.kyv.logad", "3, 40,7"), 0);
    KyvConfig config;
    config.setDebugLogMask(1, std::vector<int>{12, -1, 35});
    // Walks the whole flag table, so a flag set by mistake is noticed as well as a missing one.
    for (int id = 0; id < KYV_ALGORITHM_DEBUG_FLAG_COUNT; ++id) {
        EXPECT_EQ(gKyvAlgorithmDebugFlags[id].load() != 0, id == 3 || id == 7 || id == 12) << id;
    }
    ASSERT_EQ(__system_property_set("debug.kyv.logad", ""), 0);
    config.setDebugLogMask(1, std::vector<int>{});
    EXPECT_NE(gKyvAlgorithmDebugFlags[0].load(), 0);  // an unset property reads as "0"
    // The flags are global and the calls above only add to them, so they are cleared by hand
    // before other tests run.
    for (auto& flag : gKyvAlgorithmDebugFlags) flag.store(0);
}

TEST_F(KyvConfigModesTest, Getters_WhenKindsAndTypesAreOutOfRange_AnswerEmpty) {
    LogCollector errors(ANDROID_LOG_ERROR);
    // The casts produce values just outside the valid kinds. Such a value must be caught before it
    // is used for a lookup, giving null and one error line that names the number.
    EXPECT_EQ(config().getParametersSettingMode(static_cast<Kyv_parameters_e>(0)), nullptr);
    EXPECT_EQ(config().getParametersSettingMode(static_cast<Kyv_parameters_e>(7)), nullptr);
    EXPECT_EQ(errors.count("KyvConfig: getParametersSettingMode: invalid parameters type 0"), 1u);
    EXPECT_EQ(errors.count("KyvConfig: getParametersSettingMode: invalid parameters type 7"), 1u);
    EXPECT_NE(config().getParametersSettingMode(KYV_PARAMETERS_FLASH), nullptr);

    EXPECT_EQ(config().getFullFrameConfig(static_cast<Kyv_streamType_e>(6)), nullptr);
    EXPECT_EQ(config().getFullFrameConfig(static_cast<Kyv_streamType_e>(-1)), nullptr);
    EXPECT_EQ(errors.count("KyvConfig: getFullFrameConfig: invalid stream type 6"), 1u);
    // NONE is a named stream type but has no full frame config, so callers must expect null for it
    // too.
    EXPECT_EQ(config().getFullFrameConfig(KYV_STREAM_TYPE_NONE), nullptr);
    EXPECT_NE(config().getFullFrameConfig(KYV_STREAM_TYPE_COLOR), nullptr);
    EXPECT_NE(config().getFullFrameConfig(KYV_STREAM_TYPE_AUX), nullptr);
}

TEST(KyvConfigGetterTest, Getters_WhenTheActiveNameHasNoRecord_AddADefaultRecordAndReportItMissing) {
    LoadedConfig loaded;
    // The session start fails, but the getters can still be called afterwards. Each falls back to
    // a neutral answer such as OFF, false, empty or not valid.
    ASSERT_EQ(loaded.config->startSession("0", test::cameraCharacteristics("imx"), "0", test::sensorInfo({})),
              KYV_FAILED);
    LogCollector errors(ANDROID_LOG_ERROR);
    EXPECT_EQ(loaded.config->getFlashMode(), KYV_MODE_OFF);
    EXPECT_EQ(loaded.config->getSuperNightMode(), KYV_MODE_OFF);
    EXPECT_FALSE(loaded.config->isCdsSupportEnabled());
    EXPECT_TRUE(loaded.config->getMLrnGroundTruths().empty());
    EXPECT_FALSE(loaded.config->getLocation().valid);
    // Called without an argument, the lookup uses the active name and finds nothing. The record
    // "1" can still be reached by its name, while "9" gives null.
    EXPECT_EQ(loaded.config->getNormalModeConfig(), nullptr);
    EXPECT_EQ(loaded.config->getNormalModeConfig("9"), nullptr);
    EXPECT_NE(loaded.config->getNormalModeConfig("1"), nullptr);
    for (const char* line : {"KyvConfig: getFlashMode: missing flash parameters",
                             "KyvConfig: getSuperNightMode: missing superNight parameters",
                             "KyvConfig: isCdsSupportEnabled: missing cds parameters",
                             "KyvConfig: getMLrnGroundTruths: missing MLRN parameters",
                             "KyvConfig: getLocation: missing location parameters"}) {
        // The collector was created after the failed start, so the single line counted here comes
        // from the getter call itself.
        EXPECT_EQ(errors.count(line), 1u) << line;
    }
}

TEST_F(KyvConfigModesTest, SetAutoCaptureParams_WhenSmileOrGesture_OnlySmileReachesTheFaceAnalysis) {
    config().setAutoCaptureParams(KYV_AUTO_CAPTURE_SMILE, KYV_MODE_ON);
    config().setAutoCaptureParams(KYV_AUTO_CAPTURE_GESTURE, KYV_MODE_ON);
    // Both modes are stored in the auto-capture parameters, but only smile is passed on to the
    // engine; a call for gesture would make this list longer and fail the comparison.
    const std::vector<Call> calls = {{"bg", KYV_ALGO_BG_FACE_ANALYSIS, true}};
    EXPECT_EQ(engine().calls(), calls);
    const auto autoCapture = config().getAutoCaptureParams();
    ASSERT_NE(autoCapture, nullptr);
    EXPECT_EQ(autoCapture->smile.userMode, KYV_MODE_ON);
    EXPECT_EQ(autoCapture->gesture.userMode, KYV_MODE_ON);
    EXPECT_TRUE(config().isAutoCaptureCapable());
}

TEST_F(KyvConfigModesTest, SetBarcodeAndAISceneMode_WhenSwitched_TellTheBackgroundAnalysis) {
    config().setBarcodeMode(KYV_MODE_ON);
    config().setAISceneMode(KYV_MODE_OFF);
    // Barcode decoding is enabled on both imagers: once per record.
    const std::vector<Call> calls = {{"bg", 34, true}, {"bg", 34, true}, {"bg", 46, false}};
    // The order follows the two setters: the barcode calls with id 34 come first, then the AI
    // scene call with id 46.
    EXPECT_EQ(engine().calls(), calls);
}

TEST(KyvConfigEngineTest, ConfigureSceneModeProfile_WhenEngineOrThreadIsMissing_LogsAndStops) {
    {
        LoadedConfig loaded;
        KyvConfig config;  // no engine
        LogCollector errors(ANDROID_LOG_ERROR);
        config.configureSceneModeProfile(KYV_SCENE_DEPTH);
        EXPECT_TRUE(errors.contains("KyvConfig: configureSceneModeProfile: Engine is NULL"));
    }
    LoadedConfig loaded;
    ASSERT_EQ(loaded.open("0"), KYV_OK);
    // The engine exists but has no background analysis. The profile stops there, so not even the
    // "fg" switches are sent, and analysis is not left half configured.
    loaded.engine->bgAnalysis = false;
    LogCollector errors(ANDROID_LOG_ERROR);
    loaded.config->configureSceneModeProfile(KYV_SCENE_DEPTH);
    EXPECT_TRUE(errors.contains("KyvConfig: configureSceneModeProfile: BG analysis is NULL"));
    EXPECT_TRUE(loaded.engine->calls().empty());
}

TEST_F(KyvConfigModesTest, ConfigureSceneModeProfile_WhenLowLight_SwitchesAnalysisOffOnlyOnDualStreams) {
    // With the color stream alone the low-light profile sends nothing. Once the auxiliary stream
    // is added, the fusion scene switches off the four "bg" ids, without the "fg" ones that the
    // depth profile also covers.
    config().addStream("0", KYV_STREAM_TYPE_COLOR);
    config().configureSceneModeProfile(KYV_SCENE_LOW_LIGHT);
    EXPECT_TRUE(engine().calls().empty());
    config().addStream("1", KYV_STREAM_TYPE_AUX);
    config().configureSceneModeProfile(KYV_SCENE_FUSION_LOW_LIGHT);
    const std::vector<Call> calls = {{"bg", 34, false}, {"bg", 35, false}, {"bg", 46, false}, {"bg", 47, false}};
    EXPECT_EQ(engine().calls(), calls);
}

TEST_F(KyvConfigModesTest, AlgorithmSwitches_WhenFaceModeAndUserModeChange_FollowTheActiveMode) {
    const auto composition = record(KYV_ALGO_COMPOSITION);
    ASSERT_NE(composition, nullptr);
    composition->activeMode.store(1);
    config().setFaceAlgorithmsMode(KYV_MODE_OFF);
    EXPECT_EQ(composition->algorithmMode.load(), 0);
    // The algorithm counts as enabled although algorithmMode is 0 from the call before: the answer
    // follows activeMode and userMode.
    config().setUserMode(KYV_ALGO_COMPOSITION, KYV_MODE_AUTO);
    EXPECT_EQ(config().getAlgorithmMode(KYV_ALGO_COMPOSITION), KYV_MODE_AUTO);
    EXPECT_TRUE(config().isAlgorithmEnabled(KYV_ALGO_COMPOSITION));

    // With activeMode 0 both setters are ignored, so algorithmMode keeps 0 and userMode keeps
    // AUTO. The getter nevertheless reports OFF, because an inactive algorithm hides its stored
    // user mode.
    composition->activeMode.store(0);
    config().setFaceAlgorithmsMode(KYV_MODE_ON);
    config().setUserMode(KYV_ALGO_COMPOSITION, KYV_MODE_ON);
    EXPECT_EQ(composition->algorithmMode.load(), 0);
    EXPECT_EQ(composition->userMode.load(), KYV_MODE_AUTO);
    EXPECT_EQ(config().getAlgorithmMode(KYV_ALGO_COMPOSITION), KYV_MODE_OFF);

    LogCollector errors(ANDROID_LOG_ERROR);
    // These ids have no record, so the answers are false and OFF instead of a null access.
    EXPECT_FALSE(config().isAlgorithmEnabled(KYV_ALGO_UNASSIGNED_4));
    EXPECT_EQ(config().getAlgorithmMode(KYV_ALGO_UNASSIGNED_27), KYV_MODE_OFF);
    EXPECT_EQ(errors.count("KyvConfig: isAlgorithmEnabled: missing parameters"), 1u);
}

TEST_F(KyvConfigModesTest, SetSelectiveColorThreshold_WhenFullScale_StoresAlmostOne) {
    config().setSelectiveColorParams(KYV_MODE_ON);
    config().setSelectiveColorThreshold(1024);
    for (Kyv_algorithms_e id : {KYV_ALGO_SELECTIVE_COLOR, KYV_ALGO_SELECTIVE_COLOR_PREVIEW}) {
        const auto color = std::dynamic_pointer_cast<Kyv_SelectiveColor_Config_t>(record(id));
        ASSERT_NE(color, nullptr);
        // Full scale 1024 ends just below 1. The stored value is a float, so it is compared with a
        // tolerance of 0.0001, and both the capture and the preview record must hold it.
        EXPECT_NEAR(color->threshold.load(), 0.9933f, 1e-4f);
        EXPECT_EQ(color->userMode.load(), KYV_MODE_ON);
    }
}

TEST_F(KyvConfigModesTest, SetSuperResolutionMode_WhenTheDocumentDisablesSlsi_OnlySetsTheAlgorithm) {
    const auto superResolution = record(KYV_ALGO_SUPER_RESOLUTION);
    ASSERT_NE(superResolution, nullptr);
    // Switches the record on directly, so that the test does not depend on the activeMode the
    // document gives it.
    superResolution->activeMode.store(1);
    config().setSuperResolutionMode(KYV_MODE_AUTO);
    EXPECT_EQ(superResolution->userMode.load(), KYV_MODE_AUTO);
    EXPECT_EQ(config().getSuperResolutionMode(), KYV_MODE_AUTO);
}

TEST_F(KyvConfigModesTest, SetMLrnGroundTruthsAndLocation_WhenSet_ReadBackOnTheActiveImager) {
    // Empty items are dropped when the text is split at commas: the gap between the two commas and
    // the one after the last comma add no entry, leaving two names.
    config().setMLrnGroundTruths("food,,pet,");
    EXPECT_EQ(config().getMLrnGroundTruths(), (std::vector<std::string>{"food", "pet"}));
    Kyv_Location_t location;
    location.valid = true;
    // 48.5 has an exact binary representation, so the value read back can be compared for equality
    // without a tolerance.
    location.latitude = 48.5;
    config().setLocation(location);
    EXPECT_TRUE(config().getLocation().valid);
    EXPECT_EQ(config().getLocation().latitude, 48.5);
}

}  // namespace
}  // namespace kyv
