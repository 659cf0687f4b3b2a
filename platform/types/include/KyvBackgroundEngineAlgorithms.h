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

// The steps of the background engine that give one picture for each frame
// they take: the engine ends the job ("Input/Output frame count mismatch")
// when such a step is handed more frames than it gives pictures. A job gives
// every step one picture, and hands the first step the shot's frames and
// each later one its predecessor's picture. The other steps merge the frames
// they take into their one picture.
inline constexpr Kyv_algorithms_e kKyvBackgroundEngineOneToOneAlgorithms[] = {
        KYV_ALGO_IMAGE_REFINER,
        KYV_ALGO_WATERMARK,
};

// Any thread.
constexpr bool kyvTakesOneFramePerPictureInBackgroundEngine(int32_t id) {
    for (Kyv_algorithms_e engineId : kKyvBackgroundEngineOneToOneAlgorithms) {
        if (engineId == id) return true;
    }
    return false;
}

}  // namespace kyv
