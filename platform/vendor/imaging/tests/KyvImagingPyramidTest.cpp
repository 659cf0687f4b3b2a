// Tests of the pyramid steps: fast forms against the reference loops on odd sizes, unaligned starts and page ends; reduce and expand as a Laplacian pair.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ImagingTestUtils.h"
#include "KyvImagingPyramid.h"

namespace kyv::imaging {
namespace {

using imaging_test::fillRandom;
using imaging_test::GuardedBuffer;
using imaging_test::planeSpan;

// Compares the fast reduce and expand with their reference loops over a table of plane sizes and
// strides, then checks the two steps as a pair. The comparisons use FloatPlane, which puts random
// values in a guarded buffer, and run each form on the same source. The later tests rely on the
// expand adding scale times its result to the destination: -1 turns a level into detail, and +1
// restores it. That restoring works only if levels are rebuilt from the coarsest down.
struct PyramidGeometry {
    int width;
    int height;
    int pad;  // stride - row length, in floats
};

// Mixes widths and heights of 1 and 2, where border handling covers the whole plane, with odd and
// even sizes, both with and without row padding.
const PyramidGeometry kPyramidGeometries[] = {
        {1, 1, 0}, {2, 1, 0}, {3, 2, 1}, {4, 4, 0}, {5, 3, 2}, {7, 9, 0},
        {16, 5, 3}, {17, 17, 1}, {33, 6, 0}, {64, 3, 7}, {101, 11, 5},
};

// A guarded plane of floats with values 0..255.
struct FloatPlane {
    FloatPlane(int width, int height, int stride, uint32_t seed)
        : buffer(sizeof(float) * planeSpan(stride, width, height)), stride(stride) {
        std::vector<uint8_t> bytes(planeSpan(stride, width, height));
        fillRandom(bytes.data(), bytes.size(), seed);
        // Padding between rows gets random values too, so a step that wrongly reads it picks up
        // noise. Calling data() here is fine because buffer is already constructed when the body
        // runs.
        for (size_t i = 0; i < bytes.size(); ++i) data()[i] = bytes[i];
    }
    // Const, yet it returns writable floats, which lets the tests declare their destination planes
    // const.
    float* data() const { return reinterpret_cast<float*>(buffer.data()); }
    GuardedBuffer buffer;
    int stride;
};

std::string pyramidLabel(const PyramidGeometry& g) {
    return std::to_string(g.width) + "x" + std::to_string(g.height) + " pad " + std::to_string(g.pad);
}

TEST(KyvImagingPyramid, PyrDown_WhenOddSizesAndPageEnds_FastMatchesReference) {
    for (const PyramidGeometry& g : kPyramidGeometries) {
        SCOPED_TRACE(pyramidLabel(g));
        const FloatPlane src(g.width, g.height, g.width + g.pad, static_cast<uint32_t>(g.width * 7 + g.height));
        const int ow = pyramidHalf(g.width);
        const int oh = pyramidHalf(g.height);
        const FloatPlane ref(ow, oh, ow + 1, 1);
        // The two destinations differ in seed and stride: a pixel that the fast form leaves
        // unwritten shows up as a mismatch, and each plane must be indexed with its own stride.
        const FloatPlane fast(ow, oh, ow, 2);
        GuardedBuffer scratch(sizeof(float) * pyrDownScratchFloats(g.width));
        pyrDownRef(src.data(), src.stride, ref.data(), ref.stride, g.width, g.height);
        pyrDown(src.data(), src.stride, fast.data(), fast.stride, g.width, g.height,
                reinterpret_cast<float*>(scratch.data()));
        for (int y = 0; y < oh; ++y) {
            for (int x = 0; x < ow; ++x) {
                ASSERT_NEAR(ref.data()[y * ref.stride + x], fast.data()[y * fast.stride + x], 1e-3f)
                        << "at " << x << "," << y;
            }
        }
    }
}

TEST(KyvImagingPyramid, PyrUp_WhenOddSizesAndPageEnds_FastMatchesReference) {
    // Covers plain adding, subtracting and a fractional weight.
    for (const float scale : {1.0f, -1.0f, 0.25f}) {
        for (const PyramidGeometry& g : kPyramidGeometries) {
            SCOPED_TRACE(pyramidLabel(g) + " scale " + std::to_string(scale));
            const int sw = pyramidHalf(g.width);
            const int sh = pyramidHalf(g.height);
            const FloatPlane src(sw, sh, sw + g.pad, static_cast<uint32_t>(g.height * 5 + g.width));
            // Both destinations start from the same values.
            const FloatPlane ref(g.width, g.height, g.width + g.pad, 9);
            // The same seed and stride as ref are essential, since the expand accumulates and any
            // difference in the starting values would remain in the results.
            const FloatPlane fast(g.width, g.height, g.width + g.pad, 9);
            GuardedBuffer scratch(sizeof(float) * pyrUpScratchFloats(g.width));
            pyrUpRef(src.data(), src.stride, ref.data(), ref.stride, g.width, g.height, scale);
            pyrUp(src.data(), src.stride, fast.data(), fast.stride, g.width, g.height, scale,
                  reinterpret_cast<float*>(scratch.data()));
            for (int y = 0; y < g.height; ++y) {
                for (int x = 0; x < g.width; ++x) {
                    ASSERT_NEAR(ref.data()[y * ref.stride + x], fast.data()[y * fast.stride + x], 1e-3f)
                            << "at " << x << "," << y;
                }
            }
        }
    }
}

TEST(KyvImagingPyramid, ReduceAndExpand_WhenPlaneIsConstant_KeepTheLevel) {
    const int w = 13, h = 7;
    std::vector<float> plane(static_cast<size_t>(w) * h, 77.0f);
    std::vector<float> half(static_cast<size_t>(pyramidHalf(w)) * pyramidHalf(h));
    std::vector<float> scratch(pyrUpScratchFloats(w));
    pyrDown(plane.data(), w, half.data(), pyramidHalf(w), w, h, scratch.data());
    for (float v : half) EXPECT_NEAR(v, 77.0f, 1e-4f);
    // A constant plane has no detail: its Laplacian level is zero.
    pyrUp(half.data(), pyramidHalf(w), plane.data(), w, w, h, -1.0f, scratch.data());
    for (float v : plane) EXPECT_NEAR(v, 0.0f, 1e-4f);
}

TEST(KyvImagingPyramid, LaplacianLevels_WhenCollapsed_GiveBackThePlane) {
    // Three levels of a 37 x 23 plane: detail levels by expand with -1, the
    // collapse by expand with +1 from the coarsest level down.
    const int w0 = 37, h0 = 23;
    std::vector<std::vector<float>> levels;
    std::vector<int> ws{w0}, hs{h0};
    std::vector<uint8_t> bytes(static_cast<size_t>(w0) * h0);
    fillRandom(bytes.data(), bytes.size(), 4242);
    levels.emplace_back(bytes.begin(), bytes.end());
    // A copy is needed because the steps below overwrite levels[0] in place.
    const std::vector<float> original = levels[0];
    std::vector<float> scratch(pyrUpScratchFloats(w0));
    // Each level is reduced from the one before while that still holds plain values: 37 x 23
    // becomes 19 x 12, then 10 x 6.
    for (int k = 1; k < 3; ++k) {
        ws.push_back(pyramidHalf(ws[k - 1]));
        hs.push_back(pyramidHalf(hs[k - 1]));
        levels.emplace_back(static_cast<size_t>(ws[k]) * hs[k]);
        pyrDown(levels[k - 1].data(), ws[k - 1], levels[k].data(), ws[k], ws[k - 1], hs[k - 1], scratch.data());
    }
    // Finest first: level 0 must subtract the expansion of level 1 before level 1 is itself turned
    // into detail. The coarsest level stays as it is.
    for (int k = 0; k < 2; ++k) {
        pyrUp(levels[k + 1].data(), ws[k + 1], levels[k].data(), ws[k], ws[k], hs[k], -1.0f, scratch.data());
    }
    double detail = 0.0;
    for (float v : levels[0]) detail += std::fabs(v);
    // Without this check, an expand that did nothing would still pass the round trip below.
    EXPECT_GT(detail / levels[0].size(), 10.0);  // random bytes are mostly detail
    // The reverse order of the subtraction: level 1 has to be whole again before its expansion can
    // restore level 0.
    for (int k = 1; k >= 0; --k) {
        pyrUp(levels[k + 1].data(), ws[k + 1], levels[k].data(), ws[k], ws[k], hs[k], 1.0f, scratch.data());
    }
    for (size_t i = 0; i < original.size(); ++i) ASSERT_NEAR(levels[0][i], original[i], 1e-3f) << i;
}

}  // namespace
}  // namespace kyv::imaging
