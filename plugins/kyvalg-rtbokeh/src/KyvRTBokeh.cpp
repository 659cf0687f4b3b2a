// KyvRTBokeh: start-up, cadence, depth frames and the per-frame render of the real-time bokeh.
#include "KyvRTBokeh.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "KyvDebugGlobals.h"
#include "KyvLibQuorinDof.h"
#include "KyvQuorinRTBokehWrapper.h"
#include "KyvRTDepthBokehInitThread.h"
#include "KyvRTDepthThread.h"
#include "QuorinDoF.h"

// Renders preview frames with a blur driven by depth maps that a second thread computes. init
// builds the depth thread, the library's buffer set and effect, and the kernel start-up thread;
// deinit takes them down in the opposite spirit, threads first. process spends its first call on
// triggering the kernels and its second on rectification, then returns early until the kernels are
// ready. From then on it counts frames, posts some of them to the depth thread and renders with
// the latest map in the buffer set. The depth thread reads its inputs from a copied scene under a
// lock of its own, so it need not wait for a render.
#define LOG_TAG "KyvRTBokeh"
#include "KyvLog.h"

namespace kyv {

namespace {

constexpr const char* kStopWatch = "KyvRTBokeh process";
constexpr uint32_t kLogProfiler = 0x80000;
constexpr int32_t kPitchAlign = 64;
constexpr int32_t kAccessFlags = 3;
constexpr int32_t kMemoryFlags = 2;

// Gives null for a missing frame or a missing plane alike, so callers need one test for both.
uint8_t* lumaOf(const sp<KyvPixelFrameData>& f) {
    return f != nullptr && f->getLumaBuffer() != nullptr ? f->getLumaBuffer()->getData() : nullptr;
}
uint8_t* chromaOf(const sp<KyvPixelFrameData>& f) {
    return f != nullptr && f->getChromaBuffer() != nullptr ? f->getChromaBuffer()->getData() : nullptr;
}

// A snapshot side of the In parameters as the depth step's 32-bit pixel
// count; a size past that range counts as none.
int32_t snapshotSide(uint64_t side) {
    return side <= static_cast<uint64_t>(INT32_MAX) ? static_cast<int32_t>(side) : 0;
}

// Copies rows of width bytes between planes of their own pitches.
void copyRows(const uint8_t* src, int32_t srcPitch, uint8_t* dst, int32_t dstPitch, int32_t width, int32_t rows) {
    for (int32_t y = 0; y < rows; ++y) {
        std::memcpy(dst + static_cast<size_t>(y) * dstPitch, src + static_cast<size_t>(y) * srcPitch, width);
    }
}

}  // namespace

KyvRTBokeh::KyvRTBokeh(KyvQuorinRTBokehWrapper* wrapper) : mWrapper(wrapper) {
    // Nothing is rendered before the first frames.
    setActiveFrameProcessing(false);
    // A library that failed to load is only logged here; init then returns -1.
    if (KyvLibQuorinDofContainer::get() == nullptr) KYV_LOGE("Failed to load libQuorinDof.so");
}

KyvRTBokeh::~KyvRTBokeh() { deinit(); }

// Reads the live parameters, which the adapter refreshes on the preview thread, so the depth
// thread goes through scene() instead.
sp<KyvQuorinRTBokehInParams> KyvRTBokeh::inParams() const {
    return mWrapper != nullptr && mWrapper->getInterface() ? mWrapper->getInterface()->getInParams() : nullptr;
}

std::string KyvRTBokeh::getOtpCalibrationStr() const {
    const sp<KyvQuorinRTBokehInParams> in = inParams();
    return in != nullptr ? in->mOtpCalibrationStr : std::string();
}

// The copy is built before the lock is taken, which leaves one assignment under it. With null
// parameters the defaults are published, so values of an earlier frame do not linger.
void KyvRTBokeh::publishScene(const sp<KyvQuorinRTBokehInParams>& in) {
    KyvRTDepthScene scene;
    if (in != nullptr) {
        scene.averagedLux = in->mAveragedLux;
        scene.largestFace = in->mLargestFace;
        scene.touch = in->mTouchEvent;
        scene.snapshotWidth = snapshotSide(in->mSnapshotWidth);
        scene.snapshotHeight = snapshotSide(in->mSnapshotHeight);
    }
    std::lock_guard<std::mutex> lock(mSceneLock);
    mScene = scene;
}

// Takes mSceneLock and not mLock: deinit holds mLock while it stops the depth thread, and a depth
// thread waiting for mLock at that moment would deadlock with it.
KyvRTDepthScene KyvRTBokeh::scene() const {
    std::lock_guard<std::mutex> lock(mSceneLock);
    return mScene;
}

float KyvRTBokeh::getAveragedLux() const { return scene().averagedLux; }

camera_face_t KyvRTBokeh::getLargestCurrentFace() const { return scene().largestFace; }

bool KyvRTBokeh::getLatestTouchEvent(Kyv_TEvent_t& touch) const {
    const KyvRTDepthScene s = scene();
    if (s.touch == Kyv_TEvent_t{}) return false;
    touch = s.touch;
    return true;
}

void KyvRTBokeh::getSnapshotDimension(int32_t& width, int32_t& height) const {
    const KyvRTDepthScene s = scene();
    width = s.snapshotWidth;
    height = s.snapshotHeight;
}

// Takes no engine lock, for the same reason as scene(): the depth thread may call it while deinit
// is stopping that thread.
void KyvRTBokeh::postCallbackRTDepth(DEPTH_ERROR_TYPE status) {
    if (mWrapper != nullptr) mWrapper->postCallbackRTDepth(status);
}

bool KyvRTBokeh::setRefocusPosition(int64_t timestamp, Kyv_Refocus_Pos_t position) {
    return mWrapper != nullptr && mWrapper->setRefocusPosition(timestamp, position);
}

// Must not take mLock, because process calls it with that non-recursive mutex held.
void KyvRTBokeh::setActiveFrameProcessing(bool active) {
    if (mWrapper != nullptr) mWrapper->setActiveFrameProcessing(active);
}

bool KyvRTBokeh::isDepthFrame(int32_t count) const {
    // A cadence of 1 or below makes every frame a depth frame.
    return mDepthEveryN <= 1 || count % mDepthEveryN == 1;
}

int32_t KyvRTBokeh::init(int32_t previewWidth, int32_t previewHeight, int32_t downsampleRate, int32_t depthEveryN,
                         int32_t disparityPositive, int32_t performanceMask, float disparityThreshold, float tooClose,
                         float lowLightLux, std::vector<float> tuningTable, int32_t blurStrength, float blurLevel,
                         bool oneDimensionalY, int32_t dualCameraCal, int32_t ispMirrorFlip, bool segmentation,
                         int32_t dualLumaOffset) {
    std::lock_guard<std::mutex> lock(mLock);
    // A repeated call changes nothing, so new sizes or thresholds take effect only after a deinit.
    if (mInitialised) return 0;
    QuorinDofFuncTable_t* table = KyvLibQuorinDofContainer::get();
    if (table == nullptr) return -1;
    mFrameCount = 0;
    mKernelsTriggered = mRectified = false;
    mDepthEveryN = depthEveryN;
    mPerformanceMask = performanceMask;
    mPreviewWidth = previewWidth;
    mPreviewHeight = previewHeight;

    // Comes first because the depth map's size and step, needed for the buffers below, are read
    // from this thread object.
    mDepthThread = sp<KyvRTDepthThread>::make(this, previewWidth, previewHeight, disparityThreshold, lowLightLux,
                                              dualCameraCal, ispMirrorFlip, downsampleRate, segmentation);
    if (!mDepthThread->hasGlue()) {
        // The thread has not been started at this point, so dropping the reference is enough.
        mDepthThread.clear();
        return -1;
    }
    mDepthThread->init();
    // The setters run before the first depth frame can be posted, since process needs mLock, which
    // is held here.
    mDepthThread->setBokehTuningLut(tuningTable);
    mDepthThread->set1Dy(oneDimensionalY);
    mDepthThread->setDualLumaOffset(dualLumaOffset);
    mDepthThread->setMinDisparityThres(disparityThreshold);
    // The upper disparity threshold is set only for segmentation, which also selects the other
    // validation mode.
    if (segmentation) {
        mDepthThread->setMaxDisparityThres(tooClose);
        mDepthThread->setValidationMode(-1);
    } else {
        mDepthThread->setValidationMode(1);
    }
    mDepthThread->setDisparityLimit(false, disparityPositive != 0, 0.0f);

    mBuffers = table->QuorinOpenclBuf_create();
    mEffect = table->dualCamEffectIntf_createEx(previewWidth, previewHeight, blurStrength, disparityPositive != 0, 1,
                                                1);
    if (mBuffers == nullptr || mEffect == nullptr) {
        KYV_LOGE("%s: cannot make the buffer set or the effect", "init");
        // Undoes the partial start so that mInitialised stays false with null pointers, and a
        // later init can try again.
        mDepthThread->deinit();
        mDepthThread.clear();
        if (mBuffers != nullptr) table->QuorinOpenclBuf_destroy(mBuffers);
        if (mEffect != nullptr) table->dualCamEffectIntf_destroy(mEffect);
        mBuffers = nullptr;
        mEffect = nullptr;
        return -1;
    }
    mBuffers->configure(depthEveryN);
    mEffect->setBlurAmount(blurLevel);
    // This only starts the thread. The kernels are initialised when process sends the trigger.
    mBokehInitThread = sp<KyvRTDepthBokehInitThread>::make(mEffect);
    mBokehInitThread->init();
    mDepthStep = mDepthThread->depthStep();
    mDepthWidth = mDepthThread->depthWidth();
    mDepthHeight = mDepthThread->depthHeight();
    // A width of 1440 gives 1503 / 64 = 23, so a pitch of 1472; 1280 is a multiple already and
    // stays 1280.
    mBufferPitch = (previewWidth + kPitchAlign - 1) / kPitchAlign * kPitchAlign;
    const size_t lumaBytes = static_cast<size_t>(mBufferPitch) * previewHeight;
    mBuffers->allocBuffer(kBayerY, lumaBytes, kAccessFlags, kMemoryFlags);
    // The chroma plane has full-width rows but half as many of them, hence half the luma size at
    // the same pitch.
    mBuffers->allocBuffer(kBayerUV, lumaBytes / 2, kAccessFlags, kMemoryFlags);
    mBuffers->allocBuffer(kDepthMap, static_cast<size_t>(mDepthHeight) * mDepthStep, kAccessFlags, kMemoryFlags);
    mBuffers->allocBuffer(kOutputY, lumaBytes, kAccessFlags, kMemoryFlags);
    mBuffers->allocBuffer(kOutputUV, lumaBytes / 2, kAccessFlags, kMemoryFlags);
    KYV_LOGD("%s width %d height %d depthStep %d depthHeight %d", "init", previewWidth, previewHeight, mDepthStep,
             mDepthHeight);
    mInitialised = true;
    return 0;
}

void KyvRTBokeh::deinit() {
    // Waits for a running process call to finish. The destructor calls deinit again after the
    // wrapper did; that call finds null pointers and has nothing left to stop or destroy.
    std::lock_guard<std::mutex> lock(mLock);
    // The threads stop first: nothing runs on the objects below afterwards.
    if (mDepthThread != nullptr) mDepthThread->deinit();
    if (mBokehInitThread != nullptr) mBokehInitThread->deinit();
    mDepthThread.clear();
    mBokehInitThread.clear();
    QuorinDofFuncTable_t* table = KyvLibQuorinDofContainer::get();
    if (mBuffers != nullptr) {
        // The buffers are freed through the set, so this has to precede its destruction.
        for (int32_t index : {kBayerY, kBayerUV, kDepthMap, kOutputY, kOutputUV}) mBuffers->freeBuffer(index);
        if (table != nullptr) table->QuorinOpenclBuf_destroy(mBuffers);
    }
    if (mEffect != nullptr && table != nullptr) table->dualCamEffectIntf_destroy(mEffect);
    mBuffers = nullptr;
    mEffect = nullptr;
    mInitialised = false;
}

int32_t KyvRTBokeh::process(const sp<KyvPixelFrameData>& colour, const sp<KyvPixelFrameData>& mono,
                            const sp<KyvPixelFrameData>& render, float blurLevel, bool chroma) {
    std::lock_guard<std::mutex> lock(mLock);
    if (!mInitialised) return 0;
    const int32_t before = mFrameCount.load();
    // The count moves only once start-up is over, so the flag is cleared on the start-up calls and
    // at the start of the first three counted frames. A successful render still raises it at the
    // end of the call.
    if (before <= 2) setActiveFrameProcessing(false);
    if (before == 3) setActiveFrameProcessing(true);
    if (!mKernelsTriggered) {
        if (mBokehInitThread == nullptr) {
            KYV_LOGE("mBokehInitThread null");
        } else {
            mBokehInitThread->triggerDualEffectInit();
        }
        // Set even when the thread is missing, so the trigger is attempted once per init.
        mKernelsTriggered = true;
        setActiveFrameProcessing(false);
        return 0;
    }
    // Runs on the second call, before a depth frame has been posted, so the rectification is in
    // place when the depth thread starts its work.
    if (!mRectified) {
        if (mDepthThread == nullptr) {
            KYV_LOGE("mKyvRTDepthThread null");
        } else {
            mDepthThread->rectifyInit(lumaOf(colour), getOtpCalibrationStr());
        }
        mRectified = true;
        setActiveFrameProcessing(false);
        return 0;
    }
    // Calls that end here do not advance the frame count, so the depth cadence starts at 1 with
    // the first frame after the kernels are ready.
    if (mBokehInitThread == nullptr || !mBokehInitThread->isReady()) {
        KYV_LOGD("%s: Bokeh kernels under initilization", "process");
        setActiveFrameProcessing(false);
        return 0;
    }
    // These tests come before the size check below, which dereferences the three frames.
    if (lumaOf(mono) == nullptr) {
        KYV_LOGE("%s monoFrameData input NULL", "process");
        return 2;
    }
    if (lumaOf(colour) == nullptr) {
        KYV_LOGE("%s bayerFrameData input NULL", "process");
        return 2;
    }
    if (lumaOf(render) == nullptr || chromaOf(render) == nullptr) {
        KYV_LOGE("%s renderFrameData input NULL", "process");
        return 2;
    }
    // The planes go through buffers of the preview size (rows copied at
    // their pitch) and are down-scaled from it: a frame of another size is
    // refused, never read or written past its planes or the buffers.
    if (colour->getWidth() != mPreviewWidth || colour->getHeight() != mPreviewHeight ||
        mono->getWidth() != mPreviewWidth || mono->getHeight() != mPreviewHeight ||
        render->getWidth() != colour->getWidth() || render->getHeight() != colour->getHeight() ||
        chromaOf(colour) == nullptr) {
        KYV_LOGE("%s: frames %dx%d (mono %dx%d, render %dx%d) do not fit the %dx%d buffers", "process",
                 colour->getWidth(), colour->getHeight(), mono->getWidth(), mono->getHeight(), render->getWidth(),
                 render->getHeight(), mPreviewWidth, mPreviewHeight);
        setActiveFrameProcessing(false);
        return 2;
    }
    mProfiler.startClock(kStopWatch);
    const sp<KyvQuorinRTBokehInParams> in = inParams();
    mCapture = in != nullptr && in->mCaptureActive;
    // The depth thread reads these as it handles its frames, later.
    publishScene(in);
    // With bit 2 set a capture stops here: no depth frame is posted, nothing is rendered and the
    // frame count stands still. The active flag keeps its value.
    if (mCapture && (mPerformanceMask & 2) != 0) {
        KYV_LOGD("no blur on purpose by config in capture mode");
        return 0;
    }
    const int32_t c = ++mFrameCount;
    // During a capture a nonzero mask suspends depth frames altogether.
    if (isDepthFrame(c) && !(mCapture && mPerformanceMask != 0)) {
        if (mDepthThread == nullptr) {
            KYV_LOGE("%s mKyvRTDepthThread NULL", "process");
            setActiveFrameProcessing(false);
            return 2;
        }
        // Only references to the luma planes are handed over, and the message keeps them alive
        // until the depth thread has used them.
        mDepthThread->postFrameToProcess(colour->getTimestamp(), colour->getLumaBuffer(), mono->getLumaBuffer());
    }
    // With bit 1 or 4 set, a capture renders odd counts only: 5 is rendered, 6 is skipped.
    if (mCapture && (mPerformanceMask & 5) != 0 && c % 2 == 0) {
        KYV_LOGD("%s: in capture mode, skip on purpose %d", "process", c);
        return 0;
    }
    // With a cadence of 0 the first two frames have been posted for depth above but are not
    // rendered, so rendering is first tried at count 3.
    if (mDepthEveryN == 0 && c <= 2 && !mCapture) {
        KYV_LOGD("%s: ignore initial couple frames %d", "process", c);
        setActiveFrameProcessing(false);
        return 0;
    }
    // Chroma keeps this fixed amount and ignores the blur level, so a level of 0 does not switch
    // it off.
    float amount = 1.0f;
    if (!chroma) {
        if (blurLevel == 0.0f) {
            KYV_LOGD("%s no bokeh setting from Apps", "process");
            setActiveFrameProcessing(false);
            return 0;
        }
        // The scale belongs to the depth thread and starts at 0.7, so a level of 2.0 gives 1.4 at
        // first.
        amount = blurLevel * (mDepthThread != nullptr ? mDepthThread->blurScale() : 0.7f);
        if (mCapture && (mPerformanceMask & 4) != 0) amount = 1.0f;
    }
    mEffect->setBlurAmount(amount);
    const int32_t depthStatus = mDepthThread != nullptr ? mDepthThread->lastStatus() : 0;
    // An error of the last depth run blocks rendering until a later run clears it. A capture with
    // a nonzero mask ignores it, as no new runs are posted then.
    if (depthStatus != 0 && !(mCapture && mPerformanceMask != 0)) {
        KYV_LOGD("%s: depth return error %d, not update preview frame !!", "process", depthStatus);
        setActiveFrameProcessing(false);
        return 2;
    }
    int64_t mapTimestamp = 0;
    // From here on the map is held by this call, and each way out must release it or publish it
    // again.
    uint8_t* map = mBuffers->takeLatestDepthMap(&mapTimestamp);
    if (map == nullptr) {
        KYV_LOGD("%s no depthmap available", "process");
        return 1;
    }
    if (mCapture && (mPerformanceMask & 5) != 0) {
        KYV_LOGD("%s in capture mode, using constant blurry map", "process");
        // Overwrites the computed depth with one value, so the whole picture gets the same blur:
        // 1.0 with bit 4 or chroma, otherwise the level times the scale.
        KyvRTDepthThread::setDepthMap(map, mDepthStep, mDepthWidth, mDepthHeight, amount);
    }
    uint8_t* bayerY = mBuffers->takeBuffer(kBayerY);
    uint8_t* bayerUV = mBuffers->takeBuffer(kBayerUV);
    uint8_t* outY = mBuffers->takeBuffer(kOutputY);
    uint8_t* outUV = mBuffers->takeBuffer(kOutputUV);
    // Hands back the four image buffers; the depth map is returned separately, since it can be
    // either released or published.
    const auto giveBack = [&] {
        for (int32_t index : {kBayerY, kBayerUV, kOutputY, kOutputUV}) mBuffers->returnBuffer(index);
    };
    if (bayerY == nullptr || bayerUV == nullptr || outY == nullptr || outUV == nullptr) {
        if (bayerY == nullptr) KYV_LOGE("%s no OpenCL buf for Bayer Y", "process");
        if (bayerUV == nullptr) KYV_LOGE("%s no OpenCL buf for Bayer UV", "process");
        if (outY == nullptr) KYV_LOGE("%s no OpenCL buf for Bokeh Output Y", "process");
        if (outUV == nullptr) KYV_LOGE("%s no OpenCL buf for Bokeh Output UV", "process");
        giveBack();
        mBuffers->releaseDepthMap(map);
        return 1;
    }
    const int32_t w = colour->getWidth(), h = colour->getHeight();
    copyRows(lumaOf(colour), colour->getStride(), bayerY, mBufferPitch, w, h);
    copyRows(chromaOf(colour), colour->getStride(), bayerUV, mBufferPitch, w, h / 2);
    // The rows must be copied in before this point and read out only after the matching host sync,
    // because the render works on the device's view of the buffers.
    for (int32_t index : {kBayerY, kBayerUV, kDepthMap, kOutputY, kOutputUV}) mBuffers->syncForDevice(index);
    const int32_t rc = mEffect->render(bayerY, mBufferPitch, bayerUV, mBufferPitch, map, mDepthStep, mDepthWidth,
                                       mDepthHeight, outY, outUV, mBufferPitch, mBufferPitch, chroma);
    for (int32_t index : {kBayerY, kBayerUV, kDepthMap, kOutputY, kOutputUV}) mBuffers->syncForHost(index);
    // A failed render leaves the planes of the render frame untouched.
    if (rc == 0) {
        copyRows(outY, mBufferPitch, lumaOf(render), render->getStride(), w, h);
        copyRows(outUV, mBufferPitch, chromaOf(render), render->getStride(), w, h / 2);
    }
    // Only now, after the output rows have been copied out, may the buffers go back.
    giveBack();
    if (mCapture && (mPerformanceMask & 5) != 0) {
        KYV_LOGD("%s: in capture mode, refresh timestamp", "process");
        // No depth frames are posted during such a capture, so the used map is put back under this
        // frame's timestamp for the next render to take.
        mBuffers->publishDepthMap(map, colour->getTimestamp());
    } else {
        mBuffers->releaseDepthMap(map);
    }
    if (rc != 0) {
        setActiveFrameProcessing(false);
        return 1;
    }
    // Tells the owner that the render frame now holds a rendered image. Apart from the step at
    // count 3 above, this is the one place that raises the flag.
    setActiveFrameProcessing(true);
    render->setProcessedEvents(1);
    mProfiler.stopClock(kStopWatch);
    if ((gKyvLogDD.load() & kLogProfiler) != 0) mProfiler.logStopWatch();
    return 0;
}

}  // namespace kyv
