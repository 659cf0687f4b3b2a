// KyvVfbEngineHandle: destroying the kept VFB engine through the VFB library's method table.
#include "KyvVfbEngineHandle.h"

#include "FNVfbEngineHAL.h"

#define LOG_TAG "KyvVfbEngineHandle"
#include "KyvLog.h"

namespace kyv {

VFB_ENGINE* KyvVfbEngineHandle::handleOf(const KyvVfbEngineIntf* engine) {
    const auto* handle = dynamic_cast<const KyvVfbEngineHandle*>(engine);
    return handle != nullptr ? handle->get() : nullptr;
}

void KyvVfbEngineHandle::destroy() {
    if (mHandle == nullptr) return;
    const int32_t result = mHandle->Destroy();
    if (result != VFB_OK) KYV_LOGE("%s: VFB engine destroy error =%d", __func__, result);
    mHandle = nullptr;
}

}  // namespace kyv
