// Kyv_Model_t: one model request of the application (load, configure, unload), with the model id tables.
#pragma once

#include <cstdint>
#include <string>

#include "KyvAlgorithmIds.h"
#include "KyvModelIds.h"
#include "KyvModes.h"

namespace kyv {

// Plain record, copied whole into every message that carries it. -1 in
// periodMs, priority or performance leaves the value to the model's
// configured parameters.
struct Kyv_Model_t {
    // periodMs values with a meaning of their own.
    static constexpr int32_t kPeriodNever = 0;
    static constexpr int32_t kPeriodDefault = -1;
    static constexpr int32_t kPeriodOnce = -2;

    Kyv_Model_e model = KYV_MODEL_NONE;
    int32_t mode = KYV_MODE_OFF;  // Kyv_Mode_e; 0 keeps the model from being scheduled
    int32_t periodMs = 0;
    int32_t priority = 0;
    int32_t performance = 0;
    std::string parameters;  // a load request: the folder of the model files

    // "{model=NAME,mode=M,periodMs=P,priority=R,performance=F,parameters=TEXT}",
    // NAME "INCEPTION" .. "GESTURE_MV1", "UNKNOWN" for another id.
    std::string toString() const;
};

// The algorithm id that runs a model: 48 .. 51 for models 1 .. 4, 0 otherwise.
Kyv_algorithms_e kyvMlAlgorithmOfModel(Kyv_Model_e model);
// The model an algorithm id runs; KYV_MODEL_NONE for any other id.
Kyv_Model_e kyvMlModelOfAlgorithm(Kyv_algorithms_e id);

}  // namespace kyv
