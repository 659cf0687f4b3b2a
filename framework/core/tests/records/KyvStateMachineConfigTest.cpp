// Tests of the "state-machine" section: members, their key lists, disabled members and the section's failures.
#include "Kyv_StateMachine_config_t.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KyvCapabilities.h"
#include "KyvDebugGlobals.h"
#include "KyvLogCollector.h"
#include "KyvStateMachineFixture.h"
#include "KyvTestCapabilities.h"
#include "KyvTestJson.h"
#include "android/log.h"

namespace kyv {
namespace {

using test::intCaps;
using test::kAllDisabled;
using test::kAllEnabled;
using test::LogCollector;
using test::parseDoc;
using test::withMember;
using test::withoutKey;

// The closing line of a refused section. It follows the reader's own line, so tests that compare
// the full log expect it last.
const char* const kSectionFailed = "KYV_SMConfig: parseJson: Failed to fully parse state machine JSON node";

// Shortens the calls and defaults to imager 0, which is why the expected messages end in "for
// imager 0". It takes a Value, the base class of a RapidJSON Document, so whole documents can be
// passed.
std::shared_ptr<Kyv_StateMachine_config_t> parse(const rapidjson::Value& doc, int32_t imager = 0) {
    return Kyv_StateMachine_config_t::parseJson(doc, imager);
}

TEST(KyvStateMachineConfigTest, ParseJson_WhenEveryMemberIsEnabled_FillsEveryMember) {
    // The fixture enables every member and gives values that differ from many of the defaults, so
    // a field that was never filled shows up here. The disabled-members test below checks the
    // other side, the defaults themselves.
    auto doc = parseDoc(kAllEnabled);
    auto sm = parse(doc);
    // Fatal, since each check below goes through the pointer.
    ASSERT_NE(sm, nullptr);
    EXPECT_EQ(sm->reqFilterRetriesDelayUs, 50000);
    EXPECT_TRUE(sm->controlJpegEncodeCrop);
    EXPECT_EQ(sm->normalConfig.bgProcessTarget, KYV_BG_PROCESS_BG_THREAD);
    // The JSON value is multiplied by 1,000,000: 200 ms become 200000000 ns. The low-light frame
    // stack below stores its own time limit as it stands, so the same field name takes a different
    // unit in the JSON depending on the member.
    EXPECT_EQ(sm->normalConfig.preTouchTimeLimit, 200000000);  // milliseconds held as nanoseconds
    EXPECT_EQ(sm->enhanceNormalConfig.postTouchTimeLimit, 300000000);
    EXPECT_FLOAT_EQ(sm->enhanceNormalConfig.zoomOnDemandThresh, 2.0f);
    // The two on-demand members differ here: this one turns the preview off through its optional
    // key, while the other ends up with the default of true.
    EXPECT_FALSE(sm->normalOnDemandConfig.needPreview);
    EXPECT_EQ(sm->normalOnDemandConfig.vendorTagName, "org.quorin.ondemand");
    EXPECT_EQ(sm->normalOnDemandConfig.vendorTagValue, 3);
    EXPECT_TRUE(sm->slsiSrConfig.needPreview);
    EXPECT_EQ(sm->slsiSrConfig.bgProcessTarget, KYV_BG_PROCESS_BG_SERVICE);
    EXPECT_EQ(sm->HDRConfig.frameEvOnLux.size(), 1u);
    // The list is compared as a whole, so its length and order count as well as its values.
    EXPECT_EQ(sm->zodArizeConfig.lensFocusDistance, (std::vector<float>{0.5f, 1.0f, 2.5f}));
    EXPECT_EQ(sm->zodArizeConfig.motionDuration, 500);
    EXPECT_TRUE(sm->lowlightFusionConfig.dualAltAfMeta);
    EXPECT_EQ(sm->lowLightFrameStackConfig.preTouchTimeLimit, 250000000);  // already nanoseconds
    EXPECT_EQ(sm->lowLightFrameStackConfig.algName, "stack");
    EXPECT_FALSE(sm->lowLightFrameStackConfig.updateRequestConfig);
    EXPECT_EQ(sm->pscsFusionConfig.altFramesRequired, 2);
    EXPECT_FLOAT_EQ(sm->superResolutionConfig.baseZoom, 2.0f);
    EXPECT_EQ(sm->superResolutionConfig.streamingCapExposureThresholdNs, 40000000);
    EXPECT_EQ(sm->depthRenderConfig.extraFramesRequiredPri, 1);
    // Depth members give their counts per camera role, through the "-pri" and "-aux" keys, so the
    // common count stays at 0. Code that takes the number of frames from it would get none.
    EXPECT_EQ(sm->depthRenderConfig.framesRequired, 0);  // not read for depth members
    EXPECT_FLOAT_EQ(sm->bestshotConfig.zoomOnDemandThresh, 1.5f);
    EXPECT_EQ(sm->blinkAvoidanceConfig.framesRequiredPost, 3);
    EXPECT_EQ(sm->superNightConfig.maxIsoCap, 6400);
    EXPECT_EQ(sm->superNightConfig.bgProcessTarget, KYV_BG_PROCESS_BG_SERVICE);
    EXPECT_TRUE(sm->autoCaptureConfig.enable);

    auto caps = std::make_shared<KyvCapabilities>();
    sm->setCapabilities(caps);
    // The whole map is compared, so an additional capability would fail the test just as a wrong
    // value would. With every member disabled, the same call sets no integer lists.
    EXPECT_EQ(intCaps(*caps), (std::map<int32_t, std::vector<int32_t>>{{62, {1}}, {63, {0}}}));
}

TEST(KyvStateMachineConfigTest, ParseJson_WhenValuesDifferByImager_TakesTheImagersEntry) {
    // One document serves all three parses; only the imager changes, so the differences come from
    // the choice of entry.
    auto doc = parseDoc(kAllEnabled);
    const auto first = parse(doc, 0);
    const auto second = parse(doc, 1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->normalConfig.framesRequired, 1);
    EXPECT_EQ(second->normalConfig.framesRequired, 4);
    // An imager beyond the end of a per-imager list gets no fallback to the first entry or to the
    // default: the missing entry refuses the whole section.
    EXPECT_EQ(parse(doc, 2), nullptr);
}

TEST(KyvStateMachineConfigTest, ParseJson_WhenEveryMemberIsDisabled_KeepsTheDefaults) {
    auto doc = parseDoc(kAllDisabled);
    auto sm = parse(doc);
    ASSERT_NE(sm, nullptr);
    // The frame counts from here on are the record's defaults. The bracket tests rely on this 3 as
    // well, since a frame count that cannot be read leaves it in place for the EV length check.
    EXPECT_EQ(sm->HDRConfig.framesRequired, 3);
    EXPECT_EQ(sm->superNightConfig.framesRequired, 8);
    EXPECT_EQ(sm->superNightConfig.filterRetries, 1);
    // The default of -1 for an on-demand zoom threshold differs from the values the enabled
    // fixture supplies, 2.0 for enhance-normal and 1.5 for bestshot.
    EXPECT_FLOAT_EQ(sm->flashConfig.zoomOnDemandThresh, -1.0f);
    EXPECT_FLOAT_EQ(sm->bestshotConfig.zoomOnDemandThresh, -1.0f);  // read even though disabled
    EXPECT_EQ(sm->bestshotConfig.framesRequired, 5);
    EXPECT_TRUE(sm->lowLightFrameStackConfig.needEdgeNrForFinal);
    EXPECT_TRUE(sm->displayFlashConfig.needEdgeNrForFinal);
    // This default is not the same for every member: the low-light frame stack and the display
    // flash start with true, super-resolution with false. A common default for all three would
    // change one side.
    EXPECT_FALSE(sm->superResolutionConfig.needEdgeNrForFinal);
    EXPECT_TRUE(sm->lowLightFrameStackConfig.updateRequestConfig);
    EXPECT_FLOAT_EQ(sm->superResolutionConfig.baseZoom, 1.0f);
    EXPECT_TRUE(sm->superResolutionConfig.streamingCaptureEnable);
    EXPECT_TRUE(sm->normalOnDemandConfig.needPreview);
    EXPECT_TRUE(sm->slsiSrConfig.needPreview);
    EXPECT_FALSE(sm->zodArizeConfig.enable);

    auto caps = std::make_shared<KyvCapabilities>();
    sm->setCapabilities(caps);
    // A disabled member must leave no trace in the capabilities, not even an entry with a value of
    // 0. The enabled fixture does store a 0, under 63, so an absent entry and a 0 are distinct
    // results.
    EXPECT_TRUE(intCaps(*caps).empty());
}

// Each member's keys, in its reading order: removing any of them from an
// enabled member fails the member and the section.
TEST(KyvStateMachineConfigTest, ParseJson_WhenAnEnabledMemberLacksAKey_FailsTheSection) {
    // Shared by four members that read the same keys: normal, sf-bokeh, sf-depth and test-blur.
    const std::vector<std::string> normalKeys{"enable", "frames-required", "request-filter-retries",
                                              "bg-process-target", "bg-process-thresh", "streaming-cache-enable",
                                              "pretouch-time-limit", "sharpness-thresh", "touchsharpness-thresh"};
    // The six keys common to most capture members; plus() below extends them with what a member
    // reads in addition.
    const std::vector<std::string> countTarget{"enable", "frames-required", "request-filter-retries",
                                               "bg-process-target", "bg-process-thresh", "streaming-cache-enable"};
    // The two depth members share these keys. Only "depth-render" also reads
    // "streaming-cache-enable", which is therefore added in its own row and not here.
    const std::vector<std::string> depthKeys{"enable", "frames-required-pri", "frames-required-aux",
                                             "extra-frames-required-pri", "extra-frames-required-aux",
                                             "request-filter-retries", "use-reprocess", "bg-process-target",
                                             "bg-process-thresh", "reuse-frame-enabled"};
    // Takes the base list by value, so extending it for one member leaves countTarget and
    // depthKeys unchanged for the next.
    auto plus = [](std::vector<std::string> keys, std::initializer_list<const char*> more) {
        keys.insert(keys.end(), more.begin(), more.end());
        return keys;
    };
    // A key that a reader starts to require must be added both here and to the fixture, or the
    // member count check below fails.
    const struct {
        const char* member;
        std::vector<std::string> keys;
    } members[] = {
        {"normal", normalKeys},
        {"sf-bokeh", normalKeys},
        {"sf-depth", normalKeys},
        {"test-blur", normalKeys},
        {"enhance-normal",
         {"enable", "request-filter-retries", "bg-process-target", "bg-process-thresh", "streaming-cache-enable",
          "pretouch-time-limit", "posttouch-time-limit", "sharpness-thresh", "touchsharpness-thresh",
          "frames-required-pre", "frames-required-post", "zoom-ondemand-thresh"}},
        {"normal-onDemand", countTarget},
        {"slsi-sr", countTarget},
        {"hdr", plus(countTarget, {"reuse-frame-enabled", "frame-ev-default", "frame-ev-auto-lux",
                                   "frame-ev-on-lux", "ae-restore-required", "exp-curve-anchors"})},
        {"zodarize",
         {"enable", "frames-required", "request-filter-retries", "bg-process-target", "lens-focus-distance",
          "min-focus-distance", "frames-to-request", "bg-process-thresh", "streaming-cache-enable",
          "subject-motion-score", "device-motion-count", "flat-scene-threshold", "motion-duration"}},
        {"flash", countTarget},
        {"flash-rec", countTarget},
        {"lowlight-fusion",
         plus(countTarget, {"use-reprocess", "dual-alt-af-meta", "dual-alt-ae-meta", "reuse-frame-enabled"})},
        {"low-light-frame-stack",
         plus(countTarget, {"lux-in", "lux-out", "alg-name", "reuse-frame-enabled", "need-edge-nr-applied",
                            "need-edge-nr-for-final", "ondemand-capture", "pre-touch-time-limit",
                            "update-request-config"})},
        {"pscs-fusion",
         {"enable", "frames-required", "request-filter-retries", "lux-in", "alt-frames-required",
          "bg-process-target", "bg-process-thresh", "streaming-cache-enable", "use-reprocess", "dual-alt-af-meta",
          "dual-alt-ae-meta"}},
        {"display-flash", plus(countTarget, {"lux-in", "lux-out", "alg-name", "reuse-frame-enabled",
                                             "need-edge-nr-applied", "need-edge-nr-for-final"})},
        {"super-resolution",
         plus(countTarget, {"streaming-capture-enable", "reuse-frame-enabled", "need-edge-nr-applied",
                            "need-edge-nr-for-final", "use-zsl-crop", "base-zoom",
                            "streaming-cap-exposure-threshold-ns"})},
        {"depth-render", plus(depthKeys, {"streaming-cache-enable"})},
        {"zsl-depth-render", depthKeys},
        {"bestshot",
         {"enable", "frames-required", "request-filter-retries", "zoom-ondemand-thresh", "frames-required-pre",
          "frames-required-post", "bg-process-target", "bg-process-thresh", "streaming-cache-enable"}},
        {"blink-avoidance",
         {"enable", "frames-required-pre", "frames-required-post", "frames-required", "request-filter-retries"}},
        {"super-night",
         {"enable", "frames-required", "request-filter-retries", "use-zsl-crop", "bg-process-thresh",
          "exp_boost_ratio", "exp_suppress_ratio", "extreme_night_thres", "max_iso_cap", "input_frame_postprocess",
          "streaming-cache-enable", "reuse-frame-enabled", "ae-restore-required", "lux_exp_threshold_range",
          "lux_exp_threshold_value", "lux_iso_threshold_range", "lux_iso_threshold_value", "frame-ev-default",
          "frame-ev-step", "exp-curve-anchors", "bg-process-target"}},
        {"auto-capture", countTarget},
    };
    for (const auto& m : members) {
        auto doc = parseDoc(kAllEnabled);
        // Keeps the table and the fixture in step: a key added to only one of them changes the
        // count. For "hdr" the table lists 12 keys and the fixture holds 13, because removing the
        // blue-sky table does not fail the member. For "normal-onDemand" it is 6 against 8, for
        // the same reason.
        EXPECT_EQ(doc[m.member].MemberCount(), m.keys.size()
                  + (std::string(m.member) == "hdr" ? 1 : 0)               // the optional blue-sky table
                  + (std::string(m.member) == "normal-onDemand" ? 2 : 0))  // the optional preview and tag keys
                << m.member << ": the fixture holds exactly the keys the member reads";
        for (const std::string& key : m.keys) {
            // Limited to errors and renewed for each key, so that the counts below concern the
            // removal of this one key.
            LogCollector log(ANDROID_LOG_ERROR);
            // Starts from the full fixture each time, so exactly one key is missing and nothing
            // else can explain the failure.
            auto section = withoutKey(kAllEnabled, m.member, key.c_str());
            EXPECT_EQ(parse(section), nullptr) << m.member << " without " << key;
            EXPECT_EQ(log.count(kSectionFailed), 1u) << m.member << " without " << key;
            // One error line names the absent key.
            const std::string named = ": Error: missing JSON value: " + key;
            const std::vector<std::string> lines = log.lines();
            // Compares the end of each line, since the text before it names the reader and differs
            // between members. Matching at the end also keeps keys with a common start apart:
            // "frames-required" is not found in a line that ends in "frames-required-pre".
            EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                    [&named](const std::string& line) {
                                        // The size check comes first because the sizes are
                                        // unsigned: for a line shorter than the message the
                                        // subtraction would wrap round to a huge offset, and
                                        // compare would throw.
                                        return line.size() > named.size() &&
                                               line.compare(line.size() - named.size(), named.size(), named) == 0;
                                    }),
                      1)
                    << m.member << " without " << key << ": " << ::testing::PrintToString(lines);
        }
    }
}

TEST(KyvStateMachineConfigTest, ParseJson_WhenAMemberIsShapedAsTheReaderAllows_ReadsOrFails) {
    // An unknown target is reported but does not fail the member; the checks after the loop show
    // which value it then takes.
    const char* kWarning = "KYV_SMConfig: toEnum: Kyv_BgProcessTarget_e toEnum() unknown target: gpu";
    // The line says parseNormalOnDemand although the cases use "slsi-sr": both on-demand members
    // go through the same reader, so its name in the log does not tell them apart, and neither
    // does the key.
    const char* kVendorTagsLine =
            "KYV_SMConfig: parseNormalOnDemand: \"vendor-tags\" is not a valid tag name and int32 pair for imager 0";
    // The shapes fall into groups. Bestshot and auto-capture need their keys even when disabled,
    // while blink-avoidance needs only "enable": false. Zodarize alone may be absent or a scalar.
    // "vendor-tags" must be one pair of a text and a whole number, and a list of such pairs per
    // imager is refused. For the other members an absent member and one of the wrong type give
    // different lines, and both fail.
    struct Case {
        const char* title;
        const char* member;
        const char* json;  // null: the member is removed
        bool ok;
        const char* log;  // a line expected, or null
    } cases[] = {
        {"bestshot disabled needs its keys", "bestshot", R"({"enable": false})", false, nullptr},
        {"auto-capture disabled needs its keys", "auto-capture", R"({"enable": false})", false, nullptr},
        {"blink-avoidance without enable", "blink-avoidance", "{}", false, nullptr},
        {"blink-avoidance disabled", "blink-avoidance", R"({"enable": false})", true, nullptr},
        {"zodarize not an object", "zodarize", "5", true, nullptr},
        {"zodarize absent", "zodarize", nullptr, true, nullptr},
        {"unknown target", "flash",
         R"({"enable": true, "frames-required": 1, "request-filter-retries": 2, "bg-process-target": "gpu",
             "bg-process-thresh": 0, "streaming-cache-enable": false})",
         true, kWarning},
        {"need-preview not a bool", "slsi-sr",
         R"({"enable": true, "frames-required": 1, "request-filter-retries": 1, "bg-process-target": "normal",
             "bg-process-thresh": 0, "streaming-cache-enable": false, "need-preview": 1})",
         false, nullptr},
        {"vendor-tags of one element", "slsi-sr",
         R"({"enable": true, "frames-required": 1, "request-filter-retries": 1, "bg-process-target": "normal",
             "bg-process-thresh": 0, "streaming-cache-enable": false, "vendor-tags": ["tag"]})",
         false, kVendorTagsLine},
        {"vendor-tags value 1.5", "slsi-sr",
         R"({"enable": true, "frames-required": 1, "request-filter-retries": 1, "bg-process-target": "normal",
             "bg-process-thresh": 0, "streaming-cache-enable": false, "vendor-tags": ["tag", 1.5]})",
         false, kVendorTagsLine},
        {"vendor-tags name a number", "slsi-sr",
         R"({"enable": true, "frames-required": 1, "request-filter-retries": 1, "bg-process-target": "normal",
             "bg-process-thresh": 0, "streaming-cache-enable": false, "vendor-tags": [7, 3]})",
         false, kVendorTagsLine},
        {"vendor-tags given per imager", "slsi-sr",
         R"({"enable": true, "frames-required": 1, "request-filter-retries": 1, "bg-process-target": "normal",
             "bg-process-thresh": 0, "streaming-cache-enable": false, "vendor-tags": [["tag", 3], ["tag", 4]]})",
         false, kVendorTagsLine},
        {"member not an object", "flash", "[]", false,
         "KYV_SMConfig: parseFlash: \"flash\" is not a valid object for imager 0"},
        {"hdr not an object", "hdr", "7", false, "KYV_SMConfig: parseHDR: \"hdr\" is not a valid object for imager 0"},
        {"normal not an object", "normal", "true", false,
         "KYV_SMConfig: parseNormal: \"normal\" is not a valid object for imager 0"},
        {"on-demand member not an object", "slsi-sr", "[]", false,
         "KYV_SMConfig: parseJson: \"slsi-sr\" is not a valid object for imager 0"},
        {"blink-avoidance not an object", "blink-avoidance", "1", false,
         "KYV_SMConfig: parseBlinkAvoidance: \"blink-avoidance\" is not a valid object for imager 0"},
        {"super-night not an object", "super-night", "\"x\"", false,
         "KYV_SMConfig: parseSuperNight: \"super-night\" is not a valid object for imager 0"},
        {"member absent", "flash", nullptr, false, "KYV_SMConfig: parseFlash: Error: missing JSON value: flash"},
        {"normal absent", "normal", nullptr, false, "KYV_SMConfig: parseNormal: Error: missing JSON value: normal"},
        {"hdr absent", "hdr", nullptr, false, "KYV_SMConfig: parseHDR: Error: missing JSON value: hdr"},
        {"super-night absent", "super-night", nullptr, false,
         "KYV_SMConfig: parseSuperNight: Error: missing JSON value: super-night"},
    };
    for (const Case& c : cases) {
        LogCollector log;
        // Changes one member of the enabled fixture, or removes it when json is null, so the
        // outcome depends on that member alone.
        auto doc = withMember(kAllEnabled, c.member, c.json);
        auto sm = parse(doc);
        EXPECT_EQ(sm != nullptr, c.ok) << c.title;
        // Checked for accepted cases too: an unknown target logs its own line, but the section's
        // failure line must not follow it.
        EXPECT_EQ(log.count(kSectionFailed), c.ok ? 0u : 1u) << c.title;
        if (c.log != nullptr) {
            EXPECT_EQ(log.count(c.log), 1u) << c.title;
        }
    }
    // The unknown target reads as normal; an absent or scalar zodarize leaves ZodArize disabled.
    auto unknown = withMember(kAllEnabled, "flash",
                              R"({"enable": true, "frames-required": 1, "request-filter-retries": 2,
                                  "bg-process-target": "gpu", "bg-process-thresh": 0,
                                  "streaming-cache-enable": false})");
    EXPECT_EQ(parse(unknown)->flashConfig.bgProcessTarget, KYV_BG_PROCESS_NORMAL);
    // With the member removed the section is still read, and ZodArize keeps the record's default,
    // which is disabled.
    auto noZodarize = withMember(kAllEnabled, "zodarize", nullptr);
    EXPECT_FALSE(parse(noZodarize)->zodArizeConfig.enable);
}

TEST(KyvStateMachineConfigTest, ParseJson_WhenOnDemandMemberIsMissing_StopsAtOnce) {
    for (const char* member : {"normal-onDemand", "slsi-sr"}) {
        LogCollector log;
        // Built on the disabled fixture, whose other members are accepted as they are, so the
        // removed member is the first fault the reader can meet.
        auto doc = withMember(kAllDisabled, member, nullptr);
        doc.RemoveMember("hdr");  // read after the on-demand members: must not be reached
        EXPECT_EQ(parse(doc), nullptr) << member;
        // The list must hold this single line. The closing failure line is absent as well, because
        // the reader returns at once. That differs from an absent "flash", where the section's
        // failure is logged at the end.
        EXPECT_EQ(log.lines(), (std::vector<std::string>{std::string("KYV_SMConfig: parseJson: Error: missing JSON value: ") +
                                                         member}))
                << member;
    }
}

// Every frame count of the section at its limit reads; one past it, or a
// count no ring or request holds (the int32 limits, a negative one), fails
// the member and the section with the reader's line naming the key.
TEST(KyvStateMachineConfigTest, ParseJson_WhenAFrameCountIsAtOrBeyondItsLimit_ReadsItOrNamesTheKey) {
    // The counts that go through the range check 0..kKyvFrameCountMax. "alt-frames-required" of
    // "pscs-fusion" is not among them: it has no limit and a test of its own.
    const struct {
        const char* member;
        const char* key;
    } counts[] = {
        {"normal", "frames-required"},
        {"sf-bokeh", "frames-required"},
        {"sf-depth", "frames-required"},
        {"test-blur", "frames-required"},
        {"enhance-normal", "frames-required-pre"},
        {"enhance-normal", "frames-required-post"},
        {"normal-onDemand", "frames-required"},
        {"slsi-sr", "frames-required"},
        {"hdr", "frames-required"},
        {"zodarize", "frames-required"},
        {"zodarize", "frames-to-request"},
        {"flash", "frames-required"},
        {"flash-rec", "frames-required"},
        {"lowlight-fusion", "frames-required"},
        {"low-light-frame-stack", "frames-required"},
        {"pscs-fusion", "frames-required"},
        {"display-flash", "frames-required"},
        {"super-resolution", "frames-required"},
        {"depth-render", "frames-required-pri"},
        {"depth-render", "frames-required-aux"},
        {"depth-render", "extra-frames-required-pri"},
        {"depth-render", "extra-frames-required-aux"},
        {"zsl-depth-render", "frames-required-pri"},
        {"zsl-depth-render", "frames-required-aux"},
        {"zsl-depth-render", "extra-frames-required-pri"},
        {"zsl-depth-render", "extra-frames-required-aux"},
        {"bestshot", "frames-required"},
        {"bestshot", "frames-required-pre"},
        {"bestshot", "frames-required-post"},
        {"blink-avoidance", "frames-required"},
        {"blink-avoidance", "frames-required-pre"},
        {"blink-avoidance", "frames-required-post"},
        {"super-night", "frames-required"},
        {"auto-capture", "frames-required"},
    };
    constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();
    constexpr int32_t kInt32Min = std::numeric_limits<int32_t>::min();
    // Two values inside the range, its ends 0 and the limit, and four outside: one step beyond
    // each end and the two int32 extremes.
    const int32_t values[] = {0, kKyvFrameCountMax, kKyvFrameCountMax + 1, kInt32Max, -1, kInt32Min};
    for (const auto& c : counts) {
        for (const int32_t value : values) {
            const std::string what = std::string(c.member) + " " + c.key + " " + std::to_string(value);
            // Adds the member, key and value to every failure in this scope, since the checks
            // below carry no text of their own.
            SCOPED_TRACE(what);
            // Parsed again for every value, because the steps below change the document in place.
            auto doc = parseDoc(kAllEnabled);
            rapidjson::Value& member = doc[c.member];
            // RapidJSON's operator[] requires the key to exist, so a key missing from the fixture
            // has to end the test before the next line uses it.
            ASSERT_TRUE(member.HasMember(c.key));
            // Replaces whatever the key held, so a list with one entry per imager would become a
            // single number.
            member[c.key].SetInt(value);
            // The HDR tables hold one EV per frame: as many as the count asks.
            if (std::string(c.member) == "hdr" && value >= 0 && value <= kKyvFrameCountMax) {
                // The new lists must come from this document's own allocator, which owns the
                // memory of the values they are put into.
                auto& a = doc.GetAllocator();
                // Builds a new list on each call. Assigning a RapidJSON value moves it and leaves
                // the source null, so one list could fill only the first of the places below. A
                // count of 0 gives an empty list. The range check on the enclosing condition
                // matters here: with the int32 maximum this loop would try to build over two
                // thousand million entries.
                auto evs = [&a, value] {
                    rapidjson::Value list(rapidjson::kArrayType);
                    for (int32_t i = 0; i < value; ++i) list.PushBack(0, a);
                    return list;
                };
                member["frame-ev-default"] = evs();
                // The blue-sky table would not fail the section if its rows had the wrong length,
                // but it is resized with the others so that all the tables match the count.
                for (const char* table : {"frame-ev-auto-lux", "frame-ev-auto-bluesky-lux", "frame-ev-on-lux"}) {
                    for (auto& row : member[table].GetArray()) row["ev"] = evs();
                }
            }
            const bool inRange = value >= 0 && value <= kKyvFrameCountMax;
            // Created after the document has been prepared, so it holds only what the parse logs.
            LogCollector log(ANDROID_LOG_ERROR);
            auto sm = parse(doc);
            EXPECT_EQ(sm != nullptr, inRange);
            // A refused count gives exactly two lines, the range check's and the section's. This
            // holds for "hdr" too: its tables keep their original length when the count is out of
            // range, and still no line about a mismatched EV list may appear between the two.
            const std::vector<std::string> refused = {
                std::string("KyvJsonUtils: readInRange: \"") + c.key + "\" is " + std::to_string(value) +
                        ", outside 0.." + std::to_string(kKyvFrameCountMax) + " for imager 0",
                kSectionFailed};
            EXPECT_EQ(log.lines(), inRange ? std::vector<std::string>{} : refused);
        }
    }
    // The limit is kept as read.
    auto doc = parseDoc(kAllEnabled);
    // Two counts are read back as samples, because the loop above checks only that a record is
    // returned. They belong to different members, so a limit applied by clamping or dropped in one
    // of them would show.
    doc["depth-render"]["extra-frames-required-pri"].SetInt(kKyvFrameCountMax);
    doc["blink-avoidance"]["frames-required-post"].SetInt(kKyvFrameCountMax);
    auto sm = parse(doc);
    ASSERT_NE(sm, nullptr);
    EXPECT_EQ(sm->depthRenderConfig.extraFramesRequiredPri, kKyvFrameCountMax);
    EXPECT_EQ(sm->blinkAvoidanceConfig.framesRequiredPost, kKyvFrameCountMax);
}

// The fusion's "alt-frames-required" is kept only (no capture counts frames
// by it): any 32-bit value is read and kept.
TEST(KyvStateMachineConfigTest, ParseJson_WhenTheAltFrameCountIsAnyInt32_ReadsIt) {
    // The list crosses kKyvFrameCountMax on purpose: the limit + 1, which fails for the other
    // frame counts, must be read here.
    for (const int32_t value : {std::numeric_limits<int32_t>::min(), -1, 0, kKyvFrameCountMax, kKyvFrameCountMax + 1,
                                std::numeric_limits<int32_t>::max()}) {
        SCOPED_TRACE(std::to_string(value));
        auto doc = parseDoc(kAllEnabled);
        ASSERT_TRUE(doc["pscs-fusion"].HasMember("alt-frames-required"));
        doc["pscs-fusion"]["alt-frames-required"].SetInt(value);
        LogCollector log(ANDROID_LOG_ERROR);
        auto sm = parse(doc);
        ASSERT_NE(sm, nullptr);
        EXPECT_EQ(sm->pscsFusionConfig.altFramesRequired, value);
        // A value that is merely kept must not raise an error either, so the log is checked as
        // well as the record.
        EXPECT_TRUE(log.lines().empty()) << ::testing::PrintToString(log.lines());
    }
}

// Retry counts: each retry waits a delay, so a count past the limit would
// keep a job open long after its capture; any count below it, negative ones
// included (no retry), is read.
TEST(KyvStateMachineConfigTest, ParseJson_WhenARetryCountIsAtOrBeyondItsLimit_ReadsItOrNamesTheKey) {
    // Besides the members' own counts there are two keys at the top level of the section; their
    // member is null and the key is looked up in the root.
    const struct {
        const char* member;  // null: the section's own key
        const char* key;
    } retries[] = {
        {nullptr, "request-filter-retries"}, {nullptr, "cache-wait-retries"},
        {"normal", "request-filter-retries"}, {"enhance-normal", "request-filter-retries"},
        {"normal-onDemand", "request-filter-retries"}, {"hdr", "request-filter-retries"},
        {"zodarize", "request-filter-retries"}, {"flash", "request-filter-retries"},
        {"low-light-frame-stack", "request-filter-retries"}, {"pscs-fusion", "request-filter-retries"},
        {"depth-render", "request-filter-retries"}, {"bestshot", "request-filter-retries"},
        {"blink-avoidance", "request-filter-retries"}, {"super-night", "request-filter-retries"},
        {"auto-capture", "request-filter-retries"},
    };
    // The same pattern as for the frame counts, but only two of the six values are refused here,
    // the limit + 1 and the int32 maximum, because there is no lower limit.
    const int32_t values[] = {0, kKyvRetryCountMax, kKyvRetryCountMax + 1, std::numeric_limits<int32_t>::max(), -1,
                              std::numeric_limits<int32_t>::min()};
    for (const auto& c : retries) {
        for (const int32_t value : values) {
            SCOPED_TRACE(std::string(c.member != nullptr ? c.member : "section") + " " + c.key + " " +
                         std::to_string(value));
            auto doc = parseDoc(kAllEnabled);
            // The cast gives both branches of the conditional the type Value&. The result is then
            // a reference into doc, so SetInt below changes the document itself; RapidJSON values
            // cannot be copied by plain construction.
            rapidjson::Value& object = c.member != nullptr ? doc[c.member] : static_cast<rapidjson::Value&>(doc);
            ASSERT_TRUE(object.HasMember(c.key));
            object[c.key].SetInt(value);
            // Only the upper end is tested, so -1 and the int32 minimum count as in range.
            const bool inRange = value <= kKyvRetryCountMax;
            LogCollector log(ANDROID_LOG_ERROR);
            auto sm = parse(doc);
            EXPECT_EQ(sm != nullptr, inRange);
            // The range in the message starts at the int32 minimum: the same range check is used
            // as for the frame counts, with a lower bound that no int32 can fall below.
            const std::vector<std::string> refused = {
                std::string("KyvJsonUtils: readInRange: \"") + c.key + "\" is " + std::to_string(value) +
                        ", outside " + std::to_string(std::numeric_limits<int32_t>::min()) + ".." +
                        std::to_string(kKyvRetryCountMax) + " for imager 0",
                kSectionFailed};
            EXPECT_EQ(log.lines(), inRange ? std::vector<std::string>{} : refused);
        }
    }
}

// Retry delays: each is a message's delay on the engine's clock, so a delay
// near the int64 limit would put its due time past the clock's end, and a
// long one keeps the job open for every retry. A delay of 0 or less posts
// the retry at once and is read.
TEST(KyvStateMachineConfigTest, ParseJson_WhenARetryDelayIsAtOrBeyondItsLimit_ReadsItOrNamesTheKey) {
    // Delays are 64-bit values, so the extremes here are those of int64; 0, -1 and the minimum are
    // all read.
    const int64_t values[] = {0,  kKyvRetryDelayMaxUs, kKyvRetryDelayMaxUs + 1, std::numeric_limits<int64_t>::max(),
                              -1, std::numeric_limits<int64_t>::min()};
    for (const char* key : {"req-filter-retries-delay-us", "cache-wait-timeout-us"}) {
        for (const int64_t value : values) {
            SCOPED_TRACE(std::string(key) + " " + std::to_string(value));
            auto doc = parseDoc(kAllEnabled);
            ASSERT_TRUE(doc.HasMember(key));
            // SetInt would cut the extremes down to 32 bits, and the test would then check other
            // values than the ones it names.
            doc[key].SetInt64(value);
            const bool inRange = value <= kKyvRetryDelayMaxUs;
            LogCollector log(ANDROID_LOG_ERROR);
            auto sm = parse(doc);
            // Fatal, unlike in the retry count test, because the record is used in the next step.
            ASSERT_EQ(sm != nullptr, inRange);
            if (inRange) {
                // Picks the field that belongs to the key. The two keys are read in the same way,
                // so a mix-up of their fields would show only here, where the value is compared.
                // It is kept in microseconds, without conversion.
                EXPECT_EQ(std::string(key) == "cache-wait-timeout-us" ? sm->cacheWaitTimeoutUs
                                                                     : sm->reqFilterRetriesDelayUs,
                          value);
            }
            const std::vector<std::string> refused = {
                    std::string("KyvJsonUtils: readInRange: \"") + key + "\" is " + std::to_string(value) +
                            ", outside " + std::to_string(std::numeric_limits<int64_t>::min()) + ".." +
                            std::to_string(kKyvRetryDelayMaxUs) + " for imager 0",
                    kSectionFailed};
            // The same expectation serves both outcomes: an accepted delay logs no error at all, a
            // refused one logs its range line and then the section's line.
            EXPECT_EQ(log.lines(), inRange ? std::vector<std::string>{} : refused);
        }
    }
}

TEST(KyvStateMachineConfigTest, ParseJson_WhenNotAnObject_FailsWithItsMessage) {
    LogCollector log;
    // An array is valid JSON, so the parser accepts it and the refusal comes from the section's
    // reader.
    auto doc = parseDoc("[1, 2]");
    EXPECT_EQ(parse(doc), nullptr);
    EXPECT_EQ(log.count("KYV_SMConfig: parseJson: Object type expected but not found"), 1u);
}

TEST(KyvStateMachineConfigTest, DebugLogInfo_WhenConfigurationDumpIsOn_LogsTheRecord) {
    auto doc = parseDoc(kAllEnabled);
    LogCollector log;
    // A process-wide setting, so it is switched on only around the parse. It goes back to 0 before
    // the first ASSERT: a failing ASSERT leaves the test at once, and the dump would otherwise
    // stay on for the tests that run after this one.
    gKyvLogDD = 0x200000;
    auto sm = parse(doc);
    gKyvLogDD = 0;
    ASSERT_NE(sm, nullptr);
    const auto lines = log.lines();
    // Fatal, because the checks below index the lines. The count also shows that the parse logs
    // nothing besides the dump.
    ASSERT_EQ(lines.size(), 4u);
    // Calling rfind with position 0 tests whether the line starts with the given text. The rest of
    // this long line is left unchecked, so fields added at its end do not break the test. The two
    // retry counts in it differ, 2 for the section and 3 for the normal member, which shows that
    // they are not mixed up.
    EXPECT_EQ(lines[0].rfind("KYV_SMConfig: DEBUG_logInfo: timeLimit: 3000,requestFilterRetries: 2, "
                             "normalConfig.filterRetries: 3, normalConfig.preTouchTimeLimit: 200000000,",
                             0),
              0u);
    // The numbers have six decimals and each entry is followed by a comma and a space, the last
    // one included, so the trailing separator is part of the expected text.
    EXPECT_EQ(lines[1], "KYV_SMConfig: DEBUG_logInfo: EV[0]=-2.000000, EV[1]=0.000000, EV[2]=2.000000, ");
    EXPECT_EQ(lines[2], "KYV_SMConfig: DEBUG_logInfo: gain[0]=0.000000 exp[0]=0.000000, gain[1]=2.000000 "
                        "exp[1]=10000000.000000, gain[2]=8.000000 exp[2]=33000000.000000, ");
    // The flag is printed as the number 1, not as a word, and this line ends without a separator,
    // unlike the two before it.
    EXPECT_EQ(lines[3],
              "KYV_SMConfig: DEBUG_logInfo: lowlightFusionConfig(framesRequired=4, filterRetries=1, useReprocess=1)");
}

}  // namespace
}  // namespace kyv
