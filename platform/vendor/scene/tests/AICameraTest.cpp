// Tests of libaicamera: classification only after the configuration, argument checks and the built-in rules on real photos.
#include "AICamera.h"

#include <string>

#include <gtest/gtest.h>

#include "KyvTestPictures.h"

namespace kyv {
namespace {

// The chroma is interleaved with U first, so V starts one byte later and the step is 2.
scene_t classifyPicture(const char* file, float gain) {
    auto frame = test::toNv12(test::readPicture(std::string(KYV_SCENE_PICTURES) + "/" + file), 320, 240, gain);
    return scene_detector_process_frame(frame.luma(), frame.chroma(), frame.chroma() + 1, 320, 240, 2, 2, 2, 0);
}

TEST(AICameraTest, ProcessFrame_RealPhotos_GiveTheirSceneCodes) {
    // An unknown mode is refused before any state changes, so the valid call after it must still
    // succeed.
    EXPECT_EQ(scene_detector_config(3), -1);
    ASSERT_EQ(scene_detector_config(0), 0);
    // The coffee photo appears twice: at full gain it must be found as food, at a tenth of it no
    // code may remain.
    const struct {
        const char* file;
        float gain;
        int32_t code;
    } cases[] = {
        {"coffee-160x120.ppm", 1.0f, 1},
        {"page-384x191.pgm", 1.0f, 2},
        {"rocket-120x160.ppm", 1.0f, 0},  // blue sky has no code of its own
        {"coffee-160x120.ppm", 0.1f, 0},  // night has none either
    };
    for (const auto& c : cases) {
        const scene_t result = classifyPicture(c.file, c.gain);
        EXPECT_EQ(result.scene, c.code) << c.file << " x" << c.gain;
        // A matching rule gives at least 0.5, while a frame without a match reports 0, hence the
        // two lower limits.
        EXPECT_GE(result.confidence, c.code == 0 ? 0.0f : 0.5f) << c.file;
    }
}

TEST(AICameraTest, ProcessFrame_WhenArgumentsAreBad_AnswersMinusOne) {
    // Configured here as well, so that the test can run alone: otherwise every call would answer
    // -1 for the missing setup, whatever its arguments.
    ASSERT_EQ(scene_detector_config(0), 0);
    // 3072 luma bytes followed by 1536 chroma bytes, all zero.
    uint8_t plane[64 * 48 * 3 / 2] = {};
    const uint8_t* chroma = plane + 64 * 48;
    // Each of these four calls spoils one argument: a null luma plane, a width below 8, a chroma
    // step of 3 and a horizontal subsampling of 1.
    EXPECT_EQ(scene_detector_process_frame(nullptr, chroma, chroma + 1, 64, 48, 2, 2, 2, 0).scene, -1);
    EXPECT_EQ(scene_detector_process_frame(plane, chroma, chroma + 1, 4, 48, 2, 2, 2, 0).scene, -1);
    EXPECT_EQ(scene_detector_process_frame(plane, chroma, chroma + 1, 64, 48, 3, 2, 2, 0).scene, -1);
    EXPECT_EQ(scene_detector_process_frame(plane, chroma, chroma + 1, 64, 48, 2, 1, 2, 0).scene, -1);
    // The same call with nothing spoiled is accepted, which ties the failures above to the changed
    // argument.
    EXPECT_EQ(scene_detector_process_frame(plane, chroma, chroma + 1, 64, 48, 2, 2, 2, 0).scene, 0);
}

}  // namespace
}  // namespace kyv
