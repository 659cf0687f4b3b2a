// KyvConfig: the runtime modes that app events switch, written into the imager records, and their getters.
#define LOG_TAG "KyvConfig"

#include "KyvConfig.h"

#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include "KyvAlgParametersBase.h"
#include "KyvConfigRecords.h"
#include "KyvCoreMaps.h"
#include "KyvDebugGlobals.h"
#include "KyvLog.h"

namespace kyv {

namespace {

// Function name printed by the per-record log lines. It is the text __func__ yields inside a
// lambda, so these lines do not name the setter that wrote them; setFlashMode uses it from a plain
// loop too.
constexpr const char* kWalker = "operator()";
constexpr int kConfigModesDebugMaskToggles = 2;
// While this bit is set in the toggle mask, setBeautificationParams leaves best shot as it is.
constexpr int kDebugBitKeepBestShotWithBeauty = 0x10000;
// While this bit is set, configureRedEyeCorrectionParams returns before it looks at the lux or at
// the force flag.
constexpr int kDebugBitRedEyeToggle = 0x2;

// The record as T when it is one and the document enables it.
template <typename T>
T* enabledAs(KyvAlgParametersBase& record) {
    // The pointer form of the cast gives null on a type mismatch instead of throwing, so a record
    // of another type under the same id is skipped just like a disabled one.
    auto* typed = dynamic_cast<T*>(&record);
    return typed != nullptr && typed->enable ? typed : nullptr;
}

}  // namespace

// ---- Beauty.

void KyvConfig::setBeautificationParams(Kyv_Mode_e mode, int level) {
    // ON and AUTO alone count as active. Any other mode reaches the Fotonation beautyParams as
    // OFF, while userMode still receives the mode as passed.
    const bool active = mode == KYV_MODE_ON || mode == KYV_MODE_AUTO;
    // The unsigned cast turns negatives into huge values, so one comparison checks both ends. A
    // level outside 0 to 7 becomes 4, not the nearest bound: 7 stays 7, 9 gives 4, and -1 reads as
    // 4294967295 and gives 4. The ArcSoft records receive the raw level instead.
    const int32_t clampedLevel = static_cast<uint32_t>(level) <= 7 ? level : 4;
    const int32_t runtimeMode = active ? mode : KYV_MODE_OFF;

    std::lock_guard<std::mutex> lock(mLock);
    // Without debug parameters the mask is 0, so best shot follows beauty.
    const int debugToggles = mDebugParams ? mDebugParams->getDebugParamMask(kConfigModesDebugMaskToggles) : 0;
    // Best shot moves opposite to beauty. The two flags are each other's inverse: OFF passes
    // false, true, the same pair configureRedEyeCorrectionParams uses to enable, and any other
    // mode passes true, false. The Locked variant is needed because the mutex is already held
    // here.
    auto switchBestShot = [&] {
        if ((debugToggles & kDebugBitKeepBestShotWithBeauty) != 0) return;
        toggleAlgoLocked(mode != KYV_MODE_OFF, mode == KYV_MODE_OFF, KYV_ALGO_BEST_SHOT, true);
    };
    // Shared by three algorithm ids. Each record enabled in the configuration takes the user mode,
    // but only one that really is a Kyv_BeautyShotConfig_Vndr3_t also takes the level.
    auto arcsoft = [&](const std::string&, KyvAlgParametersBase& record) {
        if (!record.isConfigEnable()) return;
        record.userMode.store(mode);
        if (auto* beauty = dynamic_cast<Kyv_BeautyShotConfig_Vndr3_t*>(&record)) beauty->updateBeautyParams(mode, level);
    };
    // Stores the raw mode in userMode, then the normalised mode, active flag and level in
    // beautyParams. The second part also needs the right type and its own enable flag, so a record
    // can end up with userMode alone updated.
    auto fotonation = [&](const std::string&, KyvAlgParametersBase& record) {
        if (!record.isConfigEnable()) return;
        record.userMode.store(mode);
        auto* beauty = dynamic_cast<Kyv_FNBeautyShotConfig_t*>(&record);
        if (beauty == nullptr || !beauty->enable) return;
        beauty->beautyParams.mode.store(runtimeMode);
        beauty->beautyParams.active.store(active);
        beauty->beautyParams.level.store(clampedLevel);
    };
    forEachAlgorithmLocked(KYV_ALGO_BEAUTY_ARCSOFT, arcsoft);
    // Runs outside the walks, so best shot is switched even when no beauty record was visited. The
    // later call passes the same flags again, since the mode does not change in between.
    switchBestShot();
    forEachAlgorithmLocked(KYV_ALGO_BEAUTY_ARCSOFT_PREVIEW, arcsoft);
    forEachAlgorithmLocked(KYV_ALGO_AGE_GENDER, arcsoft);
    forEachAlgorithmLocked(KYV_ALGO_BEAUTY_FOTONATION, fotonation);
    switchBestShot();
    forEachAlgorithmLocked(KYV_ALGO_BEAUTY_FOTONATION_PREVIEW, fotonation);
}

// ---- Single-frame bokeh and the scene-mode override.

void KyvConfig::setSFBokehParams(Kyv_Mode_e mode, int level) {
    // The scene override is handled before the mutex is taken, because setSceneModeOverride and
    // getSceneModeOverride lock it themselves and a std::mutex must not be locked twice by one
    // thread.
    if (mode == KYV_MODE_ON) {
        setSceneModeOverride(KYV_SCENE_SF_BOKEH);
    } else {
        Kyv_scene_type_features_e current = static_cast<Kyv_scene_type_features_e>(0);
        // Switching bokeh off clears the override only if it is the bokeh one; an override set for
        // another scene survives.
        if (getSceneModeOverride(current) && current == KYV_SCENE_SF_BOKEH) {
            setSceneModeOverride(static_cast<Kyv_scene_type_features_e>(0));
        }
    }
    std::lock_guard<std::mutex> lock(mLock);
    for (Kyv_algorithms_e id : {KYV_ALGO_MORPHO_BOKEH_SEGMENTATION, KYV_ALGO_MORPHO_BOKEH_PREVIEW,
                                KYV_ALGO_MORPHO_BOKEH_CAPTURE, KYV_ALGO_MORPHO_DEPTH_CAPTURE}) {
        forEachAlgorithmLocked(id, [&](const std::string&, KyvAlgParametersBase& record) {
            // Only ON stores 1; AUTO is treated like OFF here. There is no enable check, and the
            // blur level is written even when the mode is being switched off.
            record.userMode.store(mode == KYV_MODE_ON ? 1 : 0);
            if (auto* bokeh = dynamic_cast<Kyv_MorphoBokeh_config_t*>(&record)) bokeh->setBlurLevel(level);
        });
    }
}

void KyvConfig::setSceneModeOverride(Kyv_scene_type_features_e scene) {
    std::shared_ptr<Kyv_sceneClassifier_config_t> replaced;  // a reader's copy may be the last: it goes after the lock
    {
        std::lock_guard<std::mutex> lock(mLock);
        auto& classifier = activeRecordLocked().sceneClassifierConfig;
        // Without a classifier section there is nothing to override, and the scene profile below
        // is not configured either.
        if (!classifier) return;
        // Readers hold the record without the lock (the classifier, the
        // request filters): a new record replaces it, the held one stays as it was.
        auto next = std::make_shared<Kyv_sceneClassifier_config_t>(*classifier);
        next->sceneModeOverride = scene;
        replaced = std::exchange(classifier, std::move(next));
    }
    KYV_LOGD("%s: sceneModeOverride=%d", __func__, scene);
    // Called after the inner block has released the mutex, which configureSceneModeProfile takes
    // for itself. Scene 0 means no override, so clearing it applies no profile.
    if (scene != 0) configureSceneModeProfile(scene);
}

// Returns false and leaves scene untouched when the active imager has no classifier section, so
// callers should initialise it. A true result with scene 0 means the section exists but no
// override is set.
bool KyvConfig::getSceneModeOverride(Kyv_scene_type_features_e& scene) {
    std::lock_guard<std::mutex> lock(mLock);
    const auto& classifier = activeRecordLocked().sceneClassifierConfig;
    if (!classifier) return false;
    scene = static_cast<Kyv_scene_type_features_e>(classifier->sceneModeOverride);
    return true;
}

// ---- Best-shot video, selective colour, HDR, relighting, ZodArize, super night.

void KyvConfig::setBestShotVideoParams(Kyv_Mode_e mode) {
    std::lock_guard<std::mutex> lock(mLock);
    // Best-shot video also depends on motion detection, so the mode goes to two sets of records
    // under one lock: the full mode to the video records, an on/off flag to the device-motion
    // ones.
    forEachAlgorithmLocked(KYV_ALGO_BEST_SHOT_VIDEO, [mode](const std::string&, KyvAlgParametersBase& record) {
        if (auto* video = enabledAs<Kyv_BestShotVideo_config_t>(record)) {
            video->userMode.store(mode);
            video->updateBestShotVideoParams(mode);
        }
    });
    forEachAlgorithmLocked(KYV_ALGO_DEVICE_MOTION, [mode](const std::string&, KyvAlgParametersBase& record) {
        if (auto* motion = enabledAs<Kyv_DeviceMotion_Config_t>(record)) {
            // The last argument names best-shot video as the user of motion detection whose
            // request changes. Any mode but OFF counts as a request.
            motion->updateDeviceMotionParams(mode != KYV_MODE_OFF, KYV_MOTION_DETECTION_USER_BEST_SHOT_VIDEO);
        }
    });
}

void KyvConfig::setSelectiveColorParams(Kyv_Mode_e mode) {
    std::lock_guard<std::mutex> lock(mLock);
    // Capture and preview have separate records, so the selective colour setters visit both ids;
    // changing one alone would let the preview and the picture differ.
    for (Kyv_algorithms_e id : {KYV_ALGO_SELECTIVE_COLOR, KYV_ALGO_SELECTIVE_COLOR_PREVIEW}) {
        forEachAlgorithmLocked(id, [mode](const std::string&, KyvAlgParametersBase& record) {
            if (auto* color = enabledAs<Kyv_SelectiveColor_Config_t>(record)) {
                KYV_LOGDD(KYV_LOGDD_CONFIG_DUMP, "%s: set user mode %d", kWalker, mode);
                color->updateSelectiveColorParams(mode);
            }
        });
    }
}

// Maps the threshold onto an exponential curve, so low settings change the result slowly: 0 gives
// 0, 512 gives about 0.075 and 1024 about 0.993. The input is not clamped, so a negative threshold
// yields a negative value. The result is worked out once, before the lock, and shared by all
// matching records.
void KyvConfig::setSelectiveColorThreshold(int threshold) {
    // e^5 is the divisor, so 1024 maps to a little under 1.
    const float value = (std::exp(5.0f * static_cast<float>(threshold) / 1024.0f) - 1.0f) / 148.41316f;
    std::lock_guard<std::mutex> lock(mLock);
    for (Kyv_algorithms_e id : {KYV_ALGO_SELECTIVE_COLOR, KYV_ALGO_SELECTIVE_COLOR_PREVIEW}) {
        forEachAlgorithmLocked(id, [&](const std::string&, KyvAlgParametersBase& record) {
            if (auto* color = enabledAs<Kyv_SelectiveColor_Config_t>(record)) {
                KYV_LOGDD(KYV_LOGDD_CONFIG_DUMP, "%s: set selective color threshold: %d", kWalker, threshold);
                color->updateSelectiveColorThreshold(value);
            }
        });
    }
}

void KyvConfig::setSelectiveColorSelection(int a, int b, int c) {
    std::lock_guard<std::mutex> lock(mLock);
    for (Kyv_algorithms_e id : {KYV_ALGO_SELECTIVE_COLOR, KYV_ALGO_SELECTIVE_COLOR_PREVIEW}) {
        forEachAlgorithmLocked(id, [&](const std::string&, KyvAlgParametersBase& record) {
            if (auto* color = enabledAs<Kyv_SelectiveColor_Config_t>(record)) {
                KYV_LOGDD(KYV_LOGDD_CONFIG_DUMP, "%s: SELEC_COLOR selection 2: %d - %d - %d", kWalker, a, b, c);
                color->updateSelectiveColorSelection(a, b, c);
            }
        });
    }
}

// The order matters: getHdrMode must run before the new mode is stored, or the change from OFF
// could not be seen, and before the mutex is taken, because it locks the mutex itself.
void KyvConfig::setHdrMode(Kyv_Mode_e mode) {
    // The capture manager's histogram is reached before the mutex is taken.
    if (mEngine == nullptr || !mEngine->hasCaptureFrameHistogram()) {
        // A missing histogram is logged but does not stop the switch; the mode is still stored
        // below.
        KYV_LOGE("%s null pointer seen in either of mKyvEngine, getSnapshotManagementE, getCaptureManager, "
                 "getCaptureFrameHistogram",
                 __func__);
    } else if (mode != KYV_MODE_OFF && getHdrMode() == KYV_MODE_OFF) {
        // Reached only when HDR goes from OFF to another mode. A change between two non-OFF modes,
        // or a repeated call with the same mode, leaves the flag alone.
        mEngine->clearCaptureFrameHistogramFirstFlag();
    }
    std::lock_guard<std::mutex> lock(mLock);
    // The HDR records must have the expected type and be enabled, whereas the refiner records
    // below take the mode unconditionally. getHdrMode looks at the refiner only when the active
    // imager has no HDR record.
    forEachAlgorithmLocked(KYV_ALGO_HDR, [mode](const std::string&, KyvAlgParametersBase& record) {
        if (enabledAs<Kyv_Morpho_HDR_t>(record) != nullptr) record.userMode.store(mode);
    });
    forEachAlgorithmLocked(KYV_ALGO_MORPHO_REFINER_HDR,
                           [mode](const std::string&, KyvAlgParametersBase& record) { record.userMode.store(mode); });
}

void KyvConfig::setRelightingMode(Kyv_Mode_e mode) {
    std::lock_guard<std::mutex> lock(mLock);
    // Each relighting setter walks this same id list, so the mode, type and model sources stay
    // consistent across the algorithms in it. Disabled records are skipped and do not catch up
    // later unless the setter is called again.
    for (Kyv_algorithms_e id : sRelightingAlgorithms) {
        forEachAlgorithmLocked(id, [mode](const std::string&, KyvAlgParametersBase& record) {
            if (auto* relighting = enabledAs<Kyv_Relighting_Config_t>(record)) {
                KYV_LOGDD(KYV_LOGDD_CONFIG_DUMP, "%s: set user mode %d", kWalker, mode);
                relighting->updateRelightingParams(mode);
            }
        });
    }
}

void KyvConfig::setRelightingType(const std::string& type) {
    std::lock_guard<std::mutex> lock(mLock);
    for (Kyv_algorithms_e id : sRelightingAlgorithms) {
        forEachAlgorithmLocked(id, [&](const std::string&, KyvAlgParametersBase& record) {
            if (auto* relighting = enabledAs<Kyv_Relighting_Config_t>(record)) {
                KYV_LOGDD(KYV_LOGDD_CONFIG_DUMP, "%s: set relight type %s", kWalker, type.c_str());
                relighting->setRelightingType(type);
            }
        });
    }
}

void KyvConfig::setRelightingFilesParams(const std::string& capture, const std::string& preview,
                                         const std::string& relight, const std::string& cache) {
    std::lock_guard<std::mutex> lock(mLock);
    for (Kyv_algorithms_e id : sRelightingAlgorithms) {
        forEachAlgorithmLocked(id, [&](const std::string&, KyvAlgParametersBase& record) {
            // With no enabled relighting record the paths are dropped: nothing here keeps them for
            // later.
            if (auto* relighting = enabledAs<Kyv_Relighting_Config_t>(record)) {
                KYV_LOGDD(KYV_LOGDD_CONFIG_DUMP, "%s: FilePath capture:%s preview :%s relight:%scache:%s", kWalker,
                          capture.c_str(), preview.c_str(), relight.c_str(), cache.c_str());
                relighting->setModelPaths(capture, preview, relight, cache);
            }
        });
    }
}

void KyvConfig::setRelightingFdsParams(int captureFd, int captureOffset, int captureSize, int previewFd,
                                       int previewOffset, int previewSize, int relightFd, int relightOffset,
                                       int relightSize, const std::string& cache) {
    std::lock_guard<std::mutex> lock(mLock);
    for (Kyv_algorithms_e id : sRelightingAlgorithms) {
        forEachAlgorithmLocked(id, [&](const std::string&, KyvAlgParametersBase& record) {
            if (auto* relighting = enabledAs<Kyv_Relighting_Config_t>(record)) {
                KYV_LOGDD(KYV_LOGDD_CONFIG_DUMP,
                          "%s: Capture fd:%d offset %d size %d preview fd:%d offset %d size %d relight fd:%d offset "
                          "%d size %d, cache:%s",
                          kWalker, captureFd, captureOffset, captureSize, previewFd, previewOffset, previewSize,
                          relightFd, relightOffset, relightSize, cache.c_str());
                // Each model is passed as descriptor, offset and size, in the order capture,
                // preview, relight. The same descriptors go to every matching record, and this
                // method neither duplicates nor closes them.
                relighting->setModelFds({captureFd, captureOffset, captureSize}, {previewFd, previewOffset, previewSize},
                                        {relightFd, relightOffset, relightSize}, cache);
            }
        });
    }
}

void KyvConfig::setZodArizeMode(Kyv_Mode_e mode) {
    std::lock_guard<std::mutex> lock(mLock);
    forEachAlgorithmLocked(KYV_ALGO_ZODARIZE, [mode](const std::string&, KyvAlgParametersBase& record) {
        // The cast serves only as a type and enable check; the mode itself lives in the base
        // record.
        if (enabledAs<Kyv_ZodArize_t>(record) != nullptr) record.userMode.store(mode);
    });
}

void KyvConfig::setSuperNightMode(Kyv_Mode_e mode) {
    std::lock_guard<std::mutex> lock(mLock);
    forEachAlgorithmLocked(KYV_ALGO_SUPER_NIGHT, [mode](const std::string&, KyvAlgParametersBase& record) {
        if (enabledAs<Kyv_SuperNight_t>(record) != nullptr) record.userMode.store(mode);
    });
}

// ---- Barcode and AI scene: switched on the background-analysis thread.

void KyvConfig::setBarcodeMode(Kyv_Mode_e mode) {
    // Matching records are counted under the mutex and the engine is called after it is released,
    // so the lock is not held across the engine call.
    int matching = 0;
    {
        std::lock_guard<std::mutex> lock(mLock);
        forEachAlgorithmLocked(KYV_ALGO_BARCODE, [&matching](const std::string&, KyvAlgParametersBase& record) {
            if (enabledAs<Kyv_barcodeDecodeConfig_Zxing_t>(record) != nullptr) ++matching;
        });
    }
    if (mEngine == nullptr) return;
    // The engine gets one call per enabled record, so none at all when no barcode record matches.
    // The mode is not stored in the records.
    for (int i = 0; i < matching; ++i) mEngine->setBgAnalysisEnabled(KYV_ALGO_BARCODE, mode != KYV_MODE_OFF);
}

void KyvConfig::setAISceneMode(Kyv_Mode_e mode) {
    bool configured = false;
    {
        std::lock_guard<std::mutex> lock(mLock);
        const auto record = activeAlgorithmLocked(KYV_ALGO_AI_SCENE);
        // The lock guard is released by this early return as well, and the engine is not told
        // anything.
        if (!record) {
            KYV_LOGDD(KYV_LOGDD_CONFIG_DUMP, "%s: missing AI Scene Detect params.", __func__);
            return;
        }
        // Needs activeMode to be exactly 1, while getAISceneMode accepts any non-zero value. The
        // user mode is not written here, only the analysis thread is switched.
        configured = record->activeMode.load() == 1;
    }
    if (configured && mEngine != nullptr) mEngine->setBgAnalysisEnabled(KYV_ALGO_AI_SCENE, mode != KYV_MODE_OFF);
}

// ---- Flash and red-eye correction.

void KyvConfig::setFlashMode(Kyv_Mode_e mode) {
    {
        std::lock_guard<std::mutex> lock(mLock);
        // The flash mode goes to the record of every sensor, not just the active one, so it still
        // holds after a sensor change. getFlashMode reads the active imager only.
        for (auto& [name, record] : mSensorConfigs) {
            auto it = record.parametersMap.find(KYV_PARAMETERS_FLASH);
            if (it == record.parametersMap.end()) continue;
            auto* flash = dynamic_cast<KyvFlashParameters*>(it->second.get());
            if (flash == nullptr || !flash->enable) continue;
            KYV_LOGD("%s: flash=%d", kWalker, mode);
            flash->userMode.store(mode);
        }
    }
    // Must stay outside the block above, since the callee takes the mutex itself. AUTO forces
    // red-eye correction on whatever the light; other modes leave its state alone.
    if (mode == KYV_MODE_AUTO) configureRedEyeCorrectionParams(true);
}

// Switches red-eye correction on in low light and off in bright light. With a threshold of 100, an
// average lux of 80 or exactly 100 turns it on and 150 turns it off, unless force is set, which
// always chooses on.
void KyvConfig::configureRedEyeCorrectionParams(bool force) {
    static constexpr const char* kFunction = "configureRedEyeCorrectionParams";
    // The shared pointer keeps the record alive once the mutex is released, as the rest of the
    // method works on it without the lock.
    std::shared_ptr<KyvAlgParametersBase> record;
    {
        std::lock_guard<std::mutex> lock(mLock);
        // The red-eye debug toggle owns the state while its bit is set.
        if (mDebugParams &&
            (mDebugParams->getDebugParamMask(kConfigModesDebugMaskToggles) & kDebugBitRedEyeToggle) != 0) {
            return;
        }
        record = activeAlgorithmLocked(KYV_ALGO_FLASH_EYE);
    }
    // Casting a null pointer gives null, so this one check covers a missing record and one of
    // another type.
    auto* redEye = dynamic_cast<Kyv_FlashEyeCorrection_Config_t*>(record.get());
    if (redEye == nullptr || !redEye->isConfigEnable()) return;
    // The lux comes from the frame history: asked without the mutex.
    if (mEngine == nullptr || !mEngine->hasSceneClassifier()) return;
    // Starts at 0, which counts as dark if the engine leaves the value unwritten.
    float lux = 0.0f;
    mEngine->getRecentFramesAverageLux(lux, 3);
    const float configuredLux = redEye->algDisableLuxThreshold;
    const bool on = redEye->activeMode.load() != 0;
    if (lux <= configuredLux || force) {
        // Already in the wanted state, so neither the log line nor the toggle is repeated when the
        // lux stays on one side of the threshold.
        if (on) return;
        KYV_LOGD("%s average lux:%f, config lux:%f Enabling REC force-enable(%d)", kFunction, lux, configuredLux,
                 force);
        // The variant without Locked is right here, because the mutex was released above.
        toggleAlgo(false, true, KYV_ALGO_FLASH_EYE, true);
    } else {
        if (!on) return;
        KYV_LOGD("%s average lux:%f, config lux:%f Disabling REC", kFunction, lux, configuredLux);
        toggleAlgo(true, false, KYV_ALGO_FLASH_EYE, true);
    }
}

// ---- Training labels and location.

void KyvConfig::setMLrnGroundTruths(const std::string& truths) {
    std::lock_guard<std::mutex> lock(mLock);
    // The labels are written to every sensor's training record, while getMLrnGroundTruths returns
    // those of the active imager.
    for (auto& [name, record] : mSensorConfigs) {
        auto it = record.parametersMap.find(KYV_PARAMETERS_ML_TRAINING);
        if (it == record.parametersMap.end()) continue;
        if (auto* training = dynamic_cast<KyvMLrnParameters*>(it->second.get())) training->setMLrnGroundTruths(truths);
    }
}

std::vector<std::string> KyvConfig::getMLrnGroundTruths() {
    std::shared_ptr<KyvParametersBase> record;
    {
        std::lock_guard<std::mutex> lock(mLock);
        record = activeParametersLocked(KYV_PARAMETERS_ML_TRAINING);
    }
    auto* training = dynamic_cast<KyvMLrnParameters*>(record.get());
    // True for a missing record and for one of another type; both give an empty list.
    if (training == nullptr) {
        KYV_LOGE("%s: missing MLRN parameters", __func__);
        return {};
    }
    return training->getMLrnGroundTruths();
}

void KyvConfig::setLocation(const Kyv_Location_t& location) {
    // The records are collected under the mutex and updated after it is released. The shared
    // pointers keep them alive in between, and every sensor gets the location, not only the active
    // one.
    std::vector<std::shared_ptr<KyvParametersBase>> records;
    {
        std::lock_guard<std::mutex> lock(mLock);
        for (auto& [name, record] : mSensorConfigs) {
            auto it = record.parametersMap.find(KYV_PARAMETERS_LOCATION);
            if (it != record.parametersMap.end() && it->second) records.push_back(it->second);
        }
    }
    // The location records guard themselves.
    for (const auto& record : records) {
        if (auto* parameters = dynamic_cast<KyvLocationParameters*>(record.get())) parameters->update(location);
    }
}

Kyv_Location_t KyvConfig::getLocation() {
    std::shared_ptr<KyvParametersBase> record;
    {
        std::lock_guard<std::mutex> lock(mLock);
        record = activeParametersLocked(KYV_PARAMETERS_LOCATION);
    }
    if (auto* parameters = dynamic_cast<KyvLocationParameters*>(record.get())) return parameters->getLocation();
    KYV_LOGE("%s: missing location parameters", __func__);
    // The caller gets a default-constructed location, with only the log to tell it from a real
    // one.
    return Kyv_Location_t();
}

// ---- Real-time bokeh.

void KyvConfig::setBlurLevel(int level) {
    std::lock_guard<std::mutex> lock(mLock);
    // Stores the level without touching any record; setRTBokehBlurLevel does both.
    mBlurLevel = level;
}

void KyvConfig::setRTBokehBlurLevel(int level) {
    std::lock_guard<std::mutex> lock(mLock);
    // Kept even when no bokeh record is active and the walk below changes nothing.
    mBlurLevel = level;
    forEachAlgorithmLocked(mRTBokehAlgorithmId, [level](const std::string&, KyvAlgParametersBase& record) {
        auto* bokeh = dynamic_cast<Kyv_RtBokeh_Config_t*>(&record);
        if (bokeh == nullptr || bokeh->activeMode.load() == 0) return;
        KYV_LOGD("%s: RT Bokeh level =%d", kWalker, level);
        bokeh->currentBlurLevel.store(level);
    });
}

void KyvConfig::setRTBokehEffect(Kyv_Mode_e mode, uint16_t effect) {
    // Counts the records that took the mode, so that the profile calls can wait until the mutex is
    // free.
    int switched = 0;
    {
        std::lock_guard<std::mutex> lock(mLock);
        forEachAlgorithmLocked(mRTBokehAlgorithmId, [&](const std::string&, KyvAlgParametersBase& record) {
            auto* bokeh = dynamic_cast<Kyv_RtBokeh_Config_t*>(&record);
            if (bokeh == nullptr || bokeh->activeMode.load() == 0) return;
            KYV_LOGD("%s: RT Bokeh=%d", kWalker, mode);
            // The effect is stored before the mode, so a reader that sees the new mode and then
            // loads the effect does not get the previous one.
            bokeh->effectSelection.store(effect);
            bokeh->userMode.store(mode);
            ++switched;
        });
    }
    // The depth profile follows each record switched on. It reads the active
    // record under the mutex and calls the analysis threads without it.
    if (mode != KYV_MODE_ON) return;
    for (int i = 0; i < switched; ++i) configureSceneModeProfile(KYV_SCENE_DEPTH);
}

void KyvConfig::setRTBokehMode(Kyv_Mode_e mode) {
    // Bokeh, segmentation and chroma share one mode and one effect per record, so the last call
    // wins. Turning segmentation on after bokeh replaces the effect, and turning any of the three
    // off sets the shared mode to OFF.
    setRTBokehEffect(mode, Kyv_RtBokeh_Config_t::KYV_RT_BOKEH_EFFECT_BOKEH);
}

void KyvConfig::setSegmentationMode(Kyv_Mode_e mode) {
    setRTBokehEffect(mode, Kyv_RtBokeh_Config_t::KYV_RT_BOKEH_EFFECT_SEGMENTATION);
}

void KyvConfig::setChromaMode(Kyv_Mode_e mode) {
    setRTBokehEffect(mode, Kyv_RtBokeh_Config_t::KYV_RT_BOKEH_EFFECT_CHROMA);
}

void KyvConfig::setRTBokehPreviewParams(int a, int b) {
    std::lock_guard<std::mutex> lock(mLock);
    forEachAlgorithmLocked(mRTBokehAlgorithmId, [&](const std::string&, KyvAlgParametersBase& record) {
        auto* bokeh = dynamic_cast<Kyv_RtBokeh_Config_t*>(&record);
        if (bokeh == nullptr || bokeh->activeMode.load() == 0) return;
        KYV_LOGD("%s: RT Bokeh Preview=%d %d", kWalker, a, b);
        // The two arguments are the preview width and height, in that order. Inactive records keep
        // their old size.
        bokeh->previewWidth.store(a);
        bokeh->previewHeight.store(b);
    });
}

// Common body of the three getters below; caller only names the getter in the log. The result is
// the shared user mode, so it does not tell which effect is selected. An inactive record reads as
// OFF whatever its stored mode.
Kyv_Mode_e KyvConfig::rtBokehUserMode(const char* caller) {
    std::lock_guard<std::mutex> lock(mLock);
    const auto record = activeAlgorithmLocked(mRTBokehAlgorithmId);
    if (!record) {
        KYV_LOGDD(KYV_LOGDD_CONFIG_DUMP, "%s: missing RT Bokeh parameters", caller);
        return KYV_MODE_OFF;
    }
    return record->activeMode.load() != 0 ? static_cast<Kyv_Mode_e>(record->userMode.load()) : KYV_MODE_OFF;
}

Kyv_Mode_e KyvConfig::getRTBokehMode() {
    return rtBokehUserMode(__func__);
}

Kyv_Mode_e KyvConfig::getSegmentationMode() {
    return rtBokehUserMode(__func__);
}

Kyv_Mode_e KyvConfig::getChromaMode() {
    return rtBokehUserMode(__func__);
}

// ---- Super resolution.

void KyvConfig::setSuperResolutionMode(Kyv_Mode_e mode) {
    std::lock_guard<std::mutex> lock(mLock);
    const auto& section = activeRecordLocked().stateMachineConfig;
    // The flag is kept per sensor name, and only when the active imager's state machine section
    // enables this path. Only ON sets it; AUTO and OFF both store false.
    if (section && section->slsiSrConfig.enable) mSlsiSrLiveEnable[mActiveSensorName] = mode == KYV_MODE_ON;
    forEachAlgorithmLocked(KYV_ALGO_SUPER_RESOLUTION, [mode](const std::string&, KyvAlgParametersBase& record) {
        // An inactive record keeps its old user mode, which getSuperResolutionMode hides by
        // reporting OFF.
        if (record.activeMode.load() == 0) return;
        record.userMode.store(mode);
        KYV_LOGD("%s: Super Resolution=%d", kWalker, mode);
    });
}

Kyv_Mode_e KyvConfig::getSuperResolutionMode() {
    std::lock_guard<std::mutex> lock(mLock);
    auto live = mSlsiSrLiveEnable.find(mActiveSensorName);
    // The live flag outranks the algorithm record. After AUTO the flag is false, so the answer
    // comes from the record, which returns AUTO if it is active. find is used so that a mere query
    // adds no entry.
    if (live != mSlsiSrLiveEnable.end() && live->second) return KYV_MODE_ON;
    const auto record = activeAlgorithmLocked(KYV_ALGO_SUPER_RESOLUTION);
    if (!record) {
        KYV_LOGDD(KYV_LOGDD_CONFIG_DUMP, "%s: missing Super Resolution parameters", __func__);
        return KYV_MODE_OFF;
    }
    return record->activeMode.load() != 0 ? static_cast<Kyv_Mode_e>(record->userMode.load()) : KYV_MODE_OFF;
}

// ---- Getters of the active imager.

Kyv_Mode_e KyvConfig::getBestShotVideoMode() {
    std::lock_guard<std::mutex> lock(mLock);
    const auto record = activeAlgorithmLocked(KYV_ALGO_BEST_SHOT_VIDEO);
    // A missing record simply reads as OFF, with no log line.
    return record ? static_cast<Kyv_Mode_e>(record->userMode.load()) : KYV_MODE_OFF;
}

Kyv_Mode_e KyvConfig::getHdrMode() {
    std::lock_guard<std::mutex> lock(mLock);
    auto record = activeAlgorithmLocked(KYV_ALGO_HDR);
    // The refiner stands in only when there is no HDR record at all; an HDR record set to OFF
    // still decides the answer.
    if (!record) record = activeAlgorithmLocked(KYV_ALGO_MORPHO_REFINER_HDR);
    if (!record) {
        KYV_LOGE("%s: missing HDR parameters", __func__);
        return KYV_MODE_OFF;
    }
    return static_cast<Kyv_Mode_e>(record->userMode.load());
}

Kyv_Mode_e KyvConfig::getZodArizeMode() {
    std::lock_guard<std::mutex> lock(mLock);
    const auto record = activeAlgorithmLocked(KYV_ALGO_ZODARIZE);
    return record ? static_cast<Kyv_Mode_e>(record->userMode.load()) : KYV_MODE_OFF;
}

Kyv_Mode_e KyvConfig::getFlashMode() {
    std::lock_guard<std::mutex> lock(mLock);
    const auto record = activeParametersLocked(KYV_PARAMETERS_FLASH);
    if (!record) {
        KYV_LOGE("%s: missing flash parameters", __func__);
        return KYV_MODE_OFF;
    }
    // Returns the stored user mode without looking at the enable flag that setFlashMode checks
    // before writing.
    return static_cast<Kyv_Mode_e>(record->userMode.load());
}

Kyv_Mode_e KyvConfig::getSuperNightMode() {
    std::lock_guard<std::mutex> lock(mLock);
    const auto record = activeAlgorithmLocked(KYV_ALGO_SUPER_NIGHT);
    if (!record) {
        KYV_LOGE("%s: missing superNight parameters", __func__);
        return KYV_MODE_OFF;
    }
    return static_cast<Kyv_Mode_e>(record->userMode.load());
}

bool KyvConfig::isCdsSupportEnabled() {
    std::lock_guard<std::mutex> lock(mLock);
    // The result is a raw pointer that holds no reference of its own, so the mutex stays locked
    // until the field has been read.
    auto* cds = dynamic_cast<KyvCdsParameters*>(activeParametersLocked(KYV_PARAMETERS_CDS).get());
    if (cds == nullptr) {
        KYV_LOGE("%s: missing cds parameters", __func__);
        return false;
    }
    return cds->enabled;
}

int KyvConfig::getCdsSkipFrames() {
    std::lock_guard<std::mutex> lock(mLock);
    auto* cds = dynamic_cast<KyvCdsParameters*>(activeParametersLocked(KYV_PARAMETERS_CDS).get());
    if (cds == nullptr) {
        KYV_LOGE("%s: missing cds parameters", __func__);
        // A missing record reads as no frames to skip.
        return 0;
    }
    return cds->skipFrames;
}

Kyv_Mode_e KyvConfig::getAISceneMode() {
    std::lock_guard<std::mutex> lock(mLock);
    const auto record = activeAlgorithmLocked(KYV_ALGO_AI_SCENE);
    if (!record) {
        KYV_LOGDD(KYV_LOGDD_CONFIG_DUMP, "%s: missing AI Scene Detect params", __func__);
        return KYV_MODE_OFF;
    }
    // Reports the record's user mode, which setAISceneMode does not change.
    return record->activeMode.load() != 0 ? static_cast<Kyv_Mode_e>(record->userMode.load()) : KYV_MODE_OFF;
}

std::shared_ptr<KyvParametersBase> KyvConfig::getParametersSettingMode(Kyv_parameters_e kind) {
    // The check relies on FLASH being the first and AUTO_CAPTURE the last kind in the enum; a kind
    // added outside that range would be rejected here.
    if (kind < KYV_PARAMETERS_FLASH || kind > KYV_PARAMETERS_AUTO_CAPTURE) {
        KYV_LOGE("%s: invalid parameters type %d", __func__, kind);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(mLock);
    // The caller shares ownership and may keep the record after the mutex is released, so its
    // later reads are not covered by this lock. The result can be null for a valid kind too.
    return activeParametersLocked(kind);
}

bool KyvConfig::isPassiveFocusedGranted() const {
    // Locking in a const method requires mLock to be a mutable member.
    std::lock_guard<std::mutex> lock(mLock);
    // Without a focus section nothing grants passive focus.
    return mFocusConfig && mFocusConfig->passiveFocusedGranted;
}

}  // namespace kyv
