// KyvMlModelSsdMobilenet and KyvMlModelSsdMobilenetWrapper: object detection: labelled boxes of the newest preview frame in its own coordinates.
#pragma once

#include <memory>

#include "KyvMlModelParameters.h"
#include "KyvMlModelResults.h"
#include "KyvMlModelWrapper.h"
#include "KyvMlModelWrapperParams.h"
#include "KyvMlTypedModel.h"

namespace kyv {

// The runtime's "ssd-mobilenet-v1" detector; its boxes are mapped back to the preview frame.
class KyvMlModelSsdMobilenetWrapper
    : public KyvMlModelWrapper<KyvMlModelSsdMobilenetWrapperInParams, KyvMlModelSsdMobilenetWrapperOutParams> {
public:
    // parent: the model, borrowed for the wrapper's life.
    KyvMlModelSsdMobilenetWrapper(KyvAlgWrapperParent* parent, sp<Interface> interface);
};

class KyvMlModelSsdMobilenet
    : public KyvMlTypedModel<KyvMlModelSsdMobilenetParameters, KyvMlModelSsdMobilenetResults, KyvMlModelSsdMobilenetWrapperInParams,
                             KyvMlModelSsdMobilenetWrapperOutParams, KyvMlModelSsdMobilenetWrapper> {
public:
    // framework: borrowed, outlives the model.
    KyvMlModelSsdMobilenet(KyvMlFramework* framework, std::shared_ptr<const KyvMlModelSsdMobilenetParameters> params);
};

}  // namespace kyv
