// KyvRegularFile: the look before the open, the non-blocking open and the bounded reads (POSIX).
#include "KyvRegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace kyv {

namespace {

void closeRegularFileFd(int fd) {
    if (fd >= 0) ::close(fd);
}

}  // namespace

KyvRegularFile::~KyvRegularFile() {
    closeRegularFileFd(mFd);
}

KyvRegularFile::KyvRegularFile(KyvRegularFile&& other) noexcept
    : mFd(std::exchange(other.mFd, -1)), mSize(other.mSize) {}

KyvRegularFile& KyvRegularFile::operator=(KyvRegularFile&& other) noexcept {
    if (this != &other) {
        closeRegularFileFd(mFd);
        mFd = std::exchange(other.mFd, -1);
        mSize = other.mSize;
    }
    return *this;
}

KyvRegularFile::Refusal_e KyvRegularFile::open(const std::string& path, KyvRegularFile& out, bool followLinks) {
    if (path.empty() || path.find('\0') != std::string::npos) return KYV_FILE_EMPTY_PATH;
    // A look first, so that no device is opened at all (opening some has
    // effects of its own) ...
    struct stat st {};
    if ((followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return KYV_FILE_CANNOT_OPEN;
    if (!followLinks && S_ISLNK(st.st_mode)) {
        errno = ELOOP;  // as an open that does not follow it would say
        return KYV_FILE_CANNOT_OPEN;
    }
    if (!S_ISREG(st.st_mode)) return KYV_FILE_NOT_REGULAR;
    // ... then an open that cannot block, should a FIFO have taken the
    // file's place since, and a second look at what was opened.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW));
    if (fd < 0) return KYV_FILE_CANNOT_OPEN;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        closeRegularFileFd(fd);
        return KYV_FILE_NOT_REGULAR;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        closeRegularFileFd(fd);
        return KYV_FILE_CANNOT_OPEN;
    }
    KyvRegularFile file;
    file.mFd = fd;
    file.mSize = static_cast<int64_t>(st.st_size);
    out = std::move(file);
    return KYV_FILE_OK;
}

KyvRegularFile::Refusal_e KyvRegularFile::readAll(const std::string& path, size_t maxBytes, std::string& out) {
    KyvRegularFile file;
    const Refusal_e refusal = open(path, file);
    if (refusal != KYV_FILE_OK) return refusal;
    if (static_cast<uint64_t>(file.size()) > maxBytes) return KYV_FILE_TOO_LARGE;
    std::string bytes(static_cast<size_t>(file.size()), '\0');
    if (!file.readAt(0, bytes.data(), bytes.size())) return KYV_FILE_READ_FAILED;
    out = std::move(bytes);
    return KYV_FILE_OK;
}

KyvRegularFile::Refusal_e KyvRegularFile::checkRange(int fd, int64_t offset, int64_t size) {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return KYV_FILE_CANNOT_OPEN;
    if (!S_ISREG(st.st_mode)) return KYV_FILE_NOT_REGULAR;
    // Compared without a sum, which two values near the top could overflow.
    if (offset < 0 || size < 0 || offset > st.st_size || size > st.st_size - offset) return KYV_FILE_OUT_OF_RANGE;
    return KYV_FILE_OK;
}

int KyvRegularFile::release() {
    mSize = 0;
    return std::exchange(mFd, -1);
}

bool KyvRegularFile::readAt(int fd, int64_t offset, void* data, size_t size) {
    if (fd < 0 || offset < 0 || (data == nullptr && size > 0)) return false;
    auto* bytes = static_cast<uint8_t*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool KyvRegularFile::readAt(int64_t offset, void* data, size_t size) const { return readAt(mFd, offset, data, size); }

const char* KyvRegularFile::refusalText(Refusal_e refusal) {
    switch (refusal) {
        case KYV_FILE_OK:
            return "accepted";
        case KYV_FILE_EMPTY_PATH:
            return "empty path";
        case KYV_FILE_CANNOT_OPEN:
            return "cannot be opened";
        case KYV_FILE_NOT_REGULAR:
            return "not a regular file";
        case KYV_FILE_TOO_LARGE:
            return "larger than allowed";
        case KYV_FILE_OUT_OF_RANGE:
            return "range beyond the file's end";
        case KYV_FILE_READ_FAILED:
            return "read failed";
    }
    return "unknown refusal";
}

}  // namespace kyv
