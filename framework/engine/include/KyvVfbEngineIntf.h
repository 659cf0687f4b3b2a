// KyvVfbEngineIntf: the beauty engine object that the beauty adapter parks in the engine between sessions.
#pragma once

namespace kyv {

// Made and used by the beauty adapter; the engine only holds it and, at stop,
// asks it to destroy itself.
class KyvVfbEngineIntf {
public:
    // Releases everything the beauty engine holds; the object must not be
    // used afterwards. Called once, on the thread that stops the engine.
    virtual void destroy() = 0;

protected:
    virtual ~KyvVfbEngineIntf() = default;
};

}  // namespace kyv
