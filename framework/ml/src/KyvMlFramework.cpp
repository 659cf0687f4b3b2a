// KyvMlFramework: building the models, the scheduler tick, loads and runs on worker threads, the results cache and the halt.
#include "KyvMlFramework.h"

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <functional>

#include "KyvCallback.h"
#include "KyvClock.h"
#include "KyvConfig.h"
#include "KyvFrameData.h"
#include "KyvFrameHist.h"
#include "KyvMlEngineIntf.h"
#include "KyvMlLog.h"
#include "KyvMlModelGestureMV1.h"
#include "KyvMlModelHandsSsd.h"
#include "KyvMlModelInception.h"
#include "KyvMlModelSsdMobilenet.h"
#include "KyvProfiler.h"
#include "KyvStatus.h"
#include "KyvTime.h"
#include "utils/AndroidThreads.h"

// Runs the machine-learning models: on a timer tick, models that are due move from a priority heap
// to the running list, and the owner is asked to post a schedule message for them. scheduleModel
// then starts a worker thread, which takes the model through init, prepare, process and
// updateResults, caches the results and puts the model back in the heap. Loads run on workers too,
// and configure, RPC and unload requests that meet a load are kept and replayed when it ends. The
// calls must come in the order init, prepare, start. A halt cancels the runs, waits for STOP,
// joins the workers and unloads the models.
#define LOG_TAG "KyvMlFramework"
#include "KyvLog.h"

namespace kyv {

namespace {

// Frame types a model may ask for and the processed-event masks of their records.
constexpr int32_t kFrameTypeFull = 2;
// Shares the preview type's mask in getHistoryFrames: both come from the same records, and the
// type decides which frame is taken out of them.
constexpr int32_t kFrameTypeDownscaled = 10;
constexpr uint32_t kMaskFullWithMeta = 0xC;

// A model of the concrete class for parameters of its record type, and its
// results holder; none when the record is of another type.
template <typename Model, typename Params, typename Results>
sp<KyvMlModelBase> makeModel(KyvMlFramework* framework, const std::shared_ptr<const KyvMlModelParametersBase>& params,
                             std::shared_ptr<KyvMlModelResultsBase>& results) {
    // The cast shares ownership of the record and gives null when its class does not fit the
    // algorithm id that buildModel switched on. The results pointer then stays empty as well, and
    // prepare skips the set.
    std::shared_ptr<const Params> typed = std::dynamic_pointer_cast<const Params>(params);
    if (typed == nullptr) return nullptr;
    sp<Model> model = sp<Model>::make(framework, typed);
    // The holder carries the model's own algorithm id, because cacheResults and the result getters
    // find it by comparing that id.
    results = std::make_shared<Results>(model->getAlgorithmId(), model->getName());
    return model;
}

// The priority the heap sorts by. A request with -1 falls back to the model's own value: request
// -1 with a model priority of 3 gives 3, while a request of 0 is taken as 0.
int32_t effectivePriority(const sp<KyvMlModelBase>& model) {
    const int32_t priority = model->getRequest().priority;
    return priority == -1 ? model->getPriority() : priority;
}

std::string hexId(const char* prefix, uint64_t id) {
    // Enough for the longest prefix used here: "begin thread id=0x" has 18 characters, plus 16 hex
    // digits and the terminator makes 35. snprintf would cut a longer text short, not overrun the
    // buffer.
    char text[40];
    std::snprintf(text, sizeof(text), "%s%llx", prefix, static_cast<unsigned long long>(id));
    return text;
}

}  // namespace

// What the halt and a worker's own thread share: the worker's kernel thread
// id while its function runs, and the priority the halt asks of it. Whoever
// of the two comes second applies it. The lock also keeps the id from being
// reused while the halt applies it: the worker cannot end meanwhile.
class KyvMlFramework::WorkerPriority {
public:
    // The worker's own thread, first and last.
    void enter() {
        std::lock_guard<std::mutex> lock(mLock);
        mTid = gettid();
        // Covers a worker recorded before the halt whose thread had not got this far: raiseTo
        // found no thread id then and could just leave its wish behind.
        if (mRaised) raise(mTid, mPriority);
    }
    void leave() {
        std::lock_guard<std::mutex> lock(mLock);
        // After this raiseTo stores its wish and touches no thread, so a kernel id that is later
        // given to another thread is not changed by mistake.
        mTid = 0;
    }
    // The halting thread: the worker runs at least at priority from here on.
    void raiseTo(int32_t priority) {
        std::lock_guard<std::mutex> lock(mLock);
        mRaised = true;
        mPriority = priority;
        if (mTid != 0) raise(mTid, priority);
    }

private:
    // Android priorities: a lower value runs first. A worker already above
    // the priority keeps its own.
    static void raise(pid_t tid, int32_t priority) {
        // With the halting thread at 0, a worker at 10 is set to 0, while a worker at -4 is left
        // alone because -4 > 0 is false.
        if (androidGetThreadPriority(tid) > priority) androidSetThreadPriority(tid, priority);
    }

    std::mutex mLock;  // a leaf
    pid_t mTid = 0;
    bool mRaised = false;
    // Read by enter() just when mRaised is set, so the initial 0 does not count as a request.
    int32_t mPriority = 0;
};

// ---------------------------------------------------------------- heap

bool KyvMlFramework::Comparator::operator()(const sp<KyvMlModelBase>& a, const sp<KyvMlModelBase>& b) const {
    // std heaps put the greatest element first: the smaller priority value
    // must compare greater.
    return effectivePriority(a) > effectivePriority(b);
}

// push_heap expects the new element last and the elements before it to form a heap under the same
// comparator, so nothing else may be appended to mAvailable directly. The caller holds mLock.
void KyvMlFramework::pushAvailable_locked(const sp<KyvMlModelBase>& model) {
    mAvailable.push_back(model);
    std::push_heap(mAvailable.begin(), mAvailable.end(), Comparator());
}

// Takes the model with the smallest priority value, or returns null when the heap is empty. With
// priorities 5, 2 and 7 the calls give 2, then 5, then 7. pop_heap moves the top to the back of
// the vector, which is why the back is what gets removed.
sp<KyvMlModelBase> KyvMlFramework::popAvailable_locked() {
    if (mAvailable.empty()) return nullptr;
    std::pop_heap(mAvailable.begin(), mAvailable.end(), Comparator());
    sp<KyvMlModelBase> model = std::move(mAvailable.back());
    mAvailable.pop_back();
    return model;
}

// ---------------------------------------------------------------- lifecycle

KyvMlFramework::KyvMlFramework(KyvMlEngineIntf* engine, KyvMlFrameworkOwnerIntf* owner)
    : mEngine(engine), mOwner(owner) {
    KYV_LOGML(KYV_LOGML_STATE, "KyvMlFramework");
}

KyvMlFramework::~KyvMlFramework() {
    KYV_LOGML(KYV_LOGML_STATE, "~KyvMlFramework");
    // A halt that gave up may have left workers: none starts any more, and
    // every one ends before the models and this object go.
    beginHalt(__func__);
    // Must come before mLock is taken below: a worker that is finishing takes mLock itself to put
    // its model back, so joining it with the lock held would deadlock. After a completed halt the
    // map is already empty and this does nothing.
    joinAllWorkers();
    std::vector<sp<KyvMlModelBase>> available;
    std::vector<sp<KyvMlModelBase>> running;
    {
        // The lists are swapped into locals that outlive this block, so the references to the
        // models are dropped at the end of the destructor with no framework lock held.
        std::lock_guard<std::mutex> lock(mLock);
        available.swap(mAvailable);
        running.swap(mRunning);
        mParams.clear();
    }
    std::lock_guard<std::mutex> results(mResultsLock);
    mResultsCache.clear();
}

KyvMlFramework::KyvMlState_e KyvMlFramework::getState() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mState;
}

// The state is kept twice: mState under mLock for the framework's own decisions, and mStateSeen
// for the halting thread, which waits without taking mLock. Changing mState anywhere else would
// leave the halt waiting on an old value.
void KyvMlFramework::setState_locked(KyvMlState_e state) {
    mState = state;
    {
        // The halt checks mStateSeen under this lock right before it waits. Storing under the same
        // lock keeps a change from falling between that check and the wait, where its notification
        // would be lost.
        std::lock_guard<std::mutex> halt(mHaltLock);
        mStateSeen.store(state);
    }
    mHaltCv.notify_all();
}

void KyvMlFramework::init() {
    KYV_LOGML(KYV_LOGML_STATE, "init");
    // Declared before the lock guard and so destroyed after it: the references to the old models
    // are released once mLock is free again.
    std::vector<sp<KyvMlModelBase>> dropped;
    std::lock_guard<std::mutex> lock(mLock);
    dropped.swap(mAvailable);
    dropped.insert(dropped.end(), mRunning.begin(), mRunning.end());
    mRunning.clear();
    mParams.clear();
    {
        // mResultsLock is taken inside mLock here and in prepare. Code that already holds
        // mResultsLock must not take mLock, or the two orders could deadlock.
        std::lock_guard<std::mutex> results(mResultsLock);
        mResultsCache.clear();
    }
    // No earlier state is checked, so this restarts the cycle from any of them. prepare accepts
    // nothing but INIT, which guarantees that it begins with empty lists.
    setState_locked(KYV_ML_STATE_INIT);
}

void KyvMlFramework::prepare(const std::vector<std::shared_ptr<const KyvMlModelParametersBase>>& params) {
    KYV_LOGML(KYV_LOGML_DETAIL, "prepare");
    std::lock_guard<std::mutex> lock(mLock);
    if (mState != KYV_ML_STATE_INIT) {
        KYV_LOGML(KYV_LOGML_STATE, "%s: Not in INIT_STATE", __func__);
        return;
    }
    mParams = params;
    for (const auto& set : mParams) {
        std::shared_ptr<KyvMlModelResultsBase> results;
        sp<KyvMlModelBase> model = buildModel(set, results);
        if (model == nullptr || results == nullptr) {
            KYV_LOGE("%s: Error instantiating models and results", __func__);
            // A set that cannot be built is left out and the others still go in. The state becomes
            // CONFIG even if no model was built, so a caller cannot read success for a given model
            // from the state.
            continue;
        }
        model->init();
        pushAvailable_locked(model);
        // One holder is added for each model that was built. A model without a holder would have
        // no place in the cache for its results.
        std::lock_guard<std::mutex> resultsLock(mResultsLock);
        mResultsCache.push_back(std::move(results));
    }
    setState_locked(KYV_ML_STATE_CONFIG);
}

void KyvMlFramework::start() {
    KYV_LOGML(KYV_LOGML_STATE, "start");
    std::lock_guard<std::mutex> lock(mLock);
    // STOP is accepted as well as CONFIG, so a stopped framework can go on with the models it
    // already has, without another init and prepare.
    if (mState != KYV_ML_STATE_CONFIG && mState != KYV_ML_STATE_STOP) {
        KYV_LOGML(KYV_LOGML_STATE, "%s: Not CONFIG|STOP state: %d", __func__, mState);
        return;
    }
    setState_locked(KYV_ML_STATE_START);
    // Posts the first tick. From then on schedulerTimer posts the next one itself, so one start
    // begins one chain of ticks.
    if (mOwner != nullptr) mOwner->postSchedulerTimer();
}

void KyvMlFramework::stop() {
    KYV_LOGML(KYV_LOGML_STATE, "stop");
    std::lock_guard<std::mutex> lock(mLock);
    // Accepted in any state. The next tick finds STOP and returns before it posts another timer,
    // which ends the chain, and a thread waiting in haltFwSync is woken.
    setState_locked(KYV_ML_STATE_STOP);
}

// ---------------------------------------------------------------- lookup

sp<KyvMlModelBase> KyvMlFramework::findAvailableModel_locked(Kyv_Model_e model, const char* verb,
                                                             KyvMlFindModelCategory_e category) {
    if (mEngine == nullptr) {
        KYV_LOGE("%s: missing engine", __func__);
        return nullptr;
    }
    // A model id outside the table maps to 0. buildModel makes no model with that id, so both
    // searches below come up empty.
    const Kyv_algorithms_e id = kyvMlAlgorithmOfModel(model);
    KYV_LOGML(KYV_LOGML_STATE, "%s: counts: available=%zu running=%zu", __func__, mAvailable.size(),
              mRunning.size());
    sp<KyvMlModelBase> candidate;
    for (const sp<KyvMlModelBase>& running : mRunning) {
        if (running->getAlgorithmId() != id) continue;
        KYV_LOGE("%s: cannot %s running model: 0x%x", __func__, verb, static_cast<uint32_t>(id));
        candidate = running;
    }
    // A match in the running list settles the search without looking at the heap. The AVAILABLE
    // category gives null, which is how a load of a model in a run is refused; the other
    // categories return the running model itself.
    if (candidate != nullptr) return category == KYV_ML_FIND_AVAILABLE ? nullptr : candidate;
    // Pop until the model is found, then put every popped model back.
    std::vector<sp<KyvMlModelBase>> popped;
    sp<KyvMlModelBase> found;
    while (!mAvailable.empty()) {
        popped.push_back(popAvailable_locked());
        if (popped.back()->getAlgorithmId() == id) {
            // The popped list keeps its own reference, so the found model goes back into the heap
            // with the others. The caller gets a shared reference and has not taken the model out.
            found = popped.back();
            break;
        }
    }
    for (const sp<KyvMlModelBase>& m : popped) pushAvailable_locked(m);
    // For the RUNNING category an idle model counts as a miss, but the heap still had to be
    // restored first.
    return category == KYV_ML_FIND_RUNNING ? nullptr : found;
}

// ---------------------------------------------------------------- scheduling

void KyvMlFramework::schedulerTimer() {
    std::lock_guard<std::mutex> lock(mLock);
    if (mState != KYV_ML_STATE_START) {
        KYV_LOGE("%s: ML framework not started", __func__);
        return;
    }
    // Posted before any model is looked at, so the chain of ticks goes on even when nothing is
    // due.
    if (mOwner != nullptr) mOwner->postSchedulerTimer();
    // One time for the whole tick: the models are judged against the same moment, and those that
    // start get the same last-run time however long the loop takes.
    int64_t now = systemTime(SYSTEM_TIME_MONOTONIC);
    mSetAside.clear();
    while (!mAvailable.empty()) {
        sp<KyvMlModelBase> model = popAvailable_locked();
        // The period is asked last, after the model has proved enabled, loaded, configured and not
        // in mode Off. A model still being loaded therefore stays in the heap.
        const bool due = model->isEnabled() && model->isLoaded() && model->isConfigured() &&
                         model->getRequest().mode != KYV_MODE_OFF && model->isPeriodSatisfied(now);
        if (!due) {
            // Held aside until the heap is empty. Pushed back at once, the model could be popped
            // again by this same loop, which would then not end.
            mSetAside.push_back(std::move(model));
            continue;
        }
        // Stamped when the model is scheduled, before its worker exists, so time spent waiting for
        // the worker or running is not left out of the count.
        model->setLastRun(now);
        // A delay given through setSingleExecutionDelay serves one run and is used up here.
        model->setSingleExecutionDelay(0);
        KYV_LOGML(KYV_LOGML_DETAIL, "%s: moving model=%d from available to running", __func__,
                  model->getAlgorithmId());
        // Listed as running before the message is posted. The model is now out of the heap, so a
        // later tick cannot schedule it a second time, and makeAvailable finds it here when the
        // run ends.
        mRunning.push_back(model);
        // Goes through the owner, since scheduleModel takes mLock and cannot be called directly
        // while this method holds it.
        if (mOwner != nullptr) mOwner->postScheduleModel(model, 0);
    }
    for (const sp<KyvMlModelBase>& model : mSetAside) pushAvailable_locked(model);
    mSetAside.clear();
}

int32_t KyvMlFramework::scheduleModel(const sp<KyvMlModelBase>& model) {
    KYV_LOGML(KYV_LOGML_DETAIL, "scheduleModel");
    if (model == nullptr) {
        KYV_LOGE("%s: missing model", __func__);
        return KYV_OBJECT_MISSING;
    }
    {
        std::lock_guard<std::mutex> lock(mLock);
        if (mState != KYV_ML_STATE_START) {
            // The model stays in the running list until the halt or the next init.
            KYV_LOGML(KYV_LOGML_STATE, "%s: Model is not in START_STATE", __func__);
            return KYV_OK;
        }
    }
    // Called with mLock released: if no worker starts, threadedExecuteModel calls makeAvailable,
    // which takes the lock again.
    threadedExecuteModel(model);
    return KYV_OK;
}

bool KyvMlFramework::startWorker(const char* what, const sp<KyvMlModelBase>& model,
                                 std::function<void(uint64_t id)> fn) {
    // Held from the mStopping check until the worker is in the map. beginHalt sets the flag under
    // the same lock, so a worker is either refused here or already recorded when the halt goes
    // through the map to cancel and raise.
    std::lock_guard<std::mutex> lock(mWorkersLock);
    if (mStopping) {
        KYV_LOGW("%s: framework halting, no worker started", what);
        return false;
    }
    Worker worker;
    worker.thread = std::make_unique<KyvJoinableThread>();
    worker.model = model;
    worker.priority = std::make_shared<WorkerPriority>();
    // The priority record is the worker's own too: the framework may be gone
    // by the time fn has returned.
    const int rc = worker.thread->start(
            [fn = std::move(fn), priority = worker.priority] {
                priority->enter();
                fn(KyvJoinableThread::currentId());
                priority->leave();
            },
            0, "KyvMlWorker");
    // Nothing has been recorded at this point and fn will not run, so the caller has to undo its
    // own preparations when it gets false.
    if (rc != 0) {
        KYV_LOGE("%s: unable to start worker thread: %d", what, rc);
        return false;
    }
    // The new thread's id; it reports the same id when it is done, which
    // it cannot do before this record exists (the completion takes the lock).
    const uint64_t id = worker.thread->id();
    // The caller's name picks the log level and the wording, and it arrives through __func__.
    // Renaming threadedLoadModel without changing these two strings would silently switch its log
    // line to the other form.
    KYV_LOGML(what == std::string("threadedLoadModel") ? KYV_LOGML_STATE : KYV_LOGML_DETAIL, "%s: %s", what,
              hexId(what == std::string("threadedLoadModel") ? "begin thread=0x" : "begin thread id=0x", id).c_str());
    // The id was read beforehand because the move leaves worker.thread empty.
    mWorkers.emplace(id, std::move(worker));
    return true;
}

// Runs on the worker itself, and a thread cannot join itself. The id is handed to the owner so
// that workerThreadComplete can do the join on another thread.
void KyvMlFramework::workerDone(uint64_t id) {
    if (mOwner != nullptr) mOwner->postWorkerThreadComplete(id);
}

void KyvMlFramework::threadedExecuteModel(const sp<KyvMlModelBase>& model) {
    KYV_LOGML(KYV_LOGML_DETAIL, "threadedExecuteModel");
    // The lambda holds its own reference to the model, which stays alive for the run even if init
    // drops the lists. It holds a plain pointer to the framework, which is valid because the
    // destructor joins the workers first.
    const bool started = startWorker(__func__, model, [this, model](uint64_t id) {
        executeModel(model);
        workerDone(id);
    });
    if (started) return;
    // The run cannot happen: the model goes back and its results are posted
    // invalid, unless the halt has begun (nothing of a run is posted then).
    makeAvailable(model->getAlgorithmId());
    if (!mStopping) model->updateResults(KYV_ML_RESULTS_INVALID);
}

int32_t KyvMlFramework::executeModel(const sp<KyvMlModelBase>& model) {
    if (model != nullptr) {
        KYV_LOGML(KYV_LOGML_DETAIL, "%s: model=%d [%s]", __func__, model->getAlgorithmId(),
                  model->getName().c_str());
    }
    if (mEngine == nullptr) {
        KYV_LOGE("%s: missing engine", __func__);
        if (model != nullptr) model->updateResults(KYV_ML_RESULTS_INVALID);
        return KYV_OBJECT_MISSING;
    }
    if (model == nullptr) {
        KYV_LOGE("%s: missing model", __func__);
        return KYV_OBJECT_MISSING;
    }
    const char* name = model->getName().c_str();
    const std::string clock = model->getName() + " executeModel";
    KyvProfiler stopwatch;
    stopwatch.startClock(clock.c_str());
    // Holds the log format of the step that failed. The formats take the same arguments (method,
    // status, model name), so one log call further down serves whichever step it was. It stays
    // null while status is 0.
    const char* failure = nullptr;
    KYV_LOGML(KYV_LOGML_DETAIL, "%s: Model init [%s]", __func__, name);
    // init, prepare and process run in this order, and a step runs just when the one before it
    // returned 0. The status of the first failure is the one that is kept.
    int32_t status = model->init();
    if (status != 0) {
        failure = "%s: Model init failure %d [%s]";
    } else {
        KYV_LOGML(KYV_LOGML_DETAIL, "%s: Model prepare [%s]", __func__, name);
        status = model->prepare();
        if (status != 0) failure = "%s: Model prepare failure %d [%s]";
    }
    if (status == 0) {
        KYV_LOGML(KYV_LOGML_DETAIL, "%s: Model process [%s]", __func__, name);
        status = model->process();
        if (status != 0) failure = "%s: Model process failure %d [%s]";
    }
    if (mStopping) {
        // The halt has cancelled the run (it logged so): whatever came of
        // it, nothing reaches the host any more. A step that failed on its
        // own still says so.
        if (status != 0 && status != KYV_CANCELED) KYV_LOGE(failure, __func__, status, name);
        makeAvailable(model->getAlgorithmId());
        return KYV_CANCELED;
    }
    if (status == 0) {
        KYV_LOGML(KYV_LOGML_DETAIL, "%s: Model update and post results [%s]", __func__, name);
        // Delivering the results can fail too. The run then takes the failure path below with this
        // status, and the results are not cached.
        status = model->updateResults(KYV_ML_RESULTS_VALID);
        if (status != 0) failure = "%s: Model update results failure %d [%s]";
    }
    if (status == 0) {
        stopwatch.stopClock(clock.c_str());
        if (model->logActive() && kyvLogMlOn(KYV_LOGML_STOPWATCH)) stopwatch.logStopWatch();
        KYV_LOGML(KYV_LOGML_DETAIL, "%s: status=%d [%s]", __func__, 0, name);
        // Must come before makeAvailable. Once the model is back in the heap, the next tick may
        // start another run on it while its results are still being copied.
        cacheResults(model);
        makeAvailable(model->getAlgorithmId());
        return KYV_OK;
    }
    KYV_LOGE(failure, __func__, status, name);
    makeAvailable(model->getAlgorithmId());
    // The caller gets the status of posting the invalid results. The status of the failed step
    // appears in the log line above and nowhere else.
    return model->updateResults(KYV_ML_RESULTS_INVALID);
}

void KyvMlFramework::makeAvailable(Kyv_algorithms_e id) {
    std::lock_guard<std::mutex> lock(mLock);
    // Searched by algorithm id, not by pointer. A miss is possible when init cleared the running
    // list while the worker was still busy; the model is then not put back.
    const auto it = std::find_if(mRunning.begin(), mRunning.end(),
                                 [id](const sp<KyvMlModelBase>& m) { return m->getAlgorithmId() == id; });
    if (it == mRunning.end()) {
        KYV_LOGE("%s: unable to find running model: %d", __func__, id);
        return;
    }
    KYV_LOGML(KYV_LOGML_DETAIL, "%s: moving model=%d from running to available", __func__, id);
    // Takes a reference before the erase, which makes the iterator invalid and drops the list's
    // own reference.
    sp<KyvMlModelBase> model = *it;
    mRunning.erase(it);
    pushAvailable_locked(model);
}

void KyvMlFramework::cacheResults(const sp<KyvMlModelBase>& model) {
    std::lock_guard<std::mutex> lock(mResultsLock);
    std::shared_ptr<KyvMlModelResultsBase> holder;
    for (const auto& cached : mResultsCache) {
        if (cached->mAlgorithmId == static_cast<uint32_t>(model->getAlgorithmId())) {
            holder = cached;
            break;
        }
    }
    // The copy is made with mResultsLock held, so getModelResults cannot read a half-written
    // record. If init has emptied the cache in the meantime, holder is null here.
    model->copyResults(holder);
}

// ---------------------------------------------------------------- requests

void KyvMlFramework::threadedLoadModel(const Kyv_Model_t& request) {
    KYV_LOGML(KYV_LOGML_STATE, "threadedLoadModel");
    // A load is recorded without a model, so beginHalt raises this worker's priority but does not
    // cancel it. The request is copied into the lambda because the caller's object may be gone
    // before the thread runs.
    const bool started = startWorker(__func__, nullptr, [this, request](uint64_t id) {
        loadModel(request);
        workerDone(id);
    });
    if (started || mEngine == nullptr) return;
    // The load cannot happen: the application hears so.
    KyvCallbackModelLoadComplete callback(mEngine, request.model, "", -1);
    callback.post();
}

int32_t KyvMlFramework::loadModel(Kyv_Model_t request) {
    KYV_LOGML(KYV_LOGML_STATE, "loadModel");
    sp<KyvMlModelBase> model;
    {
        std::unique_lock<std::mutex> lock(mLock);
        if (mState != KYV_ML_STATE_START) {
            // A load that meets the stop: the application hears so (with
            // the framework lock released, as every callback).
            lock.unlock();
            refuseLoad(request);
            return KYV_FAILED;
        }
        if (mEngine == nullptr) {
            KYV_LOGE("%s: missing engine", __func__);
            return KYV_OBJECT_MISSING;
        }
        // Asks for an idle model. One that is in a run right now counts as not found, and the
        // application is told -1.
        model = findAvailableModel_locked(request.model, "load", KYV_ML_FIND_AVAILABLE);
        if (model == nullptr) {
            KYV_LOGW("%s: model not found as available: %d", __func__, request.model);
        } else {
            KYV_LOGML(KYV_LOGML_STATE, "%s: model=%s(%d)", __func__, model->getName().c_str(),
                      model->getAlgorithmId());
            // Done under the same hold of mLock as the lookup, so there is no gap in which a
            // configure or unload could reach the model before the load is on record.
            beginLoad_locked(model);
        }
    }
    // The callback goes to the host with no framework lock held.
    if (model == nullptr) {
        KyvCallbackModelLoadComplete callback(mEngine, request.model, "", -1);
        callback.post();
        return KYV_OBJECT_MISSING;
    }
    // The network is read without the framework lock: the model's own mutex
    // keeps its runs, configures and unloads apart, and the tick finds it
    // due only once it is loaded.
    const std::string clock = model->getName() + " load";
    KyvProfiler stopwatch;
    stopwatch.startClock(clock.c_str());
    const int32_t status = model->load(request);
    stopwatch.stopClock(clock.c_str());
    if (model->logActive() && kyvLogMlOn(KYV_LOGML_STOPWATCH)) stopwatch.logStopWatch();
    // Any failure reaches the application as -1, while this method returns the exact status. It is
    // posted before endLoad, so the load is reported before the kept requests are applied.
    model->postLoadComplete(model->getAlgorithmId(), status == 0 ? 0 : -1);
    // Needed after a failed load as well: without it the record would stay in mLoading, and later
    // requests for this model would be kept and not carried out.
    endLoad(model);
    return status;
}

void KyvMlFramework::refuseLoad(const Kyv_Model_t& request) {
    refuseRequest("loadModel");
    if (mEngine == nullptr) return;
    KyvCallbackModelLoadComplete callback(mEngine, request.model, "", -1);
    callback.post();
}

void KyvMlFramework::refuseRequest(const char* operation) {
    KYV_LOGE("%s: ML framework not started", operation);
}

// Keeps one record per model and counts the loads in flight. Two overlapping loads of the same
// model give a single record with loads at 2, so their kept requests share one list.
void KyvMlFramework::beginLoad_locked(const sp<KyvMlModelBase>& model) {
    for (Loading& loading : mLoading) {
        if (loading.model == model) {
            ++loading.loads;
            return;
        }
    }
    Loading loading;
    loading.model = model;
    loading.loads = 1;
    mLoading.push_back(std::move(loading));
}

void KyvMlFramework::endLoad(const sp<KyvMlModelBase>& model) {
    std::lock_guard<std::mutex> lock(mLock);
    const auto it = std::find_if(mLoading.begin(), mLoading.end(),
                                 [&model](const Loading& loading) { return loading.model == model; });
    if (it == mLoading.end()) return;
    std::vector<PendingRequest> pending;
    // Moved out before the record may be erased on the next line, which would destroy the list
    // along with it.
    pending.swap(it->pending);
    // With two loads in flight the first end takes the count from 2 to 1 and the record stays; the
    // second takes it to 0 and removes it, after which requests go straight to the model.
    if (--it->loads == 0) mLoading.erase(it);
    // Another load of the same model still in flight takes what arrives from
    // here on; these were received before this load ended.
    for (PendingRequest& kept : pending) {
        // Replayed in the order of arrival, so a configure followed by an unload leaves the same
        // result as if no load had been in the way. mLock is held throughout, so a newer request
        // cannot slip in between.
        if (kept.kind == PendingKind::kUnload) {
            unload_locked(model, kept.request);
        } else {
            // The kept caller name makes a failure show up in the log under the request that
            // caused it. RPC requests arrive here too, as they are kept with the configure kind.
            configure_locked(kept.caller, model, kept.request);
        }
    }
}

// Returns true when the request was copied into a load's list, and the caller must then leave the
// model alone because endLoad will do the work. False means no load is in flight and the caller
// has to act now.
bool KyvMlFramework::keepWhileLoading_locked(const sp<KyvMlModelBase>& model, const PendingRequest& pending) {
    for (Loading& loading : mLoading) {
        if (loading.model != model) continue;
        loading.pending.push_back(pending);
        return true;
    }
    return false;
}

void KyvMlFramework::configure_locked(const char* caller, const sp<KyvMlModelBase>& model, Kyv_Model_t& request) {
    const int32_t status = model->configure(request);
    if (status != 0) KYV_LOGE("%s: configure failure: %d", caller, status);
}

sp<KyvMlModelBase> KyvMlFramework::findForRequest_locked(const char* caller, Kyv_Model_e id, const char* verb) {
    if (mState != KYV_ML_STATE_START) {
        KYV_LOGE("%s: ML framework not started", caller);
        return nullptr;
    }
    if (mEngine == nullptr) {
        KYV_LOGE("%s: missing engine", caller);
        return nullptr;
    }
    // Looks in both lists, so a model can be configured, unloaded or given an RPC job while it is
    // in a run.
    sp<KyvMlModelBase> model = findAvailableModel_locked(id, verb, KYV_ML_FIND_ANY);
    if (model == nullptr) KYV_LOGW("%s: model not found: %d", caller, id);
    return model;
}

void KyvMlFramework::configureModel(Kyv_Model_t& request) {
    KYV_LOGML(KYV_LOGML_STATE, "configureModel");
    std::lock_guard<std::mutex> lock(mLock);
    sp<KyvMlModelBase> model = findForRequest_locked(__func__, request.model, "configure");
    if (model == nullptr) return;
    // Comes before the check for a load, so that a kept request already carries its final values.
    // The request is a reference, so the caller sees the filled-in values too.
    rectifyConfiguration(request, model);
    if (keepWhileLoading_locked(model, PendingRequest{__func__, PendingKind::kConfigure, request})) return;
    configure_locked(__func__, model, request);
}

void KyvMlFramework::rectifyConfiguration(Kyv_Model_t& request, const sp<KyvMlModelBase>& model) {
    if (mEngine == nullptr) {
        KYV_LOGE("%s: missing engine", __func__);
        return;
    }
    const std::shared_ptr<KyvConfig> config = mEngine->getConfig();
    if (config == nullptr) {
        KYV_LOGE("%s: missing config", __func__);
        return;
    }
    const std::shared_ptr<KyvMlModelParametersBase> params = config->getModelParams(model->getAlgorithmId());
    if (params == nullptr) {
        KYV_LOGE("%s: missing model parameters: %d", __func__, model->getAlgorithmId());
        return;
    }
    // Just -1 is replaced, so 0 and -2 keep their own meaning. The division drops the fraction: a
    // configured period of 33,333,333 ns becomes 33 ms. When the parameters are missing, the
    // returns above leave the -1 in place.
    if (request.periodMs == -1) request.periodMs = static_cast<int32_t>(params->periodNs / 1000000);
    if (request.priority == -1) request.priority = params->priority;
    if (request.performance == -1) request.performance = params->performance;
}

void KyvMlFramework::unload_locked(const sp<KyvMlModelBase>& model, Kyv_Model_t request) {
    const std::string clock = model->getName() + " unload";
    KyvProfiler stopwatch;
    stopwatch.startClock(clock.c_str());
    const int32_t status = model->unload(request);
    stopwatch.stopClock(clock.c_str());
    if (model->logActive() && kyvLogMlOn(KYV_LOGML_STOPWATCH)) stopwatch.logStopWatch();
    // The log says unloadModel whoever asked, including endLoad and the halt.
    if (status != 0) KYV_LOGE("%s: unload failure: %d", "unloadModel", status);
}

void KyvMlFramework::unloadModel(Kyv_Model_t request) {
    KYV_LOGML(KYV_LOGML_STATE, "unloadModel");
    std::lock_guard<std::mutex> lock(mLock);
    sp<KyvMlModelBase> model = findForRequest_locked(__func__, request.model, "unload");
    if (model == nullptr) return;
    // An unload that meets a load does not interrupt it: the load finishes and is reported first,
    // and then endLoad unloads the model.
    if (keepWhileLoading_locked(model, PendingRequest{__func__, PendingKind::kUnload, request})) return;
    unload_locked(model, request);
}

void KyvMlFramework::rpcModel(Kyv_Model_t& request, const sp<KyvMlRpcJob_t>& job) {
    KYV_LOGML(KYV_LOGML_STATE, "rpcModel");
    std::lock_guard<std::mutex> lock(mLock);
    // Reported here just when state and engine are in order. Otherwise findForRequest_locked logs
    // the more basic reason, and the test after it ends the call.
    if (job == nullptr && mState == KYV_ML_STATE_START && mEngine != nullptr) {
        KYV_LOGE("%s: missing job", __func__);
        return;
    }
    sp<KyvMlModelBase> model = findForRequest_locked(__func__, request.model, "execute");
    if (model == nullptr || job == nullptr) return;
    {
        // The job is queued before the request that makes the model due is applied, so the run
        // that follows has a job to take. mRpcLock nests inside mLock, so code holding mRpcLock
        // must not take mLock.
        std::lock_guard<std::mutex> rpc(mRpcLock);
        mRpcJobs[static_cast<uint32_t>(model->getAlgorithmId())].push_back(job);
    }
    if (keepWhileLoading_locked(model, PendingRequest{__func__, PendingKind::kConfigure, request})) return;
    // The request is passed on without rectifyConfiguration. One made by buildRpcJob has no -1 to
    // fill in: its period is -2, its priority 3 and its performance 2.
    configure_locked(__func__, model, request);
}

// Hands out the jobs of a model in the order rpcModel queued them, one per call. It needs mRpcLock
// alone, so a caller does not have to wait for mLock.
sp<KyvMlRpcJob_t> KyvMlFramework::getAlgorithmJob(Kyv_algorithms_e id) {
    KYV_LOGML(KYV_LOGML_STATE, "getAlgorithmJob");
    std::lock_guard<std::mutex> rpc(mRpcLock);
    const auto it = mRpcJobs.find(static_cast<uint32_t>(id));
    if (it == mRpcJobs.end()) {
        KYV_LOGE("%s: cannot find model %d", __func__, id);
        return nullptr;
    }
    // The map entry stays behind when its last job is taken. An empty list therefore means the
    // jobs are used up, while a missing entry above means none was queued for this model.
    if (it->second.empty()) {
        KYV_LOGE("%s: no job(s) for model %d", __func__, id);
        return nullptr;
    }
    sp<KyvMlRpcJob_t> job = it->second.front();
    it->second.erase(it->second.begin());
    KYV_LOGML(KYV_LOGML_STATE, "%s: found RPC job for model %d", __func__, id);
    return job;
}

// ---------------------------------------------------------------- workers

void KyvMlFramework::workerThreadComplete(uint64_t workerId) {
    Worker worker;
    {
        std::lock_guard<std::mutex> lock(mWorkersLock);
        const auto it = mWorkers.find(workerId);
        if (it == mWorkers.end()) {
            KYV_LOGW("%s: unable to find threadId", __func__);
            // Happens when joinAllWorkers took the record first and the posted completion arrives
            // afterwards. The thread is joined there, so nothing is left to do.
            return;
        }
        worker = std::move(it->second);
        mWorkers.erase(it);
        // Signals that the last record is gone, which comes before the join below. The thread
        // itself may still be on its way out when waitForNoWorkers returns.
        if (mWorkers.empty()) mWorkersGone.notify_all();
    }
    KYV_LOGML(KYV_LOGML_DETAIL, "%s: %s", __func__, hexId("end thread id=0x", workerId).c_str());
    // Joined with mWorkersLock released, so other workers can start or complete meanwhile. The
    // thread posted its completion from inside its function and may still have a few steps to go.
    if (worker.thread->joinable()) worker.thread->join();
}

size_t KyvMlFramework::workerCount() const {
    std::lock_guard<std::mutex> lock(mWorkersLock);
    // Counts records, not busy threads: a worker whose work is done still counts until its
    // completion has been handled.
    return mWorkers.size();
}

void KyvMlFramework::waitForNoWorkers() const {
    std::unique_lock<std::mutex> lock(mWorkersLock);
    // Returns at once when there are no workers. It must not be called on the thread that delivers
    // workerThreadComplete while workers remain, because the records it waits for would then not
    // be removed.
    mWorkersGone.wait(lock, [this] { return mWorkers.empty(); });
}

void KyvMlFramework::joinAllWorkers() {
    std::unordered_map<uint64_t, Worker> workers;
    {
        std::lock_guard<std::mutex> lock(mWorkersLock);
        // Emptying the map first lets the joins run without mWorkersLock. A completion that
        // arrives later finds no record and returns.
        workers.swap(mWorkers);
        mWorkersGone.notify_all();
    }
    for (auto& [id, worker] : workers) {
        if (!worker.thread->joinable()) continue;
        KYV_LOGML(KYV_LOGML_STATE, "%s: %s", "haltFwSync", hexId("end thread id=0x", id).c_str());
        // Waits for the worker's function to end, and that function may need mLock in
        // makeAvailable or endLoad. Callers must therefore not hold mLock.
        worker.thread->join();
    }
}

void KyvMlFramework::beginHalt(const char* caller) {
    std::lock_guard<std::mutex> lock(mWorkersLock);
    // A second call changes nothing, which lets the destructor call this after haltFwSync has
    // already done so.
    if (mStopping) return;
    mStopping = true;
    // The halting thread waits for the workers: they run at its priority
    // (a load or a run at the machine-learning thread's background priority
    // would take seconds beside a busy processor), and a run ends at its
    // network's next layer boundary.
    const int32_t priority = androidGetThreadPriority(0);
    for (auto& [id, worker] : mWorkers) {
        worker.priority->raiseTo(priority);
        // A load has no model in its record: it gets the higher priority above and is then left to
        // finish.
        if (worker.model == nullptr) continue;
        KYV_LOGML(KYV_LOGML_STATE, "%s: cancel running Model=%s(%d)", caller, worker.model->getName().c_str(),
                  worker.model->getAlgorithmId());
        worker.model->cancelAsync();
    }
}

void KyvMlFramework::haltFwSync() {
    KYV_LOGML(KYV_LOGML_STATE, "haltFwSync");
    // From here no load or run starts, and the runs in flight are cancelled.
    beginHalt(__func__);
    KyvClock& clock = currentClock();
    // Does no more than wake the wait below; the loop then reads the state again. Taking mHaltLock
    // keeps the wake-up from falling between the loop's check and its wait.
    const int listener = clock.addTimeListener([this] {
        std::lock_guard<std::mutex> halt(mHaltLock);
        mHaltCv.notify_all();
    });
    int32_t seen = mStateSeen.load();
    int32_t attempt = 0;
    // A wake-up uses up an attempt even if the state is not STOP yet, so the wait can last less
    // than kHaltAttempts times kHaltPauseNs.
    for (; attempt < kHaltAttempts; ++attempt) {
        seen = mStateSeen.load();
        if (seen == KYV_ML_STATE_STOP) break;
        KYV_LOGML(KYV_LOGML_STATE, "%s: waiting for STOP state... state=%d, attempt=%d", __func__, seen, attempt);
        std::unique_lock<std::mutex> halt(mHaltLock);
        // Checked again under mHaltLock, because STOP may have been set since the read at the top
        // of the loop, and its notification would already have passed.
        if (mStateSeen.load() != KYV_ML_STATE_STOP) {
            clock.waitUntil(mHaltCv, halt, clock.now(SYSTEM_TIME_MONOTONIC) + kHaltPauseNs);
        }
    }
    // The listener refers to this object, so it is removed before either way out of the method.
    clock.removeTimeListener(listener);
    if (seen != KYV_ML_STATE_STOP) {
        // The workers still recorded are joined by the destructor.
        KYV_LOGE("%s: Did not reach STOP state: state=%d, attempts=%d", __func__, seen, attempt);
        return;
    }
    // Comes before mLock is taken, since the workers need that lock to finish. From here on no
    // worker changes the lists or uses a model.
    joinAllWorkers();
    std::lock_guard<std::mutex> lock(mLock);
    KYV_LOGML(KYV_LOGML_STATE, "%s: counts: available=%zu running=%zu", __func__, mAvailable.size(),
              mRunning.size());
    // Models can still be listed here although the workers are gone: a tick moved them to running,
    // but scheduleModel met the stop and started no worker for them.
    for (const sp<KyvMlModelBase>& model : mRunning) {
        if (!model->isLoaded()) continue;
        KYV_LOGML(KYV_LOGML_STATE, "%s: force unload running Model=%s(%d)", __func__, model->getName().c_str(),
                  model->getAlgorithmId());
        unload_locked(model, model->getRequest());
    }
    while (!mRunning.empty()) {
        pushAvailable_locked(mRunning.back());
        mRunning.pop_back();
    }
    std::vector<sp<KyvMlModelBase>> popped;
    while (!mAvailable.empty()) popped.push_back(popAvailable_locked());
    // The list also holds the models that were running a moment ago. Those unloaded above are
    // skipped, and one that still reports itself loaded gets a second try.
    for (const sp<KyvMlModelBase>& model : popped) {
        if (!model->isLoaded()) continue;
        KYV_LOGML(KYV_LOGML_STATE, "%s: force unload available Model=%s(%d)", __func__, model->getName().c_str(),
                  model->getAlgorithmId());
        unload_locked(model, model->getRequest());
    }
    for (const sp<KyvMlModelBase>& model : popped) {
        KYV_LOGML(KYV_LOGML_STATE, "%s: model=%s loaded=%d configured=%d", __func__, model->getName().c_str(),
                  model->isLoaded() ? 1 : 0, model->isConfigured() ? 1 : 0);
        // The models return to the heap unloaded or not, so the framework keeps its full set and
        // the running list stays empty.
        pushAvailable_locked(model);
    }
}

// ---------------------------------------------------------------- queries

#define KYV_ML_QUERY(verb, category, notFound, expr)                      \
    std::lock_guard<std::mutex> lock(mLock);                             \
    sp<KyvMlModelBase> found = findAvailableModel_locked(model, verb, category); \
    if (found == nullptr) {                                               \
        KYV_LOGE(notFound, verb, model);                                  \
        return false;                                                     \
    }                                                                     \
    return expr;

// The macro supplies the whole body, including the lock and the return. False can therefore also
// mean that there is no such model or no engine, which the log tells apart.
bool KyvMlFramework::isModelLoaded(Kyv_Model_e model) {
    KYV_ML_QUERY("isModelLoaded", KYV_ML_FIND_ANY, "%s: model not found: %d", found->isLoaded())
}

bool KyvMlFramework::isModelConfigured(Kyv_Model_e model) {
    KYV_ML_QUERY("isModelConfigured", KYV_ML_FIND_ANY, "%s: model not found: %d", found->isConfigured())
}

bool KyvMlFramework::isModelEnabled(Kyv_Model_e model) {
    KYV_ML_QUERY("isModelEnabled", KYV_ML_FIND_ANY, "%s: model not found: %d", found->isEnabled())
}

// An idle model is not found in this category and gives false. For one in the running list the
// answer is its enabled flag.
bool KyvMlFramework::isModelRunning(Kyv_Model_e model) {
    KYV_ML_QUERY("isModelRunning", KYV_ML_FIND_RUNNING, "%s: model not found as running: %d", found->isEnabled())
}

#undef KYV_ML_QUERY

void KyvMlFramework::setSingleExecutionDelay(Kyv_Model_e model, int64_t ns) {
    std::lock_guard<std::mutex> lock(mLock);
    sp<KyvMlModelBase> found = findAvailableModel_locked(model, "setSingleExecutionDelay", KYV_ML_FIND_ANY);
    if (found == nullptr) {
        KYV_LOGE("%s: model not found: %d", __func__, model);
        return;
    }
    // Applies to the next run alone, as schedulerTimer sets the delay back to 0 when it schedules
    // the model.
    found->setSingleExecutionDelay(ns);
}

std::shared_ptr<Kyv_Model_Results_t> KyvMlFramework::getModelResults(Kyv_algorithms_e id, bool clear) {
    std::lock_guard<std::mutex> lock(mResultsLock);
    for (const auto& holder : mResultsCache) {
        if (holder->mAlgorithmId != static_cast<uint32_t>(id) || !holder->mValid) continue;
        // The copy is made under the lock, so the caller's record does not change when a later run
        // writes into the holder.
        auto copy = std::make_shared<Kyv_Model_Results_t>(holder->mResults);
        // Marks the results as taken: asking again gives null until the holder is marked valid
        // once more. The data itself stays in the holder.
        if (clear) holder->mValid = false;
        return copy;
    }
    return nullptr;
}

std::vector<std::shared_ptr<Kyv_Model_Results_t>> KyvMlFramework::getAllModelResults() {
    std::vector<std::shared_ptr<Kyv_Model_Results_t>> all;
    std::lock_guard<std::mutex> lock(mResultsLock);
    for (const auto& holder : mResultsCache) {
        // Skips holders without valid results and, unlike getModelResults, has no way to mark them
        // as taken, so repeated calls can return the same results.
        if (holder->mValid) all.push_back(std::make_shared<Kyv_Model_Results_t>(holder->mResults));
    }
    return all;
}

std::shared_ptr<KyvMlModelResultsBase> KyvMlFramework::getModelResultsObj(Kyv_algorithms_e id) {
    std::lock_guard<std::mutex> lock(mResultsLock);
    for (const auto& holder : mResultsCache) {
        // Hands out the holder itself, valid or not. It is the object cacheResults writes into,
        // and mResultsLock no longer covers it once this method has returned.
        if (holder->mAlgorithmId == static_cast<uint32_t>(id)) return holder;
    }
    return nullptr;
}

std::vector<sp<KyvPixelFrameData>> KyvMlFramework::getHistoryFrames(int32_t type, int32_t n) {
    KYV_LOGML(KYV_LOGML_DETAIL, "getHistoryFrames");
    if (mEngine == nullptr) {
        KYV_LOGE("%s: missing engine", __func__);
        return {};
    }
    const std::shared_ptr<KyvConfig> config = mEngine->getConfig();
    if (config == nullptr) {
        KYV_LOGE("%s: missing config", __func__);
        return {};
    }
    const std::shared_ptr<KyvFrameHist> history = mEngine->getFrameHist();
    if (history == nullptr) {
        KYV_LOGE("%s: missing frame history", __func__);
        return {};
    }
    int32_t previewState = 0;
    if (!mEngine->getMlPreviewState(previewState)) {
        KYV_LOGE("%s: missing preview", __func__);
        return {};
    }
    // Frames are given out just while the preview is flowing. Being stopped is an ordinary state
    // and gets a debug line, where the missing objects above are logged as errors.
    if (previewState != kPreviewFlowing) {
        KYV_LOGD("%s preview state stopped", __func__);
        return {};
    }
    uint32_t mask = 0;
    std::string cameraId;
    switch (type) {
        case kFrameTypeFull:
            mask = kMaskFullWithMeta;
            // Just the full frame is looked up by camera; for the other two types the id stays
            // empty and is not used.
            cameraId = config->getCameraIdFromType(KYV_STREAM_TYPE_COLOR);
            break;
        case kFrameTypePreview:
        case kFrameTypeDownscaled:
            mask = kMaskPreviewWithMeta;
            break;
        default:
            return {};
    }
    std::vector<sp<KyvPixelFrameData>> frames;
    if (n <= 0) return frames;
    // The result can be shorter than n, because records lacking the wanted frame are skipped and
    // not replaced. If the history gives four records and one has no full frame, three frames come
    // back, in the history's order.
    for (const sp<KyvFrameData>& record : history->findValidRecentFrameData(mask, n)) {
        if (record == nullptr || record->getData() == nullptr) continue;
        const sp<KyvFrameData_t>& data = record->getData();
        sp<KyvPixelFrameData> frame = type == kFrameTypeFull        ? data->getFullFrame(cameraId)
                                      : type == kFrameTypePreview ? data->getPreviewFrame()
                                                                  : data->getDownscaledFrame();
        if (frame == nullptr) continue;
        KYV_LOGML(KYV_LOGML_DETAIL, "%s: Found frameid = %ld, timestamp=%ld, required=%d", __func__,
                  static_cast<long>(data->mFrameId.load()), static_cast<long>(data->mTimestamp.load()), n);
        frames.push_back(std::move(frame));
        if (static_cast<int32_t>(frames.size()) >= n) break;
    }
    return frames;
}

// ---------------------------------------------------------------- models

sp<KyvMlModelBase> KyvMlFramework::buildModel(const std::shared_ptr<const KyvMlModelParametersBase>& params,
                                              std::shared_ptr<KyvMlModelResultsBase>& results) {
    KYV_LOGML(KYV_LOGML_STATE, "buildModel");
    // Cleared first, so that an early return cannot leave the caller with a holder from an earlier
    // call.
    results.reset();
    if (params == nullptr) return nullptr;
    sp<KyvMlModelBase> model;
    // The id picks the class, and makeModel then checks that the record has the matching type. The
    // Inception id on a record of hands parameters gives no model. A new model needs a case here
    // as well as an entry in the id tables.
    switch (params->algorithmId) {
        case KYV_ALGO_ML_INCEPTION:
            model = makeModel<KyvMlModelInception, KyvMlModelInceptionParameters, KyvMlModelInceptionResults>(
                    this, params, results);
            break;
        case KYV_ALGO_ML_SSD_MOBILENET:
            model = makeModel<KyvMlModelSsdMobilenet, KyvMlModelSsdMobilenetParameters,
                              KyvMlModelSsdMobilenetResults>(this, params, results);
            break;
        case KYV_ALGO_ML_HANDS:
            model = makeModel<KyvMlModelHandsSsd, KyvMlModelHandsSsdParameters, KyvMlModelHandsSsdResults>(
                    this, params, results);
            break;
        case KYV_ALGO_ML_GESTURE:
            model = makeModel<KyvMlModelGestureMV1, KyvMlModelGestureMV1Parameters, KyvMlModelGestureMV1Results>(
                    this, params, results);
            break;
        default:
            KYV_LOGE("%s: unknown model: 0x%x", __func__, static_cast<uint32_t>(params->algorithmId));
            return nullptr;
    }
    if (model != nullptr) KYV_LOGML(KYV_LOGML_STATE, "%s: built model=%s", __func__, model->getName().c_str());
    return model;
}

}  // namespace kyv
