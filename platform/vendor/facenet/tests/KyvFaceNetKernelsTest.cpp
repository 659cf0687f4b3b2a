// Kernels of the face networks: padding rules, resize and square padding on small fixtures; fast forms against the reference forms on odd sizes.
#include "KyvFaceNetKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace kyv::facenet {
namespace {

// Tests the kernels in two ways: small fixtures whose expected values can be worked out by hand,
// and seeded random inputs on which each fast form must agree with its reference form. The random
// helpers supply inputs, filters and biases, and a shared comparison checks the shape before the
// elements. Agreement alone would miss a mistake common to both forms, so the reference
// convolution also has a fixture of its own. Output tensors are reused from call to call, so the
// tests also need each kernel to set its output's shape.
KyvFaceNetTensor randomTensor(int32_t h, int32_t w, int32_t c, uint32_t seed) {
    KyvFaceNetTensor t;
    t.reshape(h, w, c);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (float& v : t.data) v = dist(rng);
    return t;
}

// Draws the values as a 1x1xn tensor and keeps only its data, so filters and biases have the same
// range as the inputs. n must fit in int32_t.
std::vector<float> randomValues(size_t n, uint32_t seed) {
    return randomTensor(1, 1, static_cast<int32_t>(n), seed).data;
}

// Both forms add the same products in another order: relative to the sum of
// the products' sizes they agree to a few float steps.
void expectSameResult(const KyvFaceNetTensor& reference, const KyvFaceNetTensor& fast, float tolerance) {
    // The shapes are compared first because the loop indexes fast by the reference's size. A
    // failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(reference.h, fast.h);
    ASSERT_EQ(reference.w, fast.w);
    ASSERT_EQ(reference.c, fast.c);
    for (size_t i = 0; i < reference.size(); ++i) {
        ASSERT_NEAR(reference.data[i], fast.data[i], tolerance) << "element " << i;
    }
}

// "Same" gives ceil(n / s) outputs and pads max((out - 1) * s + k - n, 0) in total, the smaller
// half before. For 7, 3, 2 that is 4 outputs and 6 + 3 - 7 = 2 cells, so 1 before. "Valid" counts
// whole windows only, (n - k) / s + 1, and 0 when the window is larger than the input, as for 2,
// 3, 1.
TEST(KyvFaceNetKernels, Axes_FollowTensorFlowPaddingRules) {
    struct Case {
        int32_t n, k, s, sameOut, sameBefore, validOut;
    } cases[] = {
            {112, 3, 2, 56, 0, 55},  // even size, 3x3 stride 2: 0 before, 1 after
            {512, 3, 2, 256, 0, 255}, {7, 3, 2, 4, 1, 3}, {56, 3, 1, 56, 1, 54},
            {56, 1, 2, 28, 0, 28},    {13, 2, 1, 13, 0, 12}, {7, 7, 2, 4, 3, 1}, {2, 3, 1, 2, 1, 0},
    };
    for (const Case& c : cases) {
        const KyvFaceNetAxis same = sameAxis(c.n, c.k, c.s);
        EXPECT_EQ(same.out, c.sameOut) << c.n << " " << c.k << " " << c.s;
        EXPECT_EQ(same.before, c.sameBefore) << c.n << " " << c.k << " " << c.s;
        EXPECT_EQ(validAxis(c.n, c.k, c.s).out, c.validOut) << c.n << " " << c.k << " " << c.s;
    }
}

TEST(KyvFaceNetKernels, FastForms_MatchReferenceOnOddSizes) {
    struct Case {
        // k and padding apply to the convolution only. The depthwise calls take just the stride,
        // the pointwise calls neither.
        int32_t h, w, cin, cout, k, stride;
        KyvFaceNetPadding padding;
    } cases[] = {
            {7, 5, 3, 17, 3, 2, KyvFaceNetPadding::SAME},  {9, 11, 5, 33, 3, 1, KyvFaceNetPadding::SAME},
            {6, 8, 3, 16, 3, 2, KyvFaceNetPadding::SAME},  {9, 7, 4, 21, 3, 1, KyvFaceNetPadding::VALID},
            {5, 9, 19, 7, 1, 2, KyvFaceNetPadding::SAME},  {1, 1, 37, 3, 1, 1, KyvFaceNetPadding::SAME},
            {3, 3, 2, 5, 3, 2, KyvFaceNetPadding::SAME},
    };
    uint32_t seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.h << "x" << c.w << "x" << c.cin << " -> " << c.cout << " k" << c.k
                                        << " s" << c.stride);
        const KyvFaceNetTensor in = randomTensor(c.h, c.w, c.cin, seed++);
        // The pointwise calls use this filter too; they need cin * cout values, which k * k * cin
        // * cout covers for every k here.
        const std::vector<float> filter = randomValues(static_cast<size_t>(c.k * c.k * c.cin * c.cout), seed++);
        // Nine weights for each input channel: the depthwise kernel is 3x3 whatever c.k says.
        const std::vector<float> depthwiseFilter = randomValues(static_cast<size_t>(9 * c.cin), seed++);
        // Convolution and pointwise need one bias per output channel, depthwise one per input
        // channel, so the larger count serves all three (19 in the case of 19 in and 7 out).
        const std::vector<float> bias = randomValues(static_cast<size_t>(std::max(c.cout, c.cin)), seed++);
        // The rounding difference grows with the number of products in a sum: 3 * 3 * 3 = 27 of
        // them allow 2.7e-4.
        const float tolerance = 1e-5f * static_cast<float>(c.k * c.k * c.cin);

        KyvFaceNetTensor reference, fast;
        convReference(in, filter.data(), bias.data(), c.k, c.k, c.cout, c.stride, c.padding, reference);
        convFast(in, filter.data(), bias.data(), c.k, c.k, c.cout, c.stride, c.padding, fast);
        expectSameResult(reference, fast, tolerance);

        depthwiseReference(in, depthwiseFilter.data(), bias.data(), c.stride, reference);
        depthwiseFast(in, depthwiseFilter.data(), bias.data(), c.stride, fast);
        expectSameResult(reference, fast, 1e-5f * 9);
        // A null bias means none is added; it is run separately so that both ways through each
        // form are compared.
        depthwiseReference(in, depthwiseFilter.data(), nullptr, c.stride, reference);
        depthwiseFast(in, depthwiseFilter.data(), nullptr, c.stride, fast);
        expectSameResult(reference, fast, 1e-5f * 9);

        // h * w pixels: blocks of four and the pixels left over; cout: blocks
        // of sixteen and the channels left over.
        pointwiseReference(in, filter.data(), bias.data(), c.cout, reference);
        // The first case has 7 * 5 = 35 pixels, eight blocks and three over, and 17 output
        // channels, one block and one over.
        pointwiseFast(in, filter.data(), bias.data(), c.cout, fast);
        expectSameResult(reference, fast, 1e-5f * c.cin);
        pointwiseReference(in, filter.data(), nullptr, c.cout, reference);
        pointwiseFast(in, filter.data(), nullptr, c.cout, fast);
        expectSameResult(reference, fast, 1e-5f * c.cin);
    }
}

TEST(KyvFaceNetKernels, ConvReference_ZeroPadsAsymmetricallyOnEvenSize) {
    // 4x4 ones, 3x3 ones filter, stride 2 "same": output 2x2, padding 0
    // before and 1 after: the top-left window sees 9 ones, the others 6 and 4.
    KyvFaceNetTensor in;
    in.reshape(4, 4, 1);
    std::fill(in.data.begin(), in.data.end(), 1.0f);
    const std::vector<float> filter(9, 1.0f);
    // One output channel needs one bias. It is added once per output, not once per product: 9 +
    // 0.5 = 9.5.
    const float bias = 0.5f;
    KyvFaceNetTensor out;
    convReference(in, filter.data(), &bias, 3, 3, 1, 2, KyvFaceNetPadding::SAME, out);
    ASSERT_EQ(out.h, 2);
    ASSERT_EQ(out.w, 2);
    EXPECT_EQ(out.data, (std::vector<float>{9.5f, 6.5f, 6.5f, 4.5f}));
}

TEST(KyvFaceNetKernels, Pools_IgnorePaddingAndAverageWholeWindows) {
    // Negative values: a padded cell taken as 0 would win the maximum.
    KyvFaceNetTensor in;
    in.reshape(3, 3, 1);
    in.data = {-9, -8, -7, -6, -5, -4, -3, -2, -1};
    KyvFaceNetTensor out;
    maxPool(in, 2, 1, out);  // "same" at stride 1 pads one after
    EXPECT_EQ(out.data, (std::vector<float>{-5, -4, -4, -2, -1, -1, -2, -1, -1}));
    // Here "same" pads one cell on each side, so each window is centred on a corner and sees only
    // four real cells.
    maxPool(in, 3, 2, out);
    EXPECT_EQ(out.data, (std::vector<float>{-5, -4, -2, -1}));
    // The average pool takes no padding: one whole window fits, and -45 / 9 = -5. With "same"
    // padding there would be four outputs.
    avgPool(in, 3, 2, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_FLOAT_EQ(out.data[0], -5.0f);
}

TEST(KyvFaceNetKernels, ResizeBilinear_UsesLegacyCoordinates) {
    // 2 -> 3 along x: sources 0, 2/3, 4/3 (the last clamped to index 1), not
    // the half-pixel centres of OpenCV.
    KyvFaceNetTensor in;
    in.reshape(1, 2, 1);
    in.data = {0.0f, 30.0f};
    KyvFaceNetTensor out;
    resizeBilinear(in, 1, 3, out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_FLOAT_EQ(out.data[0], 0.0f);
    // Two thirds of the way from 0 to 30. Half-pixel centres would put this source at 0.5 and give
    // 15.
    EXPECT_FLOAT_EQ(out.data[1], 20.0f);
    EXPECT_FLOAT_EQ(out.data[2], 30.0f);
    // 4 -> 2: every other value, no averaging.
    in.reshape(4, 1, 1);
    in.data = {1, 2, 3, 4};
    // The sources are rows 0 and 2; half-pixel centres would give 1.5 and 3.5.
    resizeBilinear(in, 2, 1, out);
    EXPECT_EQ(out.data, (std::vector<float>{1, 3}));
}

TEST(KyvFaceNetKernels, PadToSquare_PlacesOddRowAfterWhenCentred) {
    struct Case {
        int32_t h, w;
        KyvFaceNetSquare rule;
        // Where the input's first row and column must land in the square. Centred, that is d / 2
        // rounded down.
        int32_t top, left;
    } cases[] = {
            {2, 5, KyvFaceNetSquare::CENTRED, 1, 0},       // d = 3: 2 after, 1 before
            {5, 2, KyvFaceNetSquare::CENTRED, 0, 1},       // columns likewise
            {4, 2, KyvFaceNetSquare::CENTRED, 0, 1},       // d = 2: 1 and 1
            {2, 5, KyvFaceNetSquare::BOTTOM_RIGHT, 0, 0},  // all after
            {3, 3, KyvFaceNetSquare::CENTRED, 0, 0},
    };
    for (const Case& c : cases) {
        KyvFaceNetTensor in;
        in.reshape(c.h, c.w, 2);
        // Counting from 1 keeps every input value different from the padding's 0, and each one
        // unique, so a shifted cell or swapped channel shows.
        for (size_t i = 0; i < in.size(); ++i) in.data[i] = static_cast<float>(i + 1);
        KyvFaceNetTensor out;
        padToSquare(in, c.rule, out);
        const int32_t side = std::max(c.h, c.w);
        ASSERT_EQ(out.h, side);
        ASSERT_EQ(out.w, side);
        for (int32_t y = 0; y < side; ++y) {
            for (int32_t x = 0; x < side; ++x) {
                // Maps a cell of the square back to the input; a negative or too large index means
                // padding, and in.at is then not called.
                const int32_t iy = y - c.top, ix = x - c.left;
                const bool inside = iy >= 0 && iy < c.h && ix >= 0 && ix < c.w;
                for (int32_t k = 0; k < 2; ++k) {
                    EXPECT_EQ(out.at(y, x)[k], inside ? in.at(iy, ix)[k] : 0.0f)
                            << c.h << "x" << c.w << " at " << y << "," << x;
                }
            }
        }
    }
}

TEST(KyvFaceNetKernels, SoftmaxAndActivations_GiveTheirDefinitions) {
    // The exponentials are 1 and 3, so the shares are 1/4 and 3/4.
    std::vector<float> v = {0.0f, std::log(3.0f)};
    softmax(v.data(), v.size());
    EXPECT_NEAR(v[0], 0.25f, 1e-6f);
    EXPECT_NEAR(v[1], 0.75f, 1e-6f);
    // exp(1000) is infinite in float, and dividing by the sum directly would give NaN.
    v = {1000.0f, 1000.0f};  // no overflow for large logits
    softmax(v.data(), v.size());
    EXPECT_EQ(v, (std::vector<float>{0.5f, 0.5f}));
    EXPECT_FLOAT_EQ(sigmoid(0.0f), 0.5f);
    std::vector<float> a = {-2.0f, 3.0f, 7.0f};
    // activate works in place, so the copies have to be taken before the first call.
    std::vector<float> b = a, c = a;
    activate(KyvFaceNetActivation::RELU, a.data(), a.size());
    activate(KyvFaceNetActivation::RELU6, b.data(), b.size());
    activate(KyvFaceNetActivation::LEAKY, c.data(), c.size());
    EXPECT_EQ(a, (std::vector<float>{0.0f, 3.0f, 7.0f}));
    EXPECT_EQ(b, (std::vector<float>{0.0f, 3.0f, 6.0f}));
    // The leaky form multiplies negative values by 0.1 and leaves the others, with no upper cap.
    EXPECT_EQ(c, (std::vector<float>{-0.2f, 3.0f, 7.0f}));
}

}  // namespace
}  // namespace kyv::facenet
