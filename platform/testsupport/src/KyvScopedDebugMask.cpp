// ScopedDebugMask: sets the process debug-log masks for one scope (tests).
#include "KyvScopedDebugMask.h"

#include "KyvDebugGlobals.h"

namespace kyv {
namespace test {

ScopedDebugMask::ScopedDebugMask(uint32_t logDD) : ScopedDebugMask(logDD, gKyvLogML.load()) {}

ScopedDebugMask::ScopedDebugMask(uint32_t logDD, uint32_t logML)
    : mSavedDD(gKyvLogDD.exchange(logDD)), mSavedML(gKyvLogML.exchange(logML)) {}

ScopedDebugMask::~ScopedDebugMask() {
    gKyvLogDD.store(mSavedDD);
    gKyvLogML.store(mSavedML);
}

}  // namespace test
}  // namespace kyv
