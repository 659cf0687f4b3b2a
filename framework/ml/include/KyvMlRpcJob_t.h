// KyvMlRpcJob_t: a one-shot model run on frames the caller supplies, waited for synchronously.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "KyvPixelFrameData.h"
#include "RefBase.h"
#include "StrongPointer.h"

namespace kyv {

// Shared by the caller, the framework's queue and whoever serves it. The
// frame lists are set at creation and only read afterwards; completed and
// status are written and read under mLock, and mDone announces completion.
struct KyvMlRpcJob_t : public RefBase {
    std::vector<sp<KyvPixelFrameData>> inputs;
    std::vector<sp<KyvPixelFrameData>> altInputs;
    std::vector<sp<KyvPixelFrameData>> outputs;
    std::mutex mLock;
    std::condition_variable mDone;
    bool completed = false;
    int32_t status = 0;

    // Any thread: the server's last step. Sets status and completed and wakes the waiter.
    void complete(int32_t result) {
        {
            std::lock_guard<std::mutex> lock(mLock);
            status = result;
            completed = true;
        }
        mDone.notify_all();
    }
};

}  // namespace kyv
