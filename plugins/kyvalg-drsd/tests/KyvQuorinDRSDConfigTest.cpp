// Tests of the DRSD configuration record: reading "quorin-drsd", its parameter sets and its weight table.
#include "Kyv_QuorinDRSD_config_t.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "KyvLogCollector.h"
#include "KyvScopedDebugMask.h"
#include "KyvTestJson.h"
#include "android/log.h"

namespace kyv {
namespace {

// Builds JSON text from small helpers, passes the parsed document to
// Kyv_QuorinDRSD_config_t::parseJson and checks the returned record or the collected log lines.
// Each generated value encodes its key's position and its set, so a value stored in the wrong
// field or set shows up. The key list here is separate from the parser's own table, so a wrong
// field there is not repeated in the expectation. Log collectors are created after the document is
// parsed and before parseJson runs, so they catch the lines of that call.
constexpr const char* kFailed = "KYV_AlgInterface_QuorinDRSD: parseJson: Failed to fully parse JSON node";

// The keys of a parameter set, whether each is an integer, and where it lands.
struct SetKey {
    const char* key;
    bool isInt;
    // Returning double lets integer and float fields share one comparison; widening either type to
    // double loses nothing.
    std::function<double(const Kyv_yhist_sd_params&)> field;
};

const std::vector<SetKey>& setKeys() {
    // Built once, on the first call. The order matters, because the index of a key is part of the
    // value that paramSet writes and the tests expect.
    static const std::vector<SetKey> keys = {
        {"luma-target", true, [](const Kyv_yhist_sd_params& p) { return p.lumaTarget; }},
        {"left-limit", true, [](const Kyv_yhist_sd_params& p) { return p.leftLimit; }},
        {"right-limit", true, [](const Kyv_yhist_sd_params& p) { return p.rightLimit; }},
        {"high-peak-thr", false, [](const Kyv_yhist_sd_params& p) { return p.highPeakThr; }},
        {"left-peak-high-cdf-thr", false, [](const Kyv_yhist_sd_params& p) { return p.leftPeakHighCdfThr; }},
        {"left-tolerance", true, [](const Kyv_yhist_sd_params& p) { return p.leftTolerance; }},
        {"right-tolerance", true, [](const Kyv_yhist_sd_params& p) { return p.rightTolerance; }},
        {"left-cdf-thr", false, [](const Kyv_yhist_sd_params& p) { return p.leftCdfThr; }},
        {"right-cdf-thr", false, [](const Kyv_yhist_sd_params& p) { return p.rightCdfThr; }},
        {"high-cdf-thr", false, [](const Kyv_yhist_sd_params& p) { return p.highCdfThr; }},
        {"sat-position", true, [](const Kyv_yhist_sd_params& p) { return p.satPosition; }},
        {"sat-threshold", false, [](const Kyv_yhist_sd_params& p) { return p.satThreshold; }},
        {"dark-threshold", false, [](const Kyv_yhist_sd_params& p) { return p.darkThreshold; }},
        {"weighted-sum-threshold", false, [](const Kyv_yhist_sd_params& p) { return p.weightedSumThreshold; }},
    };
    return keys;
}

// Value of key number i in a set: distinct per key and set; floats carry a half.
double keyValue(size_t i, int base, bool isInt) {
    // With base 10 the first key, an integer, gets 10 and the last, a float at index 13, gets
    // 23.5; with base 100 they get 100 and 113.5, so the two sets do not overlap. A half is exact
    // in binary, which allows the exact comparison after the trip through float.
    return base + static_cast<double>(i) + (isInt ? 0.0 : 0.5);
}

std::string paramSet(int base, const char* skip = nullptr) {
    std::string json = "{";
    for (size_t i = 0; i < setKeys().size(); ++i) {
        const SetKey& k = setKeys()[i];
        // Compares the text, not the pointers, so a name from any source can be left out.
        if (skip != nullptr && std::string(skip) == k.key) continue;
        // Tests what has been written rather than i, since leaving out the first key would
        // otherwise put a comma right after the brace.
        if (json.size() > 1) json += ",";
        const double v = keyValue(i, base, k.isInt);
        // Integers are written without a fraction, as 10 and not 10.000000, so that the JSON holds
        // an integer number for integer fields.
        json += "\"" + std::string(k.key) + "\":" + (k.isInt ? std::to_string(static_cast<int>(v)) : std::to_string(v));
    }
    return json + "}";
}

// Weight i is i / 4.
std::string weights(size_t count) {
    std::string json = "[";
    // Quarters fit in the six decimals of std::to_string, so nothing is rounded: weight 255 is
    // written as 63.750000. A count of 0 gives an empty list.
    for (size_t i = 0; i < count; ++i) json += (i ? "," : "") + std::to_string(static_cast<double>(i) / 4.0);
    return json + "]";
}

std::string section(const std::string& outdoor, const std::string& indoor, const std::string& table,
                    const char* lux = "1000") {
    // All arguments are pasted in as raw JSON, which lets a test pass a wrong type, a number out
    // of range or a list per imager in place of the usual value.
    return std::string(R"({"enable": true, "lux-outdoor": )") + lux + R"(, "color-temp-outdoor": 5000, )" +
           R"("param-outdoor": )" + outdoor + R"(, "param-indoor": )" + indoor +
           R"(, "hist-weight-table": )" + table + "}";
}

std::string goodSection() {
    return section(paramSet(10), paramSet(100), weights(KYV_YHIST_BIN_COUNT));
}

TEST(KyvQuorinDRSDConfigTest, ParseJson_WhenComplete_FillsBothSetsKeyByKey) {
    auto doc = test::parseDoc(goodSection());
    ASSERT_FALSE(doc.HasParseError());
    auto record = Kyv_QuorinDRSD_config_t::parseJson(doc, 0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->algorithmId, KYV_ALGO_DRSD);
    EXPECT_EQ(record->luxOutdoor, 1000);
    EXPECT_EQ(record->colorTempOutdoor, 5000);
    EXPECT_EQ(record->activeMode.load(), 1);
    for (size_t i = 0; i < setKeys().size(); ++i) {
        const SetKey& k = setKeys()[i];
        EXPECT_DOUBLE_EQ(k.field(record->paramOutdoor), keyValue(i, 10, k.isInt)) << k.key;
        EXPECT_DOUBLE_EQ(k.field(record->paramIndoor), keyValue(i, 100, k.isInt)) << k.key;
    }
    for (size_t i = 0; i < KYV_YHIST_BIN_COUNT; ++i) {
        EXPECT_FLOAT_EQ(record->paramOutdoor.histWeightTable[i], static_cast<float>(i) / 4.0f) << i;
        // The document holds one table only, so this shows that the indoor set received its copy.
        EXPECT_FLOAT_EQ(record->paramIndoor.histWeightTable[i], static_cast<float>(i) / 4.0f) << i;
    }
}

TEST(KyvQuorinDRSDConfigTest, ParseJson_WhenAnySetKeyMissing_GivesNoRecord) {
    for (const SetKey& k : setKeys()) {
        // Each key is left out of one set while the other stays complete, so a key required in
        // only one of them would be noticed.
        for (bool inIndoor : {true, false}) {
            auto doc = test::parseDoc(inIndoor ? section(paramSet(10), paramSet(100, k.key), weights(256))
                                      : section(paramSet(10, k.key), paramSet(100), weights(256)));
            test::LogCollector log(ANDROID_LOG_ERROR);
            EXPECT_EQ(Kyv_QuorinDRSD_config_t::parseJson(doc, 0), nullptr) << k.key << " indoor " << inIndoor;
            // A missing key only lowers the success flag; parsing goes on to its end, and the
            // closing line appears once however many values failed.
            EXPECT_EQ(log.count(kFailed), 1u) << k.key;
        }
    }
}

TEST(KyvQuorinDRSDConfigTest, ParseJson_WhenWeightTableIsLongerThanTheBinsOrNoList_GivesNoRecord) {
    // 257 is one more than the bins, the smallest length to be refused; the second entry is a bare
    // number instead of a list.
    const std::string tables[] = {weights(257), "0.5"};
    for (const auto& table : tables) {
        auto doc = test::parseDoc(section(paramSet(10), paramSet(100), table));
        test::LogCollector log(ANDROID_LOG_ERROR);
        EXPECT_EQ(Kyv_QuorinDRSD_config_t::parseJson(doc, 0), nullptr) << table.size();
        EXPECT_EQ(log.count(kFailed), 1u) << table.size();
        EXPECT_EQ(log.count("KYV_AlgInterface_QuorinDRSD: parseJson: hist-weight-table must be a list of at most "
                            "256 numbers"),
                  1u)
                << table.size();
    }
    // Without the table at all: only the failed-parse line.
    auto doc = test::parseDoc(goodSection());
    doc.RemoveMember("hist-weight-table");
    test::LogCollector log(ANDROID_LOG_ERROR);
    EXPECT_EQ(Kyv_QuorinDRSD_config_t::parseJson(doc, 0), nullptr);
    // Comparing the whole list, not one count, also proves that the message about the table's
    // length stays away when the key is absent.
    EXPECT_EQ(log.lines(), std::vector<std::string>{kFailed});
}

TEST(KyvQuorinDRSDConfigTest, ParseJson_WhenWeightTableIsShorterThanTheBins_WeighsTheRestZero) {
    // 255 leaves just the last bin without a weight, and 0 shows that an empty list is accepted. A
    // count of 1 also gives an all-zero table, since weight 0 is itself 0.
    for (const size_t count : {size_t{255}, size_t{1}, size_t{0}}) {
        auto doc = test::parseDoc(section(paramSet(10), paramSet(100), weights(count)));
        auto record = Kyv_QuorinDRSD_config_t::parseJson(doc, 0);
        ASSERT_NE(record, nullptr) << count;
        for (size_t i = 0; i < KYV_YHIST_BIN_COUNT; ++i) {
            // The zeros past count must hold in both sets, because the copy takes the whole array
            // and not just the weights that were read.
            const float expected = i < count ? static_cast<float>(i) / 4.0f : 0.0f;
            EXPECT_FLOAT_EQ(record->paramOutdoor.histWeightTable[i], expected) << count << " bin " << i;
            EXPECT_FLOAT_EQ(record->paramIndoor.histWeightTable[i], expected) << count << " bin " << i;
        }
    }
}

TEST(KyvQuorinDRSDConfigTest, ParseJson_WhenSectionOrSetRefused_GivesNoRecordWithItsMessage) {
    // A refused section or set ends the run with its own message. The last case differs: its lux
    // value only lowers the flag, so the closing line is expected instead.
    struct Case {
        std::string json;
        const char* line;  // null: nothing at error level
    } cases[] = {
        {"[1]", "KYV_AlgInterface_QuorinDRSD: parseJson: Object type expected but not found"},
        {R"({"enable": false, "lux-outdoor": 1000})", nullptr},
        {R"({"lux-outdoor": 1000})", nullptr},
        {R"({"enable": true, "lux-outdoor": 1000, "color-temp-outdoor": 5000, "param-indoor": {}})",
         "KYV_AlgInterface_QuorinDRSD: parseJson: Error: missing JSON value: param-outdoor"},
        {section("[]", paramSet(100), weights(256)),
         "KYV_AlgInterface_QuorinDRSD: parseJson: paramOutDoor Object type expected but not found"},
        {R"({"enable": true, "lux-outdoor": 1000, "color-temp-outdoor": 5000, "param-outdoor": )" + paramSet(10) +
                 "}",
         "KYV_AlgInterface_QuorinDRSD: parseJson: Error: missing JSON value: param-indoor"},
        {section("[4, " + paramSet(10) + "]", paramSet(100), weights(256)),
         "KYV_AlgInterface_QuorinDRSD: parseJson: paramOutDoor Object type expected but not found"},
        // A set is one object, not a list of one per imager.
        {section("[" + paramSet(10) + "," + paramSet(20) + "]", paramSet(100), weights(256)),
         "KYV_AlgInterface_QuorinDRSD: parseJson: paramOutDoor Object type expected but not found"},
        {section(paramSet(10), "[" + paramSet(100) + "]", weights(256)),
         "KYV_AlgInterface_QuorinDRSD: parseJson: paramInDoor Object type expected but not found"},
        {section(paramSet(10), "3", weights(256)),
         "KYV_AlgInterface_QuorinDRSD: parseJson: paramInDoor Object type expected but not found"},
        {section(paramSet(10), paramSet(100), weights(256), "70000"), kFailed},  // lux beyond 16 bits
    };
    for (const auto& c : cases) {
        auto doc = test::parseDoc(c.json);
        test::LogCollector log(ANDROID_LOG_ERROR);
        EXPECT_EQ(Kyv_QuorinDRSD_config_t::parseJson(doc, 0), nullptr) << c.json;
        if (c.line == nullptr) {
            // A section that is disabled, or does not say that it is enabled, gives null as well
            // but must not look like an error.
            EXPECT_TRUE(log.lines().empty()) << c.json;
        } else {
            EXPECT_EQ(log.count(c.line), 1u) << c.json;
        }
    }
}

TEST(KyvQuorinDRSDConfigTest, ParseJson_WhenValuesDifferByImager_TakesTheImagersEntry) {
    // One full table per imager, nested in an outer list. Both are equal, so this checks that the
    // nested form is accepted, not which of the two was taken.
    const std::string perImagerTable = "[" + weights(256) + "," + weights(256) + "]";
    std::string perImagerOutdoor = paramSet(10);
    const std::string lumaTarget = "\"luma-target\":10";
    // Relies on paramSet(10) writing exactly this text for its first key. With another base find
    // would give npos, and replace would throw std::out_of_range.
    perImagerOutdoor.replace(perImagerOutdoor.find(lumaTarget), lumaTarget.size(), "\"luma-target\":[10, 20]");
    // Mixes plain values with lists of two: a plain value serves both imagers, a list gives each
    // its own entry.
    std::string json = section(perImagerOutdoor, R"({"luma-target": [120, 90], "left-limit": 20, "right-limit": 200,
        "high-peak-thr": 0.1, "left-peak-high-cdf-thr": 0.2, "left-tolerance": 5, "right-tolerance": 5,
        "left-cdf-thr": 0.3, "right-cdf-thr": 0.3, "high-cdf-thr": 0.9, "sat-position": 250,
        "sat-threshold": [0.05, 0.08], "dark-threshold": 0.4, "weighted-sum-threshold": 0.5})",
                               perImagerTable, "[1000, 3000]");
    auto doc = test::parseDoc(json);
    ASSERT_FALSE(doc.HasParseError());
    auto first = Kyv_QuorinDRSD_config_t::parseJson(doc, 0);
    // The same document serves both calls, since parseJson takes the node as const and builds a
    // new record each time.
    auto second = Kyv_QuorinDRSD_config_t::parseJson(doc, 1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->luxOutdoor, 1000);
    EXPECT_EQ(first->paramOutdoor.lumaTarget, 10);
    EXPECT_EQ(first->paramIndoor.lumaTarget, 120);
    EXPECT_FLOAT_EQ(first->paramIndoor.satThreshold, 0.05f);
    EXPECT_EQ(second->luxOutdoor, 3000);
    EXPECT_EQ(second->paramOutdoor.lumaTarget, 20);
    EXPECT_EQ(second->paramIndoor.lumaTarget, 90);
    EXPECT_FLOAT_EQ(second->paramIndoor.satThreshold, 0.08f);
    EXPECT_FLOAT_EQ(second->paramIndoor.histWeightTable[255], 255.0f / 4.0f);
    // Index 2 lies past the two entries of each list: the record is refused rather than filled
    // from the first or last entry.
    EXPECT_EQ(Kyv_QuorinDRSD_config_t::parseJson(doc, 2), nullptr);
}

TEST(KyvQuorinDRSDConfigTest, DEBUG_logInfo_WhenDumpBitSet_LogsBothSetsSideBySide) {
    auto doc = test::parseDoc(goodSection());
    // Must be set before parseJson, which tests the mask itself once the record is complete.
    test::ScopedDebugMask mask(0x200000);
    // No level is given here, unlike in the error tests, because the dump is written at debug
    // level.
    test::LogCollector log;
    ASSERT_NE(Kyv_QuorinDRSD_config_t::parseJson(doc, 0), nullptr);
    // A head line, one line per key, 16 lines of weights.
    EXPECT_EQ(log.lines().size(), 1 + setKeys().size() + 16);
    EXPECT_EQ(log.count("KYV_AlgInterface_QuorinDRSD: DEBUG_logInfo: enable=1 lux-outdoor=1000 color-temp-outdoor=5000"),
              1u);
    EXPECT_EQ(log.count("KYV_AlgInterface_QuorinDRSD: DEBUG_logInfo: luma-target: outdoor=10 indoor=100"), 1u);
    // The last key has index 13, so its values are 10 + 13 + 0.5 and 100 + 13 + 0.5, printed with
    // the six decimals of %f. Finding it shows that the dump reached the end of the key table.
    EXPECT_EQ(log.count("KYV_AlgInterface_QuorinDRSD: DEBUG_logInfo: weighted-sum-threshold: outdoor=23.500000 "
                        "indoor=113.500000"),
              1u);
}

}  // namespace
}  // namespace kyv
