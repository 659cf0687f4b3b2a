// KyvPreviewEngineIntf: what the preview handler thread asks of the engine.
#pragma once

#include <memory>

#include "KyvCallbackEngineIntf.h"
#include "StrongPointer.h"

namespace kyv {

class KyvFrameHist;
class KyvRingBufferThread;

// Implemented by the engine. Called on the host's preview threads and the
// preview handler thread.
class KyvPreviewEngineIntf : public virtual KyvCallbackEngineIntf {
public:
    ~KyvPreviewEngineIntf() override = default;

    // The frame history; empty when the engine has none.
    virtual std::shared_ptr<KyvFrameHist> getFrameHist() = 0;
    // Waits until the foreground analysis finished the frame it is analysing
    // (called with the preview handler's locks held: the foreground thread
    // never takes them). False without a foreground analysis thread.
    virtual bool waitForFgAnalysisCompletion() = 0;
    // The ring buffer thread, which takes the key channel's previews; null without one.
    virtual sp<KyvRingBufferThread> getRingBufferThread() const = 0;
};

}  // namespace kyv
