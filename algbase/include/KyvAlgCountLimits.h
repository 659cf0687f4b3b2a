// KyvAlgCountLimits: the largest counts an algorithm record takes from its configuration section.
#pragma once

#include <cstdint>

namespace kyv {

// Checked where a record reads them, so that no count from a document sizes
// a capture beyond them. A count of frames: inputs a plug-in needs, outputs
// it writes (each becomes a frame buffer of the capture), frames it merges or
// asks for.
constexpr int32_t kKyvAlgFrameCountMax = 64;
// A count of worker threads of an engine.
constexpr int32_t kKyvAlgThreadCountMax = 64;

}  // namespace kyv
