// KyvEventHandlerThread: the message thread that runs the host's app event batches one after the other.
#pragma once

#include <cstdint>
#include <memory>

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

    // engine: not owned, may be null; it outlives the thread.
    KyvEventHandlerThread(KyvEventsEngineIntf* engine, int32_t priority);
    ~KyvEventHandlerThread() override;

    // Any thread. Copies the text (up to its NUL) into the message and posts
    // it ('json'). 0; 2 for a null text; otherwise the translated post status.
    int postJsonEvents(const char* json);

    // Any thread. The engine this thread serves (not owned; may be null).
    KyvEventsEngineIntf* getEngine() const { return mEngine; }

    void onMessageReceived(const sp<KyvMessage>& msg) override;

private:
    KyvEventsEngineIntf* const mEngine;  // not owned
    const std::unique_ptr<KyvEvents> mEvents;  // used on this thread only
};

}  // namespace kyv
