// KyvVideoHandlerThread: a message thread without work.
#include "KyvVideoHandlerThread.h"

namespace kyv {

KyvVideoHandlerThread::KyvVideoHandlerThread(int32_t priority)
    : KyvProcessThread("KyvVideoHandlerThread", priority) {}

KyvVideoHandlerThread::~KyvVideoHandlerThread() = default;

void KyvVideoHandlerThread::onMessageReceived(const sp<KyvMessage>&) {}

}  // namespace kyv
