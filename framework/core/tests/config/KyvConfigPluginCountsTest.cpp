// Tests of the load with the counts and sizes of the plug-in sections at and beyond their bounds, in both shipped documents.
#include "KyvConfig.h"

#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/pointer.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "KyvConfigTestSupport.h"
#include "KyvLogCollector.h"
#include "KyvTestKeyBounds.h"
#include "android/log.h"

namespace kyv {
namespace {

using test::LogCollector;

// The two shipped documents: the dual-camera product and the single-camera one.
std::vector<std::string> shippedDocuments() {
    const std::string product = KYV_PRODUCT_CONFIG_PATH;
    const std::string mono = product.substr(0, product.rfind('/') + 1) + "kyv-product-mono.json";
    return {product, mono};
}

std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The document at path with the member at pointer set to value; empty when
// the document has no such member.
std::string withValue(const std::string& path, const std::string& pointer, int64_t value) {
    const std::string text = readText(path);
    rapidjson::Document doc;
    doc.Parse<rapidjson::kParseCommentsFlag>(text.c_str(), text.size());
    EXPECT_FALSE(doc.HasParseError()) << path;
    rapidjson::Value* member = rapidjson::Pointer(pointer.c_str()).Get(doc);
    if (member == nullptr) return std::string();
    member->SetInt64(value);
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    EXPECT_TRUE(doc.Accept(writer));
    return std::string(buffer.GetString(), buffer.GetSize());
}

int load(const std::string& document) {
    KyvConfig config;
    return config.loadConfiguration("kestrel", document, [] { return std::string("asia"); });
}

TEST(KyvConfigPluginCountsTest, Load_WhenShipped_LoadsWithoutAnErrorLine) {
    for (const std::string& path : shippedDocuments()) {
        SCOPED_TRACE(path);
        LogCollector errors(ANDROID_LOG_ERROR);
        EXPECT_EQ(load(readText(path)), KYV_OK);
        for (const std::string& line : errors.lines()) ADD_FAILURE() << line;
    }
}

// A plug-in section whose count or size is out of range gives no record,
// with a line naming the key; the best-shot record is required, so there the
// whole load fails. At the bounds the document loads as shipped.
TEST(KyvConfigPluginCountsTest, Load_WhenAPluginCountIsOutOfRange_RefusesTheSectionNamingTheKey) {
    struct Row {
        const char* pointer;  // in the product block
        int64_t min;
        int64_t max;
        bool required;        // an empty record ends the load
    };
    const std::vector<Row> rows = {
            {"/bestshot/output-frames", INT32_MIN, 64, true},
            {"/VNR1-ubifocus/num-output-frames", INT32_MIN, 64, false},
            {"/BG-faceanalysis/smile-rest-value", 0, 100, false},
            // On in the colour/mono document only.
            {"/VNR1-dual-cam-fusion/params-dynamic/0/1/num-frames", 0, 64, false},
    };
    size_t tried = 0;
    for (const std::string& path : shippedDocuments()) {
        for (const Row& row : rows) {
            const std::string key = test::keyOf(row.pointer);
            std::vector<int64_t> values = test::valuesOutside(row.min, row.max);
            const size_t outside = values.size();
            values.push_back(row.max);
            for (size_t i = 0; i < values.size(); ++i) {
                SCOPED_TRACE(path + " " + row.pointer + " = " + std::to_string(values[i]));
                const std::string document = withValue(path, std::string("/kestrel") + row.pointer, values[i]);
                if (document.empty()) continue;
                ++tried;
                LogCollector errors(ANDROID_LOG_ERROR);
                const int result = load(document);
                const size_t named =
                        errors.countContaining("\"" + key + "\" is " + std::to_string(values[i]) + ", outside");
                if (i < outside) {
                    EXPECT_GE(named, 1u) << ::testing::PrintToString(errors.lines());
                    EXPECT_EQ(result, row.required ? KYV_CONFIG_FAILURE : KYV_OK);
                } else {
                    EXPECT_EQ(named, 0u) << ::testing::PrintToString(errors.lines());
                }
            }
        }
    }
    // Every row is tried, in one document at least.
    EXPECT_GE(tried, rows.size() * 4);
}

// Counts that nothing counts frames or threads by, or that their engine
// checks itself (the composition's two, the HDR and super-night frame
// counts, the best shot's least burst, the super-resolution least merge and
// threads, the offline face detector's face count, the stabiliser's row
// frame count, the ZodArize merge count, the Morpho bokeh threads, the
// image refiner's sizes and counts) are read as they are: any 32-bit value
// loads, the section with it.
TEST(KyvConfigPluginCountsTest, Load_WhenACountNothingUsesIsAnyInt32_KeepsTheSection) {
    struct Row {
        const char* pointer;  // in the product block
        Kyv_algorithms_e algorithm;
    };
    const Row rows[] = {
            {"/composition/min-input-frames", KYV_ALGO_COMPOSITION},
            {"/composition/output-frames", KYV_ALGO_COMPOSITION},
            {"/VNR0-hdr/num_frames", KYV_ALGO_HDR},
            {"/bestshot/min-input-frames", KYV_ALGO_BEST_SHOT},
            {"/AR-supernight/num_frames", KYV_ALGO_SUPER_NIGHT},
            {"/AR-supernight/frames_to_request", KYV_ALGO_SUPER_NIGHT},
            {"/AR-supernight/num_output_buffers", KYV_ALGO_SUPER_NIGHT},
            {"/super-resolution/min-merge-frames", KYV_ALGO_SUPER_RESOLUTION},
            {"/super-resolution/working-threads", KYV_ALGO_SUPER_RESOLUTION},
            {"/offline-face-det/max-num-faces", KYV_ALGO_OFFLINE_FACE_DETECT},
            {"/dis/params-dynamic/0/0/num-frames", KYV_ALGO_PHOTO_SOLID},
            {"/VNR1-ubifocus/num-frames", KYV_ALGO_ZODARIZE},
            {"/morpho-bokeh-capture/num-threads", KYV_ALGO_MORPHO_BOKEH_CAPTURE},
            {"/morpho-image-refiner/num-cores", KYV_ALGO_MORPHO_REFINER_HDR},
            {"/morpho-image-refiner/max-image-width", KYV_ALGO_MORPHO_REFINER_HDR},
            {"/morpho-image-refiner/hdr/max-num-input-images", KYV_ALGO_MORPHO_REFINER_HDR},
    };
    for (const std::string& path : shippedDocuments()) {
        for (const Row& row : rows) {
            for (const int64_t value : {int64_t{std::numeric_limits<int32_t>::min()}, int64_t{-1}, int64_t{0},
                                        int64_t{65}, int64_t{256}, int64_t{std::numeric_limits<int32_t>::max()}}) {
                SCOPED_TRACE(path + " " + row.pointer + " = " + std::to_string(value));
                const std::string document = withValue(path, std::string("/kestrel") + row.pointer, value);
                ASSERT_FALSE(document.empty());
                KyvConfig config;
                {
                    LogCollector errors(ANDROID_LOG_ERROR);
                    EXPECT_EQ(config.loadConfiguration("kestrel", document, [] { return std::string("asia"); }),
                              KYV_OK);
                    for (const std::string& line : errors.lines()) ADD_FAILURE() << line;
                }
                ASSERT_EQ(config.startSession("0", test::cameraCharacteristics(""), "0", test::sensorInfo({})), KYV_OK);
                EXPECT_NE(config.getAlgConfig(row.algorithm), nullptr);
            }
        }
    }
}

}  // namespace
}  // namespace kyv
