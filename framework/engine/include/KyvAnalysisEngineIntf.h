// KyvAnalysisEngineIntf: what the foreground, long-term and background analysis threads ask of the engine.
#pragma once

#include <cstdint>
#include <memory>

#include "KyvCallbackEngineIntf.h"

namespace kyv {

class KyvFrameHist;
class KyvSceneClassifier;

// Implemented by the engine. Any thread (each analysis thread calls it on its
// own thread); a component that is missing answers as stated.
class KyvAnalysisEngineIntf : public virtual KyvCallbackEngineIntf {
public:
    ~KyvAnalysisEngineIntf() override = default;

    // Preview handler state: 0 stopped (also without a preview handler), 1
    // initialised, 2 while preview frames arrive.
    virtual int32_t getPreviewHandlerState() = 0;
    // The frame history; empty when the engine has none.
    virtual std::shared_ptr<KyvFrameHist> getFrameHist() = 0;
    // The scene classifier ('scen' and 'bgsp' of the foreground analysis);
    // empty while the engine has none.
    virtual std::shared_ptr<KyvSceneClassifier> getSceneClassifier() { return nullptr; }
};

}  // namespace kyv
