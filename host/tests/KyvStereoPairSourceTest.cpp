// KyvStereoPairSourceTest: the stereo pair source's files, sizes and synthetic truth.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "KyvAdvBuffer.h"
#include "KyvStereoFiles.h"
#include "KyvStereoPairSource.h"

namespace kyv {
namespace {

// Checks what the stereo pair source hands out: two views and, per pixel, a disparity and an
// occlusion flag. One pair is loaded from installed files, with a missing directory as its failing
// case. The other is generated, so its right view can be held against its left pixel by pixel. The
// npy parser is fed byte strings built in memory and needs no files.
TEST(KyvStereoPairSourceTest, Motorcycle_WhenInstalled_LoadsViewsAndDisparity) {
    auto src = KyvStereoPairSource::motorcycle();
    ASSERT_TRUE(src->isValid()) << "python3-skimage's motorcycle pair is missing (scripts/install-deps)";
    EXPECT_EQ(741, src->width());
    EXPECT_EQ(500, src->height());
    size_t known = 0;
    float lo = 1e9f, hi = -1e9f;
    for (float d : src->disparity()) {
        // Non-finite entries stand for unknown disparities; an infinite one let through would push
        // hi past its bound.
        if (!std::isfinite(d)) continue;
        ++known;
        lo = std::fmin(lo, d);
        hi = std::fmax(hi, d);
    }
    // Also catches a map without known values, where lo and hi would keep 1e9 and -1e9 and pass
    // both range checks below.
    EXPECT_GT(known, src->disparity().size() * 8 / 10);
    EXPECT_GT(lo, 0.0f);
    EXPECT_LT(hi, 64.0f);
    sp<KyvPixelFrameData> f = src->renderLeft(640, 432);
    ASSERT_TRUE(f != nullptr);
    EXPECT_EQ(640, f->getWidth());
    EXPECT_EQ(432, f->getHeight());
}

TEST(KyvStereoPairSourceTest, Motorcycle_WhenDirectoryMissing_IsInvalid) {
    auto src = KyvStereoPairSource::motorcycle("/nonexistent");
    EXPECT_FALSE(src->isValid());
    EXPECT_TRUE(src->renderLeft(64, 64) == nullptr);
}

TEST(KyvStereoPairSourceTest, Synthetic_WhenRendered_RightViewIsLeftShiftedByTruth) {
    auto src = KyvStereoPairSource::synthetic(240, 120, 3);
    ASSERT_TRUE(src->isValid());
    sp<KyvPixelFrameData> l = src->renderLeft(240, 120);
    sp<KyvPixelFrameData> r = src->renderRight(240, 120);
    ASSERT_TRUE(l != nullptr && r != nullptr);
    const uint8_t* ly = l->getLumaBuffer()->getData();
    const uint8_t* ry = r->getLumaBuffer()->getData();
    // Integer disparities (the subject, 28) land exactly; pixels of a
    // fractional background disparity land within interpolation of the
    // texture.
    size_t checked = 0, close = 0;
    for (int32_t y = 0; y < 120; ++y) {
        for (int32_t x = 0; x < 240; ++x) {
            const size_t i = static_cast<size_t>(y) * 240 + x;
            if (src->occluded()[i] != 0) continue;
            // A left pixel lies in the right view at x minus its disparity: x = 100 with disparity
            // 28 is looked up at column 72.
            const int32_t xr = static_cast<int32_t>(std::lround(x - src->disparity()[i]));
            ++checked;
            close += std::abs(ly[i] - ry[static_cast<size_t>(y) * 240 + xr]) <= 12 ? 1 : 0;
        }
    }
    // More than 23040 of the 28800 pixels must be compared, so the share below cannot rest on a
    // few unoccluded ones.
    EXPECT_GT(checked, 240u * 120u * 8 / 10);
    EXPECT_GT(close, checked * 95 / 100);
}

TEST(KyvStereoPairSourceTest, ParseNpy_WhenMalformed_Refuses) {
    auto npy = [](const std::string& header, size_t dataBytes) {
        std::vector<uint8_t> b = {0x93, 'N', 'U', 'M', 'P', 'Y', 1, 0};
        // The header length takes two bytes, low byte first: the 59 characters of good give 59 and
        // 0.
        b.push_back(static_cast<uint8_t>(header.size() & 0xFF));
        b.push_back(static_cast<uint8_t>(header.size() >> 8));
        b.insert(b.end(), header.begin(), header.end());
        b.resize(b.size() + dataBytes, 0);
        return b;
    };
    const std::string good = "{'descr': '<f4', 'fortran_order': False, 'shape': (2, 3), }";
    // Shape (2, 3) of 4-byte floats needs 24 bytes, so 20 falls short; (100000, 100000) asks for
    // 10^10 values, more than 32 bits can count.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool ok;
    } cases[] = {
        {"well formed", npy(good, 24), true},
        {"short data", npy(good, 20), false},
        {"big-endian", npy("{'descr': '>f4', 'fortran_order': False, 'shape': (2, 3), }", 24), false},
        {"fortran order", npy("{'descr': '<f4', 'fortran_order': True, 'shape': (2, 3), }", 24), false},
        {"one dimension", npy("{'descr': '<f4', 'fortran_order': False, 'shape': (6,), }", 24), false},
        {"huge shape", npy("{'descr': '<f4', 'fortran_order': False, 'shape': (100000, 100000), }", 24), false},
        {"bad magic", std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, false},
    };
    for (const Case& c : cases) {
        std::vector<float> v;
        int32_t rows = 0, cols = 0;
        EXPECT_EQ(c.ok, stereo_files::parseNpyFloat2D(c.bytes, v, rows, cols)) << c.what;
        if (c.ok) {
            EXPECT_EQ(2, rows);
            EXPECT_EQ(3, cols);
            EXPECT_EQ(6u, v.size());
        }
    }
}

}  // namespace
}  // namespace kyv
