// Tests of the HDR, super-night and ZodArize sub-configurations: lux-bracket tables, exposure curves and list rules.
#include "Kyv_StateMachine_config_t.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KyvLogCollector.h"
#include "KyvStateMachineFixture.h"

namespace kyv {
namespace {

using test::kAllEnabled;
using test::LogCollector;
using test::withMember;

// The section's closing error line. The tests expect it once when the section is refused and not
// at all when a record is returned.
const char* const kBracketsSectionFailed = "KYV_SMConfig: parseJson: Failed to fully parse state machine JSON node";

// An enabled three-frame "hdr" member with the given tables and anchors.
std::string hdr(const std::string& evDefault, const std::string& autoLux, const std::string& blueSky,
                const std::string& onLux, const std::string& anchors) {
    // The text stays open, without its closing brace, so that the tables can be appended as
    // further members. The frame count is fixed at 3, which is why a usable EV list in these cases
    // has three entries.
    std::string json = R"({"enable": true, "frames-required": 3, "request-filter-retries": 1,
        "bg-process-target": "normal", "bg-process-thresh": 0, "streaming-cache-enable": false,
        "reuse-frame-enabled": false, "ae-restore-required": false)";
    // An empty value leaves the key out altogether, which is how a case tests a missing table. Any
    // other value goes in as raw JSON, so a case can pass a number or an object where a list is
    // expected. The comma comes with the key, so skipping one never leaves a stray comma.
    auto add = [&json](const char* key, const std::string& value) {
        if (!value.empty()) json += std::string(", \"") + key + "\": " + value;
    };
    add("frame-ev-default", evDefault);
    add("frame-ev-auto-lux", autoLux);
    add("frame-ev-auto-bluesky-lux", blueSky);
    add("frame-ev-on-lux", onLux);
    add("exp-curve-anchors", anchors);
    return json + "}";
}

const std::string kEv = "[-2, 0, 2]";
// The lux values fall from 500 to 50 on purpose: a later test uses these rows to show that the
// reader does not sort them.
const std::string kRows = R"([{"lux": 500, "ev": [-2, 0, 2]}, {"lux": 50, "ev": [-1, 0, 1]}])";
// The first anchor has a total exposure of 0 * 0 = 0, which is allowed at index 0 only; the second
// has 2 * 10 = 20.
const std::string kAnchors = R"({"gains": [0, 2], "exposures": [0, 10]})";

// The default EVs, the auto and on tables and the anchors are required, and a fault in one of them
// refuses the whole section. The blue-sky table is optional: missing or malformed, it still lets
// the record through. For the anchors' product rule, gains [1, 2] with exposures [0, 0] give 0 at
// index 0, which passes, and 2 * 0 = 0 at index 1, which fails.
TEST(KyvStateMachineBracketsTest, ParseHDR_WhenTablesVary_ValidatesAsTheRulesSay) {
    // A case checks a single log line. Where a fault produces two, as with gains that hold a text,
    // the same member appears in two cases, once for the general line and once for the line that
    // names the key.
    struct Case {
        const char* title;
        std::string member;
        bool ok;
        const char* log;  // the reader's message, or null
    } cases[] = {
        {"valid", hdr(kEv, kRows, kRows, kRows, kAnchors), true, nullptr},
        {"default EVs of the wrong length", hdr("[-2, 2]", kRows, "", kRows, kAnchors), false,
         "KYV_SMConfig: parseHdrConfig: frames-ev size (2) does not match frames-required (3)"},
        {"default EVs missing", hdr("", kRows, "", kRows, kAnchors), false, nullptr},
        {"a row of two EVs", hdr(kEv, R"([{"lux": 100, "ev": [-2, 0]}])", "", kRows, kAnchors), false,
         "KYV_SMConfig: parseHdrLuxBrackets: Missing ev bracket array in lux setting"},
        {"blue-sky table missing", hdr(kEv, kRows, "", kRows, kAnchors), true, nullptr},
        {"blue-sky table malformed", hdr(kEv, kRows, R"([{"lux": 1}])", kRows, kAnchors), true, nullptr},
        {"on table empty", hdr(kEv, kRows, "", "[]", kAnchors), false,
         "KYV_SMConfig: parseHdrLuxBrackets: Empty array for frame-ev-on-lux"},
        {"on table missing", hdr(kEv, kRows, "", "", kAnchors), false, nullptr},
        {"auto table not an array", hdr(kEv, "{}", "", kRows, kAnchors), false, nullptr},
        {"a row without lux", hdr(kEv, R"([{"ev": [0, 0, 0]}])", "", kRows, kAnchors), false,
         "KYV_SMConfig: parseHdrLuxBrackets: Error: missing JSON value: lux"},
        {"a row that is not an object", hdr(kEv, "[3]", "", kRows, kAnchors), false,
         "KYV_SMConfig: parseHdrLuxBrackets: Error: missing JSON value: lux"},
        {"lux a text", hdr(kEv, R"([{"lux": "dim", "ev": [0, 0, 0]}])", "", kRows, kAnchors), false,
         "KYV_SMConfig: parseHdrLuxBrackets: Failed to parse lux in lux setting"},
        {"lux beyond float range", hdr(kEv, R"([{"lux": 1e39, "ev": [0, 0, 0]}])", "", kRows, kAnchors), false,
         "KYV_SMConfig: parseHdrLuxBrackets: Failed to parse lux in lux setting"},
        {"a row without ev", hdr(kEv, R"([{"lux": 5}])", "", kRows, kAnchors), false,
         "KYV_SMConfig: parseHdrLuxBrackets: Error: missing JSON value: ev"},
        {"ev not an array", hdr(kEv, kRows, "", R"([{"lux": 5, "ev": 1}])", kAnchors), false,
         "KYV_SMConfig: parseHdrLuxBrackets: EV bracket array is wrong type in frame-ev-on-lux"},
        {"an EV that is not a number", hdr(kEv, R"([{"lux": 5, "ev": [0, "up", 1]}])", "", kRows, kAnchors), false,
         "KYV_SMConfig: parseHdrLuxBrackets: Invalid type for ev bracket array in lux setting"},
        {"a single row", hdr(kEv, R"([{"lux": 5, "ev": [0, 1, 2]}])", "", kRows, kAnchors), true, nullptr},
        {"anchors without product after the first", hdr(kEv, kRows, "", kRows, R"({"gains": [1, 2], "exposures": [0, 0]})"),
         false, "KYV_SMConfig: parseHdrConfig: Nonzero total exposure required for index > 0 in exp-curve-anchors"},
        {"anchors of different lengths", hdr(kEv, kRows, "", kRows, R"({"gains": [1], "exposures": [1, 2]})"), false,
         "KYV_SMConfig: parseHdrConfig: Missing expected array type or mismatched array sizes for exp-curve-anchors"},
        {"gains not a list, named", hdr(kEv, kRows, "", kRows, R"({"gains": 1, "exposures": [1]})"), false,
         "KYV_SMConfig: parseHdrConfig: \"gains\" is not a valid list of numbers for imager 0"},
        {"exposures not a list, named", hdr(kEv, kRows, "", kRows, R"({"gains": [1], "exposures": {}})"), false,
         "KYV_SMConfig: parseHdrConfig: \"exposures\" is not a valid list of numbers for imager 0"},
        {"anchors without gains", hdr(kEv, kRows, "", kRows, R"({"exposures": [1]})"), false,
         "KYV_SMConfig: parseHdrConfig: Error: missing JSON value: gains"},
        {"anchors without exposures", hdr(kEv, kRows, "", kRows, R"({"gains": [1]})"), false,
         "KYV_SMConfig: parseHdrConfig: Error: missing JSON value: exposures"},
        {"an anchor that is not a number", hdr(kEv, kRows, "", kRows, R"({"gains": ["x"], "exposures": [1]})"), false,
         "KYV_SMConfig: parseHdrConfig: Incorrect data type for exp-curve-anchors"},
        {"a gain that is not a number, named", hdr(kEv, kRows, "", kRows, R"({"gains": ["x"], "exposures": [1]})"),
         false, "KYV_SMConfig: parseHdrConfig: \"gains\" is not a valid list of numbers for imager 0"},
        {"an exposure that is not a number, named",
         hdr(kEv, kRows, "", kRows, R"({"gains": [1, 2], "exposures": [1, "x"]})"), false,
         "KYV_SMConfig: parseHdrConfig: \"exposures\" is not a valid list of numbers for imager 0"},
        {"no anchors at all", hdr(kEv, kRows, "", kRows, R"({"gains": [], "exposures": []})"), true, nullptr},
        {"anchors not an object", hdr(kEv, kRows, "", kRows, "5"), false,
         "KYV_SMConfig: parseHdrConfig: Error: missing JSON value: gains"},
        {"anchors not an object, named", hdr(kEv, kRows, "", kRows, "5"), false,
         "KYV_SMConfig: parseHdrConfig: \"exp-curve-anchors\" is not a valid object for imager 0"},
        {"anchors missing", hdr(kEv, kRows, "", kRows, ""), false, nullptr},
        {"anchors given per imager", hdr(kEv, kRows, "", kRows, "[" + kAnchors + ", " + kAnchors + "]"), false,
         "KYV_SMConfig: parseHdrConfig: Error: missing JSON value: gains"},
        {"disabled", R"({"enable": false})", true, nullptr},
    };
    for (const Case& c : cases) {
        LogCollector log;
        // Puts the case's member in place of the fixture's "hdr" while the other members stay
        // enabled and valid, so a refusal can only come from "hdr".
        auto doc = withMember(kAllEnabled, "hdr", c.member.c_str());
        // Guards the case itself: a typing error in its JSON would otherwise pass for a refusal by
        // the reader. As an ASSERT it ends the test, and the later cases do not run.
        ASSERT_FALSE(doc.HasParseError()) << c.title;
        auto sm = Kyv_StateMachine_config_t::parseJson(doc, 0);
        EXPECT_EQ(sm != nullptr, c.ok) << c.title;
        EXPECT_EQ(log.count(kBracketsSectionFailed), c.ok ? 0u : 1u) << c.title;
        if (c.log != nullptr) {
            EXPECT_EQ(log.count(c.log), 1u) << c.title;
        }
    }
}

TEST(KyvStateMachineBracketsTest, ParseHDR_WhenTablesRead_KeepsRowsInDocumentOrder) {
    // The blue-sky row has a lux but no "ev", so that table is malformed while the others are
    // valid.
    auto doc = withMember(kAllEnabled, "hdr", hdr(kEv, kRows, R"([{"lux": 1}])", kRows, kAnchors).c_str());
    auto sm = Kyv_StateMachine_config_t::parseJson(doc, 0);
    ASSERT_NE(sm, nullptr);
    // A reference into the record, valid only as long as sm is held.
    const auto& rows = sm->HDRConfig.frameEvAutoLux;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_FLOAT_EQ(rows[0].lux, 500.0f);  // falling lux is kept as written
    EXPECT_FLOAT_EQ(rows[1].lux, 50.0f);
    EXPECT_EQ(rows[1].ev, (std::vector<double>{-1, 0, 1}));
    EXPECT_TRUE(sm->HDRConfig.frameEvAutoBlueSkyLux.empty());  // malformed: left empty
    ASSERT_EQ(sm->HDRConfig.expCurveAnchors.size(), 2u);
    EXPECT_DOUBLE_EQ(sm->HDRConfig.expCurveAnchors[1].gain, 2.0);
    // kAnchors gives gains and exposures only; the boost of 1.0 is not in the JSON and is what the
    // reader fills in. The exposure of 10 arrives as the time, unscaled.
    EXPECT_DOUBLE_EQ(sm->HDRConfig.expCurveAnchors[1].boost, 1.0);
    EXPECT_DOUBLE_EQ(sm->HDRConfig.expCurveAnchors[1].time, 10.0);
}

TEST(KyvStateMachineBracketsTest, ParseHDR_WhenATableIsGivenPerImager_FailsAtItsFirstRow) {
    // A table is one array of rows for every imager: an array of tables holds
    // rows that are no row objects.
    const std::string perImager = R"([[{"lux": 10, "ev": [0, 0, 0]}], [{"lux": 20, "ev": [1, 1, 1]}]])";
    auto doc = withMember(kAllEnabled, "hdr", hdr(kEv, kRows, "", perImager, kAnchors).c_str());
    // If the outer array were indexed by imager, each imager would find a valid table of its own
    // and the parse would succeed. Both must fail instead, because the first element is an array
    // and has no "lux". The count of 1 also shows that the reader stops there: going on to the
    // second element would log the line again.
    for (int32_t imager : {0, 1}) {
        LogCollector log;
        EXPECT_EQ(Kyv_StateMachine_config_t::parseJson(doc, imager), nullptr) << imager;
        EXPECT_EQ(log.count("KYV_SMConfig: parseHdrLuxBrackets: Error: missing JSON value: lux"), 1u) << imager;
        EXPECT_EQ(log.count(kBracketsSectionFailed), 1u) << imager;
    }
}

// An enabled super-night member with the given lists.
std::string superNight(const std::string& expRange, const std::string& expValue, const std::string& isoRange,
                       const std::string& isoValue, const std::string& steps, const std::string& anchors,
                       const char* target = R"("normal")") {
    // The lists go in as raw JSON, so each argument must be a complete value. The target's default
    // carries its own quotes for the same reason, which lets a case pass the bare number 2 as a
    // target that is not a text. The three default EVs beside eight frames are deliberate: unlike
    // "hdr", this member does not tie the two together.
    return R"({"enable": true, "frames-required": 8, "request-filter-retries": 2, "use-zsl-crop": false,
        "bg-process-thresh": 0, "exp_boost_ratio": 1, "exp_suppress_ratio": 2, "extreme_night_thres": 3,
        "max_iso_cap": 3200, "input_frame_postprocess": 0, "streaming-cache-enable": false,
        "reuse-frame-enabled": false, "ae-restore-required": false, "frame-ev-default": [0, 1, 2],
        "lux_exp_threshold_range": )" +
           expRange + R"(, "lux_exp_threshold_value": )" + expValue + R"(, "lux_iso_threshold_range": )" + isoRange +
           R"(, "lux_iso_threshold_value": )" + isoValue + R"(, "frame-ev-step": )" + steps +
           R"(, "exp-curve-anchors": )" + anchors + R"(, "bg-process-target": )" + target + "}";
}

TEST(KyvStateMachineBracketsTest, ParseSuperNight_WhenListsVary_StoresThemWithoutComparingLengths) {
    // Five steps serve as the usual list; one case passes four to show that the number of steps is
    // not checked either.
    const std::string kSteps = "[0, 1, 2, 3, 4]";
    const std::string kAnchor = R"({"gains": [1], "exposures": [1]})";
    // The titles are more than labels: the checks after the parse compare them with "disabled" to
    // decide what to expect, so that title must not be reworded on its own. An unknown target is
    // accepted with a logged line, while a target that is not a text is refused. The anchors [1,
    // 1] and [1, 0] give products 1 and 0, and the 0 at index 1 fails.
    struct Case {
        const char* title;
        std::string member;
        bool ok;
        const char* log;
    } cases[] = {
        {"valid: three default EVs for eight frames", superNight("[1, 5]", "[2, 1]", "[1]", "[3]", kSteps, kAnchor), true,
         nullptr},
        {"disabled", R"({"enable": false})", true, nullptr},
        {"exposure values shorter than their ranges", superNight("[1, 5]", "[2]", "[1]", "[3]", kSteps, kAnchor), true,
         nullptr},
        {"ISO values longer than their ranges", superNight("[1]", "[2]", "[1]", "[3, 4]", kSteps, kAnchor), true,
         nullptr},
        {"no ISO ranges", superNight("[1]", "[2]", "[]", "[]", kSteps, kAnchor), true, nullptr},
        {"four EV steps", superNight("[1]", "[2]", "[1]", "[3]", "[0, 1, 2, 3]", kAnchor), true, nullptr},
        {"a list of texts", superNight(R"(["a"])", "[2]", "[1]", "[3]", kSteps, kAnchor), false, nullptr},
        {"anchors without product after the first",
         superNight("[1]", "[2]", "[1]", "[3]", kSteps, R"({"gains": [1, 1], "exposures": [1, 0]})"), false,
         "KYV_SMConfig: parseSuperNightConfig: Nonzero total exposure required for index > 0 in exp-curve-anchors"},
        {"unknown target", superNight("[1]", "[2]", "[1]", "[3]", kSteps, kAnchor, R"("gpu")"), true,
         "KYV_SMConfig: toEnum: Kyv_BgProcessTarget_e toEnum() unknown target: gpu"},
        {"target not a text", superNight("[1]", "[2]", "[1]", "[3]", kSteps, kAnchor, "2"), false, nullptr},
    };
    for (const Case& c : cases) {
        // A new collector for each case keeps the expected counts free of earlier lines.
        LogCollector log;
        auto doc = withMember(kAllEnabled, "super-night", c.member.c_str());
        ASSERT_FALSE(doc.HasParseError()) << c.title;
        auto sm = Kyv_StateMachine_config_t::parseJson(doc, 0);
        EXPECT_EQ(sm != nullptr, c.ok) << c.title;
        // An accepted case must not log the section's failure, even where it logs another line, as
        // the unknown target does.
        EXPECT_EQ(log.count(kBracketsSectionFailed), c.ok ? 0u : 1u) << c.title;
        if (c.log != nullptr) {
            EXPECT_EQ(log.count(c.log), 1u) << c.title;
        }
        // The reader compares no lengths: the request filter refuses lists
        // its exposure plan cannot use. An enabled member keeps what it read.
        if (sm && std::string(c.title) != "disabled") {
            EXPECT_TRUE(sm->superNightConfig.enable) << c.title;
            EXPECT_FALSE(sm->superNightConfig.frameEvStep.empty()) << c.title;
        }
        // The JSON of this case holds nothing but "enable": false, so the 8 frames and the single
        // retry are the record's own defaults. They must survive a disabled member.
        if (sm && std::string(c.title) == "disabled") {
            EXPECT_FALSE(sm->superNightConfig.enable);
            EXPECT_EQ(sm->superNightConfig.framesRequired, 8);
            EXPECT_EQ(sm->superNightConfig.filterRetries, 1);
        }
    }
}

// A member whose common keys fail is still read to its end: the later
// readers report their own faults, and a target is mapped only when all read.
TEST(KyvStateMachineBracketsTest, MemberReaders_WhenACommonKeyFails_StillReportTheLaterFaults) {
    // The count tells whether the later step ran at all. In the first case the unreadable frame
    // count leaves the default of 3 in place, and the two default EVs are compared with that 3. In
    // the third, super-night never maps its target, because the ISO cap failed first, so the
    // unknown-target line must be absent. The zodarize case expects that line once although its
    // frame count failed.
    struct Case {
        const char* title;
        const char* key;
        std::string member;
        const char* log;  // the later reader's line
        size_t count;
    } cases[] = {
        {"hdr: frames required a text, two default EVs", "hdr",
         R"({"enable": true, "frames-required": "three", "request-filter-retries": 1, "bg-process-target": "normal",
             "bg-process-thresh": 0, "streaming-cache-enable": false, "reuse-frame-enabled": false,
             "frame-ev-default": [-2, 2]})",
         "KYV_SMConfig: parseHdrConfig: frames-ev size (2) does not match frames-required (3)", 1u},
        {"super-night: ISO cap a text, anchors without product", "super-night",
         R"({"enable": true, "frames-required": 8, "request-filter-retries": 2, "use-zsl-crop": false,
             "bg-process-thresh": 0, "exp_boost_ratio": 1, "exp_suppress_ratio": 2, "extreme_night_thres": 3,
             "max_iso_cap": "high", "input_frame_postprocess": 0, "streaming-cache-enable": false,
             "reuse-frame-enabled": false, "ae-restore-required": false, "lux_exp_threshold_range": [1],
             "lux_exp_threshold_value": [2], "lux_iso_threshold_range": [1], "lux_iso_threshold_value": [3],
             "frame-ev-default": [0], "frame-ev-step": [0], "bg-process-target": "gpu",
             "exp-curve-anchors": {"gains": [1, 1], "exposures": [1, 0]}})",
         "KYV_SMConfig: parseSuperNightConfig: Nonzero total exposure required for index > 0 in exp-curve-anchors",
         1u},
        {"super-night: ISO cap a text, unknown target", "super-night",
         R"({"enable": true, "frames-required": 8, "request-filter-retries": 2, "use-zsl-crop": false,
             "bg-process-thresh": 0, "exp_boost_ratio": 1, "exp_suppress_ratio": 2, "extreme_night_thres": 3,
             "max_iso_cap": "high", "input_frame_postprocess": 0, "streaming-cache-enable": false,
             "reuse-frame-enabled": false, "ae-restore-required": false, "lux_exp_threshold_range": [1],
             "lux_exp_threshold_value": [2], "lux_iso_threshold_range": [1], "lux_iso_threshold_value": [3],
             "frame-ev-default": [0], "frame-ev-step": [0], "bg-process-target": "gpu",
             "exp-curve-anchors": {"gains": [1], "exposures": [1]}})",
         "KYV_SMConfig: toEnum: Kyv_BgProcessTarget_e toEnum() unknown target: gpu", 0u},
        {"zodarize: frames required a text, unknown target", "zodarize",
         R"({"enable": true, "frames-required": "five", "request-filter-retries": 1, "bg-process-target": "gpu"})",
         "KYV_SMConfig: toEnum: Kyv_BgProcessTarget_e toEnum() unknown target: gpu", 1u},
    };
    for (const Case& c : cases) {
        LogCollector log;
        auto doc = withMember(kAllEnabled, c.key, c.member.c_str());
        ASSERT_FALSE(doc.HasParseError()) << c.title;
        EXPECT_EQ(Kyv_StateMachine_config_t::parseJson(doc, 0), nullptr) << c.title;
        // The collected lines are printed on a mismatch, since a bare count would not show which
        // reader spoke or stayed silent.
        EXPECT_EQ(log.count(c.log), c.count) << c.title << ::testing::PrintToString(log.lines());
    }
}

TEST(KyvStateMachineBracketsTest, ParseZodarize_WhenAKeyFails_LeavesTheMemberUnchanged) {
    // The fault is in the last key, where a text stands in for the focus distances; the keys
    // before it are all valid.
    const char* kBroken = R"({"enable": true, "frames-required": 5, "request-filter-retries": 1,
        "bg-process-target": "normal", "lens-focus-distance": "near"})";
    auto doc = withMember(kAllEnabled, "zodarize", kBroken);
    // The member's reader is called directly on a record made here. Through parseJson the failure
    // would give null, and there would be no record left to inspect.
    auto record = std::make_shared<Kyv_StateMachine_config_t>();
    EXPECT_FALSE(Kyv_StateMachine_config_t::parseZodarize(doc, record, 0));
    // Both "enable": true and the 5 frames were readable, yet the record still shows false and 0.
    // The reader must therefore not write into the record until the whole member has been read, or
    // a failed parse would leave a half-filled, enabled member behind.
    EXPECT_FALSE(record->zodArizeConfig.enable);
    EXPECT_EQ(record->zodArizeConfig.framesRequired, 0);
}

}  // namespace
}  // namespace kyv
