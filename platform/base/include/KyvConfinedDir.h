// KyvConfinedDir: files reached only below one directory, a component at a time, links and non-regular files refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace kyv {

// A directory named once (setRoot) below which files named by outside input
// may be read or rewritten, and nothing else. A path is taken only when it is
// non-empty, holds no NUL byte, is absolute, has no empty, "." or ".."
// component and lies below the root (as given or as resolved). It is then
// opened from the root's descriptor one component at a time with O_NOFOLLOW
// (O_DIRECTORY on the way); the last component must be a regular file. Files
// are never created: a write opens an existing file (a placeholder) and
// truncates it. Any thread may call any function; the root may be replaced
// while files are open (they keep the directory they were opened in).
class KyvConfinedDir {
public:
    // Why a path was refused; each has a text (ruleText) naming the rule.
    enum Rule_e : int32_t {
        KYV_PATH_OK = 0,
        KYV_PATH_NO_ROOT,  // no root named yet
        KYV_PATH_EMPTY,
        KYV_PATH_NUL,  // a NUL byte inside the path
        KYV_PATH_RELATIVE,
        KYV_PATH_BAD_COMPONENT,  // an empty, "." or ".." component
        KYV_PATH_OUTSIDE_ROOT,
        KYV_PATH_OPEN_FAILED,    // missing, a link, or a component not a directory
        KYV_PATH_NOT_REGULAR,    // the last component is not a regular file
        KYV_PATH_IO_FAILED,      // the file could not be read, written or truncated
        KYV_PATH_SIZE_MISMATCH,  // the file's size is not the one expected
    };

    // An open file; closes its descriptor when it goes. Move-only.
    class File {
    public:
        File() = default;
        explicit File(int fd, int64_t size) : mFd(fd), mSize(size) {}
        ~File();
        File(File&& other) noexcept;
        File& operator=(File&& other) noexcept;
        File(const File&) = delete;
        File& operator=(const File&) = delete;

        bool isOpen() const { return mFd >= 0; }
        // Size in bytes when opened (after truncation for a write: 0).
        int64_t size() const { return mSize; }
        // Reads exactly size bytes at offset. False on a short read or an error.
        bool readAt(int64_t offset, void* data, size_t size) const;
        // Empties the file. False on an error.
        bool truncate();
        // Writes size bytes at the current position; sync flushes to storage.
        bool write(const void* data, size_t size, bool sync) const;

    private:
        int mFd = -1;
        int64_t mSize = 0;
    };

    KyvConfinedDir() = default;
    ~KyvConfinedDir() = default;
    KyvConfinedDir(const KyvConfinedDir&) = delete;
    KyvConfinedDir& operator=(const KyvConfinedDir&) = delete;

    // Names the root: an existing absolute directory, resolved (links
    // followed) once here and opened. 0; -EINVAL for an empty or relative
    // path or one holding NUL; -errno when it cannot be resolved or opened
    // or is not a directory. On failure the earlier root stays.
    int setRoot(const std::string& directory);
    bool hasRoot() const;
    // The resolved root; empty when none.
    std::string getRoot() const;

    // Checks a path by the rules above without opening anything.
    Rule_e checkPath(const std::string& path) const;
    // Opens path for reading. With expectedSize at 0 or above the file must
    // have exactly that size (KYV_PATH_SIZE_MISMATCH otherwise).
    Rule_e openForRead(const std::string& path, File& out, int64_t expectedSize = -1) const;
    // Opens an existing regular file for writing and truncates it.
    Rule_e openForRewrite(const std::string& path, File& out) const;
    // Reads a whole file of at most maxSize bytes into out.
    Rule_e readAll(const std::string& path, size_t maxSize, std::string& out) const;
    // Rewrites an existing file with size bytes.
    Rule_e rewrite(const std::string& path, const void* data, size_t size, bool sync) const;

    static const char* ruleText(Rule_e rule);

private:
    struct Root {
        int fd = -1;
        std::string given;     // as named, checked by the path rules
        std::string resolved;  // links followed
        ~Root();
    };

    std::shared_ptr<const Root> root() const;
    // The components of path below the root; the rule when refused.
    Rule_e relativeComponents(const Root& root, const std::string& path, std::string& relative) const;
    Rule_e openBelow(const std::string& path, int flags, File& out) const;

    mutable std::mutex mLock;  // leaf lock; guards mRoot
    std::shared_ptr<const Root> mRoot;
};

}  // namespace kyv
