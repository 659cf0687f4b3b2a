// KyvJpegStrips: libjpeg wrapped once (its jumps come back as statuses), raw 4:2:0 rows fed per MCU row, strips joined at their restart markers.
#include "KyvJpegStrips.h"

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>
#include <libyuv/planar_functions.h>

#define LOG_TAG "KyvUtils"
#include "KyvAdvBuffer.h"
#include "KyvLog.h"
#include "KyvUtils.h"
#include "KyvWorkerPool.h"

namespace kyv::jpeg {

namespace {

constexpr int32_t kBlock = 8;             // samples across a DCT block
constexpr uint32_t kMaxRestartMcus = 65535;  // the DRI segment holds 16 bits
constexpr uint8_t kMarkerSof0 = 0xC0;
constexpr uint8_t kMarkerSos = 0xDA;
constexpr uint8_t kMarkerRst0 = 0xD0;
constexpr uint8_t kMarkerEoi = 0xD9;

int32_t roundUp(int32_t value, int32_t step) { return (value + step - 1) / step * step; }

bool isGrey(const planes::Kyv_planeSet_t& image) { return image.layout == planes::KYV_CHROMA_NONE; }

// Luma rows of one MCU row: 16 for 4:2:0, 8 for grey; chroma has 8.
int32_t mcuHeight(bool grey) { return grey ? kBlock : 2 * kBlock; }

// libjpeg's error manager first, so that the library sees only that; its
// fatal errors jump back to the setjmp of compressRows.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

[[noreturn]] void onFatalError(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

void onMessage(j_common_ptr cinfo) {
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    KYV_LOGW("libjpeg: %s", text);
}

// A destination of fixed size: running out of room is a fatal error, so the
// encoder never writes past it.
struct BoundedDestination {
    jpeg_destination_mgr pub;
    JOCTET* start;
    size_t capacity;
    bool overflow;
};

void initDestination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<BoundedDestination*>(cinfo->dest);
    dest->pub.next_output_byte = dest->start;
    dest->pub.free_in_buffer = dest->capacity;
}

boolean emptyOutputBuffer(j_compress_ptr cinfo) {
    reinterpret_cast<BoundedDestination*>(cinfo->dest)->overflow = true;
    ERREXIT(cinfo, JERR_BUFFER_SIZE);
    return FALSE;  // not reached
}

void termDestination(j_compress_ptr) {}

// One call of compressRows: the rows to encode, where to, the padding rows it
// may use, and what came of it. Trivial, so that a jump back through it is
// safe.
struct RowsJob {
    const planes::Kyv_planeSet_t* image;
    int32_t quality;
    int32_t firstRow;
    int32_t rows;
    uint32_t restartInterval;
    uint8_t* dst;
    size_t capacity;
    // Padding rows: 16 luma rows of padStrideY, 8 rows each of U and V of
    // padStrideC.
    uint8_t* padY;
    int32_t padStrideY;
    uint8_t* padU;
    uint8_t* padV;
    int32_t padStrideC;
    size_t size;
    bool overflow;
};

// Bytes of padding rows one RowsJob needs.
size_t paddingBytes(int32_t width, bool grey, int32_t& strideY, int32_t& strideC) {
    // The encoder reads whole blocks: luma to a multiple of 8 columns, chroma
    // to 8 columns per 16 of the image.
    strideY = roundUp(width, kBlock);
    strideC = grey ? 0 : roundUp(width, 2 * kBlock) / 2;
    return static_cast<size_t>(strideY) * mcuHeight(grey) +
           2 * static_cast<size_t>(strideC) * kBlock;
}

void padRow(uint8_t* row, int32_t from, int32_t to) {
    std::memset(row + from, row[from - 1], static_cast<size_t>(to - from));
}

// The luma row y of the image as the encoder reads it: in place when whole
// blocks fit the width, else copied into padding row slot with its last
// sample repeated.
JSAMPROW lumaRow(const RowsJob& job, int32_t y, int32_t slot) {
    const planes::Kyv_planeSet_t& im = *job.image;
    uint8_t* src = im.y + static_cast<size_t>(y) * im.strideY;
    if (job.padStrideY == im.width) return src;
    uint8_t* out = job.padY + static_cast<size_t>(slot) * job.padStrideY;
    std::memcpy(out, src, static_cast<size_t>(im.width));
    padRow(out, im.width, job.padStrideY);
    return out;
}

// The 8 chroma rows of the MCU row that starts at chroma row top: pairs split
// into the padding rows, planes in place when whole blocks fit; rows past the
// image repeat its last row, columns past it their row's last sample.
void chromaRows(const RowsJob& job, int32_t top, JSAMPROW* u, JSAMPROW* v) {
    const planes::Kyv_planeSet_t& im = *job.image;
    const int32_t cw = planes::chromaWidth(im.width);
    const int32_t ch = planes::chromaHeight(im.height);
    const int32_t real = std::min(kBlock, ch - top);
    const bool pairs = im.layout != planes::KYV_CHROMA_PLANAR;
    const bool inPlace = !pairs && cw == job.padStrideC;
    for (int32_t j = 0; j < real; ++j) {
        uint8_t* padU = job.padU + static_cast<size_t>(j) * job.padStrideC;
        uint8_t* padV = job.padV + static_cast<size_t>(j) * job.padStrideC;
        if (pairs) {
            const uint8_t* src = im.c0 + static_cast<size_t>(top + j) * im.strideC0;
            if (im.layout == planes::KYV_CHROMA_PAIRS_UV) {
                libyuv::SplitUVPlane(src, im.strideC0, padU, job.padStrideC, padV, job.padStrideC,
                                     cw, 1);
            } else {
                libyuv::SplitUVPlane(src, im.strideC0, padV, job.padStrideC, padU, job.padStrideC,
                                     cw, 1);
            }
        } else if (inPlace) {
            u[j] = im.c0 + static_cast<size_t>(top + j) * im.strideC0;
            v[j] = im.c1 + static_cast<size_t>(top + j) * im.strideC1;
            continue;
        } else {
            std::memcpy(padU, im.c0 + static_cast<size_t>(top + j) * im.strideC0,
                        static_cast<size_t>(cw));
            std::memcpy(padV, im.c1 + static_cast<size_t>(top + j) * im.strideC1,
                        static_cast<size_t>(cw));
        }
        if (cw != job.padStrideC) {
            padRow(padU, cw, job.padStrideC);
            padRow(padV, cw, job.padStrideC);
        }
        u[j] = padU;
        v[j] = padV;
    }
    for (int32_t j = real; j < kBlock; ++j) {
        u[j] = u[real - 1];
        v[j] = v[real - 1];
    }
}

// The encoder settings of TurboJPEG's 4:2:0 and grey planes compression, so
// that a single strip writes the file it writes.
void configure(jpeg_compress_struct& cinfo, const RowsJob& job, bool grey) {
    cinfo.image_width = static_cast<JDIMENSION>(job.image->width);
    cinfo.image_height = static_cast<JDIMENSION>(job.rows);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, job.quality, TRUE);
    cinfo.dct_method = job.quality >= 96 ? JDCT_ISLOW : JDCT_FASTEST;
    jpeg_set_colorspace(&cinfo, grey ? JCS_GRAYSCALE : JCS_YCbCr);
    cinfo.comp_info[0].h_samp_factor = grey ? 1 : 2;
    cinfo.comp_info[0].v_samp_factor = grey ? 1 : 2;
    for (int c = 1; c < cinfo.num_components; ++c) {
        cinfo.comp_info[c].h_samp_factor = 1;
        cinfo.comp_info[c].v_samp_factor = 1;
    }
    cinfo.raw_data_in = TRUE;
    cinfo.restart_interval = job.restartInterval;
}

// Hands the job's rows to the encoder, one MCU row per call.
void writeRows(jpeg_compress_struct& cinfo, const RowsJob& job) {
    const planes::Kyv_planeSet_t& im = *job.image;
    const bool grey = isGrey(im);
    const int32_t mcuRows = mcuHeight(grey);
    JSAMPROW yRows[2 * kBlock];
    JSAMPROW uRows[kBlock];
    JSAMPROW vRows[kBlock];
    JSAMPARRAY rows[3] = {yRows, uRows, vRows};
    for (int32_t r = 0; r < job.rows; r += mcuRows) {
        const int32_t top = job.firstRow + r;
        for (int32_t j = 0; j < mcuRows; ++j) {
            yRows[j] = lumaRow(job, std::min(top + j, im.height - 1), j);
        }
        if (!grey) chromaRows(job, top / 2, uRows, vRows);
        if (jpeg_write_raw_data(&cinfo, rows, static_cast<JDIMENSION>(mcuRows)) !=
            static_cast<JDIMENSION>(mcuRows)) {
            ERREXIT(&cinfo, JERR_CANT_SUSPEND);
        }
    }
}

// Runs libjpeg on one job; every libjpeg error comes back here as
// KYV_FAILED. Only trivial objects live in this frame.
int compressRows(RowsJob& job) {
    jpeg_compress_struct cinfo;
    std::memset(&cinfo, 0, sizeof(cinfo));
    ErrorManager err;
    BoundedDestination dest;
    dest.pub.init_destination = initDestination;
    dest.pub.empty_output_buffer = emptyOutputBuffer;
    dest.pub.term_destination = termDestination;
    dest.start = job.dst;
    dest.capacity = job.capacity;
    dest.overflow = false;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = onFatalError;
    err.pub.output_message = onMessage;
    if (setjmp(err.jump) != 0) {
        job.overflow = dest.overflow;
        if (!dest.overflow) {
            char text[JMSG_LENGTH_MAX];
            (*cinfo.err->format_message)(reinterpret_cast<j_common_ptr>(&cinfo), text);
            KYV_LOGE("%s: libjpeg: %s", __func__, text);
        }
        jpeg_destroy_compress(&cinfo);
        return KYV_FAILED;
    }
    jpeg_create_compress(&cinfo);
    cinfo.dest = &dest.pub;
    configure(cinfo, job, isGrey(*job.image));
    jpeg_start_compress(&cinfo, TRUE);
    writeRows(cinfo, job);
    jpeg_finish_compress(&cinfo);
    job.size = dest.capacity - dest.pub.free_in_buffer;
    jpeg_destroy_compress(&cinfo);
    return KYV_OK;
}

// Offset of the first segment with marker in the header of a JPEG file (after
// SOI); false when the segments run out before it.
bool findSegment(const uint8_t* file, size_t size, uint8_t marker, size_t& offset) {
    size_t pos = 2;
    while (pos + 4 <= size && file[pos] == 0xFF) {
        if (file[pos + 1] == marker) {
            offset = pos;
            return true;
        }
        if (file[pos + 1] == kMarkerSos) return false;  // the header ends here
        pos += 2 + ((static_cast<size_t>(file[pos + 2]) << 8) | file[pos + 3]);
    }
    return false;
}

bool endsWithEoi(const uint8_t* file, size_t size) {
    return size >= 4 && file[size - 2] == 0xFF && file[size - 1] == kMarkerEoi;
}

// Where the strips go in the joined file, shared by the threads that encode
// them. A strip is placed once it and every strip before it are encoded, by
// the thread whose strip completed that run: the first strip's file stays
// where it was encoded, without its EOI; each further strip's entropy-coded
// data is copied behind the restart marker that ends the previous interval.
// No thread waits for another: strips finished in order are placed side by
// side, and the thread that finishes last places what is left before it
// returns. Any thread.
class StripJoin {
public:
    // The strips write the file from dst + start, nothing at or past
    // dst + capacity.
    StripJoin(int32_t count, uint8_t* dst, size_t start, size_t capacity)
        : mStrips(static_cast<size_t>(count)), mDst(dst), mEnd(start), mCapacity(capacity) {}

    StripJoin(const StripJoin&) = delete;
    StripJoin& operator=(const StripJoin&) = delete;

    // Strip s is encoded: the first strip takes its first bytes where they
    // are (data null), a later one length bytes from data. Places the strips
    // whose place is known now; false when one of them does not fit.
    bool encoded(int32_t s, const uint8_t* data, size_t length) {
        size_t first = 0, last = 0, pos = 0;  // strips [first, last) from pos
        {
            std::lock_guard<std::mutex> guard(mLock);
            mStrips[s] = Strip{data, length, true};
            first = mPlaced;
            pos = mEnd;
            while (mPlaced < mStrips.size() && mStrips[mPlaced].encoded) {
                mEnd += (mPlaced == 0 ? 0 : 2) + mStrips[mPlaced].length;
                ++mPlaced;
            }
            last = mPlaced;
        }
        for (size_t k = first; k < last; ++k) {
            if (k == 0) {
                pos += mStrips[0].length;
                continue;
            }
            const Strip& strip = mStrips[k];
            if (pos + 2 + strip.length + 2 > mCapacity) {
                fail(true);
                return false;
            }
            mDst[pos] = 0xFF;
            mDst[pos + 1] = static_cast<uint8_t>(kMarkerRst0 + ((k - 1) & 7));
            std::memcpy(mDst + pos + 2, strip.data, strip.length);
            pos += 2 + strip.length;
        }
        return true;
    }

    // A strip failed; overflow when it did not fit the buffer.
    void fail(bool overflow) {
        std::lock_guard<std::mutex> guard(mLock);
        mFailed.store(true, std::memory_order_relaxed);
        if (overflow) mOverflow = true;
    }

    bool failed() const { return mFailed.load(std::memory_order_relaxed); }

    // After the strips have ended.
    bool overflowed() {
        std::lock_guard<std::mutex> guard(mLock);
        return mOverflow;
    }

    // After the strips have ended without failure: the end of the last one.
    size_t end() {
        std::lock_guard<std::mutex> guard(mLock);
        return mEnd;
    }

private:
    struct Strip {
        const uint8_t* data = nullptr;
        size_t length = 0;
        bool encoded = false;
    };

    std::mutex mLock;  // leaf lock; guards the fields below but mFailed
    std::vector<Strip> mStrips;
    size_t mPlaced = 0;  // strips placed (or being placed) from the first on
    uint8_t* const mDst;
    size_t mEnd;  // where the next strip to place begins
    const size_t mCapacity;
    bool mOverflow = false;
    std::atomic<bool> mFailed{false};
};

}  // namespace

Kyv_jpegStrips_t planStrips(int32_t width, int32_t height, bool grey, int32_t threads) {
    Kyv_jpegStrips_t plan;
    plan.rows = height;
    const int32_t mcu = mcuHeight(grey);  // MCUs are square
    const int32_t mcuRows = (height + mcu - 1) / mcu;
    const int32_t mcusPerRow = (width + mcu - 1) / mcu;
    if (threads <= 1 || mcuRows < 2 || mcusPerRow < 1) return plan;
    const int32_t wanted = std::min(threads, mcuRows) * kStripsPerThread;
    int32_t rowsPerStrip = (mcuRows + wanted - 1) / wanted;
    rowsPerStrip =
            std::max<int32_t>(1, std::min<int32_t>(rowsPerStrip, kMaxRestartMcus / mcusPerRow));
    const int32_t count = (mcuRows + rowsPerStrip - 1) / rowsPerStrip;
    if (count < 2) return plan;
    plan.count = count;
    plan.rows = rowsPerStrip * mcu;
    plan.restartInterval = static_cast<uint32_t>(rowsPerStrip * mcusPerRow);
    return plan;
}

int encodeRows(const planes::Kyv_planeSet_t& image, int32_t quality, int32_t firstRow,
               int32_t rows, uint32_t restartInterval, uint8_t* dst, size_t capacity,
               size_t& size, bool& overflow) {
    if (!planes::isValid(image) || quality < 1 || quality > 100 || firstRow < 0 || rows < 1 ||
        firstRow > image.height - rows || dst == nullptr) {
        KYV_LOGE("%s: invalid arguments (%dx%d rows %d+%d quality %d)", __func__, image.width,
                 image.height, firstRow, rows, quality);
        return KYV_INVALID_OPERATION;
    }
    RowsJob job{};
    std::vector<uint8_t> padding(
            paddingBytes(image.width, isGrey(image), job.padStrideY, job.padStrideC));
    job.image = &image;
    job.quality = quality;
    job.firstRow = firstRow;
    job.rows = rows;
    job.restartInterval = restartInterval;
    job.dst = dst;
    job.capacity = capacity;
    job.padY = padding.data();
    job.padU = job.padY + static_cast<size_t>(job.padStrideY) * mcuHeight(isGrey(image));
    job.padV = job.padU + static_cast<size_t>(job.padStrideC) * kBlock;
    const int status = compressRows(job);
    overflow = job.overflow;
    if (status == KYV_OK) size = job.size;
    return status;
}

int encode(const planes::Kyv_planeSet_t& image, int32_t quality, const std::string& comment,
           const Kyv_jpegStrips_t& strips, KyvWorkerPool* pool, uint8_t* dst, size_t capacity,
           size_t& written) {
    const bool grey = isGrey(image);
    const size_t extra = comment.empty() ? 0 : 4 + comment.size();
    if (!planes::isValid(image) || dst == nullptr || strips.count < 1 || strips.rows < 1 ||
        (strips.count > 1 && pool == nullptr) || comment.size() > 65533) {
        KYV_LOGE("%s: invalid arguments (%dx%d, %d strips)", __func__, image.width, image.height,
                 strips.count);
        return KYV_INVALID_OPERATION;
    }
    if (capacity < extra + 4) {
        KYV_LOGE("%s: JPEG of %dx%d does not fit %zu bytes", __func__, image.width, image.height,
                 capacity);
        return KYV_FAILED;
    }
    const int32_t count = strips.count;
    std::vector<RowsJob> jobs(static_cast<size_t>(count));
    int32_t padStrideY = 0, padStrideC = 0;
    const size_t padBytes = paddingBytes(image.width, grey, padStrideY, padStrideC);
    // The first strip goes straight into dst after the room of the comment;
    // the others into scratch memory of their size bound, behind every
    // strip's padding rows. The scratch comes from the pool, pages and all,
    // and nothing in it is read before it is written.
    size_t scratchBytes = padBytes * count;
    for (int32_t s = 0; s < count; ++s) {
        RowsJob& job = jobs[s];
        job.image = &image;
        job.quality = quality;
        job.firstRow = s * strips.rows;
        job.rows = std::min(strips.rows, image.height - job.firstRow);
        job.restartInterval = strips.restartInterval;
        job.padStrideY = padStrideY;
        job.padStrideC = padStrideC;
        if (job.rows < 1) {
            KYV_LOGE("%s: %d strips of %d rows overrun %dx%d", __func__, count, strips.rows,
                     image.width, image.height);
            return KYV_INVALID_OPERATION;
        }
        if (s > 0) {
            job.capacity = KyvUtils::jpegMaxSize(image.width, job.rows, grey);
            scratchBytes += job.capacity;
        }
    }
    sp<KyvAdvBuffer> scratch = sp<KyvAdvBuffer>::make(KYV_BUFFER_TYPE_SCRATCH, scratchBytes, 64);
    if (scratch->getData() == nullptr) {
        KYV_LOGE("%s: no memory for the strips of %dx%d", __func__, image.width, image.height);
        return KYV_NO_MEMORY;
    }
    jobs[0].dst = dst + extra;
    jobs[0].capacity = capacity - extra;
    size_t offset = padBytes * count;
    for (int32_t s = 0; s < count; ++s) {
        RowsJob& job = jobs[s];
        job.padY = scratch->getData() + padBytes * s;
        job.padU = job.padY + static_cast<size_t>(padStrideY) * mcuHeight(grey);
        job.padV = job.padU + static_cast<size_t>(padStrideC) * kBlock;
        if (s > 0) {
            job.dst = scratch->getData() + offset;
            offset += job.capacity;
        }
    }

    StripJoin join(count, dst, extra, capacity);
    const auto encodeStrip = [&](int32_t s) {
        // Once one strip has failed the others are not worth encoding.
        if (join.failed()) return;
        RowsJob& job = jobs[s];
        if (compressRows(job) != KYV_OK) {
            join.fail(job.overflow);
            return;
        }
        const uint8_t* file = job.dst;
        if (s == 0) {
            size_t sof = 0;
            if (!endsWithEoi(file, job.size) ||
                (count > 1 &&
                 (!findSegment(file, job.size, kMarkerSof0, sof) || sof + 7 > job.size))) {
                KYV_LOGE("%s: unexpected encoder output for %dx%d", "encode", image.width,
                         image.height);
                join.fail(false);
                return;
            }
            // The image's height in place of the strip's.
            if (count > 1) {
                job.dst[sof + 5] = static_cast<uint8_t>(image.height >> 8);
                job.dst[sof + 6] = static_cast<uint8_t>(image.height & 0xFF);
            }
            join.encoded(0, nullptr, job.size - 2);
            return;
        }
        size_t sos = 0;
        if (!endsWithEoi(file, job.size) || !findSegment(file, job.size, kMarkerSos, sos)) {
            KYV_LOGE("%s: unexpected encoder output for strip %d of %dx%d", "encode", s,
                     image.width, image.height);
            join.fail(false);
            return;
        }
        const size_t begin = sos + 2 + ((static_cast<size_t>(file[sos + 2]) << 8) | file[sos + 3]);
        const size_t length = job.size - 2 - std::min(begin, job.size - 2);
        join.encoded(s, file + begin, length);
    };
    if (count == 1) {
        encodeStrip(0);
    } else {
        pool->run(count, encodeStrip);
    }
    if (join.failed()) {
        const bool overflow = join.overflowed();
        KYV_LOGE("%s: JPEG of %dx%d in %d strips %s", __func__, image.width, image.height, count,
                 overflow ? "does not fit the buffer" : "failed");
        return KYV_FAILED;
    }

    size_t pos = join.end();
    dst[pos] = 0xFF;
    dst[pos + 1] = kMarkerEoi;
    pos += 2;
    if (extra != 0) {
        // SOI and the comment segment; its end covers the first strip's SOI.
        const size_t segmentLength = 2 + comment.size();
        dst[0] = 0xFF;
        dst[1] = 0xD8;
        dst[2] = 0xFF;
        dst[3] = 0xFE;
        dst[4] = static_cast<uint8_t>(segmentLength >> 8);
        dst[5] = static_cast<uint8_t>(segmentLength & 0xFF);
        std::memcpy(dst + 6, comment.data(), comment.size());
    }
    written = pos;
    return KYV_OK;
}

}  // namespace kyv::jpeg
