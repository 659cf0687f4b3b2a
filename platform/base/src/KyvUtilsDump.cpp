// KyvUtils files: debug dumps of frames and data, and the files the host hands over for frames and metadata.
#include "KyvUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

// Writes frames and raw bytes into files, either under a debug dump directory or at a path the
// caller names. Each public function checks its arguments first, then builds one KyvFileWriter,
// appends the bytes and turns the result of finish() into its own return value. Errors need no
// check in between, because the writer keeps the first one and ignores later appends. Frame pixels
// take one of two paths: packed rows without padding, or the stored planes with their stride.
#define LOG_TAG "KyvUtils"
#include "KyvLog.h"
#include "KyvProperties.h"
#include "KyvUtilsPlanes.h"

namespace kyv {
namespace {

// Writes one file through a small buffer; the descriptor is closed on every
// path. Any failure is remembered and reported by finish().
class KyvFileWriter {
public:
    // The path may come from outside (a placeholder the host names): it is
    // opened without waiting (a FIFO without a reader is refused, not waited
    // on) and emptied only once it is known to be a regular file.
    explicit KyvFileWriter(const std::string& path) : mPath(path) {
        // The mode applies only to a file created here; an existing file keeps its own
        // permissions.
        mFd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0600);
        if (mFd < 0) {
            mError = errno;
            return;
        }
        struct stat st {};
        if (::fstat(mFd, &st) != 0 || !S_ISREG(st.st_mode)) {
            mError = EINVAL;
        } else {
            // Non-blocking mode was wanted for the open alone, so it is cleared before any write.
            // The truncation comes last: if an earlier call fails, the old content is still there.
            const int flags = ::fcntl(mFd, F_GETFL);
            if (flags < 0 || ::fcntl(mFd, F_SETFL, flags & ~O_NONBLOCK) != 0 || ::ftruncate(mFd, 0) != 0) {
                mError = errno;
            }
        }
    }
    // Closes the descriptor when finish() did not run. Buffered bytes are not written here, so a
    // writer dropped without finish() loses them.
    ~KyvFileWriter() {
        if (mFd >= 0) ::close(mFd);
    }
    // A copy would hold the same descriptor and close it a second time.
    KyvFileWriter(const KyvFileWriter&) = delete;
    KyvFileWriter& operator=(const KyvFileWriter&) = delete;

    void append(const void* data, size_t size) {
        if (mError != 0 || size == 0) return;
        if (mBuffer.size() + size > kBufferBytes) flush();
        // A large piece skips the buffer. It cannot overtake buffered bytes: with anything in the
        // buffer the sum exceeds the limit, so the flush above has already run.
        if (size >= kBufferBytes) {
            writeAll(static_cast<const uint8_t*>(data), size);
            return;
        }
        const auto* bytes = static_cast<const uint8_t*>(data);
        mBuffer.insert(mBuffer.end(), bytes, bytes + size);
    }

    // 0, or the errno of the first failure (logged with caller).
    int finish(const char* caller, bool sync) {
        // After an earlier error this only empties the buffer, since writeAll() stops at once when
        // mError is set.
        flush();
        if (mError == 0 && sync && ::fsync(mFd) != 0) mError = errno;
        // The result of close counts too, because some file systems report a delayed write error
        // only there. mFd is reset even when close fails, so the destructor does not close the
        // number again.
        if (mFd >= 0 && ::close(mFd) != 0 && mError == 0) mError = errno;
        mFd = -1;
        if (mError != 0) {
            KYV_LOGE("%s: cannot write %s: %s", caller, mPath.c_str(), std::strerror(mError));
        }
        return mError;
    }

private:
    // 1,048,576 bytes. With 1,000,000 buffered, a piece of 100,000 causes a flush first and then
    // starts the buffer anew.
    static constexpr size_t kBufferBytes = 1 << 20;

    void flush() {
        if (!mBuffer.empty()) writeAll(mBuffer.data(), mBuffer.size());
        mBuffer.clear();
    }
    void writeAll(const uint8_t* data, size_t size) {
        // One write may take fewer bytes than asked for, so the loop advances by what was taken.
        // An interrupted call leaves mError at 0 and is tried again; another error ends the loop
        // through its condition.
        while (mError == 0 && size > 0) {
            const ssize_t n = ::write(mFd, data, size);
            if (n < 0) {
                if (errno != EINTR) mError = errno;
                continue;
            }
            data += n;
            size -= static_cast<size_t>(n);
        }
    }

    std::string mPath;
    int mFd = -1;
    // Holds the first failure and is not reset, which lets callers append without checking.
    int mError = 0;
    std::vector<uint8_t> mBuffer;
};

const char* suffixOf(int32_t colorSpace) {
    switch (colorSpace) {
        case KYV_COLOR_SPACE_NV12: return "nv12";
        case KYV_COLOR_SPACE_NV21: return "nv21";
        case KYV_COLOR_SPACE_I420: return "i420";
        default: return "y8";
    }
}

// Appends the planes of p, packed to their row lengths.
void appendPacked(KyvFileWriter& writer, const planes::Kyv_planeSet_t& p) {
    for (int32_t y = 0; y < p.height; ++y) {
        writer.append(p.y + static_cast<size_t>(y) * p.strideY, static_cast<size_t>(p.width));
    }
    const int32_t cw = planes::chromaWidth(p.width);
    const int32_t ch = planes::chromaHeight(p.height);
    // A row of pairs holds two bytes per chroma sample. The bytes go out in the frame's own order,
    // without swapping U and V.
    if (p.layout == planes::KYV_CHROMA_PAIRS_UV || p.layout == planes::KYV_CHROMA_PAIRS_VU) {
        for (int32_t y = 0; y < ch; ++y) {
            writer.append(p.c0 + static_cast<size_t>(y) * p.strideC0, 2 * static_cast<size_t>(cw));
        }
    } else if (p.layout == planes::KYV_CHROMA_PLANAR) {
        for (int32_t y = 0; y < ch; ++y) {
            writer.append(p.c0 + static_cast<size_t>(y) * p.strideC0, static_cast<size_t>(cw));
        }
        for (int32_t y = 0; y < ch; ++y) {
            writer.append(p.c1 + static_cast<size_t>(y) * p.strideC1, static_cast<size_t>(cw));
        }
    }
}

// Appends the planes of a frame as stored (stride bytes per row).
void appendStored(KyvFileWriter& writer, const sp<KyvPixelFrameData>& frame,
                  const planes::Kyv_planeSet_t& p) {
    const KyvPixelFrameData::Kyv_buffer2DParams_t params = frame->get2DParams();
    // Each plane goes out as one run, row padding included, with its length computed from the
    // frame's own parameters.
    writer.append(p.y, KyvPixelFrameData::getLumaSize(params));
    if (p.layout != planes::KYV_CHROMA_NONE) {
        writer.append(p.c0, KyvPixelFrameData::getChromaSize(params));
    }
}

bool writeDump(const char* caller, const std::string& name, const void* data, size_t size) {
    // Null data with size 0 is accepted and gives an empty file.
    if (name.empty() || (data == nullptr && size != 0)) {
        KYV_LOGE("%s: missing name or data", caller);
        return false;
    }
    KyvFileWriter writer(KyvUtils::getDumpDirectory() + "/" + name);
    writer.append(data, size);
    return writer.finish(caller, false) == 0;
}

}  // namespace

std::string KyvUtils::getDumpDirectory() {
    const std::string dir = KyvProperties::get("debug.kyv.dump.dir");
    // The directory is not created here; if it is missing, the writer's open fails.
    return dir.empty() ? std::string("/data/vendor/camera") : dir;
}

bool KyvUtils::dumpPixelFrameDataToFile(const std::string& name,
                                        const sp<KyvPixelFrameData>& frame, int32_t index) {
    planes::Kyv_planeSet_t p;
    if (name.empty() || !planes::fromFrame(__func__, frame, p)) return false;
    // For example, name "prev", index 3 and a 1920x1080 NV21 frame give prev_3_1920x1080.nv21.
    const std::string path = getDumpDirectory() + "/" + name + "_" + std::to_string(index) + "_" +
                             std::to_string(p.width) + "x" + std::to_string(p.height) + "." +
                             suffixOf(frame->getColorSpace());
    KyvFileWriter writer(path);
    appendPacked(writer, p);
    return writer.finish(__func__, false) == 0;
}

bool KyvUtils::dumpPixelFrameDataToFile(const std::string& name,
                                        const std::vector<sp<KyvPixelFrameData>>& frames) {
    bool ok = true;
    for (size_t i = 0; i < frames.size(); ++i) {
        // A null entry is skipped without counting as a failure, and the index stays the position
        // in the vector.
        if (frames[i] == nullptr) continue;
        // The dump stands before "&& ok", so one failure does not keep the later frames from being
        // written.
        ok = dumpPixelFrameDataToFile(name, frames[i], static_cast<int32_t>(i)) && ok;
    }
    return ok;
}

bool KyvUtils::dumpBinaryData(const std::string& name, const void* data, size_t size) {
    return writeDump(__func__, name, data, size);
}

bool KyvUtils::dumpStringData(const std::string& name, const std::string& text) {
    return writeDump(__func__, name, text.data(), text.size());
}

bool KyvUtils::DumpFrameToFile(const std::string& name, const sp<KyvPixelFrameData>& frame) {
    planes::Kyv_planeSet_t p;
    if (name.empty() || !planes::fromFrame(__func__, frame, p)) return false;
    // The name is used as given, without size or suffix, so a second dump under the same name
    // replaces the first.
    KyvFileWriter writer(getDumpDirectory() + "/" + name);
    appendStored(writer, frame, p);
    return writer.finish(__func__, false) == 0;
}

int KyvUtils::writeDataToPlaceholder(const std::string& path, const void* data, size_t size,
                                     bool sync) {
    // Refused before the writer exists, so a bad call leaves the placeholder's content alone.
    if (path.empty() || (data == nullptr && size != 0)) {
        KYV_LOGE("%s: missing path or data", __func__);
        return KYV_INVALID_OPERATION;
    }
    KyvFileWriter writer(path);
    writer.append(data, size);
    return writer.finish(__func__, sync) == 0 ? KYV_OK : KYV_FAILED;
}

int KyvUtils::writePixelFrameDataToPlaceholderNV21(const std::string& path,
                                                   const sp<KyvPixelFrameData>& frame,
                                                   int32_t outputType) {
    planes::Kyv_planeSet_t p;
    if (path.empty() || (outputType != 0 && outputType != 1)) {
        KYV_LOGE("%s: missing path or unknown output type %d", __func__, outputType);
        return KYV_INVALID_OPERATION;
    }
    if (!planes::fromFrame(__func__, frame, p)) return KYV_INVALID_OPERATION;
    KyvFileWriter writer(path);
    // Type 1 keeps the stride padding, type 0 packs the rows. Neither converts the chroma layout.
    if (outputType == 1) {
        appendStored(writer, frame, p);
    } else {
        appendPacked(writer, p);
    }
    return writer.finish(__func__, false) == 0 ? KYV_OK : KYV_FAILED;
}

}  // namespace kyv
