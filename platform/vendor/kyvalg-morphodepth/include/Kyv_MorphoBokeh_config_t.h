// Kyv_MorphoBokeh_config_t: configuration of the single-camera Morpho bokeh (algorithms 41 to 44).
#pragma once

#include <cstdint>
#include <memory>

#include <rapidjson/fwd.h>

#include "KyvAlgExport.h"
#include "KyvAlgParametersBase.h"
#include "KyvCopyableAtomic.h"

namespace kyv {

// One record per algorithm: the preview segmentation (41) and render (42)
// read "morpho-bokeh-preview", the bokeh (43) and depth (44) captures
// "morpho-bokeh-capture". Made by parseJson on the loading thread and shared
// as a constant record; the user mode and the blur level follow the
// application's single-frame bokeh event (any thread) and are atomics.
class KYV_ALG_EXPORT Kyv_MorphoBokeh_config_t : public KyvAlgParametersBase {
public:
    explicit Kyv_MorphoBokeh_config_t(Kyv_algorithms_e id = KYV_ALGO_MORPHO_BOKEH_SEGMENTATION);
    Kyv_MorphoBokeh_config_t(const Kyv_MorphoBokeh_config_t& other) = default;
    ~Kyv_MorphoBokeh_config_t() override;

    // A new record for algorithm id (41 to 44), or null when node is not an
    // object, "enable" is not true (silently), a key is missing or mistyped,
    // or a value is out of range.
    static std::shared_ptr<Kyv_MorphoBokeh_config_t> parseJson(const rapidjson::Value& node, int32_t sensorIndex,
                                                               Kyv_algorithms_e id);

    // Active mode := enable.
    void initDynamicParams() override;
    void DEBUG_logInfo() const override;

    // Any thread. The rendering strength becomes level; a negative level is
    // refused (logged) and the strength kept.
    void setBlurLevel(int level) const;

    bool enable = false;
    // Rendering strength handed to the engine's render call.
    mutable KyvCopyableAtomic<double> blurLevel;
    int32_t coarseBokehLevel = 0;
    int32_t maskMode = 0;
    int32_t refineMode = 0;
    int32_t blurMode = 0;
    int32_t threadCount = 1;
    // Least face area, in percent of the frame, for a preview bokeh.
    float faceSizeThreshold = 0.0f;
    // Rotate the depth map of the depth capture by the capture orientation.
    bool rotateDepthMap = false;
};

}  // namespace kyv
