// KyvRTDepthBokehInitThread: the real-time bokeh's kernel start-up thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "KyvAlgExport.h"
#include "KyvProcessThread.h"

class DualCamEffectIntf;

namespace kyv {

// Named "KyvRTDepthBokehInitThread", priority 10: initialises the effect's
// kernels on 'trig' and raises the ready flag.
class KYV_ALG_EXPORT KyvRTDepthBokehInitThread : public KyvProcessThread {
public:
    static constexpr uint32_t kWhatTrigger = 0x74726967;  // 'trig'

    explicit KyvRTDepthBokehInitThread(DualCamEffectIntf* effect);
    void triggerDualEffectInit();
    bool isReady() const { return mReady.load(); }
    void onMessageReceived(const sp<KyvMessage>& msg) override;

private:
    DualCamEffectIntf* const mEffect;  // the engine's; outlives the thread
    std::atomic<bool> mReady{false};
};

}  // namespace kyv
