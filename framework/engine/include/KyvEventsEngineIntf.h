// KyvEventsEngineIntf: what the app-event handlers reach of the engine (configuration, threads, queues).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "KyvAlgorithmIds.h"
#include "KyvSnapshotEvent.h"
#include "KyvStatus.h"
#include "Kyv_TEvent_t.h"

namespace kyv {

class KyvConfig;
struct Kyv_Model_t;

// Implemented by the engine. Called only on the event handler thread, but
// for reserveShutterPresses. The operations that hand work to a component
// answer KYV_OK when the component took it and KYV_OBJECT_MISSING when the
// engine has no such component; the defaults below are for an engine that
// has none.
class KyvEventsEngineIntf {
public:
    virtual ~KyvEventsEngineIntf() = default;

    // True once the engine has started all its threads and queues.
    virtual bool isReadyState() const = 0;
    // Whether the app's events are handled now: while the engine is ready,
    // and during its stop for the batches it accepted before.
    virtual bool acceptsEvents() const { return isReadyState(); }
    // The shared configuration; empty before init.
    virtual std::shared_ptr<KyvConfig> getConfig() const = 0;

    // Snapshot management thread: a touch record, posted at once.
    virtual int postTouchEvent(const Kyv_TEvent_t& /*event*/) { return KYV_OBJECT_MISSING; }
    // Snapshot management thread: a snapshot record, posted after
    // event.delayUs().
    virtual int postSnapshotEvent(const Kyv_snapshotEvent_t& /*event*/) { return KYV_OBJECT_MISSING; }
    // The number of capture sequences the capture manager holds; 0 without one.
    virtual size_t getNumSequences() { return 0; }
    // Any thread (the host's, posting a batch). Of wanted shutter presses,
    // how many may become snapshot jobs now: the snapshot jobs pending at
    // once stay within their bound. Each one taken is given back by
    // postSnapshotEvent or releaseShutterPresses.
    virtual size_t reserveShutterPresses(size_t wanted) { return wanted; }
    // Gives back count presses reserveShutterPresses took that were not posted.
    virtual void releaseShutterPresses(size_t /*count*/) {}
    // Long-term analysis thread: whether the engine has one, and a snapshot
    // record, posted at once.
    virtual bool hasLongTermAnalysis() { return false; }
    virtual int postLongTermSnapshotEvent(const Kyv_snapshotEvent_t& /*event*/) { return KYV_OBJECT_MISSING; }
    // Background analysis thread: switches one algorithm's analysis on or off.
    virtual int setBgAnalysisAlgorithm(Kyv_algorithms_e /*id*/, bool /*enable*/) { return KYV_OBJECT_MISSING; }
    // The device orientation the analysis and capture adapters read.
    virtual int setDeviceOrientation(int32_t /*orientation*/) { return KYV_OBJECT_MISSING; }
    // Touch-region queue of the analysis: insert, cancel (null: the newest
    // entry, else the entry with that timestamp), empty.
    virtual int insertTouchRoi(const Kyv_TEvent_t& /*event*/) { return KYV_OBJECT_MISSING; }
    virtual int cancelTouchRoi(const Kyv_TEvent_t* /*event*/) { return KYV_OBJECT_MISSING; }
    virtual int flushTouchRoi() { return KYV_OBJECT_MISSING; }
    // Machine-learning framework thread: whether the engine has one, and the
    // model requests, copied whole into its messages.
    virtual bool hasMlFramework() { return false; }
    virtual int postLoadModel(const Kyv_Model_t& /*request*/) { return KYV_OBJECT_MISSING; }
    virtual int postConfigureModel(const Kyv_Model_t& /*request*/) { return KYV_OBJECT_MISSING; }
    virtual int postUnloadModel(const Kyv_Model_t& /*request*/) { return KYV_OBJECT_MISSING; }
};

}  // namespace kyv
