// KyvHandler: a receiver of KyvMessages on the thread that owns its queue.
#pragma once

#include <cstdint>

#include "RefBase.h"

namespace kyv {

class KyvMessage;

class KyvHandler : public RefBase {
public:
    // Called on the handler's own thread, one message at a time.
    virtual void onMessageReceived(const sp<KyvMessage>& msg) = 0;

protected:
    KyvHandler() = default;
    ~KyvHandler() override = default;

private:
    friend class KyvMessage;
    // Any thread. Queues msg for delivery, taking over its reference (msg is
    // left null then); returns 0 or a negative errno value (-38 when the
    // handler's thread is not running; msg keeps its reference).
    virtual int queueMessage(sp<KyvMessage>&& msg, int64_t delayUs, int32_t priority, bool lifo) = 0;
};

}  // namespace kyv
