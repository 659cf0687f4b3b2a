// KyvMlModelInception and KyvMlModelInceptionWrapper: image classification: labels and scores of a window in the middle of the newest preview frame.
#pragma once

#include <memory>

#include "KyvMlModelParameters.h"
#include "KyvMlModelResults.h"
#include "KyvMlModelWrapper.h"
#include "KyvMlModelWrapperParams.h"
#include "KyvMlTypedModel.h"

namespace kyv {

// The runtime's "classifier" network over the exec window of a downscaled preview frame.
class KyvMlModelInceptionWrapper
    : public KyvMlModelWrapper<KyvMlModelInceptionWrapperInParams, KyvMlModelInceptionWrapperOutParams> {
public:
    // parent: the model, borrowed for the wrapper's life.
    KyvMlModelInceptionWrapper(KyvAlgWrapperParent* parent, sp<Interface> interface);
};

class KyvMlModelInception
    : public KyvMlTypedModel<KyvMlModelInceptionParameters, KyvMlModelInceptionResults, KyvMlModelInceptionWrapperInParams,
                             KyvMlModelInceptionWrapperOutParams, KyvMlModelInceptionWrapper> {
public:
    // framework: borrowed, outlives the model.
    KyvMlModelInception(KyvMlFramework* framework, std::shared_ptr<const KyvMlModelInceptionParameters> params);
};

}  // namespace kyv
