// KyvVfbEngineIntf: the beauty engine object that the beauty adapter parks in the engine between captures.
#pragma once

namespace kyv {

// Made by the beauty adapter and handed to the engine, which owns it from
// then on: it only holds it and, when it lets it go, asks it to destroy
// itself before deleting it.
class KyvVfbEngineIntf {
public:
    virtual ~KyvVfbEngineIntf() = default;

    // Releases everything the beauty engine holds; the object is not used
    // afterwards. Called once, on the thread that lets it go, with no engine
    // lock held.
    virtual void destroy() = 0;
};

}  // namespace kyv
