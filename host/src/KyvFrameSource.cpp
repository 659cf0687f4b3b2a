// KyvFrameSource: drawing the test chart and turning a decoded JPEG into NV12 frames.
#include "KyvFrameSource.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <libyuv.h>
#include <turbojpeg.h>

#include "KyvAdvBuffer.h"
#include "KyvBufferTypes.h"
#include "KyvInputFile.h"

// Produces NV12 frames from one of two backgrounds: a drawn chart of bars over a grey ramp, or a
// JPEG decoded once in the constructor and cropped and scaled anew for each frame. An empty mArgb
// selects the chart, while mValid, false after a failed decode, makes renderStill refuse to draw
// at all. render takes its background from renderStill and then draws a square over it, placed by
// the frame index, so motion comes from the index alone and no state changes between frames.
// setScene chooses which square is drawn and must be called before the frames it is to affect.
#define LOG_TAG "KyvFrameSource"
#include "KyvLog.h"

namespace kyv {

namespace {

// BT.601 limited-range YUV of the eight bars: white, yellow, cyan, green,
// magenta, red, blue, black.
struct Yuv {
    uint8_t y, u, v;
};
constexpr Yuv kBars[8] = {{235, 128, 128}, {210, 16, 146}, {170, 166, 16}, {145, 54, 34},
                          {106, 202, 222}, {81, 90, 240},  {41, 240, 110}, {16, 128, 128}};

constexpr int32_t kSquareSteps = 97;  // positions of the moving square before it wraps

// Draws a white square, a sixth of the height in side, that steps to the right with index and
// wraps. At 1280x720 the side is 120 and the travel 1160, so index 10 gives 10 * 1160 / 97 = 119,
// rounded down to 118, and index 97 is back at 0. The remainder stays below kSquareSteps, so x0 +
// side never passes width; index must not be negative.
void drawSquare(uint8_t* luma, int32_t lumaStride, uint8_t* chroma, int32_t chromaStride, int32_t width,
                int32_t height, int64_t index) {
    const int32_t side = (height / 6) & ~1;
    // Below a height of 12 the even side comes out as 0, and a frame no wider than the square
    // leaves no room to travel.
    if (side < 2 || width <= side) return;
    const int32_t travel = width - side;
    // Even positions keep the square on whole chroma pairs, since one U, V pair covers two luma
    // columns.
    const int32_t x0 = static_cast<int32_t>((index % kSquareSteps) * travel / kSquareSteps) & ~1;
    const int32_t y0 = (height / 2 - side / 2) & ~1;
    for (int32_t y = y0; y < y0 + side && y < height; ++y) {
        for (int32_t x = x0; x < x0 + side; ++x) luma[y * lumaStride + x] = 235;
    }
    for (int32_t y = y0 / 2; y < (y0 + side) / 2 && y < height / 2; ++y) {
        // The x range is the same as for luma: half as many chroma samples at two bytes each take
        // one byte per luma column.
        for (int32_t x = x0; x < x0 + side; ++x) chroma[y * chromaStride + x] = 128;
    }
}

// A checkerboard of cells an eighth of the side, dark and bright, grey.
void drawTexturedSquare(uint8_t* luma, int32_t lumaStride, uint8_t* chroma, int32_t chromaStride, int32_t width,
                        int32_t height, const KyvFrameSource::Square& square) {
    // At least 1, so that a side under 8 does not divide by zero below. A side not divisible by 8
    // leaves a narrow ninth strip: 180 gives cells of 22 and a strip of 4.
    const int32_t cell = square.side / 8 > 1 ? square.side / 8 : 1;
    for (int32_t y = square.top; y < square.top + square.side && y < height; ++y) {
        for (int32_t x = square.left; x < square.left + square.side && x < width; ++x) {
            // The cell indices count from the square's own corner, so the pattern travels with the
            // square and its top left cell is bright.
            const bool bright = (((x - square.left) / cell) + ((y - square.top) / cell)) % 2 == 0;
            luma[y * lumaStride + x] = bright ? 220 : 30;
        }
    }
    for (int32_t y = square.top / 2; y < (square.top + square.side) / 2 && y < height / 2; ++y) {
        // texturedSquare does not round left to an even number, so the start is moved back to the
        // U byte of its pair, for example from 253 to 252.
        for (int32_t x = square.left & ~1; x < square.left + square.side && x < width; ++x) {
            chroma[y * chromaStride + x] = 128;
        }
    }
}

}  // namespace

// A width of zero or less is stored as 0, which texturedSquare reads as "use the width of the
// frame itself".
void KyvFrameSource::setScene(Scene scene, int32_t referenceWidth) {
    mScene = scene;
    mReferenceWidth = referenceWidth > 0 ? referenceWidth : 0;
}

// Places the square in reference pixels and scales the result to the frame, so that frames of
// different widths with the same index show it at the same relative position. With a reference of
// 1920 and index 10 the moving square is at 720 + 40 = 760, which is column 253 in a frame 640
// wide.
KyvFrameSource::Square KyvFrameSource::texturedSquare(int32_t width, int32_t height, int64_t index) const {
    Square square;
    // The sweep scene has no textured square, and a frame under 8 pixels either way is too small
    // for one; both get a Square as its type initialises it.
    if (mScene == Scene::kSweep || width < 8 || height < 8) return square;
    square.side = (height / 4) & ~1;
    square.top = (height / 2 - square.side / 2) & ~1;
    const int32_t reference = mReferenceWidth > 0 ? mReferenceWidth : width;
    // The path: the central quarter of the width, in reference pixels.
    const int64_t path = reference / 4 > 0 ? reference / 4 : 1;
    // Four reference pixels per frame, jumping back to the start at the end of the path: with a
    // reference of 1920 the path is 480 and index 120 is at 0 again.
    const int64_t offset = mScene == Scene::kMoving ? (index * 4) % path : 0;
    square.left = static_cast<int32_t>((static_cast<int64_t>(reference) * 3 / 8 + offset) * width / reference);
    return square;
}

// Leaves mArgb empty, the state in which renderStill draws the chart.
KyvFrameSource::KyvFrameSource() = default;

namespace {

// The picture size of a JPEG's header; empty when it may be decoded, why
// not otherwise.
std::string headerProblem(tjhandle handle, const std::string& bytes, int& width, int& height) {
    int subsampling = 0, colorspace = 0;
    // Only the header is parsed here, so the size limits are applied before decodeJpeg allocates
    // the pixels.
    if (tjDecompressHeader3(handle, reinterpret_cast<const unsigned char*>(bytes.data()),
                            static_cast<unsigned long>(bytes.size()), &width, &height, &subsampling,
                            &colorspace) != 0) {
        return "not a readable JPEG";
    }
    if (width < KyvFrameSource::kMinSide || height < KyvFrameSource::kMinSide) {
        return std::to_string(width) + "x" + std::to_string(height) + " pixels, below the smallest picture of " +
               std::to_string(KyvFrameSource::kMinSide) + "x" + std::to_string(KyvFrameSource::kMinSide);
    }
    if (static_cast<int64_t>(width) * height > KyvFrameSource::kMaxPixels) {
        return std::to_string(width) + "x" + std::to_string(height) + " pixels, over the limit of " +
               std::to_string(KyvFrameSource::kMaxPixels);
    }
    // The decoder converts CMYK and YCCK data to CMYK pixels only, not to the BGRA that decodeJpeg
    // asks for.
    if (colorspace == TJCS_CMYK || colorspace == TJCS_YCCK) return "a CMYK picture, which the camera cannot show";
    return {};
}

// The JPEG at path decoded into argb (bytes B, G, R, A); empty when it was,
// why not otherwise. A picture whose data ends early or is damaged is
// refused (the decoder's warnings count as failures).
std::string decodeJpeg(const std::string& path, std::vector<uint8_t>& argb, int& width, int& height) {
    std::string bytes;
    const std::string unread = KyvInputFile::read(path, KyvFrameSource::kMaxFileBytes, bytes);
    if (!unread.empty()) return unread;
    tjhandle handle = tjInitDecompress();
    if (handle == nullptr) return "no JPEG decoder";
    std::string problem = headerProblem(handle, bytes, width, height);
    if (problem.empty()) {
        argb.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
        if (tjDecompress2(handle, reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<unsigned long>(bytes.size()), argb.data(), width, width * 4, height, TJPF_BGRA,
                          0) != 0) {
            // The message belongs to the handle, so it is copied into problem before tjDestroy.
            problem = std::string("could not be decoded (") + tjGetErrorStr2(handle) + ")";
            argb.clear();
        }
    }
    tjDestroy(handle);
    return problem;
}

}  // namespace

// Decodes the whole picture and drops the pixels, so a file passes here by the same tests that the
// constructor applies.
std::string KyvFrameSource::checkJpeg(const std::string& jpegPath) {
    std::vector<uint8_t> argb;
    int width = 0, height = 0;
    return decodeJpeg(jpegPath, argb, width, height);
}

KyvFrameSource::KyvFrameSource(const std::string& jpegPath) {
    // Stays false on the early return below; without it the empty mArgb of a failed decode would
    // be taken for the chart.
    mValid = false;
    int width = 0, height = 0;
    const std::string problem = decodeJpeg(jpegPath, mArgb, width, height);
    if (!problem.empty()) {
        mError = jpegPath + ": " + problem;
        KYV_LOGE("KyvFrameSource: %s", mError.c_str());
        return;
    }
    mArgbWidth = width;
    mArgbHeight = height;
    mValid = true;
}

void KyvFrameSource::renderChart(uint8_t* luma, int32_t lumaStride, uint8_t* chroma, int32_t chromaStride,
                                 int32_t width, int32_t height) const {
    // The chart has two kinds of luma row (the bars, the grey ramp below
    // them) and two kinds of chroma row: each is drawn once and copied down.
    if (width <= 0 || height <= 0) return;
    const size_t rowBytes = static_cast<size_t>(width);
    const int32_t barsHeight = height * 3 / 4;
    std::vector<uint8_t> barsLuma(rowBytes), rampLuma(rowBytes), barsChroma(rowBytes, 128);
    for (int32_t x = 0; x < width; ++x) {
        barsLuma[x] = kBars[x * 8 / width].y;
        // Runs from 16 in the first column to 16 + 219 = 235 in the last, the limited luma range;
        // the divisor is kept at 1 for a width of 1.
        rampLuma[x] = static_cast<uint8_t>(16 + x * 219 / (width > 1 ? width - 1 : 1));
    }
    for (int32_t x = 0; x + 1 < width; x += 2) {
        // Both chroma bytes take the bar of the pair's even column. At a width of 100 the second
        // bar starts at column 13, yet columns 12 and 13 share the first bar's colour.
        barsChroma[x] = kBars[x * 8 / width].u;
        barsChroma[x + 1] = kBars[x * 8 / width].v;
    }
    for (int32_t y = 0; y < height; ++y) {
        std::memcpy(luma + static_cast<ptrdiff_t>(y) * lumaStride, y < barsHeight ? barsLuma.data() : rampLuma.data(),
                    rowBytes);
    }
    for (int32_t y = 0; y < height / 2; ++y) {
        uint8_t* row = chroma + static_cast<ptrdiff_t>(y) * chromaStride;
        if (y * 2 < barsHeight) {
            std::memcpy(row, barsChroma.data(), rowBytes);
        } else {
            std::memset(row, 128, rowBytes);
        }
    }
}

bool KyvFrameSource::renderPicture(uint8_t* luma, int32_t lumaStride, uint8_t* chroma, int32_t chromaStride,
                                   int32_t width, int32_t height) const {
    // The largest central part of the picture with the frame's shape.
    int64_t cropWidth = mArgbWidth;
    int64_t cropHeight = mArgbHeight;
    // Compares the two shapes by cross multiplication, without fractions. A 4000x3000 picture for
    // a 1920x1080 frame gives 4,320,000 against 5,760,000, so the full width is kept, the height
    // becomes 2250 and top is 375.
    if (cropWidth * height > cropHeight * width) {
        cropWidth = cropHeight * width / height;
    } else {
        cropHeight = cropWidth * height / width;
    }
    // The integer division can reach 0 for a very narrow or flat frame, and the scaler needs at
    // least one pixel.
    cropWidth = std::max<int64_t>(cropWidth, 1);
    cropHeight = std::max<int64_t>(cropHeight, 1);
    const int64_t left = (mArgbWidth - cropWidth) / 2;
    const int64_t top = (mArgbHeight - cropHeight) / 2;
    const uint8_t* origin = mArgb.data() + (top * mArgbWidth + left) * 4;
    std::vector<uint8_t> scaled(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    // The source stride stays that of the whole picture, so each step down skips the columns
    // outside the crop. What libyuv calls ARGB is B, G, R, A in memory, the order decodeJpeg asked
    // for.
    if (libyuv::ARGBScale(origin, mArgbWidth * 4, static_cast<int>(cropWidth), static_cast<int>(cropHeight),
                          scaled.data(), width * 4, width, height, libyuv::kFilterBilinear) != 0) {
        return false;
    }
    return libyuv::ARGBToNV12(scaled.data(), width * 4, luma, lumaStride, chroma, chromaStride, width, height) == 0;
}

sp<KyvPixelFrameData> KyvFrameSource::render(int32_t width, int32_t height, int64_t index) const {
    sp<KyvPixelFrameData> frame = renderStill(width, height, index);
    if (frame == nullptr) return nullptr;
    // renderStill returns a frame only after finding both buffers present, so they are not tested
    // again.
    uint8_t* luma = static_cast<uint8_t*>(frame->getLumaBuffer()->getData());
    uint8_t* chroma = static_cast<uint8_t*>(frame->getChromaBuffer()->getData());
    const int32_t stride = frame->getStride();
    if (mScene == Scene::kSweep) {
        // A picture is shown as it is; the chart carries the sweeping square.
        if (mArgb.empty()) drawSquare(luma, stride, chroma, stride, width, height, index);
    } else {
        drawTexturedSquare(luma, stride, chroma, stride, width, height, texturedSquare(width, height, index));
    }
    return frame;
}

sp<KyvPixelFrameData> KyvFrameSource::renderStill(int32_t width, int32_t height, int64_t index) const {
    // NV12 has one chroma pair for each 2x2 block of luma, hence the even sizes.
    if (!mValid || width < 2 || height < 2 || (width & 1) != 0 || (height & 1) != 0) {
        KYV_LOGE("%s: cannot render %dx%d", __func__, width, height);
        return nullptr;
    }
    sp<KyvPixelFrameData> frame =
            KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, 0, KYV_COLOR_SPACE_NV12, index, width, height, width);
    if (frame == nullptr || frame->checkAndMapBuffers() != 0) return nullptr;
    sp<KyvAdvBuffer> lumaBuffer = frame->getLumaBuffer();
    sp<KyvAdvBuffer> chromaBuffer = frame->getChromaBuffer();
    if (lumaBuffer == nullptr || chromaBuffer == nullptr) return nullptr;
    uint8_t* luma = static_cast<uint8_t*>(lumaBuffer->getData());
    uint8_t* chroma = static_cast<uint8_t*>(chromaBuffer->getData());
    // The stride is read back from the frame, not assumed to be the width that was asked for.
    const int32_t stride = frame->getStride();
    if (mArgb.empty()) {
        renderChart(luma, stride, chroma, stride, width, height);
    } else if (!renderPicture(luma, stride, chroma, stride, width, height)) {
        KYV_LOGE("%s: scaling failed", __func__);
        return nullptr;
    }
    return frame;
}

}  // namespace kyv
