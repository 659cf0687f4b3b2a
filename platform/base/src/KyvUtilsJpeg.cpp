// KyvUtils JPEG encoding: frames and planes to bounded buffers and to files, through the TurboJPEG API.
#include "KyvUtils.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <libyuv/planar_functions.h>
#include <turbojpeg.h>

#define LOG_TAG "KyvUtils"
#include "KyvLog.h"
#include "KyvUtilsPlanes.h"

namespace kyv {

// Defaults measured on the development machine: a 12-megapixel 4:2:0 frame
// at quality 95 takes about 5 ns per pixel.
std::atomic<int64_t> KyvUtils::sSwJpegPerImageOverheadNanoSec{2000000};
std::atomic<int64_t> KyvUtils::sSwJpegNanoSecPerPixelFactor{5};

namespace {

// Text of the comment segment that records a timestamp; empty for 0.
std::string timestampComment(int64_t timestamp) {
    return timestamp == 0 ? std::string() : "timestamp=" + std::to_string(timestamp);
}

// The compressor handle, released on every path.
class KyvTjCompressor {
public:
    KyvTjCompressor() : mHandle(tjInitCompress()) {}
    ~KyvTjCompressor() {
        if (mHandle != nullptr) tjDestroy(mHandle);
    }
    KyvTjCompressor(const KyvTjCompressor&) = delete;
    KyvTjCompressor& operator=(const KyvTjCompressor&) = delete;
    tjhandle get() const { return mHandle; }

private:
    tjhandle mHandle;
};

}  // namespace

size_t KyvUtils::jpegMaxSize(int32_t width, int32_t height, bool lumaOnly) {
    if (width < 1 || height < 1) return 0;
    const unsigned long bound = tjBufSize(width, height, lumaOnly ? TJSAMP_GRAY : TJSAMP_420);
    if (bound == static_cast<unsigned long>(-1)) return 0;
    // Room for the timestamp comment segment.
    return static_cast<size_t>(bound) + 64;
}

int KyvUtils::jpegEncodePlanes(const uint8_t* luma, int32_t lumaStride, const uint8_t* chroma,
                               int32_t chromaStride, uint8_t* dst, size_t dstCapacity,
                               int32_t width, int32_t height, int32_t colorSpace, int32_t quality,
                               int64_t timestamp, size_t& written) {
    const bool grey = colorSpace == KYV_COLOR_SPACE_Y8;
    const bool pairs = colorSpace == KYV_COLOR_SPACE_NV12 || colorSpace == KYV_COLOR_SPACE_NV21;
    const bool planar = colorSpace == KYV_COLOR_SPACE_I420;
    const int32_t cw = planes::chromaWidth(width);
    const int32_t ch = planes::chromaHeight(height);
    const int32_t minChromaStride = pairs ? 2 * cw : cw;
    if (luma == nullptr || dst == nullptr || width < 1 || height < 1 || lumaStride < width ||
        quality < 1 || quality > 100 || !(grey || pairs || planar) ||
        (!grey && (chroma == nullptr || chromaStride < minChromaStride))) {
        KYV_LOGE("%s: invalid arguments (%dx%d stride %d/%d colour space %d quality %d)", __func__,
                 width, height, lumaStride, chromaStride, colorSpace, quality);
        return KYV_IMAGE_INVALID;
    }
    const std::string comment = timestampComment(timestamp);
    // SOI, then the comment segment (marker, 16-bit length, text); the
    // encoder writes its own SOI where the segment ends and we overwrite it.
    const size_t extra = comment.empty() ? 0 : 4 + comment.size();

    const unsigned char* planePtrs[3] = {luma, nullptr, nullptr};
    int strides[3] = {lumaStride, 0, 0};
    sp<KyvAdvBuffer> evenLuma;
    if (!grey && ((width | height) & 1) != 0) {
        // For 4:2:0 the encoder reads the luma plane rounded up to an even
        // width and height; give it a copy with the last column and row
        // repeated rather than let it read past the plane.
        const int32_t pw = width + (width & 1);
        const int32_t ph = height + (height & 1);
        evenLuma = sp<KyvAdvBuffer>::make(KYV_BUFFER_TYPE_SCRATCH,
                                          static_cast<size_t>(pw) * ph, 64);
        if (evenLuma->getData() == nullptr) {
            KYV_LOGE("%s: no memory to pad the luma of %dx%d", __func__, width, height);
            return KYV_IMAGE_NO_MEMORY;
        }
        uint8_t* padded = evenLuma->getData();
        for (int32_t y = 0; y < ph; ++y) {
            const uint8_t* row = luma + static_cast<size_t>(std::min(y, height - 1)) * lumaStride;
            uint8_t* out = padded + static_cast<size_t>(y) * pw;
            std::memcpy(out, row, static_cast<size_t>(width));
            if (pw != width) out[width] = row[width - 1];
        }
        planePtrs[0] = padded;
        strides[0] = pw;
    }
    sp<KyvAdvBuffer> split;
    if (pairs) {
        // The encoder takes separate chroma planes; split the pairs into a
        // pooled scratch buffer.
        const size_t planeBytes = static_cast<size_t>(cw) * ch;
        split = sp<KyvAdvBuffer>::make(KYV_BUFFER_TYPE_SCRATCH, 2 * planeBytes, 64);
        if (split->getData() == nullptr) {
            KYV_LOGE("%s: no memory to split the chroma of %dx%d", __func__, width, height);
            return KYV_IMAGE_NO_MEMORY;
        }
        uint8_t* u = split->getData();
        uint8_t* v = u + planeBytes;
        if (colorSpace == KYV_COLOR_SPACE_NV12) {
            libyuv::SplitUVPlane(chroma, chromaStride, u, cw, v, cw, cw, ch);
        } else {
            libyuv::SplitUVPlane(chroma, chromaStride, v, cw, u, cw, cw, ch);
        }
        planePtrs[1] = u;
        planePtrs[2] = v;
        strides[1] = strides[2] = cw;
    } else if (planar) {
        planePtrs[1] = chroma;
        planePtrs[2] = chroma + static_cast<size_t>(chromaStride) * ch;
        strides[1] = strides[2] = chromaStride;
    }

    // With TJFLAG_NOREALLOC the encoder takes the destination to hold
    // tjBufSize() bytes whatever size it is given, so it writes straight into
    // the caller's buffer only when that is large enough, and otherwise into
    // a scratch buffer from which the result is copied if it fits.
    const int subsamp = grey ? TJSAMP_GRAY : TJSAMP_420;
    const unsigned long bound = tjBufSize(width, height, subsamp);
    if (bound == static_cast<unsigned long>(-1)) {
        KYV_LOGE("%s: no size bound for %dx%d", __func__, width, height);
        return KYV_IMAGE_INVALID;
    }
    uint8_t* out = dst;
    sp<KyvAdvBuffer> scratch;
    if (dstCapacity < extra + bound) {
        scratch = sp<KyvAdvBuffer>::make(KYV_BUFFER_TYPE_SCRATCH, extra + bound, 64);
        if (scratch->getData() == nullptr) {
            KYV_LOGE("%s: no memory for the JPEG of %dx%d", __func__, width, height);
            return KYV_IMAGE_NO_MEMORY;
        }
        out = scratch->getData();
    }
    KyvTjCompressor compressor;
    if (compressor.get() == nullptr) {
        KYV_LOGE("%s: encoder unavailable: %s", __func__, tjGetErrorStr2(nullptr));
        return KYV_IMAGE_FAILED;
    }
    unsigned char* jpeg = out + extra;
    unsigned long jpegSize = bound;
    const int rc = tjCompressFromYUVPlanes(compressor.get(), planePtrs, width, strides, height,
                                           subsamp, &jpeg, &jpegSize, quality, TJFLAG_NOREALLOC);
    if (rc != 0 || jpeg != out + extra || jpegSize > bound) {
        KYV_LOGE("%s: encoding %dx%d failed: %s", __func__, width, height,
                 tjGetErrorStr2(compressor.get()));
        return KYV_IMAGE_FAILED;
    }
    const size_t total = static_cast<size_t>(jpegSize) + extra;
    if (total > dstCapacity) {
        KYV_LOGE("%s: JPEG of %zu bytes does not fit the buffer of %zu", __func__, total,
                 dstCapacity);
        return KYV_IMAGE_FAILED;
    }
    if (extra != 0) {
        const size_t segmentLength = 2 + comment.size();
        out[0] = 0xFF;
        out[1] = 0xD8;
        out[2] = 0xFF;
        out[3] = 0xFE;
        out[4] = static_cast<uint8_t>(segmentLength >> 8);
        out[5] = static_cast<uint8_t>(segmentLength & 0xFF);
        std::memcpy(out + 6, comment.data(), comment.size());
    }
    if (out != dst) std::memcpy(dst, out, total);
    written = total;
    return KYV_IMAGE_OK;
}

bool KyvUtils::jpegEncodeToBuffer(const sp<KyvPixelFrameData>& frame, int32_t quality,
                                  int64_t timestamp, sp<KyvAdvBuffer>& out, int32_t& size,
                                  bool lumaOnly) {
    planes::Kyv_planeSet_t p;
    if (!planes::fromFrame(__func__, frame, p)) return false;
    const bool grey = lumaOnly || p.layout == planes::KYV_CHROMA_NONE;
    const int32_t colorSpace = grey ? KYV_COLOR_SPACE_Y8 : frame->getColorSpace();
    const size_t capacity = jpegMaxSize(p.width, p.height, grey);
    sp<KyvAdvBuffer> scratch = sp<KyvAdvBuffer>::make(KYV_BUFFER_TYPE_SCRATCH, capacity, 64);
    if (capacity == 0 || scratch->getData() == nullptr) {
        KYV_LOGE("%s: no memory for the JPEG of %dx%d", __func__, p.width, p.height);
        return false;
    }
    size_t written = 0;
    const int status = jpegEncodePlanes(p.y, p.strideY, p.c0, p.strideC0, scratch->getData(),
                                        capacity, p.width, p.height, colorSpace, quality, timestamp,
                                        written);
    if (status != KYV_IMAGE_OK) return false;
    if (written > static_cast<size_t>(INT32_MAX)) {
        KYV_LOGE("%s: JPEG of %zu bytes is too large", __func__, written);
        return false;
    }
    // Hand out a buffer of exactly the encoded size; the scratch goes back to
    // the pool for the next frame.
    sp<KyvAdvBuffer> result = sp<KyvAdvBuffer>::make(KYV_BUFFER_TYPE_HEAP, written, 0);
    if (result->getData() == nullptr || result->copyBuffer(scratch->getData(), written, 0) != 0) {
        KYV_LOGE("%s: no memory for a JPEG of %zu bytes", __func__, written);
        return false;
    }
    out = result;
    size = static_cast<int32_t>(written);
    return true;
}

bool KyvUtils::jpegEncodeToFile(const std::string& name, const char* directory,
                                const sp<KyvPixelFrameData>& frame, int64_t timestamp) {
    if (name.empty() || frame == nullptr) {
        KYV_LOGE("%s: missing name or frame", __func__);
        return false;
    }
    sp<KyvAdvBuffer> jpeg;
    int32_t size = 0;
    if (!jpegEncodeToBuffer(frame, 95, timestamp, jpeg, size, false)) return false;
    const std::string dir = directory != nullptr ? std::string(directory) : getDumpDirectory();
    const bool hasSuffix = name.size() >= 4 && name.compare(name.size() - 4, 4, ".jpg") == 0;
    const std::string path = dir + "/" + name + (hasSuffix ? "" : ".jpg");
    return writeDataToPlaceholder(path, jpeg->getData(), static_cast<size_t>(size), false) ==
           KYV_IMAGE_OK;
}

bool KyvUtils::jpegEncodeToFile(const std::string& name, const char* directory,
                                const std::vector<sp<KyvPixelFrameData>>& frames,
                                bool appendIndex, bool appendTimestamp) {
    bool ok = true;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (frames[i] == nullptr) continue;
        std::string fileName = name;
        if (appendIndex) fileName += "_" + std::to_string(i);
        if (appendTimestamp) fileName += "_" + std::to_string(frames[i]->getTimestamp());
        ok = jpegEncodeToFile(fileName, directory, frames[i], frames[i]->getTimestamp()) && ok;
    }
    return ok;
}

}  // namespace kyv
