// KyvLtAnalysis: the long-term analysis (best-shot video) run on new collected data and on snapshot events.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "KyvAlgOwnerIntf.h"
#include "KyvAlgParametersBase.h"
#include "KyvAlgorithmIds.h"
#include "Kyv_eventStamp_t.h"
#include "RefBase.h"
#include "StrongPointer.h"

namespace kyv {

class KyvAlgConfigBase;
class KyvEngine;
class KyvLTAnalysisThread;

// One per engine session, created and owned by the long-term analysis
// thread, which calls init and the three process operations only on its own
// thread under its single lock ("the analysis thread" below). Its adapters
// (best-shot video, algorithm 40) run each time the data collector grows and
// receive every snapshot and snapshot cancel.
//
// enableAlgorithm, disableAlgorithm, isAlgorithmEnabled and hasActiveAlgs
// may come from any thread: init builds a complete new adapter list and
// publishes it at once (mAdaptersLock, a leaf lock held only to copy or swap
// the pointer). Adapters switch through their own atomic enabled flag.
class KyvLtAnalysis : public RefBase, public KyvAlgOwnerIntf {
public:
    using AdapterList = std::vector<sp<KyvAlgConfigBase>>;
    using ParameterList = std::vector<std::shared_ptr<const KyvAlgParametersBase>>;

    // engine, thread: borrowed, may be null; they outlive the analysis. No
    // adapters until init.
    KyvLtAnalysis(KyvEngine* engine, KyvLTAnalysisThread* thread);
    KyvLtAnalysis(const KyvLtAnalysis&) = delete;
    KyvLtAnalysis& operator=(const KyvLtAnalysis&) = delete;

    // ---- The analysis thread.
    // Reloads the enabled long-term parameters of the active sensor and
    // rebuilds the adapters (prepareAnalysis).
    void init();
    // Reloads the parameter list only; empty without engine or configuration.
    void getRequestedAlgs();
    // Builds an adapter for each parameter, in order, and publishes the
    // enabled ones as the active list.
    void prepareAnalysis();
    // The adapter of a long-term algorithm (40); null with "%s: Unsupport
    // Algorithm Configuration (0x%x)" for any other id.
    sp<KyvAlgConfigBase> getAlgConfig(const std::shared_ptr<const KyvAlgParametersBase>& params);
    // init, prepare and process of every enabled adapter: the status of the
    // last step run on the last enabled adapter; KYV_FAILED when none is
    // enabled.
    int32_t processDataCollectorNewEvent();
    // The snapshot or its cancel to every enabled adapter: the status of the
    // last call; KYV_FAILED when none is enabled.
    int32_t processDoSnapshotEvent(const Kyv_eventStamp_t& stamp);
    int32_t processCancelSnapshotEvent(const Kyv_eventStamp_t& stamp);

    // ---- Any thread.
    // The first active adapter of id is switched; false when none is active.
    bool enableAlgorithm(Kyv_algorithms_e id);
    bool disableAlgorithm(Kyv_algorithms_e id);
    // That adapter's enabled flag; false when it is not active.
    bool isAlgorithmEnabled(Kyv_algorithms_e id);
    // Whether some active adapter is enabled.
    bool hasActiveAlgs();
    std::shared_ptr<const AdapterList> getActiveAdapters() const;

    // The thread that owns the analysis (may be null).
    KyvLTAnalysisThread* getThread() const { return mThread; }

    // KyvAlgOwnerIntf.
    KyvEngine* getEngine() override { return mEngine; }

protected:
    ~KyvLtAnalysis() override;

private:
    // The adapter with id among the published ones; null when none.
    sp<KyvAlgConfigBase> findActive(Kyv_algorithms_e id) const;

    KyvEngine* const mEngine;             // borrowed
    KyvLTAnalysisThread* const mThread;   // borrowed back pointer
    mutable std::mutex mAdaptersLock;     // leaf lock over the mAdapters pointer
    std::shared_ptr<const AdapterList> mAdapters;
    ParameterList mParameters;            // the analysis thread
};

}  // namespace kyv
