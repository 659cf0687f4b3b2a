// QuorinFaceppRelighting: the human-effects library's entry point, its loader and the process-wide container.
#pragma once

#include <cstdint>

#include "KyvLibLoader.h"
#include "MegviiHum.h"

namespace kyv {

struct FaceppRelightingFunctionTable {
    int32_t (*getApi)(MGHUMApi* api, int32_t size, int32_t major, int32_t minor, int32_t version) = nullptr;
};

class QuorinFaceppRelighting {
public:
    QuorinFaceppRelighting() = delete;
    // Opens "libMegviiHum.so" by its bare file name and resolves
    // _mg_human_effects_get_api_impl. 0, or 4 with one error line.
    static int32_t kyvFaceppRelightingLoader(FaceppRelightingFunctionTable* table);
};

using FaceppRelightingLib =
        KyvLibLoader::KyvLibContainer<FaceppRelightingFunctionTable, &QuorinFaceppRelighting::kyvFaceppRelightingLoader>;

}  // namespace kyv
