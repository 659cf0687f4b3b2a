// KyvModelParameters: whether the machine-learning models are enabled ("machine-learning-models", parameter kind 5).
#pragma once

#include <cstdint>
#include <memory>

#include <rapidjson/fwd.h>

#include "KyvParametersBase.h"

namespace kyv {

// Built per imager while the configuration loads; read-only afterwards.
class KyvModelParameters : public KyvParametersBase {
public:
    KyvModelParameters();
    ~KyvModelParameters() override;

    // Loading thread. A record, or empty when the node is not an object or
    // "enabled" does not read. Every message is written only under the
    // configuration-dump debug bit.
    static std::shared_ptr<KyvModelParameters> parseJson(const rapidjson::Value& value, int32_t sensorIndex);

    void initDynamicParams() override;
    void setCapabilities(std::shared_ptr<KyvCapabilities>& capabilities) const override;
    void DEBUG_logInfo() const;

    bool enabled = false;
};

}  // namespace kyv
