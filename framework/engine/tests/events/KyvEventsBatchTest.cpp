// Tests of KyvEvents batch parsing and dispatch: malformed batches, element rules, the event table, the value parsers.
#include "KyvEvents.h"

#include <utility>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "KyvEventsTestSupport.h"
#include "KyvLogCollector.h"

namespace kyv {
namespace {

using test::FakeEventsEngine;
using test::hasLineStartingWith;
using test::LogCollector;

// One batch and the errors it must cause. The lines are matched as prefixes in any order, while
// their number must be exact.
struct MalformedCase {
    const char* what;
    std::string batch;
    std::vector<std::string> lines;  // error lines expected, as prefixes
};

// Brackets start below the root object, the params array and the element object, so the deepest
// level is depth + 3: 203 for a depth of 200. The valid FlashMode element in front shows whether
// anything was applied before the nesting was refused.
std::string deeplyNested(int depth) {
    return "{\"params\":[{\"FlashMode\":\"On\"},{\"SetDebugLogMaskStr\":" + std::string(depth, '[') +
           std::string(depth, ']') + "}]}";
}

// Many of the batches hold a valid FlashMode "On" next to the fault, so a dispatcher that applied
// elements while still parsing would change the flash mode and fail here. The whole text has to
// parse before the first element is handled.
TEST(KyvEventsBatchTest, HandleJsonEvents_WhenTheBatchIsMalformed_ChangesNothingAndLogs) {
    // The parse error number and offset follow this prefix, and only some cases pin them.
    // RapidJSON reports 1 for an empty document and 2 for text after the root. In the "text after
    // the root" case the root takes offsets 0 to 30 and a space 31, so the stray x is at 32. In
    // the NUL case the root is 13 bytes long, so the NUL itself is at 13, which shows that the
    // batch is read by its length and not up to the first NUL.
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
        {"deep nesting",
         deeplyNested(200),
         {"KyvEvents: handleJsonEvents: JSON nested deeper than 32", parseFailed}},
        {"NUL byte after the root", std::string("{\"params\":[]}") + '\0' + "{\"params\":[{\"FlashMode\":\"On\"}]}",
         {parseFailed + "2 at location=13"}},
        {"NUL byte inside a string", std::string("{\"params\":[{\"FlashMode\":\"O") + '\0' + "n\"}]}",
         {parseFailed}},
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
        // The unchanged check below would prove nothing if the flash mode were already On by
        // default.
        ASSERT_NE(flashBefore, KYV_MODE_ON);
        KyvEvents events(&engine);
        LogCollector errors(ANDROID_LOG_ERROR);
        events.handleJsonEvents(c.batch);
        EXPECT_EQ(engine.config().getFlashMode(), flashBefore);
        EXPECT_TRUE(engine.config().getMLrnGroundTruths().empty());
        EXPECT_TRUE(engine.nothingPosted());
        // The size catches extra lines and also repeated ones: the three identical lines of the
        // "element not an object" case would each be found by the loop even if only one had been
        // logged.
        EXPECT_EQ(errors.lines().size(), c.lines.size()) << ::testing::PrintToString(errors.lines());
        for (const auto& line : c.lines) {
            EXPECT_TRUE(hasLineStartingWith(errors, line)) << line << " in " << ::testing::PrintToString(errors.lines());
        }
    }
}

// The expected number serves twice: for the static count made from the text alone, and for the
// presses the dispatcher really hands to the handler.
struct PressCountCase {
    const char* what;
    std::string batch;
    size_t presses;
};

// The shutter presses setEvents reserves for a batch are those the
// dispatcher will hand to the "DoSnapshot" handler: none of a batch it drops.
TEST(KyvEventsBatchTest, CountShutterPresses_WhenBatchesVary_CountsWhatTheDispatcherMeets) {
    // Holds a jobId but no touchUpTime, so the handler gets past its first check and stops at the
    // second with one known error line. That line is what the test counts as a press that arrived.
    const std::string shot = R"({"DoSnapshot":{"jobId":1}})";
    // The element rules decide most cases: only the first member of an element is looked at, its
    // name must match exactly, and its value must be an object. With two params members the first
    // one is used, so that case gives 1 and not 2 or 3. For the nesting cases the root, the array
    // and the element take three levels, so kMaxDepth - 3 brackets just reach the limit, and one
    // more drops the whole batch along with its press.
    const std::vector<PressCountCase> cases = {
        {"one press", "{\"params\":[" + shot + "]}", 1},
        {"three among other events",
         "{\"params\":[" + shot + R"(,{"FlashMode":"On"},)" + shot + R"(,{"CancelSnapshot":1},)" + shot + "]}", 3},
        {"no press", R"({"params":[{"FlashMode":"On"}]})", 0},
        {"empty params", R"({"params":[]})", 0},
        {"DoSnapshot not the first member", R"({"params":[{"FlashMode":"On","DoSnapshot":{"jobId":1}}]})", 0},
        {"DoSnapshot first, another member after", R"({"params":[{"DoSnapshot":{"jobId":1},"FlashMode":"On"}]})", 1},
        {"DoSnapshot's value not an object", R"({"params":[{"DoSnapshot":5},{"DoSnapshot":[{}]}]})", 0},
        {"a name that differs in case", R"({"params":[{"doSnapshot":{"jobId":1}}]})", 0},
        {"a name with a NUL", R"({"params":[{"DoSnapshot\u0000":{"jobId":1}}]})", 0},
        {"a press nested in a value", R"({"params":[{"FlashMode":{"DoSnapshot":{"jobId":1}}}]})", 0},
        {"a press in another member of the root", "{\"other\":[" + shot + "],\"params\":[" + shot + "]}", 1},
        {"a second params member", "{\"params\":[" + shot + "],\"params\":[" + shot + "," + shot + "]}", 1},
        {"params an object", R"({"params":{"DoSnapshot":{"jobId":1}}})", 0},
        {"root an array", "[" + shot + "]", 0},
        {"parse error after the presses", "{\"params\":[" + shot + "," + shot + "]} x", 0},
        {"trailing comma", "{\"params\":[" + shot + ",]}", 0},
        {"nested as deep as allowed",
         "{\"params\":[" + shot + R"(,{"GroundTruths":)" + std::string(KyvEvents::kMaxDepth - 3, '[') +
                 std::string(KyvEvents::kMaxDepth - 3, ']') + "}]}",
         1},
        {"nested deeper than allowed",
         "{\"params\":[" + shot + R"(,{"GroundTruths":)" + std::string(KyvEvents::kMaxDepth - 2, '[') +
                 std::string(KyvEvents::kMaxDepth - 2, ']') + "}]}",
         0},
        {"empty text", "", 0},
    };
    for (const PressCountCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Takes a pointer and a length and needs no engine, so a batch can be counted before it is
        // dispatched.
        EXPECT_EQ(KyvEvents::countShutterPresses(c.batch.data(), c.batch.size()), c.presses);
        // The dispatcher agrees: each press counted reaches the handler.
        FakeEventsEngine engine;
        KyvEvents events(&engine);
        LogCollector errors(ANDROID_LOG_ERROR);
        events.handleJsonEvents(c.batch);
        // Ties the two readings of a batch together: a change to the dispatcher's element rules
        // that is not made in countShutterPresses() as well fails here. Where the batch is
        // dropped, other errors are logged but this one is not, giving 0.
        EXPECT_EQ(errors.count("KyvEvents: handleDoSnapshot: touchUpTime missing or invalid"), c.presses);
    }
}

// An element that cannot be used does not stop those after it, unlike a parse error, which drops
// the whole batch. Here the number 5 is logged and skipped, and the four events behind it still
// take effect.
TEST(KyvEventsBatchTest, HandleJsonEvents_WhenElementsAreMixed_AppliesEachValidFirstMemberInOrder) {
    FakeEventsEngine engine;
    KyvEvents events(&engine);
    LogCollector errors(ANDROID_LOG_ERROR);
    // The empty object is passed over without an error, and the root member "other" is ignored.
    // FlashMode is taken from the element with two members because it stands first there. The two
    // orientations show the order: 90 is applied, then 180 replaces it.
    events.handleJsonEvents(
        "{\"other\":1,\"params\":[{}, 5, {\"FlashMode\":\"On\",\"HdrMode\":\"On\"}, {\"HdrMode\":\"Auto\"},"
        " {\"SetOrientation\":{\"orientation\":90}}, {\"SetOrientation\":{\"orientation\":180}}]}");
    EXPECT_EQ(engine.config().getFlashMode(), KYV_MODE_ON);
    EXPECT_EQ(engine.config().getHdrMode(), KYV_MODE_AUTO);
    EXPECT_EQ(engine.orientation, 180);
    // Comparing the whole list also proves that neither the empty object nor the second member of
    // an element is reported as an error.
    EXPECT_EQ(errors.lines(),
              (std::vector<std::string>{"KyvEvents: handleEvent: non-object value detected in param array"}));

    // Collects from debug level up, so the check covers more than errors: an empty params array is
    // a valid batch that leaves no trace in the log.
    LogCollector all(ANDROID_LOG_DEBUG);
    events.handleJsonEvents("{\"params\":[]}");
    EXPECT_TRUE(all.lines().empty());
}

// Bytes inside a string are kept as they came, neither refused nor replaced, so a text in another
// encoding does not cost the batch its other events.
TEST(KyvEventsBatchTest, HandleJsonEvents_WhenAStringIsNotValidUtf8_TakesItAsItStands) {
    // The second text is the first two bytes of a three-byte UTF-8 sequence. The closing quote
    // follows directly in the batch, and must still end the string and not be swallowed as the
    // third byte.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"invalid UTF-8", "a\xff\xfe"},
        {"truncated UTF-8", "\xe2\x82"},
    };
    for (const auto& [what, text] : cases) {
        SCOPED_TRACE(what);
        FakeEventsEngine engine;
        KyvEvents events(&engine);
        LogCollector errors(ANDROID_LOG_ERROR);
        // The text is put in raw, without JSON escapes, because an escape would be decoded to
        // valid UTF-8 and the case would be lost.
        events.handleJsonEvents("{\"params\":[{\"FlashMode\":\"On\"},{\"GroundTruths\":\"" + text + "\"}]}");
        EXPECT_EQ(engine.config().getFlashMode(), KYV_MODE_ON);
        // A plain string as the value becomes a list of one entry, compared byte for byte with the
        // input.
        EXPECT_EQ(engine.config().getMLrnGroundTruths(), std::vector<std::string>{text});
        EXPECT_TRUE(errors.lines().empty()) << ::testing::PrintToString(errors.lines());
    }
}

// The engine is checked for each element and not once for the batch, so the two elements give two
// error lines in both halves of the test. A dispatcher that gave up after the first element would
// log just one.
TEST(KyvEventsBatchTest, HandleEvent_WhenTheEngineIsMissingOrNotReady_RefusesEveryElement) {
    const std::string batch = "{\"params\":[{\"FlashMode\":\"On\"},{\"TouchCancel\":5}]}";
    {
        // A dispatcher without an engine can be built and given batches: the null is caught in
        // handleEvent, before a handler could use it.
        KyvEvents events(nullptr);
        LogCollector errors(ANDROID_LOG_ERROR);
        events.handleJsonEvents(batch);
        EXPECT_EQ(errors.count("KyvEvents: handleEvent: Event handler, engine is null"), 2u);
    }
    FakeEventsEngine engine;
    // Set before the batch is sent. The engine and its config exist here, so the checks below can
    // show that nothing got through to either of them.
    engine.ready = false;
    KyvEvents events(&engine);
    LogCollector errors(ANDROID_LOG_ERROR);
    events.handleJsonEvents(batch);
    EXPECT_EQ(errors.count("KyvEvents: handleEvent: Event handler, engine is not ready"), 2u);
    EXPECT_NE(engine.config().getFlashMode(), KYV_MODE_ON);
    EXPECT_TRUE(engine.nothingPosted());
}

// Adding, removing or renaming an event must be matched here, both in the list and in the two
// counts.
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
    // Looking up names does not touch the engine, so null is enough.
    KyvEvents events(nullptr);
    EXPECT_EQ(names.size(), 46u);
    // Together with the lookups below this rules out extra entries: the 46 names differ from each
    // other, so if all are found and the table holds 46, there is no room for another.
    EXPECT_EQ(events.handlerCount(), 46u);
    for (const auto& name : names) EXPECT_TRUE(events.hasHandler(name)) << name;
    // Near misses that must not match: a capital S where the table has "setBSBokehConfig", other
    // letter cases, the empty name and a trailing space. Lookup neither trims nor folds case.
    for (const char* name : {"SetBSBokehConfig", "flashmode", "TouchRoi", "", "FlashMode "}) {
        EXPECT_FALSE(events.hasHandler(name)) << name;
    }
}

// The value is JSON text that goes into the batch as it is, so a string value would need its own
// quotes.
struct RequiredCase {
    const char* event;
    std::string value;
    std::vector<std::string> lines;  // error lines, in order
};

// Handlers check their members in a fixed order and stop at the first bad one. The cases of an
// event therefore add one member at a time, and each names the next in line: DoSnapshot with {}
// reports jobId, with a jobId it reports touchUpTime, and so on up to bgServiceEnabled. Reordering
// the checks in a handler changes these lines.
TEST(KyvEventsBatchTest, RequiredMembers_WhenMissingOrInvalid_LogTheirNameAndApplyNothing) {
    // This and the three texts below are objects left open on purpose: a case closes them with "}"
    // or first appends more members. Used unclosed, they would make the batch fail to parse and no
    // handler would run.
    const std::string snapshot = R"({"jobId":1,"touchUpTime":2,"sceneMode":"HDR","origSceneMode":"HDR")";
    const std::string jpeg = R"({"quality":90,"thumbnailQuality":80,"jpegWidth":4000)";
    const std::string roi = R"({"timeStamp":5,"x":1)";
    const std::string fds = R"({"captureModelFd":1,"captureModelOffset":0,"captureModelSize":9,)"
                            R"("previewModelFd":2,"previewModelOffset":0,"previewModelSize":9,)"
                            R"("relightModelFd":3,"relightModelOffset":0)";
    // Already closed, unlike the text it is built from, so nothing can be appended to it.
    const std::string snapshotWithOrientation = snapshot + R"(,"orientation":90})";
    // The logged name is not always the JSON key: "timeStamp" is reported as timestamp by the
    // touch handlers and "quality" as jpegQuality. Some handlers share one line among several
    // members, as with the model paths. In SetJpegConfig a scalerHeight without a scalerWidth is
    // reported under jpegHeight, although jpegHeight itself is present. A mode with a wrong name
    // gives two lines, first from parseModeValue and then from the handler.
    const std::vector<RequiredCase> cases = {
        {"TouchDown", "{}", {"KyvEvents: handleTouchDown: timestamp missing or invalid"}},
        {"TouchUp", R"({"timeStamp":"5"})", {"KyvEvents: handleTouchUp: timestamp missing or invalid"}},
        {"DoSnapshot", "{}", {"KyvEvents: handleDoSnapshot: jobId missing or invalid"}},
        {"DoSnapshot", R"({"jobId":1})", {"KyvEvents: handleDoSnapshot: touchUpTime missing or invalid"}},
        {"DoSnapshot", R"({"jobId":1,"touchUpTime":2})", {"KyvEvents: handleDoSnapshot: sceneMode missing or invalid"}},
        {"DoSnapshot", R"({"jobId":1,"touchUpTime":2,"sceneMode":"HDR"})",
         {"KyvEvents: handleDoSnapshot: origSceneMode missing or invalid"}},
        {"DoSnapshot", (snapshot + "}"), {"KyvEvents: handleDoSnapshot: orientation missing or invalid"}},
        {"DoSnapshot", snapshotWithOrientation,
         {"KyvEvents: handleDoSnapshot: bgServiceEnabled missing or invalid"}},
        {"RelightingType", "{}", {"KyvEvents: handleRelightingTypeParams: relighting-light-mode missing or invalid"}},
        {"RelightingFilesParams", R"({"captureModelPath":"a","previewModelPath":"b","relightModelPath":"c"})",
         {"KyvEvents: handleRelightingFilesParams: model path missing or invalid"}},
        {"RelightingFdsParams", (fds + "}"),
         {"KyvEvents: handleRelightingFdsParams: relightModelSize missing or invalid"}},
        {"RelightingFdsParams", (fds + R"(,"relightModelSize":9})"),
         {"KyvEvents: handleRelightingFdsParams: cachePath missing or invalid"}},
        {"FppAISDModelFD", R"({"modelFD":1,"modelOffset":0})",
         {"KyvEvents: handleFppAISDModelFD: model descriptor missing or invalid"}},
        {"SelectiveColorThreshold", R"({"selective-color-threshold":0.5})",
         {"KyvEvents: handleSelectiveColorThreshold: selective-color-threshold missing or invalid"}},
        {"SelectiveColorSelection", R"({"selective-color-R":1,"selective-color-G":2})",
         {"KyvEvents: handleSelectiveColorSelection: selective colour missing or invalid"}},
        {"SetSceneMode", R"({"mode":"HDR"})", {"KyvEvents: handleSceneMode: mode missing or invalid"}},
        {"SetFullFrameStreamingMode", "{}", {"KyvEvents: handleSetFullFrameStreamingMode: mode missing or invalid"}},
        {"setBSBokehConfig", R"({"configPath":1})",
         {"KyvEvents: handleSetBSBokehConfig: configPath missing or invalid"}},
        {"AutoCapture", R"({"mode":"On"})", {"KyvEvents: handleAutoCapture: type missing or invalid"}},
        {"AutoCapture", R"({"type":1,"mode":"on"})",
         {"KyvEvents: parseModeValue: Invalid mode type (on)",
          "KyvEvents: handleAutoCapture: mode missing or invalid"}},
        {"SetAlgorithmMode", R"({"mode":"On"})", {"KyvEvents: handleSetAlgorithmMode: type missing or invalid"}},
        {"SetAlgorithmMode", R"({"algorithmCapId":52})",
         {"KyvEvents: handleSetAlgorithmMode: mode missing or invalid"}},
        {"SetDDMConfig", "{}", {"KyvEvents: handleConfigDDM: effects missing or invalid"}},
        {"SetDDMConfig", R"({"effects":1})", {"KyvEvents: handleConfigDDM: intensity missing or invalid"}},
        {"SetJpegConfig", "{}", {"KyvEvents: handleJpegConfig: jpegQuality missing or invalid"}},
        {"SetJpegConfig", R"({"quality":90})",
         {"KyvEvents: handleJpegConfig: jpegThumbNailQuality missing or invalid"}},
        {"SetJpegConfig", R"({"quality":90,"thumbnailQuality":80})",
         {"KyvEvents: handleJpegConfig: jpegWidth missing or invalid"}},
        {"SetJpegConfig", (jpeg + "}"), {"KyvEvents: handleJpegConfig: jpegHeight missing or invalid"}},
        {"SetJpegConfig", (jpeg + R"(,"jpegHeight":3000,"scalerHeight":1080})"),
         {"KyvEvents: handleJpegConfig: jpegHeight missing or invalid"}},
        {"SetJpegConfig", (jpeg + R"(,"jpegHeight":3000,"scalerWidth":1920,"scalerHeight":1080})"),
         {"KyvEvents: handleJpegConfig: frontMirrorEnabled missing or invalid"}},
        {"SetDebugMask", "{}", {"KyvEvents: handleDebugParamsMode: mask missing or invalid"}},
        {"SetDebugMask", R"({"mask":1})", {"KyvEvents: handleDebugParamsMode: index missing or invalid"}},
        {"SetDebugLogMask", "{}", {"KyvEvents: handleDebugLogMask: type missing or invalid"}},
        {"SetDebugLogMask", R"({"type":1})", {"KyvEvents: handleDebugLogMask: mask missing or invalid"}},
        {"SetDebugLogMaskStr", "{}", {"KyvEvents: handleDebugLogMaskStr: type missing or invalid"}},
        {"SetDebugLogMaskStr", R"({"type":1,"mask":5})", {"KyvEvents: handleDebugLogMaskStr: mask missing or invalid"}},
        {"TouchROI", "{}", {"KyvEvents: handleTouchROI: timeStamp missing or invalid"}},
        {"TouchROI", R"({"timeStamp":5})", {"KyvEvents: handleTouchROI: x missing or invalid"}},
        {"TouchROI", (roi + "}"), {"KyvEvents: handleTouchROI: y missing or invalid"}},
        {"TouchROI", (roi + R"(,"y":2})"), {"KyvEvents: handleTouchROI: xSize missing or invalid"}},
        {"TouchROI", (roi + R"(,"y":2,"xSize":3})"), {"KyvEvents: handleTouchROI: ySize missing or invalid"}},
    };
    for (const RequiredCase& c : cases) {
        const std::string batch = std::string("{\"params\":[{\"") + c.event + "\":" + c.value + "}]}";
        SCOPED_TRACE(batch);
        FakeEventsEngine engine;
        KyvEvents events(&engine);
        LogCollector errors(ANDROID_LOG_ERROR);
        events.handleJsonEvents(batch);
        // The exact list shows that the handler stopped at the first bad member: had it gone on,
        // the members after it would have added lines of their own.
        EXPECT_EQ(errors.lines(), c.lines);
        // The members that were valid must not reach the engine either, so a refused event is not
        // half applied.
        EXPECT_TRUE(engine.nothingPosted());
    }
}

// Both texts name the handler, which need not match the event: AISceneMode is logged by
// handleSetAISceneMode. The label before the value also differs, modeValue= for SuperNightMode and
// ZodarizeMode and data= for the others.
struct ModeEventCase {
    const char* event;
    const char* applied;  // debug line for "On"
    const char* refused;  // error line for a number
};

// Runs each event through the table, so it also catches a name wired to the wrong handler, which
// the test of the event table cannot see.
TEST(KyvEventsBatchTest, ModeEvents_WhenAppliedOrRefused_LogTheirHandlerAndValue) {
    const std::vector<ModeEventCase> cases = {
        {"SuperNightMode", "KyvEvents: handleSuperNightMode: modeValue=On",
         "KyvEvents: handleSuperNightMode: Failed to parse application event"},
        {"ZodarizeMode", "KyvEvents: handleZodarizeMode: modeValue=On",
         "KyvEvents: handleZodarizeMode: Failed to parse application event"},
        {"FlashMode", "KyvEvents: handleFlashMode: data=On",
         "KyvEvents: handleFlashMode: Failed to parse application event"},
        {"HdrMode", "KyvEvents: handleHdrMode: data=On", "KyvEvents: handleHdrMode: Failed to parse application event"},
        {"BarcodeMode", "KyvEvents: handleBarcodeMode: data=On",
         "KyvEvents: handleBarcodeMode: Failed to parse application event"},
        {"SuperResolutionMode", "KyvEvents: handleSuperResolutionMode: data=On",
         "KyvEvents: handleSuperResolutionMode: Failed to parse application event"},
        {"RTBokehMode", "KyvEvents: handleRTBokehMode: data=On",
         "KyvEvents: handleRTBokehMode: Failed to parse application event"},
        {"SegmentationMode", "KyvEvents: handleSegmentationMode: data=On",
         "KyvEvents: handleSegmentationMode: Failed to parse application event"},
        {"ChromaMode", "KyvEvents: handleChromaMode: data=On",
         "KyvEvents: handleChromaMode: Failed to parse application event"},
        {"AISceneMode", "KyvEvents: handleSetAISceneMode: data=On",
         "KyvEvents: handleSetAISceneMode: Failed to parse application event"},
    };
    for (const ModeEventCase& c : cases) {
        SCOPED_TRACE(c.event);
        FakeEventsEngine engine;
        KyvEvents events(&engine);
        // The applied line is logged at debug level, so a collector for errors alone would not see
        // it.
        LogCollector all(ANDROID_LOG_DEBUG);
        // Both values travel in one batch: "On" is applied first, then the number 5 is refused.
        // Counting one line of each kind shows that the refused value is not also logged as
        // applied.
        events.handleJsonEvents(std::string("{\"params\":[{\"") + c.event + "\":\"On\"},{\"" + c.event + "\":5}]}");
        EXPECT_EQ(all.count(c.applied), 1u) << ::testing::PrintToString(all.lines());
        EXPECT_EQ(all.count(c.refused), 1u) << ::testing::PrintToString(all.lines());
    }
}

// The mode is what the output argument holds after the call, also when the call fails.
struct ModeCase {
    const char* json;
    int rc;
    Kyv_Mode_e mode;
    const char* line;  // error line, or nullptr
};

// A refused value still writes the output: it becomes Off, so a caller that ignores the return
// code does not go on with an old or unset mode.
TEST(KyvEventsBatchTest, ParseModeValue_WhenValuesVary_AcceptsOnlyTheThreeExactNames) {
    // The match is exact, with no trimming or case folding: " On" and "auto" fail. A string that
    // is no mode name and a value that is no string fail with different lines, so the log tells a
    // misspelled mode from a wrong type. The boolean true is not taken as On.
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
        // RapidJSON accepts a bare string, number or boolean as the root, so the parser can be
        // tested on the value alone, without a batch around it.
        rapidjson::Document value;
        value.Parse(c.json);
        ASSERT_FALSE(value.HasParseError());
        LogCollector errors(ANDROID_LOG_ERROR);
        // Starts as Auto so that the refused cases, which expect Off, show that parseModeValue()
        // wrote the output and did not merely leave it alone.
        Kyv_Mode_e mode = KYV_MODE_AUTO;
        EXPECT_EQ(KyvEvents::parseModeValue(value, mode), c.rc);
        EXPECT_EQ(mode, c.mode);
        // A null line stands for an empty list: an accepted value must log no error at all.
        EXPECT_EQ(errors.lines(), c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{});
    }
}

// Zero is returned both for DEFAULT and for an unknown name, so the result alone cannot tell them
// apart. The error line can, and that is why each case checks both.
TEST(KyvEventsBatchTest, SceneModeConvert_WhenNamesVary_GivesTheSceneBitOrZero) {
    // Each nonzero value is a single bit. The names with a nonzero value and DEFAULT must stay in
    // the order sceneModeNames() returns them, since that list is compared below. The last three
    // are refused: a name that is not in the table, one in the wrong case, and ZODARIZE, which has
    // no conversion from its name.
    const std::vector<std::pair<std::string, int32_t>> cases = {
        {"DEFAULT", 0},        {"NORMAL", 1},      {"HDR", 2},          {"FLASH", 4},       {"LOW_LIGHT", 8},
        {"FUSION", 16},        {"FUSION_LOW_LIGHT", 32}, {"DEPTH_RENDER", 64}, {"FAST_NORMAL", 128},
        {"SUPER_RESOLUTION", 512}, {"SF_BOKEH", 1024}, {"RELIGHTING", 32768}, {"SUPER_NIGHT", 65536},
        {"TEST_BLUR", 131072}, {"PORTRAIT", 0},    {"hdr", 0},          {"ZODARIZE", 0},
    };
    std::vector<std::string> knownNames;
    for (const auto& [name, value] : cases) {
        LogCollector errors(ANDROID_LOG_ERROR);
        EXPECT_EQ(KyvEvents::sceneModeConvert(name), value) << name;
        // For example "hdr" gives 0 and is not DEFAULT, so it is unknown and must log one line,
        // while DEFAULT also gives 0 but must log none.
        const bool known = value != 0 || name == "DEFAULT";
        EXPECT_EQ(errors.count("KyvEvents: sceneModeConvert JAVA sceneMode: " + name + " not supported"),
                  known ? 0u : 1u);
        if (known) knownNames.push_back(name);
    }
    // The names a host may offer its user are exactly those it converts.
    EXPECT_EQ(KyvEvents::sceneModeNames(), knownNames);
}

}  // namespace
}  // namespace kyv
