// KyvImagingCancel: a caller's cancel check that the long kernels and merges ask between bands of rows.
#pragma once

#include <atomic>
#include <cstdint>

namespace kyv::imaging {

// A kernel or merge given one asks it before each band of at most
// kRowsBetweenChecks rows it writes (and between its passes), on the
// caller's thread, and stops once it answers true. Without a function
// nothing is asked. A band of a full-size (12 MP) plane is a few hundred
// microseconds of work, so a cancel raised from another thread stops the
// work within about a millisecond.
struct Kyv_imagingCancel_t {
    static constexpr int kRowsBetweenChecks = 16;

    bool (*requested)(const void* context) = nullptr;
    const void* context = nullptr;

    bool isRequested() const { return requested != nullptr && requested(context); }
    // Asked at every row of a loop: true at the first row of a band when a
    // cancel is requested.
    bool dueAt(int row) const { return row % kRowsBetweenChecks == 0 && isRequested(); }

    // A check on a flag that another thread raises (non-zero: cancelled);
    // the flag must outlive the check.
    static Kyv_imagingCancel_t onFlag(const std::atomic<int32_t>& flag) {
        Kyv_imagingCancel_t c;
        c.requested = [](const void* f) {
            return static_cast<const std::atomic<int32_t>*>(f)->load(std::memory_order_acquire) != 0;
        };
        c.context = &flag;
        return c;
    }
};

}  // namespace kyv::imaging
