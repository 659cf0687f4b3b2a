// The text form of a model wrapper's input parameters.
#include "KyvMlModelWrapperParams.h"

#include <cstdio>

namespace kyv {

// Renders the input parameters as one line of key=value pairs in braces, in a fixed order, for
// example "{user=1,active=0,hw=...}", without changing the record.
std::string KyvMlModelWrapperInParamsBase::toString() const {
    char threshText[64];
    // Formatted apart from the rest to get %f with its six decimals: 0.5 reads 0.500000.
    std::snprintf(threshText, sizeof(threshText), "%f", static_cast<double>(threshold));
    std::string out = "{user=";
    out += user ? "1" : "0";
    out += ",active=";
    out += active ? "1" : "0";
    // Hardware and API appear as numbers, not as names.
    out += ",hw=" + std::to_string(execHw);
    out += ",api=" + std::to_string(execApi);
    out += ",version=" + execVersion;
    out += ",dim=(" + std::to_string(execDim.first) + "," + std::to_string(execDim.second) + ")";
    out += ",thresh=";
    out += threshText;
    out += ",perf=" + std::to_string(performance);
    out += ",folder=" + modelFolder;
    out += ",app_orient=" + std::to_string(appOrientation);
    out += ",sens_orient=" + std::to_string(sensorOrientation);
    out += "}";
    return out;
}

}  // namespace kyv
