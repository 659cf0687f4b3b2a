// KyvRTBokeh: the real-time preview bokeh's engine: frame cadence, kernel start-up, depth frames to the depth thread and the render of each preview frame.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "KyvAlgExport.h"
#include "KyvAlgWrapperParent.h"
#include "KyvPixelFrameData.h"
#include "KyvProfiler.h"
#include "KyvQuorinRTBokehParams.h"
#include "KyvRTDepthScene.h"
#include "RefBase.h"

class QuorinOpenclBuf;
class DualCamEffectIntf;

namespace kyv {

class KyvQuorinRTBokehWrapper;
class KyvRTDepthThread;
class KyvRTDepthBokehInitThread;

// init, process and deinit run under the engine's lock on the preview thread
// (deinit also from the wrapper's destructor). The depth thread computes
// depth maps from the depth frames it is posted and hands them over through
// the buffer set; it reports status and focus through the owner callbacks
// without the engine's lock. The wrapper outlives the engine's threads:
// deinit stops them before it returns.
class KYV_ALG_EXPORT KyvRTBokeh : public RefBase {
public:
    // Buffers of the set.
    static constexpr int32_t kBayerY = 0, kBayerUV = 1, kDepthMap = 3, kOutputY = 4, kOutputUV = 5;

    explicit KyvRTBokeh(KyvQuorinRTBokehWrapper* wrapper);
    ~KyvRTBokeh() override;

    // 0, or -1 (no depth-of-field library, or an object it could not make).
    int32_t init(int32_t previewWidth, int32_t previewHeight, int32_t downsampleRate, int32_t depthEveryN,
                 int32_t disparityPositive, int32_t performanceMask, float disparityThreshold, float tooClose,
                 float lowLightLux, std::vector<float> tuningTable, int32_t blurStrength, float blurLevel,
                 bool oneDimensionalY, int32_t dualCameraCal, int32_t ispMirrorFlip, bool segmentation,
                 int32_t dualLumaOffset);
    // 0 (rendered, or nothing to do), 1 (buffers or depth map missing), 2
    // (a frame missing or too large, or a depth error).
    int32_t process(const sp<KyvPixelFrameData>& colour, const sp<KyvPixelFrameData>& mono,
                    const sp<KyvPixelFrameData>& render, float blurLevel, bool chroma);
    void deinit();

    // The In parameters as the preview thread sees them.
    std::string getOtpCalibrationStr() const;
    // The In parameters the depth thread reads when it handles a depth frame
    // (any thread): those of the latest frame the preview thread processed;
    // no lux (-1), no face, no touch and no snapshot size before the first.
    float getAveragedLux() const;
    camera_face_t getLargestCurrentFace() const;
    // False, touch left as it was, when there is no touch (the event is all zero).
    bool getLatestTouchEvent(Kyv_TEvent_t& touch) const;
    void getSnapshotDimension(int32_t& width, int32_t& height) const;
    // Forwarders to the wrapper (any thread).
    void postCallbackRTDepth(DEPTH_ERROR_TYPE status);
    bool setRefocusPosition(int64_t timestamp, Kyv_Refocus_Pos_t position);
    void setActiveFrameProcessing(bool active);

    // State read by tests and the depth thread.
    int32_t frameCount() const { return mFrameCount.load(); }
    QuorinOpenclBuf* buffers() const { return mBuffers; }
    const sp<KyvRTDepthThread>& depthThread() const { return mDepthThread; }
    const sp<KyvRTDepthBokehInitThread>& bokehInitThread() const { return mBokehInitThread; }

private:
    sp<KyvQuorinRTBokehInParams> inParams() const;
    // Copies what the depth thread reads of in (preview thread, under mLock).
    void publishScene(const sp<KyvQuorinRTBokehInParams>& in);
    KyvRTDepthScene scene() const;
    bool isDepthFrame(int32_t count) const;

    // Lock order: mLock, then mSceneLock (which guards mScene only and is
    // the one lock the depth thread takes here).
    mutable std::mutex mLock;
    mutable std::mutex mSceneLock;
    KyvRTDepthScene mScene;
    KyvQuorinRTBokehWrapper* const mWrapper;
    sp<KyvRTDepthBokehInitThread> mBokehInitThread;
    sp<KyvRTDepthThread> mDepthThread;
    QuorinOpenclBuf* mBuffers = nullptr;     // the library's, destroyed by deinit
    DualCamEffectIntf* mEffect = nullptr;    // the library's, destroyed by deinit
    int32_t mDepthStep = 0;
    int32_t mDepthWidth = 0;
    int32_t mDepthHeight = 0;
    int32_t mPreviewWidth = 0;
    int32_t mPreviewHeight = 0;
    int32_t mBufferPitch = 0;  // preview width rounded up to 64
    std::atomic<int32_t> mFrameCount{0};
    bool mKernelsTriggered = false;
    bool mRectified = false;
    int32_t mDepthEveryN = 0;
    int32_t mPerformanceMask = 0;
    bool mCapture = false;
    KyvProfiler mProfiler;
    bool mInitialised = false;
};

}  // namespace kyv
