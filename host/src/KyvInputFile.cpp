// KyvInputFile: a whole file of the command line read at once, checked first and bounded in size.
#include "KyvInputFile.h"

#include <cstdint>
#include <utility>

#include "KyvRegularFile.h"

namespace kyv {

std::string KyvInputFile::read(const std::string& path, size_t maxBytes, std::string& bytes) {
    bytes.clear();
    // Looked at first, then opened without waiting and looked at again (a
    // FIFO put in the file's place meanwhile is refused, not waited on); no
    // more than the size found then is read.
    KyvRegularFile file;
    const KyvRegularFile::Refusal_e refusal = KyvRegularFile::open(path, file);
    if (refusal == KyvRegularFile::KYV_FILE_NOT_REGULAR) return "not a regular file";
    if (refusal != KyvRegularFile::KYV_FILE_OK) return "cannot be read";
    if (static_cast<uint64_t>(file.size()) > maxBytes) {
        return std::to_string(file.size()) + " bytes, over the limit of " + std::to_string(maxBytes);
    }
    if (file.size() == 0) return "empty";
    std::string read(static_cast<size_t>(file.size()), '\0');
    if (!file.readAt(0, read.data(), read.size())) return "cannot be read";
    bytes = std::move(read);
    return {};
}

}  // namespace kyv
