// KyvRelightingThread: the relighting preview's detection thread ('pref' messages, one frame in flight).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "KyvAlgExport.h"
#include "KyvPixelFrameData.h"
#include "KyvProcessThread.h"

namespace kyv {

class QuorinRelightingWrapperCore;

// Named "KyvRelightingThread". Finds the faces of the preview frames it is
// given with the core, so that the preview thread relights each frame with
// the faces of earlier ones. One frame at a time: a frame posted while the
// thread is busy is dropped.
class KYV_ALG_EXPORT KyvRelightingThread : public KyvProcessThread {
public:
    static constexpr uint32_t kWhatPreviewFrame = 0x70726566;  // 'pref'

    KyvRelightingThread(std::shared_ptr<QuorinRelightingWrapperCore> core, int32_t priority);
    ~KyvRelightingThread() override;

    // Any thread. Posts frame for detection unless it is null or the thread
    // is busy; the message keeps the frame alive.
    void postFrameToProcess(const sp<KyvPixelFrameData>& frame);
    // Any thread. Whether a detection runs now.
    bool isBusy() const { return mBusy.load(); }

    // This thread.
    void onMessageReceived(const sp<KyvMessage>& msg) override;
    void handlePreviewFrame(const sp<KyvPixelFrameData>& frame);

private:
    const std::shared_ptr<QuorinRelightingWrapperCore> mRelighting;
    std::atomic<bool> mBusy{false};  // set by the poster, cleared by this thread
};

}  // namespace kyv
