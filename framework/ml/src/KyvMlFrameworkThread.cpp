// KyvMlFrameworkThread: the messages of the machine-learning framework, posted and handled.
#include "KyvMlFrameworkThread.h"

#include <algorithm>
#include <cstdio>

#include "KyvConfig.h"
#include "KyvMlEngineIntf.h"
#include "KyvMlLog.h"
#include "KyvStatus.h"
#include "KyvUtils.h"

// Turns calls from other threads into messages to this object and answers them in
// onMessageReceived, which hands the work to mFramework. A load, configure, unload or rpc request
// is first recorded in mUnhandled under a ticket, and whoever removes that record decides its
// fate: the handler carries on with it, while deinit or a failed post refuses it through the
// framework. mUnhandledLock guards the list and the ticket counter. The queries and haltThreadSync
// skip the queue and run on the caller's thread. Start has to reach the framework as init, prepare
// and start, in that order.
#define LOG_TAG "KyvMlFrameworkThread"
#include "KyvLog.h"

namespace kyv {

namespace {

constexpr const char* kModelObject = "model";
constexpr const char* kJobObject = "model-rpc-job";
constexpr const char* kThreadId = "threadId";
constexpr const char* kTicket = "ticket";

}  // namespace

// The framework receives this object while its constructor is still running, so the constructor of
// KyvMlFramework must not count on a finished thread object.
KyvMlFrameworkThread::KyvMlFrameworkThread(KyvMlEngineIntf* engine, int32_t priority)
    : KyvProcessThread("KyvMlFwThread", priority),
      mEngine(engine),
      mSelf(this),
      mFramework(std::make_unique<KyvMlFramework>(engine, this)) {
    KYV_LOGML(KYV_LOGML_THREAD, "%s name=%s", "KyvMlFrameworkThread", getName().c_str());
}

// Members are destroyed only after this body ends, so the explicit reset takes the framework down
// while mUnhandled and its lock still exist for a worker that calls in late.
KyvMlFrameworkThread::~KyvMlFrameworkThread() {
    KYV_LOGML(KYV_LOGML_THREAD, "~KyvMlFrameworkThread");
    // The framework joins its workers before it goes.
    mFramework.reset();
}

// The base class is shut down before the list is swept. Sweeping first would miss a request
// recorded while the shutdown was still going on. The returned status is that of the base class;
// refusals do not change it.
int KyvMlFrameworkThread::deinit() {
    const int status = KyvProcessThread::deinit();
    std::vector<Unhandled> dropped;
    {
        // The swap empties the shared list in one step, so a handler that arrives later finds no
        // ticket and drops its message.
        std::lock_guard<std::mutex> lock(mUnhandledLock);
        dropped.swap(mUnhandled);
    }
    // Refusals run after the lock is released. std::mutex is not recursive, so a refusal that led
    // back into postRequest or takeUnhandled on this thread would otherwise block on itself.
    for (const Unhandled& unhandled : dropped) refuse(unhandled);
    return status;
}

// Search and erase happen under one lock, so for a given ticket a single caller gets true and the
// others get false. If ticket 7 is waiting when deinit swaps the list out, a later
// takeUnhandled(7) returns false and the handler leaves that request alone.
bool KyvMlFrameworkThread::takeUnhandled(uint64_t ticket) {
    std::lock_guard<std::mutex> lock(mUnhandledLock);
    const auto it = std::find_if(mUnhandled.begin(), mUnhandled.end(),
                                 [ticket](const Unhandled& unhandled) { return unhandled.ticket == ticket; });
    if (it == mUnhandled.end()) return false;
    mUnhandled.erase(it);
    return true;
}

// The caller must already have removed the record from mUnhandled, since nothing here checks
// whether the request was settled elsewhere. A refused load passes on the whole request, the other
// kinds just the name of the operation.
void KyvMlFrameworkThread::refuse(const Unhandled& unhandled) {
    if (mFramework == nullptr) {
        KYV_LOGE("%s: missing ML framework", __func__);
        return;
    }
    switch (unhandled.what) {
        case kWhatLoad: mFramework->refuseLoad(unhandled.request); return;
        case kWhatConfigure: mFramework->refuseRequest("configureModel"); return;
        case kWhatUnload: mFramework->refuseRequest("unloadModel"); return;
        // postRequest is called with four codes here, so what remains for the default is kWhatRpc.
        // A new request kind needs its own case, or it is reported as rpcModel.
        default: mFramework->refuseRequest("rpcModel"); return;
    }
}

// Runs directly on the caller's thread instead of posting, so it does not wait behind messages
// already in the queue.
void KyvMlFrameworkThread::haltThreadSync() {
    KYV_LOGML(KYV_LOGML_THREAD, "haltThreadSync");
    if (mFramework == nullptr) {
        KYV_LOGE("%s: missing ML framework", __func__);
        return;
    }
    mFramework->haltFwSync();
}

// ---------------------------------------------------------------- posting

int KyvMlFrameworkThread::postStartProcess() {
    KYV_LOGML(KYV_LOGML_THREAD, "%s: Message %s", __func__, KyvMessage::whatToString(kWhatStart).c_str());
    const sp<KyvMlFrameworkThread> target = self();
    // self() can come back null, and then no message is made and the caller gets an error at once.
    // The other post methods make the same check.
    if (target == nullptr) return KYV_ERR_NOT_STARTED;
    return KyvUtils::toKyvStatus(sp<KyvMessage>::make(kWhatStart, target)->post());
}

int KyvMlFrameworkThread::postStopProcess() {
    KYV_LOGML(KYV_LOGML_THREAD, "%s: Message %s", __func__, KyvMessage::whatToString(kWhatStop).c_str());
    const sp<KyvMlFrameworkThread> target = self();
    if (target == nullptr) return KYV_ERR_NOT_STARTED;
    return KyvUtils::toKyvStatus(sp<KyvMessage>::make(kWhatStop, target)->post());
}

int KyvMlFrameworkThread::postSchedulerTimer() {
    const sp<KyvMlFrameworkThread> target = self();
    if (target == nullptr) return KYV_ERR_NOT_STARTED;
    // One call posts one delayed message. The handler just calls schedulerTimer, so a repeating
    // tick needs a fresh call for the next period.
    return KyvUtils::toKyvStatus(sp<KyvMessage>::make(kWhatSchedulerTimer, target)->post(kTickPeriodUs));
}

// The delay is in microseconds in an int32_t, so the longest one is about 2147 seconds, or some 35
// minutes.
int KyvMlFrameworkThread::postScheduleModel(const sp<KyvMlModelBase>& model, int32_t delayUs) {
    KYV_LOGML(KYV_LOGML_SCHEDULE, "%s: Message %s with delay %d us", __func__,
              KyvMessage::whatToString(kWhatScheduleModel).c_str(), delayUs);
    const sp<KyvMlFrameworkThread> target = self();
    if (target == nullptr) return KYV_ERR_NOT_STARTED;
    auto msg = sp<KyvMessage>::make(kWhatScheduleModel, target);
    msg->setObject(kModelObject, model);
    return KyvUtils::toKyvStatus(msg->post(delayUs));
}

int KyvMlFrameworkThread::postRequest(uint32_t what, const Kyv_Model_t& request, const sp<KyvMlRpcJob_t>& job) {
    const sp<KyvMlFrameworkThread> target = self();
    if (target == nullptr) return KYV_ERR_NOT_STARTED;
    // Recorded before the post: the handler, or the stop, takes it.
    uint64_t ticket = 0;
    {
        // Numbering and recording share one lock scope, which keeps tickets unique and the list in
        // ticket order. Were the record added after the post, the handler could run first, find no
        // ticket and drop a valid request as if it had been refused.
        std::lock_guard<std::mutex> lock(mUnhandledLock);
        ticket = mNextTicket++;
        mUnhandled.push_back(Unhandled{ticket, what, request});
    }
    auto msg = sp<KyvMessage>::make(what, target);
    // The ticket is unsigned but travels as int64; the handler casts it back to the same value.
    msg->setInt64(kTicket, static_cast<int64_t>(ticket));
    // The keys from here to "parameters" must match the ones extractModelPosting looks up. It
    // rejects the request when one of them is absent, so a new field has to be added on both
    // sides.
    msg->setInt32("model", request.model);
    msg->setInt32("mode", request.mode);
    msg->setInt32("periodMs", request.periodMs);
    msg->setInt32("priority", request.priority);
    msg->setInt32("performance", request.performance);
    // The message owns its copy of the text.
    msg->setString("parameters", request.parameters);
    // Load, configure and unload pass a null job, so their messages carry no job entry.
    if (job != nullptr) msg->setObject(kJobObject, job);
    const int status = KyvUtils::toKyvStatus(msg->post());
    // Refused (the thread does not run): nobody handles it.
    if (status != 0 && takeUnhandled(ticket)) refuse(Unhandled{ticket, what, request});
    return status;
}

int KyvMlFrameworkThread::postLoadModel(const Kyv_Model_t& request) {
    KYV_LOGML(KYV_LOGML_THREAD, "%s: model=%d", __func__, request.model);
    return postRequest(kWhatLoad, request, nullptr);
}

int KyvMlFrameworkThread::postConfigureModel(const Kyv_Model_t& request) {
    KYV_LOGML(KYV_LOGML_THREAD, "%s: model=%d", __func__, request.model);
    return postRequest(kWhatConfigure, request, nullptr);
}

int KyvMlFrameworkThread::postUnloadModel(const Kyv_Model_t& request) {
    KYV_LOGML(KYV_LOGML_THREAD, "%s: model=%d", __func__, request.model);
    return postRequest(kWhatUnload, request, nullptr);
}

int KyvMlFrameworkThread::postRpcModel(const Kyv_Model_t& request, const sp<KyvMlRpcJob_t>& job) {
    // The algorithm id is worked out for the log line alone; the request is posted with its model
    // value unchanged.
    KYV_LOGML(KYV_LOGML_THREAD, "%s: model=%d", __func__, kyvMlAlgorithmOfModel(request.model));
    return postRequest(kWhatRpc, request, job);
}

int KyvMlFrameworkThread::postWorkerThreadComplete(uint64_t workerId) {
    KYV_LOGML(KYV_LOGML_SCHEDULE, "postWorkerThreadComplete");
    const sp<KyvMlFrameworkThread> target = self();
    if (target == nullptr) return KYV_ERR_NOT_STARTED;
    auto msg = sp<KyvMessage>::make(kWhatWorkerComplete, target);
    // The id goes through int64 because the message has no unsigned setter in use here. The
    // handler casts it back, so ids with the top bit set survive as well.
    msg->setInt64(kThreadId, static_cast<int64_t>(workerId));
    return KyvUtils::toKyvStatus(msg->post());
}

// ---------------------------------------------------------------- queries

#define KYV_ML_FORWARD(fallback, call)                                \
    if (mFramework == nullptr) {                                      \
        KYV_LOGE("%s: missing ML framework", __func__);               \
        return fallback;                                              \
    }                                                                 \
    return mFramework->call;

// These queries do not wait for queued messages. Right after postLoadModel returns, isModelLoaded
// can still be false because the handler has not reached the load yet. The macro supplies both
// return statements, so nothing may follow it in the body.
bool KyvMlFrameworkThread::isModelLoaded(Kyv_Model_e model) { KYV_ML_FORWARD(false, isModelLoaded(model)) }
bool KyvMlFrameworkThread::isModelConfigured(Kyv_Model_e model) { KYV_ML_FORWARD(false, isModelConfigured(model)) }
bool KyvMlFrameworkThread::isModelEnabled(Kyv_Model_e model) { KYV_ML_FORWARD(false, isModelEnabled(model)) }
bool KyvMlFrameworkThread::isModelRunning(Kyv_Model_e model) { KYV_ML_FORWARD(false, isModelRunning(model)) }

std::shared_ptr<Kyv_Model_Results_t> KyvMlFrameworkThread::getModelResults(Kyv_algorithms_e id, bool clear) {
    KYV_ML_FORWARD(nullptr, getModelResults(id, clear))
}

std::vector<std::shared_ptr<Kyv_Model_Results_t>> KyvMlFrameworkThread::getAllModelResults() {
    // The braces as fallback make an empty vector, so callers can loop over the answer without a
    // special case.
    KYV_ML_FORWARD({}, getAllModelResults())
}

void KyvMlFrameworkThread::setSingleExecutionDelay(Kyv_Model_e model, int64_t ns) {
    // The empty first argument turns the fallback into a plain return. The second return passes on
    // a void expression, which C++ allows in a void function.
    KYV_ML_FORWARD(, setSingleExecutionDelay(model, ns))
}

#undef KYV_ML_FORWARD

// ---------------------------------------------------------------- handlers

bool KyvMlFrameworkThread::extractModelPosting(const sp<KyvMessage>& msg, Kyv_Model_t& request) {
    // Read into a plain integer first because the request field is an enum. The field is set once
    // the other entries have been found, so after a false return the request may be partly filled
    // and must be discarded.
    int32_t model = 0;
    if (!msg->findInt32("model", &model)) {
        KYV_LOGE("%s: not found: model", __func__);
        return false;
    }
    if (!msg->findInt32("mode", &request.mode)) {
        KYV_LOGE("%s: not found: mode", __func__);
        return false;
    }
    if (!msg->findInt32("periodMs", &request.periodMs)) {
        KYV_LOGE("%s: not found: periodMs", __func__);
        return false;
    }
    if (!msg->findInt32("priority", &request.priority)) {
        KYV_LOGE("%s: not found: priority", __func__);
        return false;
    }
    if (!msg->findInt32("performance", &request.performance) || !msg->findString("parameters", &request.parameters)) {
        KYV_LOGE("%s: not found: performance", __func__);
        return false;
    }
    request.model = static_cast<Kyv_Model_e>(model);
    return true;
}

// Two switches work in step: the first filters and logs the codes, the second acts on them. A new
// code has to be added to both, since the default of the first drops it before the second is
// reached.
void KyvMlFrameworkThread::onMessageReceived(const sp<KyvMessage>& msg) {
    // When the base class check returns true, the message is finished with and must not reach the
    // framework.
    if (checkCleanupAndAbort(msg)) return;
    const uint32_t what = msg->what();
    switch (what) {
        case kWhatStart:
        case kWhatStop:
        case kWhatLoad:
        case kWhatConfigure:
        case kWhatUnload:
        case kWhatRpc:
            KYV_LOGML(KYV_LOGML_THREAD, "%s: Message %s", __func__, KyvMessage::whatToString(what).c_str());
            break;
        case kWhatScheduleModel:
        case kWhatWorkerComplete:
            KYV_LOGML(KYV_LOGML_SCHEDULE, "%s: Message %s", __func__, KyvMessage::whatToString(what).c_str());
            break;
        // The tick passes without a log line, which keeps a repeating message from flooding the
        // log.
        case kWhatSchedulerTimer:
            break;
        default:
            return;  // unknown codes are ignored
    }
    if (mFramework == nullptr) {
        KYV_LOGE("%s: missing ML framework", __func__);
        return;
    }
    switch (what) {
        case kWhatStart: {
            if (mEngine == nullptr) {
                KYV_LOGE("%s: missing engine", __func__);
                return;
            }
            const std::shared_ptr<KyvConfig> config = mEngine->getConfig();
            // Leaving here, before init, means a start without a configuration does not touch the
            // framework at all.
            if (config == nullptr) return;
            KYV_LOGML(KYV_LOGML_THREAD, "%s: ML model processing Start", __func__);
            mFramework->init();
            std::vector<std::shared_ptr<const KyvMlModelParametersBase>> params;
            // The parameters are fetched into a local list that prepare receives before start
            // runs, so the models are set up by the time processing begins.
            config->getMlModelParameters(params, true);
            mFramework->prepare(params);
            mFramework->start();
            return;
        }
        case kWhatStop:
            KYV_LOGML(KYV_LOGML_THREAD, "%s: ML model processing Stop", __func__);
            mFramework->stop();
            return;
        case kWhatSchedulerTimer:
            mFramework->schedulerTimer();
            return;
        case kWhatScheduleModel: {
            // The separate contains test lets the log tell a message without the entry from one
            // whose entry yields no model.
            if (!msg->contains(kModelObject)) {
                KYV_LOGE("%s: not found: model", __func__);
                return;
            }
            sp<KyvMlModelBase> model = msg->findObjectAs<KyvMlModelBase>(kModelObject);
            if (model == nullptr) {
                KYV_LOGE("%s: missing ML model", __func__);
                return;
            }
            KYV_LOGML(KYV_LOGML_SCHEDULE, "%s: model=%s", __func__, model->toString().c_str());
            mFramework->scheduleModel(model);
            return;
        }
        case kWhatLoad:
        case kWhatConfigure:
        case kWhatUnload:
        case kWhatRpc: {
            // A request whose ticket is gone was refused by the stop.
            int64_t ticket = 0;
            // Claiming the ticket comes before the message is unpacked; from here on neither
            // deinit nor postRequest can refuse the request. A message that carries no ticket is
            // let through, because the && skips the claim.
            if (msg->findInt64(kTicket, &ticket) && !takeUnhandled(static_cast<uint64_t>(ticket))) return;
            Kyv_Model_t request;
            if (!extractModelPosting(msg, request)) return;
            sp<KyvMlRpcJob_t> job;
            // An rpc cannot run without its job, so it ends here when the job is null, before the
            // framework sees the request.
            if (what == kWhatRpc) {
                job = msg->findObjectAs<KyvMlRpcJob_t>(kJobObject);
                if (job == nullptr) {
                    KYV_LOGE("%s: not found: model-rpc-job", __func__);
                    return;
                }
            }
            KYV_LOGML(KYV_LOGML_THREAD, "%s: model=%s", __func__, request.toString().c_str());
            // The code does not change between these tests, so exactly one of the four calls is
            // made.
            if (what == kWhatLoad) mFramework->threadedLoadModel(request);
            if (what == kWhatConfigure) mFramework->configureModel(request);
            if (what == kWhatUnload) mFramework->unloadModel(request);
            if (what == kWhatRpc) mFramework->rpcModel(request, job);
            return;
        }
        case kWhatWorkerComplete: {
            int64_t id = 0;
            if (!msg->findInt64(kThreadId, &id)) {
                KYV_LOGE("%s: not found: threadId", __func__);
                return;
            }
            // The prefix takes 12 characters, a 64-bit id at most 16 hex digits and the terminator
            // one, 29 in all, so the text fits in 40.
            char text[40];
            std::snprintf(text, sizeof(text), "thread id=0x%llx", static_cast<unsigned long long>(id));
            KYV_LOGML(KYV_LOGML_SCHEDULE, "%s: %s", __func__, text);
            mFramework->workerThreadComplete(static_cast<uint64_t>(id));
            return;
        }
        default:
            return;
    }
}

}  // namespace kyv
