// KyvVfbEngineHandle: the FotoNation capture beauty engine as the engine keeps it between captures.
#pragma once

#include "KyvVfbEngineIntf.h"

// The VFB engine library's engine object (opaque here).
class VFB_ENGINE;

namespace kyv {

// Holds one VFB engine handle made by the FotoNation beauty plug-in; destroy
// destroys the VFB engine (its method 0). The engine owns this object once
// the FotoNation adapter handed it over.
class KyvVfbEngineHandle final : public KyvVfbEngineIntf {
public:
    explicit KyvVfbEngineHandle(VFB_ENGINE* handle) : mHandle(handle) {}
    KyvVfbEngineHandle(const KyvVfbEngineHandle&) = delete;
    KyvVfbEngineHandle& operator=(const KyvVfbEngineHandle&) = delete;

    // The handle; null once destroyed.
    VFB_ENGINE* get() const { return mHandle; }
    // The VFB engine of a kept beauty engine that is one of these; null otherwise.
    static VFB_ENGINE* handleOf(const KyvVfbEngineIntf* engine);

    void destroy() override;

private:
    VFB_ENGINE* mHandle;
};

}  // namespace kyv
