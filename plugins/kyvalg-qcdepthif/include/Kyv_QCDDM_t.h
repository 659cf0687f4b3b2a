// Kyv_QCDDM_t: configuration of the dual-camera depth map and render ("VNR1-depth-render", algorithm 11).
#pragma once

#include <cstdint>
#include <memory>

#include <rapidjson/fwd.h>

#include "KyvAlgExport.h"
#include "Kyv_DepthParams_t.h"

namespace kyv {

// Made by parseJson on the loading thread and shared as a constant record;
// the depth capture works on a copy of its depth part.
class KYV_ALG_EXPORT Kyv_QCDDM_t : public Kyv_DepthParams_t {
public:
    Kyv_QCDDM_t();
    Kyv_QCDDM_t(const Kyv_QCDDM_t& other) = default;
    ~Kyv_QCDDM_t() override;

    // A new record (user and active mode 1), or null when node is not an
    // object, "enable" is not true (silently), or a key has the wrong type.
    // Absent keys keep their defaults. The minimum RAM is read from a text
    // "<digits>GB"; any other text, or a number beyond 32 bits, keeps the
    // default 2147483647 (no device qualifies).
    static std::shared_ptr<Kyv_QCDDM_t> parseJson(const rapidjson::Value& node, int32_t sensorIndex);

    // When enabled: capabilities 23 = [1], 24 to 26 the depth limits, 27 = [-1]
    // (replaced once the calibration is known), 28 the minimum RAM, 29 the
    // reprocess-fix flag.
    void setCapabilities(std::shared_ptr<KyvCapabilities>& caps) const override;
    void DEBUG_logInfo() const override;
    // Any thread. Level L (0 .. n-1) selects entry L of the blur-level table;
    // n and above, and every negative level, the last. Sets blurLevelOff to
    // (level == -1). 8 (intensity 0) when the table is empty, else 0.
    int32_t getRenderIntensity(int32_t level, float& intensity) const override;
};

}  // namespace kyv
