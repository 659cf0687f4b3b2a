// Tests of KyvEvents batch parsing and dispatch: malformed batches, element rules, the event table, the value parsers.
#include "KyvEvents.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "KyvEventsTestSupport.h"

namespace kyv {
namespace {

using test::FakeEventsEngine;
using test::hasLineStartingWith;
using test::LogLines;

struct MalformedCase {
    const char* what;
    std::string batch;
    std::vector<std::string> lines;  // error lines expected, as prefixes
};

std::string deeplyNested(int depth) {
    return "{\"params\":[{\"FlashMode\":\"On\"},{\"SetDebugLogMaskStr\":" + std::string(depth, '[') +
           std::string(depth, ']') + "}]}";
}

TEST(KyvEventsBatchTest, HandleJsonEvents_WhenTheBatchIsMalformed_ChangesNothingAndLogs) {
    const std::string parseFailed = "KyvEvents: handleJsonEvents: JSON parse failed, err=";
    const std::string noParams = "KyvEvents: handleJsonEvents: no param array found in JSON";
    const std::vector<MalformedCase> cases = {
        {"empty text", "", {parseFailed + "1 at location=0"}},
        {"not JSON", "FlashMode=On", {parseFailed}},
        {"text after the root", "{\"params\":[{\"FlashMode\":\"On\"}]} x", {parseFailed + "2 at location=32"}},
        {"two roots", "{\"params\":[{\"FlashMode\":\"On\"}]}{}", {parseFailed}},
        {"comment", "/*c*/{\"params\":[{\"FlashMode\":\"On\"}]}", {parseFailed}},
        {"trailing comma", "{\"params\":[{\"FlashMode\":\"On\"},]}", {parseFailed}},
        {"NaN literal", "{\"params\":[{\"FlashMode\":\"On\"},{\"RTBokehBlurLevel\":NaN}]}", {parseFailed}},
        {"number too big", "{\"params\":[{\"FlashMode\":\"On\"},{\"CancelSnapshot\":1e400}]}", {parseFailed}},
        {"invalid UTF-8", "{\"params\":[{\"FlashMode\":\"On\"},{\"GroundTruths\":\"a\xff\xfe\"}]}", {parseFailed}},
        {"truncated UTF-8", "{\"params\":[{\"FlashMode\":\"On\"},{\"GroundTruths\":\"\xe2\x82\"}]}", {parseFailed}},
        {"deep nesting",
         deeplyNested(200),
         {"KyvEvents: handleJsonEvents: JSON nested deeper than 32", parseFailed}},
        {"NUL byte after the root", std::string("{\"params\":[]}") + '\0' + "{\"params\":[{\"FlashMode\":\"On\"}]}",
         {"KyvEvents: handleJsonEvents: NUL byte in JSON at location=13"}},
        {"root is an array", "[{\"FlashMode\":\"On\"}]", {noParams}},
        {"root is a string", "\"params\"", {noParams}},
        {"no params", "{\"param\":[{\"FlashMode\":\"On\"}]}", {noParams}},
        {"params is an object", "{\"params\":{\"FlashMode\":\"On\"}}", {noParams}},
        {"element not an object", "{\"params\":[\"FlashMode\", 5, null]}",
         {"KyvEvents: handleEvent: non-object value detected in param array",
          "KyvEvents: handleEvent: non-object value detected in param array",
          "KyvEvents: handleEvent: non-object value detected in param array"}},
        {"unknown name", "{\"params\":[{\"flashmode\":\"On\"}]}",
         {"KyvEvents: handleEvent: Event handler not found in map for key=flashmode"}},
        {"name with a NUL", "{\"params\":[{\"FlashMode\\u0000x\":\"On\"}]}",
         {"KyvEvents: handleEvent: Event handler not found in map for key=FlashMode"}},
        {"mode of the wrong kind", "{\"params\":[{\"FlashMode\":1}]}",
         {"KyvEvents: parseModeValue: Application event received with wrong data type",
          "KyvEvents: handleFlashMode: Failed to parse application event"}},
        {"mode in another case", "{\"params\":[{\"FlashMode\":\"on\"}]}",
         {"KyvEvents: parseModeValue: Invalid mode type (on)",
          "KyvEvents: handleFlashMode: Failed to parse application event"}},
    };
    for (const MalformedCase& c : cases) {
        SCOPED_TRACE(c.what);
        FakeEventsEngine engine;
        const Kyv_Mode_e flashBefore = engine.config().getFlashMode();
        ASSERT_NE(flashBefore, KYV_MODE_ON);
        KyvEvents events(&engine);
        LogLines errors(ANDROID_LOG_ERROR);
        events.handleJsonEvents(c.batch);
        EXPECT_EQ(engine.config().getFlashMode(), flashBefore);
        EXPECT_TRUE(engine.config().getMLrnGroundTruths().empty());
        EXPECT_TRUE(engine.nothingPosted());
        EXPECT_EQ(errors.lines().size(), c.lines.size()) << ::testing::PrintToString(errors.lines());
        for (const auto& line : c.lines) {
            EXPECT_TRUE(hasLineStartingWith(errors, line)) << line << " in " << ::testing::PrintToString(errors.lines());
        }
    }
}

TEST(KyvEventsBatchTest, HandleJsonEvents_WhenElementsAreMixed_AppliesEachValidFirstMemberInOrder) {
    FakeEventsEngine engine;
    KyvEvents events(&engine);
    LogLines errors(ANDROID_LOG_ERROR);
    events.handleJsonEvents(
        "{\"other\":1,\"params\":[{}, 5, {\"FlashMode\":\"On\",\"HdrMode\":\"On\"}, {\"HdrMode\":\"Auto\"},"
        " {\"SetOrientation\":{\"orientation\":90}}, {\"SetOrientation\":{\"orientation\":180}}]}");
    EXPECT_EQ(engine.config().getFlashMode(), KYV_MODE_ON);
    EXPECT_EQ(engine.config().getHdrMode(), KYV_MODE_AUTO);
    EXPECT_EQ(engine.orientation, 180);
    EXPECT_EQ(errors.lines(),
              (std::vector<std::string>{"KyvEvents: handleEvent: non-object value detected in param array"}));

    LogLines all(ANDROID_LOG_DEBUG);
    events.handleJsonEvents("{\"params\":[]}");
    EXPECT_TRUE(all.lines().empty());
}

TEST(KyvEventsBatchTest, HandleEvent_WhenTheEngineIsMissingOrNotReady_RefusesEveryElement) {
    const std::string batch = "{\"params\":[{\"FlashMode\":\"On\"},{\"TouchCancel\":5}]}";
    {
        KyvEvents events(nullptr);
        LogLines errors(ANDROID_LOG_ERROR);
        events.handleJsonEvents(batch);
        EXPECT_EQ(errors.count("KyvEvents: handleEvent: Event handler, engine is null"), 2u);
    }
    FakeEventsEngine engine;
    engine.ready = false;
    KyvEvents events(&engine);
    LogLines errors(ANDROID_LOG_ERROR);
    events.handleJsonEvents(batch);
    EXPECT_EQ(errors.count("KyvEvents: handleEvent: Event handler, engine is not ready"), 2u);
    EXPECT_NE(engine.config().getFlashMode(), KYV_MODE_ON);
    EXPECT_TRUE(engine.nothingPosted());
}

TEST(KyvEventsBatchTest, EventTable_WhenBuilt_HoldsTheFortySixNamesExactly) {
    const std::vector<std::string> names = {
        "TouchDown", "TouchUp", "TouchCancel", "DoSnapshot", "CancelSnapshot", "Location", "LoadModel",
        "ConfigureModel", "UnloadModel", "BeautificationParams", "SFBokehParams", "SelectiveColorParams",
        "ZodarizeMode", "RelightingMode", "RelightingType", "RelightingFilesParams", "RelightingFdsParams",
        "FppAISDModelFD", "FlashMode", "HdrMode", "SetDebugMask", "SetDebugLogMask", "SetDebugLogMaskStr",
        "RTBokehMode", "SegmentationMode", "ChromaMode", "BarcodeMode", "SetJpegConfig", "SetDDMConfig", "TouchROI",
        "TouchROICancel", "TouchROIFlush", "SetSceneMode", "SetFullFrameStreamingMode", "RTBokehBlurLevel",
        "SelectiveColorThreshold", "SelectiveColorSelection", "BestShotVideoParams", "SuperResolutionMode",
        "SetOrientation", "GroundTruths", "setBSBokehConfig", "AutoCapture", "SuperNightMode", "SetAlgorithmMode",
        "AISceneMode"};
    KyvEvents events(nullptr);
    EXPECT_EQ(names.size(), 46u);
    EXPECT_EQ(events.handlerCount(), 46u);
    for (const auto& name : names) EXPECT_TRUE(events.hasHandler(name)) << name;
    for (const char* name : {"SetBSBokehConfig", "flashmode", "TouchRoi", "", "FlashMode "}) {
        EXPECT_FALSE(events.hasHandler(name)) << name;
    }
}

struct ModeCase {
    const char* json;
    int rc;
    Kyv_Mode_e mode;
    const char* line;  // error line, or nullptr
};

TEST(KyvEventsBatchTest, ParseModeValue_WhenValuesVary_AcceptsOnlyTheThreeExactNames) {
    const std::vector<ModeCase> cases = {
        {"\"Off\"", 0, KYV_MODE_OFF, nullptr},
        {"\"On\"", 0, KYV_MODE_ON, nullptr},
        {"\"Auto\"", 0, KYV_MODE_AUTO, nullptr},
        {"\"auto\"", -1, KYV_MODE_OFF, "KyvEvents: parseModeValue: Invalid mode type (auto)"},
        {"\" On\"", -1, KYV_MODE_OFF, "KyvEvents: parseModeValue: Invalid mode type ( On)"},
        {"\"\"", -1, KYV_MODE_OFF, "KyvEvents: parseModeValue: Invalid mode type ()"},
        {"1", -1, KYV_MODE_OFF, "KyvEvents: parseModeValue: Application event received with wrong data type"},
        {"true", -1, KYV_MODE_OFF, "KyvEvents: parseModeValue: Application event received with wrong data type"},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.json);
        rapidjson::Document value;
        value.Parse(c.json);
        ASSERT_FALSE(value.HasParseError());
        LogLines errors(ANDROID_LOG_ERROR);
        Kyv_Mode_e mode = KYV_MODE_AUTO;
        EXPECT_EQ(KyvEvents::parseModeValue(value, mode), c.rc);
        EXPECT_EQ(mode, c.mode);
        EXPECT_EQ(errors.lines(), c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{});
    }
}

TEST(KyvEventsBatchTest, SceneModeConvert_WhenNamesVary_GivesTheSceneBitOrZero) {
    const std::vector<std::pair<std::string, int32_t>> cases = {
        {"DEFAULT", 0},        {"NORMAL", 1},      {"HDR", 2},          {"FLASH", 4},       {"LOW_LIGHT", 8},
        {"FUSION", 16},        {"FUSION_LOW_LIGHT", 32}, {"DEPTH_RENDER", 64}, {"FAST_NORMAL", 128},
        {"SUPER_RESOLUTION", 512}, {"SF_BOKEH", 1024}, {"RELIGHTING", 32768}, {"SUPER_NIGHT", 65536},
        {"TEST_BLUR", 131072}, {"PORTRAIT", 0},    {"hdr", 0},          {"ZODARIZE", 0},
    };
    for (const auto& [name, value] : cases) {
        LogLines errors(ANDROID_LOG_ERROR);
        EXPECT_EQ(KyvEvents::sceneModeConvert(name), value) << name;
        const bool known = value != 0 || name == "DEFAULT";
        EXPECT_EQ(errors.count("KyvEvents: sceneModeConvert JAVA sceneMode: " + name + " not supported"),
                  known ? 0u : 1u);
    }
}

}  // namespace
}  // namespace kyv
