// Kyv_ZodArize_t: configuration of ZodArize, the focus-bracketed capture ("VNR1-ubifocus", algorithm 13).
#pragma once

#include <cstdint>
#include <memory>

#include <rapidjson/fwd.h>

#include "KyvAlgExport.h"
#include "KyvAlgParametersBase.h"

namespace kyv {

// Made by parseJson on the loading thread and shared as a constant record;
// the user mode follows the application's ZodArize mode (Off until set).
class KYV_ALG_EXPORT Kyv_ZodArize_t : public KyvAlgParametersBase {
public:
    Kyv_ZodArize_t();
    ~Kyv_ZodArize_t() override;

    // A new record, or null when node is not an object, "enable" is not true
    // (silently), a key is missing or mistyped, or a count is below 1.
    static std::shared_ptr<Kyv_ZodArize_t> parseJson(const rapidjson::Value& node, int32_t sensorIndex);

    // Active mode := enable.
    void initDynamicParams() override;
    void DEBUG_logInfo() const override;

    bool enable = false;
    // Focus-bracketed input frames: the plug-in's minimum input count.
    int32_t frameCount = 0;
    // The plug-in's required output count.
    int32_t outputFrameCount = 0;
    // JPEG dumps of the inputs and of the depth map.
    bool dumpEnable = false;
};

}  // namespace kyv
