// KyvMlModelInception: the image classification model (algorithm 48) and its wrapper.
#include "KyvMlModelInception.h"

namespace kyv {

namespace {

// Supplies the constant descriptions that set the image classifier apart from its sibling models,
// and passes them to shared base classes that do the work. The wrapper's constructor hands over
// the network description, the model's constructor the identity. Both carry the same algorithm id
// and log bit, which have to stay equal.
KyvMlNetwork_t inceptionNetwork() {
    KyvMlNetwork_t n;
    n.tag = "KyvMlModelInceptionWrapper";
    n.type = "classifier";
    n.layers = {"predictions_1/Softmax"};
    n.tensors = {"predictions_1/Softmax:0"};
    n.flag = false;
    n.method = KyvMlModelWrapperBase::KYV_ML_PREP_DOWNSCALE;
    n.logBit = KYV_LOGML_INCEPTION;
    return n;
}

// The name here is the network's, "Inception V3", while the wrapper below registers under its own
// class name.
KyvMlModelIdentity_t inceptionIdentity() {
    KyvMlModelIdentity_t i;
    i.id = KYV_ALGO_ML_INCEPTION;
    i.name = "Inception V3";
    i.tag = "KyvMlModelInception";
    i.logBit = KYV_LOGML_INCEPTION;
    return i;
}

}  // namespace

KyvMlModelInceptionWrapper::KyvMlModelInceptionWrapper(KyvAlgWrapperParent* parent, sp<Interface> interface)
    : KyvMlModelWrapper(parent, KYV_ALGO_ML_INCEPTION, "KyvMlModelInceptionWrapper", "01.00.000", std::move(interface),
                        inceptionNetwork()) {}

KyvMlModelInception::KyvMlModelInception(KyvMlFramework* framework,
                                         std::shared_ptr<const KyvMlModelInceptionParameters> params)
    : KyvMlTypedModel(framework, std::move(params), inceptionIdentity()) {}

}  // namespace kyv
