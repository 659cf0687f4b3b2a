// Tests of capture action selection: scene types, zooms, streams and modes through getCaptureActionMode.
#include "KyvConfig.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KyvAlgParametersBase.h"
#include "KyvConfigTestSupport.h"

namespace kyv {
namespace {

using test::LoadedConfig;
using test::ProductDocument;

// One expected action: state machine, shot slot, priority, algorithm ids.
struct Action {
    int32_t feature;
    int32_t slot;
    int32_t priority;
    std::vector<int32_t> algorithms;
    // Algorithm lists are compared as vectors, so the order of the chain matters as well as its
    // members.
    bool operator==(const Action& o) const {
        return feature == o.feature && slot == o.slot && priority == o.priority && algorithms == o.algorithms;
    }
};

// Lets a failed comparison print readable actions, such as (1,0,0,[5 6 ]), in place of raw bytes.
std::ostream& operator<<(std::ostream& out, const Action& a) {
    out << "(" << a.feature << "," << a.slot << "," << a.priority << ",[";
    for (int32_t id : a.algorithms) out << id << " ";
    return out << "])";
}

// The lux member comes last and has a default, so that most rows can leave it out. An empty faces
// or beauty means that the setter is not called at all, which differs from calling it with
// KYV_MODE_OFF.
struct ActionCase {
    const char* name;
    const char* camera;  // "0" main0, "1" tele0
    int32_t scene;
    float zoom;
    bool dual;                          // colour and aux streams open
    std::vector<int32_t> userOn;        // algorithms whose user mode is On
    std::optional<Kyv_Mode_e> faces;    // setFaceAlgorithmsMode
    std::optional<Kyv_Mode_e> beauty;   // setBeautificationParams(mode, 3)
    std::vector<Action> expected;
    float lux = 100.0f;  // the scene's lux the engine reports
};

// The product document with the two fusion state machines enabled, so that
// every enable rule has something to decide.
std::string documentWithFusion() {
    // The change is made on the parsed tree and returned as text, so the configuration under test
    // still reads it through its own loader.
    ProductDocument tree;
    auto& stateMachine = tree.device()["state-machine"];
    tree.setIn(stateMachine, "lowlight-fusion",
               R"({"enable": true, "frames-required": 2, "request-filter-retries": 2, "bg-process-target": "normal",
                   "bg-process-thresh": 0, "streaming-cache-enable": false, "use-reprocess": true,
                   "dual-alt-af-meta": true, "dual-alt-ae-meta": true, "reuse-frame-enabled": false})");
    tree.setIn(stateMachine, "pscs-fusion",
               R"({"enable": true, "frames-required": 2, "request-filter-retries": 2, "lux-in": 30.0,
                   "alt-frames-required": 2, "bg-process-target": "normal", "bg-process-thresh": 0,
                   "streaming-cache-enable": false, "use-reprocess": true, "dual-alt-af-meta": true,
                   "dual-alt-ae-meta": true})");
    return tree.text();
}

// Brings the configuration into the state a case describes, asks for the decision and flattens it
// into comparable actions. The order matters: the general reset comes first, then the named
// algorithms, then the face and beauty setters, and the streams are added before the query.
std::vector<Action> decide(KyvConfig& config, const ActionCase& c) {
    // Every algorithm starts off; the case switches on what it names.
    for (int id = 0; id < KYV_ALGO_COUNT; ++id) {
        // Not every algorithm id has a record for the open camera, so ids without one are passed
        // over.
        if (auto record = config.getAlgConfig(static_cast<Kyv_algorithms_e>(id))) {
            record->userMode.store(0);
            // The algorithm mode is made the same for all records, which leaves the user mode as
            // the difference between cases.
            record->algorithmMode.store(1);
        }
    }
    for (int32_t id : c.userOn) {
        auto record = config.getAlgConfig(static_cast<Kyv_algorithms_e>(id));
        // An ASSERT macro cannot be used in a function that returns a value, so the check is
        // followed by its own null test.
        EXPECT_NE(record, nullptr) << "no record for " << id;
        if (record) record->userMode.store(1);
    }
    // The setters change user modes themselves, so running them before the reset would lose their
    // effect. In "beauty on switches best shot off" the case turns on 10 and 22, yet the expected
    // chains hold 5 and 6 and no longer 10.
    if (c.faces) config.setFaceAlgorithmsMode(*c.faces);
    if (c.beauty) config.setBeautificationParams(*c.beauty, 3);
    // The auxiliary stream is opened on camera "1" whichever camera the session uses; some state
    // machines are chosen by whether both streams are present.
    if (c.dual) {
        config.addStream("0", KYV_STREAM_TYPE_COLOR);
        config.addStream("1", KYV_STREAM_TYPE_AUX);
    } else {
        config.addStream("0", KYV_STREAM_TYPE_COLOR);
    }

    Kyv_scene_mode_params_t params;
    Kyv_StateMachine_external_criteria_t criteria;
    // Zoom is the one criterion the cases vary; the rest keep their defaults.
    criteria.zoomRatio = c.zoom;
    config.getCaptureActionMode(static_cast<Kyv_scene_type_features_e>(c.scene), params, criteria);
    EXPECT_EQ(params.sceneType, c.scene);
    std::vector<Action> actions;
    for (const Kyv_state_machine_def_t& def : params.actions) {
        // Keeps the ids in the order of the algorithm chain, because the comparison is sensitive
        // to it.
        Action action{def.feature, def.shotSlot, def.priority, {}};
        for (const auto& algorithm : def.algParams) action.algorithms.push_back(algorithm->algorithmId);
        actions.push_back(action);
    }
    return actions;
}

// Each expected action reads as state machine, slot, priority and chain. For scene 32 with
// algorithm 2 on, two streams at 2x give machine 1 with an empty chain and machine 4 with {2}. At
// 1x machine 9 takes the place of 4, and with a single stream both appear. In the face cases,
// turning faces off removes 10, 17 and 22 from the chains and leaves 5.
TEST(KyvConfigCaptureActionTest, GetCaptureActionMode_WhenScenesZoomsAndModesVary_ChoosesTheActions) {
    const std::vector<ActionCase> cases = {
        {"fast normal: the normal chain", "0", 128, 1.0f, false, {5, 6, 12, 18}, {}, {},
         {{1, 0, 0, {5, 6, 12, 18}}}},
        {"fast normal: only what is on", "0", 128, 1.0f, false, {12}, {}, {}, {{1, 0, 0, {12}}}},
        {"normal with faces", "0", 1, 1.0f, false, {5, 10, 17, 22}, KYV_MODE_ON, {},
         {{1, 0, 0, {5}}, {16, 0, 1, {5}}, {6, 2, 0, {10, 5, 17}}, {29, 2, 1, {22, 5, 17}}}},
        {"normal without faces: face algorithms drop out", "0", 1, 1.0f, false, {5, 10, 17, 22}, KYV_MODE_OFF, {},
         {{1, 0, 0, {5}}, {16, 0, 1, {5}}, {6, 2, 0, {5}}, {29, 2, 1, {5}}}},
        {"beauty on switches best shot off", "0", 1, 1.0f, false, {10, 22}, KYV_MODE_ON, KYV_MODE_ON,
         {{1, 0, 0, {5, 6}}, {16, 0, 1, {5, 6}}, {6, 2, 0, {5, 6}}, {29, 2, 1, {22, 5, 6}}}},
        {"HDR", "0", 2, 1.0f, false, {3, 23, 6}, {}, {}, {{1, 0, 0, {6}}, {2, 0, 1, {3, 23, 6}}}},
        // The decision reads the switches only: the scene's lux does not
        // take the red-eye correction out of a bright flash shot.
        {"flash in a dim scene", "0", 4, 1.0f, false, {1, 5}, {}, {}, {{3, 0, 0, {5}}, {15, 2, 1, {1, 5}}}, 20.0f},
        {"flash in a bright scene", "0", 4, 1.0f, false, {1, 5}, {}, {}, {{3, 0, 0, {5}}, {15, 2, 1, {1, 5}}},
         100.0f},
        {"low light, one stream", "0", 8, 1.0f, false, {2, 24}, {}, {}, {{4, 0, 1, {2, 24}}, {17, 0, 0, {}}}},
        {"low light, dual at 1x: no frame stack", "0", 8, 1.0f, true, {2, 24}, {}, {}, {{17, 0, 0, {}}}},
        {"low light, dual at 2x", "0", 8, 2.0f, true, {2, 24}, {}, {}, {{4, 0, 1, {2, 24}}, {17, 0, 0, {}}}},
        {"fusion only has its chain-only feature", "0", 16, 1.0f, true, {}, {}, {}, {{8, 0, 0, {}}}},
        {"low light with fusion, dual at 1x", "0", 32, 1.0f, true, {12}, {}, {}, {{1, 0, 0, {12}}, {9, 0, 1, {12}}}},
        {"low light with fusion, dual at 2x", "0", 32, 2.0f, true, {2}, {}, {}, {{1, 0, 0, {}}, {4, 0, 1, {2}}}},
        {"low light with fusion, one stream", "0", 32, 1.0f, false, {}, {}, {},
         {{1, 0, 0, {}}, {9, 0, 1, {}}, {4, 0, 1, {}}}},
        {"depth on the main camera", "0", 64, 1.0f, true, {11}, {}, {}, {{1, 0, 0, {}}, {14, 0, 1, {11}}}},
        {"depth on the tele camera: not enabled", "1", 64, 1.0f, true, {}, {}, {}, {{1, 0, 0, {}}}},
        {"ZodArize", "0", 256, 1.0f, false, {13, 10}, {}, {},
         {{1, 0, 0, {}}, {18, 0, 1, {13}}, {6, 2, 0, {10}}}},
        {"super resolution without SLSI", "0", 512, 3.0f, false, {14, 5}, {}, {},
         {{19, 0, 1, {14, 5}}, {17, 0, 0, {5}}}},
        {"single-frame bokeh", "0", 1024, 1.0f, false, {43, 44}, {}, {},
         {{1, 0, 0, {}}, {20, 0, 1, {43}}, {27, 0, 1, {44}}}},
        {"display flash disabled", "0", 2048, 1.0f, false, {}, {}, {}, {{1, 0, 0, {}}}},
        {"ZSL depth follows the depth-render flag", "0", 4096, 1.0f, true, {11}, {}, {},
         {{1, 0, 0, {}}, {22, 0, 1, {11}}}},
        {"PS/CS fusion, dual at 1x", "0", 8192, 1.0f, true, {2, 5}, {}, {}, {{1, 0, 0, {5}}, {23, 0, 1, {2, 5}}}},
        {"PS/CS fusion, dual at 2x", "0", 8192, 2.0f, true, {2, 5}, {}, {}, {{1, 0, 0, {5}}}},
        {"auto capture", "0", 16384, 1.0f, false, {12, 22}, {}, {},
         {{24, 0, 0, {12}}, {6, 2, 0, {12}}, {29, 2, 1, {22, 12}}}},
        {"relighting", "0", 32768, 1.0f, false, {18}, {}, {}, {{1, 0, 0, {18}}}},
        {"super night", "0", 65536, 1.0f, false, {20, 19}, {}, {}, {{1, 0, 0, {}}, {26, 0, 1, {20, 19}}}},
        {"super night on the tele camera", "1", 65536, 1.0f, false, {}, {}, {}, {{1, 0, 0, {}}}},
        {"blur test disabled", "0", 131072, 1.0f, false, {}, {}, {}, {{1, 0, 0, {}}}},
        {"a scene type without an entry", "0", 3, 1.0f, false, {5}, {}, {}, {}},
    };
    const std::string document = documentWithFusion();
    // A new configuration is loaded for each case, because decide() changes the modes of the
    // records and opens streams that would carry over.
    for (const ActionCase& c : cases) {
        SCOPED_TRACE(c.name);
        LoadedConfig loaded(document);
        // A failed ASSERT ends the whole test, so the cases after it are not run.
        ASSERT_EQ(loaded.loadResult, KYV_OK);
        ASSERT_EQ(loaded.open(c.camera), KYV_OK);
        // The lux has to be set before decide(), which makes the query.
        loaded.engine->lux = c.lux;
        EXPECT_EQ(decide(*loaded.config, c), c.expected);
    }
}

// The method adds to params.actions and does not clear it, so a caller wanting a single decision
// has to pass fresh params. One action per call gives the size of 2.
TEST(KyvConfigCaptureActionTest, GetCaptureActionMode_WhenCalledTwice_AppendsTheActionsTwice) {
    LoadedConfig loaded;
    ASSERT_EQ(loaded.open("0"), KYV_OK);
    Kyv_scene_mode_params_t params;
    loaded.config->getCaptureActionMode(KYV_SCENE_FAST_NORMAL, params, {});
    loaded.config->getCaptureActionMode(KYV_SCENE_FAST_NORMAL, params, {});
    ASSERT_EQ(params.actions.size(), 2u);
    EXPECT_EQ(params.actions[1].feature, KYV_CAPTURE_NORMAL);
}

// Nothing is loaded and the section pointer is null, so what remains enabled needs no section of
// its own: 0, 5, 7, 8 and 10 to 13, eight features in all.
TEST(KyvConfigCaptureActionTest, IsStateMachineEnabled_WhenNoSection_EnablesOnlyChainOnlyFeatures) {
    KyvConfig config;
    for (int feature = 0; feature < KYV_CAPTURE_FEATURE_COUNT; ++feature) {
        const bool chainOnly = feature == 0 || feature == 5 || feature == 7 || feature == 8 ||
                               (feature >= 10 && feature <= 13);
        EXPECT_EQ(config.isStateMachineEnabled(nullptr, static_cast<Kyv_capture_features_e>(feature), {}), chainOnly)
            << feature;
    }
}

// Holds the new and the previous state of a condition together with the modes expected afterwards.
// An expected -1 means the record was left alone.
struct ToggleCase {
    const char* name;
    bool now;
    bool before;
    // When set, records disabled in the document are not touched, which is why the rows using it
    // expect -1 for them.
    bool documentOnly;
    int32_t enabledRecord;   // active and user mode after, best shot enabled in the document
    int32_t disabledRecord;  // the same, best shot disabled in the document
};

// The enable list is given per imager: true for main0 and false for tele0. With the debug bit
// newly set, the enabled record goes to 0 and the disabled one to 1; clearing the bit swaps them
// back to 1 and 0. If both states are equal nothing is written.
TEST(KyvConfigCaptureActionTest, ToggleAlgo_WhenBitOrConditionChanges_SwitchesAgainstTheDocument) {
    ProductDocument tree;
    tree.setIn(tree.device()["bestshot"], "enable", "[true, false]");
    const std::vector<ToggleCase> cases = {
        {"debug bit set inverts the document", true, false, false, 0, 1},
        {"debug bit cleared restores the document", false, true, false, 1, 0},
        {"condition holds: enabled records off", true, false, true, 0, -1},
        {"condition released: enabled records on", false, true, true, 1, -1},
        {"no change does nothing", true, true, false, -1, -1},
    };
    for (const ToggleCase& c : cases) {
        SCOPED_TRACE(c.name);
        LoadedConfig loaded(tree.text());
        ASSERT_EQ(loaded.loadResult, KYV_OK);
        ASSERT_EQ(loaded.open("0"), KYV_OK);
        // The lookup answers for the open session, so this record is fetched before camera "1" is
        // opened. The shared pointer keeps it reachable after the switch.
        const auto mainRecord = loaded.config->getAlgConfig(KYV_ALGO_BEST_SHOT);
        ASSERT_EQ(loaded.open("1"), KYV_OK);
        const auto teleRecord = loaded.config->getAlgConfig(KYV_ALGO_BEST_SHOT);
        ASSERT_TRUE(mainRecord && teleRecord);
        for (const auto& record : {mainRecord, teleRecord}) {
            // A marker that the toggle does not write, since it sets 0 or 1, so an untouched
            // record can be recognised.
            record->activeMode.store(-1);
            record->userMode.store(-1);
        }
        // The tele camera is the one opened last, yet the main record is expected to change too:
        // the toggle reaches the records of both imagers.
        loaded.config->toggleAlgo(c.now, c.before, KYV_ALGO_BEST_SHOT, c.documentOnly);
        EXPECT_EQ(mainRecord->activeMode.load(), c.enabledRecord);
        EXPECT_EQ(mainRecord->userMode.load(), c.enabledRecord);
        EXPECT_EQ(teleRecord->activeMode.load(), c.disabledRecord);
        EXPECT_EQ(teleRecord->userMode.load(), c.disabledRecord);
    }
}

}  // namespace
}  // namespace kyv
