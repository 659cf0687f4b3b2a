// KyvQuorinRelightingWrapper: the relighting plug-in's capture wrapper (id 18).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "KyvAlgExport.h"
#include "KyvAlgorithmWrapper.h"
#include "KyvQuorinRelightingParams.h"

namespace kyv {

using KyvRelightingInterface = KyvAlgorithmInterface<KyvQuorinRelightingInParams, KyvQuorinRelightingOutParams>;

class QuorinRelightingWrapperCore;

// Detects the faces of one full-resolution frame and relights them, on the
// capture core the process shares: the first capture init makes and loads
// it, later ones only refresh its device position. When the engine fails
// the output is a copy of the input.
//
// Threads: a snapshot-process thread calls init, setOrientation, prepare
// and process. The process-wide capture lock (taken before the core's lock)
// makes the shared core once and runs one capture's light, detection and
// processing at a time, as captures run on two snapshot-process threads.
class KYV_ALG_EXPORT KyvQuorinRelightingWrapper
        : public KyvAlgorithmWrapper<KyvQuorinRelightingInParams, KyvQuorinRelightingOutParams> {
public:
    static constexpr int32_t kDebugIndex = 30;

    KyvQuorinRelightingWrapper(KyvAlgWrapperParent* parent, sp<KyvRelightingInterface> interface);
    ~KyvQuorinRelightingWrapper() override;

    // 0, or 2 when the shared core had to be made and did not load.
    Kyv_algStatus_t init() override;
    Kyv_algStatus_t prepare() override;
    Kyv_algStatus_t process() override;

    // The adapter, before prepare: the frame's orientation in degrees.
    void setOrientation(int32_t degrees);

    // The capture core of the process; null before the first init.
    static std::shared_ptr<QuorinRelightingWrapperCore> getCaptureCore();

private:
    sp<KyvRelightingInterface> mRelightingInterface;
    std::shared_ptr<const Kyv_Relighting_Config_t> mConfig;
    int32_t mOrientation = 0;
    std::mutex mLock;  // the wrapper lock
};

}  // namespace kyv
