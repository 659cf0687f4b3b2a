// Tests of the full-frame section: the two streams, their texts and the slots they fill.
#include "Kyv_fullFrame_config_t.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KyvLogCollector.h"
#include "KyvTestJson.h"

namespace kyv {
namespace {

using test::LogCollector;
using test::parseDoc;

// Parses for imager 1, which mixes both forms of a value: a plain text such as "skip-2" applies as
// it stands, while ["smart", "no-skip"] gives its second entry. Each stream lands in the slot of
// its own type.
TEST(KyvFullFrameConfigTest, ParseJson_WhenBothStreamsRead_FillsColorAndAuxSlots) {
    auto doc = parseDoc(R"({
        "color": {"skipPattern": "skip-2", "captureResult": {"noiseReductionMode": "minimal", "edgeMode": "zsl"}},
        "aux": {"skipPattern": ["smart", "no-skip"], "captureResult": {"noiseReductionMode": "zsl", "edgeMode": "off"}}
    })");
    Kyv_fullFrame_config_t::Table table;
    ASSERT_TRUE(Kyv_fullFrame_config_t::parseJson(doc, 1, table));
    ASSERT_NE(table[KYV_STREAM_TYPE_COLOR], nullptr);
    ASSERT_NE(table[KYV_STREAM_TYPE_AUX], nullptr);
    // Slot 0 belongs to neither stream and has to stay empty, so code walking the table must
    // expect null entries.
    EXPECT_EQ(table[0], nullptr);
    const auto& color = *table[KYV_STREAM_TYPE_COLOR];
    EXPECT_EQ(color.skipPattern, KYV_SKIP_PATTERN_SKIP_2);
    EXPECT_EQ(color.captureRequest.noiseReductionModeSet, 1);
    // The two mode tables number their texts differently. Noise reduction maps "minimal" to 3 and
    // "zsl" to 4, while edge maps "zsl" to 3, so a number from one table must not be used for the
    // other.
    EXPECT_EQ(color.captureRequest.noiseReductionMode, 3);
    EXPECT_EQ(color.captureRequest.edgeModeSet, 1);
    EXPECT_EQ(color.captureRequest.edgeMode, 3);
    // The section has no auto-exposure key, so its flag stays 0, unlike the two modes read above.
    EXPECT_EQ(color.captureRequest.aeModeSet, 0);
    EXPECT_TRUE(color.captureRequest.needPreview);
    const auto& aux = *table[KYV_STREAM_TYPE_AUX];
    EXPECT_EQ(aux.skipPattern, KYV_SKIP_PATTERN_NO_SKIP);  // the second imager's text
    EXPECT_EQ(aux.captureRequest.noiseReductionMode, 4);
    EXPECT_EQ(aux.captureRequest.edgeMode, 0);
}

// Each refusal writes its own line and an error line naming the key.
TEST(KyvFullFrameConfigTest, ParseJsonStreamType_WhenTextsVary_ReadsOrRefusesNamingTheKey) {
    const std::string k = "KYV_FullFrameConfig: parseJsonStreamType: ";
    // Builds the closing line for a key whose text could not be read, so there is no text to show.
    auto notValid = [&k](const char* key, const char* what) {
        return k + "\"" + key + "\" is not a valid " + what + " for imager 0";
    };
    // A text that was read is named beside its key.
    auto textNotValid = [&k](const char* key, const char* text, const char* what) {
        return k + "\"" + key + "\" " + text + " is not a valid " + what + " for imager 0";
    };
    struct Case {
        const char* title;
        const char* json;
        std::vector<std::string> lines;  // the lines expected; none for a record
    };
    // The expected lines stand in the order they are written: first the failed read, then the
    // failed table lookup, then the line naming the key. The lookup still runs after a failed
    // read, so a missing "skipPattern" is reported as an undefined pattern with an empty name, and
    // the line ends in a space. With "noiseReductionMode" missing, the text still holds "smart"
    // from the skip pattern, which gives "undefined nr mode smart". If the kept text is known to
    // the next table, as "fast" is, the lookup passes and only the final parse check refuses.
    const Case cases[] = {
        {"valid", R"({"skipPattern": "default", "captureResult": {"noiseReductionMode": "off", "edgeMode": "fast"}})",
         {}},
        {"unknown skip pattern", R"({"skipPattern": "skip-4", "captureResult": {}})",
         {k + "undefined skip pattern skip-4", textNotValid("skipPattern", "skip-4", "skip pattern")}},
        {"skip pattern missing", R"({"captureResult": {}})",
         {k + "Error: missing JSON value: skipPattern", k + "undefined skip pattern ",
          notValid("skipPattern", "skip pattern")}},
        {"no capture result", R"({"skipPattern": "smart"})",
         {k + "Error: missing JSON value: captureResult", k + "Error: missing JSON value: captureResult"}},
        {"capture result not an object", R"({"skipPattern": "smart", "captureResult": 1})",
         {k + "Object type expected but not found", notValid("captureResult", "object")}},
        {"edge mode minimal", R"({"skipPattern": "smart", "captureResult": {"noiseReductionMode": "fast", "edgeMode": "minimal"}})",
         {k + "undefined edge mode minimal", textNotValid("edgeMode", "minimal", "edge mode")}},
        {"unknown nr mode", R"({"skipPattern": "smart", "captureResult": {"noiseReductionMode": "max", "edgeMode": "fast"}})",
         {k + "undefined nr mode max", textNotValid("noiseReductionMode", "max", "noise reduction mode")}},
        {"not an object", "[]", {k + "Object type expected but not found"}},
        // A failed read keeps the text read before it.
        {"edge mode missing after a mode both tables know",
         R"({"skipPattern": "smart", "captureResult": {"noiseReductionMode": "fast"}})",
         {k + "Error: missing JSON value: edgeMode", k + "Failed to fully parse JSON node"}},
        {"nr mode missing", R"({"skipPattern": "smart", "captureResult": {"edgeMode": "fast"}})",
         {k + "Error: missing JSON value: noiseReductionMode", k + "undefined nr mode smart",
          notValid("noiseReductionMode", "noise reduction mode")}},
        {"edge mode missing after minimal", R"({"skipPattern": "smart", "captureResult": {"noiseReductionMode": "minimal"}})",
         {k + "Error: missing JSON value: edgeMode", k + "undefined edge mode minimal",
          notValid("edgeMode", "edge mode")}},
    };
    for (const Case& c : cases) {
        LogCollector log;
        auto doc = parseDoc(c.json);
        auto record = Kyv_fullFrame_config_t::parseJsonStreamType(doc, 0);
        // An empty list of lines stands for success, so a record must be silent and a refusal must
        // write something.
        EXPECT_EQ(record != nullptr, c.lines.empty()) << c.title;
        // Whole lists are compared because the order matters and one row expects the same line
        // twice.
        EXPECT_EQ(log.lines(), c.lines) << c.title;
    }
}

// The color stream is parsed and stored before aux, and a failure in aux does not undo it. A
// caller that gets false can therefore find a partly filled table and must go by the return value,
// not by the slots.
TEST(KyvFullFrameConfigTest, ParseJson_WhenAuxFails_KeepsTheColorSlot) {
    const std::string kColor =
            R"("color": {"skipPattern": "smart", "captureResult": {"noiseReductionMode": "off", "edgeMode": "off"}})";
    // The first row has no aux key at all; in the second aux is present but its skip pattern "x"
    // is unknown. Each has its own line from parseJson, so the two causes can be told apart.
    struct Case {
        std::string json;
        const char* log;
    } cases[] = {
        {"{" + kColor + "}", "KYV_FullFrameConfig: parseJson: Error: missing JSON value: aux"},
        {"{" + kColor + R"(, "aux": {"skipPattern": "x"}})",
         "KYV_FullFrameConfig: parseJson: Error: parse JSON in Kyv_fullFrame_config_t::parseJsonStreamType("
         "params[\"aux\"], sensorIndex)"},
    };
    for (const Case& c : cases) {
        LogCollector log;
        auto doc = parseDoc(c.json);
        // A new table per row, since a color slot left from the row before would hide a failure to
        // fill it.
        Kyv_fullFrame_config_t::Table table;
        EXPECT_FALSE(Kyv_fullFrame_config_t::parseJson(doc, 0, table)) << c.json;
        EXPECT_NE(table[KYV_STREAM_TYPE_COLOR], nullptr) << c.json;
        EXPECT_EQ(table[KYV_STREAM_TYPE_AUX], nullptr) << c.json;
        EXPECT_EQ(log.count(c.log), 1u) << c.json;
    }
}

}  // namespace
}  // namespace kyv
