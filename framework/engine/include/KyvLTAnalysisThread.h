// KyvLTAnalysisThread: the long-term analysis thread, woken for collected data and snapshots.
#pragma once

#include <cstdint>
#include <mutex>

#include "KyvAlgorithmIds.h"
#include "KyvMessage.h"
#include "KyvProcessThread.h"
#include "KyvSnapshotEvent.h"
#include "StrongPointer.h"

namespace kyv {

class KyvAnalysisEngineIntf;
class KyvEngine;
class KyvLtAnalysis;

// Owns the engine's long-term analysis (KyvLtAnalysis), made and
// initialised with the thread. 'dcne' runs the analysis on the data
// collector's new record, 'dsnp' hands it a snapshot or its cancel. Every
// handler runs under mLock, so waitForCompletion waits for a run in
// progress; enable, disable and isAlgorithmEnabled go to the analysis
// without the lock (it publishes its adapter list for them).
class KyvLTAnalysisThread : public KyvProcessThread {
public:
    static constexpr uint32_t kWhatDataCollector = KyvFourCC("dcne");
    static constexpr uint32_t kWhatDoSnapshot = KyvFourCC("dsnp");

    // engine: not owned, may be null; it outlives the thread. The analysis
    // reaches the whole engine; with only the analysis view (tests) it has
    // no engine, hence no adapters, and every message finds nothing to run.
    KyvLTAnalysisThread(KyvEngine* engine, int32_t priority);
    KyvLTAnalysisThread(KyvAnalysisEngineIntf* engine, int32_t priority);
    ~KyvLTAnalysisThread() override;

    // Any thread. Posts 'dcne'; 0 or the post status.
    int PostDataCollector();
    // Any thread. Posts 'dsnp' with the thread's own copy of event (a shutter
    // press or a cancellation, see Kyv_snapshotEvent_t::isShutterPress); 0
    // or the post status.
    int PostDoSnapshot(const Kyv_snapshotEvent_t& event);
    // Any thread but this one: waits for the handler in progress, then
    // re-initialises the analysis (its adapters are built again).
    void waitForCompletion();

    // Any thread. False: the analysis has no active adapter of that id.
    bool enableAlgorithm(Kyv_algorithms_e id);
    bool disableAlgorithm(Kyv_algorithms_e id);
    bool isAlgorithmEnabled(Kyv_algorithms_e id);

    // Any thread. The engine this thread serves (not owned; may be null).
    KyvAnalysisEngineIntf* getEngine() const { return mEngine; }
    // Any thread. The analysis, made with the thread.
    const sp<KyvLtAnalysis>& getAnalysis() const { return mAnalysis; }

    void onMessageReceived(const sp<KyvMessage>& msg) override;

private:
    KyvLTAnalysisThread(KyvAnalysisEngineIntf* engine, int32_t priority, KyvEngine* fullEngine);

    KyvAnalysisEngineIntf* const mEngine;  // not owned
    const sp<KyvLtAnalysis> mAnalysis;     // made in the constructor, never replaced
    std::mutex mLock;  // held by every handler and waitForCompletion
};

}  // namespace kyv
