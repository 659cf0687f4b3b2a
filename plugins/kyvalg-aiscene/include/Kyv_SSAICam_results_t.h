// Kyv_SSAICam_results_t: the Samsung AI camera detector's result (frame timestamp, AI scene and confidence).
#pragma once

#include <cstdint>

#include "Kyv_AISD_results_t.h"

namespace kyv {

// One scene with its confidence in thousandths.
struct Kyv_Scene_Confidence_t {
    int32_t sceneIndex = 0;  // KyvSceneIndex_e
    int32_t confidence = 0;
};

// Made by the Samsung AI-scene adapter, shared with its wrapper, which writes
// it in process on the background-analysis thread; the adapter reads it
// there after process. A run without a result leaves every field as it was.
struct Kyv_SSAICam_results_t : public Kyv_AISD_results_t {
    Kyv_SSAICam_results_t() : Kyv_AISD_results_t("Kyv SS AICamera") {}

    int64_t timestamp = 0;  // ns, the classified frame's
    Kyv_Scene_Confidence_t scene;
};

}  // namespace kyv
