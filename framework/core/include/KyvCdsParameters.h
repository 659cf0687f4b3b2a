// KyvCdsParameters: chroma down-sampling support of an imager ("cds-support", parameter kind 2).
#pragma once

#include <cstdint>
#include <memory>

#include <rapidjson/fwd.h>

#include "KyvParametersBase.h"

namespace kyv {

// Built per imager while the configuration loads; read-only afterwards.
class KyvCdsParameters : public KyvParametersBase {
public:
    KyvCdsParameters() = default;
    ~KyvCdsParameters() override;

    // Loading thread. A record, or empty when the node is not an object,
    // "enabled" does not read, or an enabled record lacks "skip-frames" or
    // gives one that is not a 32-bit whole number. Any such number loads: the
    // ring counts the results it skipped up to it, and 0 or less skips none.
    static std::shared_ptr<KyvCdsParameters> parseJson(const rapidjson::Value& node, int32_t sensorIndex);

    void initDynamicParams() override;
    void DEBUG_logInfo() const;

    bool enabled = false;
    int32_t skipFrames = 0;
};

}  // namespace kyv
