// Kyv_AISD_results_t: the result object of AI scene detection (algorithm 46), base of the vendor results.
#pragma once

#include <string>
#include <utility>

#include "KyvAlgResultsBase.h"
#include "KyvAlgorithmIds.h"

namespace kyv {

// The base adapter's result carries only the fields of KyvAlgResultsBase; a
// vendor plug-in derives its own result from it and adds the frame it
// classified and the scene it found. Made by the adapter that owns the
// detector, written on the background-analysis thread only.
struct Kyv_AISD_results_t : public KyvAlgResultsBase {
    Kyv_AISD_results_t() : KyvAlgResultsBase(KYV_ALGO_AI_SCENE, "AISD Base Results") {}
    explicit Kyv_AISD_results_t(std::string name) : KyvAlgResultsBase(KYV_ALGO_AI_SCENE, std::move(name)) {}
    Kyv_AISD_results_t(const Kyv_AISD_results_t&) = default;
    Kyv_AISD_results_t& operator=(const Kyv_AISD_results_t&) = default;
    ~Kyv_AISD_results_t() override = default;
};

}  // namespace kyv
