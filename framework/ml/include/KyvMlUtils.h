// KyvMlUtils: building an RPC model job and waiting for it.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "KyvMlRpcJob_t.h"
#include "KyvPixelFrameData.h"
#include "Kyv_Model_t.h"
#include "StrongPointer.h"

namespace kyv {

class KyvMlUtils {
public:
    // How long waitRpcJob waits, on the process clock.
    static constexpr int64_t kRpcTimeoutNs = 20'000'000'000LL;

    // Any thread. A new job with the three lists (frames shared) and the
    // request that runs it once: mode On, periodMs -2, priority 3,
    // performance 2, no parameters.
    static std::pair<Kyv_Model_t, sp<KyvMlRpcJob_t>> buildRpcJob(Kyv_Model_e model,
                                                                 const std::vector<sp<KyvPixelFrameData>>& inputs,
                                                                 const std::vector<sp<KyvPixelFrameData>>& altInputs,
                                                                 const std::vector<sp<KyvPixelFrameData>>& outputs);
    // Any thread but the one serving the job. The job's status once it
    // completed; 13 after kRpcTimeoutNs without completion; 8 without a job.
    static int32_t waitRpcJob(const sp<KyvMlRpcJob_t>& job);
};

}  // namespace kyv
