// KyvAlgCountLimits: the largest counts an algorithm record takes from its configuration section.
#pragma once

#include <cstdint>

namespace kyv {

// Checked where a record reads them, so that no count from a document sizes
// a capture beyond them: the output frames a plug-in writes, each a frame
// buffer of the capture.
constexpr int32_t kKyvAlgFrameCountMax = 64;

}  // namespace kyv
