// KyvParametersBase: user mode and its check flag, copied with their current values.
#include "KyvParametersBase.h"

namespace kyv {

KyvParametersBase::~KyvParametersBase() = default;

void KyvParametersBase::setCapabilities(std::shared_ptr<KyvCapabilities>& /*caps*/) const {}

std::string KyvParametersBase::toString() const {
    return "{userMode=" + std::to_string(userMode.load()) +
           ",needCheckUserMode=" + (needCheckUserMode ? "1" : "0") + "}";
}

}  // namespace kyv
