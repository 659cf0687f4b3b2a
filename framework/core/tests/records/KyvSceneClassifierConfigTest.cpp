// Tests of the scene-classifier section: reading order and early stops, the zoom ranges and the HDR capability.
#include "Kyv_sceneClassifier_config_t.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KyvCapabilities.h"
#include "KyvLogCollector.h"
#include "KyvTestJson.h"
#include "android/log.h"

namespace kyv {
namespace {

using test::LogCollector;
using test::parseDoc;

// The keys these tests place ahead of "hdr", kept without braces so that further members can be
// appended. "valid-frame-num" is a list with one entry per imager, while the scalars serve
// whichever imager is asked for. The frame-count test finds pieces of this text by exact match, so
// a change of spacing or value here must be made there too.
const std::string kHead = R"("enable": true, "valid-frame-num": [3, 5], "lowlight-level-in": 40,
    "lowlight-level-out": 60, "display-flash-level": 10, "face-detect-frame-num": 2,
    "scene-mode-override": 0, "flat-scene-threshold": 0.5, "display-flash-override-ll": true)";
// An enabled "hdr" needs its other keys as well: the case that holds only "enable": true fails the
// section.
const std::string kHdr = R"("hdr": {"enable": true, "outdoor-lux-level": 1000, "min-lux-level": 20,
    "hist-group": 4, "yhist-covariance": 0.3})";

// Wraps the members in one object and reads it for the given imager. The JSON check is an EXPECT
// because a fatal ASSERT cannot be used in a function that returns a value. The document is local,
// so the tests examine the record after its JSON is gone.
std::shared_ptr<Kyv_sceneClassifier_config_t> parse(const std::string& members, int32_t imager = 0) {
    auto doc = parseDoc("{" + members + "}");
    EXPECT_FALSE(doc.HasParseError()) << members;
    return Kyv_sceneClassifier_config_t::parseJson(doc, imager);
}

TEST(KyvSceneClassifierConfigTest, ParseJson_WhenComplete_FillsThresholdsPerImager) {
    const std::string json =
            kHead + ", " + kHdr + R"(, "super-resolution": {"enable": true, "triggered-zoom-ranges": [[2.0, -1.0]]})";
    auto record = parse(json, 1);
    ASSERT_NE(record, nullptr);
    // Imager 1 takes the second entry of [3, 5]; the same text read for imager 0 gives 3.
    EXPECT_EQ(record->validFrameNum, 5);
    EXPECT_EQ(parse(json, 0)->validFrameNum, 3);
    EXPECT_FLOAT_EQ(record->displayFlashLevel, 10.0f);
    EXPECT_TRUE(record->displayFlashOverrideLL);
    EXPECT_EQ(record->sceneHDRThreshold.histGroup, 4);
    EXPECT_TRUE(record->superResolution.enable);
    ASSERT_EQ(record->superResolution.zoomRanges.size(), 1u);
}

// The leading keys are followed by "hdr" and then "super-resolution". A disabled "hdr" lets the
// section pass even with no "super-resolution" after it, and an "hdr" that is not an object passes
// too, whereas an absent "hdr" refuses the section.
TEST(KyvSceneClassifierConfigTest, ParseJson_WhenSectionsVary_StopsOrFailsAsTheOrderSays) {
    const char* kFailed = "KyvSceneClassifierConfig: parseJson: Failed to fully parse scene classifier JSON node";
    struct Case {
        const char* title;
        std::string members;
        bool ok;
        // Null means that the case checks no log line, not that none was written.
        const char* log;
    } cases[] = {
        {"classifier disabled", R"("enable": false)", false, nullptr},
        {"hdr disabled, no super-resolution", kHead + R"(, "hdr": {"enable": false})", true, nullptr},
        {"hdr not an object, super-resolution without ranges",
         kHead + R"(, "hdr": 1, "super-resolution": {"enable": true})", true, nullptr},
        {"hdr missing", kHead, false, "KyvSceneClassifierConfig: parseJson: Object type expected but not found: hdr"},
        {"hdr missing after a failed key", R"("enable": true)", false, kFailed},
        {"super-resolution missing", kHead + ", " + kHdr, false,
         "KyvSceneClassifierConfig: parseJson: Object type expected but not found: super-resolution"},
        {"super-resolution not an object", kHead + ", " + kHdr + R"(, "super-resolution": 0)", true, nullptr},
        {"super-resolution disabled", kHead + ", " + kHdr + R"(, "super-resolution": {"enable": false})", true,
         nullptr},
        {"super-resolution without enable", kHead + ", " + kHdr + R"(, "super-resolution": {})", false, kFailed},
        {"zoom ranges malformed",
         kHead + ", " + kHdr + R"(, "super-resolution": {"enable": true, "triggered-zoom-ranges": [[1]]})", false,
         kFailed},
        {"an hdr key missing",
         kHead + R"(, "hdr": {"enable": true}, "super-resolution": {"enable": false})", false, kFailed},
    };
    for (const Case& c : cases) {
        // Created before the parse so that it catches the parse's lines, and anew for each case so
        // that the count of 1 cannot include a line from an earlier case.
        LogCollector log(ANDROID_LOG_ERROR);
        auto record = parse(c.members);
        EXPECT_EQ(record != nullptr, c.ok) << c.title;
        if (c.log != nullptr) {
            EXPECT_EQ(log.count(c.log), 1u) << c.title;
        }
    }
    // The root must be an object as well: "[]" is valid JSON and still gives no record.
    LogCollector log;
    auto notObject = parseDoc("[]");
    EXPECT_EQ(Kyv_sceneClassifier_config_t::parseJson(notObject, 0), nullptr);
    EXPECT_EQ(log.count("KyvSceneClassifierConfig: parseJson: Object type expected but not found"), 1u);
}

// The two frame counts take any 32-bit whole number (the classifier asks the
// history for no more frames than it holds); a count beyond 32 bits and a
// missing required key are named.
TEST(KyvSceneClassifierConfigTest, ParseJson_WhenAFrameCountIsAnyInt32OrAKeyIsMissing_KeepsOrNamesTheKey) {
    // Super-resolution is disabled here so that it needs no zoom ranges and the result depends on
    // the edited key alone.
    const std::string tail = ", " + kHdr + R"(, "super-resolution": {"enable": false})";
    // Copies kHead, swaps one piece of it and adds the later sections. The piece must occur in
    // kHead: otherwise find returns npos and replace throws std::out_of_range. A removed key takes
    // its comma along, or the JSON would no longer parse.
    auto with = [&tail](const std::string& from, const std::string& to) {
        std::string head = kHead;
        head.replace(head.find(from), from.size(), to);
        return head + tail;
    };
    const struct {
        std::string members;
        bool ok;
        const char* line;  // the line naming the key, or null
    } cases[] = {
        {with("\"face-detect-frame-num\": 2", "\"face-detect-frame-num\": 256"), true, nullptr},
        {with("\"face-detect-frame-num\": 2", "\"face-detect-frame-num\": 257"), true, nullptr},
        {with("\"face-detect-frame-num\": 2", "\"face-detect-frame-num\": 2147483647"), true, nullptr},
        {with("\"face-detect-frame-num\": 2", "\"face-detect-frame-num\": -2147483648"), true, nullptr},
        {with("\"valid-frame-num\": [3, 5]", "\"valid-frame-num\": -1"), true, nullptr},
        {with("\"valid-frame-num\": [3, 5]", "\"valid-frame-num\": 2147483647"), true, nullptr},
        {with("\"valid-frame-num\": [3, 5]", "\"valid-frame-num\": 2147483648"), false,
         "KyvJsonUtils: parseValue: \"valid-frame-num\" 2147483648 is not a valid int32 for imager 0"},
        {with("\"lowlight-level-in\": 40,", ""), false,
         "KyvJsonUtils: parseJson: Error: missing JSON value: lowlight-level-in"},
    };
    for (const auto& c : cases) {
        LogCollector log(ANDROID_LOG_ERROR);
        auto record = parse(c.members);
        EXPECT_EQ(record != nullptr, c.ok) << c.members;
        if (c.line != nullptr) {
            // The whole list is compared: the key's own line comes first, the section's line
            // second, and no other error may be logged.
            EXPECT_EQ(log.lines(), (std::vector<std::string>{
                                           c.line,
                                           "KyvSceneClassifierConfig: parseJson: Failed to fully parse scene "
                                           "classifier JSON node"}))
                    << c.members;
        } else {
            EXPECT_TRUE(log.lines().empty()) << ::testing::PrintToString(log.lines());
        }
    }
}

TEST(KyvSceneClassifierConfigTest, IsInSRRange_WhenZoomVaries_TestsEveryRange) {
    Kyv_sceneClassifier_config_t record;
    // Both ends belong to a range, and an upper end of -1 leaves it open: {2, -1} takes 2.0 and
    // 10.0 but not 1.9. With {1.5, 3} and {5, 8}, 4.0 falls into the gap and 8.0 is in. The order
    // of the ranges does not matter, and an empty list holds no zoom.
    struct Case {
        std::vector<std::pair<float, float>> ranges;
        float zoom;
        bool in;
    } cases[] = {
        {{{2.0f, -1.0f}}, 2.0f, true},   {{{2.0f, -1.0f}}, 10.0f, true},
        {{{2.0f, -1.0f}}, 1.9f, false},  {{{1.5f, 3.0f}, {5.0f, 8.0f}}, 4.0f, false},
        {{{1.5f, 3.0f}, {5.0f, 8.0f}}, 8.0f, true}, {{{5.0f, 8.0f}, {1.5f, 3.0f}}, 1.5f, true},
        {{}, 2.0f, false},
    };
    for (const Case& c : cases) {
        record.superResolution.zoomRanges = c.ranges;
        EXPECT_EQ(record.isInSRRange(c.zoom), c.in) << c.zoom;
    }
}

TEST(KyvSceneClassifierConfigTest, SetCapabilities_WhenHdrDetectionIsOn_PutsTwoFirst) {
    Kyv_sceneClassifier_config_t record;
    auto caps = std::make_shared<KyvCapabilities>();
    caps->setIntArrCaps(5, std::make_shared<std::vector<int32_t>>(std::initializer_list<int32_t>{0, 1}));
    record.setCapabilities(caps);
    EXPECT_EQ(*caps->getIntArrCaps(5), (std::vector<int32_t>{0, 1}));  // detection off: unchanged
    record.sceneHDRThreshold.enable = true;
    // The same capabilities object is changed in place: 2 goes ahead of the entries already there,
    // so {0, 1} becomes {2, 0, 1}.
    record.setCapabilities(caps);
    EXPECT_EQ(*caps->getIntArrCaps(5), (std::vector<int32_t>{2, 0, 1}));
    auto empty = std::make_shared<KyvCapabilities>();
    // With no list stored under 5 beforehand, one is created that holds just the 2.
    record.setCapabilities(empty);
    EXPECT_EQ(*empty->getIntArrCaps(5), (std::vector<int32_t>{2}));
}

}  // namespace
}  // namespace kyv
