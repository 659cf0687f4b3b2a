// The defocus engine: refine on a portrait and on a picture without a face, the render's blend against its reference, set-up checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "ImagingTestUtils.h"
#include "KyvDefocusRender.h"
#include "KyvFaceFinder.h"
#include "KyvTestPgm.h"
#include "KyvTestPortrait.h"
#include "morpho_defocus.h"

namespace kyv {
namespace {

// An NV12 picture held in vectors, rows stride apart.
struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    // Bytes per row of both planes, at least the width; tests make it larger so that pitch and
    // width differ.
    int32_t stride = 0;
    std::vector<uint8_t> luma;
    std::vector<uint8_t> chroma;

    // The result points into the vectors, so it holds only while this Picture lives and its planes
    // are not resized.
    morpho_ImageDataEx image() {
        morpho_ImageDataEx d{};
        d.width = width;
        d.height = height;
        d.plane[0] = luma.data();
        d.plane[1] = chroma.data();
        d.pitch[0] = stride;
        d.pitch[1] = stride;
        return d;
    }
};

Picture fromPlane(const test::PgmPlane& plane, int32_t stride) {
    Picture p;
    p.width = plane.width;
    p.height = plane.height;
    p.stride = stride;
    // Only the first plane.width bytes of each row are overwritten below; the padding keeps 0xEE.
    p.luma.assign(static_cast<size_t>(stride) * plane.height, 0xEE);
    // 128 is neutral chroma, so the picture is grey. The row count is rounded up for odd heights.
    p.chroma.assign(static_cast<size_t>(stride) * ((plane.height + 1) / 2), 128);
    for (int32_t y = 0; y < plane.height; ++y) {
        std::copy_n(&plane.pixels[static_cast<size_t>(y) * plane.width], plane.width, &p.luma[static_cast<size_t>(y) * stride]);
    }
    return p;
}

// A fine random texture without a face.
Picture texture(int32_t width, int32_t height, uint32_t seed) {
    Picture p;
    p.width = width;
    p.height = height;
    p.stride = width + 32;
    p.luma.resize(static_cast<size_t>(p.stride) * height);
    p.chroma.resize(static_cast<size_t>(p.stride) * ((height + 1) / 2));
    // The whole buffer is filled, padding included, so the bytes past the width are noise too.
    imaging_test::fillRandom(p.luma.data(), p.luma.size(), seed);
    imaging_test::fillRandom(p.chroma.data(), p.chroma.size(), seed + 1);
    return p;
}

// Completion of an asynchronous refine.
struct Completion {
    std::mutex lock;
    std::condition_variable cv;
    // Set once and not reset, so one Completion serves a single refine.
    bool done = false;
    int32_t status = -1;

    // Static, to fit the engine's plain function pointer; the object comes back through the user
    // pointer. It runs on the worker thread, hence the lock.
    static void callback(void* user, int32_t status) {
        auto* self = static_cast<Completion*>(user);
        std::lock_guard<std::mutex> guard(self->lock);
        self->done = true;
        self->status = status;
        self->cv.notify_all();
    }
    // The predicate covers a callback that came before the wait as well as spurious wake-ups.
    // There is no timeout, so a refine that was refused must not be waited for.
    int32_t wait() {
        std::unique_lock<std::mutex> guard(lock);
        cv.wait(guard, [this] { return done; });
        return status;
    }
};

class MorphoDefocusTest : public ::testing::Test {
protected:
    // The destructor body runs before the members are destroyed, so finalize joins the worker
    // while mWork and mCompletion still exist. If set-up failed, p is null and this does nothing.
    ~MorphoDefocusTest() override { morpho_DefocusFaceDnn_finalize(&mEngine); }

    // Returns the negative code of getBufferSize, or else the result of initialize. The buffer has
    // exactly the size asked for.
    int32_t setUp(int32_t width, int32_t height, bool async) {
        mParams.input_width = width;
        mParams.input_height = height;
        mParams.p_format = "YUV420_SEMIPLANAR";
        mParams.use_async = async ? 1 : 0;
        mParams.refine_callback = &Completion::callback;
        mParams.p_refine_callback_user_data = &mCompletion;
        mParams.num_thread = 1;
        const int32_t size = morpho_DefocusFaceDnn_getBufferSize(&mParams);
        if (size < 0) return size;
        mWork.assign(static_cast<size_t>(size), 0);
        return morpho_DefocusFaceDnn_initialize(&mEngine, mWork.data(), size, &mParams);
    }

    // Value-initialised so that p is null, which initialize requires.
    morpho_DefocusFaceDnn mEngine{};
    morpho_DefocusFaceDnn_InitParam mParams{};
    std::vector<uint8_t> mWork;
    Completion mCompletion;
};

TEST_F(MorphoDefocusTest, RefineAndRender_OnAPortrait_KeepTheFaceSharpAndBlurTheBackground) {
    const test::PgmPlane plane = test::readPgm(KYV_PORTRAIT_LUMA);
    ASSERT_GT(plane.width, 0);
    // With 16 bytes of padding per row, code that took the width for the pitch would read skewed
    // rows.
    Picture in = fromPlane(plane, plane.width + 16);
    ASSERT_EQ(setUp(in.width, in.height, true), MORPHO_DEFOCUS_OK);

    int32_t status = -1;
    morpho_ImageDataEx image = in.image();
    ASSERT_EQ(morpho_DefocusFaceDnn_refine(&mEngine, &image, &status), MORPHO_DEFOCUS_OK);
    // The worker writes status before it calls back, so reading status after this wait is no race.
    EXPECT_EQ(mCompletion.wait(), MORPHO_DEFOCUS_OK);
    EXPECT_EQ(status, MORPHO_DEFOCUS_OK);

    // The face the engine's finder sees, in picture pixels.
    KyvFaceFinder finder;
    // This finder searches the full picture, while the engine searched its working-size luma. With
    // factor 1 each cell averages one pixel, so both see the same image and the same face.
    ASSERT_EQ(finder.loadDefault(), 0);
    std::vector<Kyv_Rect_t> faces;
    ASSERT_EQ(finder.find(plane.pixels.data(), plane.width, plane.width, plane.height, 1, &faces), 0);
    ASSERT_EQ(faces.size(), 1u);
    const Kyv_Rect_t face = faces.front();

    Picture out = in;
    morpho_ImageDataEx outImage = out.image();
    image = in.image();
    ASSERT_EQ(morpho_DefocusFaceDnn_render(&mEngine, &outImage, &image, 6.0), MORPHO_DEFOCUS_OK);
    // The middle half of the face in each direction, away from the mask's soft edge: left 100 and
    // width 80 give columns 120 to 160.
    const int32_t fx0 = face.left + face.width / 4, fx1 = face.left + 3 * face.width / 4;
    const int32_t fy0 = face.top + face.height / 4, fy1 = face.top + 3 * face.height / 4;
    const double faceBefore = test::laplacianEnergy(in.luma.data(), in.stride, fx0, fy0, fx1, fy1);
    const double faceAfter = test::laplacianEnergy(out.luma.data(), out.stride, fx0, fy0, fx1, fy1);
    EXPECT_GE(faceAfter, 0.9 * faceBefore);
    // Beside the head, above the shoulders.
    const int32_t side = std::max(1, face.left - face.width);
    // Picks the side of the picture away from the face. In a 256-pixel picture, a face at 90 with
    // width 80 ends at 170, past the middle, so the strip runs from 1 to 41. A face at 20 with
    // width 60 ends at 80, so side is 1 and the strip runs from 225 to 255.
    const int32_t bx0 = face.left + face.width >= plane.width / 2 ? 1 : plane.width - side - face.width / 2;
    const int32_t bx1 = std::min(plane.width - 1, bx0 + face.width / 2);
    const double backBefore = test::laplacianEnergy(in.luma.data(), in.stride, bx0, fy0, bx1, fy1);
    const double backAfter = test::laplacianEnergy(out.luma.data(), out.stride, bx0, fy0, bx1, fy1);
    // Without detail here to begin with, the next check would pass as 0 <= 0 and prove nothing.
    EXPECT_GT(backBefore, 0.0);
    EXPECT_LE(backAfter, 0.5 * backBefore);

    // The depth map is the mask: the face near, the top corners far.
    int32_t dw = 0, dh = 0;
    ASSERT_EQ(morpho_DefocusFaceDnn_getDepthMapSize(&mEngine, &dw, &dh), MORPHO_DEFOCUS_OK);
    EXPECT_EQ(dw, in.width);  // a 256-pixel picture is its own working size
    // The fill of 7 is far below the 200 expected at the face, so a map that was not written fails
    // there.
    std::vector<uint8_t> depth(static_cast<size_t>(dw) * dh, 7);
    morpho_ImageDataEx depthImage{};
    depthImage.width = dw;
    depthImage.height = dh;
    depthImage.plane[0] = depth.data();
    depthImage.pitch[0] = dw;
    double nearDistance = 0, farDistance = 0;
    ASSERT_EQ(morpho_DefocusFaceDnn_getDepthMapImage(&mEngine, &depthImage, &nearDistance, &farDistance, 0),
              MORPHO_DEFOCUS_OK);
    EXPECT_LT(nearDistance, farDistance);
    // The face rectangle can index the map directly because map and picture have the same size.
    EXPECT_GE(depth[static_cast<size_t>(face.top + face.height / 2) * dw + face.left + face.width / 2], 200);
    // Reads the one sample at column 2, row 2, near the top left corner.
    EXPECT_LE(depth[static_cast<size_t>(2) * dw + 2], 50);
}

TEST_F(MorphoDefocusTest, Refine_WithoutAFace_FailsThroughTheCallbackAndLeavesNothingToRender) {
    Picture in = texture(200, 120, 5);
    ASSERT_EQ(setUp(in.width, in.height, true), MORPHO_DEFOCUS_OK);
    int32_t status = -1;
    morpho_ImageDataEx image = in.image();
    ASSERT_EQ(morpho_DefocusFaceDnn_refine(&mEngine, &image, &status), MORPHO_DEFOCUS_OK);
    // A missing face is found only on the worker: refine itself answers OK and the code arrives
    // through the callback and status.
    EXPECT_EQ(mCompletion.wait(), MORPHO_DEFOCUS_ERROR_NOTFOUND);
    EXPECT_EQ(status, MORPHO_DEFOCUS_ERROR_NOTFOUND);

    Picture out = in;
    morpho_ImageDataEx outImage = out.image();
    // Both pictures are valid, so the call gets past the argument checks and fails on the missing
    // mask.
    EXPECT_EQ(morpho_DefocusFaceDnn_render(&mEngine, &outImage, &image, 4.0), MORPHO_DEFOCUS_ERROR_STATE);
    // Out began as a copy of the input, so equality shows that the refused render wrote nothing.
    EXPECT_EQ(out.luma, in.luma);
    // At 200x120 the factor is 1, so this buffer is large enough for the map and the answer is a
    // state error, not a parameter error.
    std::vector<uint8_t> depth(static_cast<size_t>(in.width) * in.height);
    morpho_ImageDataEx depthImage{};
    depthImage.width = in.width;
    depthImage.height = in.height;
    depthImage.plane[0] = depth.data();
    depthImage.pitch[0] = in.width;
    double nearDistance = 0, farDistance = 0;
    EXPECT_EQ(morpho_DefocusFaceDnn_getDepthMapImage(&mEngine, &depthImage, &nearDistance, &farDistance, 0),
              MORPHO_DEFOCUS_ERROR_STATE);
}

TEST_F(MorphoDefocusTest, SetUp_RefusesWhatItCannotServe) {
    struct Case {
        const char* what;
        int32_t width;
        int32_t height;
        const char* format;
    };
    // Each row breaks one rule: 8 is below the least side of 16, 20000 is above 16384, and the
    // last two have a format that is not semi-planar.
    const Case cases[] = {{"too small", 8, 100, "YUV420_SEMIPLANAR"},
                          {"too large", 20000, 100, "YUV420_SEMIPLANAR"},
                          {"planar", 100, 100, "YUV420_PLANAR"},
                          {"no format", 100, 100, nullptr}};
    for (const Case& c : cases) {
        morpho_DefocusFaceDnn_InitParam params{};
        params.input_width = c.width;
        params.input_height = c.height;
        params.p_format = c.format;
        EXPECT_LT(morpho_DefocusFaceDnn_getBufferSize(&params), 0) << c.what;
    }
    ASSERT_EQ(setUp(1920, 1080, true), MORPHO_DEFOCUS_OK);
    // Pictures of another size than the set-up are refused.
    Picture small = texture(64, 64, 1);
    morpho_ImageDataEx image = small.image();
    int32_t status = 0;
    // Refused before a worker starts, so status is not written and no callback follows; waiting on
    // mCompletion here would hang.
    EXPECT_EQ(morpho_DefocusFaceDnn_refine(&mEngine, &image, &status), MORPHO_DEFOCUS_ERROR_PARAM);
    int32_t dw = 0, dh = 0;
    ASSERT_EQ(morpho_DefocusFaceDnn_getDepthMapSize(&mEngine, &dw, &dh), MORPHO_DEFOCUS_OK);
    // 1920 / 640 gives factor 3, hence 640 by 360.
    EXPECT_EQ(dw, 640);
    EXPECT_EQ(dh, 360);
    int32_t rotation = -1;
    EXPECT_EQ(morpho_DefocusFaceDnn_setRotation(&mEngine, 45), MORPHO_DEFOCUS_ERROR_PARAM);
    // Set after the refused 45 and different from the initial 0, so reading back 270 shows that
    // the value was stored.
    EXPECT_EQ(morpho_DefocusFaceDnn_setRotation(&mEngine, 270), MORPHO_DEFOCUS_OK);
    EXPECT_EQ(morpho_DefocusFaceDnn_getRotation(&mEngine, &rotation), MORPHO_DEFOCUS_OK);
    EXPECT_EQ(rotation, 270);
    // Calls on an engine never initialised answer state errors.
    morpho_DefocusFaceDnn idle{};
    EXPECT_EQ(morpho_DefocusFaceDnn_getRotation(&idle, &rotation), MORPHO_DEFOCUS_ERROR_STATE);
    // Finalizing an engine without state counts as success, which the fixture's destructor relies
    // on too.
    EXPECT_EQ(morpho_DefocusFaceDnn_finalize(&idle), MORPHO_DEFOCUS_OK);
}

// The render (libyuv's bilinear scaling, fixed-point blend) agrees with the
// floating-point reference of the same steps: libyuv places its samples
// within a fraction of a pixel of the reference's, which on this noise
// texture moves a few samples by a few levels and the average by less than
// one; for odd sizes, several radii and reductions, in place or not.
TEST(KyvDefocusRenderTest, Render_MatchesTheReferenceClosely) {
    struct Case {
        int32_t width;
        int32_t height;
        int32_t radius;
        int32_t minFactor;
        int32_t maskWidth;
        int32_t maskHeight;
    };
    // The cases cover odd sides, a mask of the picture's own size, one whose shape differs from
    // the picture's with a minFactor of 5, and radius 0 with a tiny mask.
    const Case cases[] = {{97, 61, 8, 0, 33, 21}, {160, 90, 3, 0, 160, 90}, {64, 48, 24, 5, 17, 40}, {50, 50, 0, 0, 5, 5}};
    for (const Case& c : cases) {
        Picture src = texture(c.width, c.height, 11);
        std::vector<uint8_t> mask(static_cast<size_t>(c.maskWidth) * c.maskHeight);
        for (int32_t y = 0; y < c.maskHeight; ++y) {
            // A ramp from left to right, the same in each row, so the blend runs through many
            // weights: a mask 5 wide holds 0, 51, 102, 153 and 204. It stays below 255.
            for (int32_t x = 0; x < c.maskWidth; ++x) mask[static_cast<size_t>(y) * c.maskWidth + x] = static_cast<uint8_t>((x * 255) / c.maskWidth);
        }
        Picture fast = src, reference = src;
        // The view borrows the picture's vectors, so the picture must outlive the call it is
        // passed to.
        auto view = [](Picture& p) {
            Kyv_defocusImage_t v;
            v.luma = p.luma.data();
            v.lumaStride = p.stride;
            v.chroma = p.chroma.data();
            v.chromaStride = p.stride;
            v.width = p.width;
            v.height = p.height;
            return v;
        };
        KyvDefocusRender render;
        ASSERT_TRUE(render.render(view(src), mask.data(), c.maskWidth, c.maskHeight, c.radius, c.minFactor, view(fast)));
        ASSERT_TRUE(KyvDefocusRender::renderReference(view(src), mask.data(), c.maskWidth, c.maskHeight, c.radius,
                                                      c.minFactor, view(reference)));
        int worst = 0;
        double total = 0;
        for (const auto* planes : {&fast.luma, &fast.chroma}) {
            const std::vector<uint8_t>& other = planes == &fast.luma ? reference.luma : reference.chroma;
            // Runs over whole buffers, padding included. Both outputs began as copies of src, so
            // padding that neither render writes adds no difference but does count in the average.
            for (size_t i = 0; i < planes->size(); ++i) {
                const int d = std::abs((*planes)[i] - other[i]);
                worst = std::max(worst, d);
                total += d;
            }
        }
        // One limit for the worst byte and one for the mean. For 97x61 the buffers hold 129 * (61
        // + 31) = 11868 bytes, so the differences may add up to 8901.
        EXPECT_LE(worst, 8) << c.width << "x" << c.height << " r" << c.radius;
        EXPECT_LE(total / static_cast<double>(fast.luma.size() + fast.chroma.size()), 0.75)
                << c.width << "x" << c.height << " r" << c.radius;
        // In place gives the same picture.
        Picture inPlace = src;
        // Source and destination are the same memory here, and the renderer has already been used
        // once. The result must equal the separate output exactly, not just closely.
        ASSERT_TRUE(render.render(view(inPlace), mask.data(), c.maskWidth, c.maskHeight, c.radius, c.minFactor, view(inPlace)));
        EXPECT_EQ(inPlace.luma, fast.luma);
        EXPECT_EQ(inPlace.chroma, fast.chroma);
    }
}

// The background's blur takes none of the subject's colour: a bright
// subject square (mask 255) on a dark, finely textured background; beside
// the square, past the mask's soft edge, the background stays as dark as
// it is, for blurs of several reductions; the subject keeps its pixels.
TEST(KyvDefocusRenderTest, Render_WhenSubjectBesideBackground_BackgroundTakesNoSubjectColour) {
    constexpr int32_t kW = 120, kH = 80;
    constexpr int32_t kX0 = 40, kX1 = 80, kY0 = 20, kY1 = 60;
    for (int32_t radius : {4, 12, 30}) {
        Picture src = texture(kW, kH, 5);
        std::vector<uint8_t> mask(static_cast<size_t>(kW) * kH, 0);
        for (int32_t y = 0; y < kH; ++y) {
            for (int32_t x = 0; x < kW; ++x) {
                const bool subject = x >= kX0 && x < kX1 && y >= kY0 && y < kY1;
                uint8_t& v = src.luma[static_cast<size_t>(y) * src.stride + x];
                // The background lies between 20 and 35. The old random value is read through v
                // before v is overwritten.
                v = subject ? 240 : static_cast<uint8_t>(20 + v % 16);
                mask[static_cast<size_t>(y) * kW + x] = subject ? 255 : 0;
            }
        }
        Picture out = src;
        // Filled by position: luma, its stride, chroma, its stride, width, height. A change in the
        // struct's field order would break these two lines.
        Kyv_defocusImage_t in{src.luma.data(), src.stride, src.chroma.data(), src.stride, kW, kH};
        Kyv_defocusImage_t to{out.luma.data(), out.stride, out.chroma.data(), out.stride, kW, kH};
        KyvDefocusRender render;
        ASSERT_TRUE(render.render(in, mask.data(), kW, kH, radius, 0, to));
        for (int32_t y = 0; y < kH; ++y) {
            for (int32_t x = 0; x < kW; ++x) {
                const uint8_t v = out.luma[static_cast<size_t>(y) * out.stride + x];
                // Pixels within two of the square's border belong to neither group and go
                // unchecked. Inside covers columns 42 to 77 and rows 22 to 57; outside starts at
                // column 37 and below, or 82 and above, and likewise for rows.
                const bool inside = x >= kX0 + 2 && x < kX1 - 2 && y >= kY0 + 2 && y < kY1 - 2;
                const bool outside = x < kX0 - 2 || x >= kX1 + 2 || y < kY0 - 2 || y >= kY1 + 2;
                if (inside) {
                    ASSERT_EQ(240, v) << "radius " << radius << " at " << x << "," << y;
                }
                if (outside) {
                    // The limit is 5 above the brightest background. A tenth of the subject's
                    // colour mixed into a value of 30 would already give 0.9 * 30 + 0.1 * 240 = 51
                    // and fail.
                    ASSERT_LE(v, 40) << "radius " << radius << " at " << x << "," << y;
                }
            }
        }
    }
}

}  // namespace
}  // namespace kyv
