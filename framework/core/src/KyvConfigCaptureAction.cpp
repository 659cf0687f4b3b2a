// KyvConfig: capture action selection, state-machine enable rules, analysis profiles and algorithm switches.
#define LOG_TAG "KyvConfig"

#include "KyvConfig.h"

#include <vector>

#include "KyvAlgParametersBase.h"
#include "KyvConfigRecords.h"
#include "KyvLog.h"

namespace kyv {

// Turns a scene type into a list of capture actions, and sets and reads the modes of the algorithm
// records those actions are built from. The scene's table rows name state machines; the enabled
// ones become actions, which carry the records of their chain that are switched on. A capture
// needs userMode and algorithmMode both non-zero, while activeMode gates the mode setters and
// answers the enable query. Methods without the Locked suffix take mLock, a mutex that cannot be
// taken twice by one thread, so code that already holds it must call the Locked forms.
void KyvConfig::getCaptureActionMode(Kyv_scene_type_features_e scene, Kyv_scene_mode_params_t& params,
                                     Kyv_StateMachine_external_criteria_t criteria) {
    std::lock_guard<std::mutex> lock(mLock);
    getCaptureActionModeLocked(scene, params, criteria);
}

void KyvConfig::getCaptureActionModeLocked(Kyv_scene_type_features_e scene, Kyv_scene_mode_params_t& params,
                                           Kyv_StateMachine_external_criteria_t criteria) {
    static constexpr const char* kFunction = "getCaptureActionMode";
    KYV_LOGD("%s capture scene :%d", kFunction, scene);
    params.sceneType = scene;

    // Held by non-const reference because the [] lookups below add an empty entry to the record's
    // tables for a key they lack.
    KyvSensorConfig_t& record = activeRecordLocked();
    // A scene type the table lacks gets an empty entry and no action.
    const std::vector<KyvSceneFeatureConfig_t>& entries = record.sceneFeatureTable[scene];
    // Actions are appended in table order behind whatever params.actions already holds; a params
    // object used twice keeps its earlier actions.
    for (size_t i = 0; i < entries.size(); ++i) {
        const KyvSceneFeatureConfig_t& entry = entries[i];
        if (!isStateMachineEnabledLocked(record.stateMachineConfig.get(), entry.stateMachine, criteria)) {
            KYV_LOGDD(KYV_LOGDD_CONFIG_DUMP, "%s  stateMachineID: %d is disabled ", kFunction, entry.stateMachine);
            continue;
        }
        Kyv_state_machine_def_t action;
        action.feature = entry.stateMachine;
        action.shotSlot = entry.shotSlot;
        action.priority = entry.priority;
        // The first number is the row's place in the scene table, not the action's: with row 0
        // disabled, the first action is logged as 1.
        KYV_LOGD("%s capture actions: stateMachine #: %d stateMachineID: %d", kFunction, static_cast<int>(i),
                 entry.stateMachine);
        for (Kyv_algorithms_e id : record.featureChainTable[entry.stateMachine]) {
            KYV_LOGD("%s capture actions: alg id: %d", kFunction, id);
            const std::shared_ptr<KyvAlgParametersBase>& algorithm = record.algorithmMap[id];
            // A chain id without a record is skipped, and both modes must be on. activeMode is not
            // asked here; the loader's checkBgServiceTargets applies this same test, so the two
            // must change together.
            if (algorithm && algorithm->userMode.load() != 0 && algorithm->algorithmMode.load() != 0) {
                action.algParams.push_back(algorithm);
                KYV_LOGD("%s capture actions: alg id: %d - enabled", kFunction, id);
            }
        }
        // The action is added even when no algorithm of its chain passed; algParams is then empty.
        params.actions.push_back(std::move(action));
    }
}

bool KyvConfig::isStateMachineEnabled(const std::shared_ptr<Kyv_StateMachine_config_t>& section,
                                      Kyv_capture_features_e feature, Kyv_StateMachine_external_criteria_t criteria) {
    // The flags come from the caller's section, but the dual-camera test still reads this object's
    // own state, hence the lock.
    std::lock_guard<std::mutex> lock(mLock);
    return isStateMachineEnabledLocked(section.get(), feature, criteria);
}

bool KyvConfig::isStateMachineEnabledLocked(const Kyv_StateMachine_config_t* section, Kyv_capture_features_e feature,
                                            Kyv_StateMachine_external_criteria_t criteria) const {
    static constexpr const char* kFunction = "isStateMachineEnabled";
    // An exact comparison: 1.0 counts as unzoomed, 1.01 already as zoomed.
    const bool unitZoom = criteria.zoomRatio == 1.0f;
    // A record without a state-machine section enables nothing that needs a
    // flag: every flag of a default section is off. A feature without a flag
    // (the chain-only ones and anything else) is enabled.
    static const Kyv_StateMachine_config_t kNoSection;
    // Both arms are const objects that outlive the call, so nothing is copied and the returned
    // pointer stays valid for the read of enable below.
    const Kyv_stateMachineSubConfig_t* member = (section != nullptr ? *section : kNoSection).featureConfig(feature);
    bool enabled = member == nullptr || member->enable;
    switch (feature) {
        // On a dual-capable device stack and fusion exclude each other by zoom: at 1.0 only the
        // fusion cases can be enabled, at 2.0 only the stack. Elsewhere zoom plays no part and the
        // flags alone decide.
        case KYV_CAPTURE_LOW_LIGHT_STACK:
            enabled = enabled && (!isDualCapableLocked() || !unitZoom);
            break;
        case KYV_CAPTURE_LOW_LIGHT_FUSION:
        case KYV_CAPTURE_PSCS_FUSION:
            enabled = enabled && (!isDualCapableLocked() || unitZoom);
            break;
        // Only logs; the flag's answer stands.
        case KYV_CAPTURE_BLUR:
            KYV_LOGE("%s: Warning KYV_BLUR_STATE_MACHINE: enabled=%d", kFunction, enabled);
            break;
        default:
            break;
    }
    KYV_LOGDD(KYV_LOGDD_CONFIG_DUMP, "%s state machine (%d) enabled: %d", kFunction, feature, enabled);
    return enabled;
}

void KyvConfig::configureSceneModeProfile(Kyv_scene_type_features_e scene) {
    static constexpr const char* kFunction = "configureSceneModeProfile";
    KYV_LOGDD(KYV_LOGDD_CONFIG_DUMP, "%s: Configuring scene mode profile scene=%d", kFunction, scene);

    // Work out what to switch off under the mutex; tell the analysis threads
    // after releasing it.
    KyvSensorConfig_t::AlgorithmList bgOff;
    KyvSensorConfig_t::AlgorithmList fgOff;
    {
        std::lock_guard<std::mutex> lock(mLock);
        const KyvSensorConfig_t& record = activeRecordLocked();
        switch (scene) {
            case KYV_SCENE_LOW_LIGHT:
            case KYV_SCENE_FUSION_LOW_LIGHT:
                // Without dual capability the list stays empty, and a low-light scene switches
                // nothing off.
                if (isDualCapableLocked()) bgOff = record.dualLowLightBgOffList;
                break;
            case KYV_SCENE_DEPTH:
            case KYV_SCENE_SF_BOKEH:
            case KYV_SCENE_RELIGHTING:
                bgOff = record.depthSceneBgOffList;
                fgOff = record.depthSceneFgOffList;
                break;
            default:
                break;
        }
    }
    if (mEngine == nullptr) {
        KYV_LOGE("%s: Engine is NULL", kFunction);
        return;
    }
    // Returning here also leaves the foreground list unapplied, so foreground analysis is only
    // touched when background analysis exists.
    if (!mEngine->hasBgAnalysis()) {
        KYV_LOGE("%s: BG analysis is NULL", kFunction);
        return;
    }
    // Scene changes only switch analysis off here; a scene with empty lists does not switch it
    // back on.
    for (Kyv_algorithms_e id : bgOff) mEngine->setBgAnalysisEnabled(id, false);
    if (fgOff.empty() || !mEngine->hasFgAnalysis()) return;
    KYV_LOGD("%s disable FG analysis at depth mode", kFunction);
    for (Kyv_algorithms_e id : fgOff) mEngine->disableFgAnalysis(id);
}

void KyvConfig::toggleAlgo(bool now, bool before, Kyv_algorithms_e id, bool documentOnly) {
    std::lock_guard<std::mutex> lock(mLock);
    toggleAlgoLocked(now, before, id, documentOnly);
}

// documentOnly true: (now, before) is a condition and its negation; a record
// the document enables is switched off while the condition holds and back on
// when it stops. documentOnly false: (now, before) is a debug bit's new and old
// value; setting it inverts the document's choice, clearing it restores it.
void KyvConfig::toggleAlgoLocked(bool now, bool before, Kyv_algorithms_e id, bool documentOnly) {
    // Only a change acts. Repeating the current state must not overwrite modes that other callers
    // have set since.
    if (now == before) return;
    forEachAlgorithmLocked(id, [&](const std::string&, KyvAlgParametersBase& record) {
        const bool documentEnabled = record.isConfigEnable();
        bool on;
        if (documentOnly) {
            if (!documentEnabled) return;
            on = before;  // off while now holds, on again once it is released
        } else {
            // With the bit set, a record the document disables goes on and one it enables goes
            // off; with the bit cleared, both return to the document's choice.
            on = now ? !documentEnabled : documentEnabled;
        }
        const int32_t value = on ? 1 : 0;
        if (on) {
            KYV_LOGD("%s Enabling algo id(%d)", "operator()", id);
        } else {
            KYV_LOGD("%s Disabling algo id(%d)", "operator()", id);
        }
        // Both modes are overwritten, so a user mode set earlier is lost. algorithmMode is left
        // alone: a record switched on here still stays out of captures while its algorithmMode is
        // 0.
        record.activeMode.store(value);
        record.userMode.store(value);
    });
}

void KyvConfig::setAlgorithmMode(Kyv_algorithms_e id, Kyv_Mode_e mode) {
    std::lock_guard<std::mutex> lock(mLock);
    setAlgorithmModeLocked(id, mode);
}

void KyvConfig::setAlgorithmModeLocked(Kyv_algorithms_e id, Kyv_Mode_e mode) {
    forEachAlgorithmLocked(id, [mode](const std::string&, KyvAlgParametersBase& record) {
        // A record whose activeMode is 0 keeps its old algorithmMode, so the request is dropped
        // rather than remembered.
        if (record.activeMode.load() != 0) record.algorithmMode.store(mode);
    });
}

void KyvConfig::setFaceAlgorithmsMode(Kyv_Mode_e mode) {
    KYV_LOGDD(KYV_LOGDD_CONFIG_DUMP, "%s: E", __func__);
    std::lock_guard<std::mutex> lock(mLock);
    // Read in place: setting modes changes no sensor record's lists.
    const KyvSensorConfig_t::AlgorithmList& faceAlgorithms = activeRecordLocked().faceAlgorithmList;
    // Uses the Locked form because mLock is already held; setAlgorithmMode would try to take it
    // again.
    for (Kyv_algorithms_e id : faceAlgorithms) setAlgorithmModeLocked(id, mode);
}

bool KyvConfig::isAlgorithmEnabled(Kyv_algorithms_e id) {
    std::lock_guard<std::mutex> lock(mLock);
    const auto record = activeAlgorithmLocked(id);
    if (!record) {
        KYV_LOGE("%s: missing parameters", __func__);
        return false;
    }
    // Answers from activeMode alone: a record the user has switched off still counts as enabled.
    return record->activeMode.load() != 0;
}

void KyvConfig::setUserMode(Kyv_algorithms_e id, Kyv_Mode_e mode) {
    std::shared_ptr<KyvAlgParametersBase> record;
    {
        // The shared pointer keeps the record alive after the lock is released, and its modes are
        // atomic, so the store below needs no lock.
        std::lock_guard<std::mutex> lock(mLock);
        record = activeAlgorithmLocked(id);
    }
    if (!record) {
        KYV_LOGDD(KYV_LOGDD_CONFIG_DUMP, "%s: missing algorithm %d config", "getAlgConfig", id);
        return;
    }
    // As with the algorithm mode, a request for an inactive record is dropped. Unlike
    // setAlgorithmMode, this reaches just the one record activeAlgorithmLocked returned.
    if (record->activeMode.load() != 0) record->userMode.store(mode);
}

std::shared_ptr<KyvAlgParametersBase> KyvConfig::getAlgConfig(Kyv_algorithms_e id) {
    std::lock_guard<std::mutex> lock(mLock);
    auto record = activeAlgorithmLocked(id);
    if (!record) KYV_LOGDD(KYV_LOGDD_CONFIG_DUMP, "%s: missing algorithm %d config", __func__, id);
    return record;
}

Kyv_Mode_e KyvConfig::getAlgorithmMode(Kyv_algorithms_e id) {
    std::lock_guard<std::mutex> lock(mLock);
    const auto record = activeAlgorithmLocked(id);
    if (!record) {
        KYV_LOGE("%s: missing parameters", __func__);
        return KYV_MODE_OFF;
    }
    // Reports the user mode, not algorithmMode. An inactive record reads as off whatever user mode
    // it still stores.
    return record->activeMode.load() != 0 ? static_cast<Kyv_Mode_e>(record->userMode.load()) : KYV_MODE_OFF;
}

}  // namespace kyv
