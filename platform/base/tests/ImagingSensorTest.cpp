// Tests of the sensor and geometry math: orientation from rotation vectors for the four device rotations, axis remapping, levelling angle, face zoom mapping, text obfuscation.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KyvUtils.h"

namespace kyv {
namespace {

constexpr float kDeg = 57.2957795f;

// Orientation (degrees) of a rotation vector as the sensor queue derives it:
// matrix, remapped to the axes X and Z, then azimuth, pitch and roll.
void orientationOf(const std::vector<float>& vector, float out[3]) {
    float R[9];
    float remapped[9];
    ASSERT_TRUE(KyvUtils::getRotationMatrixFromVector(R, vector.data(), vector.size()));
    ASSERT_TRUE(KyvUtils::remapCoordinateSystem(R, KYV_AXIS_X, KYV_AXIS_Z, remapped));
    KyvUtils::getOrientation(remapped, out);
    for (int i = 0; i < 3; ++i) out[i] *= kDeg;
}

TEST(ImagingSensor, Orientation_ForTheFourDeviceRotations_MatchesHandComputedAngles) {
    // Device upright facing north (a quarter turn about the world's x
    // axis), then turned counter-clockwise about the screen normal by 0, 90,
    // 180 and 270 degrees: quaternion qx(90) * qz(theta) as (x, y, z, w).
    // The camera's roll is minus theta; azimuth and pitch stay 0.
    const float h = 0.70710678f;
    struct Case {
        const char* name;
        std::vector<float> vector;
        float azimuth, pitch, roll;
    } cases[] = {
            {"upright", {h, 0.0f, 0.0f, h}, 0.0f, 0.0f, 0.0f},
            {"left side down", {0.5f, -0.5f, 0.5f, 0.5f}, 0.0f, 0.0f, -90.0f},
            {"upside down", {0.0f, -h, h, 0.0f}, 0.0f, 0.0f, 180.0f},
            {"right side down", {-0.5f, -0.5f, 0.5f, -0.5f}, 0.0f, 0.0f, 90.0f},
            // Upright, camera raised by 30 degrees: qx(60).
            {"looking up", {0.5f, 0.0f, 0.0f, 0.8660254f}, 0.0f, 30.0f, 0.0f},
            // Upright, facing east: qz(-90) * qx(90).
            {"facing east", {0.5f, -0.5f, -0.5f, 0.5f}, 90.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        float o[3];
        orientationOf(c.vector, o);
        EXPECT_NEAR(o[0], c.azimuth, 0.01f) << c.name;
        EXPECT_NEAR(o[1], c.pitch, 0.01f) << c.name;
        if (std::fabs(c.roll) == 180.0f) {
            EXPECT_NEAR(std::fabs(o[2]), 180.0f, 0.01f) << c.name;
        } else {
            EXPECT_NEAR(o[2], c.roll, 0.01f) << c.name;
        }
    }
}

TEST(ImagingSensor, GetRotationMatrixFromVector_WhenWIsLeftOut_DerivesItFromXyz) {
    const float four[4] = {0.5f, -0.5f, 0.5f, 0.5f};
    float a[9], b[9];
    ASSERT_TRUE(KyvUtils::getRotationMatrixFromVector(a, four, 4));
    ASSERT_TRUE(KyvUtils::getRotationMatrixFromVector(b, four, 3));
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(a[i], b[i], 1e-6f) << i;
    EXPECT_FALSE(KyvUtils::getRotationMatrixFromVector(a, four, 2));
    EXPECT_FALSE(KyvUtils::getRotationMatrixFromVector(a, nullptr, 4));
}

TEST(ImagingSensor, RemapCoordinateSystem_RefusesInvalidAxesAndWorksInPlace) {
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    float out[9] = {};
    struct Case {
        int x, y;
        bool ok;
    } cases[] = {{KYV_AXIS_X, KYV_AXIS_Z, true}, {KYV_AXIS_MINUS_Y, KYV_AXIS_X, true},
                 {KYV_AXIS_X, KYV_AXIS_X, false}, {KYV_AXIS_X, KYV_AXIS_MINUS_X, false},
                 {0, KYV_AXIS_Y, false},          {KYV_AXIS_X, 4, false},
                 {KYV_AXIS_X, 0x41, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(KyvUtils::remapCoordinateSystem(identity, c.x, c.y, out), c.ok) << c.x << " " << c.y;
    }
    // Device x along -y, device y along x: a quarter turn of the axes.
    ASSERT_TRUE(KyvUtils::remapCoordinateSystem(identity, KYV_AXIS_MINUS_Y, KYV_AXIS_X, out));
    const float expected[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(out[i], expected[i]) << i;
    float inPlace[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    ASSERT_TRUE(KyvUtils::remapCoordinateSystem(inPlace, KYV_AXIS_MINUS_Y, KYV_AXIS_X, inPlace));
    for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(inPlace[i], expected[i]) << i;
}

struct OrientationRecord {
    float azimuth;
    float pitch;
    float roll;
    int32_t orientation;
};

TEST(ImagingSensor, CalcRotationAngle_GivesTheTiltFromTheOrientationsUprightRoll) {
    struct Case {
        int32_t orientation;
        float pitch, roll;
        bool ok;
        float angle;
    } cases[] = {
            {0, 0.0f, 4.0f, true, 4.0f},      {0, 10.0f, -12.5f, true, -12.5f},
            {90, 0.0f, 95.0f, true, 5.0f},    {270, 0.0f, -80.0f, true, 10.0f},
            {180, 0.0f, -175.0f, true, 5.0f}, {180, 0.0f, 170.0f, true, -10.0f},
            {0, 0.0f, 50.0f, false, 0.0f},    {0, 70.0f, 3.0f, false, 0.0f},
            {45, 0.0f, 3.0f, false, 0.0f},    {-1, 0.0f, 3.0f, false, 0.0f},
    };
    for (const Case& c : cases) {
        float angle = 99.0f;
        const OrientationRecord record{0.0f, c.pitch, c.roll, c.orientation};
        EXPECT_EQ(KyvUtils::calcRotationAngle(c.orientation, record, angle), c.ok)
                << c.orientation << " " << c.roll;
        EXPECT_NEAR(angle, c.ok ? c.angle : 99.0f, 1e-4f) << c.orientation << " " << c.roll;
    }
}

// The members getFacesWithZoom reads, laid out as the face record.
struct Face {
    int32_t rect[4];
    int32_t score;
    int32_t id;
    int32_t left_eye[2];
    int32_t right_eye[2];
    int32_t mouth[2];
};

TEST(ImagingSensor, GetFacesWithZoom_MapsThroughTheCropAndTheFrameAspect) {
    Kyv_Rect_t active{0, 0, 4000, 3000, 4000, 3000};
    struct Case {
        Kyv_Rect_t crop;
        int32_t width, height;
        Face in;
        int32_t rect[4];
        int32_t leftEye[2];
    } cases[] = {
            // 2x zoom, same aspect: (x - 1000) / 2.
            {{1000, 750, 2000, 1500, 3000, 2250}, 1000, 750,
             {{1500, 1000, 2000, 1500}, 90, 1, {1600, 1200}, {1900, 1200}, {1750, 1400}},
             {250, 125, 500, 375}, {300, 225}},
            // Full array into 16:9: the middle 4000 x 2250 band, scale 0.48.
            {{0, 0, 4000, 3000, 4000, 3000}, 1920, 1080,
             {{1000, 1375, 2000, 1875}, 90, 2, {-2000, -2000}, {-2000, -2000}, {-2000, -2000}},
             {480, 480, 960, 720}, {-2000, -2000}},
            // A one-pixel crop, 4000x: a right edge thrown beyond int32 is held at its limit,
            // then clipped to the frame's edge; an eye there (never clipped) stays at the limit.
            {{0, 0, 1, 1, 1, 1}, 4000, 3000,
             {{0, 0, 1073742, 1}, 90, 4, {1073742, 1}, {0, 0}, {0, 0}},
             {0, 0, 4000, 3000}, {INT32_MAX, 3500}},
    };
    for (const Case& c : cases) {
        std::vector<Face> faces{c.in};
        ASSERT_TRUE(KyvUtils::getFacesWithZoom(faces, active, c.crop, c.width, c.height));
        ASSERT_EQ(faces.size(), 1u);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(faces[0].rect[i], c.rect[i]) << i;
        EXPECT_EQ(faces[0].left_eye[0], c.leftEye[0]);
        EXPECT_EQ(faces[0].left_eye[1], c.leftEye[1]);
        EXPECT_EQ(faces[0].id, c.in.id);
    }
    // A face outside the crop is dropped; an empty crop is refused.
    std::vector<Face> faces{{{100, 100, 200, 200}, 90, 3, {0, 0}, {0, 0}, {0, 0}}};
    ASSERT_TRUE(KyvUtils::getFacesWithZoom(faces, active, Kyv_Rect_t{1000, 750, 2000, 1500, 0, 0}, 1000, 750));
    EXPECT_TRUE(faces.empty());
    EXPECT_FALSE(KyvUtils::getFacesWithZoom(faces, active, Kyv_Rect_t{0, 0, 0, 0, 0, 0}, 1000, 750));
    EXPECT_FALSE(KyvUtils::getFacesWithZoom(faces, active, Kyv_Rect_t{5000, 0, 100, 100, 0, 0}, 1000, 750));
}

TEST(ImagingSensor, Encrypt_WhenAppliedTwice_RestoresTheBytesAndFollowsTheFixedStream) {
    const std::string text = "{\"JsonHeader\":{\"Version\":\"1.00.000\"}}";
    KyvSecureDataParams_t params;
    params.param0 = 0x0123456789ABCDEFULL;
    params.param1 = 0xFEDCBA9876543210ULL;
    std::vector<unsigned char> scrambled(text.size());
    ASSERT_EQ(KyvUtils::encrypt(&params, reinterpret_cast<const unsigned char*>(text.data()),
                                scrambled.data(), static_cast<int>(text.size())), 0);
    EXPECT_NE(std::string(scrambled.begin(), scrambled.end()), text);
    // The stream is fixed: readers of stored blobs depend on it.
    const unsigned char first[12] = {0xC6, 0x88, 0xD7, 0xA7, 0x7E, 0xAB, 0x9F, 0x72, 0x0A, 0xBD, 0xDE, 0xD9};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(scrambled[i] ^ static_cast<unsigned char>(text[i]), first[i]) << i;
    std::vector<unsigned char> back(text.size());
    ASSERT_EQ(KyvUtils::encrypt(&params, scrambled.data(), back.data(), static_cast<int>(back.size())), 0);
    EXPECT_EQ(std::string(back.begin(), back.end()), text);
    // Zero parameters still scramble.
    KyvSecureDataParams_t zero;
    std::vector<unsigned char> zeros(8, 0), out(8, 0);
    ASSERT_EQ(KyvUtils::encrypt(&zero, zeros.data(), out.data(), 8), 0);
    const unsigned char zeroStream[8] = {0xBF, 0xD4, 0x3C, 0xFF, 0x26, 0x82, 0x21, 0x48};
    EXPECT_EQ(0, std::memcmp(out.data(), zeroStream, 8));
    // Other parameters, other bytes.
    KyvSecureDataParams_t other = params;
    other.param1 ^= 1;
    std::vector<unsigned char> different(text.size());
    ASSERT_EQ(KyvUtils::encrypt(&other, reinterpret_cast<const unsigned char*>(text.data()),
                                different.data(), static_cast<int>(text.size())), 0);
    EXPECT_NE(different, scrambled);
    EXPECT_EQ(KyvUtils::encrypt(nullptr, zeros.data(), out.data(), 8), 2);
    EXPECT_EQ(KyvUtils::encrypt(&params, zeros.data(), out.data(), -1), 2);
    EXPECT_EQ(KyvUtils::encrypt(&params, zeros.data(), out.data(), 0), 0);
}

TEST(ImagingSensor, WritePacked_AppendsLittleEndianBytesAndCountsThem) {
    std::vector<uint8_t> out;
    size_t count = 0;
    KyvUtils::writePacked(out, count, static_cast<uint32_t>(0x01020304));
    const int64_t ts = -2;
    KyvUtils::writePacked(out, count, ts);
    const float values[2] = {1.0f, -2.0f};
    KyvUtils::writePacked(out, count, values, 2);
    EXPECT_EQ(count, 4u + 8u + 8u);
    ASSERT_EQ(out.size(), count);
    EXPECT_EQ(out[0], 0x04);
    EXPECT_EQ(out[3], 0x01);
    EXPECT_EQ(out[4], 0xFE);
    EXPECT_EQ(out[11], 0xFF);
    EXPECT_EQ(out[15], 0x3F);  // 1.0f = 0x3F800000
}

}  // namespace
}  // namespace kyv
