// AICamera: the scene core with its built-in rules behind the two C entry points; the best match is the answer.
#include "AICamera.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "KyvSceneRules.h"
#include "KyvSceneRulesText.h"
#include "KyvSceneStats.h"

namespace {

using kyv::KyvSceneRules;

// The built-in rules, read once by scene_detector_config and never changed
// afterwards; sReady publishes them.
KyvSceneRules& rules() {
    // Constructed on the first call; the language makes that construction happen once even when
    // several threads arrive together.
    static KyvSceneRules table;
    return table;
}
std::mutex sConfigLock;
std::atomic<bool> sReady{false};

constexpr scene_t kFailure{-1, 0.0f};

}  // namespace

extern "C" int32_t scene_detector_config(int32_t mode) {
    if (mode != 0) return -1;
    std::lock_guard<std::mutex> lock(sConfigLock);
    // A repeated call must not parse again: parse empties the table first, which would pull the
    // rules from under a frame being classified on another thread.
    if (sReady.load(std::memory_order_acquire)) return 0;
    std::string error;
    if (!rules().parse(kyv::kKyvSceneRulesText, std::strlen(kyv::kKyvSceneRulesText), error)) return -1;
    // The release store pairs with the acquire load in scene_detector_process_frame, so a thread
    // that sees true also sees the filled table. After a failed parse the flag stays false and a
    // later call may try again.
    sReady.store(true, std::memory_order_release);
    return 0;
}

extern "C" scene_t scene_detector_process_frame(const unsigned char* luma, const unsigned char* u,
                                                const unsigned char* v, int32_t width, int32_t height,
                                                int32_t chromaStep, int32_t xSubsample, int32_t ySubsample,
                                                unsigned long /*timestamp*/) {
    if (!sReady.load(std::memory_order_acquire)) return kFailure;
    if (luma == nullptr || u == nullptr || v == nullptr || width < 8 || height < 8 || width > 16384 ||
        height > 16384 || chromaStep < 1 || chromaStep > 2 || xSubsample != 2 || ySubsample != 2) {
        return kFailure;
    }
    kyv::KyvSceneImage_t view;
    view.luma = luma;
    view.lumaStride = width;
    view.u = u;
    view.v = v;
    // The division comes first and drops an odd column: width 641 with chromaStep 2 gives 640
    // bytes.
    view.chromaStride = width / xSubsample * chromaStep;
    view.chromaStep = chromaStep;
    // Odd sizes lose their last column or row, while lumaStride keeps the full width so that rows
    // still start in the right place.
    view.width = width & ~1;
    view.height = height & ~1;
    kyv::KyvSceneStats_t stats;
    if (!kyv::KyvSceneStats::compute(view, stats)) return kFailure;
    scene_t best{0, 0.0f};
    for (const auto& match : rules().match(stats)) {
        // A match has at least 0.5, so the first one replaces the starting 0. The strict
        // comparison lets the earlier rule in the table win a tie.
        if (match.confidence > best.confidence) best = {match.code, match.confidence};
    }
    return best;
}
