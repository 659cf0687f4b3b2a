// KyvSceneAttributes: the scene attributes the classifier derives from every classified frame (so far the flat scene).
#pragma once

#include <cstdint>
#include <memory>

#include "KyvFlatSceneAttribute.h"
#include "KyvFrameData.h"
#include "KyvScenePropertyBase.h"
#include "StrongPointer.h"

namespace kyv {

class KyvSceneEngineIntf;

// Owned by the scene classifier and used only by it, on the
// foreground-analysis thread: no lock.
class KyvSceneAttributes {
public:
    // engine: not owned, may be null; it outlives the attributes.
    explicit KyvSceneAttributes(KyvSceneEngineIntf* engine);
    KyvSceneAttributes(const KyvSceneAttributes&) = delete;
    KyvSceneAttributes& operator=(const KyvSceneAttributes&) = delete;

    // Loads the flat-scene threshold of the active scene-classifier
    // configuration; the score window and flags stay. Without engine or
    // configuration the threshold keeps its value (and a line says why).
    void init();
    void reset();
    void update(const sp<KyvFrameData_t>& frame);
    // A flat-scene property when the flag changed at the last update; empty
    // otherwise and while disabled.
    std::shared_ptr<KyvScenePropertyFlatScene> getFlatSceneProp() const;
    bool getFlatScene() const { return mFlat.isFlat(); }
    const KyvFlatSceneAttribute& getFlatSceneAttribute() const { return mFlat; }

private:
    KyvSceneEngineIntf* const mEngine;  // not owned, may be null
    int64_t mTimestamp = 0;
    KyvFlatSceneAttribute mFlat;
    bool mPreviousFlag = false;
};

}  // namespace kyv
