// Kyv_Model_e: the machine-learning model identifiers.
#pragma once

#include <cstdint>

namespace kyv {

// Names and algorithm ids of the models are in the shared name tables
// (sModelIdByName, sModelAlgorithmIds in KyvAlgNameTables.h).
enum Kyv_Model_e : int32_t {
    KYV_MODEL_NONE = 0,
    KYV_MODEL_IMAGE_CLASSIFICATION = 1,
    KYV_MODEL_OBJECT_DETECTION = 2,
    KYV_MODEL_HAND_DETECTION = 3,
    KYV_MODEL_GESTURE = 4,
};

}  // namespace kyv
