// Kyv_Model_t: the log text of a model request and the model id tables.
#include "Kyv_Model_t.h"

#include "KyvAlgNameTables.h"
#include "KyvCallback.h"

namespace kyv {

// Gives a model request as log text and translates between model and algorithm ids through one
// table, by key in one direction and by a scan in the other. Ids without a partner give the NONE
// value.
std::string Kyv_Model_t::toString() const {
    return std::string("{model=") + modelName(model) + ",mode=" + std::to_string(mode) +
           ",periodMs=" + std::to_string(periodMs) + ",priority=" + std::to_string(priority) +
           ",performance=" + std::to_string(performance) + ",parameters=" + parameters + "}";
}

Kyv_algorithms_e kyvMlAlgorithmOfModel(Kyv_Model_e model) {
    const auto it = sModelAlgorithmIds.find(model);
    return it == sModelAlgorithmIds.end() ? KYV_ALGO_NONE : it->second;
}

Kyv_Model_e kyvMlModelOfAlgorithm(Kyv_algorithms_e id) {
    if (id == KYV_ALGO_NONE) return KYV_MODEL_NONE;
    // If several models share an algorithm, the first in table order is returned.
    for (const auto& [model, algorithm] : sModelAlgorithmIds) {
        if (algorithm == id) return model;
    }
    return KYV_MODEL_NONE;
}

}  // namespace kyv
