// Kyv_Location_t: text form of the device location.
#include "Kyv_Location_t.h"

#include <sstream>

namespace kyv {

// Writes a location as one line of text, in which the position fields appear only when it is
// marked valid; otherwise the result is just "{valid=0}".
std::string Kyv_Location_t::toString() const {
    std::ostringstream text;
    text << "{valid=" << (valid ? 1 : 0);
    if (valid) {
        text << ",prov=" << provider << ",lat=" << latitude << ",lon=" << longitude << ",accu=" << accuracy
             << ",alt=" << altitude << ",altAccu=" << altitudeAccuracy << ",speed=" << speed
             << ",speedAccu=" << speedAccuracy << ",bring=" << bearing << ",bringAccu=" << bearingAccuracy;
    }
    text << "}";
    return text.str();
}

}  // namespace kyv
