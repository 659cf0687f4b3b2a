// KyvSceneClassifier: the engine's scene classifier; so far the brightness of the most recent frames.
#pragma once

#include <cstdint>

namespace kyv {

class KyvCaptureEngineIntf;

// Made by the engine's start and released by its stop. The classification of
// preview frames is not part of it yet; what the capture features ask of it
// is the average lux of the latest frames.
//
// Any thread: it keeps no state besides the engine pointer and reads the
// frame history, which locks itself.
class KyvSceneClassifier {
public:
    // engine: not owned, may be null; it outlives the classifier.
    explicit KyvSceneClassifier(KyvCaptureEngineIntf* engine) : mEngine(engine) {}
    KyvSceneClassifier(const KyvSceneClassifier&) = delete;
    KyvSceneClassifier& operator=(const KyvSceneClassifier&) = delete;

    // 0; nothing to set up yet.
    int32_t init() { return 0; }
    // The mean lux of the key stream's capture results of the count newest
    // history records holding one; true with lux set when at least one
    // carried a lux value, false with lux untouched otherwise (and, with a
    // line, without engine, history or configuration).
    bool getRecentFramesAverageLux(float& lux, int32_t count);

private:
    KyvCaptureEngineIntf* const mEngine;
};

}  // namespace kyv
