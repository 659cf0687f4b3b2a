// KyvMlModelInterface<In,Out>: the interface object that carries a model's wrapper parameters.
#pragma once

#include <cstdint>

#include "KyvAlgorithmInterface.h"

namespace kyv {

// Holds the two parameter objects for the wrapper; no behaviour of its own.
template <typename In, typename Out>
class KyvMlModelInterface : public KyvAlgorithmInterface<In, Out> {
public:
    KyvMlModelInterface(uint32_t algorithmId, const char* name, const char* version, sp<In> in, sp<Out> out)
        : KyvAlgorithmInterface<In, Out>(algorithmId, name, version, std::move(in), std::move(out)) {}
};

}  // namespace kyv
