// The input and output parameter records a model hands its wrapper for one run, one pair per model.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "Kyv_Model_Results_t.h"
#include "RefBase.h"

namespace kyv {

// What a model wrapper needs for a run: the execution settings copied from
// the model's parameters at construction, the model files set by a load, the
// user and active flags and both orientations set before every run. Written
// by the model and read by its wrapper, both under the model mutex.
class KyvMlModelWrapperInParamsBase : public RefBase {
public:
    bool user = false;
    bool active = false;
    int32_t execHw = -1;        // KyvMlModelExecHw_e
    int32_t execApi = -1;       // KyvMlModelExecApi_e
    std::string execVersion;
    std::pair<int32_t, int32_t> execDim{0, 0};  // network input width x height
    float threshold = 0.0f;
    int32_t performance = 4;
    int32_t bufferStrategy = -1;  // KyvMlModelBufTypeStrategy_e
    std::string modelFolder;      // ends with a separator; file names are appended as they are
    std::string modelFileName;
    std::string labelsFileName;
    int32_t appOrientation = 0;     // degrees: how the frame is turned for the network
    int32_t sensorOrientation = 0;  // degrees: how the results are mapped back

    // "{user=U,active=A,hw=H,api=P,version=V,dim=(W,H),thresh=T,perf=F,
    // folder=D,app_orient=O,sens_orient=S}", the threshold with 6 decimals.
    std::string toString() const;
};

class KyvMlModelInceptionWrapperInParams : public KyvMlModelWrapperInParamsBase {};
class KyvMlModelSsdMobilenetWrapperInParams : public KyvMlModelWrapperInParamsBase {};
// The hand detector also reads box priors; their file name is not printed.
class KyvMlModelHandsSsdWrapperInParams : public KyvMlModelWrapperInParamsBase {
public:
    std::string boxPriorsFileName;
};
class KyvMlModelGestureMV1WrapperInParams : public KyvMlModelWrapperInParamsBase {};

// The box-priors file name of a model's In parameters; empty for the models
// that read none.
inline const std::string& kyvMlBoxPriorsFileName(const KyvMlModelWrapperInParamsBase&) {
    static const std::string none;
    return none;
}
inline const std::string& kyvMlBoxPriorsFileName(const KyvMlModelHandsSsdWrapperInParams& in) {
    return in.boxPriorsFileName;
}

// The results of a wrapper's last run; valid when the runtime's status was 0.
class KyvMlModelWrapperOutParamsBase : public RefBase {
public:
    bool valid = false;
    Kyv_Model_Results_t results;
};

class KyvMlModelInceptionWrapperOutParams : public KyvMlModelWrapperOutParamsBase {};
class KyvMlModelSsdMobilenetWrapperOutParams : public KyvMlModelWrapperOutParamsBase {};
class KyvMlModelHandsSsdWrapperOutParams : public KyvMlModelWrapperOutParamsBase {};
class KyvMlModelGestureMV1WrapperOutParams : public KyvMlModelWrapperOutParamsBase {};

}  // namespace kyv
