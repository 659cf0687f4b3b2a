// Tests of the model parameter records: reading the four model nodes, name conversions and capabilities.
#include "KyvMlModelParameters.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "KyvCapabilities.h"
#include "KyvLogCollector.h"
#include "KyvScopedDebugMask.h"
#include "KyvTestJson.h"
#include "android/log.h"

namespace kyv {
namespace {

// Holds each key the parse reads, as plain values instead of per-imager arrays, so index 0 gives a
// full record. Tests that vary a key edit a freshly parsed document, never this text.
const char* const kFixture = R"({
    "enabled": true, "exec-hw": "dsp", "exec-api": "snpe", "exec-version": "1.25.1", "exec-dim": "299x299",
    "exec-thresh": 0.4, "period-ms": 250, "priority": 1, "performance": 3
})";

// One model's record type seen through its base, with what sets it apart.
struct Model {
    // Prefix the record puts on its log lines; the tests build the expected messages from it.
    const char* tag;
    Kyv_algorithms_e id;
    // Key under which setCapabilities publishes the modes, read back with getIntArrCaps.
    int32_t capability;
    // Wraps each model's static parseJson, so one loop can drive all of them. The result converts
    // to a base pointer, and a null result stays null.
    std::function<std::shared_ptr<KyvMlModelParametersBase>(const rapidjson::Value&, int)> parseJson;
};

// The table is built on the first call and then shared by reference, so it doesn't depend on the
// initialization order of globals.
const std::vector<Model>& models() {
    static const std::vector<Model> all = {
        {"KyvMlModelInceptionParameters", KYV_ALGO_ML_INCEPTION, 47,
         [](const rapidjson::Value& v, int i) { return KyvMlModelInceptionParameters::parseJson(v, i); }},
        {"KyvMlModelSsdMobilenetParameters", KYV_ALGO_ML_SSD_MOBILENET, 48,
         [](const rapidjson::Value& v, int i) { return KyvMlModelSsdMobilenetParameters::parseJson(v, i); }},
        {"KyvMlModelHandsSsdParameters", KYV_ALGO_ML_HANDS, 49,
         [](const rapidjson::Value& v, int i) { return KyvMlModelHandsSsdParameters::parseJson(v, i); }},
        {"KyvMlModelGestureMV1Parameters", KYV_ALGO_ML_GESTURE, 53,
         [](const rapidjson::Value& v, int i) { return KyvMlModelGestureMV1Parameters::parseJson(v, i); }},
    };
    return all;
}

// Runs the same document through all four record types: the shared keys must read alike, while the
// algorithm id and the capability key must differ by model.
TEST(KyvMlModelParametersTest, ParseJson_WhenEnabled_EveryModelReadsTheSharedKeys) {
    auto doc = test::parseDoc(kFixture);
    for (const Model& m : models()) {
        auto record = m.parseJson(doc, 0);
        ASSERT_NE(record, nullptr) << m.tag;
        EXPECT_EQ(record->algorithmId, m.id) << m.tag;
        EXPECT_EQ(record->execHw, KYV_ML_EXEC_HW_DSP) << m.tag;
        EXPECT_EQ(record->execApi, KYV_ML_EXEC_API_SNPE) << m.tag;
        EXPECT_EQ(record->execVersion, "1.25.1") << m.tag;
        EXPECT_EQ(record->execDim, std::make_pair(299, 299)) << m.tag;
        EXPECT_FLOAT_EQ(record->threshold, 0.4f) << m.tag;
        // The key is in milliseconds and the field in nanoseconds: 250 * 1,000,000 = 250000000.
        EXPECT_EQ(record->periodNs, 250000000) << m.tag;
        EXPECT_EQ(record->priority, 1) << m.tag;
        EXPECT_EQ(record->performance, 3) << m.tag;
        // The fixture has no key for the buffer strategy, so a parse must leave it unset.
        EXPECT_EQ(record->bufferStrategy, KYV_ML_BUF_STRATEGY_UNSET) << m.tag;
        EXPECT_EQ(record->activeMode.load(), 1) << m.tag;
        EXPECT_EQ(record->algorithmMode.load(), 1) << m.tag;
        EXPECT_FALSE(record->boost) << m.tag;

        // A new store for each model, so a list found under the key can only come from this
        // record.
        auto caps = std::make_shared<KyvCapabilities>();
        record->setCapabilities(caps);
        auto list = caps->getIntArrCaps(m.capability);
        // Stops the test before the dereference below if nothing was published.
        ASSERT_NE(list, nullptr) << m.tag;
        EXPECT_EQ(*list, std::vector<int32_t>{1}) << m.tag;
    }
}

// Each key is required: losing one, or giving it the wrong type, costs the whole record. "enabled"
// is not in the list because its absence means a disabled model, not a failed read.
TEST(KyvMlModelParametersTest, ParseJson_WhenAnyKeyMissingOrMistyped_GivesNoRecord) {
    for (const char* key : {"exec-hw", "exec-api", "exec-version", "exec-dim", "exec-thresh", "period-ms",
                            "priority", "performance"}) {
        for (bool remove : {true, false}) {
            // Parsed again on each pass, since the edit below changes the document and would
            // otherwise add to the earlier ones.
            auto doc = test::parseDoc(kFixture);
            if (remove) {
                doc.RemoveMember(key);
            } else {
                // A boolean is neither a string nor a number, so this one value is the wrong type
                // for all eight keys.
                doc[key].SetBool(true);
            }
            for (const Model& m : models()) {
                // Scoped to a single parse, so the count of 1 can't include lines from another
                // model.
                test::LogCollector log(ANDROID_LOG_ERROR);
                EXPECT_EQ(m.parseJson(doc, 0), nullptr) << m.tag << " " << key;
                EXPECT_EQ(log.count(std::string(m.tag) + ": parseJson: Failed to fully parse JSON node"), 1u)
                        << m.tag << " " << key;
            }
        }
    }
}

// Separates two ways to get no record: a node that isn't an object logs an error, while a disabled
// model doesn't log that error. A missing "enabled" or the number 1 counts as disabled; only a
// boolean true enables.
TEST(KyvMlModelParametersTest, ParseJson_WhenNotObjectOrNotEnabled_GivesNoRecord) {
    struct Case {
        const char* json;
        bool objectError;
    } cases[] = {
        {R"("model")", true},
        {R"({"enabled": false, "exec-hw": "cpu"})", false},
        {R"({"exec-hw": "cpu"})", false},
        {R"({"enabled": 1, "exec-hw": "cpu"})", false},
    };
    for (const auto& c : cases) {
        auto doc = test::parseDoc(c.json);
        for (const Model& m : models()) {
            test::LogCollector log(ANDROID_LOG_ERROR);
            EXPECT_EQ(m.parseJson(doc, 0), nullptr) << m.tag << " " << c.json;
            EXPECT_EQ(log.count(std::string(m.tag) + ": parseJson: Object type expected but not found"),
                      c.objectError ? 1u : 0u)
                    << m.tag << " " << c.json;
        }
    }
}

// Reading is lenient: text without a number gives 0 and still yields a record. "1x2x3" splits into
// "1x2" and "3"; the left part stops at its first non-digit, giving {1, 3}. Without an x the one
// number serves both sides, so "300" gives {300, 300}.
TEST(KyvMlModelParametersTest, ParseJson_WhenExecDimVaries_SplitsAtTheLastX) {
    struct Case {
        const char* text;
        std::pair<int32_t, int32_t> dim;
    } cases[] = {
        {"224x224", {224, 224}},
        {"300", {300, 300}},
        {"640x480", {640, 480}},
        {"1x2x3", {1, 3}},
        {" 12abc x 7", {12, 7}},
        {"-5x+6", {-5, 6}},
        {"x", {0, 0}},
        {"abc", {0, 0}},
        {"", {0, 0}},
        {"99999999999x5", {0, 5}},        // beyond 32 bits: 0
        {"4096x-2147483648", {4096, -2147483648}},
    };
    for (const auto& c : cases) {
        auto doc = test::parseDoc(kFixture);
        // StringRef keeps the pointer without copying; the literals in the table outlive the
        // document.
        doc["exec-dim"].SetString(rapidjson::StringRef(c.text));
        auto record = KyvMlModelInceptionParameters::parseJson(doc, 0);
        ASSERT_NE(record, nullptr) << c.text;
        EXPECT_EQ(record->execDim, c.dim) << '"' << c.text << '"';
    }
}

// A side above 4096 would size the scaled input and its buffers: the read
// fails with a line naming the key.
TEST(KyvMlModelParametersTest, ParseJson_WhenAnExecDimSideIsAbove4096_FailsNamingTheKey) {
    // One side over the limit is enough, on either side of the x. 4097 is the first value refused,
    // as 4096 is accepted in the test above. The last text has no x, so its number applies to both
    // sides.
    for (const char* text : {"4097x224", "224x4097", "2147483647x-2147483648", "2147483647"}) {
        auto doc = test::parseDoc(kFixture);
        doc["exec-dim"].SetString(rapidjson::StringRef(text));
        test::LogCollector log(ANDROID_LOG_ERROR);
        EXPECT_EQ(KyvMlModelInceptionParameters::parseJson(doc, 0), nullptr) << text;
        // Exactly one line, even when both sides are too large.
        EXPECT_EQ(log.countContaining("\"exec-dim\" is "), 1u) << text;
    }
}

// An unknown name is milder than a missing key: the field becomes UNKNOWN, a warning is logged and
// the record survives. "SNPE" fails because names match by case.
TEST(KyvMlModelParametersTest, ParseJson_WhenNameUnknown_KeepsRecordWithUnknownValue) {
    auto doc = test::parseDoc(kFixture);
    doc["exec-hw"].SetString("npu");
    doc["exec-api"].SetString("SNPE");
    test::LogCollector log(ANDROID_LOG_WARN);
    auto record = KyvMlModelHandsSsdParameters::parseJson(doc, 0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->execHw, KYV_ML_EXEC_HW_UNKNOWN);
    EXPECT_EQ(record->execApi, KYV_ML_EXEC_API_UNKNOWN);
    EXPECT_EQ(log.count("KyvMlModelParametersBase: toEnumHw: exec HW npu not recognized"), 1u);
    EXPECT_EQ(log.count("KyvMlModelParametersBase: toEnumApi: exec API SNPE not recognized"), 1u);
}

TEST(KyvMlModelParametersTest, NameTables_WhenConvertedBothWays_MatchTheirEntries) {
    struct Hw {
        const char* name;
        KyvMlModelExecHw_e value;
    } hws[] = {{"cpu", KYV_ML_EXEC_HW_CPU}, {"gpu", KYV_ML_EXEC_HW_GPU}, {"dsp", KYV_ML_EXEC_HW_DSP}};
    for (const auto& h : hws) {
        EXPECT_EQ(KyvMlModelParametersBase::toEnumHw(h.name), h.value) << h.name;
        EXPECT_EQ(KyvMlModelParametersBase::toStringHw(h.value), h.name) << h.name;
    }
    struct Api {
        const char* name;
        KyvMlModelExecApi_e value;
    } apis[] = {{"snpe", KYV_ML_EXEC_API_SNPE}, {"android", KYV_ML_EXEC_API_ANDROID}, {"nnlib", KYV_ML_EXEC_API_NNLIB}};
    for (const auto& a : apis) {
        EXPECT_EQ(KyvMlModelParametersBase::toEnumApi(a.name), a.value) << a.name;
        EXPECT_EQ(KyvMlModelParametersBase::toStringApi(a.value), a.name) << a.name;
    }
    // Pins the table sizes, so an entry added without extending the lists above fails here.
    EXPECT_EQ(KyvMlModelParametersBase::mExecHwLut.size(), 3u);
    EXPECT_EQ(KyvMlModelParametersBase::mExecApiLut.size(), 3u);

    test::LogCollector log(ANDROID_LOG_WARN);
    // Values outside the tables fall back to a usable name, so the conversion doesn't round-trip:
    // UNKNOWN (-1) becomes "cpu", not an unknown name.
    EXPECT_EQ(KyvMlModelParametersBase::toStringHw(KYV_ML_EXEC_HW_UNKNOWN), "cpu");
    EXPECT_EQ(KyvMlModelParametersBase::toStringApi(static_cast<KyvMlModelExecApi_e>(7)), "snpe");
    EXPECT_EQ(log.count("KyvMlModelParametersBase: toStringHw: exec HW -1 not recognized"), 1u);
    EXPECT_EQ(log.count("KyvMlModelParametersBase: toStringApi: exec API 7 not recognized"), 1u);
}

// An array is indexed by the imager, a plain value applies to both. Index 0 meets "enabled" false
// and gives no record; index 1 takes "gpu", "300x200", 0.7 and 1, and shares "snpe" and the
// period.
TEST(KyvMlModelParametersTest, ParseJson_WhenValuesDifferByImager_TakesTheImagersEntry) {
    auto doc = test::parseDoc(R"({"enabled": [false, true], "exec-hw": ["cpu", "gpu"], "exec-api": "snpe",
                         "exec-version": "1.25.1", "exec-dim": ["224x224", "300x200"], "exec-thresh": [0.5, 0.7],
                         "period-ms": 100, "priority": 2, "performance": [4, 1]})");
    EXPECT_EQ(KyvMlModelGestureMV1Parameters::parseJson(doc, 0), nullptr);
    auto second = KyvMlModelGestureMV1Parameters::parseJson(doc, 1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->execHw, KYV_ML_EXEC_HW_GPU);
    EXPECT_EQ(second->execDim, std::make_pair(300, 200));
    EXPECT_FLOAT_EQ(second->threshold, 0.7f);
    EXPECT_EQ(second->performance, 1);
}

// A default-constructed record is disabled, so key 47, the one this model publishes under, must
// stay empty.
TEST(KyvMlModelParametersTest, SetCapabilities_WhenDisabledOrNoStore_PublishesNothing) {
    KyvMlModelInceptionParameters disabled;
    auto caps = std::make_shared<KyvCapabilities>();
    disabled.setCapabilities(caps);
    EXPECT_EQ(caps->getIntArrCaps(47), nullptr);

    auto doc = test::parseDoc(kFixture);
    auto record = KyvMlModelInceptionParameters::parseJson(doc, 0);
    ASSERT_NE(record, nullptr);
    std::shared_ptr<KyvCapabilities> none;
    // Passes by returning: a null store must be tolerated even by an enabled record.
    record->setCapabilities(none);
}

TEST(KyvMlModelParametersTest, DEBUG_logInfo_WhenModelLogBitSet_TracesAndDumpsOnParse) {
    auto doc = test::parseDoc(kFixture);
    // Has to be in place before the parse, which already writes the first two expected lines.
    test::ScopedDebugMask mask(0x200000, 0x80);  // the classifier's bit only
    test::LogCollector log;
    auto record = KyvMlModelInceptionParameters::parseJson(doc, 0);
    ASSERT_NE(record, nullptr);
    // Parses successfully but must add no line, since its log bit is not set; the exact comparison
    // below would show one.
    ASSERT_NE(KyvMlModelSsdMobilenetParameters::parseJson(doc, 0), nullptr);
    auto caps = std::make_shared<KyvCapabilities>();
    record->setCapabilities(caps);
    // Compares the whole log in order: trace, dump, then the capabilities line, which comes only
    // after setCapabilities runs.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
            "KyvMlModelInceptionParameters: parseJson",
            "KyvMlModelInceptionParameters: DEBUG_logInfo: enable=1, hw=dsp(2) api=snpe(0) ver=1.25.1 dim=(299,299) "
            "thresh=0.40 periodNs=250000000 priority=1 performance=3",
            "KyvMlModelInceptionParameters: setCapabilities: modes=1"}));
}

}  // namespace
}  // namespace kyv
