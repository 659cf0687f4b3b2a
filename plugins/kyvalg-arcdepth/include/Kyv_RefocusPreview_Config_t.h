// Kyv_RefocusPreview_Config_t: configuration of the ArcSoft refocus preview ("arcsoft-rt-bokeh", algorithm 30).
#pragma once

#include <cstdint>
#include <memory>

#include <rapidjson/fwd.h>

#include "KyvAlgExport.h"
#include "Kyv_RtBokeh_Config_t.h"

namespace kyv {

// A real-time bokeh record with the refocus preview's own settings. Made by
// parseJson on the loading thread and shared as a constant record; the
// run-time members of the real-time bokeh record change as they do there.
class KYV_ALG_EXPORT Kyv_RefocusPreview_Config_t : public Kyv_RtBokeh_Config_t {
public:
    Kyv_RefocusPreview_Config_t();
    Kyv_RefocusPreview_Config_t(const Kyv_RefocusPreview_Config_t& other) = default;
    ~Kyv_RefocusPreview_Config_t() override;

    // A new record, or null when node is not an object, "enable" is not true
    // (silently), or a key other than "segmentation-enable" is missing or
    // mistyped ("chroma-disparity-offset" is not read and stays 0).
    static std::shared_ptr<Kyv_RefocusPreview_Config_t> parseJson(const rapidjson::Value& node,
                                                                  int32_t sensorIndex);

    // The static enable and the user mode, under this record's own tag.
    void DEBUG_logInfo() const override;

    // "3D-calibration-reliable": the dual-camera calibration can be trusted.
    bool calibrationReliable = false;
    // "faceThresholdForDistance": share of the frame a face must fill.
    float faceThresholdForDistance = 0.0f;
    // "mean-dev-tolerance": luma difference (0..255) above which a lens looks covered.
    float lensCoverTolerance = 0.0f;
    // "depth-len-cov-threshold": frames in a row that must look covered.
    float lensCoverFrames = 0.0f;
    // "sensor-degree": the image degree given to the vendor library.
    int32_t sensorDegree = 0;
};

}  // namespace kyv
