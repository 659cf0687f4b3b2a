// AlwaysOnAlgorithm: the configuration of an algorithm whose node only says whether it is enabled.
#pragma once

#include "KyvAlgExport.h"
#include "KyvAlgParametersBase.h"

namespace kyv {

class KYV_ALG_EXPORT AlwaysOnAlgorithm : public KyvAlgParametersBase {
public:
    explicit AlwaysOnAlgorithm(Kyv_algorithms_e id) : KyvAlgParametersBase(id) {}
    ~AlwaysOnAlgorithm() override;

    // Active mode 1, algorithm mode 1, user mode 1 (On).
    void initDynamicParams() override;
};

}  // namespace kyv
