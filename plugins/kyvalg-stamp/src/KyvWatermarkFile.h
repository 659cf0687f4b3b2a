// KyvWatermarkFile: checks that a watermark file named by a job description lies safely inside the watermark directory.
#pragma once

#include <cstddef>
#include <string>

namespace kyv {

// The file name comes from outside (a job description), so it may only
// name a regular file below directory: no ".." component, an absolute name
// only when it starts with the directory, no symbolic link on the way below
// the directory, a regular file (a FIFO or device would block or never end)
// of 1 .. maxBytes bytes. Returns the path to open, or an empty string when
// the file is refused (the reason is logged).
std::string resolveWatermarkFile(const std::string& directory, const std::string& file, size_t maxBytes);

}  // namespace kyv
