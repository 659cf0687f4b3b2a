// KyvMlModelSsdMobilenet: the object detection model (algorithm 49) and its wrapper.
#include "KyvMlModelSsdMobilenet.h"

namespace kyv {

namespace {

// Supplies the constant descriptions of the object detection model and hands them to the shared
// wrapper and model base classes. The network description goes to the wrapper and the identity to
// the model, both with the same algorithm id and log bit.
KyvMlNetwork_t ssdMobilenetNetwork() {
    KyvMlNetwork_t n;
    n.tag = "KyvMlModelSsdMobilenetWrapper";
    n.type = "ssd-mobilenet-v1";
    n.layers = {"Postprocessor/BatchMultiClassNonMaxSuppression", "add", "FullyConnected/Softmax"};
    // These three outputs all extend the name of the first layer above, so renaming that layer
    // means renaming them too; the other two layers have no tensor listed.
    n.tensors = {"Postprocessor/BatchMultiClassNonMaxSuppression_classes",
                 "Postprocessor/BatchMultiClassNonMaxSuppression_scores",
                 "Postprocessor/BatchMultiClassNonMaxSuppression_boxes"};
    n.flag = true;
    n.method = KyvMlModelWrapperBase::KYV_ML_PREP_DOWNSCALE;
    n.logBit = KYV_LOGML_SSD;
    return n;
}

// The name is the network's own, while the wrapper registers under its class name.
KyvMlModelIdentity_t ssdMobilenetIdentity() {
    KyvMlModelIdentity_t i;
    i.id = KYV_ALGO_ML_SSD_MOBILENET;
    i.name = "SSD-Mobilenet V1";
    i.tag = "KyvMlModelSsdMobilenet";
    i.logBit = KYV_LOGML_SSD;
    return i;
}

}  // namespace

KyvMlModelSsdMobilenetWrapper::KyvMlModelSsdMobilenetWrapper(KyvAlgWrapperParent* parent, sp<Interface> interface)
    : KyvMlModelWrapper(parent, KYV_ALGO_ML_SSD_MOBILENET, "KyvMlModelSsdMobilenetWrapper", "01.00.000",
                        std::move(interface), ssdMobilenetNetwork()) {}

// Takes the parameters as a shared pointer to const, so they cannot be changed through it.
KyvMlModelSsdMobilenet::KyvMlModelSsdMobilenet(KyvMlFramework* framework,
                                               std::shared_ptr<const KyvMlModelSsdMobilenetParameters> params)
    : KyvMlTypedModel(framework, std::move(params), ssdMobilenetIdentity()) {}

}  // namespace kyv
