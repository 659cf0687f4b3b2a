// Tests of the load with one value of the shipped document made wrong: every refusal writes an error line naming its key.
#include "KyvConfig.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/pointer.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "KyvLogCollector.h"
#include "android/log.h"

namespace kyv {
namespace {

using test::LogCollector;

std::string shippedProductText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The shipped document with the member at pointer replaced by the JSON text
// value, or removed when value is null; empty when there is no such member.
std::string productWithMember(const std::string& pointer, const char* value) {
    const std::string text = shippedProductText(KYV_PRODUCT_CONFIG_PATH);
    rapidjson::Document doc;
    doc.Parse<rapidjson::kParseCommentsFlag>(text.c_str(), text.size());
    EXPECT_FALSE(doc.HasParseError());
    const rapidjson::Pointer at(pointer.c_str());
    if (at.Get(doc) == nullptr) return std::string();
    if (value == nullptr) {
        at.Erase(doc);
    } else {
        rapidjson::Document replacement(&doc.GetAllocator());
        replacement.Parse(value);
        EXPECT_FALSE(replacement.HasParseError()) << value;
        at.Set(doc, replacement);
    }
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    EXPECT_TRUE(doc.Accept(writer));
    return std::string(buffer.GetString(), buffer.GetSize());
}

// Whether line names key: quoted ("key" is ...) or as the missing-value
// line ends (...: missing JSON value: key).
bool namesKey(const std::string& line, const std::string& key) {
    const std::string ending = ": " + key;
    return line.find("\"" + key + "\"") != std::string::npos ||
           (line.size() >= ending.size() && line.compare(line.size() - ending.size(), ending.size(), ending) == 0);
}

// Each row makes one value of the document wrong in a way its reader refuses
// (the load fails, or the section gives no record): an error line names the
// key, whatever other lines the reader writes.
TEST(KyvConfigRefusalsTest, Load_WhenAValueIsRefused_AnErrorLineNamesItsKey) {
    struct Row {
        const char* pointer;  // in the product block
        const char* value;    // JSON text; null removes the member
        const char* key;
    };
    const Row rows[] = {
            {"/state-machine/normal-onDemand/vendor-tags", R"(["CDS_MODE", 1.5])", "vendor-tags"},
            {"/state-machine/normal-onDemand/vendor-tags", R"(["CDS_MODE", 4294967296])", "vendor-tags"},
            {"/state-machine/normal-onDemand/vendor-tags", R"([0, 0])", "vendor-tags"},
            {"/state-machine/normal-onDemand/vendor-tags", R"(["CDS_MODE"])", "vendor-tags"},
            {"/state-machine/normal-onDemand/vendor-tags", R"("CDS_MODE")", "vendor-tags"},
            {"/state-machine/normal-onDemand/need-preview", "1", "need-preview"},
            {"/state-machine/normal-onDemand", "[]", "normal-onDemand"},
            {"/state-machine/flash", "[]", "flash"},
            {"/state-machine/hdr", "7", "hdr"},
            {"/state-machine/hdr/frame-ev-auto-lux", "5", "frame-ev-auto-lux"},
            {"/fullframe-config/color/skipPattern", R"("skip-9")", "skipPattern"},
            {"/fullframe-config/color/skipPattern", nullptr, "skipPattern"},
            {"/fullframe-config/color/captureResult/edgeMode", nullptr, "edgeMode"},
            {"/fullframe-config/aux/captureResult/noiseReductionMode", R"("max")", "noiseReductionMode"},
            {"/fullframe-config/aux/captureResult", "1", "captureResult"},
            {"/cds-support/enabled", nullptr, "enabled"},
            {"/flash/enable", nullptr, "enable"},
            {"/super-resolution/do-unsharp-factor", "1e300", "do-unsharp-factor"},
            {"/super-resolution/do-unsharp-factor", "-1e39", "do-unsharp-factor"},
            {"/dis/params-dynamic/0/0/lux-in", nullptr, "lux-in"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.pointer) + " = " + (row.value != nullptr ? row.value : "(removed)"));
        const std::string document = productWithMember(std::string("/kestrel") + row.pointer, row.value);
        ASSERT_FALSE(document.empty()) << "no such member in the shipped document";
        LogCollector errors(ANDROID_LOG_ERROR);
        KyvConfig config;
        (void)config.loadConfiguration("kestrel", document, [] { return std::string("asia"); });
        const std::vector<std::string> lines = errors.lines();
        ASSERT_FALSE(lines.empty()) << "the value was not refused";
        size_t named = 0;
        for (const std::string& line : lines) named += namesKey(line, row.key) ? 1 : 0;
        EXPECT_GE(named, 1u) << ::testing::PrintToString(lines);
    }
}

}  // namespace
}  // namespace kyv
