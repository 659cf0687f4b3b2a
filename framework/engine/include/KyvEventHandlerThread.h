// KyvEventHandlerThread: the message thread that runs the host's app event batches one after the other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "KyvMessage.h"
#include "KyvProcessThread.h"

namespace kyv {

class KyvEventsEngineIntf;
class KyvEvents;

// Owns the engine's KyvEvents: batches are parsed and their events run here,
// one batch after the other in the order they were posted.
class KyvEventHandlerThread : public KyvProcessThread {
public:
    static constexpr uint32_t kWhatJsonEvents = KyvFourCC("json");
    // The longest batch text accepted, in bytes (the NUL not counted); app
    // batches are a few hundred bytes. A longer one is refused before it is
    // copied, so it costs neither memory nor the event thread's time.
    static constexpr size_t kMaxBatchBytes = 4u * 1024u * 1024u;

    // engine: not owned, may be null; it outlives the thread.
    KyvEventHandlerThread(KyvEventsEngineIntf* engine, int32_t priority);
    ~KyvEventHandlerThread() override;

    // Any thread. Copies the text (up to its NUL) into the list of batches
    // waiting for this thread and posts a 'json' for it. 0; 2 for a null
    // text or one longer than kMaxBatchBytes (nothing posted); otherwise the
    // translated post status. The batch's shutter presses are reserved
    // first (KyvEventsEngineIntf::reserveShutterPresses): those beyond the
    // bound on the snapshot jobs pending at once are refused here, with one
    // line for the batch, and the batch is posted with the others;
    // KYV_ERR_NO_MEMORY (-12) then says so.
    int postJsonEvents(const char* json);
    // The engine's stop, once this thread stopped (deinit): runs on the
    // caller's thread, in order, the batches that were posted but whose
    // message the stop dropped, so that every batch postJsonEvents accepted
    // is handled (a snapshot in it then reaches the snapshot management
    // thread, which ends or refuses it). The number of batches run.
    size_t runUnhandledBatches();

    // Any thread. The engine this thread serves (not owned; may be null).
    KyvEventsEngineIntf* getEngine() const { return mEngine; }

    void onMessageReceived(const sp<KyvMessage>& msg) override;

private:
    // A batch's text and how many of its shutter presses were reserved.
    struct Batch {
        std::string text;
        size_t shutterPresses = 0;
    };

    // The oldest batch not yet taken; false when none is left.
    bool takeBatch(Batch& batch);
    // Runs one batch on the calling thread (this thread, or the stop's once
    // it stopped) and gives back the presses it reserved and did not post.
    void runBatch(const Batch& batch);

    KyvEventsEngineIntf* const mEngine;  // not owned
    // Used on this thread only, or by runUnhandledBatches once it stopped.
    const std::unique_ptr<KyvEvents> mEvents;
    // Leaf lock over the batch texts posted and not yet taken, oldest first:
    // one per 'json' message, so each message takes the oldest.
    std::mutex mBatchesLock;
    std::deque<Batch> mBatches;
};

}  // namespace kyv
