// KyvMlModelResultsBase and the four model results holders: the latest results of one model, with their valid flag.
#pragma once

#include <string>

#include "KyvAlgResultsBase.h"
#include "KyvAlgorithmIds.h"
#include "Kyv_Model_Results_t.h"

namespace kyv {

// Held by shared_ptr: one per model (filled by its run) and one per model in
// the framework's results cache (a copy of the model's). No lock of its own:
// the model fills its holder under its model mutex, the framework copies into
// and out of the cache under its results lock.
class KyvMlModelResultsBase : public KyvAlgResultsBase {
public:
    KyvMlModelResultsBase(Kyv_algorithms_e id, const std::string& name) : KyvAlgResultsBase(id, name) {}
    ~KyvMlModelResultsBase() override = default;

    Kyv_Model_Results_t mResults;
};

class KyvMlModelInceptionResults : public KyvMlModelResultsBase {
public:
    using KyvMlModelResultsBase::KyvMlModelResultsBase;
};

class KyvMlModelSsdMobilenetResults : public KyvMlModelResultsBase {
public:
    using KyvMlModelResultsBase::KyvMlModelResultsBase;
};

class KyvMlModelHandsSsdResults : public KyvMlModelResultsBase {
public:
    using KyvMlModelResultsBase::KyvMlModelResultsBase;
};

class KyvMlModelGestureMV1Results : public KyvMlModelResultsBase {
public:
    using KyvMlModelResultsBase::KyvMlModelResultsBase;
};

}  // namespace kyv
