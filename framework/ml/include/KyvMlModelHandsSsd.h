// KyvMlModelHandsSsd and KyvMlModelHandsSsdWrapper: hand detection: scored hand boxes of the newest preview frame, from the runtime's box priors.
#pragma once

#include <memory>

#include "KyvMlModelParameters.h"
#include "KyvMlModelResults.h"
#include "KyvMlModelWrapper.h"
#include "KyvMlModelWrapperParams.h"
#include "KyvMlTypedModel.h"

namespace kyv {

// The runtime's "ssdlite-mobilenet-v2-hands" detector, given the box priors of the model folder; logs under the model's name.
class KyvMlModelHandsSsdWrapper
    : public KyvMlModelWrapper<KyvMlModelHandsSsdWrapperInParams, KyvMlModelHandsSsdWrapperOutParams> {
public:
    // parent: the model, borrowed for the wrapper's life.
    KyvMlModelHandsSsdWrapper(KyvAlgWrapperParent* parent, sp<Interface> interface);
};

class KyvMlModelHandsSsd
    : public KyvMlTypedModel<KyvMlModelHandsSsdParameters, KyvMlModelHandsSsdResults, KyvMlModelHandsSsdWrapperInParams,
                             KyvMlModelHandsSsdWrapperOutParams, KyvMlModelHandsSsdWrapper> {
public:
    // framework: borrowed, outlives the model.
    KyvMlModelHandsSsd(KyvMlFramework* framework, std::shared_ptr<const KyvMlModelHandsSsdParameters> params);
};

}  // namespace kyv
