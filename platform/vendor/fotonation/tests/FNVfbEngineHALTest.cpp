// Tests of our VFB engine: faces found and retouched in place, engine states and sizes.
#include "FNVfbEngineHAL.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "KyvFaceFinder.h"
#include "KyvStatus.h"
#include "KyvTestPgm.h"
#include "KyvTestPortrait.h"

namespace {

constexpr int32_t kSide = 256, kStride = 264;

// The portrait as NV21 with padded rows, and its GT_IMAGE.
struct Picture {
    std::vector<uint8_t> luma = std::vector<uint8_t>(kStride * kSide, 0xEE);
    std::vector<uint8_t> chroma = std::vector<uint8_t>(kStride * kSide / 2, 0);
    GT_IMAGE image{};
    Picture() {
        const kyv::test::PgmPlane p = kyv::test::readPgm(KYV_PORTRAIT_LUMA);
        if (p.width != kSide || p.height != kSide) return;
        for (int32_t y = 0; y < kSide; ++y) {
            std::memcpy(&luma[static_cast<size_t>(y) * kStride], &p.pixels[static_cast<size_t>(y) * kSide], kSide);
        }
        for (size_t i = 0; i < chroma.size(); ++i) chroma[i] = static_cast<uint8_t>(90 + i % 70);
        image.format = VFB_FORMAT_NV21;
        image.width = kSide;
        image.height = kSide;
        image.lumaPitch = kStride;
        image.luma = luma.data();
        image.chromaPitch = kStride;
        image.chroma = chroma.data();
    }
};

VFB_CONFIG configWith(const VFB_FACE_SET* set) {
    VFB_CONFIG config{};
    config.faceSetCount = 1;
    config.faceSets = set;
    return config;
}

struct Engine {
    VFB_ENGINE* engine = nullptr;
    int32_t created = VFB_FAIL;
    Engine(int32_t w, int32_t h) { created = VfbEngineCreate(w, h, VFB_FORMAT_NV21, 16, "tuning", &engine); }
    ~Engine() {
        if (engine != nullptr) engine->Destroy();
    }
};

// A capture engine (created 0 x 0), resumed with the picture's size,
// smooths and tones the face the finder sees; nothing outside its box and no
// chroma byte changes.
TEST(FNVfbEngineHALTest, Process_WhenCaptureEngineResumed_RetouchesOnlyTheFace) {
    Picture before, picture;
    ASSERT_NE(picture.image.luma, nullptr);
    kyv::KyvFaceFinder finder;
    ASSERT_EQ(finder.loadDefault(), kyv::KYV_OK);
    std::vector<kyv::Kyv_Rect_t> faces;
    ASSERT_EQ(finder.find(picture.luma.data(), kStride, kSide, kSide, 10, &faces), kyv::KYV_OK);
    ASSERT_EQ(faces.size(), 1u);
    const kyv::Kyv_Rect_t f = faces[0];

    Engine e(0, 0);
    ASSERT_EQ(e.created, VFB_OK);
    VFB_FACE_SET set{};
    set.valid = 1;
    set.smooth = 100;
    set.toning = 40;
    const VFB_CONFIG config = configWith(&set);
    ASSERT_EQ(e.engine->SetConfig(&config), VFB_OK);
    ASSERT_EQ(e.engine->Resume(kSide, kSide, VFB_FORMAT_NV21), VFB_OK);
    int64_t out = 0;
    ASSERT_EQ(e.engine->Process(0, &picture.image, nullptr, -180, 1234, &out), VFB_OK);
    EXPECT_EQ(out, 1234);
    EXPECT_EQ(e.engine->Pause(), VFB_OK);

    const int32_t x0 = f.left + f.width / 4, x1 = f.right - f.width / 4;
    const int32_t y0 = f.top + f.height / 4, y1 = f.bottom - f.height / 4;
    EXPECT_LE(kyv::test::laplacianEnergy(picture.luma.data(), kStride, x0, y0, x1, y1),
              0.75 * kyv::test::laplacianEnergy(before.luma.data(), kStride, x0, y0, x1, y1));
    const size_t centre = static_cast<size_t>(f.top + f.height / 2) * kStride + f.left + f.width / 2;
    EXPECT_GT(picture.luma[centre], before.luma[centre]);
    for (int32_t y = 0; y < kSide; ++y) {
        for (int32_t x = 0; x < kStride; ++x) {
            if (x >= f.left && x < f.right && y >= f.top && y < f.bottom) continue;
            ASSERT_EQ(picture.luma[static_cast<size_t>(y) * kStride + x], before.luma[static_cast<size_t>(y) * kStride + x]);
        }
    }
    EXPECT_EQ(picture.chroma, before.chroma);
}

TEST(FNVfbEngineHALTest, Process_WhenEngineStateOrImageWrong_RefusesAndLeavesImage) {
    VFB_FACE_SET set{};
    set.valid = 1;
    set.smooth = 100;
    const VFB_CONFIG config = configWith(&set);
    const struct {
        const char* what;
        int32_t width, height;  // engine size
        bool configure, resume, pauseAfterResume;
        int32_t imageWidth;
        uint32_t format;
        bool nullImage;
        int32_t expected;
    } cases[] = {
        {"capture engine never resumed", 0, 0, true, false, false, kSide, VFB_FORMAT_NV21, false, VFB_FAIL},
        {"capture engine paused again", 0, 0, true, true, true, kSide, VFB_FORMAT_NV21, false, VFB_FAIL},
        {"no configuration", kSide, kSide, false, false, false, kSide, VFB_FORMAT_NV21, false, VFB_FAIL},
        {"preview engine of another size", 128, 128, true, false, false, kSide, VFB_FORMAT_NV21, false,
         VFB_BAD_IMAGE_SIZE},
        {"another format", kSide, kSide, true, false, false, kSide, 0x30100001u, false, VFB_FMT_NOT_SUPPORTED},
        {"null image", kSide, kSide, true, false, false, kSide, VFB_FORMAT_NV21, true, VFB_INVALID_ARG},
        {"preview engine of the image's size", kSide, kSide, true, false, false, kSide, VFB_FORMAT_NV21, false,
         VFB_OK},
    };
    for (const auto& c : cases) {
        Picture before, picture;
        picture.image.format = c.format;
        Engine e(c.width, c.height);
        ASSERT_EQ(e.created, VFB_OK) << c.what;
        if (c.configure) {
            ASSERT_EQ(e.engine->SetConfig(&config), VFB_OK);
        }
        if (c.resume) {
            ASSERT_EQ(e.engine->Resume(kSide, kSide, VFB_FORMAT_NV21), VFB_OK);
        }
        if (c.pauseAfterResume) {
            ASSERT_EQ(e.engine->Pause(), VFB_OK);
        }
        EXPECT_EQ(e.engine->Process(0, c.nullImage ? nullptr : &picture.image, nullptr, -180, 0, nullptr), c.expected)
            << c.what;
        if (c.expected != VFB_OK) {
            EXPECT_EQ(picture.luma, before.luma) << c.what;
        } else {
            EXPECT_NE(picture.luma, before.luma) << c.what;
        }
    }
}

TEST(FNVfbEngineHALTest, Create_WhenArgumentsGiven_ChecksThem) {
    const struct {
        const char* what;
        int32_t width, height;
        uint32_t format;
        bool out;
        int32_t expected;
    } cases[] = {
        {"capture", 0, 0, 0, true, VFB_OK},
        {"preview", 640, 480, VFB_FORMAT_NV21, true, VFB_OK},
        {"no out pointer", 0, 0, 0, false, VFB_INVALID_ARG},
        {"one side zero", 640, 0, VFB_FORMAT_NV21, true, VFB_INVALID_ARG},
        {"negative side", -4, 480, VFB_FORMAT_NV21, true, VFB_INVALID_ARG},
        {"another format", 640, 480, 7, true, VFB_FMT_NOT_SUPPORTED},
    };
    for (const auto& c : cases) {
        VFB_ENGINE* engine = nullptr;
        EXPECT_EQ(VfbEngineCreate(c.width, c.height, c.format, 0x290, nullptr, c.out ? &engine : nullptr), c.expected)
            << c.what;
        EXPECT_EQ(engine != nullptr, c.expected == VFB_OK) << c.what;
        if (engine != nullptr) engine->Destroy();
    }
    VFB_ENGINE* engine = nullptr;
    ASSERT_EQ(VfbEngineCreate(0, 0, 0, 24, "", &engine), VFB_OK);
    VFB_FACE_SET sets[7] = {};
    VFB_CONFIG config{};
    config.faceSetCount = 7;
    config.faceSets = sets;
    EXPECT_EQ(engine->SetConfig(&config), VFB_INVALID_ARG);
    EXPECT_EQ(engine->SetConfig(nullptr), VFB_INVALID_ARG);
    EXPECT_EQ(engine->Resume(0, 10, VFB_FORMAT_NV21), VFB_INVALID_ARG);
    EXPECT_EQ(engine->Resume(10, 10, 1), VFB_FMT_NOT_SUPPORTED);
    EXPECT_STRNE(VfbEngineGetVersion(), "");
    engine->Destroy();
}

}  // namespace
