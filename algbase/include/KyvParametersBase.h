// KyvParametersBase: the root of every configuration record (feature parameters and algorithm configurations).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "KyvAlgExport.h"
#include "KyvCopyableAtomic.h"

namespace kyv {

class KyvCapabilities;

// Records are made by the configuration load and then shared as constant
// records; only the run-time switches change afterwards (the user mode here),
// so those are atomics that may be written through a constant record and
// read from any thread.
class KYV_ALG_EXPORT KyvParametersBase {
public:
    KyvParametersBase() = default;
    // Copies take the run-time switches' current values.
    KyvParametersBase(const KyvParametersBase& other) = default;
    KyvParametersBase& operator=(const KyvParametersBase& other) = default;
    virtual ~KyvParametersBase() = 0;

    // Resets the run-time part of the record.
    virtual void initDynamicParams() = 0;
    // Publishes the record's capabilities; the base does nothing.
    virtual void setCapabilities(std::shared_ptr<KyvCapabilities>& caps) const;
    // "{userMode=<n>,needCheckUserMode=<0|1>}"
    virtual std::string toString() const;

    // The user's mode for the feature (Kyv_Mode_e), set from application events.
    mutable KyvCopyableAtomic<int32_t> userMode{0};
    // Whether the user mode is to be consulted; set by the parsers.
    bool needCheckUserMode = false;
};

}  // namespace kyv
