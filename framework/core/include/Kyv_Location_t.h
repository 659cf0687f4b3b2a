// Kyv_Location_t: the device location the application reports, copied into every frame record.
#pragma once

#include <limits>
#include <string>

namespace kyv {

// A plain value record; an invalid location has an empty provider and every
// number NaN.
struct Kyv_Location_t {
    bool valid = false;
    std::string provider;
    double latitude = std::numeric_limits<double>::quiet_NaN();
    double longitude = std::numeric_limits<double>::quiet_NaN();
    float accuracy = std::numeric_limits<float>::quiet_NaN();
    double altitude = std::numeric_limits<double>::quiet_NaN();
    float altitudeAccuracy = std::numeric_limits<float>::quiet_NaN();
    float speed = std::numeric_limits<float>::quiet_NaN();
    float speedAccuracy = std::numeric_limits<float>::quiet_NaN();
    float bearing = std::numeric_limits<float>::quiet_NaN();
    float bearingAccuracy = std::numeric_limits<float>::quiet_NaN();

    // "{valid=0}" for an invalid location; a valid one adds ",prov=",
    // ",lat=", ",lon=", ",accu=", ",alt=", ",altAccu=", ",speed=",
    // ",speedAccu=", ",bring=", ",bringAccu=" with their values.
    std::string toString() const;
};

}  // namespace kyv
