// KyvSmReprocessItem: a state machine waiting in the ring for its reprocessed frames, and how an entry is offered to its reprocess filters.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "KyvReprocessFilterBase.h"
#include "KyvRingBufferThread.h"
#include "KyvStateMachineBase.h"
#include "StrongPointer.h"

namespace kyv {

// The ring keeps one item per state machine that waits for frames back from
// the host's reprocessing. Every reprocessed entry is offered to the item,
// which hands it to the state machine's reprocess filters that are not yet
// complete; once all are (also when it has none), or when the state machine
// is cancelled, the item reports the state machine's reprocess collection
// complete ('rccp') and is done.
//
// Called by the ring with its stream mutex held (host camera threads, ring
// thread); the item only reads the state machine, fills its filters' requests
// and posts.
class KyvSmReprocessItem : public KyvRingBufferThread::SmReprocessItem {
public:
    // Posts 'rccp' for the state machine (the snapshot management thread's
    // postkWhatReprocessCollectionCompleted); must only post.
    using CollectionCompleted = std::function<void(const sp<KyvStateMachineBase>&)>;
    using EntryPtr = KyvRingBufferThread::EntryPtr;

    KyvSmReprocessItem(sp<KyvStateMachineBase> stateMachine, CollectionCompleted completed);
    ~KyvSmReprocessItem() override = default;
    KyvSmReprocessItem(const KyvSmReprocessItem&) = delete;
    KyvSmReprocessItem& operator=(const KyvSmReprocessItem&) = delete;

    bool isReprocessExpectedTimeStamp(int64_t timestamp) override;
    int32_t offerReprocessEntry(const std::string& cameraId, const EntryPtr& entry, bool& done) override;

    // Adds the entry to every request of the filter that it matches, while
    // the filter is not complete. 0, or -22 without filter or entry.
    int32_t processReprocessWithFrameData(const std::string& cameraId,
                                          const std::shared_ptr<KyvReprocessFilterBase>& filter,
                                          const EntryPtr& entry);

    const sp<KyvStateMachineBase>& getStateMachine() const { return mStateMachine; }

private:
    const sp<KyvStateMachineBase> mStateMachine;
    const CollectionCompleted mCompleted;
};

}  // namespace kyv
