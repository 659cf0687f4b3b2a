// Tests of the KyvEvents handlers that change the configuration, played as batches over the product configuration.
#include "KyvEvents.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KyvAlgParametersBase.h"
#include "KyvDebugGlobals.h"
#include "KyvEventsTestSupport.h"
#include "KyvLogCollector.h"
#include "KyvScopedDebugMask.h"
#include "Kyv_BSDepthEffectConfig_t.h"
#include "Kyv_DepthParams_t.h"
#include "Kyv_Jpeg_config_t.h"
#include "Kyv_RtBokeh_Config_t.h"
#include "Kyv_SelectiveColor_Config_t.h"

namespace kyv {
namespace {

using test::FakeEventsEngine;
using test::LogCollector;

// One row of a table: runCases plays the batch into a fresh engine of its own, and check then
// reads the outcome from that engine. Rows share nothing, so they can be added or reordered
// freely, and what a row needs beforehand belongs in its prepare.
struct ConfigCase {
    const char* what;
    std::string batch;
    std::function<void(FakeEventsEngine&)> check;
    // The whole list is compared, not searched, so a row that leaves this out demands that its
    // batch logs no error at all.
    std::vector<std::string> errors = {};  // error lines, in order
    // Runs before the KyvEvents object and the log collector exist, so errors logged while
    // preparing are not held against the row. Null means that the engine is used as built.
    std::function<void(FakeEventsEngine&)> prepare = nullptr;
};

// Looks only at the active imager: the result is null when that imager holds no record for the id,
// as the SegmentationMode test relies on. Otherwise it is the live record, so a mode stored
// through it is seen by the handlers and the other way round.
std::shared_ptr<KyvAlgParametersBase> algorithm(FakeEventsEngine& engine, Kyv_algorithms_e id) {
    return engine.config().getAlgConfig(id);
}

// The ASSERT leaves only this helper, not the test that called it: the failure is recorded and the
// caller goes on with its next statement. It also forces the return type to be void.
void activate(FakeEventsEngine& engine, Kyv_algorithms_e id) {
    const auto record = algorithm(engine, id);
    ASSERT_NE(record, nullptr) << id;
    record->activeMode.store(1);
}

// The value is pasted in as raw JSON, so a string has to bring its own quotes: FlashMode with
// "Auto" in quotes becomes {"params":[{"FlashMode":"Auto"}]}. Nothing is escaped, and the name
// must not contain quotes.
std::string batchOf(const std::string& name, const std::string& value) {
    return "{\"params\":[{\"" + name + "\":" + value + "}]}";
}

// Engine, events and collector are built anew in each pass, so a mode set by one row cannot
// satisfy the check of the next.
void runCases(const std::vector<ConfigCase>& cases) {
    for (const ConfigCase& c : cases) {
        SCOPED_TRACE(c.what);
        FakeEventsEngine engine;
        if (c.prepare) c.prepare(engine);
        KyvEvents events(&engine);
        // Starts after prepare and before the batch, so the collected lines are those of the event
        // under test.
        LogCollector errors(ANDROID_LOG_ERROR);
        events.handleJsonEvents(c.batch);
        // An ASSERT that fails inside check returns from the lambda alone, so the error lines are
        // still compared afterwards.
        c.check(engine);
        EXPECT_EQ(errors.lines(), c.errors);
    }
}

TEST(KyvEventsConfigTest, ModeEvents_WhenPlayedAsBatches_SetTheirModeOrRefuseTheValue) {
    // Refused rows expect the mode to read Off, and accepted rows send On or Auto, so the two
    // outcomes cannot be confused. The mode words are case-sensitive: "auto" is refused where
    // "Auto" is taken. The hdr row shows that an error line does not have to mean a refusal:
    // without the frame histogram the setter complains, yet the mode still becomes On.
    const std::vector<ConfigCase> cases = {
        {"flash", batchOf("FlashMode", "\"Auto\""),
         [](FakeEventsEngine& e) { EXPECT_EQ(e.config().getFlashMode(), KYV_MODE_AUTO); }},
        {"hdr", batchOf("HdrMode", "\"On\""),
         [](FakeEventsEngine& e) { EXPECT_EQ(e.config().getHdrMode(), KYV_MODE_ON); },
         {"KyvConfig: setHdrMode null pointer seen in either of mKyvEngine, getSnapshotManagementE, "
          "getCaptureManager, getCaptureFrameHistogram"},
         [](FakeEventsEngine& e) { e.loaded.engine->frameHistogram = false; }},
        {"hdr in lower case", batchOf("HdrMode", "\"auto\""),
         [](FakeEventsEngine& e) { EXPECT_EQ(e.config().getHdrMode(), KYV_MODE_OFF); },
         {"KyvEvents: parseModeValue: Invalid mode type (auto)",
          "KyvEvents: handleHdrMode: Failed to parse application event"}},
        {"super night", batchOf("SuperNightMode", "\"On\""),
         [](FakeEventsEngine& e) { EXPECT_EQ(e.config().getSuperNightMode(), KYV_MODE_ON); }},
        {"zodarize", batchOf("ZodarizeMode", "\"Auto\""),
         [](FakeEventsEngine& e) { EXPECT_EQ(e.config().getZodArizeMode(), KYV_MODE_AUTO); }},
        {"super resolution", batchOf("SuperResolutionMode", "\"Auto\""),
         [](FakeEventsEngine& e) { EXPECT_EQ(e.config().getSuperResolutionMode(), KYV_MODE_AUTO); }, {},
         [](FakeEventsEngine& e) { activate(e, KYV_ALGO_SUPER_RESOLUTION); }},
        {"best-shot video", batchOf("BestShotVideoParams", "{\"bestshotvideo-mode\":\"On\"}"),
         [](FakeEventsEngine& e) { EXPECT_EQ(e.config().getBestShotVideoMode(), KYV_MODE_ON); }},
        {"best-shot video, mode missing", batchOf("BestShotVideoParams", "{\"mode\":\"On\"}"),
         [](FakeEventsEngine& e) { EXPECT_EQ(e.config().getBestShotVideoMode(), KYV_MODE_OFF); },
         {"KyvEvents: parseModeValue: Application event received with wrong data type",
          "KyvEvents: handleBestShotVideoParams: Failed to parse application event rc = -1"},
         [](FakeEventsEngine& e) { e.config().setBestShotVideoParams(KYV_MODE_OFF); }},
        {"beauty level not an integer", batchOf("BeautificationParams", "{\"beauty-mode\":\"On\",\"beauty-level\":2.5}"),
         [](FakeEventsEngine& e) {
             // The mode in this event is valid, but the level 2.5 is not an integer and the event
             // is dropped as a whole: On must not reach the record without its level. The rc = 0
             // in the error line goes with a mode that did parse, in contrast to the -1 of the
             // best-shot row.
             EXPECT_EQ(algorithm(e, KYV_ALGO_BEAUTY_ARCSOFT)->userMode.load(), KYV_MODE_OFF);
         },
         {"KyvEvents: handleBeautificationParams: Failed to parse application event rc = 0"}},
        {"beauty", batchOf("BeautificationParams", "{\"beauty-mode\":\"On\",\"beauty-level\":2}"),
         [](FakeEventsEngine& e) {
             // Differs from the row before only in the level, 2 instead of 2.5, so the type of the
             // level alone decides whether the mode is stored.
             EXPECT_EQ(algorithm(e, KYV_ALGO_BEAUTY_ARCSOFT)->userMode.load(), KYV_MODE_ON);
         }},
        {"barcode", batchOf("BarcodeMode", "\"On\""),
         [](FakeEventsEngine& e) {
             // One event switches the background algorithm on twice with equal arguments. The list
             // is compared call by call, so a change that drops or adds a switch fails here.
             EXPECT_EQ(e.loaded.engine->calls(),
                       (std::vector<test::RecordingEngine::Call>{{"bg", KYV_ALGO_BARCODE, true},
                                                                 {"bg", KYV_ALGO_BARCODE, true}}));
         }},
        {"selective colour", batchOf("SelectiveColorParams", "{\"selective-color-mode\":\"On\"}"),
         [](FakeEventsEngine& e) {
             EXPECT_EQ(algorithm(e, KYV_ALGO_SELECTIVE_COLOR)->userMode.load(), KYV_MODE_ON);
         }},
        {"single-frame bokeh Auto counts as Off", batchOf("SFBokehParams", "{\"mode\":\"Auto\",\"level\":3}"),
         [](FakeEventsEngine& e) {
             // The false is what shows Auto being treated as Off: the event still reaches the
             // background analysis, but as a request to stop.
             EXPECT_EQ(e.bgAnalysis,
                       (std::vector<test::RecordingEngine::Call>{{"bg", KYV_ALGO_MORPHO_BOKEH_SEGMENTATION, false}}));
             Kyv_scene_type_features_e scene = KYV_SCENE_NORMAL;
             // An override is reported even though the mode counts as Off; its value is then 0.
             // The ASSERT keeps the comparison below from judging a scene that was never filled
             // in.
             ASSERT_TRUE(e.config().getSceneModeOverride(scene));
             EXPECT_EQ(scene, 0);
         }},
        {"single-frame bokeh On", batchOf("SFBokehParams", "{\"mode\":\"On\",\"level\":3}"),
         [](FakeEventsEngine& e) {
             // The same level as in the Auto row, so both the true here and the bokeh scene below
             // come from the mode alone.
             EXPECT_EQ(e.bgAnalysis,
                       (std::vector<test::RecordingEngine::Call>{{"bg", KYV_ALGO_MORPHO_BOKEH_SEGMENTATION, true}}));
             Kyv_scene_type_features_e scene = KYV_SCENE_NORMAL;
             ASSERT_TRUE(e.config().getSceneModeOverride(scene));
             EXPECT_EQ(scene, KYV_SCENE_SF_BOKEH);
         }},
        {"single-frame bokeh On without background analysis", batchOf("SFBokehParams", "{\"mode\":\"On\",\"level\":3}"),
         [](FakeEventsEngine& e) {
             // With hasThreads false no background switch is recorded, but the scene override is
             // still set and no error is logged: the two effects of the event do not depend on
             // each other.
             EXPECT_TRUE(e.bgAnalysis.empty());
             Kyv_scene_type_features_e scene = KYV_SCENE_NORMAL;
             ASSERT_TRUE(e.config().getSceneModeOverride(scene));
             EXPECT_EQ(scene, KYV_SCENE_SF_BOKEH);
         },
         {}, [](FakeEventsEngine& e) { e.hasThreads = false; }},
    };
    runCases(cases);
}

TEST(KyvEventsConfigTest, ParameterEvents_WhenPlayedAsBatches_ReachTheConfiguration) {
    // Most rows pair a good value with a wrong type for the same event. Several also start from a
    // value that differs from the expected one, so an event that does nothing cannot pass by
    // accident.
    const std::vector<ConfigCase> cases = {
        {"scene override", batchOf("SetSceneMode", "{\"mode\":512}"),
         [](FakeEventsEngine& e) {
             Kyv_scene_type_features_e scene = KYV_SCENE_NORMAL;
             ASSERT_TRUE(e.config().getSceneModeOverride(scene));
             // The number is taken as the scene value itself, without a table in between: 512 has
             // to equal the enumerator.
             EXPECT_EQ(scene, KYV_SCENE_SUPER_RESOLUTION);
         }},
        {"scene override as a string", batchOf("SetSceneMode", "{\"mode\":\"512\"}"),
         [](FakeEventsEngine& e) {
             Kyv_scene_type_features_e scene = KYV_SCENE_NORMAL;
             // True although the event was refused, with 0 as the scene. The return value
             // therefore does not tell whether an event was accepted; only the scene and the error
             // line do.
             ASSERT_TRUE(e.config().getSceneModeOverride(scene));
             EXPECT_EQ(scene, 0);
         },
         {"KyvEvents: handleSceneMode: mode missing or invalid"}},
        {"location invalid", batchOf("Location", "{\"valid\":false,\"latitude\":1.5}"),
         [](FakeEventsEngine& e) {
             const Kyv_Location_t location = e.config().getLocation();
             EXPECT_FALSE(location.valid);
             // The latitude 1.5 that came with valid=false is not stored, and the earlier 3.0 does
             // not survive either. NaN marks a number that is not known, and isnan is needed
             // because NaN never equals itself.
             EXPECT_TRUE(std::isnan(location.latitude));
         },
         {}, [](FakeEventsEngine& e) {
             // A valid earlier location, so that the row can tell a cleared record from one the
             // event left untouched.
             Kyv_Location_t old;
             old.valid = true;
             old.latitude = 3.0;
             e.config().setLocation(old);
         }},
        {"location partial", batchOf("Location", "{\"valid\":true,\"latitude\":48.5,\"longitude\":2,\"provider\":7}"),
         [](FakeEventsEngine& e) {
             const Kyv_Location_t location = e.config().getLocation();
             EXPECT_TRUE(location.valid);
             EXPECT_EQ(location.latitude, 48.5);
             // Sent as the integer 2: integers are accepted for the floating-point fields, while a
             // number in quotes refuses the event, as a later row shows.
             EXPECT_EQ(location.longitude, 2.0);
             // The provider was sent as the number 7. A wrong type here is dropped without an
             // error and the rest of the location is kept, unlike a wrong type in latitude.
             EXPECT_TRUE(location.provider.empty());
             // Fields the event does not name read as NaN rather than 0, which would be a
             // legitimate accuracy or bearing.
             EXPECT_TRUE(std::isnan(location.accuracy));
             EXPECT_TRUE(std::isnan(location.bearing));
         }},
        {"location number as a string", batchOf("Location", "{\"valid\":true,\"latitude\":\"48.5\"}"),
         [](FakeEventsEngine& e) { EXPECT_FALSE(e.config().getLocation().valid); },
         {"KyvEvents: handleLocation: Location value is not a number"}},
        {"location without valid", batchOf("Location", "{\"latitude\":48.5}"),
         [](FakeEventsEngine& e) { EXPECT_FALSE(e.config().getLocation().valid); },
         {"KyvEvents: handleLocation: Location valid is missing."}},
        {"ground truths", batchOf("GroundTruths", "\"food,pet\""),
         [](FakeEventsEngine& e) {
             // The single string is split at the comma and the order is kept, so "food,pet" gives
             // two entries.
             EXPECT_EQ(e.config().getMLrnGroundTruths(), (std::vector<std::string>{"food", "pet"}));
         }},
        {"ground truths cut at NUL", batchOf("GroundTruths", "\"food\\u0000,pet\""),
         [](FakeEventsEngine& e) {
             // The JSON escape becomes a NUL inside the decoded string, and reading stops there:
             // ",pet" is lost and one entry remains. Model parameters are treated differently and
             // are kept past a NUL.
             EXPECT_EQ(e.config().getMLrnGroundTruths(), (std::vector<std::string>{"food"}));
         }},
        {"orientation", batchOf("SetOrientation", "{\"orientation\":270}"),
         [](FakeEventsEngine& e) { EXPECT_EQ(e.orientation, 270); }},
        {"orientation missing", batchOf("SetOrientation", "{}"),
         [](FakeEventsEngine& e) { EXPECT_EQ(e.orientation, -1); },
         {"KyvEvents: handleOrientationParams: Failed to parse application event"}},
        {"orientation without a store", batchOf("SetOrientation", "{\"orientation\":90}"),
         [](FakeEventsEngine& e) { EXPECT_EQ(e.orientation, -1); }, {},
         [](FakeEventsEngine& e) { e.hasThreads = false; }},
        {"composition capability", batchOf("SetAlgorithmMode", "{\"algorithmCapId\":52,\"mode\":\"On\"}"),
         [](FakeEventsEngine& e) { EXPECT_EQ(algorithm(e, KYV_ALGO_COMPOSITION)->userMode.load(), KYV_MODE_ON); },
         {}, [](FakeEventsEngine& e) {
             // The record is active and its user mode is Off before the event, so the On that is
             // checked can only come from capability id 52 being mapped to this algorithm.
             activate(e, KYV_ALGO_COMPOSITION);
             e.config().setUserMode(KYV_ALGO_COMPOSITION, KYV_MODE_OFF);
         }},
        {"unknown capability", batchOf("SetAlgorithmMode", "{\"algorithmCapId\":17,\"mode\":\"On\"}"),
         [](FakeEventsEngine& e) { EXPECT_NE(algorithm(e, KYV_ALGO_COMPOSITION)->userMode.load(), KYV_MODE_ON); },
         {"KyvEvents: handleSetAlgorithmMode: Algorithm capabilities id(17) not supported"},
         [](FakeEventsEngine& e) {
             // The same start as in the row above: if the refused id 17 still reached this record,
             // its mode would turn On and the check would notice.
             activate(e, KYV_ALGO_COMPOSITION);
             e.config().setUserMode(KYV_ALGO_COMPOSITION, KYV_MODE_OFF);
         }},
        {"auto capture with a bad mode", batchOf("AutoCapture", "{\"type\":1,\"mode\":\"ON\"}"),
         [](FakeEventsEngine& e) { EXPECT_TRUE(e.loaded.engine->calls().empty()); },
         {"KyvEvents: parseModeValue: Invalid mode type (ON)", "KyvEvents: handleAutoCapture: mode missing or invalid"}},
        {"auto capture smile", batchOf("AutoCapture", "{\"type\":1,\"mode\":\"On\"}"),
         [](FakeEventsEngine& e) {
             // Exactly one switch is expected, unlike the two of the barcode event. The row before
             // sends the same type with "ON", which fails the case-sensitive mode parser and must
             // leave the call list empty.
             EXPECT_EQ(e.loaded.engine->calls(),
                       (std::vector<test::RecordingEngine::Call>{{"bg", KYV_ALGO_BG_FACE_ANALYSIS, true}}));
         }},
        {"debug mask", batchOf("SetDebugMask", "{\"mask\":2,\"index\":3}"),
         [](FakeEventsEngine& e) { EXPECT_EQ(e.config().getDebugParamsMode(3), 2); }},
        {"debug mask without index", batchOf("SetDebugMask", "{\"mask\":2}"),
         [](FakeEventsEngine& e) { EXPECT_EQ(e.config().getDebugParamsMode(3), 0); },
         {"KyvEvents: handleDebugParamsMode: index missing or invalid"}},
    };
    runCases(cases);
}

// A streaming mode above 1 (non-ZSL) is not applied; a camera id the
// configuration has not registered gets an entry of its own.
TEST(KyvEventsConfigTest, SetFullFrameStreamingMode_WhenModesVary_AppliesModesUpToNonZsl) {
    struct Case {
        const char* value;
        // The id that is read back, not always the one the event names. In the row with the
        // numeric cameraId 0 the event carries no usable id, and stream "0" is read to show that
        // it was left alone.
        const char* cameraId;
        // An untouched stream reads as ZSL, so that value is expected in the rows whose event is
        // ignored or refused.
        KyvStreamConfig_t::KyvStreamMode mode;
        std::vector<std::string> errors;
    };
    // The mode must be a JSON integer: 1.0 equals 1 in value but is refused for its type.
    // INT32_MIN is the lowest value a 32-bit mode can hold and has to arrive unchanged.
    const std::vector<Case> cases = {
        {"{\"cameraId\":\"0\",\"mode\":1}", "0", KyvStreamConfig_t::KYV_STREAM_NON_ZSL, {}},
        // A mode above 1 is not applied, without an error.
        {"{\"cameraId\":\"0\",\"mode\":2}", "0", KyvStreamConfig_t::KYV_STREAM_ZSL, {}},
        // A negative mode is not above 1: it is handed to the configuration.
        {"{\"cameraId\":\"0\",\"mode\":-1}", "0", static_cast<KyvStreamConfig_t::KyvStreamMode>(-1), {}},
        {"{\"cameraId\":\"0\",\"mode\":-2147483648}", "0",
         static_cast<KyvStreamConfig_t::KyvStreamMode>(INT32_MIN), {}},
        {"{\"cameraId\":\"0\",\"mode\":1.0}", "0", KyvStreamConfig_t::KYV_STREAM_ZSL,
         {"KyvEvents: handleSetFullFrameStreamingMode: mode missing or invalid"}},
        {"{\"cameraId\":0,\"mode\":1}", "0", KyvStreamConfig_t::KYV_STREAM_ZSL, {}},
        {"{\"cameraId\":\"9\",\"mode\":1}", "9", KyvStreamConfig_t::KYV_STREAM_NON_ZSL, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        FakeEventsEngine engine;
        // Only "0" is registered, which makes "9" the unknown camera of the last row.
        engine.config().addStream("0", KYV_STREAM_TYPE_COLOR);
        KyvEvents events(&engine);
        LogCollector errors(ANDROID_LOG_ERROR);
        events.handleJsonEvents(batchOf("SetFullFrameStreamingMode", c.value));
        EXPECT_EQ(engine.config().getZSLStreamingMode(c.cameraId), c.mode);
        // Checked in every row, also in the one that sets a mode for "9": storing a streaming mode
        // must not turn an unknown id into a stream with a type.
        EXPECT_EQ(engine.config().getStreamTypeFromId("9"), KYV_STREAM_TYPE_NONE);
        EXPECT_EQ(errors.lines(), c.errors);
    }
}

// The configuration keeps the threshold on an exponential scale.
TEST(KyvEventsConfigTest, SelectiveColorThreshold_WhenFullScale_StoresTheExponentialThreshold) {
    FakeEventsEngine engine;
    KyvEvents events(&engine);
    // Three events in one batch, played in order. The threshold in quotes comes last on purpose:
    // if it were accepted, it would overwrite the full-scale value from 1024 that is checked
    // below.
    events.handleJsonEvents(
        "{\"params\":[{\"SelectiveColorParams\":{\"selective-color-mode\":\"On\"}},"
        "{\"SelectiveColorThreshold\":{\"selective-color-threshold\":1024}},"
        "{\"SelectiveColorThreshold\":{\"selective-color-threshold\":\"512\"}}]}");
    // The cast gives null for a record of another type as well as for a missing one, so the single
    // ASSERT below covers both.
    const auto color = std::dynamic_pointer_cast<Kyv_SelectiveColor_Config_t>(algorithm(engine, KYV_ALGO_SELECTIVE_COLOR));
    ASSERT_NE(color, nullptr);
    // 148.41316 is e to the power of 5, so full scale gives 147.41316 / 148.41316, about 0.99326:
    // just short of 1. The tolerance allows for float rounding.
    EXPECT_NEAR(color->threshold.load(), (std::exp(5.0f) - 1.0f) / 148.41316f, 1e-4f);
}

// The real-time effect setters switch the record of every imager, also when
// the imager that holds it is not the active one.
TEST(KyvEventsConfigTest, SegmentationMode_WhenAnotherImagerIsActive_StillSwitchesItsRecord) {
    FakeEventsEngine engine;
    const Kyv_algorithms_e id = engine.config().getRTBokehAlgorithmId();
    ASSERT_NE(id, KYV_ALGO_NONE);
    std::shared_ptr<KyvAlgParametersBase> record;
    std::string other;
    // Tries both imagers, because getAlgConfig answers for the active one only. The test needs one
    // imager with the record and one without: if both had it, other would stay empty, and if
    // neither had it, record would stay null. The two ASSERTs below stop the test in these cases.
    for (const char* imager : {"tele0", "main0"}) {
        engine.config().setActiveSensorName(imager);
        if (auto found = engine.config().getAlgConfig(id)) {
            record = found;
        } else {
            other = imager;
        }
    }
    ASSERT_NE(record, nullptr);
    ASSERT_FALSE(other.empty());
    // Set through the pointer that was found, not through activate(), which would look in the
    // imager that happens to be active after the loop.
    record->activeMode.store(1);
    // The loop always ends with main0 active, whichever imager holds the record. This line makes
    // sure that the event meets the imager without it.
    engine.config().setActiveSensorName(other);
    KyvEvents events(&engine);
    events.handleJsonEvents(batchOf("SegmentationMode", "\"On\""));
    // Read through the kept pointer, since a new lookup would give null while the other imager is
    // active.
    EXPECT_EQ(record->userMode.load(), KYV_MODE_ON);
    const auto* bokeh = dynamic_cast<Kyv_RtBokeh_Config_t*>(record.get());
    ASSERT_NE(bokeh, nullptr);
    // The record belongs to the bokeh algorithm, so the user mode alone does not say which effect
    // runs. The event has to select segmentation in it too.
    EXPECT_EQ(bokeh->effectSelection.load(), Kyv_RtBokeh_Config_t::KYV_RT_BOKEH_EFFECT_SEGMENTATION);
}

TEST(KyvEventsConfigTest, SetJpegConfig_WhenValuesVary_ReplacesTheRecordWithItsFallbacks) {
    struct Case {
        const char* value;
        // A value of -1 stands for the quality the record had before the event. It is also a
        // filler in the rows that expect an error, where quality is not compared.
        int32_t quality;
        // Both sides must be non-zero for a size to count as valid: 4000 x 0 is accepted as an
        // event but gives no image size. The scaler size follows the same rule.
        bool imageValid;
        bool scalerValid;
        const char* error;
    };
    // The bound on a side is inclusive: 16384 passes for the height and for the scaler width, and
    // 16385 is refused. A 0 is not an error but means "no size", whereas a 1 in place of a boolean
    // refuses the event.
    const std::vector<Case> cases = {
        {"{\"quality\":0,\"thumbnailQuality\":70,\"jpegWidth\":4000,\"jpegHeight\":0,\"scalerWidth\":640,"
         "\"scalerHeight\":480,\"frontMirrorEnabled\":true}",
         -1, false, true, nullptr},
        {"{\"quality\":90,\"thumbnailQuality\":70,\"jpegWidth\":4000,\"jpegHeight\":3000,\"scalerWidth\":1.5,"
         "\"scalerHeight\":480,\"frontMirrorEnabled\":true}",
         -1, false, false, "KyvEvents: handleJpegConfig: jpegHeight missing or invalid"},
        {"{\"quality\":90,\"thumbnailQuality\":70,\"jpegWidth\":4000,\"jpegHeight\":3000,\"scalerWidth\":0,"
         "\"scalerHeight\":480,\"frontMirrorEnabled\":1}",
         -1, false, false, "KyvEvents: handleJpegConfig: frontMirrorEnabled missing or invalid"},
        {"{\"quality\":90,\"thumbnailQuality\":70,\"jpegWidth\":4000,\"jpegHeight\":3000,\"scalerWidth\":0,"
         "\"scalerHeight\":480,\"frontMirrorEnabled\":false}",
         90, true, false, nullptr},
        // A side past 16384 would size the refined picture's buffers: refused.
        {"{\"quality\":90,\"thumbnailQuality\":70,\"jpegWidth\":4000,\"jpegHeight\":16384,\"scalerWidth\":16384,"
         "\"scalerHeight\":480,\"frontMirrorEnabled\":false}",
         90, true, true, nullptr},
        {"{\"quality\":90,\"thumbnailQuality\":70,\"jpegWidth\":16385,\"jpegHeight\":3000,\"scalerWidth\":0,"
         "\"scalerHeight\":480,\"frontMirrorEnabled\":false}",
         -1, false, false, "KyvEvents: handleJpegConfig: jpegWidth missing or invalid"},
        {"{\"quality\":90,\"thumbnailQuality\":70,\"jpegWidth\":4000,\"jpegHeight\":2147483647,\"scalerWidth\":0,"
         "\"scalerHeight\":480,\"frontMirrorEnabled\":false}",
         -1, false, false, "KyvEvents: handleJpegConfig: jpegHeight missing or invalid"},
        {"{\"quality\":90,\"thumbnailQuality\":70,\"jpegWidth\":4000,\"jpegHeight\":3000,\"scalerWidth\":640,"
         "\"scalerHeight\":2147483647,\"frontMirrorEnabled\":false}",
         -1, false, false, "KyvEvents: handleJpegConfig: scalerHeight missing or invalid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        FakeEventsEngine engine;
        // Works as a marker: a new record reads 0 and the old one 90, so the orientation tells
        // whether the event replaced the record.
        engine.config().setJpegOrientation(90);
        const auto held = engine.config().getJpegConfig();
        ASSERT_NE(held, nullptr);
        const Kyv_Jpeg_config_t before = *held;
        KyvEvents events(&engine);
        LogCollector errors(ANDROID_LOG_ERROR);
        events.handleJsonEvents(batchOf("SetJpegConfig", c.value));
        // Fetched again because the event puts a new record in place; held still points to the old
        // one.
        const auto jpeg = engine.config().getJpegConfig();
        EXPECT_EQ(held->jpegOrientation, 90);  // a record once read never changes
        if (c.error != nullptr) {
            EXPECT_EQ(errors.lines(), std::vector<std::string>{c.error});
            // A refused event leaves the current record in place, marker included.
            EXPECT_EQ(jpeg->jpegOrientation, 90);
            continue;
        }
        EXPECT_TRUE(jpeg->enable);
        // The first row sends 0, which is no usable quality, and must get the earlier value back
        // instead of storing 0.
        EXPECT_EQ(jpeg->quality, c.quality < 0 ? before.quality : c.quality);
        EXPECT_EQ(jpeg->thumbnailQuality, 70);
        EXPECT_EQ(jpeg->imageSizeValid, c.imageValid);
        // An invalid size clears the sides that were sent as well: from 4000 x 0 the width reads
        // 0, not 4000. The crop on the next line follows the width.
        EXPECT_EQ(jpeg->imageWidth, c.imageValid ? 4000 : 0);
        EXPECT_EQ(jpeg->imageCrop.right, c.imageValid ? 4000 : 0);
        EXPECT_EQ(jpeg->scalerSizeValid, c.scalerValid);
        EXPECT_EQ(jpeg->scalerHeight, c.scalerValid ? 480 : 0);
        // The orientation is not carried over from the replaced record, so one set before this
        // event has to be set again after it.
        EXPECT_EQ(jpeg->jpegOrientation, 0);
    }
}

// The handler dumps the record it built, and the configuration dumps it again
// once it holds it; both only under the configuration-dump bit.
TEST(KyvEventsConfigTest, SetJpegConfig_WhenConfigDumpBitVaries_DumpsTheNewRecord) {
    const std::string dump =
        "KYV_JpegConfig: DEBUG_logInfo: enable=1 quality=90 thumbnailQuality=70 imageSizeValid=1 imageWidth=4000, "
        "imageHeight=3000, scalerSizeValid=0 scalerWidth=0, scalerHeight=0";
    for (const uint32_t mask : {0u, KYV_LOGDD_CONFIG_DUMP}) {
        SCOPED_TRACE(mask);
        test::ScopedDebugMask debug(mask);
        FakeEventsEngine engine;
        KyvEvents events(&engine);
        // Narrowed to one level and one tag, so debug output of other classes under the same mask
        // does not get in.
        LogCollector lines(ANDROID_LOG_DEBUG, "KYV_JpegConfig");
        events.handleJsonEvents(batchOf(
                "SetJpegConfig",
                "{\"quality\":90,\"thumbnailQuality\":70,\"jpegWidth\":4000,\"jpegHeight\":3000,"
                "\"scalerWidth\":0,\"scalerHeight\":0,\"frontMirrorEnabled\":false}"));
        EXPECT_EQ(lines.count(dump), mask == 0 ? 0u : 2u);
    }
}

TEST(KyvEventsConfigTest, SetDDMConfig_WhenIntensityAndOverrideVary_SetsRenderAndCancelFlags) {
    struct Case {
        const char* value;
        // Copied into the record before the event. When it is true, the values of the application
        // must not reach the render settings, and no error is logged for that.
        bool override;
        // True when renderType is expected to go from 0 to 2, the effects value that the accepted
        // rows send.
        bool changesRender;
        // Compared only in rows without an error whose render settings change, so the true in the
        // override row has no effect.
        bool cancel;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"{\"effects\":2,\"intensity\":3,\"disableRender\":true,\"removeBGinOrg\":\"yes\"}", false, true, false,
         nullptr},
        {"{\"effects\":2,\"intensity\":-1}", false, true, true, nullptr},
        {"{\"effects\":2,\"intensity\":-1}", true, false, true, nullptr},
        {"{\"effects\":2,\"intensity\":1.5}", false, false, false,
         "KyvEvents: handleConfigDDM: intensity missing or invalid"},
        {"{\"intensity\":3}", false, false, false, "KyvEvents: handleConfigDDM: effects missing or invalid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        FakeEventsEngine engine;
        const auto depth = std::dynamic_pointer_cast<Kyv_DepthParams_t>(engine.config().getAlgDDMConfig());
        const auto bokeh = engine.config().getBSBokehConfig();
        ASSERT_NE(depth, nullptr);
        // The product has no BS depth render; the handler then skips its flag.
        EXPECT_EQ(bokeh, nullptr);
        // The fields are set to known values first. Type 0 differs from the effects value 2 that
        // is sent, so both a change and its absence are visible in every row.
        depth->overrideAppSettings = c.override;
        depth->renderType.store(0);
        depth->renderEnable.store(true);
        depth->removeBGinOrg.store(false);
        KyvEvents events(&engine);
        LogCollector errors(ANDROID_LOG_ERROR);
        events.handleJsonEvents(batchOf("SetDDMConfig", c.value));
        // The two cases are built apart because a std::string must not be made from a null
        // pointer.
        EXPECT_EQ(errors.lines(), c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{});
        // In the row with intensity 1.5 the effects value is valid, yet the type stays 0: the
        // event is checked completely before anything is stored.
        EXPECT_EQ(depth->renderType.load(), c.changesRender ? 2 : 0);
        // The first row sends "yes", which is not a boolean. It is ignored without an error and
        // the flag keeps its false.
        EXPECT_FALSE(depth->removeBGinOrg.load());
        if (c.error == nullptr && c.changesRender) {
            float expected = 0.0f;
            // The record itself converts the intensity that was sent, -1 or 3, so the test follows
            // its scale instead of repeating it. As both sides come from the same conversion, they
            // can be compared exactly.
            ASSERT_EQ(depth->getRenderIntensity(c.cancel ? -1 : 3, expected), KYV_OK);
            EXPECT_EQ(depth->blurLevelOff.load(), c.cancel);
            EXPECT_EQ(depth->intensity.load(), expected);
            // The row with intensity 3 also sends disableRender and must end with false; the row
            // with -1 sends none and ends with the true it started from. That is why cancel can
            // serve as the expected value here.
            EXPECT_EQ(depth->renderEnable.load(), c.cancel);
        }
    }
}

TEST(KyvEventsConfigTest, SetDebugLogMask_WhenMasksFollowEachOther_OnlyAddsBits) {
    // The mask is global to the process, so the test starts it from 0. Declared outside the inner
    // block, this object outlives the engine and the events.
    test::ScopedDebugMask mask(0);
    {
        FakeEventsEngine engine;
        KyvEvents events(&engine);
        events.handleJsonEvents(
            "{\"params\":[{\"SetDebugLogMask\":{\"type\":0,\"mask\":2}},{\"SetDebugLogMask\":{\"type\":0,\"mask\":4}},"
            "{\"SetDebugLogMask\":{\"type\":0,\"mask\":\"8\"}}]}");
        // 2 and then 4 give 6; replacing the mask would leave 4. The "8" in quotes is no integer
        // and adds nothing, otherwise the result would be 14.
        EXPECT_EQ(gKyvLogDD.load(), 6u);
    }
}

}  // namespace
}  // namespace kyv
