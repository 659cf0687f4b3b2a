// KyvMlModelGestureMV1 and KyvMlModelGestureMV1Wrapper: the gesture model, run only while the newest preview frame holds a face, whose results carry the image it ran on.
#pragma once

#include <memory>
#include <string>

#include "KyvMlModelParameters.h"
#include "KyvMlModelResults.h"
#include "KyvMlModelWrapper.h"
#include "KyvMlModelWrapperParams.h"
#include "KyvMlTypedModel.h"

namespace kyv {

// The runtime's "binary" network over the exec-size image of the
// high-quality scaler. Each successful run attaches a copy of its turned
// 4:2:0 input image to the results (the capture that a detected gesture
// starts keeps it, while the next run reuses the work image); with the
// state log bit and "debug.kyv.gesture.dump" above 0 it dumps the preview,
// the network input and the results.
class KyvMlModelGestureMV1Wrapper
    : public KyvMlModelWrapper<KyvMlModelGestureMV1WrapperInParams, KyvMlModelGestureMV1WrapperOutParams> {
public:
    // parent: the model, borrowed for the wrapper's life.
    KyvMlModelGestureMV1Wrapper(KyvAlgWrapperParent* parent, sp<Interface> interface);

protected:
    void finishResults(Kyv_Model_Results_t& results) override;
};

class KyvMlModelGestureMV1
    : public KyvMlTypedModel<KyvMlModelGestureMV1Parameters, KyvMlModelGestureMV1Results,
                             KyvMlModelGestureMV1WrapperInParams, KyvMlModelGestureMV1WrapperOutParams,
                             KyvMlModelGestureMV1Wrapper> {
public:
    inline static const std::string mModelFileName = "model_v2.dlc";

    // framework: borrowed, outlives the model.
    KyvMlModelGestureMV1(KyvMlFramework* framework, std::shared_ptr<const KyvMlModelGestureMV1Parameters> params);

    // Model mutex held (the run's worker). Whether the newest record with a
    // preview and its capture-result metadata holds a face, while the
    // preview is flowing; false (logged) when a piece is missing.
    bool isFaceDetectedOnLastFrame();

protected:
    // No face: the run ends with 10 before any frame is gathered.
    int32_t gate_locked() override;
};

}  // namespace kyv
