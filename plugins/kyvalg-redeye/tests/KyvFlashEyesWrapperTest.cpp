// Tests of the flash-eye plug-in as the adapter drives it: red pupils corrected and nothing else touched, every warning leaving the input, refused settings and frames.
#include "KyvFlashEyesWrapper.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/system_properties.h>

#include "ImagingTestUtils.h"
#include "KyvFlashEyesTestSupport.h"
#include "KyvLogCollector.h"
#include "KyvRecordingParent.h"
#include "KyvUtils.h"
#include "android/log.h"

namespace kyv {
namespace {

using Status = KyvAlgorithmWrapperBase::Kyv_algStatus_t;
using flash_test::FaceSpec;

class KyvFlashEyesWrapperTest : public ::testing::Test {
protected:
    sp<KyvFlashEyesWrapper> make(std::shared_ptr<const Kyv_FlashEyeCorrection_Config_t> config) {
        auto in = sp<KyvFlashEyesInParams>::make();
        in->mConfig = std::move(config);
        return sp<KyvFlashEyesWrapper>::make(
                &mParent, sp<KyvFlashEyesInterface>::make(KyvFlashEyesWrapper::algorithmID, "KyvFlashEyesInterface",
                                                          "01.00.000", in, sp<KyvFlashEyesOutParams>::make()));
    }
    // prepare then, when it succeeded, process: both statuses.
    std::pair<Status, Status> run(const sp<KyvFlashEyesWrapper>& wrapper, const sp<KyvPixelFrameData>& input,
                                  const std::vector<FaceSpec>& faces) {
        std::vector<camera_face_t> found;
        for (const FaceSpec& f : faces) found.push_back(flash_test::cameraFace(f));
        wrapper->addOfflineFDResult(found);
        mOutput = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, 0, input->getColorSpace(), 0,
                                                    input->getWidth(), input->getHeight(), input->getStride());
        wrapper->mInputFrames = {input};
        wrapper->mOutputFrames = {mOutput};
        const Status prepared = wrapper->prepare();
        const Status processed = wrapper->process();
        return {prepared, processed};
    }

    test::RecordingParent mParent;
    sp<KyvPixelFrameData> mOutput;
};

TEST_F(KyvFlashEyesWrapperTest, Process_WhenPupilsAreRed_DarkensThemAndLeavesTheRestOfTheFrame) {
    for (int32_t colourSpace : {KYV_COLOR_SPACE_NV12, KYV_COLOR_SPACE_NV21}) {
        SCOPED_TRACE(colourSpace == KYV_COLOR_SPACE_NV12 ? "NV12" : "NV21");
        const FaceSpec face = flash_test::faceAt(245, 200);
        const sp<KyvPixelFrameData> input = flash_test::makePortrait({face}, 640, 480, colourSpace);
        const auto wrapper = make(flash_test::productSettings());

        EXPECT_EQ(run(wrapper, input, {face}), std::make_pair(Status::KYV_ALG_SUCCESS, Status::KYV_ALG_SUCCESS));

        for (const flash_test::Point& eye : {face.leftEye, face.rightEye}) {
            const flash_test::PupilStats before = flash_test::pupilStats(input, eye.x, eye.y, face.pupilRadius);
            const flash_test::PupilStats after = flash_test::pupilStats(mOutput, eye.x, eye.y, face.pupilRadius);
            EXPECT_GT(before.meanCr, 180.0);
            EXPECT_NEAR(after.meanCr, 128.0, 8.0) << eye.x;
            EXPECT_LE(after.meanLuma, 60.0) << eye.x;
        }
        // The eye squares: side 0.2 x 150 = 30 around each eye.
        const std::vector<flash_test::Box> squares = {{230, 185, 260, 215}, {380, 185, 410, 215}};
        EXPECT_EQ(flash_test::lumaChangesOutside(input, mOutput, squares), 0);
        EXPECT_EQ(wrapper->getFrameFaces().results, (std::vector<int32_t>{1, 1}));
        Kyv_AlgStatusMeta_t meta;
        wrapper->getAlgStatusMeta(meta);
        EXPECT_EQ(meta.statusName, "QuorinFlashEye");
        EXPECT_EQ(meta.lastVendorResult, 0);
        EXPECT_EQ(meta.inputFramesGiven, 1);
    }
}

// The astronaut portrait (Debian's python3-skimage) three times enlarged,
// with red disks and their flash reflections painted on her pupils.
TEST_F(KyvFlashEyesWrapperTest, Process_OnTheAstronautWithRedPupils_CorrectsBothAndLeavesTheRest) {
    constexpr int32_t kScale = 3;
    const std::vector<uint8_t> jpeg = imaging_test::readFile(KYV_ASTRONAUT_JPEG);
    imaging_test::Decoded d;
    ASSERT_TRUE(imaging_test::decode(jpeg.data(), jpeg.size(), d));
    ASSERT_EQ(d.subsamp, TJSAMP_420);
    const int32_t lumaStride = tjPlaneWidth(0, d.width, d.subsamp);
    const int32_t chromaStride = (d.width + 1) / 2;
    const int32_t w = d.width * kScale;
    const int32_t h = d.height * kScale;
    sp<KyvPixelFrameData> input = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, 0, KYV_COLOR_SPACE_NV12, 0,
                                                                    w, h, w);
    input->checkAndMapBuffers();
    uint8_t* luma = input->getLumaBuffer()->getData();
    uint8_t* chroma = input->getChromaBuffer()->getData();
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) luma[y * w + x] = d.y[(y / kScale) * lumaStride + x / kScale];
    }
    for (int32_t y = 0; y < h / 2; ++y) {
        for (int32_t x = 0; x < w / 2; ++x) {
            const int32_t at = ((2 * y) / kScale / 2) * chromaStride + (2 * x) / kScale / 2;
            chroma[y * w + 2 * x] = d.u[at];
            chroma[y * w + 2 * x + 1] = d.v[at];
        }
    }
    // Her pupils, measured once on the 512 x 512 picture: (205, 99) and (247, 101).
    const flash_test::Point pupils[] = {{205 * kScale, 99 * kScale}, {247 * kScale, 101 * kScale}};
    constexpr int32_t kPupilRadius = 6;
    // The flash's red glow on the iris edge, 2 pixels about the pupil: red
    // dominates there too, less bright.
    constexpr int32_t kGlowRadius = kPupilRadius + 2;
    constexpr flash_test::Colour kRedGlow{70, 115, 175};
    for (const flash_test::Point& p : pupils) {
        for (int32_t y = p.y - kGlowRadius; y <= p.y + kGlowRadius; ++y) {
            for (int32_t x = p.x - kGlowRadius; x <= p.x + kGlowRadius; ++x) {
                const double r = std::hypot(x - p.x, y - p.y);
                if (r > kGlowRadius) continue;
                const flash_test::Colour c = r <= 2 ? flash_test::kCatchLight
                                             : r <= kPupilRadius ? flash_test::kRedPupil
                                                                 : kRedGlow;
                luma[y * w + x] = c.y;
                if (x % 2 == 0 && y % 2 == 0) {
                    chroma[(y / 2) * w + x] = c.cb;
                    chroma[(y / 2) * w + x + 1] = c.cr;
                }
            }
        }
    }
    FaceSpec face;
    face.left = 170 * kScale;
    face.top = 60 * kScale;
    face.right = 290 * kScale;
    face.bottom = 190 * kScale;
    face.leftEye = pupils[1];  // the subject's left eye, on the picture's right
    face.rightEye = pupils[0];
    const auto wrapper = make(flash_test::productSettings());

    EXPECT_EQ(run(wrapper, input, {face}), std::make_pair(Status::KYV_ALG_SUCCESS, Status::KYV_ALG_SUCCESS));

    EXPECT_EQ(wrapper->getFrameFaces().results, (std::vector<int32_t>{1, 1}));
    // No red ring left about the pupils: strongly red chroma samples (the
    // product's red test: Cr above 150 and 25 above Cb) in the band of the
    // pupil and the iris edge around it, before and after.
    const auto strongRed = [&](const sp<KyvPixelFrameData>& frame) {
        const uint8_t* uv = frame->getChromaBuffer()->getData();
        int32_t count = 0;
        for (const flash_test::Point& p : pupils) {
            for (int32_t y = (p.y - 2 * kPupilRadius) & ~1; y <= p.y + 2 * kPupilRadius; y += 2) {
                for (int32_t x = (p.x - 2 * kPupilRadius) & ~1; x <= p.x + 2 * kPupilRadius; x += 2) {
                    if (std::hypot(x + 0.5 - p.x, y + 0.5 - p.y) > 2 * kPupilRadius) continue;
                    const int32_t cb = uv[(y / 2) * w + x];
                    const int32_t cr = uv[(y / 2) * w + x + 1];
                    count += cr > 150 && cr - cb > 25 ? 1 : 0;
                }
            }
        }
        return count;
    };
    const int32_t redBefore = strongRed(input);
    const int32_t redAfter = strongRed(mOutput);
    RecordProperty("strongly_red", std::to_string(redAfter) + " of " + std::to_string(redBefore));
    EXPECT_GT(redBefore, 50);
    EXPECT_LT(redAfter * 10, redBefore) << redAfter << " of " << redBefore;
    for (const flash_test::Point& p : pupils) {
        EXPECT_GT(flash_test::pupilStats(input, p.x, p.y, kPupilRadius).meanCr, 170.0);
        const flash_test::PupilStats after = flash_test::pupilStats(mOutput, p.x, p.y, kPupilRadius);
        EXPECT_NEAR(after.meanCr, 128.0, 8.0) << p.x;
        EXPECT_LE(after.meanLuma, 60.0) << p.x;
    }
    // Eye squares of side 0.2 x 126 = 25 about each eye.
    std::vector<flash_test::Box> squares;
    for (const flash_test::Point& p : pupils) squares.push_back({p.x - 13, p.y - 13, p.x + 13, p.y + 13});
    EXPECT_EQ(flash_test::lumaChangesOutside(input, mOutput, squares), 0);
}

TEST_F(KyvFlashEyesWrapperTest, Process_WhenThereIsNothingToCorrect_WarnsAndOutputsTheInput) {
    FaceSpec dark = flash_test::faceAt(245, 200);
    dark.red = false;
    FaceSpec blinking = flash_test::faceAt(245, 200);
    blinking.blink = 1;
    FaceSpec oneRed = flash_test::faceAt(245, 200);
    oneRed.redLeftOnly = true;
    struct Case {
        const char* name;
        FaceSpec painted;
        std::vector<FaceSpec> found;
        Status prepared;
        std::vector<int32_t> results;
        const char* log;  // a line of the wrapper, empty for none
    };
    const Case cases[] = {
            {"no red eyes", dark, {dark}, Status::KYV_ALG_SUCCESS, {0, 0}, "process: Algorithm Result Warning"},
            {"red on one eye only", oneRed, {oneRed}, Status::KYV_ALG_SUCCESS, {1, 0},
             "process: Algorithm Result Warning"},
            {"every face blinking", blinking, {blinking}, Status::KYV_ALG_WARNING, {}, "process: Prepare Status Warning"},
            {"no face", flash_test::faceAt(245, 200), {}, Status::KYV_ALG_WARNING, {},
             "prepare: No offline detected face"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const sp<KyvPixelFrameData> input = flash_test::makePortrait({c.painted});
        const auto wrapper = make(flash_test::productSettings());
        test::LogCollector log(ANDROID_LOG_WARN, "KyvFlashEyesWrapper");

        EXPECT_EQ(run(wrapper, input, c.found), std::make_pair(c.prepared, Status::KYV_ALG_WARNING));

        EXPECT_TRUE(flash_test::samePixels(input, mOutput));
        EXPECT_EQ(wrapper->getFrameFaces().results, c.results);
        EXPECT_EQ(log.countContaining(c.log), 1u);
    }
}

// A document may give any int: a threshold at an int limit gives the picture
// of the nearest threshold within the pixels' range (Cr threshold 255 finds
// no red, -7 every pixel red on its Cr test; "max-luma-int" 1000 and -1000
// cap nothing and everything), and UBSan sees no overflow on the way.
TEST_F(KyvFlashEyesWrapperTest, Process_WhenAThresholdLiesAtAnIntLimit_GivesThePictureOfTheNearestUsableOne) {
    using Config = Kyv_FlashEyeCorrection_Config_t;
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    struct Case {
        const char* name;
        int32_t Config::*key;
        int32_t limit;
        int32_t equivalent;
        bool bright;     // bright-eye mode on (the second set of red thresholds)
        bool white;      // white correction on
        bool untouched;  // the output is the input
    };
    const Case cases[] = {
            {"min-red-det-cr at INT32_MAX", &Config::minCRDetectionRED, kMax, 255, false, false, true},
            {"min-red-det-cr at INT32_MIN", &Config::minCRDetectionRED, kMin, -7, false, false, false},
            {"min-red2-det-cr at INT32_MAX", &Config::minCRDetectionRED2, kMax, 255, true, false, true},
            {"min-red2-det-cr at INT32_MIN", &Config::minCRDetectionRED2, kMin, -7, true, false, false},
            {"max-luma-int at INT32_MAX", &Config::maxLumaIntensity, kMax, 1000, false, true, false},
            {"max-luma-int at INT32_MIN", &Config::maxLumaIntensity, kMin, -1000, false, true, false},
    };
    const FaceSpec face = flash_test::faceAt(245, 200);
    const sp<KyvPixelFrameData> input = flash_test::makePortrait({face});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto settingsOf = [&c](int32_t value) {
            auto settings = flash_test::productSettings();
            (*settings).*c.key = value;
            settings->blueBrightDetectEnable = c.bright;
            settings->maxLumaHistIntensity = c.bright ? 0 : settings->maxLumaHistIntensity;
            settings->whiteEyeCorrectionEnable = c.white;
            return settings;
        };
        const auto withinWrapper = make(settingsOf(c.equivalent));
        const auto expected = run(withinWrapper, input, {face});
        const sp<KyvPixelFrameData> expectedOutput = mOutput;
        const auto wrapper = make(settingsOf(c.limit));

        EXPECT_EQ(run(wrapper, input, {face}), expected);

        EXPECT_TRUE(flash_test::samePixels(mOutput, expectedOutput));
        EXPECT_EQ(wrapper->getFrameFaces().results, withinWrapper->getFrameFaces().results);
        EXPECT_EQ(flash_test::samePixels(mOutput, input), c.untouched);
    }
}

// A run that ends early (an eye square of side 0 on the second face) has
// already written the first face's luma into the frame: the warning still
// leaves the unchanged input.
TEST_F(KyvFlashEyesWrapperTest, Process_WhenTheRunEndsAfterACorrectedFace_OutputsTheInput) {
    const FaceSpec red = flash_test::faceAt(245, 200);
    FaceSpec point = flash_test::faceAt(100, 400);
    point.right = point.left + 90;  // narrow: no smallest side
    point.rightEye = point.leftEye;  // eye distance 0: side 0
    const sp<KyvPixelFrameData> input = flash_test::makePortrait({red});
    const auto wrapper = make(flash_test::productSettings());

    EXPECT_EQ(run(wrapper, input, {red, point}), std::make_pair(Status::KYV_ALG_SUCCESS, Status::KYV_ALG_WARNING));

    EXPECT_EQ(wrapper->getFrameFaces().results, (std::vector<int32_t>{1, 1}));  // the first face was corrected
    Kyv_AlgStatusMeta_t meta;
    wrapper->getAlgStatusMeta(meta);
    EXPECT_EQ(meta.lastVendorResult, 1);
    EXPECT_TRUE(flash_test::samePixels(input, mOutput));
}

TEST_F(KyvFlashEyesWrapperTest, Process_WhenThePupilsAreTiltedAgainstTheEyes_RefusesTheFace) {
    // The camera reports the eye line tilted by atan(12 / 150) = 4.6 degrees;
    // the pupils lie level.
    FaceSpec face = flash_test::faceAt(245, 200);
    face.pupils = {{245, 200}, {395, 200}};
    face.leftEye = {245, 206};
    face.rightEye = {395, 194};
    auto settings = flash_test::productSettings();
    settings->maxAngleError = 3;
    const sp<KyvPixelFrameData> input = flash_test::makePortrait({face});
    const auto wrapper = make(settings);
    test::LogCollector log(ANDROID_LOG_ERROR, "KYV_QuorinFlashEyes");

    EXPECT_EQ(run(wrapper, input, {face}), std::make_pair(Status::KYV_ALG_SUCCESS, Status::KYV_ALG_WARNING));

    EXPECT_EQ(log.countContaining("False risk due to angle difference on face 0 - do not replace"), 1u);
    EXPECT_TRUE(flash_test::samePixels(input, mOutput));

    settings->maxAngleError = 10;
    const auto tolerant = make(settings);
    EXPECT_EQ(run(tolerant, input, {face}), std::make_pair(Status::KYV_ALG_SUCCESS, Status::KYV_ALG_SUCCESS));
}

TEST_F(KyvFlashEyesWrapperTest, Prepare_WhenFacesAreListed_TakesOrientationAndCountFromThem) {
    struct Case {
        const char* name;
        std::vector<int32_t> rolls;  // one face each
        std::vector<int32_t> blinks;
        int32_t maxNumFaces;
        int32_t orientation;
        size_t eyes;
        int32_t faceCount;
    };
    const Case cases[] = {
            {"roll -60 turns both faces by 90", {-60, 0}, {0, 0}, 5, 90, 2, 2},
            {"roll 60", {60}, {0}, 5, 270, 1, 1},
            {"roll 150", {150}, {0}, 5, 180, 1, 1},
            {"roll 45", {45}, {0}, 5, 0, 1, 1},
            {"roll at the int32 limit", {std::numeric_limits<int32_t>::min()}, {0}, 5, 180, 1, 1},
            {"one of three faces", {0, 0, 0}, {0, 0, 0}, 1, 0, 3, 1},
            {"blinking faces are skipped", {0, 0, 0}, {1, 0, 1}, 5, 0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<FaceSpec> faces;
        for (size_t i = 0; i < c.rolls.size(); ++i) {
            FaceSpec f = flash_test::faceAt(20 + 10 * static_cast<int32_t>(i), 200);
            f.roll = c.rolls[i];
            f.blink = c.blinks[i];
            faces.push_back(f);
        }
        auto settings = flash_test::productSettings();
        settings->maxNumFaces = c.maxNumFaces;
        const auto wrapper = make(settings);
        run(wrapper, flash_test::makePortrait({}), faces);
        EXPECT_EQ(wrapper->getFrameFaces().faceOrientation, c.orientation);
        EXPECT_EQ(wrapper->getFrameFaces().eyes.size(), c.eyes);
        EXPECT_EQ(wrapper->getFrameFaces().faceCount, c.faceCount);
        EXPECT_EQ(wrapper->getFrameFaces().results.size(), 2u * static_cast<size_t>(c.faceCount));
    }
}

// The square sides size the engine's buffers and its region: a value outside
// the frame would reach past both.
TEST_F(KyvFlashEyesWrapperTest, Prepare_WhenSettingsCannotSizeTheBuffers_RefusesThemBeforeTouchingTheFrame) {
    struct Case {
        const char* name;
        int32_t maxSide;
        int32_t minSide;
        float ratio;
    };
    const Case cases[] = {{"max side 0", 0, 8, 0.2f},     {"max side over the frame", 481, 8, 0.2f},
                          {"min side 0", 320, 0, 0.2f},   {"min side over the frame", 320, 500, 0.2f},
                          {"negative ratio", 320, 8, -0.1f}};
    const FaceSpec face = flash_test::faceAt(245, 200);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto settings = flash_test::productSettings();
        settings->maxROISide = c.maxSide;
        settings->minROISide = c.minSide;
        settings->roiRatio = c.ratio;
        const auto wrapper = make(settings);
        EXPECT_EQ(run(wrapper, flash_test::makePortrait({face}), {face}),
                  std::make_pair(Status::KYV_ALG_FRAME_COUNT_MISMATCH, Status::KYV_ALG_FRAME_COUNT_MISMATCH));
        EXPECT_EQ(wrapper->getPrepareStatus(), 5);
    }
}

TEST_F(KyvFlashEyesWrapperTest, Prepare_WhenFramesAreMissingOrCancelled_RefusesWithTheStatus) {
    const FaceSpec face = flash_test::faceAt(245, 200);
    const sp<KyvPixelFrameData> frame = flash_test::makePortrait({face});
    struct Case {
        const char* name;
        std::vector<sp<KyvPixelFrameData>> inputs;
        std::vector<sp<KyvPixelFrameData>> outputs;
        bool cancelled;
        Status status;
    };
    const Case cases[] = {
            {"no input", {}, {frame}, false, Status::KYV_ALG_FRAME_COUNT_MISMATCH},
            {"two inputs", {frame, frame}, {frame}, false, Status::KYV_ALG_FRAME_COUNT_MISMATCH},
            {"null input", {nullptr}, {frame}, false, Status::KYV_ALG_FRAME_COUNT_MISMATCH},
            {"no output", {frame}, {}, false, Status::KYV_ALG_FRAME_COUNT_MISMATCH},
            {"null output", {frame}, {nullptr}, false, Status::KYV_ALG_FRAME_COUNT_MISMATCH},
            {"cancelled", {frame}, {frame}, true, Status::KYV_ALG_CANCELLED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mParent.setCanceled(c.cancelled);
        const auto wrapper = make(flash_test::productSettings());
        wrapper->addOfflineFDResult({flash_test::cameraFace(face)});
        wrapper->mInputFrames = c.inputs;
        wrapper->mOutputFrames = c.outputs;
        EXPECT_EQ(wrapper->prepare(), c.status);
        EXPECT_EQ(wrapper->process(), c.status);
    }
    mParent.setCanceled(false);
}

// The debug drawing boxes every face that kept its eyes open, also those
// past the faces the engine processed.
TEST_F(KyvFlashEyesWrapperTest, Process_WhenDrawingFaces_BoxesEveryFaceWithOpenEyes) {
    // A short folder: a property value holds fewer than 92 characters.
    char folder[] = "/tmp/kyv-flasheye-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    ASSERT_EQ(__system_property_set("debug.kyv.dump.dir", folder), 0);
    const FaceSpec first = flash_test::faceAt(80, 150);
    const FaceSpec second = flash_test::faceAt(390, 150);
    auto settings = flash_test::productSettings();
    settings->maxNumFaces = 1;
    settings->debugDrawFaces = true;
    const sp<KyvPixelFrameData> input = flash_test::makePortrait({first, second});
    const auto wrapper = make(settings);

    run(wrapper, input, {first, second});
    __system_property_set("debug.kyv.dump.dir", "");
    std::filesystem::remove_all(folder);

    EXPECT_EQ(wrapper->getFrameFaces().faceCount, 1);
    uint8_t c0 = 0, c1 = 0, c2 = 0;
    KyvUtils::mapColor(0, c0, c1, c2);
    const uint8_t* luma = mOutput->getLumaBuffer()->getData();
    for (const FaceSpec& face : {first, second}) {
        EXPECT_EQ(luma[(face.top + 1) * mOutput->getStride() + face.left + 1], c0);
    }
}

TEST_F(KyvFlashEyesWrapperTest, TranslateAlgSpecificError_NamesTheEngineResults) {
    const auto wrapper = make(flash_test::productSettings());
    const char* expected[] = {"AlgResult: OK", "AlgResult: EYES_PROCESS", "AlgResult: EYES_PROCESS_ALG",
                              "AlgResult: N/A"};
    for (uint32_t code = 0; code < 4; ++code) EXPECT_STREQ(wrapper->translateAlgSpecificError(code), expected[code]);
}

}  // namespace
}  // namespace kyv
