// KyvAnalysisData_t: the data collector's record of one analysed frame (camera motion, motion scores and 3A state), read by the main library and the best-shot-video plug-in.
#pragma once

#include <cstdint>

#include "Kyv_Analysis_t.h"

namespace kyv {

// A value record; the motion scores share their vector buffers.
struct KyvAnalysisData_t {
    int64_t timestamp = 0;
    Kyv_camMotionType_t camMotion;
    Kyv_motionScores_t motionScores;
    int32_t afMode = -1;  // of the key stream's capture result; -1 when absent
    int32_t aeMode = -1;
    int32_t afState = -1;
    int32_t aeState = -1;
};

}  // namespace kyv
