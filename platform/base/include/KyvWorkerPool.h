// KyvWorkerPool: a few message threads that share out the parts of one job with the thread that asks for it.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "StrongPointer.h"

namespace kyv {

// The caller of run() always works on its own job too, so a job finishes even
// when every helper is busy with another caller's job or the pool is
// stopping: helpers only take parts nobody has started yet.
//
// Lifetime: the helpers start in the constructor; the destructor stops them
// after the part each one is running and joins them. Nothing is detached.
class KyvWorkerPool {
public:
    // Starts `helpers` message threads named "<name><index>" at the given
    // Android priority. Helpers that fail to start are left out (logged).
    KyvWorkerPool(const char* name, int32_t helpers, int32_t priority);
    // Not from a task of this pool.
    ~KyvWorkerPool();

    KyvWorkerPool(const KyvWorkerPool&) = delete;
    KyvWorkerPool& operator=(const KyvWorkerPool&) = delete;

    // Any thread, also several at once and from inside a task. Calls task(i)
    // once for every i in [0, count), on the calling thread and on helpers,
    // and returns when every call has returned.
    void run(int32_t count, const std::function<void(int32_t)>& task);

    // Threads that can work on one job at once: the running helpers and the
    // caller.
    int32_t concurrency() const { return static_cast<int32_t>(mHelpers.size()) + 1; }

    // The process-wide pool for image work: one thread per core, at most four,
    // the caller included. Created at first use; its helpers are stopped and
    // joined when the process exits.
    static KyvWorkerPool& imagePool();

private:
    class Batch;
    class Helper;

    std::vector<sp<Helper>> mHelpers;  // fixed after construction
};

}  // namespace kyv
