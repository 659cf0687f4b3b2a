// KyvBgAnalysis: the background factory, the scheduling pass, the published adapter list and the result store.
#include "KyvBgAnalysis.h"

#include <atomic>
#include <utility>

#include "KyvAISDAlgConfig.h"
#include "KyvAlgConfigBase.h"
#include "KyvArcsoftAgeGenderConfig.h"
#include "KyvBGAnalysisThread.h"
#include "KyvBgFaceAnalysis.h"
#include "KyvConfig.h"
#include "KyvDebugGlobals.h"
#include "KyvEngine.h"
#include "KyvFGAnalysisThread.h"
#include "KyvFrameData.h"
#include "KyvFrameHist.h"
#include "KyvMorphoBokehConfigPreviewBG.h"
#include "KyvPreviewHandlerThread.h"
#include "KyvStatus.h"
#include "KyvZXingBarcodeConfig.h"
#include "KyvFaceppSceneDetectConfig.h"
#include "KyvSSAICameraConfig.h"
#include "Kyv_AISD_config_t.h"
#include "Kyv_AISD_results_t.h"
#include "Kyv_FPP_SceneDetectResults_t.h"
#include "Kyv_MorphoBokeh_config_t.h"
#include "Kyv_OfflineFaceDetectResults_Vndr1_t.h"
#include "Kyv_SSAICam_results_t.h"

// Runs the background algorithms through messages: prepare builds an adapter and a result object
// per parameter record, start posts a first message for the enabled ones, scheduleAlgorithm turns
// a message into a run, and the delay the adapter asks for after the run posts the next. The entry
// list is published as a snapshot that is replaced, not edited, so readers walk it without holding
// mListLock. Results have a lock of their own, as has the state. The order is prepare, then start,
// since start does nothing outside the CONFIG state.
#define LOG_TAG "KyvBgAnalysis"
#include "KyvLog.h"

namespace kyv {

namespace {
constexpr int64_t kUsPerMs = 1000;
std::atomic<KyvBgAnalysis::AdapterCallHook> gBgAnalysisAdapterCallHook{nullptr};
}  // namespace

// The hook is shared by all instances. processAlgorithm calls it with true before an adapter's
// prepare or process and with false after it.
void KyvBgAnalysis::setAdapterCallHook(AdapterCallHook hook) { gBgAnalysisAdapterCallHook.store(hook); }

// Starts with an empty list instead of a null one, so the methods that walk the list need no null
// test; init and prepare keep this rule.
KyvBgAnalysis::KyvBgAnalysis(KyvEngine* engine, KyvBGAnalysisThread* thread)
    : mEngine(engine), mThread(thread), mEntries(std::make_shared<const EntryList>()) {}

KyvBgAnalysis::~KyvBgAnalysis() = default;

// ---------------------------------------------------------------- lists and state

std::shared_ptr<const KyvBgAnalysis::EntryList> KyvBgAnalysis::entries() const {
    // The lock covers only the copy of the pointer. The caller's reference then keeps that list
    // and its entries alive, even if prepare publishes another.
    std::lock_guard<std::mutex> lock(mListLock);
    return mEntries;
}

// The list is held by a local reference while it is walked: prepare may
// publish another one meanwhile.
std::shared_ptr<KyvBgAnalysis::Entry> KyvBgAnalysis::findEntry(Kyv_algorithms_e id) const {
    const std::shared_ptr<const EntryList> list = entries();
    for (const auto& entry : *list) {
        if (entry->adapter->getAlgorithmId() == id) return entry;
    }
    return nullptr;
}

// Compares the object, not the id: after a new prepare another adapter can carry the same id, and
// a late message of the old one must not be taken for it.
std::shared_ptr<KyvBgAnalysis::Entry> KyvBgAnalysis::findEntry(const KyvAlgConfigBase* adapter) const {
    const std::shared_ptr<const EntryList> list = entries();
    for (const auto& entry : *list) {
        if (entry->adapter.get() == adapter) return entry;
    }
    return nullptr;
}

KyvBgAnalysis::State KyvBgAnalysis::getState() const {
    std::lock_guard<std::mutex> lock(mStateLock);
    return mState;
}

void KyvBgAnalysis::setState(State state) {
    std::lock_guard<std::mutex> lock(mStateLock);
    mState = state;
}

// ---------------------------------------------------------------- lifecycle (background thread)

void KyvBgAnalysis::init() {
    KYV_LOGDD(KYV_LOGDD_BG_ANALYSIS, "%s", __func__);
    // Declared outside the locked block so that the old list, and the adapters it held last, are
    // destroyed after mListLock is released.
    std::shared_ptr<const EntryList> released;
    {
        std::lock_guard<std::mutex> lock(mListLock);
        released = std::move(mEntries);
        mEntries = std::make_shared<const EntryList>();
    }
    // mEarlyRequests is not cleared here: an enable or disable that came before the adapters were
    // built must last until prepare applies it.
    mPending.clear();
    mParameters.clear();
    setState(KYV_BG_STATE_INITIAL);
}

void KyvBgAnalysis::getParameters(ParameterList& parameters) {
    const std::shared_ptr<KyvConfig> config = mEngine != nullptr ? mEngine->getConfig() : nullptr;
    if (!config) {
        KYV_LOGE("%s: missing configuration", __func__);
        return;
    }
    config->getBgAnalysisParameters(parameters, true);
}

void KyvBgAnalysis::prepare(const ParameterList& parameters) {
    KYV_LOGDD(KYV_LOGDD_BG_ANALYSIS, "%s", __func__);
    mParameters = parameters;
    // Built aside and published in one step below, so other threads see either the old list or the
    // finished new one.
    auto built = std::make_shared<EntryList>();
    for (const auto& params : mParameters) {
        std::shared_ptr<KyvAlgResultsBase> result;
        sp<KyvAlgConfigBase> adapter = getAlgConfig(params, result);
        // Both are tested because getAlgConfig can return a null adapter with a result already
        // set. A failed entry is left out and the remaining algorithms are still built.
        if (adapter == nullptr || !result) {
            KYV_LOGE("%s: Error instantiating algorithm and results", __func__);
            continue;
        }
        adapter->init();
        auto entry = std::make_shared<Entry>();
        entry->adapter = std::move(adapter);
        entry->result = std::move(result);
        built->push_back(std::move(entry));
    }
    std::shared_ptr<const EntryList> released;
    {
        // Requests that came before their adapter existed apply now, in the
        // same step as the publication, so none falls between the two.
        std::lock_guard<std::mutex> lock(mListLock);
        for (const auto& [id, enable] : mEarlyRequests) {
            for (const auto& entry : *built) {
                if (entry->adapter->getAlgorithmId() != id) continue;
                if (enable) {
                    entry->adapter->enable();
                } else {
                    entry->adapter->disable();
                }
                // One adapter per id is enough: findEntry also stops at the first match.
                break;
            }
        }
        mEarlyRequests.clear();
        released = std::move(mEntries);
        // After this move the vector is no longer changed, but the entries it points to still are:
        // their armed flag, their adapter's enabled state and the contents of their result.
        mEntries = std::move(built);
    }
    // Set after the publication, so that start, which requires CONFIG, posts for the adapters of
    // the new list.
    setState(KYV_BG_STATE_CONFIG);
}

// Chooses the adapter by the record's algorithm id, then by a cast to the type that adapter needs,
// since the id alone does not prove the type. Null means that the algorithm can't be built. The
// adapters receive this object as a plain pointer.
sp<KyvAlgConfigBase> KyvBgAnalysis::getAlgConfig(const std::shared_ptr<const KyvAlgParametersBase>& params,
                                                 std::shared_ptr<KyvAlgResultsBase>& result) {
    result.reset();
    if (!params) return nullptr;
    const Kyv_algorithms_e id = params->algorithmId;
    switch (id) {
        case KYV_ALGO_BARCODE: {
            const auto barcode = std::dynamic_pointer_cast<const Kyv_barcodeDecodeConfig_Zxing_t>(params);
            result = std::make_shared<Kyv_barcodeDecodeResults_Zxing_t>();
            if (!barcode) {
                KYV_LOGE("%s: Failed to cast alg pointer to Kyv_barcodeDecodeConfig_Zxing_t", __func__);
                return nullptr;
            }
            return sp<KyvZXingBarcodeConfig>::make(this, barcode);
        }
        case KYV_ALGO_BG_FACE_ANALYSIS: {
            const auto faces = std::dynamic_pointer_cast<const Kyv_BG_FA_config_t>(params);
            // The adapter publishes through the face utilities; the store
            // keeps an offline face-detection result under its own id (37),
            // which the adapter's runs never write.
            result = std::make_shared<Kyv_OfflineFaceDetectResults_Vndr1_t>();
            if (!faces) {
                KYV_LOGE("%s: Failed to cast alg pointer to Kyv_BG_FA_config_t", __func__);
                return nullptr;
            }
            return sp<KyvBgFaceAnalysis>::make(this, faces);
        }
        case KYV_ALGO_AGE_GENDER: {
            const auto beauty = std::dynamic_pointer_cast<const Kyv_BeautyShotConfig_Vndr3_t>(params);
            result = std::make_shared<Kyv_AgeGenderResults_t>();
            if (!beauty) {
                KYV_LOGE("%s: Failed to cast alg pointer to Kyv_BeautyShotConfig_Vndr3_t", __func__);
                return nullptr;
            }
            return sp<KyvArcsoftAgeGenderConfig>::make(this, beauty);
        }
        case KYV_ALGO_MORPHO_BOKEH_SEGMENTATION: {
            // Always built, with the engine configuration; without a record
            // of its own the adapter's prepare says so. The segmentation
            // keeps no results: the store holds an empty placeholder (id 0,
            // no name), which no run's copy ever matches.
            auto bokeh = std::dynamic_pointer_cast<const Kyv_MorphoBokeh_config_t>(params);
            result = std::make_shared<KyvAlgResultsBase>();
            return sp<KyvMorphoBokehConfigPreviewBG>::make(this, mEngine != nullptr ? mEngine->getConfig() : nullptr,
                                                           std::move(bokeh));
        }
        case KYV_ALGO_AI_SCENE: {
            const auto aisd = std::dynamic_pointer_cast<const Kyv_AISD_config_t>(params);
            if (!aisd) {
                KYV_LOGE("%s: Failed to cast alg config pointer to Kyv_AISD_config_t", __func__);
                result = std::make_shared<KyvAlgResultsBase>();
                return nullptr;
            }
            // The store keeps a result object of the vendor's type; the
            // scenes go to the application as they are offered.
            switch (aisd->vendor) {
                case Kyv_AISD_config_t::KYV_AISD_VENDOR_BASE:
                    result = std::make_shared<Kyv_AISD_results_t>();
                    return sp<KyvAISDAlgConfig>::make(this, aisd);
                case Kyv_AISD_config_t::KYV_AISD_VENDOR_SAMSUNG:
                    result = std::make_shared<Kyv_SSAICam_results_t>();
                    return sp<KyvSSAICameraConfig>::make(this, aisd);
                case Kyv_AISD_config_t::KYV_AISD_VENDOR_FACEPP:
                    result = std::make_shared<Kyv_FPP_SceneDetectResults_t>();
                    return sp<KyvFaceppSceneDetectConfig>::make(this, aisd);
                // A vendor value outside the three known ones gives neither adapter nor result, so
                // prepare skips the record.
                default:
                    return nullptr;
            }
        }
        default:
            KYV_LOGE("%s: Unsupport Algorithm Configuration (0x%x)", __func__, static_cast<uint32_t>(id));
            return nullptr;
    }
}

void KyvBgAnalysis::start() {
    {
        std::lock_guard<std::mutex> lock(mStateLock);
        if (mState != KYV_BG_STATE_CONFIG) {
            KYV_LOGD("%s: Not in CONFIG_STATE", __func__);
            return;
        }
    }
    const std::shared_ptr<const EntryList> list = entries();
    for (const auto& entry : *list) {
        // Posted before the state becomes READY. This relies on start and scheduleAlgorithm
        // sharing the background thread: a message handled before READY would be dropped. Adapters
        // that are disabled now get their first message from enableAlgorithm.
        if (entry->adapter->isEnabled()) postSchedule(*entry, 0);
    }
    setState(KYV_BG_STATE_READY);
}

// Changes the state and nothing else: messages already posted still arrive and scheduleAlgorithm
// returns early on them. Since start accepts only CONFIG, a restart has to go through prepare.
void KyvBgAnalysis::stop() { setState(KYV_BG_STATE_STOP); }

// ---------------------------------------------------------------- scheduling (background thread)

void KyvBgAnalysis::postSchedule(Entry& entry, int32_t delayMs) {
    // The exchange tests and sets in one step, so when enableAlgorithm on one thread meets a
    // reschedule on the background thread, one of them sees false and posts while the other
    // returns.
    if (entry.armed.exchange(true)) return;  // one message in flight is enough
    if (mThread == nullptr ||
        mThread->postkWhatScheduleAlg(entry.adapter, static_cast<int64_t>(delayMs) * kUsPerMs) != 0) {
        // No message is under way after a failed post. If the flag stayed set, later calls would
        // return at the top and the algorithm would not be scheduled again.
        entry.armed.store(false);
    }
}

int32_t KyvBgAnalysis::scheduleAlgorithm(const sp<KyvAlgConfigBase>& adapter) {
    // A message of an adapter of an earlier start finds no entry: dropped.
    const std::shared_ptr<Entry> entry = adapter != nullptr ? findEntry(adapter.get()) : nullptr;
    // Cleared before the state checks and before the run: a message dropped for its state must not
    // block the next one, and the reschedule after the run has to be able to post.
    if (entry != nullptr) entry->armed.store(false);
    const State state = getState();
    if (state == KYV_BG_STATE_STOP) {
        KYV_LOGD("%s: STOP_STATE", __func__);
        return KYV_OK;
    }
    if (state != KYV_BG_STATE_READY) {
        KYV_LOGD("%s: Not in READY_STATE", __func__);
        return KYV_OK;
    }
    // A disabled adapter is not queued, which ends its chain of messages; enableAlgorithm starts a
    // new one.
    if (entry != nullptr && adapter->isEnabled()) mPending.push_back(adapter);
    return processAlgorithmQueue();
}

int32_t KyvBgAnalysis::processAlgorithm(const sp<KyvAlgConfigBase>& adapter) {
    if (adapter == nullptr) return KYV_FAILED;
    KYV_LOGDD(KYV_LOGDD_BG_ANALYSIS, "%s: Process Algorithm", __func__);
    KYV_LOGDD(KYV_LOGDD_BG_ANALYSIS, "%s: Prepare Algorithm", __func__);
    // Loaded once, so the calls before and after an adapter call go to the same hook even if
    // setAdapterCallHook replaces it meanwhile.
    const AdapterCallHook hook = gBgAnalysisAdapterCallHook.load();
    if (hook != nullptr) hook(true);
    int32_t status = adapter->prepare();
    if (hook != nullptr) hook(false);
    if (status == KYV_OK) {
        // The stopwatch runs only while the profiler log is on: its only
        // reader is that log.
        const bool profile = (gKyvLogDD.load() & KYV_LOGDD_PROFILER) != 0;
        std::string clock;
        // The mask is read once for the run, so a clock that was started is also stopped if the
        // log mask changes during process.
        if (profile) {
            clock = adapter->getName() + " process";
            mProfiler.startClock(clock.c_str());
        }
        if (hook != nullptr) hook(true);
        status = adapter->process();
        if (hook != nullptr) hook(false);
        if (profile) {
            mProfiler.stopClock(clock.c_str());
            if (adapter->logActive()) mProfiler.logStopWatch();
        }
        if (status == KYV_OK) KYV_LOGD("%s: Update Algorithm results", __func__);
    }
    // Called after success and failure alike, with true when prepare or process failed. What the
    // caller gets is the status of this call, not that of process.
    status = adapter->updateResults(status != KYV_OK);
    KYV_LOGDD(KYV_LOGDD_BG_ANALYSIS, "%s: Process Algorithm Done", __func__);
    return status;
}

// Runs the pending adapters in order; a failing one does not keep the later ones from running.
// Their errors are logged, and a pass that reaches the end returns KYV_OK.
int32_t KyvBgAnalysis::processAlgorithmQueue() {
    int32_t previous = KYV_OK;
    for (const sp<KyvAlgConfigBase>& adapter : mPending) {
        if (getState() == KYV_BG_STATE_STOP) {
            KYV_LOGD("%s: STOP_STATE", __func__);
            // previous holds the status of the last adapter run, so a failure followed by a
            // success returns KYV_OK here. The adapters stay in mPending on this path; init clears
            // them.
            return previous != KYV_OK ? KYV_FAILED : KYV_OK;
        }
        const int32_t status = processAlgorithm(adapter);
        previous = status;
        // Null when the published list no longer holds this adapter; it is then not scheduled
        // again below.
        const std::shared_ptr<Entry> entry = findEntry(adapter.get());
        if (status != KYV_OK) {
            KYV_LOGE("%s: Algorithm Error", __func__);
        } else {
            bool copied = false;
            // Taken before mResultsLock, so that mListLock is not acquired while the results are
            // locked. The methods that read results keep the same order.
            const std::shared_ptr<const EntryList> list = entries();
            {
                std::lock_guard<std::mutex> lock(mResultsLock);
                for (const auto& item : *list) {
                    // The match is on the result's id. When no stored result carries the adapter's
                    // id, copied stays false and no scene message is posted.
                    if (item->result->mAlgorithmId != static_cast<uint32_t>(adapter->getAlgorithmId())) continue;
                    // Under the lock, so that readResult can't see a result that is half copied.
                    adapter->copyResults(item->result);
                    copied = true;
                    break;
                }
            }
            // Posting only hands a message over: it may happen outside the lock.
            if (copied) postScenePropMsg();
        }
        // Asked after a failed run too, so an error does not end the repetition. A negative delay
        // does, and 0 posts the next run at once.
        const int32_t delay = adapter->getNextScheduledCall();
        if (delay >= 0 && adapter->isEnabled() && entry != nullptr) {
            KYV_LOGD("%s: Scheduling next alg=%d with delay %d", __func__, static_cast<int32_t>(adapter->getAlgorithmId()),
                     delay);
            // Goes back through the message thread and not straight into mPending: adding to the
            // vector while this loop walks it would invalidate the iteration.
            postSchedule(*entry, delay);
        }
    }
    mPending.clear();
    return KYV_OK;
}

// ---------------------------------------------------------------- any thread

void KyvBgAnalysis::enableAlgorithm(Kyv_algorithms_e id) {
    std::shared_ptr<Entry> entry;
    {
        // The search and the early request share one lock, unlike a call to findEntry. Otherwise
        // prepare could publish the adapter between the miss and the note, and the request would
        // wait for another prepare.
        std::lock_guard<std::mutex> lock(mListLock);
        for (const auto& item : *mEntries) {
            if (item->adapter->getAlgorithmId() == id) {
                entry = item;
                break;
            }
        }
        if (entry == nullptr) {
            // One value is kept per id, so the latest request wins: enable followed by disable
            // before prepare leaves the adapter disabled.
            mEarlyRequests[id] = true;
            KYV_LOGD("%s: BGAnalysis alg(%d) not built yet, enabled when it is", __func__, static_cast<int32_t>(id));
            return;
        }
    }
    KYV_LOGD("%s: BGAnalysis enabling alg(%d) - %s", __func__, static_cast<int32_t>(id),
             entry->adapter->getName().c_str());
    // An adapter that is already enabled needs no new message: it was posted when enabled, or
    // start posts it.
    if (entry->adapter->isEnabled()) return;
    entry->adapter->enable();
    // Outside READY this message has no effect: scheduleAlgorithm clears the armed flag and drops
    // it, and a later start posts for the enabled adapter.
    postSchedule(*entry, 0);
}

void KyvBgAnalysis::disableAlgorithm(Kyv_algorithms_e id) {
    std::shared_ptr<Entry> entry;
    {
        std::lock_guard<std::mutex> lock(mListLock);
        for (const auto& item : *mEntries) {
            if (item->adapter->getAlgorithmId() == id) {
                entry = item;
                break;
            }
        }
        if (entry == nullptr) {
            mEarlyRequests[id] = false;
            KYV_LOGD("%s: BGAnalysis alg(%d) not built yet, disabled when it is", __func__, static_cast<int32_t>(id));
            return;
        }
    }
    KYV_LOGD("%s: BGAnalysis disabling alg(%d) - %s", __func__, static_cast<int32_t>(id),
             entry->adapter->getName().c_str());
    // A message under way is not withdrawn. When it arrives, scheduleAlgorithm finds the adapter
    // disabled and does not queue it; a run in progress finishes but is not scheduled again.
    entry->adapter->disable();
}

bool KyvBgAnalysis::isAlgorithmEnabled(Kyv_algorithms_e id) {
    // An algorithm that is not built yet counts as disabled, even when an early request to enable
    // it is waiting.
    const std::shared_ptr<Entry> entry = findEntry(id);
    const bool enabled = entry != nullptr && entry->adapter->isEnabled();
    KYV_LOGD("%s: BG Analysis %s enabled=%d", __func__, entry != nullptr ? entry->adapter->getName().c_str() : "",
             enabled ? 1 : 0);
    return enabled;
}

sp<KyvAlgConfigBase> KyvBgAnalysis::getAlgorithm(Kyv_algorithms_e id) {
    const std::shared_ptr<Entry> entry = findEntry(id);
    // The returned reference keeps the adapter alive after init or prepare has replaced the list.
    return entry != nullptr ? entry->adapter : nullptr;
}

std::shared_ptr<KyvAlgResultsBase> KyvBgAnalysis::getAlgResultsObj(Kyv_algorithms_e id) {
    const std::shared_ptr<const EntryList> list = entries();
    std::lock_guard<std::mutex> lock(mResultsLock);
    for (const auto& entry : *list) {
        if (entry->result->mAlgorithmId == static_cast<uint32_t>(id)) return entry->result;
    }
    return nullptr;
}

// Runs the reader with mResultsLock held, so no run copies into the result meanwhile. The reader
// should be short and must not call a method that takes this lock, as std::mutex is not recursive.
// An empty reader just tests whether a result with this id is stored.
bool KyvBgAnalysis::readResult(Kyv_algorithms_e id, const ResultReader& reader) {
    const std::shared_ptr<const EntryList> list = entries();
    std::lock_guard<std::mutex> lock(mResultsLock);
    for (const auto& entry : *list) {
        if (entry->result->mAlgorithmId != static_cast<uint32_t>(id)) continue;
        if (reader) reader(*entry->result);
        return true;
    }
    return false;
}

// Appends to out without clearing it. A missing object, a preview that is not running or an
// unknown type leaves out as it was.
void KyvBgAnalysis::getCandidateFrames(int32_t type, int32_t count, std::vector<sp<KyvPixelFrameData>>& out) {
    if (mEngine == nullptr) {
        KYV_LOGE("%s: engine is NULL", __func__);
        return;
    }
    const std::shared_ptr<KyvFrameHist> history = mEngine->getFrameHist();
    if (!history) {
        KYV_LOGE("%s: Frame History is NULL", __func__);
        return;
    }
    const std::shared_ptr<KyvConfig> config = mEngine->getConfig();
    if (!config) {
        KYV_LOGE("%s: missing configuration", __func__);
        return;
    }
    const sp<KyvPreviewHandlerThread> preview = mEngine->getPreviewHandlerThread();
    if (preview == nullptr) {
        KYV_LOGE("%s: getPreview is nullptr", __func__);
        return;
    }
    if (preview->getState() != KyvPreviewHandlerThread::kStateRunning) {
        KYV_LOGD("%s preview state stopped", __func__);
        return;
    }
    uint32_t mask = 0;
    // The mask names the events asked of a record: a full frame needs the complete key frame,
    // while the preview and downscaled frames need the preview and the key result.
    switch (type) {
        case kFrameFull:
            mask = KYV_FRAME_COMPLETE_KEY;
            break;
        case kFramePreview:
        case kFrameDownscaled:
            mask = KYV_FRAME_EVENT_PREVIEW | KYV_FRAME_EVENT_KEY_RESULT;
            break;
        default:
            return;
    }
    const std::string colour = type == kFrameFull ? config->getCameraIdFromType(KYV_STREAM_TYPE_COLOR) : "";
    for (const sp<KyvFrameData>& record : history->findValidRecentFrameData(mask, count)) {
        const sp<KyvFrameData_t> data = record != nullptr ? record->getData() : nullptr;
        if (data == nullptr) continue;
        sp<KyvPixelFrameData> frame;
        if (type == kFrameFull) {
            frame = data->getFullFrame(colour);
        } else if (type == kFramePreview) {
            frame = data->getPreviewFrame();
        } else {
            frame = data->getDownscaledFrame();
        }
        // Records without the wanted image are skipped and not replaced, so out can gain fewer
        // frames than the history returned.
        if (frame == nullptr) continue;
        KYV_LOGDD(KYV_LOGDD_BG_ANALYSIS, "%s: Found frameid = %ld, timestamp=%ld, required=%d", __func__,
                  static_cast<long>(data->mFrameId.load()), static_cast<long>(data->mTimestamp.load()), count);
        out.push_back(std::move(frame));
    }
}

void KyvBgAnalysis::postScenePropMsg() {
    if (mEngine == nullptr) {
        KYV_LOGE("%s: engine is NULL", __func__);
        return;
    }
    if (const sp<KyvFGAnalysisThread> fg = mEngine->getFGAnalysisThread()) fg->PostSendBGSceneProp();
}

void KyvBgAnalysis::printResults() {
    const std::shared_ptr<const EntryList> list = entries();
    std::lock_guard<std::mutex> lock(mResultsLock);
    for (const auto& entry : *list) entry->result->DEBUG_logInfo();
}

}  // namespace kyv
