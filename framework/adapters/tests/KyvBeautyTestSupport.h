// Beauty adapter test support: the face an independent finder sees in the portrait fixture, and an engine whose sensor has the portrait's size.
#pragma once

#include <vector>

#include <gtest/gtest.h>

#include "KyvEngineTestSupport.h"
#include "KyvFaceFinder.h"
#include "KyvRect.h"
#include "KyvStatus.h"
#include "KyvTestPgm.h"
#include "KyvTestPortrait.h"

namespace kyv {
namespace test {

// The one face the finder sees in the portrait; all 0 when it sees another
// number or the fixture does not read.
inline Kyv_Rect_t portraitFace() {
    const PgmPlane portrait = readPgm(KYV_PORTRAIT_LUMA);
    KyvFaceFinder finder;
    std::vector<Kyv_Rect_t> found;
    if (portrait.width == 0 || finder.loadDefault() != KYV_OK ||
        finder.find(portrait.pixels.data(), portrait.width, portrait.width, portrait.height, 10, &found) != KYV_OK ||
        found.size() != 1) {
        return Kyv_Rect_t{};
    }
    return found[0];
}

// The portrait's face as the camera reports it: left, top, right, bottom.
inline Kyv_Rect_t portraitFaceRect() {
    const Kyv_Rect_t f = portraitFace();
    return Kyv_Rect_t{f.left, f.top, f.width, f.height, f.left + f.width, f.top + f.height};
}

// A started engine whose active array is the portrait's size (the camera
// reports faces in the portrait's pixels), its camera session open so that
// camera "0" is the key stream.
class PortraitSensorFixture : public ::testing::Test, public EngineFixtureBase {
protected:
    static constexpr int32_t kPortraitSide = 256;

    PortraitSensorFixture() : EngineFixtureBase(kPortraitSide, kPortraitSide) {}
    void SetUp() override {
        ASSERT_EQ(init(), 0);
        ASSERT_EQ(start(), 0);
        ASSERT_EQ(mHost->openSession(mEngine.get()).first, KYV_OK);
    }
    void TearDown() override {
        mHost->closeSession(mEngine.get());
        mEngine->stop();
    }
    // The whole active array as a crop region.
    static Kyv_Rect_t wholeSensor() {
        return Kyv_Rect_t{0, 0, kPortraitSide, kPortraitSide, kPortraitSide, kPortraitSide};
    }
};

}  // namespace test
}  // namespace kyv
