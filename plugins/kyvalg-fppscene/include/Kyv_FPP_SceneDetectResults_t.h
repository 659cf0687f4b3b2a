// Kyv_FPP_SceneDetectResults_t: the Face++ scene detector's result (frame timestamp, AI scene, confidence).
#pragma once

#include <cstdint>

#include "KyvSceneIndex.h"
#include "Kyv_AISD_results_t.h"

namespace kyv {

// Made by the Face++ AI-scene adapter, shared with its wrapper, which writes
// it in process on the background-analysis thread; the adapter reads it
// there after process.
struct Kyv_FPP_SceneDetectResults_t : public Kyv_AISD_results_t {
    Kyv_FPP_SceneDetectResults_t() : Kyv_AISD_results_t("Kyv Facepp AISD") {}

    int64_t timestamp = 0;                      // ns, the classified frame's
    int32_t sceneIndex = KYV_AI_SCENE_NONE;     // KyvSceneIndex_e
    int32_t confidence = 0;                     // thousandths
};

}  // namespace kyv
