// Tests of KyvArcsoftBeautyWrapper over our beauty-shot library, driven as its adapter drives it.
#include "KyvArcsoftBeautyWrapper.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ArcSoftBeautyShot.h"
#include "KyvAdvBuffer.h"
#include "KyvDebugGlobals.h"
#include "KyvFaceFinder.h"
#include "KyvLogCollector.h"
#include "KyvRecordingParent.h"
#include "KyvStatus.h"
#include "KyvTestPgm.h"
#include "KyvTestPortrait.h"
#include "android/log.h"

namespace kyv {
namespace {

using Status = KyvAlgorithmWrapperBase::Kyv_algStatus_t;
// Runs the beauty wrapper on a portrait whose face is located at run time, and judges it by status
// codes, the vendor result, log lines and output bytes. Shot builds the configuration, the In
// parameters, the parent and a pair of stride-padded frames. A test then changes the shared In
// parameters or the parent before it calls setup, prepare and process in that order. Pictures are
// compared through plane(), which drops the row padding, so that only image bytes count. The
// output starts as zeros, which lets a test tell an untouched frame from a copied or retouched
// one.
constexpr Status kOk = KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS;

// The picture bytes of a plane (rows of width bytes, padding left out).
std::vector<uint8_t> plane(const sp<KyvAdvBuffer>& buffer, int32_t rows = 0) {
    // The portrait is taken to be 256 pixels wide, and the stride must equal Shot::kStride. With
    // rows left at 0 the count comes from the buffer size: 69632 bytes / 272 gives 256 luma rows,
    // and 34816 bytes give 128 chroma rows.
    constexpr int32_t kWidth = 256, kStride = 272;
    if (rows == 0) rows = static_cast<int32_t>(buffer->getSize() / kStride);
    std::vector<uint8_t> bytes;
    for (int32_t y = 0; y < rows; ++y) {
        bytes.insert(bytes.end(), buffer->getData() + y * kStride, buffer->getData() + y * kStride + kWidth);
    }
    return bytes;
}

// The portrait as an NV21 frame (stride padded), its face found by the face
// finder, and a wrapper for capture id 5 at mode On, level 7.
struct Shot {
    // 16 bytes more than the 256-pixel row, so code that mistakes width for stride shifts the
    // picture and fails the comparisons.
    static constexpr int32_t kStride = 272;
    // Declared before wrapper, which is handed its raw address; members are destroyed in reverse
    // order, so the parent outlives the member that points to it.
    test::RecordingParent parent;
    std::shared_ptr<Kyv_BeautyShotConfig_Vndr3_t> config;
    sp<KyvArcsoftBeautyInParams> in = sp<KyvArcsoftBeautyInParams>::make();
    sp<KyvArcsoftBeautyWrapper> wrapper;
    sp<KyvPixelFrameData> input, output;
    camera_face_t face;

    explicit Shot(Kyv_algorithms_e id = KYV_ALGO_BEAUTY_ARCSOFT, int32_t mode = 1, int32_t level = 7) {
        config = std::make_shared<Kyv_BeautyShotConfig_Vndr3_t>(id);
        config->enable = true;
        config->perfBeautyThreshold = 5;
        config->beautyParams.mode = mode;
        config->beautyParams.level = level;
        // Follows the mode, so mode 0 gives the inactive case while modes 1 (On) and 2 (auto)
        // count as active.
        config->beautyParams.active = mode != 0;
        in->mConfig = config;
        // The interface is given the same In object the test holds, which is how faces or
        // age/gender results set after construction can still reach prepare.
        auto interface = sp<KyvArcsoftBeautyInterface>::make(id, "KyvArcsoftBeautyInterface", "00.00.000", in,
                                                             sp<KyvArcsoftBeautyOutParams>::make());
        wrapper = sp<KyvArcsoftBeautyWrapper>::make(&parent, interface);

        const test::PgmPlane portrait = test::readPgm(KYV_PORTRAIT_LUMA);
        // An unreadable portrait leaves both frames null and the face list empty; a constructor
        // cannot use ASSERT, so the tests check for this themselves.
        if (portrait.width == 0) return;
        input = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, 0, KYV_COLOR_SPACE_NV21, 0, portrait.width,
                                                  portrait.height, kStride);
        output = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, 0, KYV_COLOR_SPACE_NV21, 0, portrait.width,
                                                   portrait.height, kStride);
        // Fills the padding as well as the picture; the copy below overwrites only the first
        // portrait.width bytes of each row, so 0xEE stays in the padding.
        input->getLumaBuffer()->fillBuffer(0xEE);
        input->getChromaBuffer()->fillBuffer(0);
        output->getLumaBuffer()->fillBuffer(0);
        output->getChromaBuffer()->fillBuffer(0);
        uint8_t* luma = input->getLumaBuffer()->getData();
        uint8_t* chroma = input->getChromaBuffer()->getData();
        for (int32_t y = 0; y < portrait.height; ++y) {
            std::memcpy(luma + y * kStride, &portrait.pixels[static_cast<size_t>(y) * portrait.width],
                        static_cast<size_t>(portrait.width));
            for (int32_t x = 0; x < portrait.width; ++x) {
                // NV21 chroma has half the luma rows but the same number of bytes per row, hence
                // the height test. The values run from 100 to 149, for example x 10, y 45 gives
                // 100 + 55 % 50 = 105, so a shifted or skipped row shows up in a comparison.
                if (y < portrait.height / 2) chroma[y * kStride + x] = static_cast<uint8_t>(100 + (x + y) % 50);
            }
        }
        // The face is accepted only when the finder loads, succeeds and reports exactly one;
        // otherwise mFaces stays empty and the size assertions in the tests stop them.
        KyvFaceFinder finder;
        std::vector<Kyv_Rect_t> found;
        if (finder.loadDefault() == KYV_OK &&
            finder.find(portrait.pixels.data(), portrait.width, portrait.width, portrait.height, 1, &found) ==
                    KYV_OK &&
            found.size() == 1) {
            face.rect[0] = found[0].left;
            face.rect[1] = found[0].top;
            face.rect[2] = found[0].right;
            face.rect[3] = found[0].bottom;
            in->mFaces = {face};
        }
    }

    // Returns the first status that is not kOk, so process is reached only after a successful
    // setup and prepare.
    Status run() {
        Status s = wrapper->setupInputOutputFrames({input}, {}, {output});
        if (s != kOk) return s;
        s = wrapper->prepare();
        return s != kOk ? s : wrapper->process();
    }
    int32_t vendorResult() {
        Kyv_AlgStatusMeta_t meta;
        wrapper->getAlgStatusMeta(meta);
        return meta.lastVendorResult;
    }
};

// Level 7 softens the face the finder sees (fine detail at most three
// quarters of the input's) and leaves every byte outside it, and chroma, as
// it was.
TEST(KyvArcsoftBeautyWrapperTest, Process_WhenPortraitAtLevel7_SoftensOnlyTheFace) {
    Shot shot;
    ASSERT_TRUE(shot.input != nullptr);
    ASSERT_EQ(shot.in->mFaces.size(), 1u);
    ASSERT_EQ(shot.run(), kOk);
    EXPECT_TRUE(shot.wrapper->isActiveFrameProcessing());
    EXPECT_EQ(shot.vendorResult(), 0);

    const uint8_t* before = shot.input->getLumaBuffer()->getData();
    const uint8_t* after = shot.output->getLumaBuffer()->getData();
    const int32_t* r = shot.face.rect;
    const int32_t w = r[2] - r[0], h = r[3] - r[1];
    // Insets the box by a quarter on each side, so the energy is measured over the middle half of
    // the face in each direction: a face from 60 to 160 is measured from 85 to 135.
    const int32_t x0 = r[0] + w / 4, x1 = r[2] - w / 4, y0 = r[1] + h / 4, y1 = r[3] - h / 4;
    EXPECT_LE(test::laplacianEnergy(after, Shot::kStride, x0, y0, x1, y1),
              0.75 * test::laplacianEnergy(before, Shot::kStride, x0, y0, x1, y1));
    for (int32_t y = 0; y < 256; ++y) {
        for (int32_t x = 0; x < 256; ++x) {
            // Right and bottom edges are exclusive: a pixel at x == r[2] is already outside the
            // face and must be unchanged.
            if (x >= r[0] && x < r[2] && y >= r[1] && y < r[3]) continue;
            ASSERT_EQ(after[y * Shot::kStride + x], before[y * Shot::kStride + x]) << x << "," << y;
        }
    }
    EXPECT_EQ(plane(shot.output->getChromaBuffer()), plane(shot.input->getChromaBuffer()));
}

// Mode On at level 0, and a face the library stops at after retouching the
// one before it: either way the output is the input, unretouched.
TEST(KyvArcsoftBeautyWrapperTest, Process_WhenLibraryDoesNotFinish_OutputIsTheInput) {
    const struct {
        const char* what;
        int32_t level;
        bool faceOffImage;
        int32_t vendorResult;
    } cases[] = {
        {"level 0", 0, false, ArcSoftBeautyShot::kLevelZero},
        {"second face outside the image", 7, true, 2},
    };
    for (const auto& c : cases) {
        Shot shot(KYV_ALGO_BEAUTY_ARCSOFT, 1, c.level);
        ASSERT_EQ(shot.in->mFaces.size(), 1u);
        if (c.faceOffImage) {
            camera_face_t off;
            // x 300 to 340 lies wholly to the right of the 256-pixel picture, while y 10 to 50
            // would fit. The face is appended, so the valid one is handled first.
            off.rect[0] = 300;
            off.rect[1] = 10;
            off.rect[2] = 340;
            off.rect[3] = 50;
            shot.in->mFaces.push_back(off);
        }
        // The run still succeeds when the library stops early; only the vendor result in the
        // status metadata tells, here 2, which translateAlgSpecificError names INVALID_PARAM.
        EXPECT_EQ(shot.run(), kOk) << c.what;
        EXPECT_EQ(shot.vendorResult(), c.vendorResult) << c.what;
        EXPECT_EQ(plane(shot.output->getLumaBuffer()), plane(shot.input->getLumaBuffer())) << c.what;
        EXPECT_EQ(plane(shot.output->getChromaBuffer()), plane(shot.input->getChromaBuffer())) << c.what;
    }
}

// Setup must succeed in each case, so the refusal comes from prepare itself. Missing faces, mode 0
// and auto mode without age/gender share one status, while a foreign algorithm id and a cancelled
// parent have their own. Auto mode with age/gender is the counterexample that must pass.
TEST(KyvArcsoftBeautyWrapperTest, Prepare_WhenInputMissingOrInactive_RefusesAndProcessSkips) {
    const struct {
        const char* what;
        Kyv_algorithms_e id;
        int32_t mode;
        bool faces;
        bool ageGender;
        bool canceled;
        Status prepare;
    } cases[] = {
        {"no faces", KYV_ALGO_BEAUTY_ARCSOFT, 1, false, false, false, KyvAlgorithmWrapperBase::KYV_ALG_FRAME_COUNT_MISMATCH},
        {"inactive", KYV_ALGO_BEAUTY_ARCSOFT, 0, true, false, false, KyvAlgorithmWrapperBase::KYV_ALG_FRAME_COUNT_MISMATCH},
        {"auto without age/gender", KYV_ALGO_BEAUTY_ARCSOFT, 2, true, false, false,
         KyvAlgorithmWrapperBase::KYV_ALG_FRAME_COUNT_MISMATCH},
        {"auto with age/gender", KYV_ALGO_BEAUTY_ARCSOFT_PREVIEW, 2, true, true, false, kOk},
        {"another algorithm id", KYV_ALGO_BEAUTY_FOTONATION, 1, true, false, false,
         KyvAlgorithmWrapperBase::KYV_ALG_OBJECT_MISSING},
        {"canceled", KYV_ALGO_BEAUTY_ARCSOFT, 1, true, false, true, KyvAlgorithmWrapperBase::KYV_ALG_CANCELLED},
    };
    for (const auto& c : cases) {
        Shot shot(c.id, c.mode, 4);
        // Shot has already stored the found face, so the case without faces has to remove it.
        if (!c.faces) shot.in->mFaces.clear();
        if (c.ageGender) {
            shot.in->mAgeGenderResult = std::make_shared<Kyv_AgeGenderResults_t>();
            shot.in->mAgeGenderResult->ageGender.count = 1;
            shot.in->mAgeGenderResult->ageGender.age[0] = 30;
            shot.in->mAgeGenderResult->ageGender.gender[0] = 1;
        }
        shot.parent.setCanceled(c.canceled);
        ASSERT_EQ(shot.wrapper->setupInputOutputFrames({shot.input}, {}, {shot.output}), kOk) << c.what;
        EXPECT_EQ(shot.wrapper->prepare(), c.prepare) << c.what;
        // Lets through two of the six cases, "no faces" and "auto without age/gender"; the others
        // are checked only up to prepare.
        if (c.prepare != kOk && c.mode != 0 && c.prepare != KyvAlgorithmWrapperBase::KYV_ALG_OBJECT_MISSING &&
            !c.canceled) {
            // process after a failed prepare leaves the output alone.
            EXPECT_EQ(shot.wrapper->process(), kOk) << c.what;
            EXPECT_FALSE(shot.wrapper->isActiveFrameProcessing()) << c.what;
            // Shot zeroed the output, so all zeros means that process did not even copy the input
            // there.
            EXPECT_EQ(plane(shot.output->getLumaBuffer()), std::vector<uint8_t>(plane(shot.output->getLumaBuffer()).size(), 0))
                << c.what;
        }
    }
}

// The frame-count refusal is the wrapper's own line.
TEST(KyvArcsoftBeautyWrapperTest, SetupInputOutputFrames_WhenTheOutputIsMissing_LogsUnderTheWrappersTag) {
    Shot shot;
    // Created after Shot, so lines logged during construction are not collected. Comparing the
    // whole list then also proves that no second error line is written.
    test::LogCollector log(ANDROID_LOG_ERROR);
    EXPECT_EQ(shot.wrapper->setupInputOutputFrames({shot.input}, {}, {}),
              KyvAlgorithmWrapperBase::KYV_ALG_INSUFFICIENT_OUTPUT);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"KyvArcsoftBeautyWrapper: setupInputOutputFrames: "
                                                    "insufficient output frames (0/1) for algorithm: "
                                                    "Kyv_Beauty_Wrapper"});
}

// Under debug flag 10 prepare names the faces it hands over: "cnt=" and
// each face's own text.
TEST(KyvArcsoftBeautyWrapperTest, Prepare_WithFlag10_LogsTheFacesInTheirOwnText) {
    Shot shot;
    camera_face_t a, b;
    a.id = 3;
    a.rect[2] = 40;
    b.id = 4;
    b.roll_dir = 90;
    // Replaces the found face, so the expected text depends only on the two faces built here.
    shot.in->mFaces = {a, b};
    ASSERT_EQ(shot.wrapper->setupInputOutputFrames({shot.input}, {}, {shot.output}), kOk);
    // The flag is global to the process, so its old value is kept and put back for later tests.
    // The prepare check in between is an EXPECT because a failing ASSERT would return before the
    // restore.
    const int32_t saved = gKyvAlgorithmDebugFlags[10].exchange(1);
    test::LogCollector log(ANDROID_LOG_DEBUG, "KyvArcsoftBeautyWrapper");
    EXPECT_EQ(shot.wrapper->prepare(), kOk);
    gKyvAlgorithmDebugFlags[10].store(saved);
    EXPECT_EQ(log.count("KyvArcsoftBeautyWrapper: prepare: using face(s): cnt=2 " + a.toString() + " " +
                        b.toString()),
              1u);
}

// Codes 13 and 14 mark the border between a named code and the UNKNOWN fallback. The texts are
// compared by content, not by pointer.
TEST(KyvArcsoftBeautyWrapperTest, TranslateAlgSpecificError_WhenCodeGiven_NamesIt) {
    Shot shot;
    const struct {
        uint32_t code;
        const char* text;
    } cases[] = {{0, "AlgResult: OK"},
                 {2, "AlgResult: INVALID_PARAM"},
                 {10, "AlgResult: MERR_BUFFER_UNDERFLOW"},
                 {13, "AlgResult: GLOBAL_DATA_NOT_EXIS"},
                 {14, "AlgResult: UNKNOWN"}};
    for (const auto& c : cases) EXPECT_STREQ(shot.wrapper->translateAlgSpecificError(c.code), c.text);
    EXPECT_EQ(shot.wrapper->getMemRequired(), 0);
    EXPECT_EQ(shot.wrapper->getVendorData(), nullptr);
}

}  // namespace
}  // namespace kyv
