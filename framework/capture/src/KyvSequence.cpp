// KyvSequence: building, preparing and pairing a job's state machines, its completion and its events.
#include "KyvSequence.h"

#include <algorithm>
#include <functional>
#include <string>
#include <utility>

#include "KyvAlgConfigBase.h"
#include "KyvAlgParametersBase.h"
#include "KyvAutoCaptureParameters.h"
#include "KyvBackgroundEngineAlgorithms.h"
#include "KyvCaptureManagerIntf.h"
#include "KyvConfig.h"
#include "KyvEngine.h"
#include "KyvInstanceIdentifierBase.h"
#include "KyvLtStatsQueue.h"
#include "KyvMetaHistoryMetablock.h"
#include "KyvMlFrameworkThread.h"
#include "KyvSensorQueue.h"
#include "KyvSequenceMetablock.h"
#include "KyvStateMachineBase.h"
#include "KyvStateMachineFactory.h"

#define LOG_TAG "KyvSequence"
#include "KyvLog.h"

namespace kyv {

namespace {

// The records of every algorithm (enabled or not) of one of the configuration's parameter lists.
std::vector<KyvSequenceMetablock::AlgAnalysis> recordsOf(
        KyvConfig& config, void (KyvConfig::*list)(std::vector<std::shared_ptr<const KyvAlgParametersBase>>&, bool)) {
    std::vector<std::shared_ptr<const KyvAlgParametersBase>> params;
    (config.*list)(params, false);
    std::vector<KyvSequenceMetablock::AlgAnalysis> records;
    for (const auto& param : params) {
        if (param == nullptr) continue;
        records.push_back({param->algorithmId, param->activeMode.load() != 0});
    }
    return records;
}

// Why the background service cannot run a shot's chain, as the app's modes
// leave it at the shot; empty when it can. The modes switched at run time
// can add a step the background engine does not run (beauty, selective
// colour and the like), which the document's own chain, checked at load,
// lacks: the engine would drop it and the picture with it. They can also
// take the merging step away: the engine ends a job whose step that gives
// one picture for each frame it takes is handed several frames (the refiner
// alone on a night burst), and a job without a step gives no picture. The
// job hands the first step the shot's frames, each later one its
// predecessor's one picture.
std::string whyBackgroundServiceCannotRun(const Kyv_state_machine_def_t& def, int32_t shotFrames) {
    for (const auto& param : def.algParams) {
        if (param != nullptr && !kyvRunsInBackgroundEngine(param->algorithmId)) {
            return "algorithm " + std::to_string(static_cast<int32_t>(param->algorithmId)) +
                   " does not run in the background service";
        }
    }
    int32_t frames = shotFrames;
    bool anyStep = false;
    for (const auto& param : def.algParams) {
        if (param == nullptr) continue;
        anyStep = true;
        if (frames != 1 && kyvTakesOneFramePerPictureInBackgroundEngine(param->algorithmId)) {
            return "algorithm " + std::to_string(static_cast<int32_t>(param->algorithmId)) + " does not take " +
                   std::to_string(frames) + " frames in the background service";
        }
        frames = 1;
    }
    return anyStep ? std::string() : std::string("no algorithm to run in the background service");
}

}  // namespace

KyvSequence::KyvSequence(KyvCaptureManagerIntf* captureManager, const Kyv_sequenceParams_t& params,
                         uint32_t instanceId, Factory factory)
    : mCaptureManager(captureManager), mInstanceId(instanceId), mParams(params),
      mName("Sequence: " + std::to_string(params.jobId)), mStartTime(systemTime(SYSTEM_TIME_MONOTONIC)),
      mFactory(factory ? std::move(factory) : Factory(kyvConstructStateMachine)) {
    KYV_LOGDD(KYV_LOGDD_SEQUENCE, "%s Starting New Sequence: priority = %d, jobId = %d, instanceId = %d", mName.c_str(),
              static_cast<int32_t>(params.priority), static_cast<int32_t>(params.jobId),
              static_cast<int32_t>(instanceId));
    if (params.autoCaptureType == 2) mMlAutoCaptureFrames = findMlAutoCaptureFrames();
}

KyvSequence::~KyvSequence() {
    KYV_LOGDD(KYV_LOGDD_SEQUENCE, "%s sequence destructor, jobId=%d", mName.c_str(),
              static_cast<int32_t>(mParams.jobId));
    if ((mSentEvents & KYV_CAPTURE_MGR_SEQ_START_EVENT) != 0 && (mSentEvents & KYV_CAPTURE_MGR_SEQ_DONE_EVENT) == 0) {
        KYV_LOGW("%s: missed KYV_CAPTURE_MGR_SEQ_DONE_EVENT for jobId(%d)", mName.c_str(),
                 static_cast<int32_t>(mParams.jobId));
    }
    // The state machines borrow this sequence: drop them before it goes.
    mPendingStateMachines.clear();
    mStateMachines.clear();
    mRefFrames.clear();
    const int64_t duration = systemTime(SYSTEM_TIME_MONOTONIC) - mStartTime;
    KYV_LOGD("%s: Profiler time = %ld ms", mName.c_str(), static_cast<long>(duration / 1000000));
}

sp<KyvStateMachineBase> KyvSequence::constructStateMachine(const Kyv_state_machine_def_t& def) {
    const uint32_t instance = mCaptureManager != nullptr ? mCaptureManager->takeStateMachineInstance() : 0;
    return mFactory(def, static_cast<int32_t>(instance), this);
}

int32_t KyvSequence::initStateMachines() {
    KYV_LOGDD(KYV_LOGDD_SEQUENCE, "%s: prepare action", __func__);
    return prepareAction();
}

int32_t KyvSequence::prepareAction() {
    bool bgService = false;
    for (const auto& def : mParams.sceneModeParams.actions) {
        KYV_LOGDD(KYV_LOGDD_SEQUENCE, "%s: Construct state machine ID: %d", __func__,
                  static_cast<int32_t>(def.feature));
        sp<KyvStateMachineBase> sm = constructStateMachine(def);
        if (sm == nullptr) continue;
        sm->core().setSeq3aParams(mParams.params3a);
        sm->core().setBgServiceEnabled(mParams.bgServiceEnabled);
        if (sm->getBgProcessTarget() == KYV_BG_PROCESS_BG_SERVICE && !mParams.bgServiceEnabled) {
            sm->core().setBgProcessTarget(KYV_BG_PROCESS_BG_THREAD);
        }
        // A chain the background service cannot run keeps the shot here, as
        // one the job keeps from the service. Decided before the
        // preparation, which builds the chain for its target. A single-frame
        // feature reads no "frames-required" (0).
        if (sm->getBgProcessTarget() == KYV_BG_PROCESS_BG_SERVICE) {
            const std::string why = whyBackgroundServiceCannotRun(def, std::max(sm->framesRequired(), 1));
            if (!why.empty()) {
                KYV_LOGW("%s: state machine \"%s\": %s: \"bg-process-target\": \"bg-thread\"", __func__,
                         sm->getName().c_str(), why.c_str());
                sm->core().setBgProcessTarget(KYV_BG_PROCESS_BG_THREAD);
            }
        }
        sm->core().setShotSlot(def.shotSlot);
        sm->core().setPriority(def.priority << 8);
        sm->core().setZoomRatio(mParams.zoomRatio);
        sm->core().setOrientation(mParams.orientation);
        KYV_LOGDD(KYV_LOGDD_SEQUENCE, "%s: Prepare state machine[sm=%s, jogId=0x%X]", __func__, sm->getName().c_str(),
                  mParams.jobId);
        const int32_t result = sm->prepareStateMachine();
        addStateMachines(sm);
        if (result != 0) {
            KYV_LOGD("%s: prepareStateMachine failed for SM[%s, jobId=0x%X)", __func__, sm->getName().c_str(),
                     mParams.jobId);
            sm->PostCaptureResponse(KYV_CAPTURE_MGR_STATE_MACHINE_FAILURE_EVENT);
            sm->cancelStateMachine();
        }
        if (sm->getBgProcessTarget() == KYV_BG_PROCESS_BG_SERVICE) bgService = true;
    }
    assignRoles(bgService);
    return 0;
}

void KyvSequence::addStateMachines(const sp<KyvStateMachineBase>& sm) {
    if (sm == nullptr) return;
    KYV_LOGDD(KYV_LOGDD_SEQUENCE, "%s adding state machine", __func__);
    mStateMachines.push_back(sm);
}

void KyvSequence::assignRoles(bool bgService) {
    static const char* const kOperation = "prepareAction";
    int32_t nextBgSlot = KYV_SHOT_SLOT_BG_0;
    for (size_t i = 0; i < mStateMachines.size(); ++i) {
        const sp<KyvStateMachineBase>& sm = mStateMachines[i];
        bool master = true;
        if (bgService) {
            if (sm->getBgProcessTarget() != KYV_BG_PROCESS_BG_SERVICE) {
                if (nextBgSlot > KYV_SHOT_SLOT_BG_3) {
                    KYV_LOGE("%s: unable to find open slot for bg service", kOperation);
                    sm->core().setShotSlot(KYV_SHOT_SLOT_BG_3);
                } else {
                    sm->core().setShotSlot(static_cast<Kyv_shotSlot_e>(nextBgSlot++));
                }
            }
        } else {
            for (size_t k = 0; k < mStateMachines.size(); ++k) {
                if (k == i) continue;
                const sp<KyvStateMachineBase>& other = mStateMachines[k];
                // A state machine that already ended (its preparation
                // failed) feeds no slave: the other one stays master.
                if (other->core().getState() == KYV_SM_STATE_DONE) continue;
                if (other->core().getShotSlot() == sm->core().getShotSlot() &&
                    other->core().getPriority() > sm->core().getPriority()) {
                    other->setSlaveSm(sm);
                    master = false;
                    break;
                }
            }
        }
        if (sm->core().isMaster()) sm->core().setMasterRole(master);
        if (bgService) sm->setOutputIsSurfaceBuffer(false);
        KYV_LOGDD(KYV_LOGDD_SEQUENCE, "%s: prepareAction set sm %s %s, jobId=0x%X", kOperation, sm->getName().c_str(),
                  sm->core().isMaster() ? "master" : "slave", mParams.jobId);
    }
}

void KyvSequence::initApp6Metadata() {
    KYV_LOGDD(KYV_LOGDD_SEQUENCE, "%s: create KyvSequenceMetablock", __func__);
    auto block = std::make_shared<KyvSequenceMetablock>(mParams.jobId, mInstanceId);
    std::shared_ptr<KyvConfig> config = mCaptureManager != nullptr ? mCaptureManager->getConfig() : nullptr;
    if (config) {
        KyvSequenceMetablock::Contents contents;
        contents.sceneType = static_cast<uint32_t>(mParams.sceneModeParams.sceneType);
        contents.faceAttribute = mParams.sceneModeParams.faceAttribute;
        contents.touchDownNs = mParams.touchDown.timestamp;
        contents.touchUpNs = mParams.touchUp.timestamp;
        contents.zoomRatio = mParams.zoomRatio;
        contents.dualCapable = config->isDualCapable();
        contents.dualActive = config->isDualActive();
        contents.cameraId = config->getSessionCameraId();
        float lux = 0.0f;
        if (mCaptureManager->getRecentFramesAverageLux(lux, 3)) contents.lux = lux;
        contents.streamType = static_cast<uint8_t>(config->getStreamTypeFromId(contents.cameraId));
        contents.alternateStream = config->getAlternateStream();
        for (const auto& sm : mStateMachines) {
            KyvSequenceMetablock::StateMachineEntry entry;
            entry.name = sm->getName();
            entry.type = sm->getInstanceIdentifier()->getType();
            entry.instance = sm->getInstanceIdentifier()->getInstance();
            sm->core().loadAlgMetaData(entry.records);
            contents.stateMachines.push_back(std::move(entry));
        }
        contents.fgAlgorithms = recordsOf(*config, &KyvConfig::getFgAnalysisParameters);
        contents.ltAlgorithms = recordsOf(*config, &KyvConfig::getLtAnalysisParameters);
        contents.bgAlgorithms = recordsOf(*config, &KyvConfig::getBgAnalysisParameters);
        contents.previewAlgorithms = recordsOf(*config, &KyvConfig::getPreviewProcessParameters);
        block->init(std::move(contents));
    }
    block->constructMetaData();
    mMetablock = block;

    KYV_LOGDD(KYV_LOGDD_SEQUENCE, "%s: create KyvMetaHistoryMetablock", __func__);
    auto history = std::make_shared<KyvMetaHistoryMetablock>();
    KyvEngine* const engine = mCaptureManager != nullptr ? mCaptureManager->getEngine() : nullptr;
    const std::shared_ptr<KyvLtStatsQueue> stats = engine != nullptr ? engine->getLtStatsQueue() : nullptr;
    const std::shared_ptr<KyvSensorQueue> sensors = engine != nullptr ? engine->getSensorQueue() : nullptr;
    if (stats && sensors) history->construct(mParams.startTime, engine->getSessionBaseTime(), *stats, *sensors);
    mMetaHistory = history;
}

bool KyvSequence::isCompleted() {
    std::list<sp<KyvStateMachineBase>> hanging;
    {
        // The count and the pending list are read together: a reference
        // frame arriving meanwhile cannot dispatch a state machine that is
        // about to be cancelled.
        std::lock_guard<std::mutex> lock(mRefMutex);
        size_t running = 0;
        for (const auto& sm : mStateMachines) {
            if (sm->core().getState() != KYV_SM_STATE_DONE) ++running;
        }
        if (running == 0) return true;
        if (running != mPendingStateMachines.size()) return false;
        KYV_LOGE("%s: state machines have been left hanging, cancelling", __func__);
        hanging.swap(mPendingStateMachines);
    }
    // Another thread may end one of them meanwhile (the host's stream close
    // runs this while the snapshot management thread cancels): its failure
    // report then finds it ended and is dropped, and the cancel leaves it as
    // it is. Each one's end goes to the capture manager as a failed run's
    // would: run by a stream close, this finds the job complete and leaves
    // it alone, and nothing else would tear it down.
    for (const auto& sm : hanging) {
        sm->PostCaptureResponse(KYV_CAPTURE_MGR_STATE_MACHINE_FAILURE_EVENT);
        sm->cancelStateMachine();
        if (mCaptureManager != nullptr) mCaptureManager->postPostProcessCompleted(sm);
    }
    return true;
}

void KyvSequence::addFilterRefTag(uint32_t tag, uint32_t value) {
    // The capture manager numbers its first state machine 0: only the job id
    // tells a registered tag from none.
    if (tag == 0) return;
    std::lock_guard<std::mutex> lock(mFilterRefMutex);
    mFilterRefTag = tag;
    mFilterRefValue = value;
    mFilterRefTagValid.store(true);
}

void KyvSequence::getFilterRefTag(uint32_t& tag, uint32_t& value) const {
    std::lock_guard<std::mutex> lock(mFilterRefMutex);
    tag = mFilterRefTag;
    value = mFilterRefValue;
}

void KyvSequence::postToPostProcessing(const sp<KyvStateMachineBase>& sm) {
    KYV_LOGDD(KYV_LOGDD_SEQUENCE, "%s: E", __func__);
    if (sm == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(mRefMutex);
        if (sm->requiresReferenceFrames() && mRefFrames.empty()) {
            mPendingStateMachines.push_back(sm);
            return;
        }
    }
    forwardToPostProcessing(sm);
}

void KyvSequence::forwardToPostProcessing(const sp<KyvStateMachineBase>& sm) {
    if (sm == nullptr) return;
    KYV_LOGD("%s: [%s] Forward to Post-Processing...", __func__, sm->getName().c_str());
    // A cancelled state machine stays cancelled (the setter refuses it): the
    // snapshot process thread's queue gives it back to the capture manager at
    // once.
    (void)sm->setFrameProcessState();
    if (mCaptureManager != nullptr) mCaptureManager->postToPostProcess_processStateMachine(sm);
}

void KyvSequence::forwardAll(const std::list<sp<KyvStateMachineBase>>& stateMachines) {
    for (const auto& sm : stateMachines) forwardToPostProcessing(sm);
}

void KyvSequence::dispatchPendingStateMachines() {
    KYV_LOGDD(KYV_LOGDD_SEQUENCE, "%s: E", __func__);
    std::list<sp<KyvStateMachineBase>> waiting;
    {
        std::lock_guard<std::mutex> lock(mRefMutex);
        waiting.swap(mPendingStateMachines);
    }
    forwardAll(waiting);
}

bool KyvSequence::withdrawPending(const sp<KyvStateMachineBase>& sm) {
    std::lock_guard<std::mutex> lock(mRefMutex);
    const auto pending = std::find(mPendingStateMachines.begin(), mPendingStateMachines.end(), sm);
    if (pending == mPendingStateMachines.end()) return false;
    mPendingStateMachines.erase(pending);
    return true;
}

void KyvSequence::addRefFrameData(const sp<KyvFrameData_t>& frame) {
    if (frame == nullptr) return;
    std::list<sp<KyvStateMachineBase>> waiting;
    {
        // The waiting state machines leave the list together with the frame:
        // isCompleted, which also takes them under this mutex, then finds
        // none left to cancel.
        std::lock_guard<std::mutex> lock(mRefMutex);
        mRefFrames.push_back(frame);
        waiting.swap(mPendingStateMachines);
    }
    if (waiting.empty()) return;
    KYV_LOGDD(KYV_LOGDD_SEQUENCE, "%s: E", "dispatchPendingStateMachines");
    forwardAll(waiting);
}

void KyvSequence::addRefFrameData(const std::vector<sp<KyvFrameData_t>>& frames,
                                  const std::vector<sp<KyvAlgConfigBase>>& adapters) {
    for (const auto& frame : frames) addRefFrameData(frame);
    std::lock_guard<std::mutex> lock(mRefMutex);
    for (const auto& adapter : adapters) {
        if (adapter != nullptr) mRefAlgorithms.push_back(adapter->getAlgorithmId());
    }
}

void KyvSequence::getRefFrameData(std::vector<sp<KyvFrameData_t>>& frames,
                                  std::list<Kyv_algorithms_e>& algorithms) const {
    std::lock_guard<std::mutex> lock(mRefMutex);
    if (&frames != &mRefFrames) frames = mRefFrames;
    if (&algorithms != &mRefAlgorithms) algorithms = mRefAlgorithms;
}

sp<KyvFrameData_t> KyvSequence::getRecentRefFrameData() const {
    std::lock_guard<std::mutex> lock(mRefMutex);
    return mRefFrames.empty() ? nullptr : mRefFrames.back();
}

void KyvSequence::clearRefFrameData() {
    std::vector<sp<KyvFrameData_t>> dropped;  // released after the mutex
    std::lock_guard<std::mutex> lock(mRefMutex);
    dropped.swap(mRefFrames);
    mRefAlgorithms.clear();
}

uint32_t KyvSequence::getSizeRefFrameData() const {
    std::lock_guard<std::mutex> lock(mRefMutex);
    return static_cast<uint32_t>(mRefFrames.size());
}

sp<KyvPixelFrameData> KyvSequence::getAvailableOutputFrame(const std::string& cameraId,
                                                           const KyvPixelFrameData::Kyv_buffer2DParams_t& geometry,
                                                           bool& fromHost) {
    if (mCaptureManager == nullptr) return nullptr;
    return mCaptureManager->getAvailableOutputFrame(cameraId, geometry, fromHost);
}

std::vector<sp<KyvPixelFrameData>> KyvSequence::findMlAutoCaptureFrames() {
    constexpr const char* kCaller = "getMlAutoCaptureFrames";
    KyvEngine* engine = mCaptureManager != nullptr ? mCaptureManager->getEngine() : nullptr;
    const sp<KyvMlFrameworkThread> ml = engine != nullptr ? engine->getMlFrameworkThread() : nullptr;
    if (ml == nullptr || !ml->isModelEnabled(KYV_MODEL_GESTURE)) return {};
    const std::shared_ptr<KyvConfig> config = mCaptureManager->getConfig();
    if (config == nullptr) {
        KYV_LOGE("%s: missing config", kCaller);
        return {};
    }
    if (!config->isAutoCaptureCapable()) return {};
    const std::shared_ptr<KyvAutoCaptureParameters> params = config->getAutoCaptureParams();
    if (params == nullptr) {
        KYV_LOGE("%s: missing auto-capture parameters", kCaller);
        return {};
    }
    const int32_t userMode = params->gesture.userMode.load();
    if (!params->gesture.enable || (userMode != KYV_MODE_ON && userMode != KYV_MODE_AUTO)) return {};
    // Consumes the results: the next sequence needs a new run.
    const std::shared_ptr<Kyv_Model_Results_t> results = ml->getModelResults(KYV_ALGO_ML_GESTURE, true);
    if (results == nullptr) return {};
    for (const Kyv_Model_Results_t::Kyv_Model_Result_t& entry : results->results) {
        if (entry.label == params->gesture.triggerLabel && entry.score >= params->gesture.triggerScore) {
            return results->frames;
        }
    }
    return {};
}

void KyvSequence::postSequenceMsg(Kyv_captureMgrEvents_e event) {
    if (mCaptureManager == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(mSequenceMutex);
        if ((event & ~mSentEvents) == 0) {
            KYV_LOGE("%s: Event Already sent (0x%x)", __func__, static_cast<uint32_t>(event));
            return;
        }
        mSentEvents |= event;
    }
    // Sequence events are raised on the snapshot management thread only, so
    // they reach the host in the order they were raised.
    mCaptureManager->postSequenceMsg(event, sp<KyvSequence>(this));
}

void KyvSequence::postSequenceMsgAfterReports(Kyv_captureMgrEvents_e event) {
    const sp<KyvSequence> self(this);
    std::function<void()> post = [self, event] { self->postSequenceMsg(event); };
    for (const sp<KyvStateMachineBase>& sm : getStateMachines()) {
        if (sm == nullptr) continue;
        post = [sm, next = std::move(post)]() mutable { sm->core().afterReports(std::move(next)); };
    }
    post();
}

}  // namespace kyv
