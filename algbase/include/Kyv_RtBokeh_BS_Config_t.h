// Kyv_RtBokeh_BS_Config_t: configuration of the BS real-time preview bokeh ("rt-bokeh-bs", algorithm 31).
#pragma once

#include <cstdint>
#include <memory>

#include <rapidjson/fwd.h>

#include "KyvAlgExport.h"
#include "Kyv_RtBokeh_Config_t.h"

namespace kyv {

// Of the real-time bokeh members it fills the mode, frame rate, resolution,
// pixel capability, blur levels and low-light lux; it adds the minimum
// hardware revision for depth. Shared as a constant record after parsing.
class KYV_ALG_EXPORT Kyv_RtBokeh_BS_Config_t : public Kyv_RtBokeh_Config_t {
public:
    Kyv_RtBokeh_BS_Config_t();
    Kyv_RtBokeh_BS_Config_t(const Kyv_RtBokeh_BS_Config_t& other) = default;
    ~Kyv_RtBokeh_BS_Config_t() override;

    // Loading thread. A record when "enable" is true and every key reads;
    // empty otherwise.
    static std::shared_ptr<Kyv_RtBokeh_BS_Config_t> parseJson(const rapidjson::Value& node, int32_t sensorIndex);

    // User mode 0, active mode = enable; the blur levels stay as read.
    void initDynamicParams() override;
    void setCapabilities(std::shared_ptr<KyvCapabilities>& caps) const override;
    // Logs nothing.
    void DEBUG_logInfo() const override;

    int32_t minHwRevSupportDepth = 0;  // "min-hw-rev-support-depth"
};

}  // namespace kyv
