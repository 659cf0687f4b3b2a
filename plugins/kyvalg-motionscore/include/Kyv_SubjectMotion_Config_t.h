// Kyv_SubjectMotion_Config_t: configuration record of the subject-motion plug-in (algorithm 45, "quorin-subject-motion").
#pragma once

#include <cstdint>
#include <memory>

#include <rapidjson/fwd.h>

#include "KyvAlgExport.h"
#include "KyvAlgParametersBase.h"
#include "KyvCopyableAtomic.h"

namespace kyv {

// Made by the configuration load from one imager's "quorin-subject-motion"
// node and then shared as a constant record; the adapter copies the tuning
// values and the two output switches into the plug-in's input parameters,
// where -1 means "keep the engine's own value".
class KYV_ALG_EXPORT Kyv_SubjectMotion_Config_t : public KyvAlgParametersBase {
public:
    Kyv_SubjectMotion_Config_t();
    ~Kyv_SubjectMotion_Config_t() override;

    // Any thread. No record when the node is not an object, when "enable" is
    // false or absent (nothing logged), or when one of the other seven keys
    // is missing or mistyped. Values may be given per imager (see
    // KyvJsonUtils).
    static std::shared_ptr<Kyv_SubjectMotion_Config_t> parseJson(const rapidjson::Value& node,
                                                                 int32_t sensorIndex);

    // The active mode follows "enable".
    void initDynamicParams() override;
    // When enabled, publishes capability 37 as [0, 1].
    void setCapabilities(std::shared_ptr<KyvCapabilities>& caps) const override;
    void DEBUG_logInfo() const override;

    // Any thread. The user mode, the active mode and its copy follow enabled.
    void updateSubjectMotionParams(bool enabled) const;

    bool enable = false;
    int32_t meRange = -1;               // no key sets it
    int32_t meZeroBias = -1;
    int32_t lowVarThreshold = -1;
    int32_t meLowVarThreshold = -1;
    float filterMVThresholds = -1.0f;
    float filterMVScaler = -1.0f;
    bool outputRawMV = false;
    bool outputFilteredMV = false;
    // Run-time copy of the active mode, written through the constant record.
    mutable KyvCopyableAtomic<int32_t> activeModeCopy{0};
};

}  // namespace kyv
