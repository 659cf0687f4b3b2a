// KyvEventHandlerThread: the message thread that runs the host's app event batches one after the other.
#pragma once

#include <cstdint>

#include "KyvMessage.h"
#include "KyvProcessThread.h"

namespace kyv {

class KyvEngine;

// Batches are parsed and dispatched here by the app-event dispatcher, which
// is not part of this build: until it is, posting a batch is refused with 8.
class KyvEventHandlerThread : public KyvProcessThread {
public:
    static constexpr uint32_t kWhatJsonEvents = KyvFourCC("json");

    // engine: not owned, may be null; it outlives the thread.
    KyvEventHandlerThread(KyvEngine* engine, int32_t priority);
    ~KyvEventHandlerThread() override;

    // Any thread. Copies the text and posts it ('json'). 0; 2 for a null text;
    // 8 without an event dispatcher; otherwise the translated post status.
    int postJsonEvents(const char* json);

    // Any thread. The engine this thread serves (not owned; may be null).
    KyvEngine* getEngine() const { return mEngine; }

    void onMessageReceived(const sp<KyvMessage>& msg) override;

private:
    KyvEngine* const mEngine;  // not owned
};

}  // namespace kyv
