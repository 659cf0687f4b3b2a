// KyvVideoHandlerThread: the video message thread; it has no work and drops every message.
#pragma once

#include <cstdint>

#include "KyvMessage.h"
#include "KyvProcessThread.h"

namespace kyv {

class KyvVideoHandlerThread : public KyvProcessThread {
public:
    explicit KyvVideoHandlerThread(int32_t priority);
    ~KyvVideoHandlerThread() override;

    void onMessageReceived(const sp<KyvMessage>& msg) override;
};

}  // namespace kyv
