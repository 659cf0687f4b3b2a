// KyvStateMachineBase / KyvStateMachineCore: identity, states, capture-manager events, preparation, cancellation,
// roles and the adapter chain.
#include "KyvStateMachineBase.h"

#include <utility>

#include "KyvAlgConfigBase.h"
#include "KyvAlgParametersBase.h"
#include "KyvCacheFrames.h"
#include "KyvCaptureManagerIntf.h"
#include "KyvConfig.h"
#include "KyvInstanceIdentifierBase.h"
#include "KyvFrameData.h"
#include "KyvRequestFilterBase.h"
#include "KyvSequence.h"
#include "KyvStatus.h"
#include "KyvTime.h"
#include "KyvTransferStateMachine.h"
#include "KyvVendorData.h"
#include "Kyv_DebugParams_config_t.h"
#include "Kyv_Jpeg_config_t.h"
#include "Kyv_StateMachine_config_t.h"
#include "android/log.h"

#define LOG_TAG "KyvStateMachineBase"
#include "KyvLog.h"

namespace kyv {

namespace {

// What may follow a failure: the failure bits of the phases it left open,
// which the state machine's teardown reports (checkEvents).
constexpr uint32_t kReportsAfterFailure = KYV_CAPTURE_MGR_FRAME_COLLECTION_FAILURE_EVENT |
                                          KYV_CAPTURE_MGR_ALGORITHM_FAILURE_EVENT |
                                          KYV_CAPTURE_MGR_REPROCESS_FAILURE_EVENT;

// Callers hold mStateMutex and pass mSentEvents, so the answer belongs to the same moment as the
// state they test with it.
bool failureSent(uint32_t sentEvents) { return (sentEvents & KYV_CAPTURE_MGR_STATE_MACHINE_FAILURE_EVENT) != 0; }

}  // namespace

// The sequence is held weakly. Code that needs it promotes it first and has to cope with null once
// the job has gone.
KyvStateMachineCore::KyvStateMachineCore(KyvSequence* sequence) : mSequence(sequence) {}

KyvStateMachineCore::~KyvStateMachineCore() = default;

// Without a sequence the job ID is logged as 0 here, while init() records the 0xFFFFFFFF that
// getJobIdFromParent() returns.
KyvStateMachineBase::KyvStateMachineBase(uint32_t type, int32_t instance, KyvSequence* sequence, const char* name,
                                         const char* version)
    : KyvStateMachineCore(sequence) {
    const sp<KyvSequence> owner = mSequence.promote();
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: constructor, sm[%s, jobId=0x%X]", "KyvStateMachineBase",
              name != nullptr ? name : "Unknown", owner != nullptr ? owner->getJobId() : 0u);
    init(type, instance, name, version);
}

// Delegates first, so init() has run before the parameters are stored. The list is only kept here;
// prepareStateMachine() turns it into adapters.
KyvStateMachineBase::KyvStateMachineBase(uint32_t type, int32_t instance, KyvSequence* sequence, const char* name,
                                         const char* version, const AlgParamsList& algParams)
    : KyvStateMachineBase(type, instance, sequence, name, version) {
    mAlgParams = algParams;
    mCacheFrames = std::make_unique<KyvCacheFrames>(getEngine());
}

KyvStateMachineBase::~KyvStateMachineBase() {
    KYV_LOGD("%s: destructor sm[%s, jobId=0x%X]", __func__, mName.c_str(),
             static_cast<uint32_t>(mInstanceIdentifier->getJobId()));
    // Only logs the phases left open. Posting is ruled out in a destructor, because
    // deliverReports() takes a strong reference to this object and its last one has already gone.
    checkEvents(false);
    clearAlgorithms();
}

// The order matters: the name is needed by createProfileStr(), which builds the clock name that
// startClock() uses. A missing configuration or sequence does not stop the initialisation; the
// fields read from them keep their earlier values.
void KyvStateMachineBase::init(uint32_t type, int32_t instance, const char* name, const char* version) {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: Init state machine: %s", __func__, name != nullptr ? name : "Unknown");
    mName = name != nullptr ? name : "Unknown";
    mVersion = version != nullptr ? version : "00.00.000";
    createProfileStr();
    // Runs for the whole life of the capture and is stopped in setDoneState().
    mProfiler.startClock(mClockStateMachine.c_str());
    if (const std::shared_ptr<KyvConfig> config = getKyvConfiguration()) {
        mKeyStream = config->getKeyStream();
        mAlternateStream = config->getAlternateStream();
        mSmConfig = config->getStateMachineConfig();
        if (mSmConfig) mBestEffortRetries = mSmConfig->requestFilterRetries;
    } else {
        KYV_LOGE("%s: Configuration is null", __func__);
    }
    const uint32_t jobId = getJobIdFromParent();
    // Created whatever was missing above, because getType(), operator== and the destructor use the
    // identifier without a null check. With no sequence the job ID 0xFFFFFFFF becomes -1 in this
    // cast.
    mInstanceIdentifier = std::make_shared<KyvInstanceIdentifierBase>(
            mName.c_str(), mVersion.c_str(), static_cast<int32_t>(jobId), static_cast<int32_t>(type), instance);
    mVendorData = std::make_shared<KyvVendorData>();
    mTransferStateMachine = std::make_unique<KyvTransferStateMachine>();
    Kyv_sequenceParams_t params;
    if (getSeqParams(params)) {
        mSceneType = static_cast<uint32_t>(params.sceneModeParams.sceneType);
        mOrigSceneType = static_cast<uint32_t>(params.sceneModeParams.origSceneType);
    }
    KYV_LOGD("%s: New state machine type = %d, instance = %d, name = %s, version = %s ", __func__,
             static_cast<int32_t>(type), instance, mName.c_str(), mVersion.c_str());
}

// With the name "Abc" the first clock is "Abc_state-machine". Clocks are started and stopped by
// these strings, so mName has to be set before this runs and must not change between a start and
// its stop.
void KyvStateMachineCore::createProfileStr() {
    mClockStateMachine = mName + "_state-machine";
    mClockRequestFilter = mName + "_request-filter";
    mClockPostProcessing = mName + "_post_processing";
    mClockReprocess = mName + "_reprocess";
    mClockFinalReprocess = mName + "_final-reprocess";
}

std::vector<std::string> KyvStateMachineCore::getClockNames() const {
    return {mClockStateMachine, mClockRequestFilter, mClockPostProcessing, mClockReprocess, mClockFinalReprocess};
}

// Returns null both when the capture manager cannot be reached and when it has no configuration;
// the log tells the two apart. Callers have to check the result.
std::shared_ptr<KyvConfig> KyvStateMachineBase::getKyvConfiguration() const {
    static const char* const kOperation = "getKyvConfiguration";
    KyvCaptureManagerIntf* manager = captureManager();
    if (manager == nullptr) {
        KYV_LOGE("%s: missing engine", kOperation);
        return nullptr;
    }
    std::shared_ptr<KyvConfig> config = manager->getConfig();
    if (!config) KYV_LOGE("%s: missing configuration", kOperation);
    return config;
}

// Yields two default events when the sequence has gone, so the caller gets no separate sign of
// failure.
std::pair<Kyv_TEvent_t, Kyv_TEvent_t> KyvStateMachineBase::getTouchEvents() const {
    const sp<KyvSequence> sequence = mSequence.promote();
    if (sequence == nullptr) return {Kyv_TEvent_t{}, Kyv_TEvent_t{}};
    return {sequence->getParams().touchDown, sequence->getParams().touchUp};
}

// On false, for a lost sequence or an empty ID, cameraId is left as the caller passed it.
bool KyvStateMachineBase::getLogicalCameraId(std::string& cameraId) const {
    const sp<KyvSequence> sequence = mSequence.promote();
    if (sequence == nullptr || sequence->getParams().logicalCameraId.empty()) return false;
    cameraId = sequence->getParams().logicalCameraId;
    return true;
}

// Asks the manager directly instead of through getKyvConfiguration(), so a missing configuration
// gives null without an error in the log.
std::shared_ptr<Kyv_DebugParams_config_t> KyvStateMachineBase::getDebugParams() const {
    KyvCaptureManagerIntf* manager = captureManager();
    const std::shared_ptr<KyvConfig> config = manager != nullptr ? manager->getConfig() : nullptr;
    return config ? config->getDebugParamsConfig() : nullptr;
}

std::shared_ptr<KyvVendorData> KyvStateMachineBase::getVendorData() const {
    // mSlaveLock guards the vendor data as well as the slave pointer.
    std::lock_guard<std::mutex> lock(mSlaveLock);
    return mVendorData;
}

void KyvStateMachineBase::setVendorData(const std::shared_ptr<KyvVendorData>& vendorData) {
    std::lock_guard<std::mutex> lock(mSlaveLock);
    mVendorData = vendorData;
}

// Returns a copy, so callers walk the list and call into the filters without holding
// mRequestFiltersLock, and a filter added meanwhile does not disturb their loop.
std::vector<sp<KyvRequestFilterBase>> KyvStateMachineBase::getRequestFilters() const {
    std::lock_guard<std::mutex> lock(mRequestFiltersLock);
    return mRequestFilters;
}

// Takes the first filter that is not null. 0 is also the answer when there is none, so it does not
// prove that a filter exists.
uint32_t KyvStateMachineBase::getFilterId() const {
    const std::vector<sp<KyvRequestFilterBase>> filters = getRequestFilters();
    if (filters.empty()) {
        KYV_LOGE("%s: No request filters", __func__);
        return 0;
    }
    for (const auto& filter : filters) {
        if (filter != nullptr) return filter->getFilterId();
    }
    return 0;
}

// Collects the search directions of the requests as bits: 1 for a request that does not search
// descending, 2 for one that does. Two descending requests give 2, a mix gives 3, and no requests
// give 0.
uint32_t KyvStateMachineBase::getFilterFrameRequestSearchMode() const {
    uint32_t mode = 0;
    for (const auto& filter : getRequestFilters()) {
        if (filter == nullptr) continue;
        for (const auto& request : filter->getRequests()) {
            if (request == nullptr) continue;
            mode |= request->descendingSearch ? 2u : 1u;
            // Both bits are set, so further requests cannot change the result.
            if (mode == 3) return mode;
        }
    }
    return mode;
}

void KyvStateMachineCore::setReprocessCnt(int32_t count) {
    // The count shares mStateMutex with the state and the sent events, so these accessors must not
    // be called with that mutex held.
    std::lock_guard<std::mutex> lock(mStateMutex);
    mReprocessCount = count;
}

int32_t KyvStateMachineCore::getReprocessCnt() const {
    std::lock_guard<std::mutex> lock(mStateMutex);
    return mReprocessCount;
}

void KyvStateMachineCore::incReprocessCnt() {
    std::lock_guard<std::mutex> lock(mStateMutex);
    ++mReprocessCount;
}

void KyvStateMachineCore::decReprocessCnt() {
    std::lock_guard<std::mutex> lock(mStateMutex);
    --mReprocessCount;
}

void KyvStateMachineBase::postToSnapshotMgr_postProcessCompleted() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: [%s] Forward to snapshot manager", __func__, mName.c_str());
    KyvCaptureManagerIntf* manager = captureManager();
    if (manager != nullptr) manager->postPostProcessCompleted(sp<KyvStateMachineBase>(this));
}

// Hands a frame on only if it carries a full frame for the configured key stream and the slave
// does not collect frames by itself; otherwise the frame is silently skipped.
void KyvStateMachineBase::addFrameToSlave(const sp<KyvFrameData_t>& frame) {
    if (frame == nullptr) return;
    const std::shared_ptr<KyvConfig> config = getKyvConfiguration();
    const std::string keyStream = config ? config->getKeyStream() : std::string();
    if (frame->getFullFrame(keyStream) == nullptr) return;
    const sp<KyvStateMachineBase> slave = getSlaveSm();
    // setSlaveSm() sets this flag when frame reuse is not allowed.
    if (slave == nullptr || slave->activeFrameCollection.load()) return;
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: [%s] add newFrame into slave sm[%s]", __func__, mName.c_str(),
              slave->getName().c_str());
    slave->collectFrameFromMaster(frame);
}

// Runs on the slave. Offers the frame to the open requests of each filter in turn and stops at the
// first filter that reports completion, so later filters do not see that frame.
void KyvStateMachineBase::collectFrameFromMaster(const sp<KyvFrameData_t>& frame) {
    if (collectionComplete.load()) {
        KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: sm[%s] frame collection already done", __func__, mName.c_str());
        return;
    }
    const sp<KyvStateMachineBase> self(this);
    bool complete = false;
    for (const auto& filter : getRequestFilters()) {
        if (filter == nullptr) continue;
        for (const auto& request : filter->getRequests()) {
            if (request != nullptr && !request->completed) request->addFrameToRequest(frame, self);
        }
        if (filter->checkRequestsFiltersCompleted()) {
            complete = true;
            break;
        }
    }
    // Two threads can both pass the load at the top. exchange() lets only the one that turns the
    // flag from false to true post the completion, so it is posted once.
    if (!complete || collectionComplete.exchange(true)) return;
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: sm[%s] frame collection completed", __func__, mName.c_str());
    if (KyvCaptureManagerIntf* manager = captureManager()) manager->postFrameCollectionCompleted(self, false);
}

KyvEngine* KyvStateMachineBase::getEngine() const {
    KyvCaptureManagerIntf* manager = captureManager();
    return manager != nullptr ? manager->getEngine() : nullptr;
}

// The pointer is not owned and is null once the sequence has gone, so callers fetch it for each
// use and check it.
KyvCaptureManagerIntf* KyvStateMachineBase::captureManager() const {
    const sp<KyvSequence> sequence = mSequence.promote();
    return sequence != nullptr ? sequence->getCaptureManager() : nullptr;
}

uint32_t KyvStateMachineBase::getJobIdFromParent() const {
    const sp<KyvSequence> sequence = mSequence.promote();
    if (sequence == nullptr) {
        KYV_LOGE("%s parent = nullptr", __func__);
        // A marker for a lost sequence; stored as a signed value in the identifier it reads as -1.
        return 0xFFFFFFFFu;
    }
    return sequence->getJobId();
}

sp<KyvSequence> KyvStateMachineBase::getSequence() const { return mSequence.promote(); }

int32_t KyvStateMachineBase::getType() const { return mInstanceIdentifier->getType(); }

// Copies the parameters, so the caller's set does not follow later changes in the sequence. On
// false params is untouched.
bool KyvStateMachineBase::getSeqParams(Kyv_sequenceParams_t& params) const {
    const sp<KyvSequence> sequence = mSequence.promote();
    if (sequence == nullptr) return false;
    params = sequence->getParams();
    return true;
}

// Job ID, instance and type make up the identity; name and version do not count.
bool KyvStateMachineBase::operator==(const KyvStateMachineBase& other) const {
    return mInstanceIdentifier->getJobId() == other.mInstanceIdentifier->getJobId() &&
           mInstanceIdentifier->getInstance() == other.mInstanceIdentifier->getInstance() &&
           mInstanceIdentifier->getType() == other.mInstanceIdentifier->getType();
}

// Reports the start, builds the adapter chain, then the request and reprocess filters, and enters
// the prepared state last. It works only from the initial state. If it fails for want of request
// filters, the state stays initial and the adapters already attached remain until
// clearAlgorithms().
int32_t KyvStateMachineBase::prepareStateMachine() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: prepare state machine: %s", __func__, mName.c_str());
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: Send state machine start event", __func__);
    // Sent before the state check, so a refused call has tried to report too. On a second call
    // raiseLocked() finds the same start bit already sent and drops it.
    PostCaptureResponse(mBgProcessTarget == KYV_BG_PROCESS_BG_SERVICE ? KYV_CAPTURE_MGR_STATE_MACHINE_BG_START_EVENT
                                                                      : KYV_CAPTURE_MGR_STATE_MACHINE_START_EVENT);
    {
        // The lock covers only this check. mStateMutex is not recursive, and setPrepareState()
        // below takes it again.
        std::lock_guard<std::mutex> lock(mStateMutex);
        KYV_LOGD("%s: Checking State state=%d, current state=%d", "checkState",
                 static_cast<int32_t>(KYV_SM_STATE_INITIAL), static_cast<int32_t>(mState));
        if (mState != KYV_SM_STATE_INITIAL) {
            KYV_LOGD("%s: Wrong State : %d", __func__, static_cast<int32_t>(mState));
            return KYV_FAILED;
        }
    }

    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: Configure algorithms for: %s", __func__, mName.c_str());
    // The order of the parameters becomes the order of the chain. appendAlgorithm() ignores a null
    // adapter, so a parameter without a configuration leaves no gap.
    for (const auto& param : mAlgParams) {
        appendAlgorithm(getAlgConfig(param));
    }
    {
        std::shared_lock<std::shared_timed_mutex> lock(mAlgorithmsLock);
        for (const auto& adapter : mAlgorithms) adapter->setOrientation(mOrientation);
    }

    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: Prepare request filter for state machine: %s", __func__, mName.c_str());
    prepareRequestFilters();
    // At least one request filter is required, whereas having no reprocess filters is accepted
    // further down.
    if (getRequestFilters().empty()) {
        KYV_LOGE("%s: No request filters", __func__);
        return KYV_FAILED;
    }
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: Prepare reprocess filter(s) for state machine: %s", __func__,
              mName.c_str());
    prepareReprocessFilters();
    const size_t reprocessFilters = getReprocessFilters().size();
    if (reprocessFilters != 0) {
        KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: Prepared %zu reprocess filters for state machine: %s", __func__,
                  reprocessFilters, mName.c_str());
    }
    takeJpegSettings();
    // Refused if a cancel or failure was stored during the preparation. The function returns
    // KYV_OK even then, so a caller that needs to know has to ask getState() or hasEnded().
    setPrepareState();
    return KYV_OK;
}

// Takes the JPEG values once for this capture. Without a configuration or a JPEG record the
// earlier settings stay as they are.
void KyvStateMachineBase::takeJpegSettings() {
    const std::shared_ptr<KyvConfig> config = getKyvConfiguration();
    // The configuration publishes a new record for every change, so the one
    // read here stays as it is while this capture copies it.
    const std::shared_ptr<const Kyv_Jpeg_config_t> jpeg = config ? config->getJpegConfig() : nullptr;
    if (!jpeg) return;
    // Holding the record keeps it alive for as long as this state machine refers to it.
    mJpegConfig = jpeg;
    auto regionOf = [](const Kyv_Rect_t& crop, int32_t width, int32_t height) {
        return JpegRegion{crop.left, crop.top, crop.width, crop.height, width, height};
    };
    JpegSettings settings;
    settings.valid = true;
    settings.quality = jpeg->quality;
    settings.thumbnailQuality = jpeg->thumbnailQuality;
    // The flag alone is not enough: a size of 4000 x 0 counts as not valid, and its region is then
    // left at the defaults. The scaler size follows the same rule.
    settings.imageSizeValid = jpeg->imageSizeValid && jpeg->imageWidth != 0 && jpeg->imageHeight != 0;
    if (settings.imageSizeValid) settings.imageRegion = regionOf(jpeg->imageCrop, jpeg->imageWidth, jpeg->imageHeight);
    settings.scalerSizeValid = jpeg->scalerSizeValid && jpeg->scalerWidth != 0 && jpeg->scalerHeight != 0;
    if (settings.scalerSizeValid) {
        settings.scalerRegion = regionOf(jpeg->scalerCrop, jpeg->scalerWidth, jpeg->scalerHeight);
    }
    mJpegSettings = settings;
}

void KyvStateMachineBase::addRequestFilter(const sp<KyvRequestFilterBase>& filter) {
    // Null is dropped here, so filters added this way leave no empty entries for the check in
    // prepareStateMachine() to count.
    if (filter == nullptr) return;
    std::lock_guard<std::mutex> lock(mRequestFiltersLock);
    mRequestFilters.push_back(filter);
}

// Works in two steps: the report is recorded and queued under mStateMutex, then delivered without
// it. Only the thread that raiseLocked() picks does the delivery; the others return at once,
// possibly before their report has reached the manager.
void KyvStateMachineBase::PostCaptureResponse(uint32_t bits) {
    bool deliver = false;
    {
        std::lock_guard<std::mutex> lock(mStateMutex);
        deliver = raiseLocked(bits);
    }
    if (deliver) deliverReports();
}

// The caller must hold mStateMutex. True means that the caller now owns the delivery and has to
// call deliverReports() after releasing the mutex; if it did not, mDelivering would stay set and
// later reports would only pile up. False means that the report was dropped or that another
// delivery will send it.
bool KyvStateMachineBase::raiseLocked(uint32_t bits) {
    static const char* const kOperation = "PostCaptureResponse";
    // Leaves before anything is recorded, so an event raised without a manager does not count as
    // sent.
    if (captureManager() == nullptr) return false;
    // Dropped only if every bit was sent before. With 0x3 sent, 0x1 is a repeat, but 0x5 still has
    // the new bit 0x4 and goes out whole as 0x5. A value of 0 counts as a repeat too.
    if ((bits & ~mSentEvents) == 0) {
        KYV_LOGE("%s: Event Already sent (0x%x)", kOperation, bits);
        return false;
    }
    // Done was entered together with the terminal report (setDoneState):
    // whichever thread ended the state machine, nothing follows that report.
    if (mState == KYV_SM_STATE_DONE) {
        KYV_LOGW("%s: [%s] state machine ended, report 0x%x dropped", kOperation, mName.c_str(), bits);
        return false;
    }
    // The failure report was the terminal one, whether or not the teardown
    // that enters done has run yet (the reprocess thread reports a failure
    // and leaves the teardown to the snapshot management thread).
    if (failureSent(mSentEvents) && (bits & ~kReportsAfterFailure) != 0) {
        KYV_LOGW("%s: [%s] state machine failed, report 0x%x dropped", kOperation, mName.c_str(), bits);
        return false;
    }
    // Recorded when queued, not when delivered, so a repeat raised in between is caught and
    // checkEvents() already sees the phase as closed.
    mSentEvents |= bits;
    mPendingReports.push_back(PendingReport{bits, nullptr});
    // The thread already delivering reports sends this one after the
    // earlier ones; the host is never called with mStateMutex held.
    if (mDelivering) return false;
    mDelivering = true;
    return true;
}

// Runs the action once the reports queued so far have been delivered. If a delivery is under way
// the action joins the queue and runs on the delivering thread, also when it is asked for from
// within a callback; otherwise it runs here before the call returns.
void KyvStateMachineCore::afterReports(std::function<void()> action) {
    // An empty action must not be queued: deliverReports() would take the entry for a report with
    // no bits.
    if (!action) return;
    {
        std::lock_guard<std::mutex> lock(mStateMutex);
        if (mDelivering) {
            mPendingReports.push_back(PendingReport{0, std::move(action)});
            return;
        }
    }
    // Called without mStateMutex, so the action may itself raise reports or change the state.
    action();
}

// Drains the queue in the order of raising, taking the mutex only to remove an entry. The strong
// reference keeps the object alive even if a callback drops the last other one.
void KyvStateMachineBase::deliverReports() {
    const sp<KyvStateMachineBase> self(this);
    for (;;) {
        PendingReport next;
        {
            std::lock_guard<std::mutex> lock(mStateMutex);
            if (mPendingReports.empty()) {
                // Cleared under the same lock that found the queue empty. With a gap between the
                // two, a report queued there would see mDelivering still set and be left with
                // nobody to send it.
                mDelivering = false;
                return;
            }
            next = std::move(mPendingReports.front());
            mPendingReports.pop_front();
        }
        if (next.action) {
            // Reports raised by the action go to the end of the queue, and this same loop delivers
            // them.
            next.action();
            continue;
        }
        const uint32_t bits = next.bits;
        // The job may have ended since the report was raised: while another
        // thread delivered earlier reports, the sequence may have gone.
        const sp<KyvSequence> sequence = mSequence.promote();
        // Goes through the promoted sequence rather than captureManager(), so the sequence stays
        // referenced during the call to its manager.
        KyvCaptureManagerIntf* manager = sequence != nullptr ? sequence->getCaptureManager() : nullptr;
        if (manager == nullptr) {
            KYV_LOGE("%s: [%s] job ended, report 0x%x dropped", __func__, mName.c_str(), bits);
            // Goes on instead of returning: queued actions still have to run, and mDelivering is
            // cleared only when the queue is empty.
            continue;
        }
        manager->PostCaptureResponse(static_cast<Kyv_captureMgrEvents_e>(bits), self);
    }
}

uint32_t KyvStateMachineCore::getSentEvents() const {
    std::lock_guard<std::mutex> lock(mStateMutex);
    return mSentEvents;
}

// A phase is open if, within its mask, the start bit is the only one set. With post the open
// phases are closed by their failure events; without it they are only logged. The sent bits are
// read afresh for each phase because posting changes them.
void KyvStateMachineBase::checkEvents(bool post) {
    if ((getSentEvents() & 0x230) == KYV_CAPTURE_MGR_FRAME_COLLECTION_START_EVENT) {
        KYV_LOGW("%s: missed KYV_CAPTURE_MGR_FRAME_COLLECTION_DONE/FAILURE_EVENT post(%d)", __func__, post ? 1 : 0);
        if (post) PostCaptureResponse(KYV_CAPTURE_MGR_FRAME_COLLECTION_FAILURE_EVENT);
    }
    if ((getSentEvents() & 0x7000) == KYV_CAPTURE_MGR_REPROCESS_START_EVENT) {
        KYV_LOGW("%s: missed KYV_CAPTURE_MGR_REPROCESS_DONE/FAILURE_EVENT post(%d)", __func__, post ? 1 : 0);
        if (post) PostCaptureResponse(KYV_CAPTURE_MGR_REPROCESS_FAILURE_EVENT);
    }
    if ((getSentEvents() & 0x4C0) == KYV_CAPTURE_MGR_ALGORITHM_START_EVENT) {
        KYV_LOGW("%s: missed KYV_CAPTURE_MGR_ALGORITHM_DONE/FAILURE_EVENT post(%d)", __func__, post ? 1 : 0);
        if (post) {
            PostCaptureResponse(KYV_CAPTURE_MGR_ALGORITHM_FAILURE_EVENT);
            // Nothing is lost by leaving here, as the check below applies only without post.
            return;
        }
    }
    const uint32_t sent = getSentEvents();
    // Skipped with post, since cancelStateMachine() sends the terminal report only afterwards,
    // through setDoneState().
    if (!post && (sent & 0x108) == 0 && (sent & 0x8004) != 0) {
        KYV_LOGW("%s: missed KYV_CAPTURE_MGR_STATE_MACHINE_DONE/FAILURE_EVENT", __func__);
    }
}

// Tears the capture down and ends in the done state; a later call returns at once. It also serves
// as the teardown after a failure, in which case no done event follows.
void KyvStateMachineBase::cancelStateMachine() {
    const Kyv_smState_e state = getState();
    if (state == KYV_SM_STATE_DONE) return;
    KYV_LOGD("%s: Cancelling state machine %s(%d)", __func__, mName.c_str(), static_cast<int32_t>(state));
    DEBUG_logInfo();
    // Has to come before setDoneState(), because raiseLocked() drops whatever is raised once the
    // state is done. After a failure these phase reports still pass through kReportsAfterFailure.
    checkEvents(true);
    clearAlgorithms();
    clearRequestFilters();
    clearCandidateFrames();
    // Output frames may be host buffers not queued back: the host takes them
    // back once the last reference goes.
    clearOutputFrames();
    clearReprocessFilters();
    setDoneState();
}

Kyv_smState_e KyvStateMachineCore::getState() const {
    std::lock_guard<std::mutex> lock(mStateMutex);
    return mState;
}

// A cancelled state machine has not ended by this test until its teardown reaches done. A reported
// failure counts as ended even before that.
bool KyvStateMachineCore::hasEnded() const {
    std::lock_guard<std::mutex> lock(mStateMutex);
    return mState == KYV_SM_STATE_DONE || failureSent(mSentEvents);
}

// The common gate for the ordinary state changes. It refuses to leave a cancelled, done or failed
// state but does not check the order of the others. The setters touch their clocks only after it
// returns true.
bool KyvStateMachineBase::setState(Kyv_smState_e state, const char* debugText) {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: %s", __func__, debugText);
    // Checked and set under the one lock: a cancel, an end or a failure
    // stored meanwhile on another thread stays.
    std::lock_guard<std::mutex> lock(mStateMutex);
    if (mState == KYV_SM_STATE_CANCEL || mState == KYV_SM_STATE_DONE || failureSent(mSentEvents)) {
        KYV_LOGD("%s: [%s] state %u refused: state machine %s", __func__, mName.c_str(), static_cast<uint32_t>(state),
                 mState == KYV_SM_STATE_CANCEL ? "cancelled" : "ended");
        return false;
    }
    KYV_LOGD("%s: Setting State (%u) of sm(%d)", __func__, static_cast<uint32_t>(state), getType());
    mState = state;
    return true;
}

bool KyvStateMachineBase::setPrepareState() { return setState(KYV_SM_STATE_PREPARED, "Set prepare state"); }
bool KyvStateMachineBase::setFrameCollectionState() {
    const int32_t limitMs = mSmConfig ? mSmConfig->timeLimit : 0;
    // Set on the first entry only, so coming back to frame collection does not extend the time. A
    // limit of 500 ms sets the deadline 500,000,000 ns after the first entry; a limit of 0 or a
    // missing configuration sets none. It is stored before the state, so whoever sees the
    // collection state also finds the deadline.
    if (limitMs > 0 && mCollectionDeadlineNs.load() == 0) {
        mCollectionDeadlineNs.store(systemTime(SYSTEM_TIME_MONOTONIC) + ms2ns(limitMs));
    }
    if (!setState(KYV_SM_STATE_FRAME_COLLECTION, "Set frame collection state")) return false;
    mProfiler.startClock(mClockRequestFilter.c_str());
    return true;
}
bool KyvStateMachineBase::setFrameProcessState() {
    if (!setState(KYV_SM_STATE_FRAME_PROCESS, "Set frame processing state")) return false;
    mProfiler.stopClock(mClockRequestFilter.c_str());
    // This state is also entered without a reprocess pass, in which case there is no reprocess
    // clock to stop.
    if (mReprocessed.load()) mProfiler.stopClock(mClockReprocess.c_str());
    return true;
}
bool KyvStateMachineBase::setReprocessState() {
    if (!setState(KYV_SM_STATE_REPROCESS, "Set reprocess state")) return false;
    mProfiler.startClock(mClockReprocess.c_str());
    return true;
}
bool KyvStateMachineBase::setAlgorithmProcessState() {
    if (!setState(KYV_SM_STATE_ALGORITHM_PROCESS, "Set algorithm processing state")) return false;
    mProfiler.startClock(mClockPostProcessing.c_str());
    return true;
}
// Ends the post-processing time begun in setAlgorithmProcessState() and begins the final reprocess
// time, which setDoneState() stops.
bool KyvStateMachineBase::setReprocessFinalState() {
    if (!setState(KYV_SM_STATE_REPROCESS_FINAL, "Set reprocess final state")) return false;
    mProfiler.stopClock(mClockPostProcessing.c_str());
    mProfiler.startClock(mClockFinalReprocess.c_str());
    return true;
}

// Returns the state that was left, or done if there was nothing to cancel. It only marks the state
// and tells the adapters; reports and clean-up are left to cancelStateMachine().
Kyv_smState_e KyvStateMachineBase::setCancelState() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: %s", "setState", "Set cancel state");
    Kyv_smState_e left = KYV_SM_STATE_DONE;
    {
        // Checked and set under the one lock: an end or a failure stored
        // meanwhile stays, and the cancel reports nothing.
        std::lock_guard<std::mutex> lock(mStateMutex);
        if (mState == KYV_SM_STATE_DONE || failureSent(mSentEvents)) return KYV_SM_STATE_DONE;
        left = mState;
        KYV_LOGD("%s: Setting State (%u) of sm(%d)", "setState", static_cast<uint32_t>(KYV_SM_STATE_CANCEL), getType());
        mState = KYV_SM_STATE_CANCEL;
    }
    // Taken after mStateMutex has been released, so the two locks are not nested. An adapter must
    // not change the chain from within cancelAsync(), because appendAlgorithm() and
    // clearAlgorithms() need this lock exclusively.
    std::shared_lock<std::shared_timed_mutex> lock(mAlgorithmsLock);
    for (const auto& adapter : mAlgorithms) adapter->cancelAsync(false);
    return left;
}

void KyvStateMachineBase::setDoneState() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: %s", "setState", "Set done state");
    bool deliver = false;
    {
        // The state and the terminal report in one step: a report another
        // thread raises comes either before it (a failure then ends the
        // state machine without the done bit) or after it, and is dropped.
        std::lock_guard<std::mutex> lock(mStateMutex);
        KYV_LOGD("%s: Setting State (%u) of sm(%d)", "setState", static_cast<uint32_t>(KYV_SM_STATE_DONE), getType());
        KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: Send state machine done event", __func__);
        // A failure was already the terminal report. raiseLocked() would refuse the done event as
        // well, but with a warning.
        if ((mSentEvents & KYV_CAPTURE_MGR_STATE_MACHINE_FAILURE_EVENT) == 0) {
            deliver = raiseLocked(KYV_CAPTURE_MGR_STATE_MACHINE_DONE_EVENT);
        }
        // Must follow raiseLocked(), which drops every report once the state is done, this one
        // included.
        mState = KYV_SM_STATE_DONE;
    }
    if (deliver) deliverReports();
    mProfiler.stopClock(mClockFinalReprocess.c_str());
    mProfiler.stopClock(mClockStateMachine.c_str());
    mProfiler.logStopWatch();
}

// Returns the first adapter with this ID, or null. The strong reference keeps the adapter usable
// even if the chain is cleared afterwards.
sp<KyvAlgConfigBase> KyvStateMachineBase::findAlgorithmConfig(uint32_t algorithmId) const {
    std::shared_lock<std::shared_timed_mutex> lock(mAlgorithmsLock);
    for (const auto& adapter : mAlgorithms) {
        if (static_cast<uint32_t>(adapter->getAlgorithmId()) == algorithmId) return adapter;
    }
    return nullptr;
}

// Links the new adapter with the current last one in both directions before storing it. After A
// and B, A has B as next and B has A as previous. The exclusive lock keeps readers from seeing a
// half-linked chain.
void KyvStateMachineCore::appendAlgorithm(const sp<KyvAlgConfigBase>& adapter) {
    if (adapter == nullptr) return;
    std::unique_lock<std::shared_timed_mutex> lock(mAlgorithmsLock);
    if (!mAlgorithms.empty()) {
        mAlgorithms.back()->setNextAlgorithm(adapter);
        adapter->setPrevAlgorithm(mAlgorithms.back());
    }
    mAlgorithms.push_back(adapter);
}

void KyvStateMachineCore::clearAlgorithms() {
    std::vector<sp<KyvAlgConfigBase>> dropped;
    {
        std::unique_lock<std::shared_timed_mutex> lock(mAlgorithmsLock);
        // Cuts the links first, so an adapter that someone else still holds no longer leads to its
        // former neighbours.
        for (const auto& adapter : mAlgorithms) {
            adapter->setNextAlgorithm(nullptr);
            adapter->setPrevAlgorithm(nullptr);
        }
        // Moves the references to a list declared outside the lock's scope. An adapter destroyed
        // under the lock would deadlock if its destructor reached a method here that takes
        // mAlgorithmsLock.
        dropped.swap(mAlgorithms);
    }
    // The adapters go here, outside the lock.
}

std::vector<sp<KyvAlgConfigBase>> KyvStateMachineBase::getAlgorithms() const {
    std::shared_lock<std::shared_timed_mutex> lock(mAlgorithmsLock);
    return mAlgorithms;
}

bool KyvStateMachineCore::hasAlgorithms() const {
    std::shared_lock<std::shared_timed_mutex> lock(mAlgorithmsLock);
    return !mAlgorithms.empty();
}

void KyvStateMachineCore::setMasterRole(bool master) {
    mMaster.store(master);
    // Giving up the master role also clears the surface buffer flag; taking the role does not set
    // it.
    if (!master) mOutputIsSurfaceBuffer.store(false);
}

// Stores the slave, then decides where it gets its frames. With reuse allowed its
// activeFrameCollection becomes false and addFrameToSlave() passes frames on; otherwise it becomes
// true and they are held back. A null slave only removes the link, and with the hand-over disabled
// the flag keeps its value.
void KyvStateMachineBase::setSlaveSm(const sp<KyvStateMachineBase>& slave) {
    {
        std::lock_guard<std::mutex> lock(mSlaveLock);
        mSlaveSm = slave;
    }
    const SlaveHandOver handOver = slaveHandOver();
    if (slave == nullptr || !handOver.enabled) return;
    const bool reuse = isFrameReuseAllowed();
    // A mask of 0 logs whenever a tag is given; any other mask needs at least one of its bits set
    // in gKyvLogDD.
    if (handOver.logTag != nullptr && (handOver.logMask == 0 || (gKyvLogDD.load() & handOver.logMask) != 0)) {
        __android_log_print(ANDROID_LOG_DEBUG, handOver.logTag, "%s: isFrameReuseAllowed=%d", __func__, reuse ? 1 : 0);
    }
    slave->activeFrameCollection.store(!reuse);
}

void KyvStateMachineBase::frameAddedEvent(const sp<KyvFrameData_t>& frame, uint32_t requestId) {
    const SlaveHandOver handOver = slaveHandOver();
    // With firstRequestOnly, frames of request 0 are passed on and those of later requests stay
    // with the master.
    if (!handOver.enabled || (handOver.firstRequestOnly && requestId != 0)) return;
    addFrameToSlave(frame);
}

// A threshold of -1 switches the check off. With a threshold of 2.0, a zoom of 1.5 requires the
// filter and exactly 2.0 does not.
bool KyvStateMachineBase::zoomRequiresOnDemandFilter() {
    if (mSubConfig == nullptr || mSubConfig->zoomOnDemandThresh == -1.0f) return false;
    return getZoomRatio() < mSubConfig->zoomOnDemandThresh;
}

// Without a sub-configuration reuse is off, so a slave with the hand-over enabled collects its own
// frames.
bool KyvStateMachineBase::isFrameReuseAllowed() {
    return mSubConfig != nullptr && mSubConfig->reuseFrameEnabled;
}

// mSmConfig was read once in init(), so a section that the configuration gains later does not show
// here. Messages go out under the caller's own tag.
bool KyvStateMachineBase::hasStateMachineSection(const char* caller, const char* logTag) const {
    if (!getKyvConfiguration()) {
        __android_log_print(ANDROID_LOG_ERROR, logTag, "%s missing config", caller);
        return false;
    }
    if (!mSmConfig) {
        __android_log_print(ANDROID_LOG_ERROR, logTag, "%s missing state machine config", caller);
        return false;
    }
    return true;
}

// Keeps the pointer, not a copy: zoomRequiresOnDemandFilter() and isFrameReuseAllowed() read the
// record later, so it has to outlive its use here. The parts bits tell which optional fields
// apply, while the background settings are taken from any record that is not null.
void KyvStateMachineBase::applySubConfig(const Kyv_stateMachineSubConfig_t* record, uint32_t parts,
                                         const char* logTag) {
    mSubConfig = record;
    mSubConfigParts = parts;
    mSubConfigLogTag = logTag;
    if (record != nullptr) {
        setBgProcess(record->bgProcessTarget, static_cast<uint32_t>(record->bgProcessThresh));
        if ((parts & KYV_SUB_CONFIG_STREAMING_CACHE) != 0) setStreamingCacheEnabled(record->streamingCacheEnable);
    }
    // The setter takes precedence if both retry bits are given, and it runs even without a record;
    // the other way needs one.
    if ((parts & KYV_SUB_CONFIG_RETRY_SETTER) != 0) {
        setBestEffortRequestFiltersRetries();
    } else if (record != nullptr && (parts & KYV_SUB_CONFIG_RETRIES) != 0) {
        takeBestEffortRetries(record, nullptr);
    }
}

sp<KyvStateMachineBase> KyvStateMachineCore::getSlaveSm() const {
    std::lock_guard<std::mutex> lock(mSlaveLock);
    return mSlaveSm;
}

}  // namespace kyv
