// KyvConfigEngineIntf: what the configuration asks of the engine's threads, classifier, history and queues.
#pragma once

#include "KyvAlgorithmIds.h"

namespace kyv {

// The engine implements this narrow view of itself for its configuration. The
// configuration calls it without holding its own mutex, from the thread of the
// configuration operation that needs it (event handler, analysis threads,
// application thread); every operation answers false, doing nothing, when the
// component it reaches is missing.
class KyvConfigEngineIntf {
public:
    virtual ~KyvConfigEngineIntf() = default;

    // Background-analysis thread: whether it exists, and switching one of its
    // algorithms on or off.
    virtual bool hasBgAnalysis() = 0;
    virtual bool setBgAnalysisEnabled(Kyv_algorithms_e id, bool enable) = 0;

    // Foreground-analysis thread: whether it exists, and switching one of its
    // algorithms off.
    virtual bool hasFgAnalysis() = 0;
    virtual bool disableFgAnalysis(Kyv_algorithms_e id) = 0;

    // Scene classifier: whether it exists, and the average lux of the most
    // recent frames (false, lux untouched, when no frame carried one).
    virtual bool hasSceneClassifier() = 0;
    virtual bool getRecentFramesAverageLux(float& lux, int frames) = 0;

    // The capture manager's frame-histogram record, reached through the
    // snapshot-management thread: whether every link exists, and clearing its
    // first flag.
    virtual bool hasCaptureFrameHistogram() = 0;
    virtual bool clearCaptureFrameHistogramFirstFlag() = 0;

    // Frame history: whether it exists, and whether dual capture instances
    // are open.
    virtual bool hasFrameHistory() = 0;
    virtual bool isFrameHistoryDualActive() = 0;

    // Long-term statistics queue: hands it its debug options.
    virtual bool setLtStatsDebugOptions(int options) = 0;
};

}  // namespace kyv
