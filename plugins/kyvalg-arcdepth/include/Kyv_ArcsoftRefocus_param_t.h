// Kyv_ArcsoftRefocus_param_t: configuration of the ArcSoft refocus capture ("arcsoft-depth-render", algorithm 15).
#pragma once

#include <cstdint>
#include <memory>

#include <rapidjson/fwd.h>

#include "KyvAlgExport.h"
#include "Kyv_DepthParams_t.h"

namespace kyv {

// Made by parseJson on the loading thread and shared as a constant record;
// the depth capture works on a copy of its own.
class KYV_ALG_EXPORT Kyv_ArcsoftRefocus_param_t : public Kyv_DepthParams_t {
public:
    Kyv_ArcsoftRefocus_param_t();
    Kyv_ArcsoftRefocus_param_t(const Kyv_ArcsoftRefocus_param_t& other) = default;
    ~Kyv_ArcsoftRefocus_param_t() override;

    // A new record (user and active mode 1), or null when node is not an
    // object, "enable" is not true (silently), or a key has the wrong type.
    // Absent keys keep their defaults. The minimum RAM is read from a text
    // "<digits>GB"; any other text, or a number beyond 32 bits, keeps the
    // default 2147483647 (no device qualifies).
    static std::shared_ptr<Kyv_ArcsoftRefocus_param_t> parseJson(const rapidjson::Value& node,
                                                                 int32_t sensorIndex);

    // When enabled: capabilities 23 = [1], 24 to 26 the depth limits, 27 = [0]
    // (replaced once the calibration is known), 28 the minimum RAM, 29 the
    // reprocess-fix flag.
    void setCapabilities(std::shared_ptr<KyvCapabilities>& caps) const override;
    void DEBUG_logInfo() const override;
    // Any thread. Levels 0 and 1 select the first entry of the blur-level
    // table, level L (2 .. n-1) entry L-1; n and above, and every negative
    // level, the last. Sets blurLevelOff to (level == -1). 8 (intensity 0)
    // when the table is empty, else 0.
    int32_t getRenderIntensity(int32_t level, float& intensity) const override;

    int32_t sensorDegree = 0;
    bool rotateDepthmap = false;
};

}  // namespace kyv
