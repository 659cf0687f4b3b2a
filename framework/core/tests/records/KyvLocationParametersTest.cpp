// Tests of the location parameters and the location's text form.
#include "KyvLocationParameters.h"

#include <cmath>

#include <gtest/gtest.h>

namespace kyv {
namespace {

// A new record marks unset numbers with NaN rather than 0, because 0 is a real latitude or
// bearing. NaN is not equal to itself, so isnan is needed here.
TEST(KyvLocationParametersTest, Create_WhenNew_HoldsAnInvalidLocation) {
    auto record = KyvLocationParameters::create();
    const Kyv_Location_t location = record->getLocation();
    EXPECT_FALSE(location.valid);
    EXPECT_TRUE(location.provider.empty());
    EXPECT_TRUE(std::isnan(location.latitude));
    EXPECT_TRUE(std::isnan(location.bearingAccuracy));
    // An invalid location prints its flag alone and leaves out the unset values.
    EXPECT_EQ(location.toString(), "{valid=0}");
}

// Every field gets a different value, so two swapped fields would show in the text.
TEST(KyvLocationParametersTest, Update_WhenLocationIsValid_KeepsEveryValue) {
    auto record = KyvLocationParameters::create();
    Kyv_Location_t location;
    location.valid = true;
    location.provider = "gps";
    location.latitude = 48.5;
    location.longitude = -3.25;
    location.accuracy = 4.0f;
    location.altitude = 120.0;
    location.altitudeAccuracy = 2.0f;
    location.speed = 1.5f;
    location.speedAccuracy = 0.5f;
    location.bearing = 90.0f;
    location.bearingAccuracy = 10.0f;
    record->update(location);
    // These numbers are exact in binary, so float and double fields print short, with no rounding
    // digits.
    EXPECT_EQ(record->getLocation().toString(),
              "{valid=1,prov=gps,lat=48.5,lon=-3.25,accu=4,alt=120,altAccu=2,speed=1.5,speedAccu=0.5,bring=90,"
              "bringAccu=10}");
}

}  // namespace
}  // namespace kyv
