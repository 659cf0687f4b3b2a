// arcsoftRefocusAngleCode: the refocus libraries' code of a device orientation.
#pragma once

#include <cstdint>

namespace kyv {

// orientation in degrees: 1 for 0, 3 for 270, 4 for 180, 2 for any other
// (90).
inline int32_t arcsoftRefocusAngleCode(int32_t orientation) {
    switch (orientation) {
        case 0: return 1;
        case 270: return 3;
        case 180: return 4;
        default: return 2;
    }
}

}  // namespace kyv
