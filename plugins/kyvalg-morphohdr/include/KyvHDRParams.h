// KyvHDRInParams, KyvHDROutParams: the In and Out parameter objects of the HDR merge.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "KyvAlgExport.h"
#include "KyvAlgorithmWrapperParamBase.h"
#include "Kyv_Morpho_HDR_t.h"

namespace kyv {

// Filled by the HDR adapter before the wrapper is made; the plug-in only
// reads it.
class KYV_ALG_EXPORT KyvHDRInParams : public KyvAlgorithmWrapperParamBase {
public:
    // Logs "DEBUG_logInfo: KyvHDRInParams: " and the configuration's values.
    void DEBUG_logInfo() const override;

    std::shared_ptr<const Kyv_Morpho_HDR_t> mConfig;
};

// Written by the plug-in during prepare (per-frame values) and process
// (status, merge result, time); read by the HDR adapter afterwards.
class KYV_ALG_EXPORT KyvHDROutParams : public KyvAlgorithmWrapperParamBase {
public:
    static constexpr size_t kFrames = 3;

    // Logs "%s: KyvHDROutParams: status=%d, processingTime=%d, luma: %s".
    void DEBUG_logInfo() const override;

    int32_t status = 0;          // framework result of the run
    int32_t mergeResult = 0;     // last result of the engine
    int32_t processingTime = 0;  // ms
    std::array<float, kFrames> luma{};             // frame luma mean of each input
    std::array<int64_t, kFrames> frameNumber{};    // frame number of each input
    std::array<float, kFrames> yHistCovariance{};  // luma-histogram covariance of each input
};

}  // namespace kyv
