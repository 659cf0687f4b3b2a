// KyvSensorConfig_t: the default scene table, feature chains and analysis lists every imager record starts with.
#include "KyvSensorConfig.h"

namespace kyv {

namespace {

using Scene = KyvSensorConfig_t::SceneTable::value_type;
using Chain = KyvSensorConfig_t::ChainTable::value_type;

// (state machine, shot slot, priority), in the order of the capture actions.
KyvSensorConfig_t::SceneTable defaultSceneTable() {
    // Builds one table entry from plain numbers. The casts do no range check, so a wrong number
    // still compiles. For example, e(6, 2, 0) is feature 6 in slot 2 with priority 0.
    auto e = [](int32_t sm, int32_t slot, int32_t prio) {
        return KyvSceneFeatureConfig_t{static_cast<Kyv_capture_features_e>(sm),
                                       static_cast<Kyv_shotSlot_e>(slot), prio};
    };
    // Position and priority are separate: the low-light row lists feature 4 with priority 1 before
    // feature 17 with priority 0. Entries of one scene may also share a slot, as 1 and 16 do in
    // slot 0 of the normal scene.
    return {
        Scene{KYV_SCENE_NORMAL, {e(1, 0, 0), e(16, 0, 1), e(6, 2, 0), e(29, 2, 1)}},
        Scene{KYV_SCENE_HDR, {e(1, 0, 0), e(2, 0, 1)}},
        Scene{KYV_SCENE_FLASH, {e(3, 0, 0), e(15, 2, 1)}},
        Scene{KYV_SCENE_LOW_LIGHT, {e(4, 0, 1), e(17, 0, 0)}},
        Scene{KYV_SCENE_FUSION, {e(8, 0, 0)}},
        Scene{KYV_SCENE_FUSION_LOW_LIGHT, {e(1, 0, 0), e(9, 0, 1), e(4, 0, 1)}},
        Scene{KYV_SCENE_DEPTH, {e(1, 0, 0), e(14, 0, 1)}},
        Scene{KYV_SCENE_FAST_NORMAL, {e(1, 0, 0)}},
        Scene{KYV_SCENE_ZODARIZE, {e(1, 0, 0), e(18, 0, 1), e(6, 2, 0)}},
        Scene{KYV_SCENE_SUPER_RESOLUTION, {e(19, 0, 1), e(25, 0, 1), e(17, 0, 0)}},
        Scene{KYV_SCENE_SF_BOKEH, {e(1, 0, 0), e(20, 0, 1), e(27, 0, 1)}},
        Scene{KYV_SCENE_DISPLAY_FLASH, {e(1, 0, 0), e(21, 0, 1)}},
        Scene{KYV_SCENE_ZSL_DEPTH, {e(1, 0, 0), e(22, 0, 1)}},
        Scene{KYV_SCENE_PSCS_FUSION, {e(1, 0, 0), e(23, 0, 1)}},
        Scene{KYV_SCENE_AUTO_CAPTURE, {e(24, 0, 0), e(6, 2, 0), e(29, 2, 1)}},
        Scene{KYV_SCENE_RELIGHTING, {e(1, 0, 0)}},
        Scene{KYV_SCENE_SUPER_NIGHT, {e(1, 0, 0), e(26, 0, 1)}},
        Scene{KYV_SCENE_BLUR, {e(1, 0, 0), e(28, 0, 1)}},
    };
}

// The candidate algorithm chain of every capture feature, in running order.
KyvSensorConfig_t::ChainTable defaultChainTable() {
    // Casts the feature and its algorithm numbers to their enums and keeps the ids in the order
    // given, so c(18, {13, 12}) makes a chain of 13, then 12. Reordering the ids changes the
    // running order.
    auto c = [](int32_t feature, std::initializer_list<int32_t> ids) {
        std::vector<Kyv_algorithms_e> chain;
        for (int32_t id : ids) chain.push_back(static_cast<Kyv_algorithms_e>(id));
        return Chain{static_cast<Kyv_capture_features_e>(feature), std::move(chain)};
    };
    // Has one row for each feature number from 0 to 29, which covers every feature named in the
    // scene table. A feature newly used there needs its row here too.
    return {
        c(0, {5, 6, 12}),          c(1, {5, 6, 12, 18}),     c(2, {3, 23, 5, 6, 17}),
        c(3, {5, 6}),              c(4, {2, 24, 5, 6, 12, 17}), c(5, {5, 6}),
        c(6, {10, 5, 6, 12, 17}),  c(7, {7, 5, 6}),          c(8, {9}),
        c(9, {9, 12}),             c(10, {5, 6}),            c(11, {5, 6}),
        c(12, {5, 6}),             c(13, {5, 6}),            c(14, {11, 15, 16}),
        c(15, {1, 5, 6}),          c(16, {5, 6, 12}),        c(17, {5, 6, 12}),
        c(18, {13, 12}),           c(19, {14, 5, 6, 12, 17}), c(20, {43, 5, 6}),
        c(21, {2, 24, 5, 6}),      c(22, {11, 15, 16}),      c(23, {2, 9, 5, 6, 12}),
        c(24, {5, 6, 12}),         c(25, {12}),              c(26, {20, 5, 6, 12, 19}),
        c(27, {44, 5, 6}),         c(28, {8}),               c(29, {22, 5, 6, 12, 17}),
    };
}

// Casts plain numbers to a list of algorithms, keeping their order and any duplicates, again
// without a range check.
KyvSensorConfig_t::AlgorithmList ids(std::initializer_list<int32_t> values) {
    KyvSensorConfig_t::AlgorithmList list;
    for (int32_t v : values) list.push_back(static_cast<Kyv_algorithms_e>(v));
    return list;
}

}  // namespace

// Calls the builders afresh for each record instead of sharing one static table. Several lists
// overlap on purpose of use but are separate members: depthSceneFgOffList repeats the five ids of
// fgAnalysisList, and the two background-off lists hold the same four. Where such lists must stay
// equal, change both.
KyvSensorConfig_t::KyvSensorConfig_t()
    : sceneFeatureTable(defaultSceneTable()),
      featureChainTable(defaultChainTable()),
      bgAnalysisList(ids({34, 35, 41, 36, 46})),
      fgAnalysisList(ids({33, 38, 39, 45, 47})),
      ltAnalysisList(ids({40})),
      mlModelList(ids({48, 49, 50, 51})),
      previewList(ids({28, 29, 42, 30, 31, 25, 26, 32})),
      faceAlgorithmList(ids({10, 17, 22})),
      depthSceneBgOffList(ids({34, 35, 46, 47})),
      dualLowLightBgOffList(ids({34, 35, 46, 47})),
      depthSceneFgOffList(ids({33, 38, 39, 45, 47})) {}

KyvSensorConfig_t::~KyvSensorConfig_t() = default;

}  // namespace kyv
