// KyvBgAnalysis: the background analysis scheduler: periodic adapters, one result object each, switched on and off from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "KyvAlgOwnerIntf.h"
#include "KyvAlgParametersBase.h"
#include "KyvAlgResultsBase.h"
#include "KyvAlgorithmIds.h"
#include "KyvPixelFrameData.h"
#include "KyvProfiler.h"
#include "RefBase.h"
#include "StrongPointer.h"

namespace kyv {

class KyvAlgConfigBase;
class KyvBGAnalysisThread;
class KyvEngine;

// Owned by the background-analysis thread from its constructor to its
// destructor. On 'strt' the thread calls init, prepare (one adapter and one
// result object per enabled background parameter set) and start (every
// enabled adapter scheduled at once); each adapter then runs on that thread,
// one after another, and schedules itself again after the period it returns
// (-1: once per start).
//
// States: 0 initial, CONFIG after prepare, READY after start (only READY
// runs adapters), STOP. Schedule messages arriving in another state are
// dropped, which ends that adapter's cycle until the next start.
//
// Threads. init, prepare, start, stop, scheduleAlgorithm and the pass run on
// the background-analysis thread. enableAlgorithm, disableAlgorithm,
// isAlgorithmEnabled, getAlgorithm and the result reads come from any
// thread: the adapters and their result objects are published as one
// immutable list (prepare builds a new list and swaps it in under
// mListLock, a leaf lock held only to copy or swap the pointer), so readers
// see the old list or the new one, never one being built. An enable or
// disable that finds no adapter of its id (before 'strt' built them) is kept
// and applied when prepare builds that adapter. Each adapter has at most one
// schedule message in flight. The values of a result object change only
// under mResultsLock (the adapter's copyResults); readResult runs a reader
// under that lock, so it sees whole results and its writes reach the stored
// object.
class KyvBgAnalysis : public RefBase, public KyvAlgOwnerIntf {
public:
    enum State : int32_t {
        KYV_BG_STATE_INITIAL = 0,
        KYV_BG_STATE_CONFIG = 1,
        KYV_BG_STATE_READY = 2,
        KYV_BG_STATE_STOP = 3,
    };
    using ParameterList = std::vector<std::shared_ptr<const KyvAlgParametersBase>>;
    using ResultReader = std::function<void(KyvAlgResultsBase&)>;
    // Called around every adapter's prepare and process with true before and
    // false after (the background-analysis thread); benchmarks use it to keep
    // the plug-ins' time and allocations apart. Null: none.
    using AdapterCallHook = void (*)(bool entering);
    static void setAdapterCallHook(AdapterCallHook hook);
    // Kinds of candidate frames.
    static constexpr int32_t kFrameFull = 2;         // the colour stream's full frame
    static constexpr int32_t kFramePreview = 7;      // the preview frame
    static constexpr int32_t kFrameDownscaled = 10;  // the once-downscaled preview

    // engine, thread: borrowed, may be null; they outlive the analysis.
    KyvBgAnalysis(KyvEngine* engine, KyvBGAnalysisThread* thread);
    KyvBgAnalysis(const KyvBgAnalysis&) = delete;
    KyvBgAnalysis& operator=(const KyvBgAnalysis&) = delete;

    // ---- The background-analysis thread.
    // Drops adapters, pending queue, results and parameters; state 0.
    void init();
    // Builds an adapter and a result object per parameter set (in order),
    // runs each adapter's init and publishes them; state CONFIG.
    void prepare(const ParameterList& parameters);
    // The background factory. The adapter of one parameter set, with its
    // result object in result; null when it cannot be built (a row whose
    // record has another type still gives its result object; prepare drops
    // both). The preview segmentation (41) is always built, with an empty
    // placeholder result (id 0, no name).
    virtual sp<KyvAlgConfigBase> getAlgConfig(const std::shared_ptr<const KyvAlgParametersBase>& params,
                                              std::shared_ptr<KyvAlgResultsBase>& result);
    // The enabled background parameter sets of the active imager.
    virtual void getParameters(ParameterList& parameters);
    // CONFIG only: schedules every enabled adapter now; state READY.
    void start();
    void stop();
    // A schedule message for adapter. 0, or the pass' status.
    int32_t scheduleAlgorithm(const sp<KyvAlgConfigBase>& adapter);

    // ---- Any thread.
    void enableAlgorithm(Kyv_algorithms_e id);
    void disableAlgorithm(Kyv_algorithms_e id);
    bool isAlgorithmEnabled(Kyv_algorithms_e id);
    sp<KyvAlgConfigBase> getAlgorithm(Kyv_algorithms_e id);
    // The stored result object of the first result with that algorithm id
    // (shared, not a copy); empty when none. Its values change while the
    // adapter runs: read them through readResult.
    std::shared_ptr<KyvAlgResultsBase> getAlgResultsObj(Kyv_algorithms_e id);
    // Runs reader on that result object under the results lock; false when
    // there is none.
    bool readResult(Kyv_algorithms_e id, const ResultReader& reader);
    State getState() const;
    // Up to count newest frames of the history of one kind (kFrame...),
    // newest first; none while the preview is stopped.
    virtual void getCandidateFrames(int32_t type, int32_t count, std::vector<sp<KyvPixelFrameData>>& out);
    // 'bgsp' to the foreground analysis.
    void postScenePropMsg();
    void printResults();

    // KyvAlgOwnerIntf.
    KyvEngine* getEngine() override { return mEngine; }

protected:
    ~KyvBgAnalysis() override;

private:
    // One adapter with its result object and whether a schedule message of
    // it is in flight.
    struct Entry {
        sp<KyvAlgConfigBase> adapter;
        std::shared_ptr<KyvAlgResultsBase> result;
        std::atomic<bool> armed{false};
    };
    using EntryList = std::vector<std::shared_ptr<Entry>>;

    std::shared_ptr<const EntryList> entries() const;
    std::shared_ptr<Entry> findEntry(Kyv_algorithms_e id) const;
    std::shared_ptr<Entry> findEntry(const KyvAlgConfigBase* adapter) const;
    // Posts the adapter's schedule message unless one is in flight.
    void postSchedule(Entry& entry, int32_t delayMs);
    int32_t processAlgorithmQueue();
    int32_t processAlgorithm(const sp<KyvAlgConfigBase>& adapter);
    void setState(State state);

    KyvEngine* const mEngine;            // borrowed
    KyvBGAnalysisThread* const mThread;  // borrowed back pointer

    mutable std::mutex mStateLock;  // leaf lock over mState
    State mState = KYV_BG_STATE_INITIAL;
    // Leaf lock over the list pointer and the requests kept for adapters
    // not built yet.
    mutable std::mutex mListLock;
    std::shared_ptr<const EntryList> mEntries;
    std::map<Kyv_algorithms_e, bool> mEarlyRequests;
    std::mutex mResultsLock;  // the values of the stored result objects

    // The background-analysis thread only.
    std::vector<sp<KyvAlgConfigBase>> mPending;
    ParameterList mParameters;
    KyvProfiler mProfiler;
};

}  // namespace kyv
