// Kyv_StateMachine_config_t: the "state-machine" section of an imager, with the per-feature sub-configurations and their readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <rapidjson/fwd.h>

#include "KyvCaptureFeatures.h"

namespace kyv {

class KyvCapabilities;

// The most frames any one frame count of the section may ask for
// ("frames-required", "frames-required-pre", "-post", "-pri", "-aux",
// "extra-frames-required-pri", "-aux", "frames-to-request"): far above any
// capture's real count (a few) and any ring (about a dozen frames). A count
// outside 0 .. kKyvFrameCountMax fails its member with the reader's line
// naming the key, so that no sum of two counts overflows and no request
// copies its capture request more times than a ring can hold (a negative
// count becomes a huge unsigned one where requests are built). The fusion's
// "alt-frames-required", which no capture counts by, is read as given.
constexpr int32_t kKyvFrameCountMax = 64;

// The most retries a retry count of the section may give: the section's and
// each member's "request-filter-retries" and "cache-wait-retries". Each
// retry waits a delay of the document, and without a collection time limit
// nothing else ends the retries, so a count past this would keep a job open
// long after its capture; a count above kKyvRetryCountMax fails with the
// reader's line naming the key. A count of 0 or less makes no retry.
constexpr int32_t kKyvRetryCountMax = 100;

// The longest delay, in microseconds, the section may give a retry
// ("req-filter-retries-delay-us", "cache-wait-timeout-us"): one second, far
// above the few frame intervals a retry waits for. With kKyvRetryCountMax
// retries a job still ends within minutes, and the delay stays far from the
// range where its due time on the message clock would lie past the clock's
// end (a retry that never comes). A delay above kKyvRetryDelayMaxUs fails
// with the reader's line naming the key; 0 or less posts the retry at once.
constexpr int64_t kKyvRetryDelayMaxUs = 1000000;

// One row of an EV table chosen by lux: the EV of every bracketed frame.
struct Kyv_LuxBracket_t {
    float lux = 0.0f;
    std::vector<double> ev;
};

// One exposure: analog gain, post-raw boost (a factor) and exposure time in
// ns. An exposure-curve anchor has boost 1.0.
struct Kyv_expInfo {
    double gain = 0.0;
    double boost = 0.0;
    double time = 0.0;
};

// The part every member shares. Each member reads only some of these keys;
// the state-machine base applies the background target, streaming cache,
// retries, frame reuse and frames required from it in one place.
struct Kyv_stateMachineSubConfig_t {
    bool enable = false;
    int32_t filterRetries = 0;
    Kyv_BgProcessTarget_e bgProcessTarget = KYV_BG_PROCESS_NORMAL;
    int32_t bgProcessThresh = 0;
    bool streamingCacheEnable = false;
    bool reuseFrameEnabled = false;
    int32_t framesRequired = 0;
    bool useReprocess = false;
    bool dualAltAfMeta = false;
    bool dualAltAeMeta = false;
    float zoomOnDemandThresh = -1.0f;
    int32_t framesRequiredPre = 0;
    int32_t framesRequiredPost = 0;
};

// "normal", "test-blur", "sf-bokeh", "sf-depth".
struct Kyv_stateMachineNormalConfig_t : Kyv_stateMachineSubConfig_t {
    int64_t preTouchTimeLimit = 0;  // ns
    float sharpnessThresh = 0.0f;
    float touchSharpnessThresh = 0.0f;
};

// "enhance-normal".
struct Kyv_stateMachineEnhanceNormalConfig_t : Kyv_stateMachineSubConfig_t {
    // When not -1, a capture zoom below zoomOnDemandThresh uses frames made
    // on demand; this member's default is 0 (never).
    Kyv_stateMachineEnhanceNormalConfig_t() { zoomOnDemandThresh = 0.0f; }
    int64_t preTouchTimeLimit = 0;   // ns
    int64_t postTouchTimeLimit = 0;  // ns
    float sharpnessThresh = 0.0f;
    float touchSharpnessThresh = 0.0f;
};

// "normal-onDemand", "slsi-sr".
struct Kyv_stateMachineNormalOnDemandConfig_t : Kyv_stateMachineSubConfig_t {
    bool needPreview = true;
    // The camera vendor tag the on-demand request sets, and its value.
    std::string vendorTagName;
    int32_t vendorTagValue = 0;
};

// "low-light-frame-stack" and "display-flash" (the last three only for the frame stack).
struct Kyv_stateMachineSubConfigLowLight_t : Kyv_stateMachineSubConfig_t {
    float luxIn = 0.0f;
    float luxOut = 0.0f;
    std::string algName;
    bool needEdgeNrApplied = false;
    bool needEdgeNrForFinal = true;
    bool ondemandCapture = false;
    int64_t preTouchTimeLimit = 0;  // ns, the frame stack's post-touch window
    bool updateRequestConfig = true;
};

// "super-resolution".
struct Kyv_stateMachineSubConfigSR_t : Kyv_stateMachineSubConfig_t {
    bool streamingCaptureEnable = true;
    bool needEdgeNrApplied = false;
    bool needEdgeNrForFinal = false;
    bool useZslCrop = false;
    float baseZoom = 1.0f;
    int64_t streamingCapExposureThresholdNs = 0;
};

// "depth-render", "zsl-depth-render".
struct Kyv_stateMachineSubConfigDepth_t : Kyv_stateMachineSubConfig_t {
    int32_t framesRequiredPri = 0;
    int32_t framesRequiredAux = 0;
    int32_t extraFramesRequiredPri = 0;
    int32_t extraFramesRequiredAux = 0;
};

// "pscs-fusion".
struct Kyv_stateMachineSubConfigPsCs_t : Kyv_stateMachineSubConfig_t {
    float luxIn = 0.0f;
    int32_t altFramesRequired = 0;
};

// "hdr": exposure brackets chosen by lux along an exposure curve.
struct Kyv_stateMachineSubConfigHdr_t : Kyv_stateMachineSubConfig_t {
    Kyv_stateMachineSubConfigHdr_t() { framesRequired = 3; }
    bool aeRestoreRequired = false;
    std::vector<double> frameEvDefault;                  // framesRequired entries
    std::vector<Kyv_LuxBracket_t> frameEvAutoLux;        // rows of framesRequired EVs
    std::vector<Kyv_LuxBracket_t> frameEvAutoBlueSkyLux;  // may be empty
    std::vector<Kyv_LuxBracket_t> frameEvOnLux;
    std::vector<Kyv_expInfo> expCurveAnchors;
};

// "zodarize": the focus bracket.
struct Kyv_stateMachineSubConfigZodArize_t : Kyv_stateMachineSubConfig_t {
    std::vector<float> lensFocusDistance;
    float minFocusDistance = 0.0f;
    float subjectMotionScore = 0.0f;
    int32_t deviceMotionCount = 0;
    int32_t motionDuration = 0;
    int32_t framesToRequest = 0;
    float flatSceneThreshold = 0.0f;
};

// "super-night": a multi-frame night shot with its own exposure rules.
struct Kyv_stateMachineSubConfigSuperNight_t : Kyv_stateMachineSubConfig_t {
    Kyv_stateMachineSubConfigSuperNight_t() {
        framesRequired = 8;
        filterRetries = 1;
    }
    float expBoostRatio = 0.0f;
    bool aeRestoreRequired = false;
    float expSuppressRatio = 0.0f;
    float extremeNightThres = 0.0f;
    int32_t maxIsoCap = 0;
    int32_t inputFramePostprocess = 0;
    std::vector<double> luxExpThresholdRange;
    std::vector<double> luxExpThresholdValue;  // one per range entry
    std::vector<double> luxIsoThresholdRange;
    std::vector<double> luxIsoThresholdValue;  // one per range entry
    std::vector<double> frameEvStep;           // at least KYV_SUPER_NIGHT_MIN_EV_STEPS
    std::vector<double> frameEvDefault;
    std::vector<Kyv_expInfo> expCurveAnchors;
    bool useZslCrop = false;

    // The super-night request filter plans one exposure per EV step and asks
    // for the first five.
    static constexpr size_t KYV_SUPER_NIGHT_MIN_EV_STEPS = 5;
};

// Built once per imager while the configuration loads and read-only
// afterwards: state machines, request filters and the capture manager read
// it from any thread through the shared pointer.
class Kyv_StateMachine_config_t {
public:
    Kyv_StateMachine_config_t() = default;
    virtual ~Kyv_StateMachine_config_t();

    // Loading thread. A record when the whole section reads; empty otherwise
    // (no partial record is returned).
    static std::shared_ptr<Kyv_StateMachine_config_t> parseJson(const rapidjson::Value& value, int32_t sensorIndex);

    // Any thread. The member whose "enable" switches the feature's state
    // machine on; null for a feature without one (the chain-only features).
    const Kyv_stateMachineSubConfig_t* featureConfig(Kyv_capture_features_e feature) const;

    // Loading thread. Capability 62 (low-light frame stack) and 63 (super
    // resolution): [need-edge-nr-applied] of each enabled member.
    void setCapabilities(std::shared_ptr<KyvCapabilities>& capabilities) const;
    void DEBUG_logInfo() const;

    // Member readers: each takes the section object, the record and the
    // imager index and answers whether its member read completely.
    using Record = std::shared_ptr<Kyv_StateMachine_config_t>;
    static bool parseNormal(const rapidjson::Value& section, Record& record, int32_t sensorIndex);
    static bool parseSFBokeh(const rapidjson::Value& section, Record& record, int32_t sensorIndex);
    static bool parseSFDepth(const rapidjson::Value& section, Record& record, int32_t sensorIndex);
    static bool parseBlur(const rapidjson::Value& section, Record& record, int32_t sensorIndex);
    static bool parseEnhanceNormal(const rapidjson::Value& section, Record& record, int32_t sensorIndex);
    static bool parseHDR(const rapidjson::Value& section, Record& record, int32_t sensorIndex);
    static bool parseZodarize(const rapidjson::Value& section, Record& record, int32_t sensorIndex);
    static bool parseFlash(const rapidjson::Value& section, Record& record, int32_t sensorIndex);
    static bool parseFlashREC(const rapidjson::Value& section, Record& record, int32_t sensorIndex);
    static bool parseLowLightFusion(const rapidjson::Value& section, Record& record, int32_t sensorIndex);
    static bool parseLowLightFrameStack(const rapidjson::Value& section, Record& record, int32_t sensorIndex);
    static bool parsePsCsFusion(const rapidjson::Value& section, Record& record, int32_t sensorIndex);
    static bool parseDisplayFlash(const rapidjson::Value& section, Record& record, int32_t sensorIndex);
    static bool parseSuperResolution(const rapidjson::Value& section, Record& record, int32_t sensorIndex);
    static bool parseDepthRender(const rapidjson::Value& section, Record& record, int32_t sensorIndex);
    static bool parseBestShot(const rapidjson::Value& section, Record& record, int32_t sensorIndex);
    static bool parseBlinkAvoidance(const rapidjson::Value& section, Record& record, int32_t sensorIndex);
    static bool parseZslDepthRender(const rapidjson::Value& section, Record& record, int32_t sensorIndex);
    static bool parseSuperNight(const rapidjson::Value& section, Record& record, int32_t sensorIndex);
    static bool parseAutoCapture(const rapidjson::Value& section, Record& record, int32_t sensorIndex);
    // The member's own value into one on-demand configuration.
    static bool parseNormalOnDemand(const rapidjson::Value& value, Kyv_stateMachineNormalOnDemandConfig_t& record,
                                    int32_t sensorIndex);
    // The member's own value into one normal-type configuration.
    static bool parseNormalCommon(const rapidjson::Value& value, int32_t sensorIndex,
                                  Kyv_stateMachineNormalConfig_t& config);

    // Nested configurations of "hdr", "super-night" and "zodarize". The EV
    // tables and the exposure-curve anchors are taken as written (one table
    // for every imager); sensorIndex chooses only the leaf values.
    static bool parseHdrConfig(const rapidjson::Value& value, int32_t sensorIndex, Kyv_stateMachineSubConfigHdr_t& hdr);
    static bool parseHdrLuxBrackets(const rapidjson::Value& value, const char* key, int32_t sensorIndex,
                                    std::vector<Kyv_LuxBracket_t>& rows, int32_t count);
    static bool parseSuperNightConfig(const rapidjson::Value& value, int32_t sensorIndex,
                                      Kyv_stateMachineSubConfigSuperNight_t& superNight);
    static bool parseZodArizeConfig(const rapidjson::Value& value, int32_t sensorIndex,
                                    Kyv_stateMachineSubConfigZodArize_t& zodArize);

    int32_t timeLimit = 0;
    int32_t requestFilterRetries = 0;
    int64_t reqFilterRetriesDelayUs = 0;
    int32_t cacheWaitRetries = 0;
    int64_t cacheWaitTimeoutUs = 0;
    bool controlJpegEncodeCrop = false;
    Kyv_stateMachineNormalConfig_t normalConfig;
    Kyv_stateMachineNormalConfig_t blurConfig;
    Kyv_stateMachineNormalConfig_t sfBokehConfig;
    Kyv_stateMachineNormalConfig_t sfDepthConfig;
    Kyv_stateMachineEnhanceNormalConfig_t enhanceNormalConfig;
    Kyv_stateMachineNormalOnDemandConfig_t normalOnDemandConfig;
    Kyv_stateMachineNormalOnDemandConfig_t slsiSrConfig;
    Kyv_stateMachineSubConfigHdr_t HDRConfig;
    Kyv_stateMachineSubConfigZodArize_t zodArizeConfig;
    Kyv_stateMachineSubConfig_t flashConfig;
    Kyv_stateMachineSubConfig_t recConfig;
    Kyv_stateMachineSubConfig_t lowlightFusionConfig;
    Kyv_stateMachineSubConfigLowLight_t lowLightFrameStackConfig;
    Kyv_stateMachineSubConfigLowLight_t displayFlashConfig;
    Kyv_stateMachineSubConfigSR_t superResolutionConfig;
    Kyv_stateMachineSubConfig_t bestshotConfig;
    Kyv_stateMachineSubConfig_t blinkAvoidanceConfig;
    Kyv_stateMachineSubConfigDepth_t depthRenderConfig;
    Kyv_stateMachineSubConfigDepth_t zslDepthRenderConfig;
    Kyv_stateMachineSubConfigPsCs_t pscsFusionConfig;
    Kyv_stateMachineSubConfig_t autoCaptureConfig;
    Kyv_stateMachineSubConfigSuperNight_t superNightConfig;
};

}  // namespace kyv
