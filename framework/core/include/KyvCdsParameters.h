// KyvCdsParameters: chroma down-sampling support of an imager ("cds-support", parameter kind 2).
#pragma once

#include <cstdint>
#include <memory>

#include <rapidjson/fwd.h>

#include "KyvParametersBase.h"

namespace kyv {

// The most frames "skip-frames" may give: far beyond any skip the camera needs.
constexpr int32_t kKyvCdsSkipFramesMax = 64;

// Built per imager while the configuration loads; read-only afterwards.
class KyvCdsParameters : public KyvParametersBase {
public:
    KyvCdsParameters() = default;
    ~KyvCdsParameters() override;

    // Loading thread. A record, or empty when the node is not an object,
    // "enabled" does not read, or an enabled record lacks "skip-frames" or
    // gives one outside 0 .. kKyvCdsSkipFramesMax.
    static std::shared_ptr<KyvCdsParameters> parseJson(const rapidjson::Value& node, int32_t sensorIndex);

    void initDynamicParams() override;
    void DEBUG_logInfo() const;

    bool enabled = false;
    int32_t skipFrames = 0;
};

}  // namespace kyv
