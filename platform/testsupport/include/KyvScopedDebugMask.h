// ScopedDebugMask: sets the process debug-log masks for one scope (tests).
#pragma once

#include <cstdint>

namespace kyv {
namespace test {

// Sets gKyvLogDD (and gKyvLogML when given) and restores both on leaving the
// scope, also when an ASSERT leaves it early. Set it before starting threads
// that log.
class ScopedDebugMask {
public:
    explicit ScopedDebugMask(uint32_t logDD);
    ScopedDebugMask(uint32_t logDD, uint32_t logML);
    ~ScopedDebugMask();
    ScopedDebugMask(const ScopedDebugMask&) = delete;
    ScopedDebugMask& operator=(const ScopedDebugMask&) = delete;

private:
    uint32_t mSavedDD;
    uint32_t mSavedML;
};

}  // namespace test
}  // namespace kyv
