// KyvReprocessEngineIntf: what the reprocess thread, its builder and the reprocess filters use of the engine.
#pragma once

#include <memory>

#include "StrongPointer.h"

namespace kyv {

class KyvAbstractServicesIntf;
class KyvConfig;
class KyvStateMachineBase;

// Implemented by the engine and by test fakes. Any thread; each call answers
// what exists now and never calls back into the reprocess thread.
class KyvReprocessEngineIntf {
public:
    virtual ~KyvReprocessEngineIntf() = default;

    // The host; null without one. It outlives the engine.
    virtual KyvAbstractServicesIntf* getHost() const = 0;
    virtual std::shared_ptr<KyvConfig> getConfig() const = 0;
    // Whether the capture manager exists (a final request needs it).
    virtual bool hasCaptureManager() const = 0;
    // Posts 'rfcp' for the state machine to the snapshot management thread;
    // false when there is none.
    virtual bool postReprocessFinalCompleted(const sp<KyvStateMachineBase>& sm) = 0;
    // Posts 'rccp' for the state machine to the snapshot management thread;
    // false when there is none.
    virtual bool postReprocessCollectionCompleted(const sp<KyvStateMachineBase>& /*sm*/) { return false; }
};

}  // namespace kyv
