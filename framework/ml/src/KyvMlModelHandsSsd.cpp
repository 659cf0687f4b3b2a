// KyvMlModelHandsSsd: the hand detection model (algorithm 50) and its wrapper.
#include "KyvMlModelHandsSsd.h"

namespace kyv {

namespace {

// The wrapper carries the model's name, not its class name.
constexpr const char* kName = "SSDlite-Mobilenet V2";

// Builds the network description that the wrapper's constructor passes on to its base. The tensor
// name is the layer name with ":0" appended, so a change to one calls for the same change to the
// other.
KyvMlNetwork_t handsSsdNetwork() {
    KyvMlNetwork_t n;
    n.tag = "KyvMlModelHandsSsdWrapper";
    n.type = "ssdlite-mobilenet-v2-hands";
    n.layers = {"predictions/concat"};
    n.tensors = {"predictions/concat:0"};
    n.flag = true;
    n.method = KyvMlModelWrapperBase::KYV_ML_PREP_DOWNSCALE;
    n.logBit = KYV_LOGML_HANDS;
    return n;
}

// Carries the same logBit as handsSsdNetwork(), so one bit switches the logs of both the wrapper
// and the model.
KyvMlModelIdentity_t handsSsdIdentity() {
    KyvMlModelIdentity_t i;
    i.id = KYV_ALGO_ML_HANDS;
    i.name = kName;
    i.tag = "KyvMlModelHandsSsd";
    i.logBit = KYV_LOGML_HANDS;
    return i;
}

}  // namespace

// KYV_ALGO_ML_HANDS and kName are also what handsSsdIdentity() gives the model; keep the two in
// step.
KyvMlModelHandsSsdWrapper::KyvMlModelHandsSsdWrapper(KyvAlgWrapperParent* parent, sp<Interface> interface)
    : KyvMlModelWrapper(parent, KYV_ALGO_ML_HANDS, kName, "01.00.000", std::move(interface), handsSsdNetwork()) {}

KyvMlModelHandsSsd::KyvMlModelHandsSsd(KyvMlFramework* framework,
                                       std::shared_ptr<const KyvMlModelHandsSsdParameters> params)
    : KyvMlTypedModel(framework, std::move(params), handsSsdIdentity()) {}

}  // namespace kyv
