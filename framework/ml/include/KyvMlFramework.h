// KyvMlFramework: the models of one engine session, their schedule, their worker threads and their cached results.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "KyvAlgorithmIds.h"
#include "KyvJoinableThread.h"
#include "KyvMlModelBase.h"
#include "KyvMlModelResults.h"
#include "KyvMlRpcJob_t.h"
#include "KyvMlModelParametersBase.h"
#include "KyvPixelFrameData.h"
#include "Kyv_Model_t.h"
#include "StrongPointer.h"

namespace kyv {

class KyvMlEngineIntf;

// What the framework asks of the thread that owns it (KyvMlFrameworkThread):
// posting its own messages. Any thread.
class KyvMlFrameworkOwnerIntf {
public:
    // The next scheduler tick, one tick period from now.
    virtual int postSchedulerTimer() = 0;
    // The start of a due model's run.
    virtual int postScheduleModel(const sp<KyvMlModelBase>& model, int32_t delayUs) = 0;
    // A worker's last step: the framework joins the worker of that id on its
    // thread.
    virtual int postWorkerThreadComplete(uint64_t workerId) = 0;

protected:
    ~KyvMlFrameworkOwnerIntf() = default;
};

// Owned by its thread. Every state change, the tick, configure, unload, RPC
// queuing and the joining of workers run on the machine-learning thread;
// loads and runs on worker threads of their own; queries and results
// readers on any thread; haltFwSync on the engine's thread.
//
// Loads: a model's load runs on its worker outside the framework lock, so
// that the state changes (stop above all), the tick, configure, unload and
// the queries never wait behind a network being read. While a model loads
// it is recorded in mLoading; a configure, unload or RPC configure that
// names it is kept there and applied by the load's worker right after the
// load, in arrival order, as it would have been had it waited for the load.
// The machine-learning thread thus never blocks on a loading model's mutex.
//
// Lock order: mLock (framework) before mRpcLock and before a model's mutex;
// mResultsLock before a model's mutex; mWorkersLock alone (never held while
// taking mLock, and mLock is never held while taking it, except that a worker
// is started under mWorkersLock), but for the leaves the halt takes inside
// it: a worker's priority record and, through a model's cancelAsync, the
// wrapper's cancel mutex and the binding's cancel lock (never the model
// mutex). Callbacks to the host are posted with none of these held.
//
// Workers: each load and each run is a KyvJoinableThread recorded under its
// thread's id (KyvJoinableThread::id). None starts once the halt has begun (mStopping); the halt and
// the destructor join every recorded worker, so none outlives the framework.
// A worker runs at the machine-learning thread's background priority; the
// halt does not wait on that: as it begins it cancels the runs in flight,
// which end at their network's next layer boundary without delivering
// anything, and raises every worker to its own thread's priority.
// The destructor may run on a worker itself: posting its end takes a strong
// reference to the owning thread, which is the last one when the owner let
// go meanwhile. That worker touches nothing of the framework afterwards and
// is joined as an orphan once it returns (KyvJoinableThread).
class KyvMlFramework {
public:
    enum KyvMlState_e : int32_t {
        KYV_ML_STATE_INITIAL = 0,
        KYV_ML_STATE_INIT = 1,
        KYV_ML_STATE_CONFIG = 2,
        KYV_ML_STATE_START = 3,
        KYV_ML_STATE_STOP = 4,
    };
    enum KyvMlFindModelCategory_e : int32_t {
        KYV_ML_FIND_ANY = 0,
        KYV_ML_FIND_RUNNING = 1,
        KYV_ML_FIND_AVAILABLE = 2,
    };
    // The preview state of frames flowing, the frame type of recent preview
    // frames and the processed-event mask of their records (preview and
    // capture-result metadata).
    static constexpr int32_t kPreviewFlowing = 2;
    static constexpr int32_t kFrameTypePreview = 7;
    static constexpr uint32_t kMaskPreviewWithMeta = 0x9;
    // Attempts and pause of the halt's wait for STOP.
    static constexpr int32_t kHaltAttempts = 2000;
    static constexpr int64_t kHaltPauseNs = 5'000'000;

    // engine and owner: borrowed, outlive the framework; either may be null.
    KyvMlFramework(KyvMlEngineIntf* engine, KyvMlFrameworkOwnerIntf* owner);
    virtual ~KyvMlFramework();
    KyvMlFramework(const KyvMlFramework&) = delete;
    KyvMlFramework& operator=(const KyvMlFramework&) = delete;

    KyvMlEngineIntf* getEngine() const { return mEngine; }
    KyvMlState_e getState() const;

    // ---- Machine-learning thread.
    void init();
    void prepare(const std::vector<std::shared_ptr<const KyvMlModelParametersBase>>& params);
    void start();
    void stop();
    void schedulerTimer();
    int32_t scheduleModel(const sp<KyvMlModelBase>& model);
    void threadedLoadModel(const Kyv_Model_t& request);
    void configureModel(Kyv_Model_t& request);
    void unloadModel(Kyv_Model_t request);
    void rpcModel(Kyv_Model_t& request, const sp<KyvMlRpcJob_t>& job);
    void workerThreadComplete(uint64_t workerId);

    // ---- Any thread: a request that the stop keeps from its handler (its
    // message dropped with the machine-learning thread's queue, or a post
    // that the stopped thread refused) is refused as one arriving after the
    // stop: "%s: ML framework not started" under the operation's name, and a
    // load is answered -1 (KyvCallbackModelLoadComplete) as well.
    void refuseLoad(const Kyv_Model_t& request);
    void refuseRequest(const char* operation);

    // ---- Worker threads (started here).
    int32_t loadModel(Kyv_Model_t request);
    int32_t executeModel(const sp<KyvMlModelBase>& model);

    // ---- Any thread.
    bool isModelLoaded(Kyv_Model_e model);
    bool isModelConfigured(Kyv_Model_e model);
    bool isModelEnabled(Kyv_Model_e model);
    bool isModelRunning(Kyv_Model_e model);
    void setSingleExecutionDelay(Kyv_Model_e model, int64_t ns);
    // A copy of the latest valid results of id, or empty; clear consumes them.
    std::shared_ptr<Kyv_Model_Results_t> getModelResults(Kyv_algorithms_e id, bool clear);
    std::vector<std::shared_ptr<Kyv_Model_Results_t>> getAllModelResults();
    std::shared_ptr<KyvMlModelResultsBase> getModelResultsObj(Kyv_algorithms_e id);
    // Up to n newest frames of a type (7 preview, 10 its downscaled copy, 2
    // the full frame), newest first; empty unless the preview is flowing.
    std::vector<sp<KyvPixelFrameData>> getHistoryFrames(int32_t type, int32_t n);
    sp<KyvMlRpcJob_t> getAlgorithmJob(Kyv_algorithms_e id);
    // Number of workers recorded and not joined yet.
    size_t workerCount() const;
    // Blocks until no worker is recorded: each one that was running has
    // posted its completion and the framework's thread has taken it (its
    // join may still be under way on that thread).
    void waitForNoWorkers() const;

    // ---- Engine's thread, after stop was posted.
    void haltFwSync();

protected:
    // Makes the model of a parameter set and its results holder (by the
    // parameters' algorithm id); null for an id without a model.
    virtual sp<KyvMlModelBase> buildModel(const std::shared_ptr<const KyvMlModelParametersBase>& params,
                                          std::shared_ptr<KyvMlModelResultsBase>& results);

private:
    struct Comparator {
        bool operator()(const sp<KyvMlModelBase>& a, const sp<KyvMlModelBase>& b) const;
    };
    // A worker's kernel thread id and the priority the halt asks of it.
    class WorkerPriority;
    struct Worker {
        std::unique_ptr<KyvJoinableThread> thread;
        sp<KyvMlModelBase> model;  // the model a run executes; null for a load
        std::shared_ptr<WorkerPriority> priority;
    };
    // A configure, unload or RPC configure kept for a model while it loads.
    enum class PendingKind { kConfigure, kUnload };
    struct PendingRequest {
        const char* caller;  // the operation that received it, first field of its error line
        PendingKind kind;
        Kyv_Model_t request;
    };
    // A model with loads in flight and the requests kept for it.
    struct Loading {
        sp<KyvMlModelBase> model;
        int32_t loads = 0;
        std::vector<PendingRequest> pending;
    };

    sp<KyvMlModelBase> findAvailableModel_locked(Kyv_Model_e model, const char* verb,
                                                 KyvMlFindModelCategory_e category);
    // The model a configure, unload or RPC request names (running or
    // available); null, logged under caller, when not started, without
    // engine or not found.
    sp<KyvMlModelBase> findForRequest_locked(const char* caller, Kyv_Model_e id, const char* verb);
    void pushAvailable_locked(const sp<KyvMlModelBase>& model);
    sp<KyvMlModelBase> popAvailable_locked();
    // Starts fn on a recorded worker (running model, or null for a load);
    // false (nothing started) once stopping or when the system refuses the
    // thread.
    bool startWorker(const char* what, const sp<KyvMlModelBase>& model, std::function<void(uint64_t id)> fn);
    // Once, at the halt's (or the destructor's) beginning: no worker starts
    // any more, the runs in flight are cancelled and nothing of a run
    // reaches the host from here on, and every worker runs at least at the
    // calling thread's priority.
    void beginHalt(const char* caller);
    void threadedExecuteModel(const sp<KyvMlModelBase>& model);
    void makeAvailable(Kyv_algorithms_e id);
    void cacheResults(const sp<KyvMlModelBase>& model);
    void rectifyConfiguration(Kyv_Model_t& request, const sp<KyvMlModelBase>& model);
    void unload_locked(const sp<KyvMlModelBase>& model, Kyv_Model_t request);
    void configure_locked(const char* caller, const sp<KyvMlModelBase>& model, Kyv_Model_t& request);
    // Keeps the request for the model's load to apply when the model is
    // loading (true), else false: the caller applies it now.
    bool keepWhileLoading_locked(const sp<KyvMlModelBase>& model, const PendingRequest& pending);
    // A load's worker, around the model's load: records the load, then
    // applies the requests kept meanwhile and forgets it.
    void beginLoad_locked(const sp<KyvMlModelBase>& model);
    void endLoad(const sp<KyvMlModelBase>& model);
    void joinAllWorkers();
    void setState_locked(KyvMlState_e state);
    void workerDone(uint64_t id);

    KyvMlEngineIntf* const mEngine;
    KyvMlFrameworkOwnerIntf* const mOwner;

    mutable std::mutex mLock;  // framework lock
    KyvMlState_e mState = KYV_ML_STATE_INITIAL;
    // The state again, for the halt's reads without the framework lock;
    // written under mLock and mHaltLock (a leaf), announced by mHaltCv.
    std::atomic<int32_t> mStateSeen{KYV_ML_STATE_INITIAL};
    std::mutex mHaltLock;
    std::condition_variable mHaltCv;
    std::vector<std::shared_ptr<const KyvMlModelParametersBase>> mParams;
    std::vector<sp<KyvMlModelBase>> mAvailable;  // binary heap by Comparator
    std::vector<sp<KyvMlModelBase>> mRunning;    // in the order models were moved to it
    // The scheduler tick's models not due, empty between ticks; it keeps its
    // storage from one tick to the next.
    std::vector<sp<KyvMlModelBase>> mSetAside;
    // Models whose load runs now (a few at most), under mLock.
    std::vector<Loading> mLoading;

    mutable std::mutex mWorkersLock;
    mutable std::condition_variable mWorkersGone;  // notified when mWorkers becomes empty
    std::unordered_map<uint64_t, Worker> mWorkers;
    // Set under mWorkersLock by beginHalt: no worker starts any more, and
    // the workers (reading it without the lock) post nothing of their runs.
    std::atomic<bool> mStopping{false};

    std::mutex mRpcLock;
    std::unordered_map<uint32_t, std::vector<sp<KyvMlRpcJob_t>>> mRpcJobs;

    mutable std::mutex mResultsLock;
    std::vector<std::shared_ptr<KyvMlModelResultsBase>> mResultsCache;
};

}  // namespace kyv
