// KyvConfig: the engine's configuration: per-imager records, camera session, streams and runtime modes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <rapidjson/fwd.h>

#include "KyvAlgorithmIds.h"
#include "KyvCaptureAction.h"
#include "KyvCaptureFeatures.h"
#include "KyvConfigEngineIntf.h"
#include "KyvConfigTypes.h"
#include "KyvMessage.h"
#include "KyvModes.h"
#include "KyvSensorConfig.h"
#include "KyvStatus.h"
#include "KyvStreamTypes.h"
#include "Kyv_Location_t.h"
#include "StrongPointer.h"

namespace kyv {

class KyvAlgParametersBase;
class KyvParametersBase;
class KyvMlModelParametersBase;
class KyvCapabilities;
class KyvCameraMetadata;
class KyvAutoCaptureParameters;
class Kyv_BSDepthEffectConfig_t;
class Kyv_QCClearSight_t;
struct Kyv_FaceUtils_config_t;
struct Kyv_Focus_config_t;
struct Kyv_Jpeg_config_t;
struct Kyv_DebugParams_config_t;

// Supplies the device's market region while the configuration loads (the
// engine asks its host). Called on the loading thread with the configuration
// mutex held; it must not call back into the configuration.
using KyvRegionProvider = std::function<std::string()>;

// One object per engine, shared by every component.
//
// Locking: one non-recursive mutex (mLock) guards every member below it. Every
// public operation takes it for the time it reads or writes those members and
// for every walk or lookup of the per-imager records; internal helpers named
// ...Locked expect it held. It is never held while the configuration calls the
// engine (KyvConfigEngineIntf); only the region provider runs under it, inside
// the load. Lock order: mLock, then the locks of the records and of the
// capability stores, which are leaves.
//
// Records handed out are shared references copied under the mutex; their
// run-time switches (user mode, active mode, algorithm mode) are atomics and
// may be read without a lock. Every public operation may be called from any
// thread unless its comment says otherwise.
class KyvConfig {
public:
    // engine: not owned, may be null; it outlives the configuration.
    explicit KyvConfig(KyvConfigEngineIntf* engine = nullptr);
    ~KyvConfig();
    KyvConfig(const KyvConfig&) = delete;
    KyvConfig& operator=(const KyvConfig&) = delete;

    // ---- Loading (once, on the thread that initialises the engine).

    // Reads the product block chosen by the platform name into one record per
    // imager. 0 when everything was read, 6 otherwise; nothing is rolled back.
    int loadConfiguration(const std::string& platformName, const std::string& document,
                          const KyvRegionProvider& regionProvider = {});
    // The platform name up to its first "_" (all of it when it has none).
    static std::string stripProductVariant(const std::string& platformName);

    // ---- Camera session (application thread, inside the engine's start and stop).

    // Binds the camera to its imager record. 0, or KYV_FAILED when no record
    // can be made active. otherCameras: the characteristics of the session's
    // other physical cameras (a dual camera's auxiliary one) by camera id, kept
    // beside the camera's own until stopSession; an entry without
    // characteristics or naming the camera itself is left out.
    int startSession(const std::string& cameraId, const std::shared_ptr<KyvCameraMetadata>& characteristics,
                     const std::string& defaultCameraId, const std::string& sensorInfoJson,
                     const std::map<std::string, std::shared_ptr<KyvCameraMetadata>>& otherCameras = {});
    void stopSession();
    // The active imager's name (empty outside a session).
    std::string getSensorName() const;
    // The camera id given to startSession (empty before it).
    std::string getSessionCameraId() const;
    // Makes another existing imager active and posts every config-change listener.
    void setActiveSensorName(const std::string& name);
    // Listener messages are posted (delay 0) whenever the active imager changes.
    void addConfigChangeListener(const sp<KyvMessage>& message);
    void clearConfigChangeListeners();

    // ---- Device-wide records read by the loader.

    std::shared_ptr<Kyv_FaceUtils_config_t> getFaceUtilsConfig() const;
    std::shared_ptr<Kyv_Focus_config_t> getFocusConfig() const;
    // Whether device orientation comes from the game rotation vector.
    bool useGameRotationVector() const;
    // The algorithm ids chosen for real-time bokeh (29, 30, 31) and depth
    // rendering (11, 15); 0 when the document configures none.
    Kyv_algorithms_e getRTBokehAlgorithmId() const;
    Kyv_algorithms_e getDepthRenderAlgorithmId() const;

    // ---- Runtime modes, set by app events.

    void setBeautificationParams(Kyv_Mode_e mode, int level);
    void setSFBokehParams(Kyv_Mode_e mode, int level);
    // Any thread. Publishes a new scene-classifier record of the active
    // imager with the override; a record handed out before stays as it was.
    void setSceneModeOverride(Kyv_scene_type_features_e scene);
    void setBestShotVideoParams(Kyv_Mode_e mode);
    void setSelectiveColorParams(Kyv_Mode_e mode);
    void setSelectiveColorThreshold(int threshold);
    void setSelectiveColorSelection(int a, int b, int c);
    void setHdrMode(Kyv_Mode_e mode);
    void setRelightingMode(Kyv_Mode_e mode);
    void setRelightingType(const std::string& type);
    void setRelightingFilesParams(const std::string& capture, const std::string& preview,
                                  const std::string& relight, const std::string& cache);
    void setRelightingFdsParams(int captureFd, int captureOffset, int captureSize, int previewFd,
                                int previewOffset, int previewSize, int relightFd, int relightOffset,
                                int relightSize, const std::string& cache);
    void setZodArizeMode(Kyv_Mode_e mode);
    void setBarcodeMode(Kyv_Mode_e mode);
    void setFlashMode(Kyv_Mode_e mode);
    void setSuperNightMode(Kyv_Mode_e mode);
    void setMLrnGroundTruths(const std::string& truths);
    void setLocation(const Kyv_Location_t& location);
    void setRTBokehBlurLevel(int level);
    void setBlurLevel(int level);
    void setRTBokehMode(Kyv_Mode_e mode);
    void setSegmentationMode(Kyv_Mode_e mode);
    void setChromaMode(Kyv_Mode_e mode);
    void setRTBokehPreviewParams(int a, int b);
    void setAISceneMode(Kyv_Mode_e mode);
    void setSuperResolutionMode(Kyv_Mode_e mode);

    Kyv_Mode_e getBestShotVideoMode();
    Kyv_Mode_e getHdrMode();
    Kyv_Mode_e getZodArizeMode();
    Kyv_Mode_e getFlashMode();
    Kyv_Mode_e getSuperNightMode();
    bool isCdsSupportEnabled();
    int getCdsSkipFrames();
    Kyv_Mode_e getRTBokehMode();
    Kyv_Mode_e getSegmentationMode();
    Kyv_Mode_e getChromaMode();
    Kyv_Mode_e getAISceneMode();
    Kyv_Mode_e getSuperResolutionMode();
    // True, and scene set, when the active imager has a scene-classifier section.
    bool getSceneModeOverride(Kyv_scene_type_features_e& scene);
    // The active imager's parameter record of kind 1 to 6; empty otherwise.
    std::shared_ptr<KyvParametersBase> getParametersSettingMode(Kyv_parameters_e kind);
    std::vector<std::string> getMLrnGroundTruths();
    Kyv_Location_t getLocation();
    bool isPassiveFocusedGranted() const;
    int getBlurLevel() const;

    // Switches red-eye correction by the recent scene lux (on when dark
    // enough or forced). Called by the scene classifier and by setFlashMode.
    void configureRedEyeCorrectionParams(bool force);

    // ---- Capture action selection.

    // Sets params.sceneType and appends one action per enabled state machine
    // of the scene type, with the enabled algorithms of its chain.
    void getCaptureActionMode(Kyv_scene_type_features_e scene, Kyv_scene_mode_params_t& params,
                              Kyv_StateMachine_external_criteria_t criteria);
    bool isStateMachineEnabled(const std::shared_ptr<Kyv_StateMachine_config_t>& section,
                               Kyv_capture_features_e feature, Kyv_StateMachine_external_criteria_t criteria);
    // Switches analysis off as the scene type requires (depth and low-light scenes).
    void configureSceneModeProfile(Kyv_scene_type_features_e scene);
    // Switches an algorithm in every imager when now differs from before (see
    // the source for the two forms).
    void toggleAlgo(bool now, bool before, Kyv_algorithms_e id, bool documentOnly);
    void setAlgorithmMode(Kyv_algorithms_e id, Kyv_Mode_e mode);
    void setFaceAlgorithmsMode(Kyv_Mode_e mode);
    bool isAlgorithmEnabled(Kyv_algorithms_e id);
    void setUserMode(Kyv_algorithms_e id, Kyv_Mode_e mode);
    std::shared_ptr<KyvAlgParametersBase> getAlgConfig(Kyv_algorithms_e id);
    Kyv_Mode_e getAlgorithmMode(Kyv_algorithms_e id);

    // ---- Section accessors of the active imager.

    // Entry type (0 to 5) of the full-frame table; empty for any other type.
    std::shared_ptr<const Kyv_fullFrame_config_t> getFullFrameConfig(Kyv_streamType_e type);
    // Any thread. The active imager's scene-classifier record; empty without one.
    std::shared_ptr<Kyv_sceneClassifier_config_t> getSceneClassifierConfig();
    std::shared_ptr<Kyv_PreviewQueue_config_t> getPreviewQueueConfig();
    std::shared_ptr<Kyv_StateMachine_config_t> getStateMachineConfig();
    std::shared_ptr<Kyv_Mode_config_t> getNormalModeConfig();
    std::shared_ptr<Kyv_Mode_config_t> getDualModeConfig();
    std::shared_ptr<Kyv_Mode_config_t> getDepthDualModeConfig();
    std::shared_ptr<Kyv_Mode_config_t> getZslDepthDualModeConfig();
    // The same records of the imager whose camera id is cameraId; empty when none.
    std::shared_ptr<Kyv_Mode_config_t> getNormalModeConfig(const std::string& cameraId);
    std::shared_ptr<Kyv_Mode_config_t> getDualModeConfig(const std::string& cameraId);
    std::shared_ptr<Kyv_Mode_config_t> getDepthDualModeConfig(const std::string& cameraId);
    std::shared_ptr<Kyv_Mode_config_t> getZslDepthDualModeConfig(const std::string& cameraId);
    // Any thread. The record is never changed once published: the JPEG and
    // snapshot events publish a new one, so a capture keeps what it read.
    std::shared_ptr<const Kyv_Jpeg_config_t> getJpegConfig();
    std::shared_ptr<KyvMlModelParametersBase> getModelParams(Kyv_algorithms_e id);
    std::shared_ptr<KyvAlgParametersBase> getAlgDDMConfig();
    std::shared_ptr<Kyv_QCClearSight_t> getAlgClearSightConfig();
    std::shared_ptr<KyvAutoCaptureParameters> getAutoCaptureParams();
    bool isAutoCaptureCapable();
    std::shared_ptr<Kyv_DebugParams_config_t> getDebugParamsConfig() const;
    void getParametersByID(std::shared_ptr<const KyvAlgParametersBase>& out, Kyv_algorithms_e id);

    // Copies jpeg into the device-wide JPEG record in place.
    void setJpegConfig(const Kyv_Jpeg_config_t& jpeg);
    // Any thread. Publishes a copy of the JPEG record with the orientation.
    void setJpegOrientation(int32_t orientation);
    void setAutoCaptureParams(Kyv_autoCaptureType_e type, Kyv_Mode_e mode);

    // ---- Debug masks.

    void setDebugParamsMode(int bitmask, int index);
    void handleDebugParamsChange(int bitmask, int oldBitmask, int index);
    int getDebugParamsMode(int index);
    // Adds mask to the detail (selector 0) or machine-learning (2) log mask.
    void setDebugLogMask(int selector, int mask);
    // Selector 1: the per-algorithm debug flags from "debug.kyv.logad" and ids.
    void setDebugLogMask(int selector, const std::vector<int>& ids);
    bool isFrameHistPixelMetablockEnabled() const;

    // ---- Streams.

    void addStream(const std::string& cameraId, Kyv_streamType_e type);
    void delStream(const std::string& cameraId);
    Kyv_streamType_e getStreamTypeFromId(const std::string& cameraId) const;
    std::string getCameraIdFromType(Kyv_streamType_e type) const;
    std::vector<std::string> getCameraIdList() const;
    bool isDualCapable() const;
    bool isDualActive();
    bool isZSLStreamMode() const;
    std::string getKeyStream() const;
    std::string getAlternateStream() const;
    // Any thread. The device orientation of the app's "SetOrientation"; it
    // lives as long as the configuration (init to deinit), across sessions.
    void setDeviceOrientation(int32_t orientation) { mDeviceOrientation.store(orientation); }
    int32_t getDeviceOrientation() const { return mDeviceOrientation.load(); }
    // Both add an entry of type 0 in ZSL mode for a camera without a
    // registered stream, up to kMaxUnregisteredStreamModes of them (the ids
    // come from the app's events); past that a write is dropped with an error
    // and a read answers ZSL.
    static constexpr size_t kMaxUnregisteredStreamModes = 16;
    void setZSLStreamingMode(const std::string& cameraId, KyvStreamConfig_t::KyvStreamMode mode);
    KyvStreamConfig_t::KyvStreamMode getZSLStreamingMode(const std::string& cameraId);

    // ---- Cameras.

    std::shared_ptr<KyvCameraMetadata> getCameraCharacteristics(const std::string& cameraId) const;
    std::shared_ptr<KyvCapabilities> getCapabilities(const std::string& imagerName) const;
    std::string getCameraTypeInfo(const std::string& cameraId) const;
    int64_t getCurrentTimeNanos() const;
    bool isDisplayFlashEnabledOnCamera(const std::string& cameraId) const;
    bool allowDisplayFlashOverrideLL(const std::string& cameraId) const;
    int setSystemCameraCalibration(const uint8_t* data, int32_t length, const std::string& text, bool silent);
    void updateCalibrationCapabilities();
    std::shared_ptr<KyvSystemCameraCalibration> getSystemCameraCalibration() const;

    // ---- Algorithm parameter lists of the active imager.

    void getBgAnalysisParameters(std::vector<std::shared_ptr<const KyvAlgParametersBase>>& out, bool enabledOnly);
    void getFgAnalysisParameters(std::vector<std::shared_ptr<const KyvAlgParametersBase>>& out, bool enabledOnly);
    void getLtAnalysisParameters(std::vector<std::shared_ptr<const KyvAlgParametersBase>>& out, bool enabledOnly);
    void getPreviewProcessParameters(std::vector<std::shared_ptr<const KyvAlgParametersBase>>& out,
                                     bool enabledOnly);
    void getMlModelParameters(std::vector<std::shared_ptr<const KyvMlModelParametersBase>>& out, bool enabledOnly);

    // ---- BS bokeh and full-frame matching.

    std::shared_ptr<Kyv_BSDepthEffectConfig_t> getBSBokehConfig();
    void setBSBokehConfig(const std::string& text);
    bool fullFrameConfigNeedEdgeNr();
    bool needEdgeNrBySmId(Kyv_capture_features_e smId);
    bool needAeBySmId(Kyv_capture_features_e smId) const;
    bool doesSmMatchToFullFrame(Kyv_capture_features_e smId);
    bool isSettingMatchedForSceneFallback(const Kyv_scene_mode_params_t& params, float zoomRatio);

private:
    using AlgorithmVisitor = std::function<void(const std::string& imager, KyvAlgParametersBase& record)>;

    // All of these expect mLock held.
    KyvSensorConfig_t& activeRecordLocked();
    std::shared_ptr<KyvAlgParametersBase> activeAlgorithmLocked(Kyv_algorithms_e id);
    std::shared_ptr<KyvParametersBase> activeParametersLocked(Kyv_parameters_e kind);
    // Calls visit for every non-empty record of id, imager by imager.
    void forEachAlgorithmLocked(Kyv_algorithms_e id, const AlgorithmVisitor& visit);
    const KyvSensorConfig_t* findRecordByCameraIdLocked(const std::string& cameraId) const;
    bool isDualCapableLocked() const;
    // The registry entry of cameraId, added (type 0, ZSL) when absent; null
    // when it is absent and kMaxUnregisteredStreamModes entries of type 0
    // are held already.
    KyvStreamConfig_t* streamEntryLocked(const std::string& cameraId);
    std::string getKeyStreamLocked() const;
    bool isStateMachineEnabledLocked(const Kyv_StateMachine_config_t* section, Kyv_capture_features_e feature,
                                     Kyv_StateMachine_external_criteria_t criteria) const;
    void getCaptureActionModeLocked(Kyv_scene_type_features_e scene, Kyv_scene_mode_params_t& params,
                                    Kyv_StateMachine_external_criteria_t criteria);
    void toggleAlgoLocked(bool now, bool before, Kyv_algorithms_e id, bool documentOnly);
    void setAlgorithmModeLocked(Kyv_algorithms_e id, Kyv_Mode_e mode);
    // Returns whether the engine's long-term statistics queue is to receive
    // the new low byte of mask 4 (done by the caller once the mutex is released).
    bool handleDebugParamsChangeLocked(int bitmask, int oldBitmask, int index);
    void populateCameraIdsLocked(const std::string& sensorInfoJson);
    bool fullFrameConfigNeedEdgeNrLocked();
    bool needEdgeNrBySmIdLocked(Kyv_capture_features_e smId);
    bool doesSmMatchToFullFrameLocked(Kyv_capture_features_e smId);
    void getAnalysisParametersLocked(const char* caller, const KyvSensorConfig_t::AlgorithmList& list,
                                     const char* logFormat,
                                     std::vector<std::shared_ptr<const KyvAlgParametersBase>>& out,
                                     bool enabledOnly);
    void setRTBokehEffect(Kyv_Mode_e mode, uint16_t effect);
    // The user mode the three real-time bokeh getters share; caller names the getter in the log.
    Kyv_Mode_e rtBokehUserMode(const char* caller);

    // The loader's steps (mLock held).
    int loadProductLocked(const std::string& platformName, const rapidjson::Value& root,
                          const KyvRegionProvider& regionProvider);
    bool loadImagerLocked(const rapidjson::Value& device, int32_t index, const std::string& name,
                          const KyvRegionProvider& regionProvider);
    bool loadAlgorithmsLocked(const rapidjson::Value& device, int32_t index, KyvSensorConfig_t& record,
                              const KyvRegionProvider& regionProvider);
    void parseSensorDataJson(const rapidjson::Value& node);
    int parseKyvUtilsParams(const rapidjson::Value& node);

    KyvConfigEngineIntf* const mEngine;  // not owned; may be null
    std::atomic<int32_t> mDeviceOrientation{0};  // outside mLock

    mutable std::mutex mLock;
    std::string mActiveCameraId;
    std::string mActiveSensorName;
    std::string mDefaultCameraId;
    std::unordered_map<std::string, KyvSensorConfig_t> mSensorConfigs;
    std::unordered_map<std::string, std::shared_ptr<KyvCapabilities>> mCapabilities;
    std::unordered_map<std::string, std::shared_ptr<KyvCameraMetadata>> mCharacteristics;
    std::unordered_map<std::string, KyvStreamConfig_t> mStreams;
    std::shared_ptr<KyvSystemCameraCalibration> mSystemCameraCalibrationData;
    std::shared_ptr<Kyv_DebugParams_config_t> mDebugParams;
    bool mFrameHistPixelMetablockEnabled = false;
    Kyv_algorithms_e mRTBokehAlgorithmId = KYV_ALGO_NONE;
    Kyv_algorithms_e mDepthRenderAlgorithmId = KYV_ALGO_NONE;
    int32_t mBlurLevel = 0;
    std::shared_ptr<Kyv_FaceUtils_config_t> mFaceUtilsConfig;
    std::shared_ptr<Kyv_Focus_config_t> mFocusConfig;
    bool mUseGameRotationVector = false;
    std::set<sp<KyvMessage>> mConfigChangeListeners;
    std::shared_ptr<const Kyv_Jpeg_config_t> mJpegConfig;
    // Imagers whose SLSI super-resolution state machine the user switched on
    // (only where the document enables it).
    std::unordered_map<std::string, bool> mSlsiSrLiveEnable;
};

}  // namespace kyv
