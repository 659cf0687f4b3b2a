// KyvCallbackEngineIntf: what the JSON callbacks ask of the engine (the host that receives them).
#pragma once

namespace kyv {

class KyvAbstractServicesIntf;

// Implemented by the engine. Any thread.
class KyvCallbackEngineIntf {
public:
    virtual ~KyvCallbackEngineIntf() = default;

    // The host interface the callbacks go to; null when the engine has none.
    virtual KyvAbstractServicesIntf* getHost() const = 0;
};

}  // namespace kyv
