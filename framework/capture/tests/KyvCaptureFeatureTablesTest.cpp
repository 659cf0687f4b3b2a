// Tests that every capture feature the state-machine table builds, and every adapter row, has its entry in each table a capture reads.
#include "KyvStateMachineFactory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "KyvAlgConfigFactory.h"
#include "KyvAlgNameTables.h"
#include "KyvConfigAlgorithmTable.h"
#include "KyvEvents.h"
#include "KyvJsonUtils.h"
#include "KyvReprocess.h"
#include "KyvLogCollector.h"
#include "KyvSensorConfig.h"
#include "KyvStateMachineBase.h"
#include "KyvStateMachineFixture.h"
#include "KyvTestJson.h"
#include "Kyv_StateMachine_config_t.h"

namespace kyv {
namespace {

// Scene types no app scene-mode name selects: the capture decision turns
// another scene into them.
const std::set<int32_t> kScenesReachedByDecision = {KYV_SCENE_ZODARIZE, KYV_SCENE_DISPLAY_FLASH,
                                                    KYV_SCENE_ZSL_DEPTH, KYV_SCENE_PSCS_FUSION,
                                                    KYV_SCENE_AUTO_CAPTURE};
// Scene types the status note prints without a name.
const std::set<int32_t> kScenesWithoutPrintedName = {KYV_SCENE_RELIGHTING, KYV_SCENE_SUPER_NIGHT, KYV_SCENE_BLUR};

// Maps each scene-mode name through the same conversion the engine offers and keeps the distinct
// results, so two names that convert to one scene count once. A scene missing from this set has to
// be listed in kScenesReachedByDecision, or the table test fails for a feature built by it.
std::set<int32_t> scenesSelectableByName() {
    std::set<int32_t> scenes;
    for (const std::string& name : KyvEvents::sceneModeNames()) scenes.insert(KyvEvents::sceneModeConvert(name));
    return scenes;
}

// The scene-mode names that choose the feature, for messages about a
// feature the state-machine table does not know by name.
std::string sceneNamesOf(int32_t feature) {
    const KyvSensorConfig_t defaults;
    std::set<int32_t> scenes;
    // The lookup runs backwards in two steps: first the scenes whose entries hold the feature,
    // then the names that convert to one of those scenes. The set keeps a scene once even when
    // several of its entries hold the feature.
    for (const auto& [scene, entries] : defaults.sceneFeatureTable) {
        for (const KyvSceneFeatureConfig_t& entry : entries) {
            if (entry.stateMachine == feature) scenes.insert(scene);
        }
    }
    std::string names;
    for (const std::string& name : KyvEvents::sceneModeNames()) {
        if (scenes.count(KyvEvents::sceneModeConvert(name)) == 0) continue;
        // The first name brings the word scene and its opening quote, later ones a comma and a
        // quote: names A and B give scene "A", "B".
        names += (names.empty() ? "scene \"" : ", \"") + name + "\"";
    }
    // Reached when no scene holds the feature, or when the scenes that hold it cannot be selected
    // by name.
    return names.empty() ? "no scene name" : names;
}

// The features (by state-machine name) whose default chain runs the algorithm.
std::string featuresRunning(int32_t algorithm) {
    const KyvSensorConfig_t defaults;
    std::string names;
    for (const KyvStateMachineFeature& built : kyvStateMachineFeatures()) {
        const auto chain = defaults.featureChainTable.find(built.feature);
        // A feature without a default chain cannot run the algorithm; its absence is reported by
        // the table test, not here.
        if (chain == defaults.featureChainTable.end()) continue;
        for (Kyv_algorithms_e id : chain->second) {
            if (id == algorithm) {
                names += (names.empty() ? "" : ", ") + std::string(built.name);
                // One match is enough: without the break, a chain that runs the algorithm twice
                // would list its feature twice.
                break;
            }
        }
    }
    return names.empty() ? "no feature's chain" : names;
}

std::set<int32_t> adapterIds() {
    // The count is filled in by the call on the next line and bounds the loop, since the rows come
    // back as a bare pointer.
    size_t count = 0;
    const KyvAlgConfigRow* rows = kyvAlgConfigRows(count);
    std::set<int32_t> ids;
    for (size_t i = 0; i < count; ++i) ids.insert(rows[i].algorithmId);
    return ids;
}

TEST(KyvCaptureFeatureTablesTest, EveryBuiltFeature_WhenLookedUpInEachTable_HasItsEntry) {
    const KyvSensorConfig_t defaults;
    // Default-constructed, with no document read: this test asks only whether a member exists for
    // a feature, not whether it is on.
    const Kyv_StateMachine_config_t section;
    const std::set<int32_t> named = scenesSelectableByName();
    const std::set<int32_t> adapters = adapterIds();

    // A feature of the scene table that the state-machine table lacks must
    // be a chain-only one: no enable member, no final picture.
    std::set<int32_t> builtIds;
    // The ids are gathered first because the check below goes from the scene table to the
    // state-machine table, while the main loop further down goes the other way. Together they
    // catch a row missing on either side.
    for (const KyvStateMachineFeature& built : kyvStateMachineFeatures()) builtIds.insert(built.feature);
    for (const auto& [scene, entries] : defaults.sceneFeatureTable) {
        for (const KyvSceneFeatureConfig_t& entry : entries) {
            if (builtIds.count(entry.stateMachine) != 0) continue;
            // Both halves must hold: a feature without a state-machine row that has either an
            // enable member or a kind of final reprocess request is taken as one whose row was
            // forgotten.
            EXPECT_TRUE(section.featureConfig(entry.stateMachine) == nullptr &&
                        KyvReprocess::finalReprocessKind(entry.stateMachine) == KyvReprocess::FinalKind::kUnsupported)
                    << "feature " << entry.stateMachine << " (" << sceneNamesOf(entry.stateMachine) << ") of scene "
                    << scene << " has an enable member or a final reprocess kind but no row in the state-machine table";
        }
    }

    for (const KyvStateMachineFeature& built : kyvStateMachineFeatures()) {
        const std::string feature = "feature " + std::to_string(built.feature) + " (" + built.name + ")";
        // Both bounds are exclusive, so the id of KYV_CAPTURE_NONE fails as well as one equal to
        // KYV_CAPTURE_FEATURE_COUNT.
        EXPECT_TRUE(built.feature > KYV_CAPTURE_NONE && built.feature < KYV_CAPTURE_FEATURE_COUNT)
                << feature << ": its id is not below KYV_CAPTURE_FEATURE_COUNT";

        std::vector<int32_t> scenes;
        for (const auto& [scene, entries] : defaults.sceneFeatureTable) {
            for (const KyvSceneFeatureConfig_t& entry : entries) {
                if (entry.stateMachine == built.feature) scenes.push_back(scene);
            }
        }
        // With no scene found, this is the only scene failure reported, as the loop below then has
        // nothing to go through. The checks are EXPECT rather than ASSERT so that one run lists
        // the gaps of all the features.
        EXPECT_FALSE(scenes.empty()) << feature << ": no scene of the default scene table builds it";
        for (int32_t scene : scenes) {
            // A new scene passes either by having a name that converts to it or by being added to
            // kScenesReachedByDecision; the printed name below is a separate requirement with its
            // own list of exceptions.
            EXPECT_TRUE(named.count(scene) != 0 || kScenesReachedByDecision.count(scene) != 0)
                    << feature << ": scene " << scene << " has no name in the scene-mode event table";
            EXPECT_TRUE(sSceneFeatureNames.count(static_cast<Kyv_scene_type_features_e>(scene)) != 0 ||
                        kScenesWithoutPrintedName.count(scene) != 0)
                    << feature << ": scene " << scene << " has no printed name for the status note";
        }

        const auto chain = defaults.featureChainTable.find(built.feature);
        // The end test must come first, since the iterator may be dereferenced only when the
        // feature was found. An empty chain counts as a missing one.
        if (chain == defaults.featureChainTable.end() || chain->second.empty()) {
            ADD_FAILURE() << feature << ": no default algorithm chain";
        } else {
            for (Kyv_algorithms_e id : chain->second) {
                EXPECT_TRUE(adapters.count(id) != 0)
                        << feature << ": algorithm " << id << " of its chain has no adapter row";
            }
        }

        EXPECT_TRUE(section.featureConfig(built.feature) != nullptr)
                << feature << ": no member of the state-machine section switches it on";
        // The test blur has no final picture of its own: its normal slave
        // delivers the shot's.
        const bool finalPicture = built.feature != KYV_CAPTURE_BLUR;
        // Two booleans are compared, so the check works both ways: a feature other than the blur
        // fails without a final kind, and the blur fails if it gains one. The message follows the
        // expected side.
        EXPECT_EQ(KyvReprocess::finalReprocessKind(built.feature) != KyvReprocess::FinalKind::kUnsupported,
                  finalPicture)
                << feature << (finalPicture ? ": no kind of final reprocess request" : ": a final reprocess request");
    }
}

TEST(KyvCaptureFeatureTablesTest, EveryBuiltFeature_WhenItsSectionSwitchesItOn_IsReadAsOn) {
    // The fixture's document switches every member of the section on; a
    // member whose reader parseJson does not call stays off.
    test::LogCollector log(ANDROID_LOG_WARN);
    const rapidjson::Document doc = test::parseDoc(test::kAllEnabled);
    // Parsed for imager 0 only. The log collector is created before this call so that the parser's
    // warnings can be shown if it returns null.
    const std::shared_ptr<Kyv_StateMachine_config_t> section = Kyv_StateMachine_config_t::parseJson(doc, 0);
    std::string lines;
    for (const std::string& line : log.lines()) lines += line + "\n";
    // Fatal, because the loop below dereferences the section.
    ASSERT_NE(section, nullptr) << "the document with every member on does not parse:\n" << lines;

    for (const KyvStateMachineFeature& built : kyvStateMachineFeatures()) {
        const Kyv_stateMachineSubConfig_t* member = section->featureConfig(built.feature);
        if (member == nullptr) continue;  // reported by the test of the tables above
        // A non-null member is not enough: the pointer leads into the section whether or not its
        // reader ran, so only the parsed enable value shows that the reader was called.
        EXPECT_TRUE(member->enable) << "feature " << built.feature << " (" << built.name
                                    << "): its member of the state-machine section stays off in a document that "
                                       "switches every member on; parseJson does not call its reader";
    }
}

TEST(KyvCaptureFeatureTablesTest, EveryBuiltFeature_WhenBuiltWithItsDefaultChain_CarriesTheNameOfItsRow) {
    const KyvSensorConfig_t defaults;
    for (const KyvStateMachineFeature& built : kyvStateMachineFeatures()) {
        Kyv_state_machine_def_t def;
        def.feature = built.feature;
        const auto chain = defaults.featureChainTable.find(built.feature);
        // A feature without a default chain is still built, with an empty algorithm list; the
        // missing chain itself is the table test's failure.
        if (chain != defaults.featureChainTable.end()) {
            for (Kyv_algorithms_e id : chain->second) {
                // Bare parameter records that carry just the algorithm id: enough to construct the
                // state machine, with no configuration behind them.
                def.algParams.push_back(std::make_shared<KyvAlgParametersBase>(id));
            }
        }
        // Built with instance 1 and no sequence, so a constructor reached from the table must not
        // dereference its sequence.
        const sp<KyvStateMachineBase> sm = kyvConstructStateMachine(def, 1, nullptr);
        if (sm == nullptr) {
            ADD_FAILURE() << "feature " << built.feature << " (" << built.name
                          << "): the table refuses to build it with its default chain";
            // Skips the name check, which would dereference null, and goes on to the next feature.
            continue;
        }
        EXPECT_EQ(sm->getName(), built.name)
                << "feature " << built.feature << ": the class names itself \"" << sm->getName()
                << "\" but its row of the state-machine table says \"" << built.name << "\"";
    }
}

TEST(KyvCaptureFeatureTablesTest, EveryFeatureAShippedDocumentSwitchesOn_HasItsMemberAndABlockForEachAlgorithm) {
    const KyvSensorConfig_t defaults;
    // The check narrows in steps: document, platform, imager, feature switched on, algorithm of
    // its default chain. The scoped trace adds the document's path to each failure.
    for (const char* path : {KYV_PRODUCT_CONFIG_PATH, KYV_PRODUCT_MONO_CONFIG_PATH}) {
        SCOPED_TRACE(path);
        std::ifstream in(path);
        std::stringstream text;
        // A file that cannot be opened leaves the text empty, which holds no JSON object, so the
        // assertions below stop the test instead of letting it pass with nothing checked.
        text << in.rdbuf();
        const std::string json = text.str();
        rapidjson::Document doc;
        Kyv_jsonParseOptions_t options;
        options.allowComments = true;
        Kyv_jsonParseError_t error;
        ASSERT_TRUE(KyvJsonUtils::parseDocument(json.c_str(), json.size(), doc, options, error));
        ASSERT_TRUE(doc.IsObject());
        for (const auto& platform : doc.GetObject()) {
            // Top-level entries that are not objects, or that have no state-machine section, are
            // not treated as platforms. The type test comes first because HasMember may be called
            // only on an object.
            if (!platform.value.IsObject() || !platform.value.HasMember("state-machine")) continue;
            const rapidjson::Value& blocks = platform.value;
            // The section is parsed once per imager, since the imager is an input of the parser
            // and a feature may be on for one and off for the other. The collector lives inside
            // the loop, so a failure shows the warnings of its own parse only.
            for (int32_t imager : {0, 1}) {
                test::LogCollector log(ANDROID_LOG_WARN);
                const std::shared_ptr<Kyv_StateMachine_config_t> section =
                        Kyv_StateMachine_config_t::parseJson(blocks["state-machine"], imager);
                std::string lines;
                for (const std::string& line : log.lines()) lines += line + "\n";
                ASSERT_NE(section, nullptr) << "the state-machine section of " << platform.name.GetString()
                                            << " does not parse for imager " << imager << ":\n" << lines;
                for (const KyvStateMachineFeature& built : kyvStateMachineFeatures()) {
                    const Kyv_stateMachineSubConfig_t* member = section->featureConfig(built.feature);
                    // A feature that is off needs no blocks, so a platform may leave them out for
                    // features it does not use.
                    if (member == nullptr || !member->enable) continue;
                    const auto chain = defaults.featureChainTable.find(built.feature);
                    if (chain == defaults.featureChainTable.end()) continue;
                    for (Kyv_algorithms_e id : chain->second) {
                        bool hasBlock = false;
                        for (const KyvAlgorithmRow_t& row : kyvAlgorithmRows()) {
                            for (Kyv_algorithms_e rowId : row.ids) {
                                // A loader row ties one key to several ids, so one block can serve
                                // several algorithms: with ids A and B under key K, a platform
                                // holding K satisfies both. An id found in more than one row needs
                                // the key of just one of them.
                                if (rowId == id && blocks.HasMember(row.key)) hasBlock = true;
                            }
                        }
                        EXPECT_TRUE(hasBlock)
                                << "feature " << built.feature << " (" << built.name << "), on for imager " << imager
                                << " of " << platform.name.GetString() << ": algorithm " << id
                                << " of its chain has no configuration block";
                    }
                }
            }
        }
    }
}

TEST(KyvCaptureFeatureTablesTest, EveryAdapterRow_WhenLookedUpInTheLoader_HasItsIdAndLoaderRow) {
    std::set<int32_t> loaded;
    // All the ids of a row go in, not just the first, because an adapter may be served by any of
    // them.
    for (const KyvAlgorithmRow_t& row : kyvAlgorithmRows()) loaded.insert(row.ids.begin(), row.ids.end());

    size_t count = 0;
    const KyvAlgConfigRow* rows = kyvAlgConfigRows(count);
    for (size_t i = 0; i < count; ++i) {
        const KyvAlgConfigRow& row = rows[i];
        // Row ids are plain integers, so the compiler does not tie them to the enum; the exclusive
        // bounds reject KYV_ALGO_NONE and KYV_ALGO_COUNT themselves.
        EXPECT_TRUE(row.algorithmId > KYV_ALGO_NONE && row.algorithmId < KYV_ALGO_COUNT)
                << row.adapter << ": algorithm id " << row.algorithmId << " is not one of Kyv_algorithms_e";
        // The message names the features whose default chains run the algorithm, which shows what
        // a missing loader row would affect.
        EXPECT_TRUE(loaded.count(row.algorithmId) != 0)
                << row.adapter << " (algorithm " << row.algorithmId << ", run by " << featuresRunning(row.algorithmId)
                << "): no loader row reads its record";
        EXPECT_NE(row.maker, nullptr) << row.adapter << " (algorithm " << row.algorithmId << "): no maker";
    }
}

}  // namespace
}  // namespace kyv
