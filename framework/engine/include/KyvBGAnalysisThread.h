// KyvBGAnalysisThread: the background analysis thread that runs periodic analysis algorithms.
#pragma once

#include <cstdint>

#include "KyvAlgorithmIds.h"
#include "KyvMessage.h"
#include "KyvProcessThread.h"
#include "RefBase.h"

namespace kyv {

class KyvAnalysisEngineIntf;

// The background analysis object and its adapters belong to the analysis
// stage, not part of this build: starting logs that it is missing, and
// scheduling is refused.
class KyvBGAnalysisThread : public KyvProcessThread {
public:
    static constexpr uint32_t kWhatStartProcess = KyvFourCC("strt");
    static constexpr uint32_t kWhatStopProcess = KyvFourCC("stop");
    static constexpr uint32_t kWhatScheduleAlg = KyvFourCC("scha");

    KyvBGAnalysisThread(KyvAnalysisEngineIntf* engine, int32_t priority);
    ~KyvBGAnalysisThread() override;

    // Any thread. 0 or the post status.
    int postkWhatStartProcess();
    int postkWhatStopProcess();
    // Any thread. adapter: the algorithm adapter to run after delayUs.
    int postkWhatScheduleAlg(const sp<RefBase>& adapter, int64_t delayUs);

    bool enableAlgorithmAnalysis(Kyv_algorithms_e id);
    bool disableAlgorithmAnalysis(Kyv_algorithms_e id);
    bool isAlgorithmEnabled(Kyv_algorithms_e id);

    // Any thread. The engine this thread serves (not owned; may be null).
    KyvAnalysisEngineIntf* getEngine() const { return mEngine; }

    void onMessageReceived(const sp<KyvMessage>& msg) override;

private:
    void handleStartProcess();
    void handleScheduleAlgorithm(const sp<RefBase>& adapter);

    KyvAnalysisEngineIntf* const mEngine;  // not owned
};

}  // namespace kyv
