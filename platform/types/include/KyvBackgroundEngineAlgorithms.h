// kKyvBackgroundEngineAlgorithms: the algorithm identifiers the background post-processing engine runs.
#pragma once

#include <cstdint>

#include "KyvAlgorithmIds.h"

namespace kyv {

// The algorithms the background post-processing engine links and runs: a
// job description step of any other id is dropped there, and with it the
// frames and pictures that step was to make. The engine's algorithm table
// holds exactly these.
inline constexpr Kyv_algorithms_e kKyvBackgroundEngineAlgorithms[] = {
        KYV_ALGO_BLUR, KYV_ALGO_IMAGE_REFINER, KYV_ALGO_SUPER_NIGHT, KYV_ALGO_WATERMARK, KYV_ALGO_SUPER_RESOLUTION,
};

// Any thread.
constexpr bool kyvRunsInBackgroundEngine(int32_t id) {
    for (Kyv_algorithms_e engineId : kKyvBackgroundEngineAlgorithms) {
        if (engineId == id) return true;
    }
    return false;
}

}  // namespace kyv
