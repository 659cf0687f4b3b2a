// KyvUtilsPlanes: the planes of a frame as the image utilities address them (internal to libkyv-base).
#include "KyvUtilsPlanes.h"

#include <algorithm>
#include <cstring>

#include <libyuv/planar_functions.h>

// Turns a frame or a raw argument list into one plane set of pointers, strides and layout, which
// the other functions here then clip, narrow or fill. Frames are checked against their buffer
// sizes while the set is built; sets made from arguments carry no checks until isValid is called.
// A region is taken by passing a rectangle through clipRect first and its result to subImage,
// which relies on the even edges. The sets own no memory and point into the caller's buffers.
#define LOG_TAG "KyvUtils"
#include "KyvLog.h"

namespace kyv::planes {
namespace {

bool planeFits(const sp<KyvAdvBuffer>& buffer, size_t bytes) {
    return buffer != nullptr && buffer->getData() != nullptr && buffer->getSize() >= bytes;
}

}  // namespace

bool fromFrame(const char* caller, const sp<KyvPixelFrameData>& frame, Kyv_planeSet_t& out) {
    if (frame == nullptr) {
        KYV_LOGE("%s: missing frame", caller);
        return false;
    }
    // Mapping and chroma upsampling come before any geometry or pointer is read, so the values
    // below describe the buffers as they stand afterwards.
    if (frame->checkAndMapBuffers() != 0 || frame->upsampleChromaIfNeeded() != 0) {
        KYV_LOGE("%s: frame holds no usable buffers", caller);
        return false;
    }
    // Built in a local set and copied to out only on success, so a failing call leaves out as it
    // was.
    Kyv_planeSet_t p;
    p.width = frame->getWidth();
    p.height = frame->getHeight();
    p.strideY = frame->getStride();
    const int32_t colorSpace = frame->getColorSpace();
    const sp<KyvAdvBuffer> luma = frame->getLumaBuffer();
    // The height is raised to 0 here because this runs before the range check below, and a
    // negative value would turn into a huge size_t.
    const size_t lumaBytes = static_cast<size_t>(p.strideY) * static_cast<size_t>(std::max(p.height, 0));
    const size_t chromaRows = static_cast<size_t>(chromaHeight(p.height));
    if (p.width < 1 || p.height < 1 || p.strideY < p.width || !planeFits(luma, lumaBytes)) {
        KYV_LOGE("%s: frame of %dx%d stride %d has no luma plane to match", caller, p.width,
                 p.height, p.strideY);
        return false;
    }
    p.y = luma->getData();
    if (colorSpace == KYV_COLOR_SPACE_Y8) {
        p.layout = KYV_CHROMA_NONE;
        out = p;
        return true;
    }
    const sp<KyvAdvBuffer> chroma = frame->getChromaBuffer();
    switch (colorSpace) {
        case KYV_COLOR_SPACE_NV12:
        case KYV_COLOR_SPACE_NV21:
            // A break from this switch leads to the shared log line for missing or short chroma;
            // success and an unknown colour space return directly.
            if (!planeFits(chroma, static_cast<size_t>(p.strideY) * chromaRows)) break;
            p.layout = colorSpace == KYV_COLOR_SPACE_NV12 ? KYV_CHROMA_PAIRS_UV : KYV_CHROMA_PAIRS_VU;
            p.c0 = chroma->getData();
            p.strideC0 = p.strideY;
            out = p;
            return true;
        case KYV_COLOR_SPACE_I420: {
            // Both chroma planes lie one after the other in a single buffer, each with half the
            // luma stride. For 640x480 with stride 640, half is 320 and there are 240 rows, so V
            // starts at byte 76800 and the buffer needs 153600 bytes.
            const int32_t half = p.strideY / 2;
            if (half < chromaWidth(p.width) ||
                !planeFits(chroma, 2 * static_cast<size_t>(half) * chromaRows)) {
                break;
            }
            p.layout = KYV_CHROMA_PLANAR;
            p.c0 = chroma->getData();
            p.strideC0 = half;
            p.c1 = p.c0 + static_cast<size_t>(half) * chromaRows;
            p.strideC1 = half;
            out = p;
            return true;
        }
        default:
            KYV_LOGE("%s: unsupported colour space %d", caller, colorSpace);
            return false;
    }
    KYV_LOGE("%s: frame of colour space %d has no chroma plane to match", caller, colorSpace);
    return false;
}

// The const is cast away only because the set type serves inputs and outputs alike; planes that
// came from read-only memory must not be written through it. Chroma is labelled UV whatever the
// real order of the pairs, so code that depends on the order can't learn it from the layout.
Kyv_planeSet_t fromArgs(const uint8_t* y, int32_t strideY, const uint8_t* uv, int32_t strideUV,
                        int32_t width, int32_t height) {
    Kyv_planeSet_t p;
    p.y = const_cast<uint8_t*>(y);
    p.strideY = strideY;
    p.width = width;
    p.height = height;
    if (uv != nullptr) {
        p.c0 = const_cast<uint8_t*>(uv);
        p.strideC0 = strideUV;
        p.layout = KYV_CHROMA_PAIRS_UV;
    }
    return p;
}

bool isValid(const Kyv_planeSet_t& p) {
    if (p.y == nullptr || p.width < 1 || p.height < 1 || p.strideY < p.width) return false;
    switch (p.layout) {
        case KYV_CHROMA_NONE: return true;
        case KYV_CHROMA_PAIRS_UV:
        // The stride counts bytes and a pair takes two of them: a width of 5 has 3 pairs and needs
        // a stride of at least 6.
        case KYV_CHROMA_PAIRS_VU: return p.c0 != nullptr && p.strideC0 >= 2 * chromaWidth(p.width);
        case KYV_CHROMA_PLANAR:
            return p.c0 != nullptr && p.c1 != nullptr && p.strideC0 >= chromaWidth(p.width) &&
                   p.strideC1 >= chromaWidth(p.width);
    }
    // Reached only for a layout value outside the enum.
    return false;
}

bool clipRect(const Kyv_Rect_t& rect, const Kyv_planeSet_t& image, Kyv_Rect_t& out) {
    if (rect.width < 1 || rect.height < 1) return false;
    // The edges are worked out in 64 bits, since left + width of an arbitrary rectangle can exceed
    // the int32_t range.
    int64_t left = std::max<int64_t>(rect.left, 0);
    int64_t top = std::max<int64_t>(rect.top, 0);
    const int64_t right = std::min<int64_t>(static_cast<int64_t>(rect.left) + rect.width, image.width);
    const int64_t bottom = std::min<int64_t>(static_cast<int64_t>(rect.top) + rect.height, image.height);
    if (right <= left || bottom <= top) return false;
    // One chroma sample covers two luma columns and rows, so the region has to start on an even
    // position. The right and bottom edges stay put and the size grows instead: left 5 with width
    // 10 becomes left 4 with width 11.
    if (image.layout != KYV_CHROMA_NONE) {
        left &= ~int64_t{1};
        top &= ~int64_t{1};
    }
    out.left = static_cast<int32_t>(left);
    out.top = static_cast<int32_t>(top);
    out.width = static_cast<int32_t>(right - left);
    out.height = static_cast<int32_t>(bottom - top);
    // Right and bottom are exclusive, one past the last covered column and row.
    out.right = static_cast<int32_t>(right);
    out.bottom = static_cast<int32_t>(bottom);
    return true;
}

// Copies the set and moves only the pointers; strides stay those of the whole image, because the
// part still lies in its rows.
Kyv_planeSet_t subImage(const Kyv_planeSet_t& image, const Kyv_Rect_t& clipped) {
    Kyv_planeSet_t p = image;
    p.width = clipped.width;
    p.height = clipped.height;
    p.y = image.y + static_cast<size_t>(clipped.top) * image.strideY + clipped.left;
    // Halving is exact because clipRect made both edges even. With left 4 and top 2, chroma moves
    // down one row and then 4 bytes for pairs, or 2 bytes in each plane for planar.
    const size_t chromaRow = static_cast<size_t>(clipped.top / 2);
    const size_t chromaCol = static_cast<size_t>(clipped.left / 2);
    switch (image.layout) {
        case KYV_CHROMA_PAIRS_UV:
        case KYV_CHROMA_PAIRS_VU:
            p.c0 = image.c0 + chromaRow * image.strideC0 + 2 * chromaCol;
            break;
        case KYV_CHROMA_PLANAR:
            p.c0 = image.c0 + chromaRow * image.strideC0 + chromaCol;
            p.c1 = image.c1 + chromaRow * image.strideC1 + chromaCol;
            break;
        case KYV_CHROMA_NONE: break;
    }
    return p;
}

void fillNeutralChroma(const Kyv_planeSet_t& image) {
    const int32_t cw = chromaWidth(image.width);
    const int32_t ch = chromaHeight(image.height);
    switch (image.layout) {
        case KYV_CHROMA_PAIRS_UV:
        case KYV_CHROMA_PAIRS_VU:
            // Both bytes of a pair get 128, so U, V order doesn't matter; the row length is
            // therefore 2 * cw bytes.
            libyuv::SetPlane(image.c0, image.strideC0, 2 * cw, ch, 128);
            break;
        case KYV_CHROMA_PLANAR:
            libyuv::SetPlane(image.c0, image.strideC0, cw, ch, 128);
            libyuv::SetPlane(image.c1, image.strideC1, cw, ch, 128);
            break;
        case KYV_CHROMA_NONE: break;
    }
}

}  // namespace kyv::planes
