// QuorinDoF: the library's entry points.
#include "QuorinDoF.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "KyvUtils.h"
#include "libyuv/scale.h"

namespace {

// Creates and destroys the library's objects behind C entry points, and offers a plane resize and
// two dumps. Each create checks the size before it constructs anything and gives up ownership of
// the object, which the matching destroy takes back. The dumps pack the rows without padding and
// hand the bytes to the base library under a cut-down name.
constexpr int32_t kMinSide = 8;

// The last path part of a dump name, so that a name never leaves the dump folder.
std::string dumpName(const char* name, const char* suffix) {
    // A std::string must not be built from null, so null becomes an empty name.
    std::string n = name != nullptr ? name : "";
    const size_t slash = n.find_last_of('/');
    if (slash != std::string::npos) n = n.substr(slash + 1);
    // Tested after the cut, since the cut can produce these: "a/" leaves nothing and "a/.." leaves
    // "..". Both become "quorin".
    if (n.empty() || n == "." || n == "..") n = "quorin";
    return n + suffix;
}

template <typename T>
void destroy(T* object) {
    // The object is deleted when owned goes out of scope; null does nothing.
    std::unique_ptr<T> owned(object);
}

}  // namespace

extern "C" {

QuorinOpenclBuf* QuorinOpenclBuf_create() { return std::make_unique<QuorinOpenclBuf>().release(); }

void QuorinOpenclBuf_destroy(QuorinOpenclBuf* buffers) { destroy(buffers); }

QuorinDepthGlue* QuorinDepthGlue_create(int32_t width, int32_t height, int32_t mode, bool quarterScale) {
    // The same minimum of 8 that QuorinDepthGlue::run asks for, so a created object has a usable
    // size.
    if (width < kMinSide || height < kMinSide) return nullptr;
    return std::make_unique<QuorinDepthGlue>(width, height, mode, quarterScale).release();
}

void QuorinDepthGlue_destroy(QuorinDepthGlue* glue) { destroy(glue); }

int32_t resize_img(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStride, uint8_t* dst,
                   int32_t dstWidth, int32_t dstHeight, int32_t dstStride) {
    // libyuv reads a negative height as a flip; sizes below 1 are refused here, so the result is
    // never mirrored.
    if (src == nullptr || dst == nullptr || srcWidth < 1 || srcHeight < 1 || dstWidth < 1 || dstHeight < 1 ||
        srcStride < srcWidth || dstStride < dstWidth) {
        return -1;
    }
    libyuv::ScalePlane(src, srcStride, srcWidth, srcHeight, dst, dstStride, dstWidth, dstHeight, libyuv::kFilterBox);
    return 0;
}

void dump_frame(const char* name, const uint8_t* data, int32_t width, int32_t height, int32_t stride) {
    if (data == nullptr || width < 1 || height < 1 || stride < width) return;
    std::vector<uint8_t> bytes(static_cast<size_t>(width) * height);
    for (int32_t y = 0; y < height; ++y) {
        // Copies width bytes from each row, so the dump is exactly width x height bytes whatever
        // the stride.
        std::copy_n(data + static_cast<size_t>(y) * stride, width, bytes.begin() + static_cast<ptrdiff_t>(y) * width);
    }
    kyv::KyvUtils::dumpBinaryData(dumpName(name, ".y"), bytes.data(), bytes.size());
}

// Both planes share one stride. A frame of 160 x 120 gives 19200 luma bytes followed by 9600 of
// interleaved chroma.
void dump_yuv(const char* name, const uint8_t* luma, const uint8_t* chroma, int32_t width, int32_t height,
              int32_t stride) {
    if (luma == nullptr || chroma == nullptr || width < 2 || height < 2 || stride < width) return;
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(width) * height * 3 / 2);
    for (int32_t y = 0; y < height; ++y) {
        bytes.insert(bytes.end(), luma + static_cast<size_t>(y) * stride, luma + static_cast<size_t>(y) * stride + width);
    }
    // Chroma has half the rows; with an odd height the last luma row has none of its own.
    for (int32_t y = 0; y < height / 2; ++y) {
        bytes.insert(bytes.end(), chroma + static_cast<size_t>(y) * stride,
                     chroma + static_cast<size_t>(y) * stride + width);
    }
    kyv::KyvUtils::dumpBinaryData(dumpName(name, ".nv12"), bytes.data(), bytes.size());
}

DualCamEffectIntf* dualCamEffectIntf_create(int32_t width, int32_t height, int32_t blurStrength) {
    // The extra arguments are fixed here, and the size checks are left to createEx.
    return dualCamEffectIntf_createEx(width, height, blurStrength, false, 1, 1);
}

DualCamEffectIntf* dualCamEffectIntf_createEx(int32_t width, int32_t height, int32_t blurStrength,
                                              bool disparityPositive, int32_t option1, int32_t option2) {
    // Sides must be even because the effect handles chroma in 2 x 2 pixel blocks; 7 x 240 gives
    // null.
    if (width < kMinSide || height < kMinSide || width % 2 != 0 || height % 2 != 0) return nullptr;
    return std::make_unique<DualCamEffectIntf>(width, height, blurStrength, disparityPositive, option1, option2)
            .release();
}

void dualCamEffectIntf_destroy(DualCamEffectIntf* effect) { destroy(effect); }

QuorinDepthSceneIntf* QuorinDepthSceneIntf_create(int32_t width, int32_t height) {
    if (width < kMinSide || height < kMinSide) return nullptr;
    return std::make_unique<QuorinDepthSceneIntf>(width, height).release();
}

void QuorinDepthSceneIntf_destroy(QuorinDepthSceneIntf* scene) { destroy(scene); }

}  // extern "C"
