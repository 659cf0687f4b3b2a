// KyvRegularFile: files and descriptors named by outside input, read only when regular and only as far as they reach.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kyv {

// A path or a descriptor that comes from outside (an application event, a
// configuration document, a job description, a model folder, a command
// line) may name a FIFO, a directory or a device as well as a file, and a
// size given with it may run past the file's end. Here such a path is
// looked at before it is opened and opened without blocking (a FIFO
// without a writer would otherwise hold the caller for good); only a
// regular file is kept, and no read reaches past the size the file has.
// Nothing here allocates more than a caller's bound or the file's own size.
// Any thread may call any function; an object is used by one thread at a
// time.
class KyvRegularFile {
public:
    // Why a path or descriptor was refused; refusalText names each.
    enum Refusal_e : int32_t {
        KYV_FILE_OK = 0,
        KYV_FILE_EMPTY_PATH,    // an empty path, or one holding a NUL byte
        KYV_FILE_CANNOT_OPEN,   // missing, not permitted, or a closed descriptor
        KYV_FILE_NOT_REGULAR,   // a FIFO, a directory, a device or a socket
        KYV_FILE_TOO_LARGE,     // more bytes than the caller's bound
        KYV_FILE_OUT_OF_RANGE,  // a negative offset or size, or a range past the file's end
        KYV_FILE_READ_FAILED,   // a read error, or the file shrank while read
    };

    KyvRegularFile() = default;
    ~KyvRegularFile();
    KyvRegularFile(KyvRegularFile&& other) noexcept;
    KyvRegularFile& operator=(KyvRegularFile&& other) noexcept;
    KyvRegularFile(const KyvRegularFile&) = delete;
    KyvRegularFile& operator=(const KyvRegularFile&) = delete;

    // Opens path for reading when it names a regular file (links followed
    // unless followLinks is false; a link is then KYV_FILE_CANNOT_OPEN). On
    // success out holds the open file and its size at the time of opening.
    static Refusal_e open(const std::string& path, KyvRegularFile& out, bool followLinks = true);
    // Reads the whole of path into out when it is a regular file of at most
    // maxBytes bytes (an empty file gives an empty out). out is written only
    // on success.
    static Refusal_e readAll(const std::string& path, size_t maxBytes, std::string& out);
    // For a descriptor the caller owns and keeps: KYV_FILE_OK when it is an
    // open regular file and offset .. offset + size lies inside it.
    static Refusal_e checkRange(int fd, int64_t offset, int64_t size);

    static const char* refusalText(Refusal_e refusal);
    // Reads exactly size bytes of fd at offset, going on after interrupted
    // and partial reads; false on an error or a short read.
    static bool readAt(int fd, int64_t offset, void* data, size_t size);

    bool isOpen() const { return mFd >= 0; }
    // The open descriptor (blocking reads), owned by this object; -1 when none.
    int descriptor() const { return mFd; }
    // Hands the descriptor over to the caller, who closes it; -1 when none.
    int release();
    // Size in bytes when opened.
    int64_t size() const { return mSize; }
    // Reads exactly size bytes at offset; false on an error or a short read.
    bool readAt(int64_t offset, void* data, size_t size) const;

private:
    int mFd = -1;
    int64_t mSize = 0;
};

}  // namespace kyv
