// KyvAlgCountLimits: the largest counts an algorithm record takes from its configuration section.
#pragma once

#include <cstdint>

namespace kyv {

// Checked where a record reads them, so that no count from a document sizes
// a capture beyond them: the output frames a plug-in writes, each a frame
// buffer of the capture, and the frame counts of tuning rows that replace a
// capture's own (each frame one capture request to the host). The same
// bound as the state-machine section's frame counts (kKyvFrameCountMax).
constexpr int32_t kKyvAlgFrameCountMax = 64;

}  // namespace kyv
