// KyvAlgResultsBase: the base of every analysis and model result object (valid flag, algorithm id, name).
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace kyv {

// A result object is made with the adapter or model that fills it and shared
// through std::shared_ptr. The owner of a results store keeps one object per
// algorithm and lets the adapter copy its latest values into it
// (KyvAnalysisAlgConfig::copyResults); readers take copies under the store's
// lock. The object itself has no lock.
class KyvAlgResultsBase {
public:
    KyvAlgResultsBase() = default;
    KyvAlgResultsBase(uint32_t algorithmId, std::string name) : mAlgorithmId(algorithmId), mName(std::move(name)) {}
    KyvAlgResultsBase(const KyvAlgResultsBase&) = default;
    KyvAlgResultsBase& operator=(const KyvAlgResultsBase&) = default;
    KyvAlgResultsBase(KyvAlgResultsBase&&) = default;
    KyvAlgResultsBase& operator=(KyvAlgResultsBase&&) = default;
    virtual ~KyvAlgResultsBase() = default;

    // Logs the values; the base logs nothing.
    virtual void DEBUG_logInfo() const {}

    bool mValid = false;        // false at creation; copied with the values
    uint32_t mAlgorithmId = 0;  // Kyv_algorithms_e: identifies the result in a store
    std::string mName;
};

}  // namespace kyv
