// KyvPerfLock: a CPU boost request held for the life of the object.
#pragma once

#include <cstdint>

namespace kyv {

// This platform has no boost service: a request is recorded (so that callers
// and tests can see it) and released by release() or the destructor.
class KyvPerfLock {
public:
    KyvPerfLock() = default;
    ~KyvPerfLock();

    KyvPerfLock(const KyvPerfLock&) = delete;
    KyvPerfLock& operator=(const KyvPerfLock&) = delete;

    // Any thread. Requests a boost for ms milliseconds (a second request
    // replaces the first). Returns 0, or -22 for ms <= 0.
    int acquireBoost(int32_t ms);
    void release();
    bool isHeld() const { return mHeldMs > 0; }

    // Any thread. Process-wide record of requests.
    static int32_t activeCount();
    static int64_t totalRequests();
    static int32_t lastRequestMs();

private:
    int32_t mHeldMs = 0;
};

}  // namespace kyv
