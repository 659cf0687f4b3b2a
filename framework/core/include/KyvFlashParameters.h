// KyvFlashParameters: whether flash capture is configured ("flash", parameter kind 1) and the flash user mode.
#pragma once

#include <cstdint>
#include <memory>

#include <rapidjson/fwd.h>

#include "KyvParametersBase.h"

namespace kyv {

// Built per imager while the configuration loads; the user mode (the flash
// mode) is set at run time through the configuration.
class KyvFlashParameters : public KyvParametersBase {
public:
    KyvFlashParameters() = default;
    ~KyvFlashParameters() override;

    // Loading thread. A record, or empty when the node is not an object or
    // "enable" does not read.
    static std::shared_ptr<KyvFlashParameters> parseJson(const rapidjson::Value& value, int32_t sensorIndex);

    // The user mode becomes 0 (Off).
    void initDynamicParams() override;
    // Capability 11 = [0, 1, 2] when flash is configured.
    void setCapabilities(std::shared_ptr<KyvCapabilities>& capabilities) const override;
    void DEBUG_logInfo() const;

    bool enable = false;
};

}  // namespace kyv
