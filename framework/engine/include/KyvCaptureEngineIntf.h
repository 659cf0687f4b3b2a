// KyvCaptureEngineIntf: what the snapshot management thread and the capture manager use of the engine.
#pragma once

#include <cstdint>
#include <memory>

#include "KyvAlgorithmIds.h"
#include "KyvBGSnapshotProcessThread.h"
#include "KyvSnapshotProcessThread.h"
#include "StrongPointer.h"

namespace kyv {

class KyvAbstractServicesIntf;
class KyvConfig;
class KyvFrameHist;
class KyvReprocessThread;
class KyvRingBufferThread;

// Implemented by KyvEngine and by test fakes. Any thread; each call returns
// what exists now (a reference the caller may keep), empty when it is missing.
class KyvCaptureEngineIntf {
public:
    virtual ~KyvCaptureEngineIntf() = default;

    // The host; null without one. It outlives the engine.
    virtual KyvAbstractServicesIntf* getHost() const = 0;
    virtual std::shared_ptr<KyvConfig> getConfig() const = 0;
    // Whether the ring buffer thread runs (cancelling a job withdraws its filters there).
    virtual bool hasRingBufferThread() const = 0;
    virtual sp<KyvRingBufferThread> getRingBufferThread() const = 0;
    virtual std::shared_ptr<KyvFrameHist> getFrameHist() = 0;
    // Final requests, output buffers of the state machines.
    virtual sp<KyvReprocessThread> getReprocessThread() const = 0;
    // The threads that run algorithm chains; the defaults know none.
    virtual sp<KyvSnapshotProcessThread> getSnapshotProcessThread() const { return nullptr; }
    virtual sp<KyvBGSnapshotProcessThread> getBGSnapshotProcessThread() const { return nullptr; }

    // The scene classifier's inputs to a snapshot. The defaults answer as an
    // engine without classifier: no face, no ZodArize scene, no lux.
    // Face attribute of the latest classified preview frame: 0 without faces,
    // 2 with one face, 4 with two or more.
    virtual int32_t getSceneFaceAttribute() { return 0; }
    virtual bool isZodarizeScene(int64_t /*touchUpTimeNs*/) { return false; }
    // The classifier keeps its current dynamic-range decision as the last one.
    virtual void setLastDynamicRangeDecision() {}
    // Average lux of the count most recent frames; false (lux untouched) when none is known.
    virtual bool getRecentFramesAverageLux(float& /*lux*/, int /*count*/) { return false; }
    // Whether the foreground analysis runs (threadExists) with the algorithm
    // enabled; the default knows no analysis thread.
    virtual bool isFgAnalysisAlgorithmEnabled(Kyv_algorithms_e /*id*/, bool& threadExists) {
        threadExists = false;
        return false;
    }
    // Posts the time of the last auto capture to the foreground analysis, if it runs.
    virtual void postLastAutoCaptureTimestampNs(int64_t /*timestamp*/) {}
};

}  // namespace kyv
