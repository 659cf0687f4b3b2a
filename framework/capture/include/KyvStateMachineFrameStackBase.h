// KyvStateMachineFrameStackBase: base of the state machines that stack a burst through the stabilised merge: the chosen tuning row and the stacking hook.
#pragma once

#include <cstdint>
#include <mutex>
#include <utility>

#include "KyvFrameData.h"
#include "KyvStateMachineBase.h"
#include "Kyv_dynamicRowSelection_t.h"

namespace kyv {

// Holds the frame-stacking parameters of one capture: the stabiliser's tuning
// row that the frame-stack request chose (profile, row, post-processing
// indexes, lux). The request filter writes them as a whole on the ring buffer
// thread, the stacking adapter reads them before its merge and writes the
// two post indexes after it, and the final JPEG request takes those indexes
// as its sharpening (ASF) and noise (WNR) table indexes.
//
// Threads: the parameters may be read and written from any thread; each
// access is whole under a leaf lock.
class KyvStateMachineFrameStackBase : public KyvStateMachineBase {
public:
    using KyvStateMachineBase::KyvStateMachineBase;

    // The thread that runs the algorithm chain. The stacking adapter placed
    // its merged frame into frame; a fusion feature passes the record on to
    // its next stage. The frame-stack features do nothing.
    virtual void addInputFrameDataToAlgs(const sp<KyvFrameData_t>& /*frame*/) {}

    // Any thread. The whole record; zero until a request setup wrote it.
    Kyv_dynamicRowSelection_t getFrameStackingParams() const;
    void setFrameStackingParams(const Kyv_dynamicRowSelection_t& params);
    // Any thread. Both post indexes := index (the merged frame count).
    void setPostIndexes(uint8_t index);

    // Reprocess thread: (post ASF index, post WNR index) of the record.
    std::pair<uint8_t, uint8_t> getPostProcessingIndices() override;

private:
    mutable std::mutex mFrameStackingLock;  // leaf lock over mFrameStackingParams
    Kyv_dynamicRowSelection_t mFrameStackingParams{};
};

}  // namespace kyv
