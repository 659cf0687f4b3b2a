// Tests of the model request and results texts.
#include <string>

#include <gtest/gtest.h>

#include "Kyv_Model_Results_t.h"
#include "Kyv_Model_t.h"

namespace kyv {
namespace {

// One request and one results record are changed step by step and their whole texts compared, so a
// moved field, another separator or another number format fails here.
TEST(KyvMlModelRecordsTest, ToString_WritesTheLogTexts) {
    Kyv_Model_t request;
    request.model = KYV_MODEL_IMAGE_CLASSIFICATION;
    request.mode = 1;
    request.periodMs = 500;
    request.priority = 1;
    request.performance = 2;
    EXPECT_EQ(request.toString(), "{model=INCEPTION,mode=1,periodMs=500,priority=1,performance=2,parameters=}");
    // 5 is an id without a name; the text falls back to UNKNOWN and the other fields are still
    // written.
    request.model = static_cast<Kyv_Model_e>(5);
    request.parameters = "/data/m/";
    EXPECT_EQ(request.toString(), "{model=UNKNOWN,mode=1,periodMs=500,priority=1,performance=2,parameters=/data/m/}");

    Kyv_Model_Results_t results;
    results.model = KYV_MODEL_GESTURE;
    results.version = "01.00.000";
    results.timestamp = 99;
    // The order is left, top, width, height, right, bottom. The text gives the two corners, so 10
    // and 20 do not appear in it.
    results.footprint = {4, 6, 10, 20, 14, 26};
    EXPECT_EQ(results.toString(), "{model=GESTURE_MV1,version=01.00.000,status=0,ts=99,footprint={{4,6},{14,26}},results=}");
    Kyv_Model_Results_t::Kyv_Model_Result_t plain;
    plain.label = "five";
    plain.score = 0.25f;
    Kyv_Model_Results_t::Kyv_Model_Result_t boxed = plain;
    // Seven significant digits go in and six come out, rounded: 0.1234567 is written as 0.123457,
    // while 0.25 gets no trailing zeros.
    boxed.score = 0.1234567f;
    boxed.boundingValid = true;
    boxed.bounding = {1, 2, 3, 4, 4, 6};
    EXPECT_EQ(plain.toString(), "{\"five\",0.25}");
    EXPECT_EQ(boxed.toString(), "{\"five\",0.123457,{{1,2},{4,6}}}");
    results.results = {plain, boxed};
    // NONE is written as UNKNOWN too. The two entries follow one another without a separator, and
    // the one without a valid box has no corner part.
    results.model = KYV_MODEL_NONE;
    EXPECT_EQ(results.toString(), "{model=UNKNOWN,version=01.00.000,status=0,ts=99,footprint={{4,6},{14,26}},"
                                  "results={\"five\",0.25}{\"five\",0.123457,{{1,2},{4,6}}}}");
}

TEST(KyvMlModelRecordsTest, RectToString_GivesTheFarCornerFromTheSize) {
    // The far corner is left + width and top + height: -3 + 3 = 0 and -7 + 2 = -5 in the third
    // case.
    const struct {
        Kyv_Rect_t rect;
        const char* text;
    } cases[] = {
        {{4, 6, 10, 20, 14, 26}, "{{4,6},{14,26}}"},
        {{4, 6, 10, 20, 0, 0}, "{{4,6},{14,26}}"},  // right and bottom not read
        {{-3, -7, 3, 2, 0, 0}, "{{-3,-7},{0,-5}}"},
        {{2147483000, 0, 1000, 1, 0, 0}, "{{2147483000,0},{2147484000,1}}"},  // no 32-bit wrap
    };
    for (const auto& c : cases) EXPECT_EQ(c.rect.toString(), c.text);
}

TEST(KyvMlModelRecordsTest, ModelIds_MapBothWays) {
    const struct {
        Kyv_Model_e model;
        Kyv_algorithms_e id;
    } cases[] = {{KYV_MODEL_NONE, KYV_ALGO_NONE},
                 {KYV_MODEL_IMAGE_CLASSIFICATION, KYV_ALGO_ML_INCEPTION},
                 {KYV_MODEL_OBJECT_DETECTION, KYV_ALGO_ML_SSD_MOBILENET},
                 {KYV_MODEL_HAND_DETECTION, KYV_ALGO_ML_HANDS},
                 {KYV_MODEL_GESTURE, KYV_ALGO_ML_GESTURE}};
    for (const auto& c : cases) {
        EXPECT_EQ(kyvMlAlgorithmOfModel(c.model), c.id);
        EXPECT_EQ(kyvMlModelOfAlgorithm(c.id), c.model);
    }
    // An id without a partner maps to NONE in both directions.
    EXPECT_EQ(kyvMlAlgorithmOfModel(static_cast<Kyv_Model_e>(5)), KYV_ALGO_NONE);
    EXPECT_EQ(kyvMlModelOfAlgorithm(static_cast<Kyv_algorithms_e>(47)), KYV_MODEL_NONE);
}

}  // namespace
}  // namespace kyv
