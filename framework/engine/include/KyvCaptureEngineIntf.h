// KyvCaptureEngineIntf: what the snapshot management thread and the capture manager use of the engine.
#pragma once

#include <memory>

namespace kyv {

class KyvAbstractServicesIntf;
class KyvConfig;

// Implemented by KyvEngine and by test fakes. Any thread; each call returns
// what exists now (a reference the caller may keep), empty when it is missing.
class KyvCaptureEngineIntf {
public:
    virtual ~KyvCaptureEngineIntf() = default;

    // The host; null without one. It outlives the engine.
    virtual KyvAbstractServicesIntf* getHost() const = 0;
    virtual std::shared_ptr<KyvConfig> getConfig() const = 0;
    // Whether the ring buffer thread runs (cancelling a job withdraws its filters there).
    virtual bool hasRingBufferThread() const = 0;
};

}  // namespace kyv
