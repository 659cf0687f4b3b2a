// Tests of the easy-HDR engine: calls refused by state and range, the fusion of a wide-range scene, alignment, ghosts, suspend and the buffer it asked for.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ImagingTestUtils.h"
#include "morpho_easy_hdr.h"

namespace {

using kyv::imaging_test::GuardedBuffer;

// The buffer size query and the context setup both use this format; the tests expect the planar
// name to be refused by both.
constexpr const char* kNv12 = "YUV420_SEMIPLANAR";

// Scene radiance with detail at several scales; the upper half is 4x
// brighter and the lower half 6x darker than a plain scene.
double radiance(int x, int y, int height) {
    // The sum stays between 15 and 205. Adding 300 before the integer divisions keeps both
    // operands positive for small negative shifts; otherwise truncation toward zero would make the
    // checker cells around coordinate 0 wider than the rest.
    const double v = 110.0 + 45.0 * std::sin(0.21 * x + 0.5) * std::cos(0.13 * y) + 30.0 * std::sin(0.05 * (x + 2 * y)) +
                     20.0 * ((((x + 300) / 6) + ((y + 300) / 5)) % 2 == 0 ? 1.0 : -1.0);
    // The brightness step sits at a scene row, so it moves with the picture when expose shifts y.
    // The upper half spans about 60 to 820 and clips at unit gain, while the lower half spans
    // about 2.5 to 34.
    return v * (y < height / 2 ? 4.0 : 1.0 / 6.0);
}

// One NV12 exposure of the scene: luma = clip(radiance x 2^ev) seen shifted by (dx, dy).
struct Picture {
    // NV12 chroma has half as many rows as luma, each of w bytes holding w / 2 pairs, hence w x h
    // / 2 bytes for the even sizes used here.
    Picture(int w, int h) : width(w), height(h), luma(static_cast<size_t>(w) * h), chroma(static_cast<size_t>(w) * h / 2) {}
    int width, height;
    std::vector<uint8_t> luma, chroma;
    // The result borrows the two vectors, so the Picture must stay alive and its vectors must not
    // be resized while the engine uses it. The third plane and pitch stay zero.
    morpho_ImageDataEx image() {
        morpho_ImageDataEx im{};
        im.width = width;
        im.height = height;
        im.plane[0] = luma.data();
        im.plane[1] = chroma.data();
        im.pitch[0] = width;
        im.pitch[1] = width;
        return im;
    }
};

// Pixel (x, y) shows scene point (x + dx, y + dy), so a positive dx moves the scene content left
// in the frame. Only luma depends on the exposure and the shift.
Picture expose(int w, int h, double ev, int dx = 0, int dy = 0) {
    Picture p(w, h);
    const double gain = std::pow(2.0, ev);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The clamp acts as the sensor's clipping. A base value of 110 in the upper half
            // becomes 440, stored as 255 at ev 0 but as 110 at ev -2; in the lower half it becomes
            // 18 at ev 0 and 73 at ev 2. The long literals match the type that lround returns,
            // which std::clamp requires.
            p.luma[static_cast<size_t>(y) * w + x] =
                    static_cast<uint8_t>(std::clamp(std::lround(radiance(x + dx, y + dy, h) * gain), 0L, 255L));
        }
    }
    for (int y = 0; y < h / 2; ++y) {
        for (int x = 0; x < w / 2; ++x) {
            // Chroma is a pattern of position alone, 108 to 147 for the first sample of a pair and
            // 113 to 142 for the second, so frames of one size carry identical chroma.
            p.chroma[static_cast<size_t>(y) * w + 2 * x] = static_cast<uint8_t>(128 + (x % 40) - 20);
            p.chroma[static_cast<size_t>(y) * w + 2 * x + 1] = static_cast<uint8_t>(128 + (y % 30) - 15);
        }
    }
    return p;
}

// A context in a guarded buffer of exactly the size the engine asked for.
class Engine {
public:
    Engine(int w, int h, int shrink = 4) {
        size = morpho_EasyHDR_getBufferSize(w, h, kNv12, shrink);
        buffer = std::make_unique<GuardedBuffer>(static_cast<size_t>(size));
        // The 4 is the most frames a merge on this context may take; the refusal test passes five
        // to exceed it. The result is kept in init for the test to assert, since a constructor
        // can't use ASSERT macros.
        init = morpho_EasyHDR_initialize(&context, buffer->data(), size, 4, 0);
        if (init == MORPHO_OK) morpho_EasyHDR_setImageFormat(&context, kNv12);
    }
    // The destructor body runs before the members are destroyed, so the guarded buffer still
    // exists while finalize works on the context.
    ~Engine() {
        if (context.p != nullptr) morpho_EasyHDR_finalize(&context);
    }
    int32_t merge(Picture& out, std::vector<Picture*> in) {
        morpho_ImageDataEx o = out.image();
        std::vector<morpho_ImageDataEx> images;
        for (Picture* p : in) images.push_back(p->image());
        // Pointers are gathered only once images has stopped growing; taking them during the first
        // loop would leave them dangling after a reallocation.
        std::vector<morpho_ImageDataEx*> pointers;
        for (auto& im : images) pointers.push_back(&im);
        return morpho_EasyHDR_mergeEx(&context, &o, pointers.data(), static_cast<int32_t>(pointers.size()));
    }
    morpho_EasyHDR context{};
    int32_t size = 0;
    int32_t init = -1;
    std::unique_ptr<GuardedBuffer> buffer;
};

// Standard deviation of the samples in the half-open rectangle from (x0, y0) to (x1, y1), used as
// a measure of visible detail. The rectangle must hold at least one pixel, because the count is a
// divisor.
double spread(const std::vector<uint8_t>& plane, int w, int x0, int y0, int x1, int y1) {
    double s = 0.0, q = 0.0;
    int n = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const double v = plane[static_cast<size_t>(y) * w + x];
            s += v;
            q += v * v;
            ++n;
        }
    }
    const double mean = s / n;
    // For a flat area, rounding can leave the difference slightly below zero, and the square root
    // would then be NaN.
    return std::sqrt(std::max(0.0, q / n - mean * mean));
}

TEST(MorphoEasyHdr, Calls_WhenNoContextOrOutOfRange_AreRefused) {
    // A zeroed context has a null p, the state before initialize, and each call on it must report
    // a state error.
    morpho_EasyHDR none{};
    EXPECT_EQ(morpho_EasyHDR_setImageFormat(&none, kNv12), MORPHO_ERROR_STATE);
    EXPECT_EQ(morpho_EasyHDR_setFMSigma(&none, 150), MORPHO_ERROR_STATE);
    EXPECT_EQ(morpho_EasyHDR_suspend(&none), MORPHO_ERROR_STATE);
    EXPECT_EQ(morpho_EasyHDR_finalize(&none), MORPHO_ERROR_STATE);
    EXPECT_EQ(morpho_EasyHDR_getBufferSize(64, 64, "YUV420_PLANAR", 4), 0);
    EXPECT_EQ(morpho_EasyHDR_getBufferSize(64, 64, kNv12, 0), 0);
    EXPECT_EQ(morpho_EasyHDR_getBufferSize(1, 64, kNv12, 4), 0);

    Engine e(64, 48);
    ASSERT_EQ(e.init, MORPHO_OK);
    struct Case {
        const char* name;
        int32_t result;
        int32_t expected;
    };
    // The calls run while the array is being built, in row order, on the one context; the loop
    // afterwards only compares the stored results and names the failing row.
    const Case cases[] = {
            {"planar format", morpho_EasyHDR_setImageFormat(&e.context, "YUV420_PLANAR"), MORPHO_ERROR_UNSUPPORTED},
            {"zoom 2", morpho_EasyHDR_setZoom(&e.context, 2.0), MORPHO_ERROR_UNSUPPORTED},
            {"zoom 1", morpho_EasyHDR_setZoom(&e.context, 1.0), MORPHO_OK},
            {"sigma 0", morpho_EasyHDR_setFMSigma(&e.context, 0), MORPHO_ERROR_PARAM},
            {"ghost level 11", morpho_EasyHDR_setGhostDetectionSensitivityLevel(&e.context, 11), MORPHO_ERROR_PARAM},
            {"ghost rate 101", morpho_EasyHDR_setGhostRateThreshold(&e.context, 101), MORPHO_ERROR_PARAM},
            {"rect rate -1", morpho_EasyHDR_setReliableRectRateThreshold(&e.context, -1), MORPHO_ERROR_PARAM},
            {"colour levels 21", morpho_EasyHDR_setFMColorCorrectionLevels(&e.context, 21, 4), MORPHO_ERROR_PARAM},
            {"DR checker on", morpho_EasyHDR_setDRCheckerSensitivityLevel(&e.context, 3), MORPHO_ERROR_UNSUPPORTED},
            {"shrink 17", morpho_EasyHDR_setGhostDetectionShrinkRatio(&e.context, 17), MORPHO_ERROR_PARAM},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.name;

    Picture a = expose(64, 48, -2), b = expose(64, 48, 0), out(64, 48);
    EXPECT_EQ(e.merge(out, {&a}), MORPHO_ERROR_PARAM);               // one frame
    EXPECT_EQ(e.merge(out, {&a, &b, &a, &b, &a}), MORPHO_ERROR_PARAM);  // beyond max_images
    EXPECT_EQ(e.merge(a, {&a, &b}), MORPHO_ERROR_PARAM);             // output is an input
    // The pixels stay zero because only the differing width matters to the check.
    Picture other(32, 48);
    EXPECT_EQ(e.merge(out, {&a, &other}), MORPHO_ERROR_PARAM);       // sizes differ
}

TEST(MorphoEasyHdr, MergeEx_WhenWideRangeBracketIsShifted_AlignsAndKeepsDetailAtBothEnds) {
    const int w = 160, h = 120;
    Engine e(w, h);
    ASSERT_EQ(e.init, MORPHO_OK);
    // The middle frame is unshifted and serves as the reference, while the other two are displaced
    // in different directions, so each needs its own alignment.
    Picture dark = expose(w, h, -2, 3, -2), mid = expose(w, h, 0), bright = expose(w, h, 2, -1, 4), out(w, h);
    ASSERT_EQ(e.merge(out, {&dark, &mid, &bright}), MORPHO_OK);
    EXPECT_EQ(morpho_EasyHDR_getMergeStatus(&e.context), 0);
    // Where the middle frame clips, the merge shows the dark frame's detail
    // (the dark frame's pixels at the same scene points).
    std::vector<uint8_t> clippedOut, clippedDark, clippedMid;
    // The margin of 8 leaves out the frame border and the rows next to the brightness step at row
    // 60, and keeps the offset read from the dark frame inside its plane.
    for (int y = 8; y < h / 2 - 8; ++y) {
        for (int x = 8; x < w - 8; ++x) {
            if (mid.luma[static_cast<size_t>(y) * w + x] < 250) continue;
            clippedOut.push_back(out.luma[static_cast<size_t>(y) * w + x]);
            clippedMid.push_back(mid.luma[static_cast<size_t>(y) * w + x]);
            clippedDark.push_back(dark.luma[static_cast<size_t>(y - 2) * w + x + 3]);
        }
    }
    // Guards the statistics below: with few clipped pixels they would mean little, and with none
    // spread would divide by zero.
    ASSERT_GT(clippedOut.size(), 500u);
    // Treats the collected samples as a picture one row high, so that spread can be reused on a
    // plain list.
    const auto all = [](const std::vector<uint8_t>& v) { return spread(v, static_cast<int>(v.size()), 0, 0, static_cast<int>(v.size()), 1); };
    EXPECT_LT(all(clippedMid), 1.0);
    EXPECT_GT(all(clippedOut), 0.7 * all(clippedDark));
    // Lower half: the middle frame is dark and flat, the merge lifts detail.
    EXPECT_GT(spread(out.luma, w, 20, 70, 140, 110), 1.5 * spread(mid.luma, w, 20, 70, 140, 110));
}

TEST(MorphoEasyHdr, MergeEx_WhenObjectMovesInOneFrame_TakesTheMiddleFrameThereAndReportsByThreshold) {
    const int w = 128, h = 96;
    Picture dark = expose(w, h, -1), mid = expose(w, h, 0), bright = expose(w, h, 1);
    // A dark object only in the bright frame, in the lower half.
    for (int y = 56; y < 88; ++y) {
        // The object covers 48 x 32 of 128 x 96 pixels, one eighth of the frame: enough ghost to
        // exceed a threshold of 0, far too little for 100.
        for (int x = 40; x < 88; ++x) bright.luma[static_cast<size_t>(y) * w + x] = 12;
    }
    for (const int threshold : {0, 100}) {
        SCOPED_TRACE("ghost rate threshold " + std::to_string(threshold));
        // Each threshold gets a fresh context, so no status carries over from the previous round.
        Engine e(w, h, 2);
        ASSERT_EQ(e.init, MORPHO_OK);
        ASSERT_EQ(morpho_EasyHDR_setGhostRateThreshold(&e.context, threshold), MORPHO_OK);
        Picture out(w, h);
        ASSERT_EQ(e.merge(out, {&dark, &mid, &bright}), MORPHO_OK);
        EXPECT_EQ(morpho_EasyHDR_getMergeStatus(&e.context),
                  threshold == 0 ? MORPHO_EASYHDR_STATUS_MOSTLY_GHOST : 0);
        // Inside the object the merge follows the middle frame, not the object.
        double diff = 0.0;
        int n = 0;
        // The window is 8 pixels inside the object on every side, which keeps blending at the
        // object's outline out of the average.
        for (int y = 64; y < 80; ++y) {
            for (int x = 48; x < 80; ++x) {
                diff += std::abs(out.luma[static_cast<size_t>(y) * w + x] - mid.luma[static_cast<size_t>(y) * w + x]);
                ++n;
            }
        }
        EXPECT_LT(diff / n, 8.0);
    }
}

TEST(MorphoEasyHdr, MergeEx_WhenAFrameCannotBeAligned_ReportsAlignmentFailureAndGivesTheMiddleFrame) {
    const int w = 96, h = 64;
    Engine e(w, h);
    ASSERT_EQ(e.init, MORPHO_OK);
    Picture flat = expose(w, h, -2), mid = expose(w, h, 0), bright = expose(w, h, 2), out(w, h);
    // A constant luma plane has no structure to match against the middle frame, whatever shift is
    // tried.
    std::fill(flat.luma.begin(), flat.luma.end(), 90);
    // The merge still returns OK here; only the merge status tells the caller that the result is a
    // fallback.
    ASSERT_EQ(e.merge(out, {&flat, &mid, &bright}), MORPHO_OK);
    EXPECT_EQ(morpho_EasyHDR_getMergeStatus(&e.context), MORPHO_EASYHDR_STATUS_ALIGNMENT_FAILURE);
    EXPECT_EQ(out.luma, mid.luma);
    EXPECT_EQ(out.chroma, mid.chroma);
}

TEST(MorphoEasyHdr, MergeEx_WhenSuspended_ReturnsEightUntilFinalised) {
    const int w = 64, h = 48;
    Engine e(w, h);
    ASSERT_EQ(e.init, MORPHO_OK);
    Picture a = expose(w, h, -2), b = expose(w, h, 0), c = expose(w, h, 2), out(w, h);
    ASSERT_EQ(morpho_EasyHDR_suspend(&e.context), MORPHO_OK);
    EXPECT_EQ(e.merge(out, {&a, &b, &c}), MORPHO_EASYHDR_SUSPENDED);
    // The second attempt shows that a refused merge does not clear the suspension.
    EXPECT_EQ(e.merge(out, {&a, &b, &c}), MORPHO_EASYHDR_SUSPENDED);
    // A context set up again in the same buffer merges.
    ASSERT_EQ(morpho_EasyHDR_finalize(&e.context), MORPHO_OK);
    // The constructor's steps are repeated by hand on the same memory, including the format; the
    // Engine's destructor then finalizes this new context.
    ASSERT_EQ(morpho_EasyHDR_initialize(&e.context, e.buffer->data(), e.size, 4, 0), MORPHO_OK);
    ASSERT_EQ(morpho_EasyHDR_setImageFormat(&e.context, kNv12), MORPHO_OK);
    EXPECT_EQ(e.merge(out, {&a, &b, &c}), MORPHO_OK);
}

TEST(MorphoEasyHdr, MergeEx_WhenBufferIsSmallerThanAsked_ReportsMallocWithoutTouchingBeyond) {
    const int w = 80, h = 60;
    const int32_t size = morpho_EasyHDR_getBufferSize(w, h, kNv12, 4);
    ASSERT_GT(size, 0);
    // The last byte of the short buffer is the last byte before a guard page.
    GuardedBuffer shortBuffer(static_cast<size_t>(size) / 2);
    morpho_EasyHDR context{};
    // Initialize is given no picture size, so it can't tell that half the memory is too little;
    // the shortage only shows when the merge sees the frames.
    ASSERT_EQ(morpho_EasyHDR_initialize(&context, shortBuffer.data(), size / 2, 4, 0), MORPHO_OK);
    ASSERT_EQ(morpho_EasyHDR_setImageFormat(&context, kNv12), MORPHO_OK);
    Picture a = expose(w, h, -2), b = expose(w, h, 0), c = expose(w, h, 2), out(w, h);
    morpho_ImageDataEx o = out.image(), ia = a.image(), ib = b.image(), ic = c.image();
    morpho_ImageDataEx* in[] = {&ia, &ib, &ic};
    EXPECT_EQ(morpho_EasyHDR_mergeEx(&context, &o, in, 3), MORPHO_ERROR_MALLOC);
    // A merge that failed for lack of memory must leave the context in a state that can still be
    // finalized.
    EXPECT_EQ(morpho_EasyHDR_finalize(&context), MORPHO_OK);
}

}  // namespace
