// The core sections of both shipped documents: every number at each kind of extreme value loads or is named, a removed
// key is named; the sweep's complete documents load.
#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "KyvConfig.h"
#include "KyvLogCollector.h"
#include "android/log.h"

namespace kyv {
namespace {

using test::LogCollector;

// The sections the configuration's own readers read; the others are read by
// the plug-ins' records.
const std::string kCoreSections[] = {
        "state-machine",        "normal-mode-config", "dual-mode-config", "depth-dual-mode-config",
        "zsl-depth-dual-mode-config", "preview-queue", "jpeg-configuration", "scene-classifer",
        "cds-support",          "auto-capture",       "blink-avoidance",  "kyv-utils",
};
constexpr size_t kOtherStride = 16;

// The values each number takes in turn, as JSON text: the int32 extremes and
// -1, counts past what a reader allows, the first integers beyond 32 bits,
// numbers beyond every integer type, a fraction and a string.
const char* const kValues[] = {
        "2147483647", "-2147483648", "-1",    "65",          "257", "100000",  "2147483648",
        "4294967297", "1e18",        "1e300", "-2147483649", "0.5", "\"x\"",
};
// Stands for the changed number in the written document, where the value's
// text replaces it: each value is loaded exactly as written above.
constexpr char kPlaceholder[] = "kyv-sweep-value";

std::string readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string write(const rapidjson::Document& document) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    EXPECT_TRUE(document.Accept(writer));
    return std::string(buffer.GetString(), buffer.GetSize());
}

// The document as text with its placeholder replaced by the value's text.
std::string writeWith(const rapidjson::Document& document, const std::string& value) {
    std::string text = write(document);
    const std::string placeholder = std::string("\"") + kPlaceholder + "\"";
    const size_t at = text.find(placeholder);
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) text.replace(at, placeholder.size(), value);
    return text;
}

// One number of the tree: its path (for messages), the nearest member name
// above it (an array's entries share it) and the value itself.
struct Number {
    std::string path;
    std::string key;
    rapidjson::Value* value;
};

void collect(rapidjson::Value& value, const std::string& path, const std::string& key, std::vector<Number>& out) {
    if (value.IsNumber()) {
        out.push_back({path, key, &value});
    } else if (value.IsObject()) {
        for (auto& member : value.GetObject()) {
            const std::string name(member.name.GetString(), member.name.GetStringLength());
            collect(member.value, path + "/" + name, name, out);
        }
    } else if (value.IsArray()) {
        for (rapidjson::SizeType i = 0; i < value.Size(); ++i) {
            collect(value[i], path + "/" + std::to_string(i), key, out);
        }
    }
}

int load(const std::string& text) {
    KyvConfig config;
    return config.loadConfiguration("kestrel", text, [] { return std::string("asia"); });
}

// Sets each number in turn to each of kValues, the rest of the document as
// shipped, and loads it: either the load takes it, or it fails
// and an error line names the key. stride 1 walks every number; otherwise
// every number of the core sections and every stride-th of the others.
// Answers the number of loads refused.
size_t sweep(const char* path, size_t stride) {
    rapidjson::Document document;
    const std::string text = readFile(path);
    document.Parse<rapidjson::kParseCommentsFlag>(text.c_str(), text.size());
    EXPECT_FALSE(document.HasParseError());
    if (document.HasParseError()) return 0;
    {
        LogCollector errors(ANDROID_LOG_ERROR);
        EXPECT_EQ(load(text), KYV_OK);
        EXPECT_TRUE(errors.lines().empty()) << ::testing::PrintToString(errors.lines());
    }
    std::vector<Number> numbers;
    size_t others = 0;
    for (auto& member : document["kestrel"].GetObject()) {
        const std::string section(member.name.GetString(), member.name.GetStringLength());
        std::vector<Number> found;
        collect(member.value, section, section, found);
        const bool core = std::find(std::begin(kCoreSections), std::end(kCoreSections), section) !=
                          std::end(kCoreSections);
        for (const Number& number : found) {
            if (core || others++ % stride == 0) numbers.push_back(number);
        }
    }
    EXPECT_GT(numbers.size(), 100u);
    size_t refused = 0;
    for (const Number& number : numbers) {
        const rapidjson::Value shipped(*number.value, document.GetAllocator());
        number.value->SetString(rapidjson::StringRef(kPlaceholder));
        for (const char* value : kValues) {
            SCOPED_TRACE(number.path + " = " + value);
            const std::string text = writeWith(document, value);
            LogCollector errors(ANDROID_LOG_ERROR);
            if (load(text) == KYV_OK) continue;
            ++refused;
            const std::vector<std::string> lines = errors.lines();
            const bool named = std::any_of(lines.begin(), lines.end(), [&number](const std::string& line) {
                return line.find(number.key) != std::string::npos;
            });
            EXPECT_TRUE(named) << ::testing::PrintToString(lines);
        }
        number.value->CopyFrom(shipped, document.GetAllocator());
    }
    ::testing::Test::RecordProperty("numbers", static_cast<int>(numbers.size()));
    ::testing::Test::RecordProperty("refused", static_cast<int>(refused));
    return refused;
}

class KyvConfigSweepTest : public ::testing::TestWithParam<const char*> {};

// Every number of the core sections, and every kOtherStride-th of the other
// (plug-in) sections, so that the walk stays short under the sanitizers.
TEST_P(KyvConfigSweepTest, Load_WhenANumberIsAtAnExtreme_LoadsOrNamesTheKey) {
    EXPECT_GT(sweep(GetParam(), kOtherStride), 0u);
}

// The whole walk, on demand (--gtest_also_run_disabled_tests); the figures
// are the test's properties.
TEST_P(KyvConfigSweepTest, DISABLED_Load_WhenAnyNumberIsAtAnExtreme_LoadsOrNamesTheKey) {
    EXPECT_GT(sweep(GetParam(), 1), 0u);
}

// Each required key of a state-machine member, removed from the shipped
// document, is named by one error line.
TEST_P(KyvConfigSweepTest, Load_WhenAStateMachineKeyIsRemoved_NamesIt) {
    rapidjson::Document document;
    const std::string text = readFile(GetParam());
    document.Parse<rapidjson::kParseCommentsFlag>(text.c_str(), text.size());
    ASSERT_FALSE(document.HasParseError());
    struct Removal {
        const char* member;  // null: a key of the section itself
        const char* key;
    };
    const Removal removals[] = {
        {"normal", "frames-required"},           {"normal", "request-filter-retries"},
        {"enhance-normal", "frames-required-pre"}, {"bestshot", "frames-required-post"},
        {"blink-avoidance", "enable"},           {nullptr, "cache-wait-retries"},
        {nullptr, "time-limit"},
    };
    for (const Removal& r : removals) {
        SCOPED_TRACE(std::string(r.member != nullptr ? r.member : "state-machine") + " without " + r.key);
        rapidjson::Document changed;
        changed.CopyFrom(document, changed.GetAllocator());
        rapidjson::Value& object = r.member != nullptr ? changed["kestrel"]["state-machine"][r.member]
                                                       : changed["kestrel"]["state-machine"];
        ASSERT_TRUE(object.HasMember(r.key));
        object.RemoveMember(r.key);
        LogCollector errors(ANDROID_LOG_ERROR);
        EXPECT_EQ(load(write(changed)), KYV_CONFIG_FAILURE);
        const std::string named = std::string(": Error: missing JSON value: ") + r.key;
        const std::vector<std::string> lines = errors.lines();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&named](const std::string& line) { return line.find(named) != std::string::npos; }),
                  1)
                << ::testing::PrintToString(lines);
    }
}

INSTANTIATE_TEST_SUITE_P(ShippedDocuments, KyvConfigSweepTest,
                         ::testing::Values(KYV_PRODUCT_CONFIG_PATH, KYV_PRODUCT_MONO_CONFIG_PATH));

// The complete documents scripts/config-sweep --new-keys changes (every
// section on, every key its reader reads) load as written, with no error line.
TEST(KyvCompleteDocumentsTest, Load_WhenACompleteDocumentAsWritten_TakesItWithoutAnErrorLine) {
    for (const char* name : {"kyv-complete.json", "kyv-complete-refocus.json", "kyv-complete-mono.json"}) {
        SCOPED_TRACE(name);
        const std::string text = readFile((std::string(KYV_SWEEP_CONFIG_DIR) + "/" + name).c_str());
        ASSERT_FALSE(text.empty());
        LogCollector errors(ANDROID_LOG_ERROR);
        EXPECT_EQ(load(text), KYV_OK);
        EXPECT_TRUE(errors.lines().empty()) << ::testing::PrintToString(errors.lines());
    }
}

}  // namespace
}  // namespace kyv
