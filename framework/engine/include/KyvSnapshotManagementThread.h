// KyvSnapshotManagementThread: the message thread on which every capture-manager decision is made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "KyvCaptureMgrEvents.h"
#include "KyvMessage.h"
#include "KyvProcessThread.h"
#include "KyvSnapshotEvent.h"
#include "Kyv_TEvent_t.h"
#include "StrongPointer.h"

namespace kyv {

class KyvCaptureEngineIntf;
class KyvCaptureManager;
class KyvRequestFilterBase;
class KyvSequence;
class KyvStateMachineBase;

// Owns the capture manager: turns other threads' requests into its messages,
// forwards its requests to the collection and processing threads, and
// reports sequence and state-machine events to the host.
//
// The posting operations may be called from any thread; the handlers run on
// this thread, one message at a time. The host reports (postSequenceMsg,
// PostCaptureResponse) run on the caller's thread and are called with no
// lock of a sequence or state machine held.
class KyvSnapshotManagementThread : public KyvProcessThread {
public:
    static constexpr uint32_t kWhatSignalSnapShot = KyvFourCC("ssht");
    static constexpr uint32_t kWhatProcessTouchEvent = KyvFourCC("prte");
    static constexpr uint32_t kWhatFrameCollectionCompleted = KyvFourCC("fccp");
    static constexpr uint32_t kWhatReprocessCollectionCompleted = KyvFourCC("rccp");
    static constexpr uint32_t kWhatPostProcessCompleted = KyvFourCC("ppcp");
    static constexpr uint32_t kWhatReprocessFinalCompleted = KyvFourCC("rfcp");
    // The most snapshot jobs pending at once: shutter presses taken from the
    // app's batches and not yet jobs, and the capture manager's sequences.
    // Far above a real burst (a held shutter gives a few presses a second,
    // each job ends in about a second), and as many as the touch queue holds
    // touches (KyvCaptureManager::kTouchQueueCapacity), so every pending
    // shot still finds its touch-down; it bounds what one batch of presses
    // can hold (frames, state machines, their buffers).
    static constexpr size_t kMaxPendingSnapshots = 64;

    // engine: borrowed, may be null; it outlives this thread.
    KyvSnapshotManagementThread(KyvCaptureEngineIntf* engine, int32_t priority);
    ~KyvSnapshotManagementThread() override;

    // Any thread. 'ssht' after the event's snapshot interval; 0 or the post status.
    // A shutter press is also kept as unhandled until its message runs, and
    // uses up one press reserved, if any is.
    int postkWhatSignalSnapShot(const Kyv_snapshotEvent_t& event);
    // Any thread. Of wanted shutter presses, how many may still become
    // snapshot jobs without more than kMaxPendingSnapshots pending at once
    // (presses reserved, posted and not yet handled, being handled, and the
    // capture manager's sequences); those are reserved until posted or
    // released.
    size_t reserveShutterPresses(size_t wanted);
    // Any thread. Gives back count reserved presses that were not posted.
    void releaseShutterPresses(size_t count);
    // The engine's stop, once this thread stopped (deinit): the shutter
    // presses posted whose message the stop dropped (still queued, or
    // waiting for their snapshot interval), in post order. Each is returned
    // once; a message whose shutter press was taken here does nothing.
    std::vector<Kyv_snapshotEvent_t> takeUnhandledSnapshots();
    // Any thread. 'prte' at once.
    int postkWhatProcessTouchEvent(const Kyv_TEvent_t& event);
    // Any thread. 'fccp'; a slave that waits for this state machine's frames
    // gets its own 'fccp' once.
    void postkWhatFrameCollectionCompleted(const sp<KyvStateMachineBase>& sm, bool forceComplete);
    void postkWhatReprocessCollectionCompleted(const sp<KyvStateMachineBase>& sm);
    void postkWhatPostProcessCompleted(const sp<KyvStateMachineBase>& sm);
    void postkWhatReprocessFinalCompleted(const sp<KyvStateMachineBase>& sm);

    // Caller's thread (this thread's handlers, or a test in its place). Pass
    // the request on to the capture manager as the message would; nothing
    // without one. A snapshot event first has the scene classifier keep its
    // dynamic-range decision, then becomes a job (touch up) or a cancel.
    void handleSignalSnapshot(const Kyv_snapshotEvent_t& event);
    void handleTouchEvents(const Kyv_TEvent_t& event);
    void handleFrameCollectionCompleted(const sp<KyvStateMachineBase>& sm, bool forceComplete);
    void handleReprocessCollectionCompleted(const sp<KyvStateMachineBase>& sm);
    void handlePostProcessCompleted(const sp<KyvStateMachineBase>& sm);
    void handleReprocessFinalCompleted(const sp<KyvStateMachineBase>& sm);

    // Caller's thread. Report one event to the host.
    void postSequenceMsg(Kyv_captureMgrEvents_e event, const sp<KyvSequence>& sequence);
    void PostCaptureResponse(Kyv_captureMgrEvents_e event, const sp<KyvStateMachineBase>& sm);
    // Caller's thread (the transfer thread), with no lock of the state
    // machine held. Gives the job description with the state machine's
    // instance identifier to the host.
    void PostTransferToJMS(const std::string& text, const sp<KyvStateMachineBase>& sm);

    // Forwarders to the collection and processing threads (any thread).
    // False when nothing collects frames for state machines (the caller ends it).
    bool postToRingMgr_sendRequestFilters(const sp<KyvStateMachineBase>& sm, int64_t delayUs);
    void postToRingMgr_sendReprocessFilters(const sp<KyvStateMachineBase>& sm);
    // The ring takes no frame pattern from a filter: nothing to do.
    void postToRingMgr_configFramePattern(const sp<KyvRequestFilterBase>& filter);
    // Withdraw a cancelled state machine's request or reprocess filters; the
    // ring then reports its collection complete.
    void postToRingMgr_removeRequestFilters(const sp<KyvStateMachineBase>& sm);
    void postToRingMgr_removeReprocessFilters(const sp<KyvStateMachineBase>& sm);
    void postToPostProcess_processStateMachine(const sp<KyvStateMachineBase>& sm);
    void postToBGPostProcess_processStateMachine(const sp<KyvStateMachineBase>& sm, int64_t delayUs);
    // False when no reprocess thread takes the state machine (the caller ends it).
    bool postToReprocess_processStateMachine(const sp<KyvStateMachineBase>& sm);

    // Any thread. The capture manager; it lives as long as this thread.
    const sp<KyvCaptureManager>& getCaptureManager() const { return mCaptureManager; }
    KyvCaptureEngineIntf* getEngine() const { return mEngine; }

    void onMessageReceived(const sp<KyvMessage>& msg) override;

private:
    // Logs the post under the caller's name.
    void postStateMachine(const char* caller, uint32_t what, const sp<KyvStateMachineBase>& sm, bool forceComplete);
    // Takes the shutter press out of the unhandled ones into the hand of
    // the caller, who calls pressHandled once it is a job (or refused);
    // false when it is not (or no longer) there.
    bool claimSnapshot(const sp<KyvSnapshotEventObject>& event);
    void pressHandled();

    KyvCaptureEngineIntf* const mEngine;  // borrowed
    const sp<KyvCaptureManager> mCaptureManager;
    // Lock over the shutter presses on their way to becoming jobs; only the
    // capture manager's sequence queue lock is taken under it (the count of
    // pending jobs), and nothing takes it under that one.
    std::mutex mUnhandledLock;
    std::vector<sp<KyvSnapshotEventObject>> mUnhandledSnapshots;  // posted, not yet handled
    size_t mReservedPresses = 0;                                   // reserved, not yet posted
    size_t mPressesInHand = 0;                                     // claimed, not yet jobs
};

}  // namespace kyv
