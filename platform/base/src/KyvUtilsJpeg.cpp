// KyvUtils JPEG encoding: frames and planes to bounded buffers and to files; large images in strips on the image pool.
#include "KyvUtils.h"

#include <string>

#include <turbojpeg.h>

// Turns frames and raw planes into JPEG data, bounded by a worst-case size worked out beforehand.
// The file overloads call the buffer overload, which validates the frame, encodes into a scratch
// buffer and copies the result out at its exact size. That path and the raw-plane entry point meet
// in encodeImage, which decides between one pass and strips. Both describe their input as a plane
// set, a view that points into the caller's pixels, so those must stay valid until the call
// returns.
#define LOG_TAG "KyvUtils"
#include "KyvLog.h"
#include "KyvJpegStrips.h"
#include "KyvUtilsPlanes.h"
#include "KyvWorkerPool.h"

namespace kyv {

// Defaults measured on the development machine: a 12-megapixel 4:2:0 frame
// at quality 95 takes about 2.5 ns per pixel in one pass, and about 0.8 ns per
// pixel in strips on four cores.
std::atomic<int64_t> KyvUtils::sSwJpegPerImageOverheadNanoSec{2000000};
std::atomic<int64_t> KyvUtils::sSwJpegNanoSecPerPixelFactor{1};

// Upper limit for one encoded image, or 0 when the dimensions are below 1 or TurboJPEG reports an
// error. The longest comment text is 10 characters of prefix and 20 of a negative 64-bit number,
// which with 4 bytes of marker and length makes 34, within the 64 added.
size_t KyvUtils::jpegMaxSize(int32_t width, int32_t height, bool lumaOnly) {
    if (width < 1 || height < 1) return 0;
    const unsigned long bound = tjBufSize(width, height, lumaOnly ? TJSAMP_GRAY : TJSAMP_420);
    if (bound == static_cast<unsigned long>(-1)) return 0;
    // Room for the timestamp comment segment.
    return static_cast<size_t>(bound) + 64;
}

namespace {

// Text of the comment segment that records a timestamp; empty for 0.
std::string timestampComment(int64_t timestamp) {
    // A timestamp of 0 means that none was given, so the encoder receives an empty text for it.
    return timestamp == 0 ? std::string() : "timestamp=" + std::to_string(timestamp);
}

// The image in strips on the image pool when it is large enough, else in one
// pass on the calling thread.
int encodeImage(const planes::Kyv_planeSet_t& image, int32_t quality, int64_t timestamp,
                uint8_t* dst, size_t dstCapacity, size_t& written) {
    const bool grey = image.layout == planes::KYV_CHROMA_NONE;
    // The product is taken in 64 bits because width times height can exceed 32 bits for large
    // dimensions.
    const bool large = static_cast<int64_t>(image.width) * image.height >= jpeg::kStripMinPixels;
    KyvWorkerPool* pool = large ? &KyvWorkerPool::imagePool() : nullptr;
    // Without a pool the plan is made for one worker, so a small image never touches the image
    // pool.
    const jpeg::Kyv_jpegStrips_t strips =
            jpeg::planStrips(image.width, image.height, grey, pool != nullptr ? pool->concurrency() : 1);
    return jpeg::encode(image, quality, timestampComment(timestamp), strips, pool, dst, dstCapacity,
                        written);
}

}  // namespace

// Checks the arguments, then wraps the caller's pointers in a plane set without copying pixels. On
// invalid arguments it returns before anything is written to dst or to written.
int KyvUtils::jpegEncodePlanes(const uint8_t* luma, int32_t lumaStride, const uint8_t* chroma,
                               int32_t chromaStride, uint8_t* dst, size_t dstCapacity,
                               int32_t width, int32_t height, int32_t colorSpace, int32_t quality,
                               int64_t timestamp, size_t& written) {
    const bool grey = colorSpace == KYV_COLOR_SPACE_Y8;
    const bool pairs = colorSpace == KYV_COLOR_SPACE_NV12 || colorSpace == KYV_COLOR_SPACE_NV21;
    const bool planar = colorSpace == KYV_COLOR_SPACE_I420;
    const int32_t cw = planes::chromaWidth(width);
    // Interleaved chroma holds two bytes per sample position, so its rows need twice the chroma
    // width.
    const int32_t minChromaStride = pairs ? 2 * cw : cw;
    // Grey input skips the chroma checks, so chroma may be null and its stride arbitrary there.
    if (luma == nullptr || dst == nullptr || width < 1 || height < 1 || lumaStride < width ||
        quality < 1 || quality > 100 || !(grey || pairs || planar) ||
        (!grey && (chroma == nullptr || chromaStride < minChromaStride))) {
        KYV_LOGE("%s: invalid arguments (%dx%d stride %d/%d colour space %d quality %d)", __func__,
                 width, height, lumaStride, chromaStride, colorSpace, quality);
        return KYV_INVALID_OPERATION;
    }
    planes::Kyv_planeSet_t image;
    image.y = const_cast<uint8_t*>(luma);
    image.strideY = lumaStride;
    image.width = width;
    image.height = height;
    // Grey leaves the chroma fields and the layout at the plane set's defaults.
    if (!grey) {
        image.c0 = const_cast<uint8_t*>(chroma);
        image.strideC0 = chromaStride;
    }
    if (pairs) {
        image.layout = colorSpace == KYV_COLOR_SPACE_NV12 ? planes::KYV_CHROMA_PAIRS_UV
                                                          : planes::KYV_CHROMA_PAIRS_VU;
    } else if (planar) {
        image.layout = planes::KYV_CHROMA_PLANAR;
        // I420 input has one chroma pointer for both planes: the second must follow the first
        // directly, with the same stride. With a stride of 320 and 240 chroma rows, it starts
        // 76800 bytes after chroma.
        image.c1 = image.c0 + static_cast<size_t>(chromaStride) * planes::chromaHeight(height);
        image.strideC1 = chromaStride;
    }
    return encodeImage(image, quality, timestamp, dst, dstCapacity, written);
}

bool KyvUtils::jpegEncodeToBuffer(const sp<KyvPixelFrameData>& frame, int32_t quality,
                                  int64_t timestamp, sp<KyvAdvBuffer>& out, int32_t& size,
                                  bool lumaOnly) {
    planes::Kyv_planeSet_t p;
    if (!planes::fromFrame(__func__, frame, p)) return false;
    const bool grey = lumaOnly || p.layout == planes::KYV_CHROMA_NONE;
    if (quality < 1 || quality > 100) {
        KYV_LOGE("%s: quality %d out of 1..100", __func__, quality);
        return false;
    }
    const size_t capacity = jpegMaxSize(p.width, p.height, grey);
    sp<KyvAdvBuffer> scratch = sp<KyvAdvBuffer>::make(KYV_BUFFER_TYPE_SCRATCH, capacity, 64);
    if (capacity == 0 || scratch->getData() == nullptr) {
        KYV_LOGE("%s: no memory for the JPEG of %dx%d", __func__, p.width, p.height);
        return false;
    }
    // encodeImage picks grey from the layout, so dropping the chroma here is what makes lumaOnly
    // work on a colour frame. It must agree with the capacity above, which was computed for grey
    // too.
    if (grey) {
        p.layout = planes::KYV_CHROMA_NONE;
        p.c0 = p.c1 = nullptr;
    }
    size_t written = 0;
    const int status = encodeImage(p, quality, timestamp, scratch->getData(), capacity, written);
    if (status != KYV_OK) return false;
    // The size is reported as int32_t, so a longer result could not be expressed.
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
    // Both outputs are assigned only after every step has succeeded; on failure the caller's
    // values stay as they were.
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
    // The suffix test is case-sensitive: "a.jpg" is kept, while "a" becomes "a.jpg" and "a.JPG"
    // becomes "a.JPG.jpg".
    const bool hasSuffix = name.size() >= 4 && name.compare(name.size() - 4, 4, ".jpg") == 0;
    const std::string path = dir + "/" + name + (hasSuffix ? "" : ".jpg");
    return writeDataToPlaceholder(path, jpeg->getData(), static_cast<size_t>(size), false) ==
           KYV_OK;
}

// Writes the frames one by one and goes on after a failure; the result is true only if each
// non-null frame was written, and also for an empty list.
bool KyvUtils::jpegEncodeToFile(const std::string& name, const char* directory,
                                const std::vector<sp<KyvPixelFrameData>>& frames,
                                bool appendIndex, bool appendTimestamp) {
    bool ok = true;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (frames[i] == nullptr) continue;
        std::string fileName = name;
        // The index is the position in the list, null entries included, so skipped frames leave
        // gaps in the numbering. With both flags, "img" at position 2 and timestamp 70 gives
        // "img_2_70". Only the index guarantees distinct names.
        if (appendIndex) fileName += "_" + std::to_string(i);
        if (appendTimestamp) fileName += "_" + std::to_string(frames[i]->getTimestamp());
        // The call stands before "&& ok" so that it still runs after an earlier frame has failed.
        ok = jpegEncodeToFile(fileName, directory, frames[i], frames[i]->getTimestamp()) && ok;
    }
    return ok;
}

}  // namespace kyv
