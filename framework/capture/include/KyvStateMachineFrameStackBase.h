// KyvStateMachineFrameStackBase: base of the state machines that stack a burst through the stabilised merge: the chosen tuning row and the stacking hook.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
// As a master it hands every frame its requests take to a slave that reuses
// them ("reuse-frame-enabled" of the feature's sub-configuration).
//
// Threads: the parameters may be read and written from any thread; each
// access is whole under a leaf lock. Preparation and processing on the
// snapshot management thread, frameAddedEvent on the ring buffer thread.
class KyvStateMachineFrameStackBase : public KyvStateMachineBase {
public:
    using KyvStateMachineBase::KyvStateMachineBase;

    // Every frame of every request goes to a slave; a slave of a master
    // that allows reuse collects nothing itself.
    SlaveHandOver slaveHandOver() const override { return SlaveHandOver{true, false, nullptr}; }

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

protected:
    // Installs the feature's filter after its constructRequest, whatever
    // that returned; nothing without capture manager or engine (a line
    // under the feature's tag).
    void installStackFilter(const sp<KyvRequestFilterBase>& filter, const char* tag);
    // Processing of the feature whose filter id is filterId: every frame of
    // request 0 not dirty for this instance is selected; fewer than the
    // request's count (or none) leaves no candidate. A first filter of
    // another id logs wrongFilter ("%s" the operation, "%u" the id where the
    // text has one) and selects nothing. 8 for a filter count other than one
    // or a missing capture manager, else 0. Lines under the feature's tag.
    int32_t processStackRequestFilters(uint32_t filterId, const char* wrongFilter, const char* tag);
    // While processStackRequestFilters reads: request 0 of the feature's
    // filter; otherwise the base's gathering.
    void gatherFrames(const std::vector<sp<KyvRequestFilterBase>>& filters, const FrameCollection& how,
                      std::vector<sp<KyvFrameData_t>>& out) override;
    // While processStackRequestFilters reads: at least the request's count,
    // and its own too-few line.
    bool enoughFrames(const std::vector<sp<KyvFrameData_t>>& frames) override;
    const char* collectionLine(CollectionFailure failure) const override {
        if (mStackReading && failure == CollectionFailure::TooFewFrames) {
            return "%s: No frames found in request filter or not enough frames";
        }
        return KyvStateMachineBase::collectionLine(failure);
    }
    // While processStackRequestFilters reads: the detail line under the
    // feature's tag, naming processRequestFilters; otherwise the base's.
    void logFrameLeftOut(const sp<KyvFrameData_t>& frame, const std::string& cameraId) const override;

private:
    // The reading processStackRequestFilters runs (snapshot management thread).
    struct StackReading {
        uint32_t filterId = 0;
        const char* wrongFilter = nullptr;
        const char* tag = nullptr;  // the feature's log tag
        int32_t required = 0;  // request 0's count
    };
    std::optional<StackReading> mStackReading;

    mutable std::mutex mFrameStackingLock;  // leaf lock over mFrameStackingParams
    Kyv_dynamicRowSelection_t mFrameStackingParams{};
};

}  // namespace kyv
