// KyvAlgOwnerIntf: what an adapter owner other than a capture state machine (the preview pipeline, an analysis loop) gives its adapters.
#pragma once

namespace kyv {

class KyvEngine;

// The owner builds its adapters, holds them strongly and outlives them; an
// adapter keeps the owner as a plain borrowed pointer.
class KyvAlgOwnerIntf {
public:
    // Any thread. The engine the owner serves; null while it has none.
    virtual KyvEngine* getEngine() = 0;

protected:
    ~KyvAlgOwnerIntf() = default;
};

}  // namespace kyv
