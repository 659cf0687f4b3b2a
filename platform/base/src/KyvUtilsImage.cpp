// KyvUtils image operations: crop, scale, rotate, the rotation crop, copies and padding.
#include "KyvUtils.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <libyuv/planar_functions.h>
#include <libyuv/rotate.h>
#include <libyuv/scale.h>
#include <libyuv/scale_uv.h>

// Crops, scales, rotates, copies, pads and draws on 8-bit 4:2:0 images, given either as raw planes
// or as frames. The public functions turn their arguments into plane sets, check them, clip the
// rectangle and pass sub-images to shared helpers such as copyImage, scaleImage and rotateImage,
// which leave most pixel work to libyuv. Copying and scaling convert between chroma layouts on the
// way, while rotation needs the same layout on both sides. The downscale functions also choose the
// output size and can write into a frame the caller hands back for reuse. The pad and draw
// functions change the image in place.
#define LOG_TAG "KyvUtils"
#include "KyvCvUtils.h"
#include "KyvLog.h"
#include "KyvNeonUtils.h"
#include "KyvQuorinFrameMetaData.h"
#include "KyvUtilsKernels.h"
#include "KyvUtilsPlanes.h"

namespace kyv {

using planes::chromaHeight;
using planes::chromaWidth;
using planes::Kyv_chromaLayout_e;
using planes::Kyv_planeSet_t;

namespace {

constexpr double kPi = 3.14159265358979323846;

// In these layouts c0 holds two-byte samples and c1 plays no part, so widths in bytes are twice
// the sample count.
bool isPairs(Kyv_chromaLayout_e layout) {
    return layout == planes::KYV_CHROMA_PAIRS_UV || layout == planes::KYV_CHROMA_PAIRS_VU;
}

// Copies or converts chroma of cw x ch samples between layouts (both present).
void convertChroma(const Kyv_planeSet_t& src, const Kyv_planeSet_t& dst, int32_t cw, int32_t ch) {
    // Equal layouts need a plain copy. For pairs the row is 2 * cw bytes in one plane, for planar
    // chroma cw bytes in each of two planes.
    if (src.layout == dst.layout) {
        if (isPairs(src.layout)) {
            libyuv::CopyPlane(src.c0, src.strideC0, dst.c0, dst.strideC0, 2 * cw, ch);
        } else {
            libyuv::CopyPlane(src.c0, src.strideC0, dst.c0, dst.strideC0, cw, ch);
            libyuv::CopyPlane(src.c1, src.strideC1, dst.c1, dst.strideC1, cw, ch);
        }
        return;
    }
    // Both sides are pairs but in opposite order, so swapping the two bytes of each sample is the
    // whole conversion.
    if (isPairs(src.layout) && isPairs(dst.layout)) {
        libyuv::SwapUVPlane(src.c0, src.strideC0, dst.c0, dst.strideC0, cw, ch);
    } else if (isPairs(src.layout)) {
        // SplitUVPlane sends the first byte of each pair to its first destination. In planar sets
        // c0 is U and c1 is V, so for a VU source the destinations are exchanged: a pair (90, 200)
        // puts 90 into c1 and 200 into c0.
        const bool uv = src.layout == planes::KYV_CHROMA_PAIRS_UV;
        libyuv::SplitUVPlane(src.c0, src.strideC0, uv ? dst.c0 : dst.c1,
                             uv ? dst.strideC0 : dst.strideC1, uv ? dst.c1 : dst.c0,
                             uv ? dst.strideC1 : dst.strideC0, cw, ch);
    } else {
        // The reverse of the split: the plane named first supplies the first byte of each pair,
        // which is c0 (U) for UV order and c1 (V) for VU order.
        const bool uv = dst.layout == planes::KYV_CHROMA_PAIRS_UV;
        libyuv::MergeUVPlane(uv ? src.c0 : src.c1, uv ? src.strideC0 : src.strideC1,
                             uv ? src.c1 : src.c0, uv ? src.strideC1 : src.strideC0, dst.c0,
                             dst.strideC0, cw, ch);
    }
}

// Copies width x height pixels of src into dst (chroma converted as needed).
void copyImage(const Kyv_planeSet_t& src, const Kyv_planeSet_t& dst, int32_t width,
               int32_t height) {
    // width and height must fit inside both images; nothing is checked here, and the callers pass
    // the smaller of the two sizes.
    libyuv::CopyPlane(src.y, src.strideY, dst.y, dst.strideY, width, height);
    if (dst.layout == planes::KYV_CHROMA_NONE) return;
    // The destination is narrowed to the copied area, so that a neutral fill does not reach the
    // chroma of pixels outside it.
    Kyv_planeSet_t d = dst;
    d.width = width;
    d.height = height;
    if (src.layout == planes::KYV_CHROMA_NONE) {
        planes::fillNeutralChroma(d);
        return;
    }
    convertChroma(src, d, chromaWidth(width), chromaHeight(height));
}

// Scales all of src into all of dst (chroma converted as needed).
void scaleImage(const Kyv_planeSet_t& src, const Kyv_planeSet_t& dst, libyuv::FilterMode filter) {
    // NV12Scale serves both pair orders, because the two bytes of a sample are scaled
    // independently and keep their places.
    if (isPairs(src.layout) && src.layout == dst.layout) {
        libyuv::NV12Scale(src.y, src.strideY, src.c0, src.strideC0, src.width, src.height, dst.y,
                          dst.strideY, dst.c0, dst.strideC0, dst.width, dst.height, filter);
        return;
    }
    if (src.layout == planes::KYV_CHROMA_PLANAR && dst.layout == planes::KYV_CHROMA_PLANAR) {
        libyuv::I420Scale(src.y, src.strideY, src.c0, src.strideC0, src.c1, src.strideC1,
                          src.width, src.height, dst.y, dst.strideY, dst.c0, dst.strideC0, dst.c1,
                          dst.strideC1, dst.width, dst.height, filter);
        return;
    }
    // From here on the layouts differ or chroma is absent on one side, so luma is scaled alone and
    // chroma is dealt with separately.
    libyuv::ScalePlane(src.y, src.strideY, src.width, src.height, dst.y, dst.strideY, dst.width,
                       dst.height, filter);
    if (dst.layout == planes::KYV_CHROMA_NONE) return;
    if (src.layout == planes::KYV_CHROMA_NONE) {
        // A luma-only source has no colour to scale, so the whole destination gets neutral chroma
        // instead of whatever its buffer held.
        planes::fillNeutralChroma(dst);
        return;
    }
    // Scale in the source's layout into a small buffer of the destination's
    // chroma size, then convert. The buffer stays with the thread, so a
    // stream of same-sized frames scales without allocating.
    const int32_t scw = chromaWidth(src.width);
    const int32_t sch = chromaHeight(src.height);
    const int32_t dcw = chromaWidth(dst.width);
    const int32_t dch = chromaHeight(dst.height);
    thread_local std::vector<uint8_t> scaled;
    // Room for both components in either layout. A 640x480 destination has 320x240 chroma samples,
    // so 153,600 bytes. The resize may move the buffer, so its address is taken only afterwards.
    scaled.resize(2 * static_cast<size_t>(dcw) * dch);
    // tmp keeps the source's layout but gets the scaled planes, so convertChroma() sees a
    // source-style image of destination size. Its width and height remain the source's, which
    // convertChroma() does not read.
    Kyv_planeSet_t tmp = src;
    if (isPairs(src.layout)) {
        libyuv::UVScale(src.c0, src.strideC0, scw, sch, scaled.data(), 2 * dcw, dcw, dch, filter);
        tmp.c0 = scaled.data();
        tmp.strideC0 = 2 * dcw;
    } else {
        uint8_t* u = scaled.data();
        // V follows U directly in the buffer: for 320x240 chroma samples it starts at byte 76,800.
        uint8_t* v = u + static_cast<size_t>(dcw) * dch;
        libyuv::ScalePlane(src.c0, src.strideC0, scw, sch, u, dcw, dcw, dch, filter);
        libyuv::ScalePlane(src.c1, src.strideC1, scw, sch, v, dcw, dcw, dch, filter);
        tmp.c0 = u;
        tmp.strideC0 = dcw;
        tmp.c1 = v;
        tmp.strideC1 = dcw;
    }
    convertChroma(tmp, dst, dcw, dch);
}

// Maps a count of clockwise quarter turns to libyuv's mode; a value other than 1, 2 or 3 means no
// turn.
libyuv::RotationMode quarterTurns(int turns) {
    switch (turns) {
        case 1: return libyuv::kRotate90;
        case 2: return libyuv::kRotate180;
        case 3: return libyuv::kRotate270;
        default: return libyuv::kRotate0;
    }
}

// Turns all of src by angle degrees clockwise about its centre into all of
// dst (same chroma layout).
void rotateImage(const Kyv_planeSet_t& src, const Kyv_planeSet_t& dst, double angle) {
    // fmod keeps the sign of the angle, so negative results are moved up: -90 becomes 270, and the
    // rest of the function sees clockwise turns from 0 upwards.
    double a = std::fmod(angle, 360.0);
    if (a < 0.0) a += 360.0;
    const double quarters = a / 90.0;
    // The remainder matters just below a full turn, where rounding gives 4 quarters, which has to
    // count as 0.
    const int turns = static_cast<int>(std::lround(quarters)) % 4;
    // The tolerance absorbs rounding in the angle, measured in quarter turns. An angle of 45 gives
    // 0.5 and is not exact; 270 gives 3 and is.
    const bool exactTurn = std::fabs(quarters - std::round(quarters)) < 1e-9;
    const bool swaps = turns % 2 == 1;
    const int32_t scw = chromaWidth(src.width);
    const int32_t sch = chromaHeight(src.height);
    const int32_t dcw = chromaWidth(dst.width);
    const int32_t dch = chromaHeight(dst.height);
    // The direct path maps pixels one to one, so the destination must have exactly the turned
    // size. A 1920x1080 source turned by 90 degrees needs 1080x1920; with another size the general
    // path below keeps the centres together.
    if (exactTurn && dst.width == (swaps ? src.height : src.width) &&
        dst.height == (swaps ? src.width : src.height)) {
        const libyuv::RotationMode mode = quarterTurns(turns);
        libyuv::RotatePlane(src.y, src.strideY, dst.y, dst.strideY, src.width, src.height, mode);
        if (isPairs(src.layout)) {
            // Without a turn the pairs are simply copied, and the rotation helper is called for 1,
            // 2 or 3 quarter turns.
            if (turns == 0) {
                libyuv::CopyPlane(src.c0, src.strideC0, dst.c0, dst.strideC0, 2 * scw, sch);
            } else {
                KyvCvUtils::rotateImageInterleavedu8(src.c0, static_cast<uint32_t>(scw),
                                                     static_cast<uint32_t>(sch),
                                                     static_cast<uint32_t>(src.strideC0), dst.c0,
                                                     static_cast<uint32_t>(dst.strideC0), turns);
            }
        } else if (src.layout == planes::KYV_CHROMA_PLANAR) {
            libyuv::RotatePlane(src.c0, src.strideC0, dst.c0, dst.strideC0, scw, sch, mode);
            libyuv::RotatePlane(src.c1, src.strideC1, dst.c1, dst.strideC1, scw, sch, mode);
        }
        return;
    }
    kernels::Kyv_rotation_t r;
    // An exact turn can arrive here when the destination size does not match. Table values are
    // used because cos(pi / 2) in floating point is a tiny non-zero number, which would shift the
    // sampling positions slightly.
    if (exactTurn) {
        static const double kCos[4] = {1.0, 0.0, -1.0, 0.0};
        static const double kSin[4] = {0.0, 1.0, 0.0, -1.0};
        r.cosA = kCos[turns];
        r.sinA = kSin[turns];
    } else {
        r.cosA = std::cos(a * kPi / 180.0);
        r.sinA = std::sin(a * kPi / 180.0);
    }
    // Both centres are given, so source and destination may differ in size. For 1920x1080 the
    // centre is (960, 540).
    r.srcCx = src.width / 2.0;
    r.srcCy = src.height / 2.0;
    r.dstCx = dst.width / 2.0;
    r.dstCy = dst.height / 2.0;
    // Luma 0 with chroma 128 is black. Chroma needs its own value, since 0 there would be a strong
    // colour.
    static const uint8_t kBlack[2] = {0, 0};
    static const uint8_t kNeutral[2] = {128, 128};
    kernels::rotatePlane(src.y, src.strideY, src.width, src.height, dst.y, dst.strideY, dst.width,
                         dst.height, 1, r, kBlack);
    if (src.layout == planes::KYV_CHROMA_NONE) return;
    // Chroma samples sit at half the luma positions: the same turn about the
    // halved centres.
    kernels::Kyv_rotation_t rc = r;
    // Only the centres change, as the angle is the same at any scale: a luma centre of (960, 540)
    // becomes (480, 270) in chroma samples.
    rc.srcCx /= 2.0;
    rc.srcCy /= 2.0;
    rc.dstCx /= 2.0;
    rc.dstCy /= 2.0;
    // Pairs go through as one plane with two bytes per sample, so U and V of a sample move
    // together.
    if (isPairs(src.layout)) {
        kernels::rotatePlane(src.c0, src.strideC0, scw, sch, dst.c0, dst.strideC0, dcw, dch, 2, rc,
                             kNeutral);
    } else {
        kernels::rotatePlane(src.c0, src.strideC0, scw, sch, dst.c0, dst.strideC0, dcw, dch, 1, rc,
                             kNeutral);
        kernels::rotatePlane(src.c1, src.strideC1, scw, sch, dst.c1, dst.strideC1, dcw, dch, 1, rc,
                             kNeutral);
    }
}

Kyv_Rect_t wholeImage(int32_t width, int32_t height) {
    Kyv_Rect_t r;
    r.width = width;
    r.height = height;
    r.right = width;
    r.bottom = height;
    return r;
}

// Fills a rectangle of a plane of samples of bytesPerSample (1 or 2) bytes.
void fillBlock(uint8_t* plane, int32_t stride, int32_t left, int32_t top, int32_t right,
               int32_t bottom, int bytesPerSample, const uint8_t sample[2]) {
    // An empty block is valid input and does nothing. fillOutside() and replicateOutside() rely on
    // this when the rectangle touches an edge of the plane.
    if (right <= left || bottom <= top) return;
    uint16_t pair = 0;
    // Copying the bytes, rather than computing a number from them, keeps sample[0] at the lower
    // address whatever the byte order of the processor.
    std::memcpy(&pair, sample, 2);
    for (int32_t y = top; y < bottom; ++y) {
        uint8_t* row = plane + static_cast<size_t>(y) * stride +
                       static_cast<size_t>(left) * bytesPerSample;
        if (bytesPerSample == 1) {
            std::memset(row, sample[0], static_cast<size_t>(right - left));
        } else {
            KyvNeonUtils::memset16(row, pair, static_cast<size_t>(right - left));
        }
    }
}

// Fills a plane (width x height samples) outside [left, right) x [top, bottom).
void fillOutside(uint8_t* plane, int32_t stride, int32_t width, int32_t height, int32_t left,
                 int32_t top, int32_t right, int32_t bottom, int bytesPerSample,
                 const uint8_t sample[2]) {
    // Top and bottom bands span the full width, and the side bands cover just the rows between
    // them, so no sample is written twice. For an 8x6 plane and [2, 6) x [1, 5) that is rows 0 and
    // 5, then columns 0-1 and 6-7 of rows 1 to 4.
    fillBlock(plane, stride, 0, 0, width, top, bytesPerSample, sample);
    fillBlock(plane, stride, 0, bottom, width, height, bytesPerSample, sample);
    fillBlock(plane, stride, 0, top, left, bottom, bytesPerSample, sample);
    fillBlock(plane, stride, right, top, width, bottom, bytesPerSample, sample);
}

// Replicates the edge samples of [left, right) x [top, bottom) over the rest
// of the plane.
void replicateOutside(uint8_t* plane, int32_t stride, int32_t width, int32_t height, int32_t left,
                      int32_t top, int32_t right, int32_t bottom, int bytesPerSample) {
    const size_t rowBytes = static_cast<size_t>(width) * bytesPerSample;
    // The sides are filled first. The rows copied up and down afterwards are then complete, which
    // gives the corners the value of the nearest corner sample. The rectangle must not be empty,
    // as right - 1 and bottom - 1 are read.
    for (int32_t y = top; y < bottom; ++y) {
        uint8_t* row = plane + static_cast<size_t>(y) * stride;
        uint8_t first[2] = {0, 0};
        uint8_t last[2] = {0, 0};
        // The arrays hold two bytes, which is the largest sample size supported here.
        std::memcpy(first, row + static_cast<size_t>(left) * bytesPerSample, bytesPerSample);
        std::memcpy(last, row + static_cast<size_t>(right - 1) * bytesPerSample, bytesPerSample);
        fillBlock(plane, stride, 0, y, left, y + 1, bytesPerSample, first);
        fillBlock(plane, stride, right, y, width, y + 1, bytesPerSample, last);
    }
    // These rows already carry their extended sides, so whole rows can be copied from them.
    const uint8_t* topRow = plane + static_cast<size_t>(top) * stride;
    const uint8_t* bottomRow = plane + static_cast<size_t>(bottom - 1) * stride;
    for (int32_t y = 0; y < top; ++y) {
        std::memcpy(plane + static_cast<size_t>(y) * stride, topRow, rowBytes);
    }
    for (int32_t y = bottom; y < height; ++y) {
        std::memcpy(plane + static_cast<size_t>(y) * stride, bottomRow, rowBytes);
    }
}

// The chroma samples that cover a clipped luma rectangle.
void chromaSpan(const Kyv_Rect_t& clipped, int32_t& left, int32_t& top, int32_t& right,
                int32_t& bottom) {
    // The start rounds down and the end rounds up, so a chroma sample shared by inside and outside
    // pixels counts as inside. Left 3 and width 4 give samples 1 to 3, which cover luma columns 2
    // to 7. Only left, top, width and height are read, not the right and bottom fields.
    left = clipped.left / 2;
    top = clipped.top / 2;
    right = (clipped.left + clipped.width + 1) / 2;
    bottom = (clipped.top + clipped.height + 1) / 2;
}

// Clip without moving the edges to even values (padding works on exact
// pixels).
bool clipExact(const Kyv_Rect_t& rect, int32_t width, int32_t height, Kyv_Rect_t& out) {
    // clipRect() gets a set with just a size and no chroma, so there is no subsampling that calls
    // for even edges.
    Kyv_planeSet_t lumaOnly;
    lumaOnly.width = width;
    lumaOnly.height = height;
    return planes::clipRect(rect, lumaOnly, out);
}

sp<KyvPixelFrameData> newFrameLike(const sp<KyvPixelFrameData>& like, int32_t colorSpace,
                                   int64_t frameId, int32_t width, int32_t height, int32_t stride) {
    // Frame type and timestamp come from like, while colour space, number and geometry come from
    // the arguments. The pixels are not filled here, and a failed creation is passed on as null,
    // which callers have to check.
    sp<KyvPixelFrameData> frame = KyvPixelFrameData::createInternal(
            KYV_BUFFER_TYPE_HEAP, like->getFrameType(), colorSpace, frameId, width, height, stride);
    if (frame != nullptr) frame->setTimestamp(like->getTimestamp());
    return frame;
}

}  // namespace

// ---- Planes.

int KyvUtils::crop420Planes(const uint8_t* srcY, int32_t srcStrideY, const uint8_t* srcUV,
                            int32_t srcStrideUV, int32_t srcWidth, int32_t srcHeight,
                            const Kyv_Rect_t& rect, uint8_t* dstY, int32_t dstStrideY,
                            uint8_t* dstUV, int32_t dstStrideUV, int32_t dstWidth,
                            int32_t dstHeight) {
    const Kyv_planeSet_t src =
            planes::fromArgs(srcY, srcStrideY, srcUV, srcStrideUV, srcWidth, srcHeight);
    const Kyv_planeSet_t dst =
            planes::fromArgs(dstY, dstStrideY, dstUV, dstStrideUV, dstWidth, dstHeight);
    Kyv_Rect_t clipped;
    // Chroma must be given on both sides or on neither. With both pointers null the call works on
    // luma alone.
    if (!planes::isValid(src) || !planes::isValid(dst) || (srcUV == nullptr) != (dstUV == nullptr) ||
        !planes::clipRect(rect, src, clipped)) {
        KYV_LOGE("%s: invalid planes or rectangle (%d,%d %dx%d in %dx%d -> %dx%d)", __func__,
                 rect.left, rect.top, rect.width, rect.height, srcWidth, srcHeight, dstWidth,
                 dstHeight);
        return KYV_INVALID_OPERATION;
    }
    // Nothing is scaled: the common size is copied to the top left corner, and the rest of the
    // destination keeps its content. A 400x300 part going to 320x320 copies 320x300 and leaves the
    // last 20 rows as they were.
    copyImage(planes::subImage(src, clipped), dst, std::min(clipped.width, dstWidth),
              std::min(clipped.height, dstHeight));
    return KYV_OK;
}

int KyvUtils::cropScale420Planes(const uint8_t* srcY, int32_t srcStrideY, const uint8_t* srcUV,
                                 int32_t srcStrideUV, int32_t srcWidth, int32_t srcHeight,
                                 const Kyv_Rect_t& rect, uint8_t* dstY, int32_t dstStrideY,
                                 uint8_t* dstUV, int32_t dstStrideUV, int32_t dstWidth,
                                 int32_t dstHeight) {
    const Kyv_planeSet_t src =
            planes::fromArgs(srcY, srcStrideY, srcUV, srcStrideUV, srcWidth, srcHeight);
    const Kyv_planeSet_t dst =
            planes::fromArgs(dstY, dstStrideY, dstUV, dstStrideUV, dstWidth, dstHeight);
    Kyv_Rect_t clipped;
    if (!planes::isValid(src) || !planes::isValid(dst) || (srcUV == nullptr) != (dstUV == nullptr) ||
        !planes::clipRect(rect, src, clipped)) {
        KYV_LOGE("%s: invalid planes or rectangle (%d,%d %dx%d in %dx%d -> %dx%d)", __func__,
                 rect.left, rect.top, rect.width, rect.height, srcWidth, srcHeight, dstWidth,
                 dstHeight);
        return KYV_INVALID_OPERATION;
    }
    // The clipped part is stretched over the entire destination, so the proportions change if the
    // two shapes differ. The box filter averages the source pixels behind each output pixel when
    // shrinking, which limits aliasing.
    scaleImage(planes::subImage(src, clipped), dst, libyuv::kFilterBox);
    return KYV_OK;
}

int KyvUtils::rotate420Planes(const uint8_t* srcY, int32_t srcStrideY, const uint8_t* srcUV,
                              int32_t srcStrideUV, int32_t srcWidth, int32_t srcHeight,
                              uint8_t* dstY, int32_t dstStrideY, uint8_t* dstUV,
                              int32_t dstStrideUV, int32_t dstWidth, int32_t dstHeight,
                              float angle) {
    const Kyv_planeSet_t src =
            planes::fromArgs(srcY, srcStrideY, srcUV, srcStrideUV, srcWidth, srcHeight);
    const Kyv_planeSet_t dst =
            planes::fromArgs(dstY, dstStrideY, dstUV, dstStrideUV, dstWidth, dstHeight);
    // A non-finite angle is refused here because rotateImage() rounds it to an integer, which has
    // no meaningful result for NaN or infinity.
    if (!planes::isValid(src) || !planes::isValid(dst) || (srcUV == nullptr) != (dstUV == nullptr) ||
        !std::isfinite(angle)) {
        KYV_LOGE("%s: invalid planes or angle (%dx%d -> %dx%d, %f)", __func__, srcWidth, srcHeight,
                 dstWidth, dstHeight, static_cast<double>(angle));
        return KYV_INVALID_OPERATION;
    }
    // The whole source is turned, and the destination's size decides how much of the result fits.
    rotateImage(src, dst, angle);
    return KYV_OK;
}

int KyvUtils::copy2D(const uint8_t* src, uint8_t* dst, int32_t srcStride, int32_t dstStride,
                     int32_t width, int32_t height) {
    // Sizes are in bytes. Heights below 1 are refused, which also matters because libyuv takes a
    // negative height as a request to flip the image.
    if (src == nullptr || dst == nullptr || width < 1 || height < 1 || srcStride < width ||
        dstStride < width) {
        KYV_LOGE("%s: invalid arguments (src=%p dst=%p %dx%d strides %d %d)", __func__, src, dst,
                 width, height, srcStride, dstStride);
        return KYV_INVALID_OPERATION;
    }
    libyuv::CopyPlane(src, srcStride, dst, dstStride, width, height);
    return KYV_OK;
}

// ---- Frames.

bool KyvUtils::crop420(const sp<KyvPixelFrameData>& source, const Kyv_Rect_t& rect,
                       const sp<KyvPixelFrameData>& destination) {
    Kyv_planeSet_t src;
    Kyv_planeSet_t dst;
    // Unlike rotate420(), the two frames may have different layouts; copyImage() converts the
    // chroma, fills it with neutral values or leaves it out.
    if (!planes::fromFrame(__func__, source, src) || !planes::fromFrame(__func__, destination, dst)) {
        return false;
    }
    Kyv_Rect_t clipped;
    if (!planes::clipRect(rect, src, clipped)) {
        KYV_LOGE("%s: rectangle (%d,%d %dx%d) has nothing inside %dx%d", __func__, rect.left,
                 rect.top, rect.width, rect.height, src.width, src.height);
        return false;
    }
    // A destination larger than the clipped part keeps its pixels to the right and below, as no
    // scaling takes place.
    copyImage(planes::subImage(src, clipped), dst, std::min(clipped.width, dst.width),
              std::min(clipped.height, dst.height));
    return true;
}

bool KyvUtils::cropScale420(const sp<KyvPixelFrameData>& source, const Kyv_Rect_t& rect,
                            const sp<KyvPixelFrameData>& destination) {
    Kyv_planeSet_t src;
    Kyv_planeSet_t dst;
    if (!planes::fromFrame(__func__, source, src) || !planes::fromFrame(__func__, destination, dst)) {
        return false;
    }
    Kyv_Rect_t clipped;
    if (!planes::clipRect(rect, src, clipped)) {
        KYV_LOGE("%s: rectangle (%d,%d %dx%d) has nothing inside %dx%d", __func__, rect.left,
                 rect.top, rect.width, rect.height, src.width, src.height);
        return false;
    }
    // The destination frame sets the output size and chroma layout; its whole area is overwritten.
    scaleImage(planes::subImage(src, clipped), dst, libyuv::kFilterBox);
    return true;
}

sp<KyvPixelFrameData> KyvUtils::scalerHQ420(const sp<KyvPixelFrameData>& source, int32_t width,
                                            int32_t height, int32_t stride,
                                            const sp<KyvPixelFrameData>& destination) {
    Kyv_planeSet_t src;
    if (!planes::fromFrame(__func__, source, src)) return nullptr;
    sp<KyvPixelFrameData> out = destination;
    // With a destination given, width, height and stride are ignored and the frame's own geometry
    // is used. Otherwise a new frame takes over the source's colour space, frame number and
    // timestamp.
    if (out == nullptr) {
        if (width < 1 || height < 1) {
            KYV_LOGE("%s: invalid size %dx%d", __func__, width, height);
            return nullptr;
        }
        // The stride is raised to the width if it is smaller, so 0 asks for tight rows: width 640
        // gives stride 640 for 0 and 704 for 704.
        out = newFrameLike(source, source->getColorSpace(), source->getFrameNumber(), width, height,
                           std::max(stride, width));
        if (out == nullptr) {
            KYV_LOGE("%s: no memory for a %dx%d frame", __func__, width, height);
            return nullptr;
        }
    }
    Kyv_planeSet_t dst;
    if (!planes::fromFrame(__func__, out, dst)) return nullptr;
    scaleImage(src, dst, libyuv::kFilterBox);
    return out;
}

namespace {

// The size downscaleImage gives a source of width x height: halved while the
// shorter side stays at least 360, rounded down to even when there is chroma.
void analysisDownscaleSize(const Kyv_planeSet_t& src, int32_t& width, int32_t& height) {
    width = src.width;
    height = src.height;
    // The test looks at the size after the next halving. 1920x1080 becomes 960x540 and stops, as
    // 270 is below 360. A frame whose shorter side is under 720 is not halved at all.
    while (std::min(width, height) / 2 >= 360) {
        width /= 2;
        height /= 2;
    }
    // Example with chroma: 4000x3000 is halved three times to 500x375, then the height drops to
    // 374. The lower bound of 2 keeps a one-pixel side from becoming 0.
    if (src.layout != planes::KYV_CHROMA_NONE) {
        width = std::max(2, width & ~1);
        height = std::max(2, height & ~1);
    }
}

// The frame a downscale of in is written into: reusable when it has exactly
// that geometry, colour space and frame type, else a new one.
sp<KyvPixelFrameData> analysisDownscaleFrame(const sp<KyvPixelFrameData>& in, int32_t colorSpace, int64_t stamp,
                                             int32_t width, int32_t height,
                                             const sp<KyvPixelFrameData>& reusable) {
    // The stride must equal the width, as in a newly made frame. A reused frame is overwritten by
    // the downscale, so the caller must no longer need its old pixels.
    if (reusable != nullptr && reusable->getWidth() == width && reusable->getHeight() == height &&
        reusable->getStride() == width && reusable->getColorSpace() == colorSpace &&
        reusable->getFrameType() == in->getFrameType()) {
        // The tags are renewed because the frame still carries those of its previous use.
        reusable->setFrameNumber(stamp);
        reusable->setTimestamp(in->getTimestamp());
        return reusable;
    }
    return newFrameLike(in, colorSpace, stamp, width, height, width);
}

// Luma rows copied and halved per strip: the strip's copy and its chroma
// (about 90 KB for 1920-pixel rows) are still in the core's cache when the
// halving reads them; much smaller strips cost more in calls than they save
// (measured by BM_CopyAndDownscale1080p). Even, so that every strip starts on
// a chroma row.
constexpr int32_t kCopyScaleStripRows = 32;

// The frame a luma halving of a downscaled frame is written into: reusable
// when it has exactly that geometry, frame type and colour space, else a new
// one; tagged with stamp and timestamp 0.
sp<KyvPixelFrameData> halfLumaFrame(const sp<KyvPixelFrameData>& of, int64_t stamp,
                                    const sp<KyvPixelFrameData>& reusable) {
    // Odd sizes round down, so the half of a 960x540 frame is 480x270.
    const int32_t width = of->getWidth() / 2;
    const int32_t height = of->getHeight() / 2;
    sp<KyvPixelFrameData> half = reusable;
    // The tight stride is a requirement here, because copyAndDownscaleImage() steps through the
    // half's rows by its width.
    if (half != nullptr && half->getWidth() == width && half->getHeight() == height &&
        half->getStride() == width && half->getFrameType() == of->getFrameType() &&
        half->getColorSpace() == of->getColorSpace()) {
        half->setFrameNumber(stamp);
        half->setTimestamp(0);
        return half;
    }
    return KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, of->getFrameType(), of->getColorSpace(), stamp,
                                             width, height, width);
}

}  // namespace

int KyvUtils::downscaleImage(sp<KyvPixelFrameData>& out, const sp<KyvPixelFrameData>& in,
                             int64_t stamp, bool semiPlanarChroma,
                             const sp<KyvPixelFrameData>& reusable) {
    Kyv_planeSet_t src;
    if (!planes::fromFrame(__func__, in, src)) return KYV_INVALID_OPERATION;
    int32_t width = 0;
    int32_t height = 0;
    analysisDownscaleSize(src, width, height);
    // Luma-only input stays luma-only whatever the flag says. With semiPlanarChroma the input's
    // colour space is kept, and otherwise the result is I420, with scaleImage() separating pairs
    // on the way.
    const int32_t colorSpace =
            src.layout == planes::KYV_CHROMA_NONE ? KYV_COLOR_SPACE_Y8
            : semiPlanarChroma                    ? in->getColorSpace()
                                                  : KYV_COLOR_SPACE_I420;
    sp<KyvPixelFrameData> frame = analysisDownscaleFrame(in, colorSpace, stamp, width, height, reusable);
    Kyv_planeSet_t dst;
    if (frame == nullptr) {
        KYV_LOGE("%s: no memory for a %dx%d frame", __func__, width, height);
        return KYV_NO_MEMORY;
    }
    if (!planes::fromFrame(__func__, frame, dst)) return KYV_NO_MEMORY;
    scaleImage(src, dst, libyuv::kFilterBox);
    // Assigned last, so a failure leaves the caller's previous frame in out, and in and out may be
    // the same variable.
    out = frame;
    return KYV_OK;
}

int KyvUtils::copyAndDownscaleImage(const sp<KyvPixelFrameData>& copy, const sp<KyvPixelFrameData>& in,
                                    sp<KyvPixelFrameData>& out, int64_t stamp,
                                    const sp<KyvPixelFrameData>& reusable, sp<KyvPixelFrameData>* half,
                                    const sp<KyvPixelFrameData>& reusableHalf) {
    // The plain -1 returns here and below come before any pixel is written, so a caller can still
    // do the copy and the downscale separately.
    if (copy == nullptr || in == nullptr || copy == in) return -1;
    const int32_t space = in->getColorSpace();
    // Copy and source must agree in size and stride because the strips are copied as runs of whole
    // rows, with the same offsets on both sides.
    if ((space != KYV_COLOR_SPACE_NV12 && space != KYV_COLOR_SPACE_NV21) || in->isChromaDownsampled() ||
        copy->getColorSpace() != space || copy->getWidth() != in->getWidth() ||
        copy->getHeight() != in->getHeight() || copy->getStride() != in->getStride()) {
        return -1;
    }
    Kyv_planeSet_t src;
    Kyv_planeSet_t cpy;
    if (!planes::fromFrame(__func__, in, src) || !planes::fromFrame(__func__, copy, cpy)) {
        return KYV_INVALID_OPERATION;
    }
    int32_t width = 0;
    int32_t height = 0;
    analysisDownscaleSize(src, width, height);
    // Strips work for exactly one halving. 1920x1080 to 960x540 qualifies, 3840x2160 does not, as
    // it ends at 960x540 too. Since the halved sides are even, the source's sides are multiples of
    // 4, so each strip has an even number of rows.
    if (width * 2 != src.width || height * 2 != src.height) return -1;
    // The frame type and timestamp are taken from copy, not from in, so copy must carry its
    // timestamp before this call.
    sp<KyvPixelFrameData> frame =
            analysisDownscaleFrame(copy, KYV_COLOR_SPACE_I420, stamp, width, height, reusable);
    Kyv_planeSet_t dst;
    if (frame == nullptr) {
        KYV_LOGE("%s: no memory for a %dx%d frame", __func__, width, height);
        return KYV_NO_MEMORY;
    }
    if (!planes::fromFrame(__func__, frame, dst)) return KYV_NO_MEMORY;
    // The luma halving of the downscale, made from each strip's rows while
    // they are in cache (rows 2y and 2y + 1 give row y, as for the strips).
    sp<KyvPixelFrameData> halfFrame;
    uint8_t* halfLuma = nullptr;
    const int32_t halfWidth = width / 2;
    const int32_t halfHeight = height / 2;
    int32_t halfRows = 0;  // rows of the half written so far
    // The half is optional. If it cannot be allocated, the call goes on and still succeeds, and
    // the caller gets a null half.
    if (half != nullptr) {
        halfFrame = halfLumaFrame(frame, stamp, reusableHalf);
        const sp<KyvAdvBuffer> luma = halfFrame != nullptr ? halfFrame->getLumaBuffer() : nullptr;
        halfLuma = luma != nullptr ? luma->getData() : nullptr;
        if (halfLuma == nullptr) {
            KYV_LOGE("%s: no memory for a %dx%d frame", __func__, halfWidth, halfHeight);
            halfFrame = nullptr;
        }
    }
    // An exact halving reads source rows 2y and 2y + 1 for output row y (and
    // chroma the same way): strips of an even number of rows give the same
    // pixels as one pass over the whole frame.
    const size_t chromaRowBytes = static_cast<size_t>(2 * chromaWidth(src.width));
    // A 1080-row frame is worked off in 33 strips of 32 rows and a last one of 24.
    for (int32_t top = 0; top < src.height; top += kCopyScaleStripRows) {
        const int32_t rows = std::min(kCopyScaleStripRows, src.height - top);
        // As a whole-frame copy does: every row with its padding but the last.
        const bool last = top + rows == src.height;
        // One offset serves both images because their strides were found equal above.
        const size_t lumaOffset = static_cast<size_t>(top) * src.strideY;
        // Padding is copied along with the rows, which allows a single memcpy per strip. The
        // frame's final row stops at the width, since the buffer need not extend beyond it. With
        // width 1920 and stride 2048, the last 24 rows take 23 * 2048 + 1920 = 49,024 bytes.
        std::memcpy(cpy.y + lumaOffset, src.y + lumaOffset,
                    static_cast<size_t>(src.strideY) * (rows - 1) +
                            (last ? static_cast<size_t>(src.width) : static_cast<size_t>(src.strideY)));
        // There is one chroma row for two luma rows, so the strip starts at chroma row top / 2.
        const int32_t chromaRows = rows / 2;
        const size_t chromaOffset = static_cast<size_t>(top / 2) * src.strideC0;
        std::memcpy(cpy.c0 + chromaOffset, src.c0 + chromaOffset,
                    static_cast<size_t>(src.strideC0) * (chromaRows - 1) +
                            (last ? chromaRowBytes : static_cast<size_t>(src.strideC0)));
        // The scaler reads the fresh copy rather than the source, as those bytes were written a
        // moment ago and are still in cache.
        const Kyv_planeSet_t from = planes::subImage(cpy, Kyv_Rect_t{0, top, src.width, rows});
        const Kyv_planeSet_t to = planes::subImage(dst, Kyv_Rect_t{0, top / 2, width, rows / 2});
        scaleImage(from, to, libyuv::kFilterBox);
        if (halfLuma != nullptr) {
            // The strip has finished (top + rows) / 2 downscaled rows, and two of them make one
            // row of the half. The first strip of 32 rows gives 16 and then 8. For 1080 rows, 33
            // strips bring 264 and the last adds 6, which makes 270.
            const int32_t rowsReady = std::min(halfHeight, (top + rows) / 2 / 2);
            if (rowsReady > halfRows) {
                // Continues at the first downscaled rows not used yet, 2 * halfRows. This writes
                // luma alone; the chroma of the half frame is not touched.
                KyvQuorinFrameMetaData::downScaleLuma2x(
                        halfLuma + static_cast<size_t>(halfRows) * halfWidth,
                        dst.y + static_cast<size_t>(2 * halfRows) * dst.strideY, dst.strideY, halfWidth,
                        rowsReady - halfRows);
                halfRows = rowsReady;
            }
        }
    }
    out = frame;
    // Callers that asked for a half must check it for null even when the result is KYV_OK.
    if (half != nullptr) *half = halfFrame;
    return KYV_OK;
}

int KyvUtils::downscaleToFitDimensions(const sp<KyvPixelFrameData>& in,
                                       const sp<KyvPixelFrameData>& out) {
    Kyv_planeSet_t src;
    Kyv_planeSet_t dst;
    if (!planes::fromFrame(__func__, in, src) || !planes::fromFrame(__func__, out, dst)) {
        return KYV_INVALID_OPERATION;
    }
    // Largest centred part of the source with the destination's aspect ratio.
    Kyv_Rect_t part = wholeImage(src.width, src.height);
    // Comparing cross products avoids dividing to get the aspect ratios, and 64 bits keep the
    // products from overflowing. A source wider in shape than the destination gives lhs > rhs and
    // loses columns; a taller one loses rows.
    const int64_t lhs = static_cast<int64_t>(src.width) * dst.height;
    const int64_t rhs = static_cast<int64_t>(src.height) * dst.width;
    if (lhs > rhs) {
        part.width = static_cast<int32_t>(rhs / dst.height);
        part.left = (src.width - part.width) / 2;
    } else if (lhs < rhs) {
        // For 4000x3000 into 1920x1080, lhs is 4,320,000 and rhs 5,760,000. The height becomes
        // 4,320,000 / 1920 = 2250, and the part starts at row (3000 - 2250) / 2 = 375.
        part.height = static_cast<int32_t>(lhs / dst.width);
        part.top = (src.height - part.height) / 2;
    }
    Kyv_Rect_t clipped;
    // With chroma the clipping can move edges to even values, so the part may differ slightly from
    // the one computed.
    if (!planes::clipRect(part, src, clipped)) {
        KYV_LOGE("%s: nothing to scale", __func__);
        return KYV_INVALID_OPERATION;
    }
    scaleImage(planes::subImage(src, clipped), dst, libyuv::kFilterBox);
    return KYV_OK;
}

bool KyvUtils::rotate420(const sp<KyvPixelFrameData>& source,
                         const sp<KyvPixelFrameData>& destination, const Kyv_Rect_t& rect,
                         float angle) {
    Kyv_planeSet_t src;
    Kyv_planeSet_t dst;
    if (!planes::fromFrame(__func__, source, src) || !planes::fromFrame(__func__, destination, dst)) {
        return false;
    }
    Kyv_Rect_t clipped;
    // The layouts must match because rotateImage() moves samples without converting them.
    if (src.layout != dst.layout || !std::isfinite(angle) || !planes::clipRect(rect, src, clipped)) {
        KYV_LOGE("%s: colour spaces %d/%d, angle %f or rectangle (%d,%d %dx%d) refused", __func__,
                 source->getColorSpace(), destination->getColorSpace(),
                 static_cast<double>(angle), rect.left, rect.top, rect.width, rect.height);
        return false;
    }
    // The part turns about its own centre, which lands on the centre of the destination. The
    // content is not scaled to fit.
    rotateImage(planes::subImage(src, clipped), dst, angle);
    return true;
}

Kyv_Rect_t KyvUtils::calcRotationCrop(float angle, const Kyv_Rect_t& full, const Kyv_Rect_t& roi,
                                      Kyv_Rect_t& scratch, bool keepAspectRatio) {
    Kyv_Rect_t crop;
    // Invalid input returns a default rectangle and leaves scratch unchanged.
    if (full.width < 1 || full.height < 1 || roi.width < 1 || roi.height < 1 ||
        !std::isfinite(angle)) {
        KYV_LOGE("%s: invalid rectangles (%dx%d, %dx%d) or angle", __func__, full.width,
                 full.height, roi.width, roi.height);
        return crop;
    }
    const double theta = static_cast<double>(angle) * kPi / 180.0;
    const double cosT = std::cos(theta);
    const double sinT = std::sin(theta);
    // Absolute values make the size formulas below hold for any quadrant; the signed values are
    // needed for moving the centre.
    const double c = std::fabs(cosT);
    const double s = std::fabs(sinT);
    const double w = roi.width;
    const double h = roi.height;
    // Centre of the region after the turn about the frame's centre.
    const double fx = full.left + full.width / 2.0;
    const double fy = full.top + full.height / 2.0;
    // The region's centre relative to the frame's centre. With y pointing down, a positive angle
    // turns clockwise: in a 1920x1080 frame, a centre at (1400, 540) has the offset (440, 0), and
    // 90 degrees move it to (960, 980).
    const double px = roi.left + w / 2.0 - fx;
    const double py = roi.top + h / 2.0 - fy;
    const double cx = fx + cosT * px - sinT * py;
    const double cy = fy + sinT * px + cosT * py;

    // Bounding box of the turned region.
    const double bw = w * c + h * s;
    // Together with bw this is the upright box around the turned region. A 400x200 region at 90
    // degrees gives 200x400.
    const double bh = w * s + h * c;
    const double fullRight = static_cast<double>(full.left) + full.width;
    const double fullBottom = static_cast<double>(full.top) + full.height;
    // Clamped on both sides, so a region turned completely out of the frame collapses to an empty
    // box on the frame's edge.
    const double sl = std::clamp(cx - bw / 2.0, static_cast<double>(full.left), fullRight);
    const double st = std::clamp(cy - bh / 2.0, static_cast<double>(full.top), fullBottom);
    const double sr = std::clamp(cx + bw / 2.0, static_cast<double>(full.left), fullRight);
    const double sb = std::clamp(cy + bh / 2.0, static_cast<double>(full.top), fullBottom);
    // Rounded outwards so that scratch covers the visible part of the region: 10.3 to 90.2 becomes
    // 10 to 91. It is filled in even if the crop below turns out empty.
    scratch.left = static_cast<int32_t>(std::floor(sl));
    scratch.top = static_cast<int32_t>(std::floor(st));
    scratch.right = static_cast<int32_t>(std::ceil(sr));
    scratch.bottom = static_cast<int32_t>(std::ceil(sb));
    scratch.width = scratch.right - scratch.left;
    scratch.height = scratch.bottom - scratch.top;

    // Size of the upright rectangle inside the turned w x h region.
    double cropW = 0.0;
    double cropH = 0.0;
    if (keepAspectRatio) {
        // The w x h shape is shrunk until its own bounding box, seen from the turned region, fits
        // into w x h. Both directions set a limit and the smaller one holds: 400x200 at 90 degrees
        // gives min(400 / 200, 200 / 400) = 0.5, so 200x100.
        const double k = std::min(w / (w * c + h * s), h / (w * s + h * c));
        cropW = k * w;
        cropH = k * h;
    } else {
        const double longSide = std::max(w, h);
        const double shortSide = std::min(w, h);
        // Picks the case where the region is so narrow that its long sides alone limit the
        // rectangle. The second test catches angles around 45 degrees, where cos2 in the other
        // branch would be close to 0. With s or c at 0 the first test fails, so the divisions by
        // them are not reached.
        if (shortSide <= 2.0 * s * c * longSide || std::fabs(s - c) < 1e-10) {
            // Touches both long sides of the turned region.
            const double half = shortSide / 2.0;
            // Which of sine and cosine belongs to which side depends on the region's longer side.
            // For 400x100 at 30 degrees, half is 50 and the result is 100 x 57.7.
            cropW = w >= h ? half / s : half / c;
            cropH = w >= h ? half / c : half / s;
        } else {
            // Here the rectangle touches all four sides, and its size solves two linear equations
            // with the determinant cos(2 * theta). For 400x300 at 10 degrees this gives about
            // 363.8 x 240.5; without a turn it gives w and h themselves.
            const double cos2 = c * c - s * s;
            cropW = (w * c - h * s) / cos2;
            cropH = (h * c - w * s) / cos2;
        }
    }
    // Keep it inside the frame around the same centre.
    const double roomX = 2.0 * std::min(cx - full.left, fullRight - cx);
    // Twice the distance to the nearer edge, because the crop stays centred. A centre 120 pixels
    // from the right edge allows a width of at most 240.
    const double roomY = 2.0 * std::min(cy - full.top, fullBottom - cy);
    // The turned centre lies on or outside the frame's edge, so no rectangle around it fits.
    if (roomX <= 0.0 || roomY <= 0.0) return Kyv_Rect_t{};
    if (keepAspectRatio) {
        // One factor for both sides keeps the proportions, and the limit of 1.0 prevents
        // enlarging. Without the aspect rule each side is cut on its own.
        const double k = std::min({1.0, roomX / cropW, roomY / cropH});
        cropW *= k;
        cropH *= k;
    } else {
        cropW = std::min(cropW, roomX);
        cropH = std::min(cropH, roomY);
    }
    // Even edges, inside the computed rectangle.
    auto evenUp = [](double v) {
        // The small tolerance stops rounding noise from costing two pixels: 100.0000001 stays 100
        // instead of going to 102. A real 100.5 becomes 101 and then 102. Adding the lowest bit
        // also moves negative odd values upwards, -3 to -2.
        const int64_t i = static_cast<int64_t>(std::ceil(v - 1e-6));
        return i + (i & 1);
    };
    auto evenDown = [](double v) {
        // The counterpart for the far edges: 7.9 becomes 7 and then 6, so the rounding shrinks the
        // crop and does not extend it.
        const int64_t i = static_cast<int64_t>(std::floor(v + 1e-6));
        return i - (i & 1);
    };
    const int64_t left = evenUp(cx - cropW / 2.0);
    const int64_t top = evenUp(cy - cropH / 2.0);
    const int64_t right = evenDown(cx + cropW / 2.0);
    const int64_t bottom = evenDown(cy + cropH / 2.0);
    // After rounding to even values a very small crop can vanish, which is reported as an empty
    // rectangle.
    if (right <= left || bottom <= top) return Kyv_Rect_t{};
    crop.left = static_cast<int32_t>(left);
    crop.top = static_cast<int32_t>(top);
    crop.width = static_cast<int32_t>(right - left);
    crop.height = static_cast<int32_t>(bottom - top);
    crop.right = static_cast<int32_t>(right);
    crop.bottom = static_cast<int32_t>(bottom);
    return crop;
}

sp<KyvPixelFrameData> KyvUtils::rotateImageY8(const sp<KyvPixelFrameData>& frame, int32_t degrees,
                                              const Kyv_Rect_t& rect) {
    Kyv_planeSet_t src;
    if (!planes::fromFrame(__func__, frame, src)) return nullptr;
    // Dropping the chroma from this local description makes clipping and sub-imaging work on luma
    // alone. The source frame itself is unchanged.
    src.layout = planes::KYV_CHROMA_NONE;
    // Brings any multiple of 90 into 0 to 3: -90 becomes 270 and then 3, 450 becomes 90 and then
    // 1. Other angles also give a number here but are refused below.
    const int32_t turns = ((degrees % 360) + 360) % 360 / 90;
    Kyv_Rect_t clipped;
    const Kyv_Rect_t whole = wholeImage(src.width, src.height);
    // A rectangle with zero width and height stands for the whole frame.
    const bool wholeFrame = rect.width == 0 && rect.height == 0;
    if (degrees % 90 != 0 || !planes::clipRect(wholeFrame ? whole : rect, src, clipped)) {
        KYV_LOGE("%s: degrees %d or rectangle (%d,%d %dx%d) refused", __func__, degrees, rect.left,
                 rect.top, rect.width, rect.height);
        return nullptr;
    }
    // A turn by 90 or 270 degrees exchanges the sides, so a 640x480 part needs a 480x640 frame.
    const bool swaps = turns % 2 == 1;
    const int32_t width = swaps ? clipped.height : clipped.width;
    const int32_t height = swaps ? clipped.width : clipped.height;
    sp<KyvPixelFrameData> out = newFrameLike(frame, KYV_COLOR_SPACE_Y8, frame->getFrameNumber(),
                                             width, height, width);
    Kyv_planeSet_t dst;
    if (out == nullptr || !planes::fromFrame(__func__, out, dst)) {
        KYV_LOGE("%s: no memory for a %dx%d frame", __func__, width, height);
        return nullptr;
    }
    const Kyv_planeSet_t part = planes::subImage(src, clipped);
    libyuv::RotatePlane(part.y, part.strideY, dst.y, dst.strideY, part.width, part.height,
                        quarterTurns(turns));
    return out;
}

// ---- Padding.

int KyvUtils::pixelPadLuma(uint8_t* luma, int32_t stride, int32_t width, int32_t height,
                           const Kyv_Rect_t& rect, uint8_t value) {
    Kyv_Rect_t c;
    if (luma == nullptr || width < 1 || height < 1 || stride < width ||
        !clipExact(rect, width, height, c)) {
        KYV_LOGE("%s: invalid plane or rectangle (%d,%d %dx%d in %dx%d)", __func__, rect.left,
                 rect.top, rect.width, rect.height, width, height);
        return KYV_INVALID_OPERATION;
    }
    // The fill helper takes two bytes; with one byte per sample it uses the first.
    const uint8_t sample[2] = {value, value};
    fillOutside(luma, stride, width, height, c.left, c.top, c.right, c.bottom, 1, sample);
    return KYV_OK;
}

int KyvUtils::pixelPadChroma(uint8_t* chroma, int32_t stride, int32_t width, int32_t height,
                             const Kyv_Rect_t& rect, uint16_t value) {
    Kyv_Rect_t c;
    // width, height and rect are in luma pixels, while the stride has to hold a two-byte pair for
    // each chroma sample.
    if (chroma == nullptr || width < 1 || height < 1 || stride < 2 * chromaWidth(width) ||
        !clipExact(rect, width, height, c)) {
        KYV_LOGE("%s: invalid plane or rectangle (%d,%d %dx%d in %dx%d)", __func__, rect.left,
                 rect.top, rect.width, rect.height, width, height);
        return KYV_INVALID_OPERATION;
    }
    int32_t l = 0, t = 0, r = 0, b = 0;
    chromaSpan(c, l, t, r, b);
    // The low byte of value comes first in memory. With 0x8070 each pair is written as 0x70, 0x80,
    // whichever component the layout puts first.
    const uint8_t sample[2] = {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8)};
    fillOutside(chroma, stride, chromaWidth(width), chromaHeight(height), l, t, r, b, 2, sample);
    return KYV_OK;
}

int KyvUtils::pixelPadLuma(const sp<KyvPixelFrameData>& frame, const Kyv_Rect_t& rect,
                           uint8_t value) {
    Kyv_planeSet_t p;
    if (!planes::fromFrame(__func__, frame, p)) return KYV_INVALID_OPERATION;
    return pixelPadLuma(p.y, p.strideY, p.width, p.height, rect, value);
}

int KyvUtils::pixelPadChroma(const sp<KyvPixelFrameData>& frame, const Kyv_Rect_t& rect,
                             uint16_t value) {
    Kyv_planeSet_t p;
    if (!planes::fromFrame(__func__, frame, p)) return KYV_INVALID_OPERATION;
    // A frame without chroma has nothing to pad, which counts as success, and the rectangle is not
    // examined.
    if (p.layout == planes::KYV_CHROMA_NONE) return KYV_OK;
    if (isPairs(p.layout)) return pixelPadChroma(p.c0, p.strideC0, p.width, p.height, rect, value);
    Kyv_Rect_t c;
    if (!clipExact(rect, p.width, p.height, c)) {
        KYV_LOGE("%s: rectangle (%d,%d %dx%d) has nothing inside", __func__, rect.left, rect.top,
                 rect.width, rect.height);
        return KYV_INVALID_OPERATION;
    }
    int32_t l = 0, t = 0, r = 0, b = 0;
    chromaSpan(c, l, t, r, b);
    // For planar chroma the same value is split over two planes: the low byte fills c0, the high
    // byte c1. The second array entry is unused with one byte per sample.
    const uint8_t u[2] = {static_cast<uint8_t>(value & 0xFF), 0};
    const uint8_t v[2] = {static_cast<uint8_t>(value >> 8), 0};
    fillOutside(p.c0, p.strideC0, chromaWidth(p.width), chromaHeight(p.height), l, t, r, b, 1, u);
    fillOutside(p.c1, p.strideC1, chromaWidth(p.width), chromaHeight(p.height), l, t, r, b, 1, v);
    return KYV_OK;
}

int KyvUtils::pixelPadFrame(const sp<KyvPixelFrameData>& frame, const Kyv_Rect_t& rect) {
    Kyv_planeSet_t p;
    if (!planes::fromFrame(__func__, frame, p)) return KYV_INVALID_OPERATION;
    Kyv_Rect_t c;
    if (!clipExact(rect, p.width, p.height, c)) {
        KYV_LOGE("%s: rectangle (%d,%d %dx%d) has nothing inside %dx%d", __func__, rect.left,
                 rect.top, rect.width, rect.height, p.width, p.height);
        return KYV_INVALID_OPERATION;
    }
    // Luma uses the exact pixel edges, whereas chroma uses the wider span from chromaSpan(), so
    // chroma samples on the rectangle's border are kept as the source for replication.
    replicateOutside(p.y, p.strideY, p.width, p.height, c.left, c.top, c.right, c.bottom, 1);
    int32_t l = 0, t = 0, r = 0, b = 0;
    chromaSpan(c, l, t, r, b);
    const int32_t cw = chromaWidth(p.width);
    const int32_t ch = chromaHeight(p.height);
    if (isPairs(p.layout)) {
        replicateOutside(p.c0, p.strideC0, cw, ch, l, t, r, b, 2);
    } else if (p.layout == planes::KYV_CHROMA_PLANAR) {
        replicateOutside(p.c0, p.strideC0, cw, ch, l, t, r, b, 1);
        replicateOutside(p.c1, p.strideC1, cw, ch, l, t, r, b, 1);
    }
    return KYV_OK;
}

// ---- Drawing.

void KyvUtils::mapColor(int32_t color, uint8_t& c0, uint8_t& c1, uint8_t& c2) {
    // Luma, V, U of the palette colours (BT.601, limited range).
    static const uint8_t kPalette[8][3] = {
            {82, 240, 90},    // red
            {145, 34, 54},    // green
            {41, 110, 240},   // blue
            {210, 146, 16},   // yellow
            {235, 128, 128},  // white
            {16, 128, 128},   // black
            {170, 16, 166},   // cyan
            {106, 222, 202},  // magenta
    };
    // An unknown colour leaves the three outputs as they were, so the caller should set them
    // beforehand.
    if (color < 0 || color >= 8) return;
    // The order is Y, V, U, which matches the byte order of an NV21 pair, so the values can go
    // straight to drawBox_NV21() as c0, c1 and c2.
    c0 = kPalette[color][0];
    c1 = kPalette[color][1];
    c2 = kPalette[color][2];
}

int KyvUtils::drawBox_NV21(uint8_t* luma, uint8_t* chroma, int32_t x, int32_t y,
                           int32_t boxWidth, int32_t boxHeight, int32_t thickness, int32_t width,
                           int32_t height, int32_t lumaStride, int32_t chromaStride, uint8_t c0,
                           uint8_t c1, uint8_t c2) {
    // x and y are not checked, since a box may lie partly or entirely outside the image. Without a
    // chroma plane only luma is drawn.
    if (luma == nullptr || width < 1 || height < 1 || lumaStride < width || boxWidth < 1 ||
        boxHeight < 1 || thickness < 1 ||
        (chroma != nullptr && chromaStride < 2 * chromaWidth(width))) {
        KYV_LOGE("%s: invalid arguments (box %d,%d %dx%d thickness %d in %dx%d)", __func__, x, y,
                 boxWidth, boxHeight, thickness, width, height);
        return KYV_INVALID_OPERATION;
    }
    // Computed in 64 bits because x + boxWidth could exceed the 32-bit range.
    const int64_t right = static_cast<int64_t>(x) + boxWidth;
    const int64_t bottom = static_cast<int64_t>(y) + boxHeight;
    // The thickness is limited to the shorter side so that a bar does not reach beyond the box. A
    // 10x6 box with thickness 20 gets 6 and is filled completely.
    const int64_t t = std::min<int64_t>(thickness, std::min(boxWidth, boxHeight));
    // Four bars: top, bottom, left, right.
    const int64_t bars[4][4] = {
            {x, y, right, y + t},
            {x, bottom - t, right, bottom},
            {x, y, x + t, bottom},
            {right - t, y, right, bottom},
    };
    const uint8_t lumaSample[2] = {c0, c0};
    const uint8_t pair[2] = {c1, c2};
    for (const auto& bar : bars) {
        // Each bar is clipped on its own, so an edge outside the image disappears instead of
        // sliding to the border. With x = -10 and thickness 4, the left bar spans -10 to -6,
        // becomes 0 to 0 and is skipped.
        const int32_t l = static_cast<int32_t>(std::clamp<int64_t>(bar[0], 0, width));
        const int32_t tp = static_cast<int32_t>(std::clamp<int64_t>(bar[1], 0, height));
        const int32_t r = static_cast<int32_t>(std::clamp<int64_t>(bar[2], 0, width));
        const int32_t b = static_cast<int32_t>(std::clamp<int64_t>(bar[3], 0, height));
        if (r <= l || b <= tp) continue;
        fillBlock(luma, lumaStride, l, tp, r, b, 1, lumaSample);
        if (chroma != nullptr) {
            // Chroma rounds outwards to whole samples, so the colour can reach one pixel past the
            // luma bar: columns 5 to 6 use samples 2 and 3, which cover columns 4 to 7.
            fillBlock(chroma, chromaStride, l / 2, tp / 2, (r + 1) / 2, (b + 1) / 2, 2, pair);
        }
    }
    return KYV_OK;
}

int KyvUtils::drawBorder_NV21(uint8_t* luma, uint8_t* chroma, int32_t thickness, int32_t width,
                              int32_t height, int32_t lumaStride, int32_t chromaStride, uint8_t c0,
                              uint8_t c1, uint8_t c2) {
    // A border is a box as large as the image, so its bars lie inside the edges and share the
    // checks and the thickness limit.
    return drawBox_NV21(luma, chroma, 0, 0, width, height, thickness, width, height, lumaStride,
                        chromaStride, c0, c1, c2);
}

}  // namespace kyv
