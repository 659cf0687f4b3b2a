// KyvBGAnalysisThread: the background analysis thread that runs periodic analysis algorithms.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "KyvAlgorithmIds.h"
#include "KyvBgAnalysis.h"
#include "KyvMessage.h"
#include "KyvProcessThread.h"
#include "RefBase.h"

namespace kyv {

class KyvAlgConfigBase;
class KyvAlgResultsBase;
class KyvAnalysisEngineIntf;
class KyvEngine;

// Owns the engine's background analysis (KyvBgAnalysis) from its
// constructor to its destructor. 'strt' builds and schedules the enabled
// background adapters, 'stop' stops them, 'scha' runs one adapter (posted
// by the analysis itself, delayed by the adapter's period). The other
// operations go to the analysis from any thread; it guards itself.
class KyvBGAnalysisThread : public KyvProcessThread {
public:
    static constexpr uint32_t kWhatStartProcess = KyvFourCC("strt");
    static constexpr uint32_t kWhatStopProcess = KyvFourCC("stop");
    static constexpr uint32_t kWhatScheduleAlg = KyvFourCC("scha");

    // Makes the analysis of a thread (tests give their own).
    using AnalysisMaker = std::function<sp<KyvBgAnalysis>(KyvEngine*, KyvBGAnalysisThread*)>;

    // engine: not owned, may be null; it outlives the thread. With only the
    // analysis view (tests) the analysis has no engine.
    KyvBGAnalysisThread(KyvEngine* engine, int32_t priority);
    KyvBGAnalysisThread(KyvAnalysisEngineIntf* engine, int32_t priority);
    KyvBGAnalysisThread(KyvAnalysisEngineIntf* engine, int32_t priority, const AnalysisMaker& maker);
    ~KyvBGAnalysisThread() override;

    // Any thread. 0 or the post status.
    int postkWhatStartProcess();
    int postkWhatStopProcess();
    // Any thread. adapter: the algorithm adapter to run after delayUs.
    int postkWhatScheduleAlg(const sp<RefBase>& adapter, int64_t delayUs);

    // Any thread; forwarded to the analysis. Enabling or disabling an
    // algorithm whose adapter is not built yet takes effect when it is.
    bool enableAlgorithmAnalysis(Kyv_algorithms_e id);
    bool disableAlgorithmAnalysis(Kyv_algorithms_e id);
    bool isAlgorithmEnabled(Kyv_algorithms_e id);
    // Any thread. The stored result object of id (empty when none); read its
    // values through readAlgResult, which holds the results lock.
    std::shared_ptr<KyvAlgResultsBase> getAlgResult(Kyv_algorithms_e id);
    bool readAlgResult(Kyv_algorithms_e id, const KyvBgAnalysis::ResultReader& reader);
    sp<KyvAlgConfigBase> getAlgorithm(Kyv_algorithms_e id);
    const sp<KyvBgAnalysis>& getAnalysis() const { return mAnalysis; }

    // Any thread. The engine this thread serves (not owned; may be null).
    KyvAnalysisEngineIntf* getEngine() const { return mEngine; }

    void onMessageReceived(const sp<KyvMessage>& msg) override;

private:
    KyvBGAnalysisThread(KyvAnalysisEngineIntf* engine, int32_t priority, KyvEngine* fullEngine,
                        const AnalysisMaker& maker);
    void handleStartProcess();
    void handleScheduleAlgorithm(const sp<KyvAlgConfigBase>& adapter);

    KyvAnalysisEngineIntf* const mEngine;  // not owned
    const sp<KyvBgAnalysis> mAnalysis;
};

}  // namespace kyv
