// KyvAutoCaptureParameters: the smile and hand-gesture triggers of automatic capture ("auto-capture", parameter kind 6).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <rapidjson/fwd.h>

#include "KyvCopyableAtomic.h"
#include "KyvModes.h"
#include "KyvParametersBase.h"

namespace kyv {

// Built while the configuration loads. The two trigger user modes change at
// run time (app events through the configuration, read by the foreground
// analysis): they are atomics written through the constant record.
class KyvAutoCaptureParameters : public KyvParametersBase {
public:
    struct AutoCaptureSmileParameters_t {
        bool enable = false;
        mutable KyvCopyableAtomic<int32_t> userMode;  // Kyv_Mode_e
        int32_t mSmileRatingThresh = 0;               // "smile-rating"
        float minSmileRatio = 0.0f;                   // "min-smile-ratio"
        int64_t periodMs = 0;                         // "period-ms"
        std::string toString() const;
    };
    struct AutoCaptureGestureParameters_t {
        bool enable = false;
        mutable KyvCopyableAtomic<int32_t> userMode;  // Kyv_Mode_e
        std::string triggerLabel;                     // the gesture class that triggers a capture
        float triggerScore = 0.0f;                    // its score threshold
        int32_t periodMs = 0;                         // "period-ms"
        std::string toString() const;
    };

    KyvAutoCaptureParameters() = default;
    ~KyvAutoCaptureParameters() override;

    // Loading thread. A record, or empty when the node is not an object or a
    // key fails (the triggers are read only when the section is enabled).
    static std::shared_ptr<KyvAutoCaptureParameters> parseJson(const rapidjson::Value& value, int32_t sensorIndex);
    // 0 when the trigger's member reads (a disabled trigger needs only
    // "enable"), else -2.
    static int parseJsonSmile(const rapidjson::Value& value, const char* key, int32_t sensorIndex,
                              AutoCaptureSmileParameters_t& smile);
    static int parseJsonGesture(const rapidjson::Value& value, const char* key, int32_t sensorIndex,
                                AutoCaptureGestureParameters_t& gesture);

    // Any thread. Sets the user mode of one trigger (Kyv_autoCaptureType_e).
    void setAutoCaptureParams(int32_t type, Kyv_Mode_e mode) const;

    // The base and smile user modes become 0; the gesture mode stays.
    void initDynamicParams() override;
    // Capability 51 (smile) and 54 (gesture) = [0, 1, 2] for each enabled trigger.
    void setCapabilities(std::shared_ptr<KyvCapabilities>& capabilities) const override;
    void DEBUG_logInfo() const;

    AutoCaptureSmileParameters_t smile;
    AutoCaptureGestureParameters_t gesture;
    bool enable = false;
};

}  // namespace kyv
