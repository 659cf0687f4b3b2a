// Tests of the shared name tables: scene names, result texts, model ids and model algorithm ids.
#include "KyvAlgNameTables.h"

#include <string>

#include <gtest/gtest.h>

namespace kyv {
namespace {

// Pins the contents of the shared lookup tables, so that a changed, added or dropped entry shows
// up as a failing test. Each test walks a list of cases in which a null text or a negative model
// id stands for "must not be found", and then checks the table's size, which catches entries the
// cases do not name. Scene names belong to single bits from 1 to 16384; 3, the sum of two of them,
// has no name.
TEST(KyvAlgNameTablesTest, SceneFeatureNames_WhenLookedUp_GiveThePrintedNames) {
    struct Case {
        int32_t scene;
        const char* name;  // null: no entry
    };
    const Case cases[] = {
        {1, "NORMAL"},      {2, "HDR"},          {4, "FLASH"},          {8, "LL"},
        {16, "FUSION"},     {32, "FUSION_LL"},   {64, "DEPTH"},         {128, "FAST_NORMAL"},
        {256, "ZODARIZE"},  {512, "SR"},         {1024, "SF_BOKEH"},    {2048, "DISPLAY_FLASH"},
        {4096, "ZSL_DEPTH"}, {8192, "PSCS FUSION"}, {16384, "AUTO_CAPTURE"},
        {32768, nullptr},   {65536, nullptr},    {131072, nullptr},     {3, nullptr},
    };
    for (const auto& c : cases) {
        auto it = sSceneFeatureNames.find(static_cast<Kyv_scene_type_features_e>(c.scene));
        if (c.name == nullptr) {
            EXPECT_EQ(it, sSceneFeatureNames.end()) << c.scene;
        } else {
            ASSERT_NE(it, sSceneFeatureNames.end()) << c.scene;
            EXPECT_EQ(it->second, c.name) << c.scene;
        }
    }
    EXPECT_EQ(sSceneFeatureNames.size(), 15u);
}

TEST(KyvAlgNameTablesTest, AlgResultText_WhenLookedUp_HoldsExactlyTheEightNamedResults) {
    struct Case {
        uint32_t code;
        const char* text;  // null: no entry
    };
    // The codes have gaps, so the neighbours 3, 4, 6 and 7 are checked as absent along with the
    // largest 32-bit value.
    const Case cases[] = {
        {0, "AlgResult: OK"},
        {1, "AlgResult: NO_MEMORY"},
        {2, "AlgResult: INVALID_OPERATION"},
        {5, "AlgResult: INCOMPATIBLE_LIBRARY"},
        {8, "AlgResult: KYV_OBJECT_MISSING"},
        {9, "AlgResult: ALG_WARNING"},
        {10, "AlgResult: CANCELED"},
        {17, "AlgResult: CONDITIONALLY_FAILED"},
        {3, nullptr}, {4, nullptr}, {6, nullptr}, {7, nullptr}, {14, nullptr}, {0xFFFFFFFFu, nullptr},
    };
    for (const auto& c : cases) {
        auto it = sAlgResultText.find(c.code);
        if (c.text == nullptr) {
            EXPECT_EQ(it, sAlgResultText.end()) << c.code;
        } else {
            // ASSERT and not EXPECT, because the next line dereferences the iterator.
            ASSERT_NE(it, sAlgResultText.end()) << c.code;
            // Compares characters; EXPECT_EQ on two C strings would compare their addresses.
            EXPECT_STREQ(it->second, c.text) << c.code;
        }
    }
    EXPECT_EQ(sAlgResultText.size(), 8u);
}

TEST(KyvAlgNameTablesTest, ModelTables_WhenLookedUpByName_GiveModelAndAlgorithm) {
    struct Case {
        const char* name;
        int32_t model;      // -1: no entry
        int32_t algorithm;
    };
    // Names are case-sensitive: "Inception" is found and "inception" is not.
    const Case cases[] = {
        {"Unknown", 0, 0},      {"Inception", 1, 48},   {"Ssdmobilenet", 2, 49},
        {"Handsssd", 3, 50},    {"Gesture_mv1", 4, 51}, {"inception", -1, 0},
        {"Gesture_MV1", -1, 0}, {"", -1, 0},
    };
    for (const auto& c : cases) {
        auto model = sModelIdByName.find(c.name);
        if (c.model < 0) {
            EXPECT_EQ(model, sModelIdByName.end()) << c.name;
            // No model means no second lookup, so the algorithm column of these rows is not used.
            continue;
        }
        ASSERT_NE(model, sModelIdByName.end()) << c.name;
        EXPECT_EQ(model->second, c.model) << c.name;
        // The id found by name is the key of the second table: "Handsssd" gives model 3, and 3
        // gives algorithm 50.
        auto algorithm = sModelAlgorithmIds.find(model->second);
        ASSERT_NE(algorithm, sModelAlgorithmIds.end()) << c.name;
        EXPECT_EQ(algorithm->second, c.algorithm) << c.name;
    }
    // Equal sizes, with the five names each leading to an algorithm, show that neither table has
    // an entry without a partner.
    EXPECT_EQ(sModelIdByName.size(), 5u);
    EXPECT_EQ(sModelAlgorithmIds.size(), 5u);
}

}  // namespace
}  // namespace kyv
