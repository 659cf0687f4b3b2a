// KyvQuorinRelightingPreviewWrapper: relights preview frames and reports whether the relighting shows.
//
// Runs on the preview-handler thread. init makes the core, loads it on a
// start-up thread and starts the detection thread; process hands each
// frame to detection, relights it with the faces found so far, decides the
// status from lux, face votes and face size, posts the status when it
// changes, and writes the output frame (the relit frame, or the input when
// the status is not 0).
#include "KyvQuorinRelightingPreviewWrapper.h"

#include <thread>
#include <utility>

#include "KyvAlgorithmIds.h"
#include "KyvRelightingThread.h"
#include "QuorinRelightingWrapperCore.h"

// Turns a stream of preview frames into relit frames plus one status that changes only when the
// scene does. Detection lags behind: process posts a frame to the detection thread and relights
// with whatever faces the shared core holds at that moment. The settings, votes, last face and
// smoothed face size carry over from frame to frame under mLock, while the core guards its own
// state with a second lock. init has to run first, and until the core is ready process returns
// early.
#define LOG_TAG "KYV_RelightingPreviewWrapper"
#include "KyvLog.h"

namespace kyv {

namespace {

constexpr float kSmoothOld = 0.3f;
constexpr float kSmoothNew = 0.7f;

std::shared_ptr<const Kyv_Relighting_Config_t> previewConfigOf(const sp<KyvRelightingPreviewInterface>& interface) {
    if (interface == nullptr || interface->getInParams() == nullptr) return nullptr;
    return interface->getInParams()->mConfig;
}

// Works from the interface because the base class needs the id before the member mConfig has been
// constructed.
uint32_t previewAlgorithmIdOf(const sp<KyvRelightingPreviewInterface>& interface) {
    const auto config = previewConfigOf(interface);
    return static_cast<uint32_t>(config ? config->algorithmId : KYV_ALGO_RELIGHTING_PREVIEW);
}

}  // namespace

KyvQuorinRelightingPreviewWrapper::KyvQuorinRelightingPreviewWrapper(KyvAlgWrapperParent* parent,
                                                                     sp<KyvRelightingPreviewInterface> interface)
    : KyvAlgorithmWrapper(parent, interface, previewAlgorithmIdOf(interface), "Kyv_Relighting_Wrapper", "00.00.000"),
      mRelightingInterface(interface),
      mConfig(previewConfigOf(interface)) {
    setLogTag(LOG_TAG);
    mMinInputFrames = 1;
    mMinOutputFrames = 1;
}

KyvQuorinRelightingPreviewWrapper::~KyvQuorinRelightingPreviewWrapper() {
    sp<KyvRelightingThread> thread;
    {
        // deinit runs under the lock, so getRelightingThread cannot hand out the thread halfway
        // through the teardown.
        std::lock_guard<std::mutex> lock(mLock);
        if (mRelightingThread != nullptr) mRelightingThread->deinit();
        thread = std::move(mRelightingThread);
    }
    thread.clear();  // the last reference may go here, outside the lock
    mRelightingInterface.clear();
}

void KyvQuorinRelightingPreviewWrapper::cleanup() {
    // Declared outside the inner block so that the reference is dropped after mLock is released.
    // With mRelightingThread null, process gets no further than its readiness check.
    sp<KyvRelightingThread> thread;
    {
        std::lock_guard<std::mutex> lock(mLock);
        if (mRelightingThread != nullptr) mRelightingThread->deinit();
        thread = std::move(mRelightingThread);
    }
}

KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvQuorinRelightingPreviewWrapper::init() {
    KYV_LOGAD(kDebugIndex, "%s E", __func__);
    std::lock_guard<std::mutex> lock(mLock);
    // A repeated call keeps the existing core. Without a config this also reports success, and no
    // core is made.
    if (mRelighting != nullptr || !mConfig) return KYV_ALG_SUCCESS;
    const Kyv_Relighting_Files_t files = mConfig->getFiles();
    const std::string cameraId = mRelightingInterface->getInParams()->mCameraId;
    mRelighting = std::make_shared<QuorinRelightingWrapperCore>(
            cameraId, files.previewModel.fd, files.previewModel.offset, files.previewModel.size,
            files.relightModel.fd, files.relightModel.offset, files.relightModel.size, files.previewModelPath,
            files.relightModelPath, files.cachePath);
    // Loading the models takes long: frames pass meanwhile.
    std::thread([core = mRelighting] { core->init(MG_HUM_ABILITY_PREVIEW); }).detach();
    // Shares the core with the loading thread, which may still be busy; process posts no frame
    // here before isReady is true.
    mRelightingThread = sp<KyvRelightingThread>::make(mRelighting, kThreadPriority);
    mRelightingThread->init();
    KYV_LOGAD(kDebugIndex, "%s X", __func__);
    return KYV_ALG_SUCCESS;
}

// Checks the counts only; null entries are caught in process.
KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvQuorinRelightingPreviewWrapper::prepare() {
    if (static_cast<int64_t>(mInputFrames.size()) < mMinInputFrames ||
        static_cast<int64_t>(mOutputFrames.size()) < mMinOutputFrames) {
        KYV_LOGE("%s: Error: invalid input frame number in %d out %d", __func__,
                 static_cast<int32_t>(mInputFrames.size()), static_cast<int32_t>(mOutputFrames.size()));
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    return KYV_ALG_SUCCESS;
}

// Takes effect at the next process call. A call made during process waits until the status has
// been decided and mLock is released.
void KyvQuorinRelightingPreviewWrapper::setOrientation(int32_t degrees) {
    std::lock_guard<std::mutex> lock(mLock);
    mOrientation = degrees;
}

// A value of -1 stands for no reading: process then skips the darkness test.
void KyvQuorinRelightingPreviewWrapper::setLux(float lux) {
    std::lock_guard<std::mutex> lock(mLock);
    mLux = lux;
}

// Serves as the fallback vote for frames in which the core holds no detected face.
void KyvQuorinRelightingPreviewWrapper::setFacePresent(bool present) {
    std::lock_guard<std::mutex> lock(mLock);
    mFacePresent = present;
}

int32_t KyvQuorinRelightingPreviewWrapper::getOrientation() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mOrientation;
}

float KyvQuorinRelightingPreviewWrapper::getLux() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mLux;
}

bool KyvQuorinRelightingPreviewWrapper::isFacePresent() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mFacePresent;
}

// Ring buffer: the newest vote overwrites the oldest once the index has wrapped. The caller holds
// mLock.
void KyvQuorinRelightingPreviewWrapper::addFaceVotingCount(bool present) {
    mFaceVotes[mVoteIndex] = present ? 1 : 0;
    mVoteIndex = (mVoteIndex + 1) % kVotes;
}

bool KyvQuorinRelightingPreviewWrapper::checkFaceROIfromVoting() const {
    int32_t votes = 0;
    for (uint8_t v : mFaceVotes) votes += v;
    // Divides as floats, since an integer division would give 0 for every share below a full set
    // of votes.
    return static_cast<float>(votes) / static_cast<float>(kVotes) >= kVoteShare;
}

// Each call moves the running average, although the method is const, so it is meant to run once
// per judged frame. A zero frame dimension falls back to the reference size, which avoids a
// division by zero. Example: a 96x64 face in a 640x480 frame is 6144 / 307200 = 2 percent; with an
// old average of 4 the new one is 1.2 + 1.4 = 2.6.
bool KyvQuorinRelightingPreviewWrapper::isFaceDistanceValid(const MGHUMRect& face,
                                                             const Kyv_buffer2DParams_t& frame) {
    const float width = static_cast<float>(frame.width != 0 ? frame.width : kReferenceWidth);
    const float height = static_cast<float>(frame.height != 0 ? frame.height : kReferenceHeight);
    const float percent =
            static_cast<float>(face.width) * static_cast<float>(face.height) / (width * height) * 100.0f;
    mFaceAreaPercent = mFaceAreaPercent * kSmoothOld + percent * kSmoothNew;
    // Scaling by reference area over frame area keeps the required face size constant in pixels: a
    // frame with four times the reference area needs a quarter of the percentage.
    const float threshold = (mConfig ? mConfig->faceSizeThreshold : 0.0f) *
                            static_cast<float>(kReferenceWidth * kReferenceHeight) / (width * height);
    KYV_LOGAD(kDebugIndex, "face:%d %d %d %d %d per:%f thres:%f, final:%f disp %d %d %f", face.x, face.y, face.width,
              face.height, face.width * face.height, static_cast<double>(percent), static_cast<double>(threshold),
              static_cast<double>(mFaceAreaPercent), frame.width, frame.height,
              static_cast<double>(mConfig ? mConfig->faceSizeThreshold : 0.0f));
    return mFaceAreaPercent >= threshold;
}

// The returned pointer keeps the core alive after the lock is released, even if the wrapper goes
// away.
std::shared_ptr<QuorinRelightingWrapperCore> KyvQuorinRelightingPreviewWrapper::getCore() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mRelighting;
}

sp<KyvRelightingThread> KyvQuorinRelightingPreviewWrapper::getRelightingThread() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mRelightingThread;
}

KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvQuorinRelightingPreviewWrapper::process() {
    KYV_LOGAD(kDebugIndex, "%s E", __func__);
    std::unique_lock<std::mutex> lock(mLock);
    if (!isConfigEnable(mConfig)) return KYV_ALG_CANCELLED;
    // isReady reads atomics without taking the core's lock, so a frame arriving during the model
    // load returns at once instead of waiting for it.
    if (mRelighting == nullptr || !mRelighting->isReady() || mRelightingThread == nullptr) {
        KYV_LOGAD(kDebugIndex, "%s: Relighting under initialization", __func__);
        setActiveFrameProcessing(false);
        return KYV_ALG_SUCCESS;
    }
    setActiveFrameProcessing(true);
    if (mInputFrames.empty() || mOutputFrames.empty() || mInputFrames[0] == nullptr || mOutputFrames[0] == nullptr) {
        KYV_LOGE("%s: missing input or output frame data", __func__);
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    // Copies of the references, not aliases into the lists: both frames are still used after mLock
    // is released below.
    const sp<KyvPixelFrameData> in = mInputFrames[0];
    const sp<KyvPixelFrameData> out = mOutputFrames[0];

    // Returns without waiting for the detection; the frame is dropped if an earlier one is still
    // being worked on.
    mRelightingThread->postFrameToProcess(in);
    mRelighting->updateCameraParams(mOrientation);
    in->checkAndMapBuffers();
    // Must come before the relighting, which copies the light stored by this call into its input.
    if (mRelighting->updateConfig(mConfig->currentLightType(), in->getWidth(), in->getHeight()) != MG_HUM_OK) {
        return KYV_ALG_INVALID_INPUT;
    }
    // On failure the core has already copied the input to the output, so the status is still
    // worked out and the error is returned at the end.
    const int32_t relit = mRelighting->processPreviewImage(in, out);
    const Kyv_algStatus_t result = relit != MG_HUM_OK ? KYV_ALG_INVALID_INPUT : KYV_ALG_SUCCESS;

    int32_t status = KYV_DEPTH_SCENE_VALID;
    const float luxThreshold = mConfig->luxThreshold;
    // A threshold of 0 or less turns the test off. With a threshold of 5, a lux of 5 is too dark
    // and 5.1 is not. A dark frame casts no vote and leaves the last face as it was.
    if (mLux != -1.0f && mLux <= luxThreshold && luxThreshold > 0.0f) {
        KYV_LOGAD(kDebugIndex, "%s Too dark for Relighting lux: %f", __func__, static_cast<double>(mLux));
        status = KYV_DEPTH_TOO_DARK;
    } else {
        MGHUMRect face{0, 0, 0, 0};
        bool haveFace = mRelighting->getLargestDetectedFace(&face);
        if (haveFace) {
            addFaceVotingCount(true);
        } else {
            // No face from the core: the externally reported presence votes instead. While enough
            // recent votes are positive, the last face stands in, so a short detection gap does
            // not flip the status.
            addFaceVotingCount(mFacePresent);
            if (checkFaceROIfromVoting()) {
                face = mLastFace;
                haveFace = true;
            } else {
                status = KYV_DEPTH_NO_VALID_SUBJECT;
            }
        }
        if (haveFace) {
            status = isFaceDistanceValid(face, in->get2DParams()) ? KYV_DEPTH_SCENE_VALID : KYV_DEPTH_DISTANCE_3;
            mLastFace = face;
        }
    }
    // Compared and stored under the lock, so that the callback after the unlock needs only the
    // local copies.
    const bool changed = status != mLastStatus;
    mLastStatus = status;
    lock.unlock();
    // The owner's callback runs without the wrapper lock.
    if (changed) postCallbackRTDepth(static_cast<DEPTH_ERROR_TYPE>(status));

    if (status != KYV_DEPTH_SCENE_VALID) out->copyBuffers(in);  // the relit frame is not shown
    out->setProcessedEvents(1);
    KYV_LOGAD(kDebugIndex, "%s X", __func__);
    return result;
}

}  // namespace kyv
