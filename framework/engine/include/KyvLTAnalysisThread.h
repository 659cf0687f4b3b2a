// KyvLTAnalysisThread: the long-term analysis thread, woken for collected data and snapshots.
#pragma once

#include <cstdint>
#include <mutex>

#include "KyvAlgorithmIds.h"
#include "KyvMessage.h"
#include "KyvProcessThread.h"
#include "KyvSnapshotEvent.h"

namespace kyv {

class KyvAnalysisEngineIntf;

// The long-term analysis object belongs to the analysis stage, not part of
// this build: its messages are logged as undeliverable.
class KyvLTAnalysisThread : public KyvProcessThread {
public:
    static constexpr uint32_t kWhatDataCollector = KyvFourCC("dcne");
    static constexpr uint32_t kWhatDoSnapshot = KyvFourCC("dsnp");

    KyvLTAnalysisThread(KyvAnalysisEngineIntf* engine, int32_t priority);
    ~KyvLTAnalysisThread() override;

    // Any thread. Posts 'dcne'; 0 or the post status.
    int PostDataCollector();
    // Any thread. Posts 'dsnp' with the thread's own copy of event (a shutter
    // press or a cancellation, see Kyv_snapshotEvent_t::isShutterPress); 0
    // or the post status.
    int PostDoSnapshot(const Kyv_snapshotEvent_t& event);
    // Any thread but this one.
    void waitForCompletion();

    bool enableAlgorithm(Kyv_algorithms_e id);
    bool disableAlgorithm(Kyv_algorithms_e id);
    bool isAlgorithmEnabled(Kyv_algorithms_e id);

    // Any thread. The engine this thread serves (not owned; may be null).
    KyvAnalysisEngineIntf* getEngine() const { return mEngine; }

    void onMessageReceived(const sp<KyvMessage>& msg) override;

private:
    KyvAnalysisEngineIntf* const mEngine;  // not owned
    std::mutex mLock;
};

}  // namespace kyv
