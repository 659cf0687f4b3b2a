// KyvCompositionOutputParams: its text.
#include "KyvCompositionParams.h"

#include <sstream>

namespace kyv {

// Builds the log text of the output parameters, writing ruleType once for each entry in ruleTypes
// and not at all when there is none.
std::string KyvCompositionOutputParams::toString() const {
    std::ostringstream text;
    text << " status=" << status;
    for (const std::string& rule : ruleTypes) text << " ruleType=" << rule;
    text << " outputCrop=" << outputCrop.toString2() << " rotationAngle=" << rotationAngle;
    return text.str();
}

}  // namespace kyv
