// Reading back the capabilities a record published (tests).
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "KyvCapabilities.h"

namespace kyv {
namespace test {

// Every integer capability from 0 to 99 that is set.
inline std::map<int32_t, std::vector<int32_t>> intCaps(const KyvCapabilities& caps) {
    std::map<int32_t, std::vector<int32_t>> all;
    for (int32_t id = 0; id < 100; ++id) {
        if (auto values = caps.getIntArrCaps(id)) all[id] = *values;
    }
    return all;
}

}  // namespace test
}  // namespace kyv
