// KyvFGAnalysisThread: posting preview frames and scene work, and the checks before a frame is analysed.
#include "KyvFGAnalysisThread.h"

#include "KyvAnalysisEngineIntf.h"
#include "KyvDebugGlobals.h"
#include "KyvEngine.h"
#include "KyvFgAnalysis.h"
#include "KyvFrameHist.h"
#include "KyvPreviewHandlerThread.h"
#include "KyvSceneClassifier.h"

// Runs frame analysis and scene classification as messages on a thread of its own. The Post
// methods wrap a request, mostly with a timestamp, in a message and return the result of posting
// it, not of the work. onMessageReceived later takes mLock and passes the request to the analysis,
// the scene classifier or the stored auto-capture time. A preview frame is analysed only while the
// preview handler runs and the frame history still holds its data.
#define LOG_TAG "KYV_FG_ANALYSIS_THREAD"
#include "KyvLog.h"

namespace kyv {

// The same object serves twice: as the interface this class calls and as the full engine handed to
// the analysis.
KyvFGAnalysisThread::KyvFGAnalysisThread(KyvEngine* engine, int32_t priority)
    : KyvFGAnalysisThread(static_cast<KyvAnalysisEngineIntf*>(engine), priority, engine) {}

// Without a full engine the analysis is built with a null one.
KyvFGAnalysisThread::KyvFGAnalysisThread(KyvAnalysisEngineIntf* engine, int32_t priority)
    : KyvFGAnalysisThread(engine, priority, nullptr) {}

KyvFGAnalysisThread::KyvFGAnalysisThread(KyvAnalysisEngineIntf* engine, int32_t priority, KyvEngine* fullEngine)
    : KyvProcessThread("KyvFGAnalysisThread", priority),
      mEngine(engine),
      mAnalysis(sp<KyvFgAnalysis>::make(fullEngine, this)) {
    // Before the thread runs: nothing else touches the analysis yet.
    mAnalysis->init();
}

KyvFGAnalysisThread::~KyvFGAnalysisThread() = default;

// The message holds a strong pointer made from this, so the object must already be owned by an sp
// when anything is posted.
int KyvFGAnalysisThread::postWithTimestamp(uint32_t what, int64_t timestamp) {
    auto msg = sp<KyvMessage>::make(what, sp<KyvFGAnalysisThread>(this));
    msg->setInt64("timestamp", timestamp);
    return msg->post();
}

int KyvFGAnalysisThread::PostFrameToAnalysis(int64_t timestamp) {
    KYV_LOGDD(KYV_LOGDD_FG_ANALYSIS, "%s", __func__);
    return postWithTimestamp(kWhatPreviewFrame, timestamp);
}

int KyvFGAnalysisThread::PostUpdateSceneClassifier(int64_t timestamp) {
    KYV_LOGDD(KYV_LOGDD_FG_ANALYSIS, "%s", __func__);
    return postWithTimestamp(kWhatSceneClassifier, timestamp);
}

int KyvFGAnalysisThread::PostSendBGSceneProp() {
    KYV_LOGDD(KYV_LOGDD_FG_ANALYSIS, "%s", __func__);
    return sp<KyvMessage>::make(kWhatBGSceneProp, sp<KyvFGAnalysisThread>(this))->post();
}

int KyvFGAnalysisThread::PostLastAutoCaptureTimestampNs(int64_t timestamp) {
    KYV_LOGDD(KYV_LOGDD_FG_ANALYSIS, "%s", __func__);
    return postWithTimestamp(kWhatLastAutoCapture, timestamp);
}

// Taking mLock waits for the message being handled, then resets the analysis before the next one
// can start. Messages still in the queue are not drained and run afterwards. Calling this from a
// handler on this thread would deadlock, since mLock is held there and is not recursive.
void KyvFGAnalysisThread::waitForCompletion() {
    KYV_LOGD("%s E", __func__);
    std::lock_guard<std::mutex> lock(mLock);
    mAnalysis->init();
    KYV_LOGD("%s X", __func__);
}

bool KyvFGAnalysisThread::enableAlgorithmAnalysis(Kyv_algorithms_e id) { return mAnalysis->enableAlgorithm(id); }
bool KyvFGAnalysisThread::disableAlgorithmAnalysis(Kyv_algorithms_e id) { return mAnalysis->disableAlgorithm(id); }
bool KyvFGAnalysisThread::isAlgorithmEnabled(Kyv_algorithms_e id) { return mAnalysis->isAlgorithmEnabled(id); }

// Runs with mLock held by onMessageReceived. The frame may have left the history between posting
// and handling, so it is looked up again by its timestamp.
void KyvFGAnalysisThread::handlePreviewFrame(int64_t timestamp) {
    if (mEngine == nullptr || mEngine->getPreviewHandlerState() != KyvPreviewHandlerThread::kStateRunning) {
        KYV_LOGD("%s preview state stopped, skip handle preview frame", __func__);
        return;
    }
    std::shared_ptr<KyvFrameHist> hist = mEngine->getFrameHist();
    sp<KyvFrameData> record;
    // The order matters: the history is tested before the lookup, and the record before its data
    // is read.
    if (hist == nullptr || !hist->getItemWithTimestamp(timestamp, record) || record == nullptr ||
        record->getData() == nullptr) {
        KYV_LOGE("%s Error, can not find frameData in frameHist", __func__);
        return;
    }
    if (record->getData()->getPreviewFrame() == nullptr) {
        KYV_LOGE("%s Cannot find frame with this timestamp", __func__);
        return;
    }
    // Counts frames that passed the checks, including those whose analysis then fails.
    ++mHandledFrames;
    const int32_t status = mAnalysis->handlePreviewFrame(timestamp);
    if (status != 0) KYV_LOGE("%s handling of frame: %ld failed", __func__, static_cast<long>(timestamp));
}

void KyvFGAnalysisThread::onMessageReceived(const sp<KyvMessage>& msg) {
    // Comes before the lock, so a message consumed by the cleanup check does not wait for mLock.
    if (checkCleanupAndAbort(msg)) return;
    std::lock_guard<std::mutex> lock(mLock);
    int64_t timestamp = 0;
    switch (msg->what()) {
        case kWhatPreviewFrame:
            // A message without a timestamp is dropped, so the initial 0 is not taken for a frame
            // time.
            if (msg->findInt64("timestamp", &timestamp)) handlePreviewFrame(timestamp);
            break;
        case kWhatSceneClassifier: {
            const std::shared_ptr<KyvSceneClassifier> classifier =
                    mEngine != nullptr ? mEngine->getSceneClassifier() : nullptr;
            // The classifier may be absent, in which case the request is dropped without a log
            // line.
            if (classifier != nullptr && msg->findInt64("timestamp", &timestamp)) {
                classifier->sceneClassifierDetect(timestamp);
            }
            break;
        }
        case kWhatBGSceneProp: {
            const std::shared_ptr<KyvSceneClassifier> classifier =
                    mEngine != nullptr ? mEngine->getSceneClassifier() : nullptr;
            if (classifier != nullptr) classifier->sendClassifierBG();
            break;
        }
        case kWhatLastAutoCapture:
            if (msg->findInt64("timestamp", &timestamp)) {
                // The time is kept both here and in the analysis; a change to one store needs the
                // other as well.
                mLastAutoCaptureNs.store(timestamp);
                mAnalysis->setLastAutoCaptureNs(timestamp);
            }
            break;
        default:
            break;
    }
}

}  // namespace kyv
