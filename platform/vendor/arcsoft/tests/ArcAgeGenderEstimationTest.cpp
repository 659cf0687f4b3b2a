// Age and gender estimation library: the astronaut's face estimated as an adult woman in an NV21 and an NV12 frame; small faces, images and arguments refused as the header says.
#include "arcsoft_agegender_estimation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include <libyuv/convert_from_argb.h>

#include "KyvTestPng.h"
#include "ammem.h"

namespace {

constexpr int64_t kPoolBytes = 0x1700000;  // the plug-in's pool

// An engine in a memory manager, released at the end.
struct EngineRig {
    EngineRig() : block(static_cast<size_t>(kPoolBytes)) {
        manager = MMemMgrCreate(block.data(), kPoolBytes);
        status = ASAE_InitAgeGenderEngine(manager, &engine, nullptr);
    }
    ~EngineRig() {
        if (engine != nullptr) ASAE_UninitAgeGenderEngine(manager, &engine);
        MMemMgrDestroy(manager);
    }
    std::vector<uint8_t> block;
    MHandle manager = nullptr;
    MHandle engine = nullptr;
    MRESULT status = MERR_UNKNOWN;
};

// The astronaut (512 x 512) as the camera gives it: BT.601 limited-range
// NV12 (NV21 with the chroma bytes swapped).
struct Frame {
    explicit Frame(bool vuOrder) {
        const kyv::test::RgbPicture picture = kyv::test::readPng(std::string(KYV_SKIMAGE_DATA) + "/astronaut.png");
        EXPECT_EQ(picture.width, kSide) << "python3-skimage's astronaut missing (scripts/install-deps)";
        std::vector<uint8_t> argb(static_cast<size_t>(kSide) * kSide * 4, 255);
        for (size_t i = 0; i < picture.rgb.size() / 3 && i < argb.size() / 4; ++i) {
            argb[i * 4 + 0] = picture.rgb[i * 3 + 2];  // libyuv's ARGB is B, G, R, A in memory
            argb[i * 4 + 1] = picture.rgb[i * 3 + 1];
            argb[i * 4 + 2] = picture.rgb[i * 3 + 0];
        }
        pixels.resize(static_cast<size_t>(kSide) * kSide * 3 / 2);
        uint8_t* chroma = pixels.data() + kSide * kSide;
        (vuOrder ? libyuv::ARGBToNV21 : libyuv::ARGBToNV12)(argb.data(), kSide * 4, pixels.data(), kSide, chroma,
                                                            kSide, kSide, kSide);
        image.u32PixelArrayFormat = vuOrder ? ASVL_PAF_NV21 : ASVL_PAF_NV12;
        image.i32Width = kSide;
        image.i32Height = kSide;
        image.ppu8Plane[0] = pixels.data();
        image.ppu8Plane[1] = chroma;
        image.pi32Pitch[0] = kSide;
        image.pi32Pitch[1] = kSide;
    }
    static constexpr int32_t kSide = 512;
    std::vector<uint8_t> pixels;
    ASVLOFFSCREEN image{};
};

TEST(ArcAgeGenderEstimation, Astronaut_IsAnAdultWoman_SmallFaceNotDetermined) {
    EngineRig rig;
    ASSERT_EQ(rig.status, MOK);
    for (bool vuOrder : {true, false}) {
        SCOPED_TRACE(vuOrder ? "NV21" : "NV12");
        Frame frame(vuOrder);
        // The face (the detector's box, about 83 x 102) and a 20-pixel box.
        MRECT rects[2] = {{181, 73, 264, 175}, {10, 10, 30, 30}};
        int32_t orients[2] = {1, 1};
        const ASAE_FACEINPUT faces{rects, orients, 2};
        ASAE_AGEGENDERRESULT result{};
        ASSERT_EQ(ASAE_AgeGenderEstimation_Preview(rig.manager, rig.engine, &frame.image, &faces, &result, nullptr,
                                                   nullptr),
                  MOK);
        ASSERT_EQ(result.resultCount, 2);
        // The networks on the RGB picture give 32.4 years and P(male) 0.13;
        // the camera's colour coding moves that a little.
        EXPECT_GE(result.ages[0], 25);
        EXPECT_LE(result.ages[0], 40);
        EXPECT_EQ(result.genders[0], 1);
        EXPECT_EQ(result.ages[1], 0);
        EXPECT_EQ(result.genders[1], -1);
    }
}

TEST(ArcAgeGenderEstimation, BadArguments_AreRefused) {
    EngineRig rig;
    ASSERT_EQ(rig.status, MOK);
    Frame frame(true);
    MRECT rect{181, 73, 264, 175};
    const ASAE_FACEINPUT faces{&rect, nullptr, 1};
    const ASAE_FACEINPUT noRects{nullptr, nullptr, 1};
    const ASAE_FACEINPUT negative{&rect, nullptr, -1};
    ASVLOFFSCREEN grey = frame.image;
    grey.u32PixelArrayFormat = ASVL_PAF_GRAY;
    ASVLOFFSCREEN narrowPitch = frame.image;
    narrowPitch.pi32Pitch[1] = 100;
    ASAE_AGEGENDERRESULT result{};
    struct Case {
        const char* what;
        MHandle engine;
        const ASVLOFFSCREEN* image;
        const ASAE_FACEINPUT* faces;
        ASAE_AGEGENDERRESULT* result;
    } cases[] = {
            {"no engine", nullptr, &frame.image, &faces, &result},
            {"no image", rig.engine, nullptr, &faces, &result},
            {"grey image", rig.engine, &grey, &faces, &result},
            {"chroma pitch below the width", rig.engine, &narrowPitch, &faces, &result},
            {"no faces record", rig.engine, &frame.image, nullptr, &result},
            {"no rectangles", rig.engine, &frame.image, &noRects, &result},
            {"negative count", rig.engine, &frame.image, &negative, &result},
            {"no result", rig.engine, &frame.image, &faces, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ASAE_AgeGenderEstimation_Preview(rig.manager, c.engine, c.image, c.faces, c.result, nullptr,
                                                   nullptr),
                  MERR_INVALID_PARAM)
                << c.what;
    }
    EXPECT_EQ(ASAE_InitAgeGenderEngine(nullptr, &rig.engine, nullptr), MERR_INVALID_PARAM);
    MHandle other = nullptr;
    EXPECT_EQ(ASAE_UninitAgeGenderEngine(rig.manager, &other), MERR_INVALID_PARAM);
}

}  // namespace
