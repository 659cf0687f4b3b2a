// KyvInputFile: a whole file of the command line read at once, checked first and bounded in size.
#pragma once

#include <cstddef>
#include <string>

namespace kyv {

// Reads a file a user names (a picture, a configuration document): it must
// be a regular file of at most maxBytes, so that a folder, a device such as
// /dev/zero or a pipe is refused with a reason before anything is read (a
// FIFO is never waited on), and no more than maxBytes bytes are ever read.
// POSIX; any thread.
class KyvInputFile {
public:
    // The bytes of path into bytes. Empty when read; otherwise one reason,
    // bytes left empty: "cannot be read" (missing, no permission, a read
    // error), "not a regular file", "N bytes, over the limit of M" or
    // "empty".
    static std::string read(const std::string& path, size_t maxBytes, std::string& bytes);
};

}  // namespace kyv
