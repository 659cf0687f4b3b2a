// AlwaysOnAlgorithm: an algorithm that is on whenever its node enables it.
#include "AlwaysOnAlgorithm.h"

#include "KyvModes.h"

namespace kyv {

AlwaysOnAlgorithm::~AlwaysOnAlgorithm() = default;

void AlwaysOnAlgorithm::initDynamicParams() {
    activeMode.store(1);
    algorithmMode.store(KYV_MODE_ON);
    userMode.store(KYV_MODE_ON);
}

}  // namespace kyv
