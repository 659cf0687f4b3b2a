// MGHUMLightType: the light types of the relighting engine, by which a relit portrait is lit.
#pragma once

#include <cstdint>

// The engine's own numbering; the configuration names each type by a text
// (Kyv_Relighting_Config_t).
enum MGHUMLightType : uint32_t {
    MG_HUM_LIGHT_TYPE_NONE = 0,     // "none"
    MG_HUM_LIGHT_TYPE_SOFT = 1,     // "soft"
    MG_HUM_LIGHT_TYPE_WINDOW = 2,   // "window"
    MG_HUM_LIGHT_TYPE_STAGE = 3,    // "stage"
    MG_HUM_LIGHT_TYPE_SPLIT = 4,    // "split"
    MG_HUM_LIGHT_TYPE_CONTOUR = 5,  // "contour"
};
