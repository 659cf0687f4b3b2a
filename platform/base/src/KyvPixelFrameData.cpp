// KyvPixelFrameData: frame creation, plane copies, chroma down-sampling, file cache, live counts.
#define LOG_TAG "KyvPixelFrameData"
#include "KyvPixelFrameData.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstring>
#include <utility>

#include <libyuv/planar_functions.h>

#include "KyvLog.h"
#include "KyvPoolAllocator.h"
#include "KyvRegularFile.h"
#include "KyvTime.h"
#include "KyvUtilsKernels.h"

namespace kyv {

// The pixels of a frame, shared by its holder copies together with the state
// that describes their layout.
struct KyvPixelFrameData::Planes {
    sp<KyvAdvBuffer> luma;
    sp<KyvAdvBuffer> chroma;  // null for Y8
    // Kept with the pixels and not in the frame, so when one holder copy re-samples the chroma,
    // the others see the new layout at once.
    std::atomic<bool> chromaDownsampled{false};
    std::mutex pixelLock;  // serialises re-sampling, caching and copies of these pixels
    sp<RefBase> owner;     // keeps external planes valid; null for our own memory
};

// One live frame of a camera in mRingBufTrackCnt; shared by holder copies.
struct KyvPixelFrameData::TrackToken {
    explicit TrackToken(std::string id);
    ~TrackToken();
    TrackToken(const TrackToken&) = delete;
    TrackToken& operator=(const TrackToken&) = delete;

    const std::string cameraId;
    // The camera's generation when this token was counted. The destructor compares it with the
    // current one to learn whether a reset has since wiped that count.
    uint64_t generation = 0;
};

// The file that holds a cached frame's pixels.
struct KyvPixelFrameData::CacheFile {
    std::string path;
    int32_t fileStride = 0;
    // Start of the luma rows. Chroma follows directly, at offset + fileStride * height, the order
    // in which cacheBuffers writes and uncacheBuffers reads.
    int64_t offset = 0;
    bool owned = false;  // written by cacheBuffers: removed after restore or with the frame
};

// Guards mRingBufTrackCnt and gTrackGenerations together. Tokens are created while a frame's mLock
// is held, so the order is mLock first and then this one; code holding this mutex must not lock a
// frame.
std::mutex KyvPixelFrameData::mRBT_Mutex;
std::map<std::string, int16_t> KyvPixelFrameData::mRingBufTrackCnt;

namespace {

// Generation of each camera's count, bumped by a reset (under mRBT_Mutex).
std::map<std::string, uint64_t> gTrackGenerations;

bool isFourTwoZero(int32_t colorSpace) {
    return colorSpace == KYV_COLOR_SPACE_NV21 || colorSpace == KYV_COLOR_SPACE_NV12 ||
           colorSpace == KYV_COLOR_SPACE_I420;
}

// Chroma dimensions of a 4:2:0 frame: pairs (or samples) per row and rows,
// full or down-sampled.
struct ChromaSize {
    int32_t width;
    int32_t height;
};

// Rounds up so that an odd last column or row keeps its chroma: a 5x3 frame has 3x2 chroma
// samples.
ChromaSize fullChroma(const Kyv_buffer2DParams_t& p) { return {(p.width + 1) / 2, (p.height + 1) / 2}; }

ChromaSize reducedChroma(const Kyv_buffer2DParams_t& p) {
    // Halves the already rounded size and rounds up again: 5x3 gives 3x2 in full and 2x1 when
    // reduced.
    ChromaSize full = fullChroma(p);
    return {(full.width + 1) / 2, (full.height + 1) / 2};
}

// Copies rows of rowBytes; one block copy when both strides are equal.
void copyRows(const uint8_t* src, int32_t srcStride, uint8_t* dst, int32_t dstStride,
              int32_t rowBytes, int32_t rows) {
    if (rows <= 0 || rowBytes <= 0) return;
    if (srcStride == dstStride) {
        // The last row is copied without its padding, since a plane may end right after its last
        // pixel. With stride 8, rowBytes 6 and 3 rows this is 8 * 2 + 6 = 22 bytes, not 24.
        // Padding between rows is copied along.
        std::memcpy(dst, src, static_cast<size_t>(srcStride) * (rows - 1) + rowBytes);
        return;
    }
    libyuv::CopyPlane(src, srcStride, dst, dstStride, rowBytes, rows);
}

// Chroma of an I420 frame: U plane then V plane, each of stride / 2.
int32_t planarStride(int32_t stride) { return stride / 2; }

// Converts or copies chroma of size (cw, ch) between layouts.
void copyChroma(int32_t srcSpace, const uint8_t* src, int32_t srcStride, int32_t dstSpace,
                uint8_t* dst, int32_t dstStride, ChromaSize size, int32_t fullRows) {
    // size is the part that holds valid samples, full or reduced, while fullRows is always the
    // unreduced row count, because it fixes where the V plane of an I420 frame begins.
    const int32_t cw = size.width;
    const int32_t ch = size.height;
    if (srcSpace == dstSpace) {
        if (srcSpace == KYV_COLOR_SPACE_I420) {
            const int32_t ss = planarStride(srcStride);
            const int32_t ds = planarStride(dstStride);
            copyRows(src, ss, dst, ds, cw, ch);
            // V stays at its full-size position even when only the reduced rows are copied: with
            // stride 8 and height 6 it starts at 4 * 3 = 12 bytes, whether ch is 3 or 2.
            copyRows(src + static_cast<size_t>(ss) * fullRows, ss,
                     dst + static_cast<size_t>(ds) * fullRows, ds, cw, ch);
        } else {
            // Interleaved chroma has two bytes per pair, so a row is twice the pair count.
            copyRows(src, srcStride, dst, dstStride, 2 * cw, ch);
        }
        return;
    }
    // The spaces differ and neither is planar, so this is NV12 to NV21 or back: the same pairs
    // with their two bytes exchanged.
    if (srcSpace != KYV_COLOR_SPACE_I420 && dstSpace != KYV_COLOR_SPACE_I420) {
        libyuv::SwapUVPlane(src, srcStride, dst, dstStride, cw, ch);
        return;
    }
    if (srcSpace == KYV_COLOR_SPACE_I420) {
        const int32_t ss = planarStride(srcStride);
        const uint8_t* u = src;
        const uint8_t* v = src + static_cast<size_t>(ss) * fullRows;
        // MergeUVPlane writes the sample of its first plane first in every pair. NV12 wants U
        // first and NV21 wants V first, so the argument order alone selects the layout. The split
        // further down uses the same trick in reverse.
        if (dstSpace == KYV_COLOR_SPACE_NV12) {
            libyuv::MergeUVPlane(u, ss, v, ss, dst, dstStride, cw, ch);
        } else {
            libyuv::MergeUVPlane(v, ss, u, ss, dst, dstStride, cw, ch);
        }
        return;
    }
    const int32_t ds = planarStride(dstStride);
    uint8_t* u = dst;
    uint8_t* v = dst + static_cast<size_t>(ds) * fullRows;
    if (srcSpace == KYV_COLOR_SPACE_NV12) {
        libyuv::SplitUVPlane(src, srcStride, u, ds, v, ds, cw, ch);
    } else {
        libyuv::SplitUVPlane(src, srcStride, v, ds, u, ds, cw, ch);
    }
}

// Output rows reduced per band. A band is reduced into a small cache-resident
// buffer and then stored in place: output row y lands at or before input row y,
// which every later band has already read past (it reads rows from 2y on).
constexpr int32_t kReduceBandRows = 32;

// Halves one chroma plane in place (see kReduceBandRows).
int reduceChromaInPlace(uint8_t* plane, int32_t stride, int32_t width, int32_t height,
                        int channels) {
    // width and height are the full chroma size. channels is 1 for a single I420 plane and 2 for
    // interleaved pairs, so bandStride is a tightly packed output row in bytes.
    const int32_t outW = (width + 1) / 2;
    const int32_t outH = (height + 1) / 2;
    const int32_t bandStride = outW * channels;
    sp<KyvAdvBuffer> band = sp<KyvAdvBuffer>::make(
            KYV_BUFFER_TYPE_SCRATCH, static_cast<size_t>(bandStride) * kReduceBandRows);
    if (band->getData() == nullptr) return -ENOMEM;
    for (int32_t y0 = 0; y0 < outH; y0 += kReduceBandRows) {
        const int32_t rows = std::min(kReduceBandRows, outH - y0);
        // The last band may have an odd input row left over. For height 99 there are 50 output
        // rows: the first band makes 32 from 64 rows, the second makes 18 from min(36, 35) = 35.
        const int32_t inRows = std::min(2 * rows, height - 2 * y0);
        kernels::halveChroma(plane + static_cast<size_t>(2 * y0) * stride, stride, band->getData(),
                             bandStride, width, inRows, channels);
        // Stored only after the whole band has been reduced. The band at y0 = 32 reads from row 64
        // and writes from row 32, so it overwrites only rows that have already been consumed.
        copyRows(band->getData(), bandStride, plane + static_cast<size_t>(y0) * stride, stride,
                 bandStride, rows);
    }
    return 0;
}

// Doubles one reduced chroma plane (bilinear) from a copy in scratch memory.
int expandChroma(uint8_t* plane, int32_t stride, int32_t width, int32_t height, int channels) {
    // The caller passes the full size; the reduced picture, rounded up as in reducedChroma,
    // occupies the first inH rows at the unchanged stride.
    const int32_t inW = (width + 1) / 2;
    const int32_t inH = (height + 1) / 2;
    const int32_t rowBytes = inW * channels;
    sp<KyvAdvBuffer> scratch = sp<KyvAdvBuffer>::make(
            KYV_BUFFER_TYPE_SCRATCH, static_cast<size_t>(rowBytes) * inH);
    // Twice rowBytes gives one uint16_t for every byte of a reduced row, the work space that
    // doubleChroma is handed below.
    sp<KyvAdvBuffer> sums =
            sp<KyvAdvBuffer>::make(KYV_BUFFER_TYPE_SCRATCH, static_cast<size_t>(rowBytes) * 2);
    if (scratch->getData() == nullptr || sums->getData() == nullptr) return -ENOMEM;
    // The doubled rows are written to the same plane the reduced ones sit in, so the source has to
    // be moved out first or it would be overwritten while still being read.
    copyRows(plane, stride, scratch->getData(), rowBytes, rowBytes, inH);
    kernels::doubleChroma(scratch->getData(), rowBytes, plane, stride, width, height, channels,
                          reinterpret_cast<uint16_t*>(sums->getData()));
    return 0;
}

// Halves (down) or doubles the chroma of a frame in place.
int resampleChroma(const Kyv_buffer2DParams_t& p, uint8_t* chroma, bool down) {
    // Both directions are given the full size and work out the reduced one themselves.
    const ChromaSize full = fullChroma(p);
    if (p.colorSpace == KYV_COLOR_SPACE_I420) {
        const int32_t ps = planarStride(p.stride);
        for (int plane = 0; plane < 2; ++plane) {
            // Each plane is re-sampled where it stands, so V keeps its start at full.height rows
            // in both states. copyChroma counts on that when it copies reduced chroma.
            uint8_t* base = chroma + static_cast<size_t>(ps) * full.height * plane;
            const int r = down ? reduceChromaInPlace(base, ps, full.width, full.height, 1)
                               : expandChroma(base, ps, full.width, full.height, 1);
            if (r != 0) return r;
        }
        return 0;
    }
    return down ? reduceChromaInPlace(chroma, p.stride, full.width, full.height, 2)
                : expandChroma(chroma, p.stride, full.width, full.height, 2);
}

// Keeps letters, digits, '-', '_' and '.'; anything else becomes '_', so the
// text cannot leave the cache directory.
std::string fileNamePart(const std::string& text) {
    // An empty text still gives a visible name part. Different inputs may end up equal: "a/b" and
    // "a_b" both become "a_b".
    std::string out = text.empty() ? std::string("none") : text;
    for (char& c : out) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        if (!keep) c = '_';
    }
    if (out == "." || out == "..") out = "_";
    return out;
}

int writeFully(int fd, const uint8_t* data, size_t length) {
    // write may take fewer bytes than asked, so the loop continues from where it stopped. An
    // interrupted call is repeated, and a result of zero counts as an I/O error, since otherwise
    // the loop might never end.
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -errno;
        }
        if (n == 0) return -EIO;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return 0;
}

int readFully(int fd, uint8_t* data, size_t length, int64_t offset) {
    while (length > 0) {
        // pread takes an explicit offset and leaves the descriptor's own position alone, so offset
        // has to advance together with data after a short read.
        const ssize_t n = ::pread(fd, data, length, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -EIO;
        }
        if (n == 0) return -EIO;  // the file ends early
        data += n;
        length -= static_cast<size_t>(n);
        offset += n;
    }
    return 0;
}

// Reads rows of rowBytes from a file laid out at fileStride into dst.
int readRows(int fd, int64_t offset, int32_t fileStride, uint8_t* dst, int32_t dstStride,
             int32_t rowBytes, int32_t rows) {
    if (fileStride == dstStride) {
        // Equal strides allow a single read, padding included. The file must therefore hold the
        // last row in full, which is what the size check in createInternalFromFile demands.
        return readFully(fd, dst, static_cast<size_t>(fileStride) * rows, offset);
    }
    for (int32_t y = 0; y < rows; ++y) {
        // With different strides only the pixels of each row are read; the padding in dst is left
        // as it was.
        int r = readFully(fd, dst + static_cast<size_t>(y) * dstStride, rowBytes,
                          offset + static_cast<int64_t>(y) * fileStride);
        if (r != 0) return r;
    }
    return 0;
}

}  // namespace

KyvPixelFrameData::TrackToken::TrackToken(std::string id) : cameraId(std::move(id)) {
    std::lock_guard<std::mutex> lock(mRBT_Mutex);
    // A camera seen for the first time gets generation 0, because the map creates the entry on
    // access.
    generation = gTrackGenerations[cameraId];
    int16_t& count = mRingBufTrackCnt[cameraId];
    // Stops at the largest int16_t instead of wrapping round to a negative count.
    if (count < INT16_MAX) ++count;
}

KyvPixelFrameData::TrackToken::~TrackToken() {
    std::lock_guard<std::mutex> lock(mRBT_Mutex);
    // Example: two tokens are alive and a reset sets the count to 0. A new token then makes it 1.
    // When the two old ones go, their generation no longer matches, so the count stays 1.
    if (gTrackGenerations[cameraId] != generation) return;  // counted before a reset
    int16_t& count = mRingBufTrackCnt[cameraId];
    if (count > 0) --count;
}

int16_t KyvPixelFrameData::getRingBufTrackCnt(const std::string& cameraId) {
    std::lock_guard<std::mutex> lock(mRBT_Mutex);
    // Looked up with find, so that asking about an unknown camera returns 0 without adding an
    // entry for it.
    auto it = mRingBufTrackCnt.find(cameraId);
    return it != mRingBufTrackCnt.end() ? it->second : 0;
}

void KyvPixelFrameData::resetRingBufTrackCnt(const std::string& cameraId) {
    std::lock_guard<std::mutex> lock(mRBT_Mutex);
    mRingBufTrackCnt[cameraId] = 0;
    // The new generation disowns the tokens still alive; without it, their destructors would
    // subtract from frames counted after the reset.
    ++gTrackGenerations[cameraId];
}

KyvPixelFrameData::KyvPixelFrameData(CreateKey, KyvBufferType_e type,
                                     const Kyv_buffer2DParams_t& params)
    : mBufferType(type),
      mParams(params),
      mPixelProcessField(std::allocate_shared<KyvPixelProcessField>(KyvPoolAllocator<KyvPixelProcessField>())) {
    // Starts as the creation time. copyValuesFrom and transferMetaData replace it with the source
    // frame's value.
    mElapsedRealtimeNs.store(elapsedRealtimeNano(), std::memory_order_relaxed);
}

KyvPixelFrameData::~KyvPixelFrameData() {
    // Only a file written by cacheBuffers and not yet restored is deleted here; one named through
    // createInternalFromFile belongs to the caller and stays. A file that is already gone is no
    // reason for a warning.
    if (mCache && mCache->owned && mCacheState.load() == KYV_CACHE_STATE_CACHED) {
        if (::unlink(mCache->path.c_str()) != 0 && errno != ENOENT) {
            KYV_LOGW("%s: cannot remove %s: %s", __func__, mCache->path.c_str(),
                     std::strerror(errno));
        }
    }
}

// ---- Geometry -------------------------------------------------------------

size_t KyvPixelFrameData::getLumaSize(const Kyv_buffer2DParams_t& params) {
    // Zero doubles as the sign of unusable geometry, and getChromaSize relies on it before it
    // multiplies.
    if (params.width <= 0 || params.height <= 0 || params.stride < params.width) return 0;
    return static_cast<size_t>(params.stride) * static_cast<size_t>(params.height);
}

size_t KyvPixelFrameData::getChromaSize(const Kyv_buffer2DParams_t& params) {
    if (getLumaSize(params) == 0 || !isFourTwoZero(params.colorSpace)) return 0;
    // One formula covers both layouts, since two I420 planes of half the stride take the room of
    // one interleaved plane. A 5x3 frame with stride 6 has 18 luma bytes and 6 * 2 = 12 chroma
    // bytes.
    return static_cast<size_t>(params.stride) * static_cast<size_t>((params.height + 1) / 2);
}

size_t KyvPixelFrameData::getBufferSize() const {
    return getLumaSize(mParams) + getChromaSize(mParams);
}

bool KyvPixelFrameData::validateParams(const char* caller, const Kyv_buffer2DParams_t& p) {
    const bool knownSpace = isFourTwoZero(p.colorSpace) || p.colorSpace == KYV_COLOR_SPACE_Y8;
    bool ok = knownSpace && p.width > 0 && p.height > 0 && p.stride >= p.width;
    // A chroma row must fit in the stride: (width + 1) / 2 pairs, or two
    // planes of half the stride. Counted in 64 bits: a width from outside
    // may be the largest int32.
    const int64_t chromaWidth = (int64_t{p.width} + 1) / 2;
    if (ok && p.colorSpace == KYV_COLOR_SPACE_I420) {
        ok = planarStride(p.stride) >= chromaWidth;
    } else if (ok && isFourTwoZero(p.colorSpace)) {
        // Width 5 has 3 pairs per row, so stride 5 is enough for luma but is refused here, and 6
        // is the smallest that passes.
        ok = p.stride >= 2 * chromaWidth;
    }
    // Checking luma alone bounds both planes: (height + 1) / 2 is at most height, so chroma never
    // needs more bytes than luma.
    if (ok) ok = getLumaSize(p) <= KyvAllocatorFactory::kMaxBlockSize;
    if (!ok) {
        KYV_LOGE("%s: invalid geometry %dx%d stride=%d colorSpace=%d", caller, p.width, p.height,
                 p.stride, p.colorSpace);
    }
    return ok;
}

std::shared_ptr<KyvPixelFrameData::Planes> KyvPixelFrameData::allocatePlanes(
        KyvBufferType_e type, const Kyv_buffer2DParams_t& params) {
    auto planes = std::allocate_shared<Planes>(KyvPoolAllocator<Planes>());
    planes->luma = sp<KyvAdvBuffer>::make(type, getLumaSize(params));
    // A failed allocation shows as a null data pointer, not as a null buffer. Returning here also
    // drops whatever was already allocated, so callers get both planes or none.
    if (planes->luma->getData() == nullptr) return nullptr;
    planes->luma->set2DParams(params.width, params.height, params.stride);
    const size_t chromaSize = getChromaSize(params);
    if (chromaSize != 0) {
        planes->chroma = sp<KyvAdvBuffer>::make(type, chromaSize);
        if (planes->chroma->getData() == nullptr) return nullptr;
        planes->chroma->set2DParams(params.width, (params.height + 1) / 2, params.stride);
    }
    return planes;
}

// ---- Creation ---------------------------------------------------------------

sp<KyvPixelFrameData> KyvPixelFrameData::createInternal(KyvBufferType_e type,
                                                        const Kyv_buffer2DParams_t& params) {
    // Checked before anything is allocated; the size functions and the row copies take the
    // geometry for granted afterwards.
    if (!validateParams(__func__, params)) return nullptr;
    std::shared_ptr<Planes> planes = allocatePlanes(type, params);
    if (!planes) {
        KYV_LOGE("%s: out of memory for %dx%d stride=%d", __func__, params.width, params.height,
                 params.stride);
        return nullptr;
    }
    sp<KyvPixelFrameData> frame = sp<KyvPixelFrameData>::make(CreateKey{}, type, params);
    // No lock is needed while nobody else knows the frame. Its camera id is still empty, so it
    // enters the ring-buffer count only when setCameraId is called.
    frame->mPlanes = std::move(planes);
    return frame;
}

sp<KyvPixelFrameData> KyvPixelFrameData::createInternal(KyvBufferType_e type, int32_t frameType,
                                                        int32_t colorSpace, int64_t frameId,
                                                        int32_t width, int32_t height,
                                                        int32_t stride) {
    sp<KyvPixelFrameData> frame =
            createInternal(type, Kyv_buffer2DParams_t{frameType, colorSpace, width, height, stride});
    if (frame != nullptr) frame->setFrameNumber(frameId);
    return frame;
}

sp<KyvPixelFrameData> KyvPixelFrameData::createInternalFromExternal(
        KyvBufferType_e type, int32_t frameType, int32_t colorSpace, int64_t frameId,
        uint8_t* luma, uint8_t* chroma, int32_t width, int32_t height, int32_t stride,
        int64_t timestamp, const sp<RefBase>& owner) {
    const Kyv_buffer2DParams_t params{frameType, colorSpace, width, height, stride};
    if (!validateParams(__func__, params)) return nullptr;
    const size_t chromaSize = getChromaSize(params);
    if (luma == nullptr || (chromaSize != 0 && chroma == nullptr)) {
        KYV_LOGE("%s: missing plane (luma=%p chroma=%p)", __func__, static_cast<void*>(luma),
                 static_cast<void*>(chroma));
        return nullptr;
    }
    auto planes = std::allocate_shared<Planes>(KyvPoolAllocator<Planes>());
    // Held by the shared planes and not by the frame, so the external memory stays valid until the
    // last holder copy, or a buffer operation still under way, lets go of the planes.
    planes->owner = owner;
    planes->luma = KyvAdvBuffer::wrapExternal(type, luma, getLumaSize(params));
    planes->luma->set2DParams(width, height, stride);
    if (chromaSize != 0) {
        planes->chroma = KyvAdvBuffer::wrapExternal(type, chroma, chromaSize);
        planes->chroma->set2DParams(width, (height + 1) / 2, stride);
    }
    sp<KyvPixelFrameData> frame = sp<KyvPixelFrameData>::make(CreateKey{}, type, params);
    frame->mPlanes = std::move(planes);
    frame->setFrameNumber(frameId);
    frame->setTimestamp(timestamp);
    return frame;
}

sp<KyvPixelFrameData> KyvPixelFrameData::createInternalFromFile(KyvBufferType_e type,
                                                                const Kyv_buffer2DParams_t& params,
                                                                const Kyv_frameFileInfo_t& file) {
    if (!validateParams(__func__, params)) return nullptr;
    // A stride of zero or less means that the file uses the same stride as the frame.
    const int32_t fileStride = file.lumaStride > 0 ? file.lumaStride : params.stride;
    const bool planar = params.colorSpace == KYV_COLOR_SPACE_I420;
    // An I420 file must have the frame's own stride, because uncacheBuffers reads U and V as one
    // block and the start of V depends on the stride.
    if (file.path.empty() || file.offset < 0 || fileStride < params.width ||
        (planar && fileStride != params.stride)) {
        KYV_LOGE("%s: invalid file \"%s\" stride=%d offset=%" PRId64, __func__, file.path.c_str(),
                 fileStride, file.offset);
        return nullptr;
    }
    struct stat st {};
    if (::stat(file.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        KYV_LOGE("%s: cannot read \"%s\"", __func__, file.path.c_str());
        return nullptr;
    }
    // Luma rows plus half as many chroma rows, rounded up: height 5 needs 5 + 3 = 8 rows of
    // fileStride bytes.
    const int32_t rows =
            params.height + (isFourTwoZero(params.colorSpace) ? (params.height + 1) / 2 : 0);
    // Computed in unsigned 64 bits, where the largest accepted offset plus the product of two
    // int32_t values still fits. The offset was found not to be negative above.
    const uint64_t needed = static_cast<uint64_t>(file.offset) +
                            static_cast<uint64_t>(fileStride) * static_cast<uint64_t>(rows);
    if (static_cast<uint64_t>(st.st_size) < needed) {
        KYV_LOGE("%s: \"%s\" holds %lld bytes, %llu needed", __func__, file.path.c_str(),
                 static_cast<long long>(st.st_size), static_cast<unsigned long long>(needed));
        return nullptr;
    }
    // Only the location is recorded here. The frame has no planes, and buffer calls fail with
    // -ENOENT until uncacheBuffers reads the pixels. Should the file shrink meanwhile, that read
    // fails with -EIO.
    sp<KyvPixelFrameData> frame = sp<KyvPixelFrameData>::make(CreateKey{}, type, params);
    auto cache = std::make_unique<CacheFile>();
    cache->path = file.path;
    cache->fileStride = fileStride;
    cache->offset = file.offset;
    cache->owned = false;
    frame->mCache = std::move(cache);
    frame->mCacheState.store(KYV_CACHE_STATE_CACHED);
    return frame;
}

sp<KyvPixelFrameData> KyvPixelFrameData::createHolderCopyOfPixelFrameData(
        const sp<KyvPixelFrameData>& source) {
    if (source == nullptr) {
        KYV_LOGE("%s: missing source frame", __func__);
        return nullptr;
    }
    std::shared_ptr<Planes> planes;
    std::shared_ptr<TrackToken> token;
    {
        // Planes and token are taken in one locked step so that they belong together, and the lock
        // is dropped before the holder's own is taken.
        std::lock_guard<std::mutex> lock(source->mLock);
        planes = source->mPlanes;
        token = source->mTrackToken;
    }
    if (!planes) {
        KYV_LOGE("%s: source frame holds no buffers", __func__);
        return nullptr;
    }
    sp<KyvPixelFrameData> holder =
            sp<KyvPixelFrameData>::make(CreateKey{}, source->mBufferType, source->mParams);
    // Fills in the values but neither planes nor token, and gives the holder its own process
    // record with copied contents; sharePixelProcessField is the call that makes two frames use
    // one record.
    holder->copyValuesFrom(*source);
    holder->setNativeImageHandle(source->getNativeImageHandle());
    holder->mCacheState.store(source->getCacheState());
    // Declared outside the locked block so that a replaced token is destroyed after mLock is
    // released.
    std::shared_ptr<TrackToken> replaced;
    {
        std::lock_guard<std::mutex> lock(holder->mLock);
        holder->mPlanes = std::move(planes);
        // Sharing the token keeps a frame and its holder copies counted as one live frame, until
        // the last of them goes or changes camera.
        holder->mTrackToken = std::move(token);
        // The camera id was read in a later step than the token. If the source changed camera in
        // between, this swaps the token for one that matches the id.
        replaced = holder->refreshTrackTokenLocked();
    }
    return holder;
}

std::shared_ptr<KyvPixelProcessField> KyvPixelFrameData::getPixelProcessField() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mPixelProcessField;
}

void KyvPixelFrameData::sharePixelProcessField(const KyvPixelFrameData& from) {
    if (&from == this) return;
    // Fetched before this frame's lock is taken, so two frames sharing with each other at the same
    // moment never hold one lock while waiting for the other.
    std::shared_ptr<KyvPixelProcessField> field = from.getPixelProcessField();
    std::lock_guard<std::mutex> lock(mLock);
    mPixelProcessField.swap(field);
    // The record this frame held before goes when field does, outside mLock.
}

void KyvPixelFrameData::copyValuesFrom(const KyvPixelFrameData& source) {
    // These values are copied one by one without a common lock, so a source that is changed
    // meanwhile can leave a mix of old and new values.
    mTimestamp.store(source.getTimestamp());
    mFrameNumber.store(source.getFrameNumber());
    mElapsedRealtimeNs.store(source.getElapsedRealtimeNs());
    mStreamType.store(source.getStreamType());
    mOutputSlot.store(source.getOutputSlot());
    mBufferId.store(source.getBufferId());
    mZoomRatio.store(source.getZoomRatio());
    mCropSet.store(source.isCropSet());
    mZslCrop.store(source.isZslCrop());
    mFrameStatus.store(source.getFrameStatus());
    mProcessedEvents.store(source.getProcessedEvents());
    mDiscarded.store(source.isDiscarded());
    mCdsMode.store(source.getCdsMode());
    mCdsRequired.store(source.isChromaDownsampleRequired());
    getPixelProcessField()->copyFrom(*source.getPixelProcessField());
    std::string cameraId;
    std::string name;
    Kyv_Rect_t crop;
    std::set<int32_t> dirty;
    {
        // Strings, crop and dirty set go through locals so that the two frames' locks are never
        // held together.
        std::lock_guard<std::mutex> lock(source.mLock);
        cameraId = source.mCameraId;
        name = source.mName;
        crop = source.mCrop;
        dirty = source.mDirtyInstances;
    }
    std::lock_guard<std::mutex> lock(mLock);
    // Sets the id without refreshing the track token. A caller whose frame has planes, or will get
    // them, must call refreshTrackTokenLocked, as createHolderCopyOfPixelFrameData does; a cached
    // frame gets its token on restore.
    mCameraId = std::move(cameraId);
    mName = std::move(name);
    mCrop = crop;
    mDirtyInstances = std::move(dirty);
}

// ---- Planes -----------------------------------------------------------------

std::shared_ptr<KyvPixelFrameData::Planes> KyvPixelFrameData::planes() const {
    // The returned pointer keeps the planes alive after mLock is released, so long pixel work runs
    // under pixelLock alone and does not block the getters.
    std::lock_guard<std::mutex> lock(mLock);
    return mPlanes;
}

int KyvPixelFrameData::checkAndMapBuffers() {
    // Nothing is mapped here: the result only tells whether the planes are present. A cached frame
    // gets -ENOENT until it has been restored.
    if (!planes()) {
        KYV_LOGE("%s: frame ts=%" PRId64 " holds no buffers", __func__, getTimestamp());
        return -ENOENT;
    }
    return 0;
}

bool KyvPixelFrameData::hasBuffers() const { return planes() != nullptr; }

sp<KyvAdvBuffer> KyvPixelFrameData::getLumaBuffer() const {
    std::shared_ptr<Planes> p = planes();
    return p ? p->luma : nullptr;
}

sp<KyvAdvBuffer> KyvPixelFrameData::getChromaBuffer() const {
    std::shared_ptr<Planes> p = planes();
    return p ? p->chroma : nullptr;
}

int KyvPixelFrameData::copyBuffers(const sp<KyvPixelFrameData>& source) {
    if (source == nullptr) {
        KYV_LOGE("%s: missing source frame", __func__);
        return -EINVAL;
    }
    if (source.get() == this) return 0;
    const Kyv_buffer2DParams_t& srcParams = source->mParams;
    // The three 4:2:0 layouts convert into one another through copyChroma; a Y8 frame copies only
    // to and from Y8. Nothing is scaled, so the dimensions must match too.
    const bool sameFamily = (isFourTwoZero(srcParams.colorSpace) && isFourTwoZero(mParams.colorSpace)) ||
                            srcParams.colorSpace == mParams.colorSpace;
    if (srcParams.width != mParams.width || srcParams.height != mParams.height || !sameFamily) {
        KYV_LOGE("%s: cannot copy %dx%d colorSpace=%d into %dx%d colorSpace=%d", __func__,
                 srcParams.width, srcParams.height, srcParams.colorSpace, mParams.width, mParams.height,
                 mParams.colorSpace);
        return -EINVAL;
    }
    std::shared_ptr<Planes> src = source->planes();
    std::shared_ptr<Planes> dst = planes();
    if (!src || !dst) {
        KYV_LOGE("%s: %s frame holds no buffers", __func__, src ? "destination" : "source");
        return -ENOENT;
    }
    // This must come before the locks: both pointers would name the same pixelLock, and a
    // std::mutex may not be locked twice by one thread.
    if (src == dst) return 0;  // holder copies of one another: the pixels are the same
    // Takes both locks without a fixed order, so copying A to B while another thread copies B to A
    // cannot deadlock.
    std::scoped_lock locks(src->pixelLock, dst->pixelLock);
    copyRows(src->luma->getData(), srcParams.stride, dst->luma->getData(), mParams.stride,
             mParams.width, mParams.height);
    // Read under the source's pixelLock, so the flag fits the pixels being copied. Reduced chroma
    // is copied as it is, not expanded, and the destination takes over the flag below.
    const bool reduced = src->chromaDownsampled.load();
    if (src->chroma != nullptr && dst->chroma != nullptr) {
        copyChroma(srcParams.colorSpace, src->chroma->getData(), srcParams.stride, mParams.colorSpace,
                   dst->chroma->getData(), mParams.stride,
                   reduced ? reducedChroma(mParams) : fullChroma(mParams),
                   fullChroma(mParams).height);
    }
    dst->chromaDownsampled.store(reduced);
    return 0;
}

int KyvPixelFrameData::copyBuffers(const uint8_t* luma, const uint8_t* chroma,
                                   int32_t sourceStride) {
    // A sourceStride of zero or less means that the caller's planes use this frame's stride. The
    // one value serves luma and chroma alike.
    const int32_t stride = sourceStride > 0 ? sourceStride : mParams.stride;
    const bool needChroma = isFourTwoZero(mParams.colorSpace);
    if (luma == nullptr || (needChroma && chroma == nullptr) || stride < mParams.width) {
        KYV_LOGE("%s: missing plane or bad stride %d", __func__, stride);
        return -EINVAL;
    }
    std::shared_ptr<Planes> dst = planes();
    if (!dst) {
        KYV_LOGE("%s: frame holds no buffers", __func__);
        return -ENOENT;
    }
    std::lock_guard<std::mutex> lock(dst->pixelLock);
    copyRows(luma, stride, dst->luma->getData(), mParams.stride, mParams.width, mParams.height);
    if (needChroma) {
        copyChroma(mParams.colorSpace, chroma, stride, mParams.colorSpace, dst->chroma->getData(),
                   mParams.stride, fullChroma(mParams), fullChroma(mParams).height);
    }
    // Chroma from raw pointers is copied at full size, so a flag left by earlier reduced content
    // has to be cleared, or the next upsampling would stretch it.
    dst->chromaDownsampled.store(false);
    return 0;
}

// ---- Values -----------------------------------------------------------------

bool KyvPixelFrameData::isSameTimeStamp(int64_t timestamp, int64_t tolerance) const {
    if (tolerance < 0) return false;
    const int64_t own = getTimestamp();
    // Subtracting as unsigned avoids signed overflow for timestamps far apart. For -5 and 3 the
    // difference is 8, so tolerance 8 matches and 7 does not.
    const uint64_t diff = own >= timestamp
                                  ? static_cast<uint64_t>(own) - static_cast<uint64_t>(timestamp)
                                  : static_cast<uint64_t>(timestamp) - static_cast<uint64_t>(own);
    return diff <= static_cast<uint64_t>(tolerance);
}

std::string KyvPixelFrameData::getCameraId() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mCameraId;
}

std::shared_ptr<KyvPixelFrameData::TrackToken> KyvPixelFrameData::refreshTrackTokenLocked() {
    // Call with mLock held. The old token is handed back so that the caller can let it go after
    // unlocking, since its destructor takes mRBT_Mutex and updates the count.
    std::shared_ptr<TrackToken> old;
    // A frame counts only while it has both planes and a camera id, so a cached frame does not
    // appear in its camera's count.
    if (!mPlanes || mCameraId.empty()) {
        old = std::move(mTrackToken);
        mTrackToken.reset();
        return old;
    }
    // Keeping a matching token matters: it may be shared with holder copies, and a new one would
    // count the same pixels twice.
    if (mTrackToken && mTrackToken->cameraId == mCameraId) return nullptr;
    old = std::move(mTrackToken);
    mTrackToken = std::make_shared<TrackToken>(mCameraId);
    return old;
}

void KyvPixelFrameData::setCameraId(const std::string& cameraId) {
    // Declared before the lock guard, so it is destroyed after it, and the old token goes once
    // mLock is free.
    std::shared_ptr<TrackToken> replaced;
    std::lock_guard<std::mutex> lock(mLock);
    mCameraId = cameraId;
    replaced = refreshTrackTokenLocked();
}

std::string KyvPixelFrameData::getName() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mName;
}

void KyvPixelFrameData::setName(const std::string& name) {
    std::lock_guard<std::mutex> lock(mLock);
    mName = name;
}

Kyv_Rect_t KyvPixelFrameData::getCropRegion() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mCrop;
}

void KyvPixelFrameData::setCropRegion(const Kyv_Rect_t& crop) {
    std::lock_guard<std::mutex> lock(mLock);
    mCrop = crop;
}

Kyv_Rect_t KyvPixelFrameData::getRegionOfInterest() const {
    Kyv_Rect_t crop = getCropRegion();
    // A crop with a zero or negative side counts as not set, and the whole frame is returned in
    // its place.
    if (crop.width > 0 && crop.height > 0) return crop;
    Kyv_Rect_t full;
    full.width = mParams.width;
    full.height = mParams.height;
    full.right = mParams.width;
    full.bottom = mParams.height;
    return full;
}

void KyvPixelFrameData::transferMetaData(const sp<KyvPixelFrameData>& source) {
    if (source == nullptr || source.get() == this) return;
    // Takes over less than copyValuesFrom: output slot, buffer id, frame status, processed events,
    // discarded flag, dirty set and process record stay this frame's own.
    mTimestamp.store(source->getTimestamp());
    mFrameNumber.store(source->getFrameNumber());
    mElapsedRealtimeNs.store(source->getElapsedRealtimeNs());
    mStreamType.store(source->getStreamType());
    mZoomRatio.store(source->getZoomRatio());
    mCropSet.store(source->isCropSet());
    mZslCrop.store(source->isZslCrop());
    mCdsMode.store(source->getCdsMode());
    mCdsRequired.store(source->isChromaDownsampleRequired());
    // Each getter locks the source briefly, and all of them are done before this frame's lock is
    // taken, so the two locks never nest.
    std::string cameraId = source->getCameraId();
    std::string name = source->getName();
    Kyv_Rect_t crop = source->getCropRegion();
    std::shared_ptr<TrackToken> replaced;
    std::lock_guard<std::mutex> lock(mLock);
    mName = std::move(name);
    mCrop = crop;
    mCameraId = std::move(cameraId);
    // The new camera id may move the frame from one camera's count to another's.
    replaced = refreshTrackTokenLocked();
}

void KyvPixelFrameData::setDirty(bool dirty, int32_t instanceId) {
    std::lock_guard<std::mutex> lock(mLock);
    if (dirty) {
        // Dirty state is kept per instance id, so one instance clearing its mark leaves the
        // others' marks in place. Setting or clearing twice has no further effect.
        mDirtyInstances.insert(instanceId);
    } else {
        mDirtyInstances.erase(instanceId);
    }
}

bool KyvPixelFrameData::isDirty(int32_t instanceId) const {
    std::lock_guard<std::mutex> lock(mLock);
    return mDirtyInstances.count(instanceId) != 0;
}

// ---- Chroma down-sampling -----------------------------------------------------

bool KyvPixelFrameData::isChromaDownsampled() const {
    std::lock_guard<std::mutex> lock(mLock);
    // While the pixels are in a file there are no planes to ask, so the state remembered when they
    // were cached answers.
    return mPlanes ? mPlanes->chromaDownsampled.load() : mCachedChromaDownsampled;
}

void KyvPixelFrameData::setChromaDownsampled(bool downsampled) {
    std::lock_guard<std::mutex> lock(mLock);
    if (mPlanes) {
        // Records the state without touching a pixel. The caller vouches that the chroma has that
        // layout, and all holder copies see the change.
        mPlanes->chromaDownsampled.store(downsampled);
    } else {
        mCachedChromaDownsampled = downsampled;
    }
}

int KyvPixelFrameData::upsampleChromaIfNeeded() {
    std::shared_ptr<Planes> p = planes();
    if (!p) {
        KYV_LOGE("%s: frame ts=%" PRId64 " holds no buffers", __func__, getTimestamp());
        return -ENOENT;
    }
    if (p->chroma == nullptr) return 0;
    std::lock_guard<std::mutex> lock(p->pixelLock);
    // Tested under pixelLock, so when two holder copies ask at once, the second waits, finds the
    // work done and does not expand the chroma again.
    if (!p->chromaDownsampled.load()) return 0;
    const int r = resampleChroma(mParams, p->chroma->getData(), false);
    if (r != 0) {
        KYV_LOGE("%s: out of memory for ts=%" PRId64, __func__, getTimestamp());
        return r;
    }
    // Changed only after the re-sampling succeeded and while pixelLock is still held, so others
    // who take that lock see flag and pixels agree.
    p->chromaDownsampled.store(false);
    return 0;
}

int KyvPixelFrameData::downsampleChromaIfNeeded() {
    // Comes before the buffer check, so a frame that needs no reduction returns 0 even when it
    // holds no planes. upsampleChromaIfNeeded has no such condition.
    if (!isChromaDownsampleRequired()) return 0;
    std::shared_ptr<Planes> p = planes();
    if (!p) {
        KYV_LOGE("%s: frame ts=%" PRId64 " holds no buffers", __func__, getTimestamp());
        return -ENOENT;
    }
    if (p->chroma == nullptr) return 0;
    std::lock_guard<std::mutex> lock(p->pixelLock);
    // Reducing twice would halve the chroma again and lose detail for good, so an already reduced
    // frame is left as it is.
    if (p->chromaDownsampled.load()) return 0;
    const int r = resampleChroma(mParams, p->chroma->getData(), true);
    if (r != 0) {
        KYV_LOGE("%s: out of memory for ts=%" PRId64, __func__, getTimestamp());
        return r;
    }
    p->chromaDownsampled.store(true);
    return 0;
}

// ---- Caching to a file ----------------------------------------------------

sp<KyvPixelFrameData> KyvPixelFrameData::cacheBuffers(const sp<KyvPixelFrameData>& frame,
                                                      const std::string& directory,
                                                      const std::string& text) {
    if (frame == nullptr) {
        KYV_LOGE("%s: missing frame", __func__);
        return nullptr;
    }
    if (directory.empty() || directory[0] != '/') {
        KYV_LOGE("%s: refused cache directory \"%s\" (not an absolute path)", __func__,
                 directory.c_str());
        return nullptr;
    }
    std::shared_ptr<Planes> p = frame->planes();
    if (!p) {
        KYV_LOGE("%s: frame ts=%" PRId64 " holds no buffers", __func__, frame->getTimestamp());
        return nullptr;
    }
    std::string path = directory;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // Trailing slashes were removed above, so exactly one is added here: "/data//" becomes
    // "/data/", and the root stays "/".
    if (path != "/") path += '/';
    // Text "zsl", camera "0", timestamp 1000 and frame number 7 give zsl_0_1000_7.kyvframe. The
    // two free texts are filtered; the numbers need no filter.
    path += fileNamePart(text) + "_" + fileNamePart(frame->getCameraId()) + "_" +
            std::to_string(frame->getTimestamp()) + "_" + std::to_string(frame->getFrameNumber()) +
            ".kyvframe";

    // O_EXCL makes an existing file an error, so two cached frames never share one, and caching
    // the same frame again under the same text fails while the first file exists. Mode 0600 lets
    // only the owner read the pixels.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        KYV_LOGE("%s: cannot create %s: %s", __func__, path.c_str(), std::strerror(errno));
        return nullptr;
    }
    bool downsampled = false;
    int r = 0;
    {
        // Held across both writes, so no re-sampling or copy can change the pixels halfway and
        // downsampled describes exactly what is in the file.
        std::lock_guard<std::mutex> lock(p->pixelLock);
        downsampled = p->chromaDownsampled.load();
        // Whole planes are written with their padding, luma and then chroma, so the file has the
        // frame's stride and chroma begins after height rows.
        r = writeFully(fd, p->luma->getData(), p->luma->getSize());
        if (r == 0 && p->chroma != nullptr) {
            r = writeFully(fd, p->chroma->getData(), p->chroma->getSize());
        }
    }
    // A delayed write error may surface only at close, so its result counts as well, unless an
    // earlier error is already being reported.
    if (::close(fd) != 0 && r == 0) r = -errno;
    if (r != 0) {
        KYV_LOGE("%s: cannot write %s: %s", __func__, path.c_str(), std::strerror(-r));
        ::unlink(path.c_str());
        return nullptr;
    }

    // The result is a second frame without planes. The given frame keeps its own, so memory is
    // freed only once the caller and other holders let go of it.
    sp<KyvPixelFrameData> cached =
            sp<KyvPixelFrameData>::make(CreateKey{}, frame->mBufferType, frame->mParams);
    cached->copyValuesFrom(*frame);
    auto file = std::make_unique<CacheFile>();
    file->path = path;
    file->fileStride = frame->mParams.stride;
    file->offset = 0;
    file->owned = true;
    {
        std::lock_guard<std::mutex> lock(cached->mLock);
        cached->mCache = std::move(file);
        // The planes that carried this flag are not part of the cached frame, so it is kept here
        // for uncacheBuffers to put back.
        cached->mCachedChromaDownsampled = downsampled;
    }
    cached->mCacheState.store(KYV_CACHE_STATE_CACHED);
    return cached;
}

int KyvPixelFrameData::uncacheBuffers() {
    // Lets one restore run at a time; a second caller waits, then finds mPlanes set and returns 0.
    // mLock is taken only briefly, so getters are not held up by the file reads.
    std::lock_guard<std::mutex> restoreLock(mRestoreLock);
    CacheFile file;
    bool downsampled = false;
    {
        std::lock_guard<std::mutex> lock(mLock);
        if (mPlanes) return 0;
        if (!mCache) {
            KYV_LOGE("%s: frame ts=%" PRId64 " has neither buffers nor a file", __func__,
                     getTimestamp());
            return -ENOENT;
        }
        // Worked on as a copy, because mLock is released during the reads and the original is
        // dropped once the planes are in place.
        file = *mCache;
        downsampled = mCachedChromaDownsampled;
    }
    std::shared_ptr<Planes> planes = allocatePlanes(mBufferType, mParams);
    if (!planes) {
        KYV_LOGE("%s: out of memory for ts=%" PRId64, __func__, getTimestamp());
        return -ENOMEM;
    }
    // Opened without waiting, and read only when it still is a regular file:
    // a FIFO put in its place would hold this thread for good.
    KyvRegularFile cacheFile;
    const KyvRegularFile::Refusal_e refusal = KyvRegularFile::open(file.path, cacheFile, false);
    if (refusal != KyvRegularFile::KYV_FILE_OK) {
        // errno is read straight after the failed open, before logging can change it. A file that
        // is not regular sets no such code here and is reported as EINVAL.
        const int err = refusal == KyvRegularFile::KYV_FILE_NOT_REGULAR ? EINVAL : errno;
        KYV_LOGE("%s: cannot open %s: %s", __func__, file.path.c_str(), std::strerror(err));
        return err == ENOENT ? -ENOENT : -EIO;
    }
    const int fd = cacheFile.descriptor();
    int r = readRows(fd, file.offset, file.fileStride, planes->luma->getData(), mParams.stride,
                     mParams.width, mParams.height);
    if (r == 0 && planes->chroma != nullptr) {
        const int32_t chromaRows = (mParams.height + 1) / 2;
        // Chroma starts after height rows of the file's stride, not the frame's. An I420 row is
        // read as a full stride, which takes in U and V as one block; interleaved rows need only
        // their pairs, 6 bytes for width 5.
        r = readRows(fd, file.offset + static_cast<int64_t>(file.fileStride) * mParams.height,
                     file.fileStride, planes->chroma->getData(), mParams.stride,
                     mParams.colorSpace == KYV_COLOR_SPACE_I420 ? mParams.stride
                                                                : 2 * ((mParams.width + 1) / 2),
                     chromaRows);
    }
    if (r != 0) {
        KYV_LOGE("%s: cannot read %s (too short or unreadable)", __func__, file.path.c_str());
        // mCache is still set, so a later call can try again; the half-filled planes are freed on
        // return.
        return r;
    }
    planes->chromaDownsampled.store(downsampled);
    std::shared_ptr<TrackToken> replaced;
    {
        std::lock_guard<std::mutex> lock(mLock);
        // Published only when completely read, with the flag already set, so other threads see
        // either no planes or finished ones. From here on the frame can count for its camera
        // again.
        mPlanes = std::move(planes);
        mCache.reset();
        replaced = refreshTrackTokenLocked();
    }
    // Leaving the cached state also keeps the destructor from trying to remove the file.
    mCacheState.store(KYV_CACHE_STATE_RESTORED);
    // Removed last, when the pixels are back in memory. A failure only leaves a stray file behind,
    // so the restore still reports success.
    if (file.owned && ::unlink(file.path.c_str()) != 0) {
        KYV_LOGW("%s: cannot remove %s: %s", __func__, file.path.c_str(), std::strerror(errno));
    }
    return 0;
}

bool KyvPixelFrameData::setCachePending(bool pending) {
    if (!hasBuffers()) return false;
    // Marking goes from none or restored to caching, and clearing goes from caching to none. A
    // restored frame whose mark is cleared thus ends as none, not as restored.
    Kyv_cacheState_e expected = pending ? getCacheState() : KYV_CACHE_STATE_CACHING;
    if (pending && expected != KYV_CACHE_STATE_NONE && expected != KYV_CACHE_STATE_RESTORED) return false;
    // The exchange succeeds only if the state is still the expected one, so of two threads marking
    // the same frame at once, one gets true and the other false.
    return mCacheState.compare_exchange_strong(expected, pending ? KYV_CACHE_STATE_CACHING : KYV_CACHE_STATE_NONE,
                                               std::memory_order_acq_rel);
}

std::string KyvPixelFrameData::getCacheFilePath() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mCache ? mCache->path : std::string();
}

void KyvPixelFrameData::DEBUG_logInfo(bool verbose) const {
    // The values are fetched one by one, each under its own short lock, so a frame in use may log
    // values from slightly different moments.
    KYV_LOGD("%s: name=%s cam=%s ts=%" PRId64 " fn=%" PRId64 " %dx%d stride=%d cs=%d ft=%d "
             "events=0x%x discarded=%d",
             __func__, getName().c_str(), getCameraId().c_str(), getTimestamp(), getFrameNumber(),
             mParams.width, mParams.height, mParams.stride, mParams.colorSpace, mParams.frameType,
             getProcessedEvents(), isDiscarded() ? 1 : 0);
    if (!verbose) return;
    // Held as strong references, so the addresses and sizes logged below belong to live buffers;
    // either is null for a frame without that plane.
    sp<KyvAdvBuffer> luma = getLumaBuffer();
    sp<KyvAdvBuffer> chroma = getChromaBuffer();
    Kyv_Rect_t crop = getCropRegion();
    KYV_LOGD("%s: luma=%p/%zu chroma=%p/%zu bufType=%d cache=%d cds=%d/%d/%d zoom=%f "
             "crop(%d,%d,%d,%d) slot=%d bufId=%d",
             __func__, luma != nullptr ? static_cast<void*>(luma->getData()) : nullptr,
             luma != nullptr ? luma->getSize() : 0,
             chroma != nullptr ? static_cast<void*>(chroma->getData()) : nullptr,
             chroma != nullptr ? chroma->getSize() : 0, static_cast<int>(mBufferType),
             static_cast<int>(getCacheState()), getCdsMode() ? 1 : 0,
             isChromaDownsampled() ? 1 : 0, isChromaDownsampleRequired() ? 1 : 0,
             static_cast<double>(getZoomRatio()), crop.left, crop.top, crop.width, crop.height,
             getOutputSlot(), getBufferId());
}

}  // namespace kyv
