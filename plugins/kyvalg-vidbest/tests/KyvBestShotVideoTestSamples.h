// Motion samples for the best-shot-video tests: a still, focused run at a fixed step, and edits of single samples.
#pragma once

#include <cstdint>
#include <vector>

#include "KyvAnalysisData_t.h"

namespace kyv {
namespace test {

constexpr int64_t kMs = 1000000;
constexpr int64_t kSec = 1000 * kMs;
// The capture instant of the cases.
constexpr int64_t kCapture = 10 * kSec;

// One sample: still camera (its still run noMotion long), subject score,
// focus locked.
inline KyvAnalysisData_t sample(int64_t ts, int32_t mode = 0, int32_t noMotion = 5, int32_t anyMotion = 0,
                                float score = 0.0f, int32_t afState = 4, int32_t afMode = 1) {
    KyvAnalysisData_t s;
    s.timestamp = ts;
    s.camMotion.timeStampNs = ts;
    s.camMotion.camMotionMode = mode;
    s.camMotion.noMotionCount = noMotion;
    s.camMotion.anyMotionCount = anyMotion;
    s.motionScores.valid = 1;
    s.motionScores.score = score;
    s.afState = afState;
    s.afMode = afMode;
    return s;
}

// Still samples every step from first to last inclusive.
inline std::vector<KyvAnalysisData_t> stillRun(int64_t first, int64_t last, int64_t step, float score = 0.0f) {
    std::vector<KyvAnalysisData_t> samples;
    for (int64_t ts = first; ts <= last; ts += step) samples.push_back(sample(ts, 0, 5, 0, score));
    return samples;
}

// The sample at ts made a moving one with the given run of moving samples.
inline void move(std::vector<KyvAnalysisData_t>& samples, int64_t ts, int32_t anyMotion) {
    for (KyvAnalysisData_t& s : samples) {
        if (s.timestamp != ts) continue;
        s.camMotion.camMotionMode = 1;
        s.camMotion.noMotionCount = 0;
        s.camMotion.anyMotionCount = anyMotion;
    }
}

}  // namespace test
}  // namespace kyv
