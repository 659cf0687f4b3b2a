// KyvRTDepthThread: the real-time bokeh's depth thread: focus choice, down-scaling and the depth engine for each depth frame.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "KyvAdvBuffer.h"
#include "KyvAlgExport.h"
#include "KyvProcessThread.h"
#include "KyvQuorinRTBokehParams.h"

class QuorinDepthGlue;

namespace kyv {

class KyvRTBokeh;

// Named "KyvRTDepthThread", priority -20. Handles 'pref' messages one at a
// time; the setters run on the preview thread before the first depth frame
// is posted (init, under the engine's lock).
class KYV_ALG_EXPORT KyvRTDepthThread : public KyvProcessThread {
public:
    static constexpr uint32_t kWhatPreviewFrame = 0x70726566;  // 'pref'

    KyvRTDepthThread(KyvRTBokeh* engine, int32_t previewWidth, int32_t previewHeight, float disparityThreshold,
                     float lowLightLux, int32_t dualCameraCal, int32_t ispMirrorFlip, int32_t downsampleShift,
                     bool segmentation);
    ~KyvRTDepthThread() override;

    // Posts one depth frame (its luma planes, with their 2D parameters, are
    // kept alive by the message).
    void postFrameToProcess(int64_t timestamp, const sp<KyvAdvBuffer>& colourLuma, const sp<KyvAdvBuffer>& monoLuma);
    // Sets up the rectification of the mono plane from the calibration text
    // (dual-camera calibration on only).
    void rectifyInit(const uint8_t* colourLuma, const std::string& calibration);
    // Fills width x height of map (rows step apart) with value as a blur amount.
    static void setDepthMap(uint8_t* map, int32_t step, int32_t width, int32_t height, float value);

    void setBokehTuningLut(const std::vector<float>& table);
    void setMinDisparityThres(float value);
    void setMaxDisparityThres(float value);
    void setDualLumaOffset(int32_t value);
    void set1Dy(bool value);
    void setValidationMode(int32_t value);
    void setDisparityLimit(bool enable, bool positive, float limit);
    // Whether the face vote keeps a face as the ROI.
    bool faceROIFromVoting(int32_t type, bool present) const;

    bool hasGlue() const { return mGlue != nullptr; }
    int32_t depthWidth() const { return mDepthWidth; }
    int32_t depthHeight() const { return mDepthHeight; }
    int32_t depthStep() const { return mDepthStep; }
    int32_t lastStatus() const { return mLastStatus.load(); }
    float blurScale() const { return mBlurScale.load(); }
    int32_t depthRuns() const { return mDepthRuns.load(); }

    void onMessageReceived(const sp<KyvMessage>& msg) override;

private:
    // Reads the engine's In parameters (lux, face, touch, snapshot size) as
    // they are now.
    void handlePreviewFrame(int64_t timestamp, const sp<KyvAdvBuffer>& colourLuma, const sp<KyvAdvBuffer>& monoLuma);

    KyvRTBokeh* const mEngine;  // outlives the thread: its deinit stops it
    QuorinDepthGlue* mGlue = nullptr;
    int32_t mDepthWidth = 0;
    int32_t mDepthHeight = 0;
    int32_t mDepthStep = 0;
    std::atomic<int32_t> mLastStatus{0};
    const int32_t mPreviewWidth;
    const int32_t mPreviewHeight;
    const int32_t mDualCameraCal;
    const int32_t mIspMirrorFlip;
    const int32_t mShift;
    int32_t mRoiType = -1;
    int32_t mPrevFaceX = 0;
    int32_t mPrevFaceY = 0;
    const float mLowLightLux;
    std::atomic<float> mBlurScale{0.7f};
    uint8_t mFaceVotes[7] = {};
    int32_t mVoteIndex = 0;
    const bool mSegmentation;
    std::atomic<int32_t> mDepthRuns{0};
};

}  // namespace kyv
