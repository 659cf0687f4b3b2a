// Tests of the KyvEvents touch, snapshot and touch-region events: the records they build and where they go.
#include "KyvEvents.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FaceppSceneDetectPreview.h"
#include "KyvDebugGlobals.h"
#include "KyvEventsTestSupport.h"
#include "KyvLogCollector.h"
#include "KyvMessage.h"
#include "KyvSequenceParams.h"
#include "Kyv_Jpeg_config_t.h"
#include "Kyv_TEvent_t.h"

namespace kyv {
namespace {

using test::FakeEventsEngine;
using test::LogCollector;

// These are the members a shutter press needs in order to be posted. They come without braces so
// that more can be appended. zoomRatio is left out on purpose: a press without it is still posted,
// but logs an error line.
const std::string kShot =
    "\"jobId\":7,\"touchUpTime\":2000000000,\"sceneMode\":\"HDR\",\"origSceneMode\":\"NORMAL\","
    "\"orientation\":270,\"bgServiceEnabled\":true";

// extra is spliced directly behind the last member of kShot, so it must be empty or start with a
// comma. An example is ,"zoomRatio":1.
std::string snapshotBatch(const std::string& extra) {
    return "{\"params\":[{\"DoSnapshot\":{" + kShot + extra + "}}]}";
}

// The camera id in this batch carries an escaped NUL, so the JSON string has three characters: 4,
// NUL and x. The record is expected to hold only what stands before the NUL.
TEST(KyvEventsSnapshotTest, DoSnapshot_WhenComplete_PostsOneOwnedRecordToBothThreads) {
    FakeEventsEngine engine;
    KyvEvents events(&engine);
    LogCollector errors(ANDROID_LOG_ERROR);
    events.handleJsonEvents(snapshotBatch(
        ",\"zoomRatio\":2.5,\"useManualFocus\":true,\"focusDistance\":0.25,\"expTime\":33000000,"
        "\"sensitivity\":800,\"boost\":2,\"autoCaptureType\":1,\"autoCaptureRefTimestampNs\":1999000000,"
        "\"logicalCameraId\":\"4\\u0000x\""));
    // The batch gives zoomRatio and all three exposure members, so no check has anything to
    // report. Dropping any of them from the batch would change this test's meaning.
    EXPECT_TRUE(errors.lines().empty());
    // These two sizes are asserted, not just expected, because the lines below index element 0 of
    // both vectors.
    ASSERT_EQ(engine.snapshots.size(), 1u);
    ASSERT_EQ(engine.longTerm.size(), 1u);
    const Kyv_snapshotEvent_t& s = engine.snapshots[0];
    EXPECT_EQ(s.jobId, 7);
    EXPECT_TRUE(s.isShutterPress());
    EXPECT_EQ(s.touchUp.timestamp, 2000000000);
    // A touch-up time has no touch region with it, so region must stay false although timestamp is
    // filled.
    EXPECT_FALSE(s.touchUp.region);
    EXPECT_EQ(s.sceneMode, KYV_SCENE_HDR);
    EXPECT_EQ(s.origSceneMode, KYV_SCENE_NORMAL);
    EXPECT_EQ(s.orientation, 270);
    EXPECT_EQ(s.attachment, nullptr);
    EXPECT_FLOAT_EQ(s.zoomRatio, 2.5f);
    EXPECT_TRUE(s.useManualFocus);
    EXPECT_FLOAT_EQ(s.focusDistance, 0.25f);
    // expValid is true because expTime, sensitivity and boost are all present and in range. With
    // boost left out, all three would be dropped, as the partial exposure test shows.
    EXPECT_TRUE(s.expValid);
    EXPECT_EQ(s.expTime, 33000000);
    EXPECT_EQ(s.sensitivity, 800);
    EXPECT_EQ(s.boost, 2);
    EXPECT_EQ(s.autoCaptureType, 1);
    EXPECT_EQ(s.autoCaptureRefTimestampNs, 1999000000);
    EXPECT_EQ(s.logicalCameraId, "4");
    EXPECT_TRUE(s.bgServiceEnabled);
    EXPECT_EQ(engine.longTerm[0].jobId, 7);
    // Besides the record, the handler writes the orientation into the engine's JPEG configuration,
    // so a press has an effect outside the posted event too.
    EXPECT_EQ(engine.config().getJpegConfig()->jpegOrientation, 270);
}

// The long-term analysis hears of the shot (and the debug line says so) only
// when the engine has that thread.
TEST(KyvEventsSnapshotTest, DoSnapshot_WhenLongTermThreadIsPresentOrNot_PostsAndLogsOnlyWithIt) {
    for (bool hasLongTerm : {true, false}) {
        SCOPED_TRACE(hasLongTerm);
        FakeEventsEngine engine;
        engine.hasLongTerm = hasLongTerm;
        KyvEvents events(&engine);
        // The debug line is written only while this flag is set. The flag is global and would leak
        // into later tests, so it goes back to 0 right after the call, before any check runs.
        gKyvAlgorithmDebugFlags[22] = 1;
        LogCollector log(ANDROID_LOG_DEBUG, "KyvEvents");
        events.handleJsonEvents(snapshotBatch(""));
        gKyvAlgorithmDebugFlags[22] = 0;
        // The capture itself does not depend on the long-term thread: the snapshot is posted in
        // both rounds, and only the second post and the debug line vary.
        EXPECT_EQ(engine.snapshots.size(), 1u);
        EXPECT_EQ(engine.longTerm.size(), hasLongTerm ? 1u : 0u);
        EXPECT_EQ(log.count("KyvEvents: handleDoSnapshot: PostDoSnapshot"), hasLongTerm ? 1u : 0u);
    }
}

// One batch with the state of the engine it meets and the outcome expected. interval and delayUs
// are compared only when posted is true, so rows that drop the press just carry zeros there.
struct ShotCase {
    const char* what;
    std::string batch;
    // What the engine reports as its number of running sequences. A snapshotInterval counts only
    // when this is not 0: 500 gives 0 with no sequence and 500 with one.
    size_t sequences;
    bool posted;
    int32_t interval;
    // The interval times 1000, held in 64 bits. The largest interval, 2147483647, becomes
    // 2147483647000, which would overflow an int32_t.
    int64_t delayUs;
    // The complete list of error lines in the order they are logged. An empty list means that the
    // batch must log no error at all.
    std::vector<std::string> errors;
};

// The rows also fix the order of the checks: jobId, touchUpTime, sceneMode, origSceneMode,
// orientation. The first missing or invalid member ends the handling, so the row with a string
// jobId logs one line although origSceneMode is missing as well. An unknown scene name is
// different: it is logged, and the checks go on to the next member. A bad zoomRatio does not drop
// the press either.
TEST(KyvEventsSnapshotTest, DoSnapshot_WhenMembersVary_FillsTheRecordOrPostsNothing) {
    const std::vector<ShotCase> cases = {
        {"interval while idle", snapshotBatch(",\"zoomRatio\":1.0,\"snapshotInterval\":500"), 0, true, 0, 0, {}},
        {"interval while busy", snapshotBatch(",\"zoomRatio\":1.0,\"snapshotInterval\":500"), 1, true, 500,
         500000, {}},
        {"negative interval", snapshotBatch(",\"zoomRatio\":1.0,\"snapshotInterval\":-500"), 2, true, 0, 0, {}},
        {"largest interval", snapshotBatch(",\"zoomRatio\":1.0,\"snapshotInterval\":2147483647"), 1, true,
         2147483647, 2147483647000LL, {}},
        {"zoom missing", snapshotBatch(""), 0, true, 0, 0, {"KyvEvents: handleDoSnapshot: zoomRatio missing"}},
        {"zoom as a string", snapshotBatch(",\"zoomRatio\":\"2\""), 0, true, 0, 0,
         {"KyvEvents: handleDoSnapshot: zoomRatio missing"}},
        {"unknown scene",
         "{\"params\":[{\"DoSnapshot\":{\"jobId\":7,\"touchUpTime\":1,\"sceneMode\":\"PORTRAIT\","
         "\"origSceneMode\":\"HDR\",\"orientation\":0,\"bgServiceEnabled\":false,\"zoomRatio\":1}}]}",
         0, true, 0, 0, {"KyvEvents: sceneModeConvert JAVA sceneMode: PORTRAIT not supported"}},
        {"unknown scene, then the press dropped for a missing orientation",
         "{\"params\":[{\"DoSnapshot\":{\"jobId\":7,\"touchUpTime\":1,\"sceneMode\":\"PORTRAIT\","
         "\"origSceneMode\":\"NIGHT\",\"bgServiceEnabled\":false}}]}",
         0, false, 0, 0,
         {"KyvEvents: sceneModeConvert JAVA sceneMode: PORTRAIT not supported",
          "KyvEvents: sceneModeConvert JAVA sceneMode: NIGHT not supported",
          "KyvEvents: handleDoSnapshot: orientation missing or invalid"}},
        {"unknown scene, then the press dropped for a missing original scene",
         "{\"params\":[{\"DoSnapshot\":{\"jobId\":7,\"touchUpTime\":1,\"sceneMode\":\"PORTRAIT\"}}]}", 0,
         false, 0, 0,
         {"KyvEvents: sceneModeConvert JAVA sceneMode: PORTRAIT not supported",
          "KyvEvents: handleDoSnapshot: origSceneMode missing or invalid"}},
        {"a scene name with a NUL inside is no name of the table",
         "{\"params\":[{\"DoSnapshot\":{\"jobId\":7,\"touchUpTime\":1,\"sceneMode\":\"HDR\\u0000x\","
         "\"origSceneMode\":\"HDR\",\"orientation\":0,\"bgServiceEnabled\":false,\"zoomRatio\":1}}]}",
         0, true, 0, 0, {"KyvEvents: sceneModeConvert JAVA sceneMode: HDR not supported"}},
        {"job id as a string",
         "{\"params\":[{\"DoSnapshot\":{\"jobId\":\"7\",\"touchUpTime\":1,\"sceneMode\":\"HDR\"}}]}", 0, false, 0, 0,
         {"KyvEvents: handleDoSnapshot: jobId missing or invalid"}},
        {"touch-up time with a fraction",
         "{\"params\":[{\"DoSnapshot\":{\"jobId\":7,\"touchUpTime\":1.5,\"sceneMode\":\"HDR\"}}]}", 0, false, 0, 0,
         {"KyvEvents: handleDoSnapshot: touchUpTime missing or invalid"}},
        {"orientation missing",
         "{\"params\":[{\"DoSnapshot\":{\"jobId\":7,\"touchUpTime\":1,\"sceneMode\":\"HDR\","
         "\"origSceneMode\":\"HDR\",\"bgServiceEnabled\":false}}]}",
         0, false, 0, 0, {"KyvEvents: handleDoSnapshot: orientation missing or invalid"}},
        {"not an object", "{\"params\":[{\"DoSnapshot\":7}]}", 0, false, 0, 0,
         {"KyvEvents: handleDoSnapshot: Application event received with wrong data type"}},
    };
    // Each row gets its own engine, KyvEvents and collector, so records and lines of one row
    // cannot be counted in the next.
    for (const ShotCase& c : cases) {
        SCOPED_TRACE(c.what);
        FakeEventsEngine engine;
        engine.sequences = c.sequences;
        KyvEvents events(&engine);
        LogCollector errors(ANDROID_LOG_ERROR);
        events.handleJsonEvents(c.batch);
        // The whole list is compared, so an additional line or a changed order fails just as a
        // missing line does.
        EXPECT_EQ(errors.lines(), c.errors);
        ASSERT_EQ(engine.snapshots.size(), c.posted ? 1u : 0u);
        // A dropped press must reach neither thread: the long-term count follows the snapshot
        // count exactly.
        EXPECT_EQ(engine.longTerm.size(), c.posted ? 1u : 0u);
        // With nothing posted there is no element 0 to look at.
        if (!c.posted) continue;
        EXPECT_EQ(engine.snapshots[0].snapshotInterval, c.interval);
        EXPECT_EQ(engine.snapshots[0].delayUs(), c.delayUs);
    }
}

// The app's zoom and focus distance are floats: a number beyond the float
// range (an infinity once narrowed) is refused with one line naming it, the
// zoom taking 1.0 and the distance 0.0; any number within is narrowed.
TEST(KyvEventsSnapshotTest, DoSnapshot_WhenZoomOrFocusDistanceIsBeyondTheFloatRange_RefusesItWithOneLine) {
    // The numbers lie on both sides of the largest float, about 3.4028235e38. 3.5e38 is refused
    // and 3e38 taken, while -3.4028234e38 rounds to the lowest float when narrowed. 1e-320 is too
    // small for a float and becomes 0, which is allowed. Refused numbers appear in the log with
    // six significant digits.
    const struct Case {
        const char* number;
        bool taken;
        float value;       // when taken
        const char* shown;  // the number as the line gives it, when refused
    } cases[] = {
        {"1e300", false, 0.0f, "1e+300"},
        {"-1e300", false, 0.0f, "-1e+300"},
        {"3.5e38", false, 0.0f, "3.5e+38"},
        {"1.7976931348623157e308", false, 0.0f, "1.79769e+308"},
        {"3e38", true, 3e38f, nullptr},
        {"-3.4028234e38", true, -std::numeric_limits<float>::max(), nullptr},
        {"1e-320", true, 0.0f, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        // Both members go through the same numbers, since they share the range rule but not the
        // fallback value.
        for (const char* key : {"zoomRatio", "focusDistance"}) {
            SCOPED_TRACE(key);
            const bool zoom = std::string(key) == "zoomRatio";
            FakeEventsEngine engine;
            KyvEvents events(&engine);
            LogCollector errors(ANDROID_LOG_ERROR);
            // The member under test gets the number from the table and the other one a good value.
            // Without a good zoomRatio in the focusDistance round, the line about a missing zoom
            // would join the expected ones.
            events.handleJsonEvents(snapshotBatch(std::string(",\"") + key + "\":" + c.number +
                                                  (zoom ? ",\"focusDistance\":0.25" : ",\"zoomRatio\":2.5")));
            ASSERT_EQ(engine.snapshots.size(), 1u);
            const Kyv_snapshotEvent_t& s = engine.snapshots[0];
            // A refused number falls back to 1.0 for the zoom and 0.0 for the distance; c.value is
            // not used then.
            const float expected = c.taken ? c.value : (zoom ? 1.0f : 0.0f);
            EXPECT_EQ(zoom ? s.zoomRatio : s.focusDistance, expected);
            // The other member must keep its own value, so refusing one number leaves its
            // neighbour alone.
            EXPECT_EQ(zoom ? s.focusDistance : s.zoomRatio, zoom ? 0.25f : 2.5f);
            const std::vector<std::string> expectedLines =
                    c.taken ? std::vector<std::string>{}
                            : std::vector<std::string>{std::string("KyvEvents: handleDoSnapshot: ") + key + "=" +
                                                       c.shown + " is beyond the float range"};
            EXPECT_EQ(errors.lines(), expectedLines);
        }
    }
}

// boost is missing here, so the good expTime and sensitivity are not used either. The three values
// are taken together or not at all, and the shot is still posted.
TEST(KyvEventsSnapshotTest, DoSnapshot_WhenManualExposureIsPartial_TakesNoneOfIt) {
    FakeEventsEngine engine;
    KyvEvents events(&engine);
    events.handleJsonEvents(snapshotBatch(",\"zoomRatio\":1,\"expTime\":33000000,\"sensitivity\":800"));
    ASSERT_EQ(engine.snapshots.size(), 1u);
    EXPECT_FALSE(engine.snapshots[0].expValid);
    EXPECT_EQ(engine.snapshots[0].expTime, 0);
    EXPECT_EQ(engine.snapshots[0].sensitivity, 0);
    // -1 marks a press that came without autoCaptureRefTimestampNs.
    EXPECT_EQ(engine.snapshots[0].autoCaptureRefTimestampNs, -1);
}

// One set of the three exposure values, all present in the batch, so that only their ranges
// decide. The accepted range of each runs from 0 to its limit, both ends included.
struct ManualExposureCase {
    const char* what;
    int64_t expTime;
    int32_t sensitivity;
    int32_t boost;
    const char* line;  // the error line, or null: the manual exposure is taken
};

// A manual exposure no sensor takes (negative, or beyond what the exposure
// plans hold) is invalid: the shot still goes, without it, and one line
// names the first such value. At the limits it is taken as given.
TEST(KyvEventsSnapshotTest, DoSnapshot_WhenManualExposureIsAtOrBeyondItsRange_TakesItOrNamesTheValue) {
    // The rows named one past its limit add 1 to these constants. That works only while each limit
    // is below the largest value of its type; otherwise the sum would overflow.
    constexpr int64_t kTimeMax = kKyvManualExposureTimeMaxNs;
    constexpr int32_t kIsoMax = kKyvManualSensitivityMax;
    constexpr int32_t kBoostMax = kKyvManualBoostMax;
    constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();
    constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
    constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();
    const char* const badTime = "KyvEvents: handleDoSnapshot: expTime missing or invalid";
    const char* const badIso = "KyvEvents: handleDoSnapshot: sensitivity missing or invalid";
    const char* const badBoost = "KyvEvents: handleDoSnapshot: boost missing or invalid";
    // The values are checked in the order expTime, sensitivity, boost, and one line is logged at
    // most. With -1 for all three, only expTime is named.
    const std::vector<ManualExposureCase> cases = {
        {"ordinary", 33000000, 800, 100, nullptr},
        {"all zero", 0, 0, 0, nullptr},
        {"all at their limits", kTimeMax, kIsoMax, kBoostMax, nullptr},
        {"boost INT32_MAX", 33000000, 800, kInt32Max, badBoost},
        {"boost -INT32_MAX", 33000000, 800, -kInt32Max, badBoost},
        {"boost 10,000,000", 33000000, 800, 10000000, badBoost},
        {"boost one past its limit", 33000000, 800, kBoostMax + 1, badBoost},
        {"boost -1", 33000000, 800, -1, badBoost},
        {"expTime INT64_MIN", kInt64Min, 800, 100, badTime},
        {"expTime INT64_MAX", kInt64Max, 800, 100, badTime},
        {"expTime one past its limit", kTimeMax + 1, 800, 100, badTime},
        {"expTime -1", -1, 800, 100, badTime},
        {"sensitivity INT32_MAX", 33000000, kInt32Max, 100, badIso},
        {"sensitivity one past its limit", 33000000, kIsoMax + 1, 100, badIso},
        {"sensitivity -1", 33000000, -1, 100, badIso},
        {"all three beyond: the first is named", -1, -1, -1, badTime},
    };
    for (const ManualExposureCase& c : cases) {
        SCOPED_TRACE(c.what);
        FakeEventsEngine engine;
        KyvEvents events(&engine);
        LogCollector errors(ANDROID_LOG_ERROR);
        // The values are written as plain integers with std::to_string, so even INT64_MIN reaches
        // the parser with all its digits.
        events.handleJsonEvents(snapshotBatch(",\"zoomRatio\":1,\"expTime\":" + std::to_string(c.expTime) +
                                              ",\"sensitivity\":" + std::to_string(c.sensitivity) +
                                              ",\"boost\":" + std::to_string(c.boost)));
        EXPECT_EQ(errors.lines(), c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{});
        // The shot is posted in every row; a bad exposure costs the exposure, not the picture.
        ASSERT_EQ(engine.snapshots.size(), 1u);
        EXPECT_EQ(engine.longTerm.size(), 1u);
        const Kyv_snapshotEvent_t& s = engine.snapshots[0];
        const bool taken = c.line == nullptr;
        // The flag is what tells a valid all-zero exposure from a refused one, since both leave
        // zeros in the three fields.
        EXPECT_EQ(s.expValid, taken);
        // One bad value clears all three. With expTime 33000000, sensitivity 800 and boost -1, the
        // record holds 0, 0 and 0.
        EXPECT_EQ(s.expTime, taken ? c.expTime : 0);
        EXPECT_EQ(s.sensitivity, taken ? c.sensitivity : 0);
        EXPECT_EQ(s.boost, taken ? c.boost : 0);
    }
}

// The thread lets a batch post only the shutter presses setEvents reserved
// for it: those beyond apply nothing (no record, no long-term stamp, no JPEG
// orientation) and log nothing more; every other event of the batch still
// applies; what is left unused is there to give back. A press that fails
// its checks uses none.
TEST(KyvEventsSnapshotTest, DoSnapshot_WhenBeyondTheBatchsShutterPresses_AppliesNothingOfIt) {
    // Builds one valid press as an element of params. Job id and orientation vary, so the checks
    // can tell which presses were applied and which was the last.
    auto press = [](int32_t jobId, int32_t orientation) {
        return "{\"DoSnapshot\":{\"jobId\":" + std::to_string(jobId) +
               ",\"touchUpTime\":2000000000,\"sceneMode\":\"HDR\",\"origSceneMode\":\"HDR\",\"orientation\":" +
               std::to_string(orientation) + ",\"bgServiceEnabled\":false,\"zoomRatio\":1}}";
    };
    // The first press has only a touchUpTime and fails its checks. Four valid ones follow, with
    // orientations 90, 180, 270 and 0. FlashMode stands after press 3 and the cancel after press
    // 4, so both come late enough to show that a used-up allowance does not stop the batch.
    const std::string batch = "{\"params\":[{\"DoSnapshot\":{\"touchUpTime\":1}}," + press(1, 90) + "," +
                              press(2, 180) + "," + press(3, 270) + ",{\"FlashMode\":\"On\"}," + press(4, 0) +
                              ",{\"CancelSnapshot\":3}]}";
    // With an allowance of 2, presses 1 and 2 are posted, the orientation stays at 180 and 0 is
    // left. With 6, all four are posted and 2 are left, because the failing press used none.
    // kUnboundedShutterPresses is not counted down.
    struct Case {
        size_t allowance;
        std::vector<int32_t> posted;
        int32_t orientation;
        size_t left;
    } cases[] = {
        {0, {}, -1, 0},
        {2, {1, 2}, 180, 0},
        {4, {1, 2, 3, 4}, 0, 0},
        {6, {1, 2, 3, 4}, 0, 2},
        {KyvEvents::kUnboundedShutterPresses, {1, 2, 3, 4}, 0, KyvEvents::kUnboundedShutterPresses},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.allowance);
        FakeEventsEngine engine;
        // None of the presses uses -1 as orientation, so finding it afterwards proves that no
        // press touched the JPEG configuration.
        engine.config().setJpegOrientation(-1);
        KyvEvents events(&engine);
        // The allowance has to be set before the batch is handled, as it is used up press by press
        // during that call.
        events.setShutterPressAllowance(c.allowance);
        LogCollector errors(ANDROID_LOG_ERROR);
        events.handleJsonEvents(batch);
        // The same single line is expected at every allowance, even 0: the malformed press is
        // still reported, and presses beyond the allowance are silent.
        EXPECT_EQ(errors.lines(), std::vector<std::string>{"KyvEvents: handleDoSnapshot: jobId missing or invalid"});
        std::vector<int32_t> posted;
        for (const Kyv_snapshotEvent_t& s : engine.snapshots) {
            // Presses and cancels arrive in the same vector, so the cancel is filtered out before
            // the job ids are compared.
            if (s.isShutterPress()) posted.push_back(s.jobId);
        }
        EXPECT_EQ(posted, c.posted);
        EXPECT_EQ(engine.longTerm.size(), c.posted.size());
        EXPECT_EQ(engine.snapshots.size(), c.posted.size() + 1);  // and the cancel
        EXPECT_EQ(engine.config().getJpegConfig()->jpegOrientation, c.orientation);
        EXPECT_EQ(engine.config().getFlashMode(), KYV_MODE_ON);
        // Reads back the unused rest, which shrinks by one for each posted press unless the
        // allowance is unbounded.
        EXPECT_EQ(events.shutterPressAllowance(), c.left);
    }
}

// Valid and refused events are mixed in one batch to show that a refused one neither stops the
// batch nor disturbs the order of the others. 1.5e9 and 9.0 are whole numbers in value but are not
// written as integers, so both are refused.
TEST(KyvEventsSnapshotTest, TouchAndCancelEvents_WhenPlayedInOneBatch_ReachTheThreadInOrder) {
    FakeEventsEngine engine;
    KyvEvents events(&engine);
    LogCollector errors(ANDROID_LOG_ERROR);
    events.handleJsonEvents(
        "{\"params\":[{\"TouchDown\":{\"timeStamp\":100,\"x\":1,\"y\":2,\"xSize\":3,\"ySize\":4}},"
        "{\"TouchUp\":{\"timeStamp\":200,\"x\":10.5,\"y\":2,\"xSize\":3,\"ySize\":4}},"
        "{\"TouchDown\":{\"timeStamp\":1.5e9,\"x\":1}},"
        "{\"DoSnapshot\":{" + kShot + ",\"zoomRatio\":1}},"
        "{\"TouchCancel\":300},{\"CancelSnapshot\":9},{\"CancelSnapshot\":9.0}]}");
    // Seven events leave five entries: the second TouchDown and the last CancelSnapshot are
    // refused. The long-term post is not part of this list.
    EXPECT_EQ(engine.order, (std::vector<std::string>{"touch", "touch", "snapshot", "touch", "snapshot"}));
    ASSERT_EQ(engine.touches.size(), 3u);
    // The record is compared as a whole, so fields not set here must still have their default
    // values.
    Kyv_TEvent_t down;
    down.touch = KYV_TOUCH_DOWN;
    down.timestamp = 100;
    down.region = true;
    down.x = 1;
    down.y = 2;
    down.xSize = 3;
    down.ySize = 4;
    EXPECT_EQ(engine.touches[0], down);
    // Only the kind and the time are set. The coordinates sent with TouchUp, 10.5 among them, must
    // not show up in the record, and region stays false.
    Kyv_TEvent_t up;
    up.touch = KYV_TOUCH_UP;
    up.timestamp = 200;
    EXPECT_EQ(engine.touches[1], up);
    EXPECT_EQ(engine.touches[2].touch, KYV_TOUCH_CANCEL);
    EXPECT_EQ(engine.touches[2].timestamp, 300);

    ASSERT_EQ(engine.snapshots.size(), 2u);
    // A cancel travels as a snapshot record of its own. Its touchUp kind is KYV_TOUCH_CANCEL,
    // which is what makes isShutterPress false.
    const Kyv_snapshotEvent_t& cancel = engine.snapshots[1];
    EXPECT_EQ(cancel.jobId, 9);
    EXPECT_FALSE(cancel.isShutterPress());
    EXPECT_EQ(cancel.touchUp.touch, KYV_TOUCH_CANCEL);
    EXPECT_EQ(cancel.autoCaptureRefTimestampNs, -1);
    EXPECT_EQ(cancel.delayUs(), 0);
    // The long-term analysis hears of the shutter, not of the app's cancel.
    ASSERT_EQ(engine.longTerm.size(), 1u);
    EXPECT_TRUE(engine.longTerm[0].isShutterPress());
    EXPECT_EQ(errors.lines(),
              (std::vector<std::string>{"KyvEvents: handleTouchDown: timestamp missing or invalid",
                                        "KyvEvents: handleCancelSnapshot: Application event received with wrong "
                                        "data type"}));
}

// A touch time, as the app writes it, and whether a monotonic clock in
// nanoseconds holds it with room for the capture's windows after it.
struct TouchTimeCase {
    // Kept as text because it is pasted into the JSON unquoted. The notation decides whether the
    // parser sees a signed integer, an unsigned one or a double, and a number type here would lose
    // that.
    std::string text;
    bool taken;
};

// Touch-down, touch-up and shutter-press times outside what the capture can
// add its windows to are refused as invalid with the field's own line, and
// nothing is posted; the times at both ends of the range are taken as given.
TEST(KyvEventsSnapshotTest, TouchTimes_WhenAClockCannotHoldThem_AreRefusedAsInvalid) {
    // The last time to which the longest window can be added: latest plus kKyvTouchWindowMaxNs is
    // exactly INT64_MAX. One nanosecond later the sum would overflow.
    const int64_t latest = std::numeric_limits<int64_t>::max() - kKyvTouchWindowMaxNs;
    const std::vector<TouchTimeCase> cases = {
        {"0", true},
        {"1", true},
        {std::to_string(latest), true},
        {std::to_string(latest + 1), false},
        {"9223372036854775807", false},   // INT64_MAX
        {"9223372036854775808", false},   // 2^63: an unsigned 64-bit integer
        {"18446744073709551615", false},  // UINT64_MAX
        {"-1", false},
        {"-200000000", false},
        {"-9223372036854775808", false},  // INT64_MIN
        {"-9223372036854775809", false},  // below INT64_MIN: a double
        {"9.3e18", false},
        {"-9.3e18", false},
    };
    for (const TouchTimeCase& c : cases) {
        SCOPED_TRACE(c.text);
        FakeEventsEngine engine;
        KyvEvents events(&engine);
        LogCollector errors(ANDROID_LOG_ERROR);
        // The same time goes into a touch-down, a touch-up and a press within one batch, so the
        // three handlers are held to the same range.
        events.handleJsonEvents("{\"params\":[{\"TouchDown\":{\"timeStamp\":" + c.text +
                                ",\"x\":1,\"y\":2,\"xSize\":3,\"ySize\":4}},{\"TouchUp\":{\"timeStamp\":" + c.text +
                                "}},{\"DoSnapshot\":{\"jobId\":7,\"touchUpTime\":" + c.text +
                                ",\"sceneMode\":\"NORMAL\",\"origSceneMode\":\"NORMAL\",\"orientation\":0,"
                                "\"bgServiceEnabled\":false,\"zoomRatio\":1}}]}");
        if (!c.taken) {
            EXPECT_TRUE(engine.touches.empty());
            EXPECT_TRUE(engine.snapshots.empty());
            EXPECT_TRUE(engine.longTerm.empty());
            // One line per event, in batch order. Each handler uses its own wording: the touches
            // say timestamp, the press touchUpTime.
            EXPECT_EQ(errors.lines(),
                      (std::vector<std::string>{"KyvEvents: handleTouchDown: timestamp missing or invalid",
                                                "KyvEvents: handleTouchUp: timestamp missing or invalid",
                                                "KyvEvents: handleDoSnapshot: touchUpTime missing or invalid"}));
            continue;
        }
        EXPECT_TRUE(errors.lines().empty()) << ::testing::PrintToString(errors.lines());
        // Converted only after the refused rows have left the loop; std::stoll would throw on
        // texts such as 18446744073709551615.
        const int64_t time = std::stoll(c.text);
        ASSERT_EQ(engine.touches.size(), 2u);
        EXPECT_EQ(engine.touches[0].touch, KYV_TOUCH_DOWN);
        EXPECT_EQ(engine.touches[0].timestamp, time);
        EXPECT_TRUE(engine.touches[0].region);
        EXPECT_EQ(engine.touches[1].touch, KYV_TOUCH_UP);
        EXPECT_EQ(engine.touches[1].timestamp, time);
        ASSERT_EQ(engine.snapshots.size(), 1u);
        EXPECT_EQ(engine.snapshots[0].touchUp.timestamp, time);
        ASSERT_EQ(engine.longTerm.size(), 1u);
    }
}

TEST(KyvEventsSnapshotTest, Events_WhenTheTargetThreadIsMissing_AreDroppedWithoutALineOfTheirOwn) {
    FakeEventsEngine engine;
    // Makes the fake return KYV_OBJECT_MISSING from its posts and report no ML framework. Of these
    // events only LoadModel logs an error about that.
    engine.hasThreads = false;
    KyvEvents events(&engine);
    LogCollector errors(ANDROID_LOG_ERROR);
    events.handleJsonEvents("{\"params\":[{\"TouchCancel\":1},{\"CancelSnapshot\":3},{\"TouchROIFlush\":0},"
                            "{\"LoadModel\":{\"model-list\":[]}},"
                            "{\"FppAISDModelFD\":{\"modelFD\":3,\"modelOffset\":0,\"modelSize\":10}}]}");
    EXPECT_EQ(errors.lines(),
              (std::vector<std::string>{"KyvEvents: handleLoadModel: missing ML framework"}));
    // This is a static call, so the model info it sets is not tied to this test's engine. The
    // three -1 values replace what the FppAISDModelFD event may have left for later tests.
    FaceppSceneDetectPreview::setModelInfo(-1, -1, -1);
}

TEST(KyvEventsSnapshotTest, TouchRegionEvents_WhenValuesVary_ReachTheQueueOrAreRefused) {
    FakeEventsEngine engine;
    KyvEvents events(&engine);
    LogCollector errors(ANDROID_LOG_ERROR);
    events.handleJsonEvents(
        "{\"params\":[{\"TouchROI\":{\"timeStamp\":5,\"x\":1,\"y\":2,\"xSize\":3,\"ySize\":4}},"
        "{\"TouchROI\":{\"timeStamp\":6,\"x\":1,\"y\":2,\"xSize\":3}},"
        "{\"TouchROICancel\":0},{\"TouchROICancel\":5},{\"TouchROIFlush\":123},{\"TouchROIFlush\":\"x\"}]}");
    // The second TouchROI lacks ySize and is refused whole, so it does not reach the queue with a
    // partial region.
    ASSERT_EQ(engine.roi.size(), 1u);
    EXPECT_EQ(engine.roi[0].touch, KYV_TOUCH_DOWN);
    EXPECT_TRUE(engine.roi[0].region);
    EXPECT_EQ(engine.roi[0].ySize, 4);
    ASSERT_EQ(engine.roiCancels.size(), 2u);
    // A TouchROICancel of 0 gives a record without a touch kind, while 5 gives a touch-up stamped
    // 5. The fake stores a default record when it is handed null.
    EXPECT_EQ(engine.roiCancels[0].touch, KYV_TOUCH_NONE);
    EXPECT_EQ(engine.roiCancels[1].touch, KYV_TOUCH_UP);
    EXPECT_EQ(engine.roiCancels[1].timestamp, 5);
    // The flush with 123 counts although its number is used nowhere in the result; the one with a
    // string is refused for its type.
    EXPECT_EQ(engine.roiFlushes, 1);
    EXPECT_EQ(errors.lines(),
              (std::vector<std::string>{"KyvEvents: handleTouchROI: ySize missing or invalid",
                                        "KyvEvents: handleTouchROIFlush: Application event received with wrong data "
                                        "type"}));
}

// A snapshot event travels in a message as its own typed copy, not as the
// bytes of the sender's record.
TEST(KyvEventsSnapshotTest, SnapshotEventObject_WhenTheSenderRecordIsGone_KeepsItsOwnCopy) {
    auto message = sp<KyvMessage>::make(KyvFourCC("sigs"));
    {
        // The record lives only inside this block, so everything read after it must come from the
        // copy in the message.
        Kyv_snapshotEvent_t event;
        event.jobId = 11;
        event.touchUp.touch = KYV_TOUCH_UP;
        // 64 characters do not fit the in-place buffer of the common std::string implementations,
        // so the text lies on the heap. A copy of the bytes alone would point to memory freed with
        // the sender's record.
        event.logicalCameraId = std::string(64, 'c');
        // The copy has to hold its own share of this pointer; otherwise the int would be gone at
        // the end of the block.
        event.attachment = std::make_shared<int>(5);
        message->setObject("event", sp<KyvSnapshotEventObject>::make(event));
        // Changed after the object was made, so a copy that still shared the text would show it.
        event.logicalCameraId.assign("changed");
    }
    const auto carried = message->findObjectAs<KyvSnapshotEventObject>("event");
    ASSERT_NE(carried, nullptr);
    EXPECT_EQ(carried->event().jobId, 11);
    EXPECT_TRUE(carried->event().isShutterPress());
    EXPECT_EQ(carried->event().logicalCameraId, std::string(64, 'c'));
    ASSERT_NE(carried->event().attachment, nullptr);
    // The attachment does not carry its type, so the reader has to cast to the type the sender
    // stored, here int.
    EXPECT_EQ(*static_cast<const int*>(carried->event().attachment.get()), 5);
}

}  // namespace
}  // namespace kyv
