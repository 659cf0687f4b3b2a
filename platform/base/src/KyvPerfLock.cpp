// KyvPerfLock: process-wide record of boost requests.
#include "KyvPerfLock.h"

#include <atomic>
#include <cerrno>

namespace kyv {

namespace {
std::atomic<int32_t> sActive{0};
std::atomic<int64_t> sTotal{0};
std::atomic<int32_t> sLastMs{0};
}  // namespace

KyvPerfLock::~KyvPerfLock() { release(); }

int KyvPerfLock::acquireBoost(int32_t ms) {
    if (ms <= 0) return -EINVAL;
    // Only the change from idle to held counts as active: acquireBoost(100) and then
    // acquireBoost(50) on one lock add 1 to sActive but 2 to sTotal.
    if (mHeldMs == 0) sActive.fetch_add(1);
    mHeldMs = ms;
    sTotal.fetch_add(1);
    sLastMs.store(ms);
    return 0;
}

void KyvPerfLock::release() {
    // Makes a repeated release, or the destructor after one, leave sActive alone.
    if (mHeldMs == 0) return;
    mHeldMs = 0;
    sActive.fetch_sub(1);
}

int32_t KyvPerfLock::activeCount() { return sActive.load(); }
int64_t KyvPerfLock::totalRequests() { return sTotal.load(); }
int32_t KyvPerfLock::lastRequestMs() { return sLastMs.load(); }

}  // namespace kyv
