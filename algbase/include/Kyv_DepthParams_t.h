// Kyv_DepthParams_t: the depth parameter record shared by the depth-render configurations (depth map 11, ArcSoft refocus 15).
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <rapidjson/fwd.h>

#include "CamReprocessInfo.h"
#include "KyvAlgExport.h"
#include "KyvAlgParametersBase.h"
#include "KyvCopyableAtomic.h"

namespace kyv {

// The depth part: switches from the document, and the lens values,
// calibration and crop texts that the depth-render capture fills in its own
// copy of the record.
struct KYV_ALG_EXPORT kyv_depth_param_t {
    bool depthEnable = false;
    // The six lens values, written as one block in this order.
    float focalLengthPrimaryCamera = 0.0f;
    float focalLengthAuxiliaryCamera = 0.0f;
    float hyperfocalDistancePrimaryCamera = 0.0f;
    float hyperfocalDistanceAuxiliaryCamera = 0.0f;
    float aperturePrimaryCamera = 0.0f;
    float apertureAuxiliaryCamera = 0.0f;
    bool usePriDataForAux = false;
    int32_t sensorConfiguration = 0;
    int32_t depthMode = 0;
    std::string scaleCropRotationDataPrimaryCamera;
    CamReprocessInfo primaryReprocessInfo;
    std::string scaleCropRotationDataAuxiliaryCamera;
    CamReprocessInfo auxiliaryReprocessInfo;
    std::string otpCalibration;
};

// The depth configurations derive from this record and read its keys; the
// configuration shares them as constant records. The members the app's
// depth-map event changes at run time (render switch, effect, intensity,
// background removal, cancel flag) are atomics written through the constant
// record; a capture works on a copy of its own.
class KYV_ALG_EXPORT Kyv_DepthParams_t : public KyvAlgParametersBase {
public:
    enum Depth_EffectType_e : int32_t {
        KYV_DEPTH_EFFECT_UNDEFINED = -1,
        KYV_DEPTH_EFFECT_INPUT = 0,
        KYV_DEPTH_EFFECT_REFOCUS_CIRCLE = 1,
        KYV_DEPTH_EFFECT_REFOCUS_HEXAGON = 2,
        KYV_DEPTH_EFFECT_REFOCUS_STAR = 3,
        KYV_DEPTH_EFFECT_SKETCH = 4,
        KYV_DEPTH_EFFECT_HALO = 5,
        KYV_DEPTH_EFFECT_MOTION_BLUR = 6,
        KYV_DEPTH_EFFECT_FUSION_FOREGROUND = 7,
        KYV_DEPTH_EFFECT_ZOOM_BLUR = 8,
        KYV_DEPTH_EFFECT_BLACK_WHITE = 9,
        KYV_DEPTH_EFFECT_WHITEBOARD = 10,
        KYV_DEPTH_EFFECT_BLACKBOARD = 11,
        KYV_DEPTH_EFFECT_POSTERIZE = 12,
        KYV_DEPTH_EFFECT_NEGATIVE = 13,
        KYV_DEPTH_EFFECT_EFFECTYPE_SIZE = 14,
    };

    explicit Kyv_DepthParams_t(Kyv_algorithms_e id);
    Kyv_DepthParams_t(const Kyv_DepthParams_t& other) = default;
    ~Kyv_DepthParams_t() override;

    // Any thread. Maps the app's blur level to a render intensity and sets
    // the cancel flag to (level == -1); the mapping belongs to each kind.
    virtual int32_t getRenderIntensity(int32_t level, float& intensity) const = 0;

    // Loading thread. Publishes capability 27 = [the calibration version]
    // found after "Calibration OTP format version = " in the calibration text
    // (up to the next newline, C notation; 0 when no number starts it). Logs
    // and publishes nothing when the version cannot be found or does not fit
    // 32 bits; does nothing without a capability store.
    static void updateCalibrationVersion(std::shared_ptr<KyvCapabilities>& caps, const std::string& calibrationText);

    bool enable = false;
    // Set when the app asked for intensity -1: depth rendering is cancelled.
    mutable KyvCopyableAtomic<bool> blurLevelOff;
    int32_t reprocessDataBlobType = 0;
    kyv_depth_param_t depthParam;
    bool debugDraw = false;
    bool debugDemo = false;
    bool frameDump = false;
    int32_t minHwRevSupportDepth = 0;
    int32_t minCaliVerSupportDepth = 0;
    int32_t recCaliVerSupportDepth = 0;
    // Gigabytes of memory a device needs for ZSL (dual-stream) depth.
    int32_t minRamSizeSupportDualStreamDepth = INT_MAX;
    bool zslReprocessFixNeeded = false;
    mutable KyvCopyableAtomic<bool> renderEnable;
    bool overrideAppSettings = false;
    mutable KyvCopyableAtomic<int32_t> renderType;  // a Depth_EffectType_e
    mutable KyvCopyableAtomic<float> intensity;
    float brightness = 0.0f;
    // Focus x and y, the reference width and height, two further values.
    std::array<int32_t, 6> focusBlock{};
    mutable KyvCopyableAtomic<bool> removeBGinOrg;
    std::vector<float> bokehBlurLevelMapping;

protected:
    // Loading thread. Reads the keys every depth configuration shares, from
    // "debugDraw" to "thread-priority-boost": an absent key keeps its
    // default, a key of the wrong kind fails (false). The version texts are
    // read as strtol reads C-notation numbers (the leading number, 0 without
    // one); "min-ram-size-for-zsl-depth" must be "<n>GB" exactly. A number
    // that does not fit 32 bits, or another memory text, keeps the default.
    bool readDepthKeys(const rapidjson::Value& node, int32_t sensorIndex);

    // Loading thread. What every depth-render record publishes when caps exists
    // and the record is enabled, one single-value list each: depth supported
    // (1), the minimum hardware revision, the minimum and recommended
    // calibration versions, calibrationVersion (the kind's placeholder until
    // updateCalibrationVersion publishes the camera's), the memory needed for
    // ZSL depth and whether the ZSL reprocess fix is needed.
    void publishDepthCapabilities(std::shared_ptr<KyvCapabilities>& caps, int32_t calibrationVersion) const;
};

}  // namespace kyv
