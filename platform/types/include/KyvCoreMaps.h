// Read-only maps from configuration-document texts to identifiers, and the relighting algorithm list.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "KyvAlgorithmIds.h"
#include "KyvCaptureFeatures.h"
#include "KyvStreamTypes.h"

namespace kyv {

// These tables are inline variables: each library that includes this header
// builds them while it loads, and a global defined in any file after the
// include is initialised after them. Any thread may read them; nothing writes
// them after load. Look entries up with find(), never with operator[].

// Full-frame "skip-pattern" texts.
inline const std::unordered_map<std::string, Kyv_skipPattern_e> sSkipPatternJsonMap{
    {"default", KYV_SKIP_PATTERN_DEFAULT}, {"no-skip", KYV_SKIP_PATTERN_NO_SKIP},
    {"skip-1", KYV_SKIP_PATTERN_SKIP_1},   {"skip-2", KYV_SKIP_PATTERN_SKIP_2},
    {"skip-3", KYV_SKIP_PATTERN_SKIP_3},   {"smart", KYV_SKIP_PATTERN_SMART},
};

// Full-frame noise-reduction texts; the values are the camera metadata's own
// NOISE_REDUCTION_MODE values, so they go into a capture request unchanged.
inline const std::unordered_map<std::string, int32_t> sNoiseReductionModeJsonMap{
    {"off", 0}, {"fast", 1}, {"high-quality", 2}, {"minimal", 3}, {"zsl", 4},
};

// Full-frame edge-mode texts; the camera metadata's EDGE_MODE values.
inline const std::unordered_map<std::string, int32_t> sEdgeModeJsonMap{
    {"off", 0}, {"fast", 1}, {"high-quality", 2}, {"zsl", 3},
};

// "bg-process-target" texts of the state-machine section.
inline const std::unordered_map<std::string, Kyv_BgProcessTarget_e> sBgProcessTargetMap{
    {"normal", KYV_BG_PROCESS_NORMAL},
    {"bg-thread", KYV_BG_PROCESS_BG_THREAD},
    {"bg-service", KYV_BG_PROCESS_BG_SERVICE},
};

// The two relighting algorithms, capture first, then preview.
inline const std::vector<Kyv_algorithms_e> sRelightingAlgorithms{
    KYV_ALGO_RELIGHTING,
    KYV_ALGO_RELIGHTING_PREVIEW,
};

}  // namespace kyv
