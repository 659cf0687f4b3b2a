// Kyv_sceneClassifier_config_t: thresholds of the preview scene classifier ("scene-classifer" section of an imager).
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include <rapidjson/fwd.h>

namespace kyv {

class KyvCapabilities;

// Built once per imager while the configuration loads; read-only afterwards
// and read by the classifier on the analysis threads without a lock. The
// scene-mode override changes by a new record that replaces this one in the
// configuration (KyvConfig::setSceneModeOverride), never in place.
class Kyv_sceneClassifier_config_t {
public:
    // HDR scene thresholds ("hdr").
    struct HdrThreshold_t {
        bool enable = false;
        float outdoorLuxLevel = 0.0f;
        float minLuxLevel = 0.0f;
        int32_t histGroup = 0;
        float yhistCovariance = 0.0f;
    };
    // Super-resolution scene by zoom ("super-resolution"): (minimum,
    // maximum) zoom ratios; a negative maximum has no upper bound.
    struct SuperResolution_t {
        bool enable = false;
        std::vector<std::pair<float, float>> zoomRanges;
    };

    Kyv_sceneClassifier_config_t() = default;
    virtual ~Kyv_sceneClassifier_config_t();

    // Loading thread. A record, or empty when the node is not an object, the
    // classifier is disabled, or a key fails.
    static std::shared_ptr<Kyv_sceneClassifier_config_t> parseJson(const rapidjson::Value& value, int32_t sensorIndex);

    void DEBUG_logInfo() const;
    // Loading thread. With HDR detection enabled, capability 5 becomes 2
    // followed by the values it held.
    void setCapabilities(std::shared_ptr<KyvCapabilities>& capabilities) const;
    // Any thread. True when a zoom range holds the ratio.
    bool isInSRRange(float zoomRatio) const;

    bool enable = false;
    int32_t validFrameNum = 0;
    float luxThresholdin = 0.0f;
    float luxThresholdout = 0.0f;
    float displayFlashLevel = 20.0f;
    int32_t faceDetectFrameNum = 0;
    HdrThreshold_t sceneHDRThreshold;
    SuperResolution_t superResolution;
    int32_t sceneModeOverride = 0;
    float flatSceneThreshold = 0.0f;
    bool displayFlashOverrideLL = false;
};

}  // namespace kyv
