// KyvConfinedDir: the root, the path rules and the descriptor walk (POSIX).
#include "KyvConfinedDir.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>
#include <vector>

#include "KyvRegularFile.h"

namespace kyv {

namespace {

// Splits an absolute path into its components; false when one is empty, "." or "..".
bool splitComponents(const std::string& path, std::vector<std::string>& out) {
    out.clear();
    // Starts behind the leading slash, so "/a/b" gives "a" and "b".
    size_t start = 1;
    // The comparison includes the end of the path: for "/a/" start reaches 3, the size, and the
    // empty last component is still seen and refused.
    while (start <= path.size()) {
        const size_t end = path.find('/', start);
        const size_t stop = end == std::string::npos ? path.size() : end;
        const std::string component = path.substr(start, stop - start);
        if (component.empty() || component == "." || component == "..") return false;
        out.push_back(component);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return true;
}

// Emptiness is tested first because path[0] is read later. A NUL is refused because the system
// calls take C strings and would see a shorter path than the one checked. "/" skips the split,
// having no components.
KyvConfinedDir::Rule_e checkShape(const std::string& path) {
    if (path.empty()) return KyvConfinedDir::KYV_PATH_EMPTY;
    if (path.find('\0') != std::string::npos) return KyvConfinedDir::KYV_PATH_NUL;
    if (path[0] != '/') return KyvConfinedDir::KYV_PATH_RELATIVE;
    std::vector<std::string> components;
    if (path.size() > 1 && !splitComponents(path, components)) return KyvConfinedDir::KYV_PATH_BAD_COMPONENT;
    return KyvConfinedDir::KYV_PATH_OK;
}

// The part of path below prefix (a directory without a trailing "/"); false when path is not below it.
bool below(const std::string& path, const std::string& prefix, std::string& relative) {
    // With "/" as prefix the base becomes empty, so that the slash at index 0 serves as the
    // separator.
    const std::string base = prefix == "/" ? std::string() : prefix;
    // The slash after the prefix must match too: below "/data", "/data/x" gives "x" while
    // "/data2/x" is refused. The prefix itself is refused as well, since nothing would be left to
    // open.
    if (path.size() <= base.size() + 1 || path.compare(0, base.size(), base) != 0 || path[base.size()] != '/') {
        return false;
    }
    relative = path.substr(base.size() + 1);
    return true;
}

void closeFd(int fd) {
    if (fd >= 0) ::close(fd);
}

}  // namespace

// Operations hold the root through a shared pointer, so after setRoot has replaced it the
// descriptor closes only when the last of them ends.
KyvConfinedDir::Root::~Root() {
    closeFd(fd);
}

KyvConfinedDir::File::~File() {
    closeFd(mFd);
}

KyvConfinedDir::File::File(File&& other) noexcept : mFd(other.mFd), mSize(other.mSize) {
    // The source gives up the descriptor, so that only one of the two objects closes it.
    other.mFd = -1;
}

KyvConfinedDir::File& KyvConfinedDir::File::operator=(File&& other) noexcept {
    if (this != &other) {
        closeFd(mFd);
        mFd = std::exchange(other.mFd, -1);
        mSize = other.mSize;
    }
    return *this;
}

bool KyvConfinedDir::File::readAt(int64_t offset, void* data, size_t size) const {
    return KyvRegularFile::readAt(mFd, offset, data, size);
}

bool KyvConfinedDir::File::truncate() {
    if (mFd < 0 || ::ftruncate(mFd, 0) != 0) return false;
    mSize = 0;
    return true;
}

// Writes from the descriptor's current position and loops because one write call may take only
// part of the data. Null data is accepted when size is 0.
bool KyvConfinedDir::File::write(const void* data, size_t size, bool sync) const {
    if (mFd < 0 || (data == nullptr && size > 0)) return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(mFd, bytes + done, size - done);
        // Interrupted by a signal before anything was written, so the same part is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return !sync || ::fsync(mFd) == 0;
}

// Returns 0 or a negative errno. The new root is published only once it is complete, so a failure
// leaves the previous one in force.
int KyvConfinedDir::setRoot(const std::string& directory) {
    if (directory.empty() || directory[0] != '/' || directory.find('\0') != std::string::npos) return -EINVAL;
    char resolved[PATH_MAX];
    // Links in the root's own path are followed here, once; openBelow refuses links beneath it.
    if (::realpath(directory.c_str(), resolved) == nullptr) return -errno;
    const int fd = ::open(resolved, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -errno;
    auto root = std::make_shared<Root>();
    root->fd = fd;
    root->resolved = resolved;
    // The name as given serves as a prefix only when it obeys the path rules itself.
    std::string given = directory;
    while (given.size() > 1 && given.back() == '/') given.pop_back();
    // Both spellings are kept so that callers may use either: if "/link" leads to "/real", then
    // "/link/a" and "/real/a" both name "a". A given name that breaks the rules, such as one with
    // "..", is replaced by the resolved one.
    root->given = checkShape(given) == KYV_PATH_OK ? given : root->resolved;
    std::lock_guard<std::mutex> lock(mLock);
    mRoot = std::move(root);
    return 0;
}

bool KyvConfinedDir::hasRoot() const {
    return root() != nullptr;
}

std::string KyvConfinedDir::getRoot() const {
    const std::shared_ptr<const Root> current = root();
    return current != nullptr ? current->resolved : std::string();
}

// Callers keep the returned pointer for their whole operation, so a concurrent setRoot cannot
// close the descriptor they are using.
std::shared_ptr<const KyvConfinedDir::Root> KyvConfinedDir::root() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mRoot;
}

KyvConfinedDir::Rule_e KyvConfinedDir::relativeComponents(const Root& root, const std::string& path,
                                                          std::string& relative) const {
    const Rule_e shape = checkShape(path);
    if (shape != KYV_PATH_OK) return shape;
    if (below(path, root.resolved, relative) || below(path, root.given, relative)) return KYV_PATH_OK;
    return KYV_PATH_OUTSIDE_ROOT;
}

// Judges the text of the path without touching the file system, so an accepted path can still fail
// to open.
KyvConfinedDir::Rule_e KyvConfinedDir::checkPath(const std::string& path) const {
    const std::shared_ptr<const Root> current = root();
    if (current == nullptr) return KYV_PATH_NO_ROOT;
    std::string relative;
    return relativeComponents(*current, path, relative);
}

// Walks down from the root's descriptor one component at a time, with O_NOFOLLOW at each step, so
// a symbolic link below the root is refused instead of followed. For "a/b/c" it opens a, then b
// inside a, then c with the caller's flags. out is set only on success.
KyvConfinedDir::Rule_e KyvConfinedDir::openBelow(const std::string& path, int flags, File& out) const {
    const std::shared_ptr<const Root> current = root();
    if (current == nullptr) return KYV_PATH_NO_ROOT;
    std::string relative;
    const Rule_e rule = relativeComponents(*current, path, relative);
    if (rule != KYV_PATH_OK) return rule;
    std::vector<std::string> components;
    // The slash is put back because splitComponents skips the first character. relative is not
    // empty and has passed the rules, so there is at least one component and back() below is
    // valid.
    splitComponents("/" + relative, components);
    int dirFd = current->fd;
    // Holds only a directory opened by this walk. It starts at -1 so that the root's descriptor,
    // which belongs to Root, is not closed here.
    int ownedFd = -1;
    for (size_t i = 0; i + 1 < components.size(); ++i) {
        const int next = ::openat(dirFd, components[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // The parent is no longer needed once openat has returned, whether or not it succeeded.
        closeFd(ownedFd);
        if (next < 0) return KYV_PATH_OPEN_FAILED;
        dirFd = ownedFd = next;
    }
    // O_NONBLOCK: a FIFO must not hold the open; it is refused below.
    const int fd = ::openat(dirFd, components.back().c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    closeFd(ownedFd);
    if (fd < 0) return KYV_PATH_OPEN_FAILED;
    struct stat st {};
    // Checked on the open descriptor, so the answer concerns the very file that will be used, even
    // if the name is changed meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        closeFd(fd);
        return KYV_PATH_NOT_REGULAR;
    }
    out = File(fd, static_cast<int64_t>(st.st_size));
    return KYV_PATH_OK;
}

// A negative expectedSize turns the size check off. On a mismatch the local File closes the
// descriptor and out stays as it was.
KyvConfinedDir::Rule_e KyvConfinedDir::openForRead(const std::string& path, File& out, int64_t expectedSize) const {
    File file;
    const Rule_e rule = openBelow(path, O_RDONLY, file);
    if (rule != KYV_PATH_OK) return rule;
    if (expectedSize >= 0 && file.size() != expectedSize) return KYV_PATH_SIZE_MISMATCH;
    out = std::move(file);
    return KYV_PATH_OK;
}

KyvConfinedDir::Rule_e KyvConfinedDir::openForRewrite(const std::string& path, File& out) const {
    File file;
    // No O_CREAT is passed, so the file has to exist already.
    const Rule_e rule = openBelow(path, O_WRONLY, file);
    if (rule != KYV_PATH_OK) return rule;
    // Only now that it is known to be a regular file is it emptied.
    if (!file.truncate()) return KYV_PATH_IO_FAILED;
    out = std::move(file);
    return KYV_PATH_OK;
}

KyvConfinedDir::Rule_e KyvConfinedDir::readAll(const std::string& path, size_t maxSize, std::string& out) const {
    File file;
    const Rule_e rule = openForRead(path, file);
    if (rule != KYV_PATH_OK) return rule;
    // Bounds the size before memory is allocated for it. The limit is inclusive: with maxSize 100,
    // a file of 100 bytes is read and one of 101 is refused.
    if (file.size() < 0 || static_cast<uint64_t>(file.size()) > maxSize) return KYV_PATH_SIZE_MISMATCH;
    std::string bytes(static_cast<size_t>(file.size()), '\0');
    if (!file.readAt(0, bytes.data(), bytes.size())) return KYV_PATH_IO_FAILED;
    out = std::move(bytes);
    return KYV_PATH_OK;
}

KyvConfinedDir::Rule_e KyvConfinedDir::rewrite(const std::string& path, const void* data, size_t size,
                                               bool sync) const {
    File file;
    const Rule_e rule = openForRewrite(path, file);
    if (rule != KYV_PATH_OK) return rule;
    return file.write(data, size, sync) ? KYV_PATH_OK : KYV_PATH_IO_FAILED;
}

const char* KyvConfinedDir::ruleText(Rule_e rule) {
    switch (rule) {
        case KYV_PATH_OK:
            return "accepted";
        case KYV_PATH_NO_ROOT:
            return "no file root named";
        case KYV_PATH_EMPTY:
            return "empty path";
        case KYV_PATH_NUL:
            return "NUL byte in path";
        case KYV_PATH_RELATIVE:
            return "relative path";
        case KYV_PATH_BAD_COMPONENT:
            return "empty, \".\" or \"..\" component";
        case KYV_PATH_OUTSIDE_ROOT:
            return "outside the file root";
        case KYV_PATH_OPEN_FAILED:
            return "missing, a link, or a component not a directory";
        case KYV_PATH_NOT_REGULAR:
            return "not a regular file";
        case KYV_PATH_IO_FAILED:
            return "read or write failed";
        case KYV_PATH_SIZE_MISMATCH:
            return "size differs from the expected one";
    }
    return "unknown rule";
}

}  // namespace kyv
