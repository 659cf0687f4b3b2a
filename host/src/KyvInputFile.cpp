// KyvInputFile: a whole file of the command line read at once, checked first and bounded in size.
#include "KyvInputFile.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>
#include <vector>

namespace kyv {

std::string KyvInputFile::read(const std::string& path, size_t maxBytes, std::string& bytes) {
    bytes.clear();
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (error || !std::filesystem::exists(status)) return "cannot be read";
    if (!std::filesystem::is_regular_file(status)) return "not a regular file";
    // The file may grow after the check: never more than maxBytes + 1 bytes
    // are read, and one byte over the limit refuses it all the same.
    std::ifstream in(path, std::ios::binary);
    if (!in) return "cannot be read";
    std::vector<char> chunk(64 * 1024);
    std::string read;
    while (read.size() <= maxBytes) {
        const size_t want = std::min(chunk.size(), maxBytes + 1 - read.size());
        in.read(chunk.data(), static_cast<std::streamsize>(want));
        const std::streamsize got = in.gcount();
        if (got > 0) read.append(chunk.data(), static_cast<size_t>(got));
        if (in.eof()) break;
        if (!in) return "cannot be read";
    }
    if (read.size() > maxBytes) {
        const std::uintmax_t size = std::filesystem::file_size(path, error);
        return (error ? std::string("more than ") + std::to_string(maxBytes) : std::to_string(size)) +
               " bytes, over the limit of " + std::to_string(maxBytes);
    }
    if (read.empty()) return "empty";
    bytes = std::move(read);
    return {};
}

}  // namespace kyv
