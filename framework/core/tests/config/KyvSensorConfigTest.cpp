// Tests of KyvSensorConfig_t: the default scene table, feature chains and analysis lists of a new imager record.
#include "KyvSensorConfig.h"

#include <vector>

#include <gtest/gtest.h>

namespace kyv {
namespace {

using Entries = std::vector<KyvSceneFeatureConfig_t>;

// The expected tables are written in raw numbers and cast to the enums here. They therefore pin
// the numeric values too: renumbering an enumerator makes these tests fail even if the names in
// the tables stay the same.
KyvSceneFeatureConfig_t e(int32_t sm, int32_t slot, int32_t priority) {
    return {static_cast<Kyv_capture_features_e>(sm), static_cast<Kyv_shotSlot_e>(slot), priority};
}

// Keeps the order given, which matters because the lists are compared as vectors, element by
// element.
std::vector<Kyv_algorithms_e> ids(std::initializer_list<int32_t> values) {
    std::vector<Kyv_algorithms_e> list;
    for (int32_t v : values) list.push_back(static_cast<Kyv_algorithms_e>(v));
    return list;
}

struct SceneCase {
    int32_t scene;
    Entries entries;
};

// The scene keys are single bits from 1 to 131072. Entries are compared in stored order, which is
// not sorted by priority: scene 8 lists feature 4 with priority 1 before feature 17 with priority
// 0.
TEST(KyvSensorConfigTest, Construct_WhenNew_SceneTableHoldsEveryDefaultEntryInOrder) {
    const std::vector<SceneCase> cases = {
        {1, {e(1, 0, 0), e(16, 0, 1), e(6, 2, 0), e(29, 2, 1)}},
        {2, {e(1, 0, 0), e(2, 0, 1)}},
        {4, {e(3, 0, 0), e(15, 2, 1)}},
        {8, {e(4, 0, 1), e(17, 0, 0)}},
        {16, {e(8, 0, 0)}},
        {32, {e(1, 0, 0), e(9, 0, 1), e(4, 0, 1)}},
        {64, {e(1, 0, 0), e(14, 0, 1)}},
        {128, {e(1, 0, 0)}},
        {256, {e(1, 0, 0), e(18, 0, 1), e(6, 2, 0)}},
        {512, {e(19, 0, 1), e(25, 0, 1), e(17, 0, 0)}},
        {1024, {e(1, 0, 0), e(20, 0, 1), e(27, 0, 1)}},
        {2048, {e(1, 0, 0), e(21, 0, 1)}},
        {4096, {e(1, 0, 0), e(22, 0, 1)}},
        {8192, {e(1, 0, 0), e(23, 0, 1)}},
        {16384, {e(24, 0, 0), e(6, 2, 0), e(29, 2, 1)}},
        {32768, {e(1, 0, 0)}},
        {65536, {e(1, 0, 0), e(26, 0, 1)}},
        {131072, {e(1, 0, 0), e(28, 0, 1)}},
    };
    const KyvSensorConfig_t record;
    // Equal sizes plus a successful lookup of every distinct key mean that the table holds no
    // scene beyond those listed.
    ASSERT_EQ(record.sceneFeatureTable.size(), cases.size());
    for (const SceneCase& c : cases) {
        // Adds the scene number to any failure message from this iteration.
        SCOPED_TRACE(c.scene);
        auto it = record.sceneFeatureTable.find(static_cast<Kyv_scene_type_features_e>(c.scene));
        ASSERT_NE(it, record.sceneFeatureTable.end());
        EXPECT_EQ(it->second, c.entries);
    }
}

// The position in the vector is the feature number, four to a row: feature 8 opens the third row
// with the chain {9}, and feature 18 is {13, 12}. A chain inserted in the middle would shift the
// number of every later one.
TEST(KyvSensorConfigTest, Construct_WhenNew_EveryFeatureHasItsDefaultChain) {
    const std::vector<std::vector<Kyv_algorithms_e>> chains = {
        ids({5, 6, 12}),         ids({5, 6, 12, 18}),     ids({3, 23, 5, 6, 17}),  ids({5, 6}),
        ids({2, 24, 5, 6, 12, 17}), ids({5, 6}),           ids({10, 5, 6, 12, 17}), ids({7, 5, 6}),
        ids({9}),                ids({9, 12}),            ids({5, 6}),             ids({5, 6}),
        ids({5, 6}),             ids({5, 6}),             ids({11, 15, 16}),       ids({1, 5, 6}),
        ids({5, 6, 12}),         ids({5, 6, 12}),         ids({13, 12}),           ids({14, 5, 6, 12, 17}),
        ids({43, 5, 6}),         ids({2, 24, 5, 6}),      ids({11, 15, 16}),       ids({2, 9, 5, 6, 12}),
        ids({5, 6, 12}),         ids({12}),               ids({20, 5, 6, 12, 19}), ids({44, 5, 6}),
        ids({8}),                ids({22, 5, 6, 12, 17}),
    };
    const KyvSensorConfig_t record;
    ASSERT_EQ(record.featureChainTable.size(), chains.size());
    // The features must be numbered from 0 without gaps, since each index is looked up as a key.
    for (size_t feature = 0; feature < chains.size(); ++feature) {
        SCOPED_TRACE(feature);
        auto it = record.featureChainTable.find(static_cast<Kyv_capture_features_e>(feature));
        ASSERT_NE(it, record.featureChainTable.end());
        EXPECT_EQ(it->second, chains[feature]);
    }
}

// A new record already carries its algorithm lists but no loaded data. The order of the ids is
// part of what is checked.
TEST(KyvSensorConfigTest, Construct_WhenNew_ListsAndReferencesHoldTheirDefaults) {
    const KyvSensorConfig_t record;
    EXPECT_EQ(record.bgAnalysisList, ids({34, 35, 41, 36, 46}));
    EXPECT_EQ(record.fgAnalysisList, ids({33, 38, 39, 45, 47}));
    EXPECT_EQ(record.ltAnalysisList, ids({40}));
    EXPECT_EQ(record.mlModelList, ids({48, 49, 50, 51}));
    EXPECT_EQ(record.previewList, ids({28, 29, 42, 30, 31, 25, 26, 32}));
    EXPECT_EQ(record.faceAlgorithmList, ids({10, 17, 22}));
    // The background switch-off lists are not subsets of the background list: 34, 35 and 46 appear
    // there, while 47 belongs to the foreground list.
    EXPECT_EQ(record.depthSceneBgOffList, ids({34, 35, 46, 47}));
    EXPECT_EQ(record.dualLowLightBgOffList, ids({34, 35, 46, 47}));
    // Holds the same ids as the default foreground list, so the two expectations have to be
    // changed together.
    EXPECT_EQ(record.depthSceneFgOffList, ids({33, 38, 39, 45, 47}));

    EXPECT_TRUE(record.cameraId.empty());
    EXPECT_TRUE(record.cameraType.empty());
    // The slots exist from the start but hold null, so code that reads a new record has to expect
    // null entries here.
    for (const auto& entry : record.fullFrameConfig) EXPECT_EQ(entry, nullptr);
    EXPECT_EQ(record.stateMachineConfig, nullptr);
    EXPECT_EQ(record.sceneClassifierConfig, nullptr);
    // The maps start empty, so a lookup in a new record finds no parameters, algorithm or model.
    EXPECT_TRUE(record.parametersMap.empty());
    EXPECT_TRUE(record.algorithmMap.empty());
    EXPECT_TRUE(record.modelMap.empty());
}

}  // namespace
}  // namespace kyv
