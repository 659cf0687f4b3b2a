// Tests of the stream-mode sizing sections.
#include "Kyv_Mode_config_t.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KyvLogCollector.h"
#include "KyvTestJson.h"
#include "android/log.h"

namespace kyv {
namespace {

using test::LogCollector;
using test::parseDoc;

// The threshold is given in milliseconds and held in nanoseconds: 25 becomes 25000000. Without the
// key it is 10 ms, or 10000000. An explicit 0 is kept and not taken for a missing key.
TEST(KyvModeConfigTest, ParseJson_WhenThresholdVaries_HoldsItInNanoseconds) {
    const std::string kSizes = R"("ringbuffer-max-size": [12, 16], "framehist-max-size": 40,
        "rb-non-fullframe-entry-size": 6, "topscore-based-frame-sel": true)";
    struct Case {
        std::string json;
        int32_t imager;
        bool ok;
        // Has no meaning for a refused row, where it is left at 0.
        int64_t thresholdNs;
    } cases[] = {
        {"{" + kSizes + "}", 0, true, 10000000},
        {"{" + kSizes + R"(, "ts-frame-thresh-ms": 0})", 0, true, 0},
        {"{" + kSizes + R"(, "ts-frame-thresh-ms": 25})", 1, true, 25000000},
        // An optional key that does not read keeps the default.
        {"{" + kSizes + R"(, "ts-frame-thresh-ms": "25"})", 0, true, 10000000},
        {R"({"ringbuffer-max-size": 12})", 0, false, 0},
    };
    for (const Case& c : cases) {
        LogCollector log;
        auto doc = parseDoc(c.json);
        auto record = Kyv_Mode_config_t::parseJson(doc, c.imager);
        ASSERT_EQ(record != nullptr, c.ok) << c.json;
        if (record) {
            EXPECT_EQ(record->tsFrameThreshNs, c.thresholdNs) << c.json;
            // The ring size is the one list in the text, so it shows that the imager picks the
            // entry: 12 for 0 and 16 for 1.
            EXPECT_EQ(record->ringBufferMaxSize, c.imager == 0 ? 12 : 16);
            EXPECT_TRUE(record->topScoreBasedFrameSel);
        } else {
            // The last row lacks three required keys, yet the section's own line is written once,
            // not once per key.
            EXPECT_EQ(log.count("KyvModeConfig: parseJson: failed to parse all buffers config"), 1u) << c.json;
        }
    }
}

// Each size lies at or below its maximum; past it the ring or the history
// would grow with the stream, and the key's line says so. The ring sizes may
// be 0 or negative (the ring buffer refuses a ring of fewer than 1 full
// entries when the stream opens); a negative frame-history size, a huge
// unsigned limit, fails too.
TEST(KyvModeConfigTest, ParseJson_WhenASizeIsAtOrBeyondItsBounds_LoadsOrFailsWithTheKeysLine) {
    // One value for one key, with the limits that key is held to. Both limits are inclusive, and
    // they also supply the numbers expected in the error line.
    struct Case {
        const char* key;
        int64_t value;
        int64_t min;
        int32_t max;
    };
    // Each key is tried at its maximum and one above it. The ring sizes have INT32_MIN as lower
    // limit, so only a value that is too large can be refused; the frame history starts at 0, so
    // -1 fails as well.
    const Case cases[] = {
        {"ringbuffer-max-size", 0, INT32_MIN, kKyvRingSizeMax},
        {"ringbuffer-max-size", kKyvRingSizeMax, INT32_MIN, kKyvRingSizeMax},
        {"ringbuffer-max-size", kKyvRingSizeMax + 1, INT32_MIN, kKyvRingSizeMax},
        {"ringbuffer-max-size", INT32_MAX, INT32_MIN, kKyvRingSizeMax},
        {"ringbuffer-max-size", -1, INT32_MIN, kKyvRingSizeMax},
        {"ringbuffer-max-size", INT32_MIN, INT32_MIN, kKyvRingSizeMax},
        {"rb-non-fullframe-entry-size", 0, INT32_MIN, kKyvRingSizeMax},
        {"rb-non-fullframe-entry-size", kKyvRingSizeMax, INT32_MIN, kKyvRingSizeMax},
        {"rb-non-fullframe-entry-size", kKyvRingSizeMax + 1, INT32_MIN, kKyvRingSizeMax},
        {"rb-non-fullframe-entry-size", INT32_MAX, INT32_MIN, kKyvRingSizeMax},
        {"rb-non-fullframe-entry-size", -1, INT32_MIN, kKyvRingSizeMax},
        {"rb-non-fullframe-entry-size", INT32_MIN, INT32_MIN, kKyvRingSizeMax},
        {"framehist-max-size", 0, 0, kKyvFrameHistSizeMax},
        {"framehist-max-size", kKyvFrameHistSizeMax, 0, kKyvFrameHistSizeMax},
        {"framehist-max-size", kKyvFrameHistSizeMax + 1, 0, kKyvFrameHistSizeMax},
        {"framehist-max-size", -1, 0, kKyvFrameHistSizeMax},
        {"framehist-max-size", INT32_MIN, 0, kKyvFrameHistSizeMax},
    };
    for (const Case& c : cases) {
        const std::string value = std::to_string(c.value);
        SCOPED_TRACE(std::string(c.key) + " " + value);
        // A text in which every key is valid; one value is then replaced, so any refusal comes
        // from that value.
        std::string json = R"({"ringbuffer-max-size": 10, "framehist-max-size": 30,
            "rb-non-fullframe-entry-size": 8, "topscore-based-frame-sel": false})";
        // The quotes, colon and space must match the text above exactly, since the search below
        // relies on finding it.
        const std::string key = std::string("\"") + c.key + "\": ";
        const size_t at = json.find(key) + key.size();
        // Replaces from the first character of the value up to the next comma or brace. For
        // "framehist-max-size" and -1, the "30" is cut out and "-1" put in its place, leaving the
        // comma.
        json.replace(at, json.find_first_of(",}", at) - at, value);
        LogCollector errors(ANDROID_LOG_ERROR);
        auto doc = parseDoc(json);
        auto record = Kyv_Mode_config_t::parseJson(doc, 0);
        if (c.value >= c.min && c.value <= c.max) {
            ASSERT_NE(record, nullptr);
            // Selects the member filled from the key under test; the last branch stands for
            // "rb-non-fullframe-entry-size".
            const int32_t read = std::string(c.key) == "ringbuffer-max-size"   ? record->ringBufferMaxSize
                                 : std::string(c.key) == "framehist-max-size" ? record->frameHistMaxSize
                                                                               : record->rbNonFullframeEntrySize;
            EXPECT_EQ(read, c.value);
            // A value that is allowed but unusual, such as a ring size of -1, must not write an
            // error either.
            EXPECT_TRUE(errors.lines().empty()) << ::testing::PrintToString(errors.lines());
        } else {
            EXPECT_EQ(record, nullptr);
            // The range reader writes first, with the key, value, limits and imager, and then the
            // section adds its general line. For a history size of -1 the first line says "is -1,
            // outside 0.." followed by the maximum.
            EXPECT_EQ(errors.lines(),
                      (std::vector<std::string>{"KyvJsonUtils: readInRange: \"" + std::string(c.key) + "\" is " +
                                                        value + ", outside " + std::to_string(c.min) + ".." +
                                                        std::to_string(c.max) +
                                                        " for imager 0",
                                                "KyvModeConfig: parseJson: failed to parse all buffers config"}));
        }
    }
}

// A required key that is absent is named by the reader's line.
TEST(KyvModeConfigTest, ParseJson_WhenARequiredKeyIsMissing_NamesIt) {
    // Collects errors only; the other required keys are present, so the single missing one
    // accounts for both lines.
    LogCollector errors(ANDROID_LOG_ERROR);
    auto doc = parseDoc(R"({"ringbuffer-max-size": 10, "rb-non-fullframe-entry-size": 8,
        "topscore-based-frame-sel": false})");
    EXPECT_EQ(Kyv_Mode_config_t::parseJson(doc, 0), nullptr);
    EXPECT_EQ(errors.lines(),
              (std::vector<std::string>{"KyvJsonUtils: parseJson: Error: missing JSON value: framehist-max-size",
                                        "KyvModeConfig: parseJson: failed to parse all buffers config"}));
}

}  // namespace
}  // namespace kyv
