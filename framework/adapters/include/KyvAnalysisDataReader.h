// KyvAnalysisDataReader: what the ZodArize scene test reads of the analysis data collector.
#pragma once

#include <cstdint>
#include <vector>

#include "KyvAnalysisData_t.h"

namespace kyv {

// The data collector's read side as the scene test needs it. Any thread: the
// collector locks its own queue for the copy, and its latest timestamp is an
// atomic, read without that lock.
class KyvAnalysisDataReader {
public:
    virtual ~KyvAnalysisDataReader() = default;
    // Copies of the records with t0 <= timestamp <= t1, in the collector's order.
    virtual std::vector<KyvAnalysisData_t> getAnalysisDataQueue(int64_t t0, int64_t t1) = 0;
    // The timestamp of the record added last; 0 before any.
    virtual int64_t getLatestTimestamp() const = 0;
};

}  // namespace kyv
