// KyvArcsoftRefocusPreview: the refocus preview's engine: light, lens-cover and subject gates, focus choice, vendor render and depth status.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "KyvAlgExport.h"
#include "KyvAlgWrapperParent.h"
#include "KyvPixelFrameData.h"
#include "KyvProfiler.h"
#include "camera_face_t.h"

namespace kyv {

class KyvArcsoftRefocusPreviewWrapper;

// Owned by its wrapper, which it reaches for the In parameters, the owner's
// callbacks and the active-frame-processing flag. init, process and deinit
// run under the engine's lock (the preview thread; deinit at destruction);
// the owner callbacks are made with it held.
class KYV_ALG_EXPORT KyvArcsoftRefocusPreview {
public:
    enum Kyv_bokeh_roi_type_e : int32_t {
        KYV_BOKEH_ROI_NONE = -1,
        KYV_BOKEH_ROI_DEFAULT = 0,
        KYV_BOKEH_ROI_TOUCH = 1,
        KYV_BOKEH_ROI_FACE = 2,
    };
    static constexpr int kVoteFrames = 7;
    static constexpr int kMaxFaces = 32;
    // Vendor answers with a depth status of their own.
    static constexpr int32_t kSubjectTooFar = 65545;
    static constexpr int32_t kSubjectTooNear = 65546;
    static constexpr int32_t kNoDepth = 65547;

    explicit KyvArcsoftRefocusPreview(KyvArcsoftRefocusPreviewWrapper* wrapper);
    ~KyvArcsoftRefocusPreview();
    KyvArcsoftRefocusPreview(const KyvArcsoftRefocusPreview&) = delete;
    KyvArcsoftRefocusPreview& operator=(const KyvArcsoftRefocusPreview&) = delete;

    // 0 (ready, also when it already was), 7 (the vendor's init failed), 11
    // (no vendor table). The values the vendor library has no use for are
    // taken and not kept.
    int32_t init(int previewWidth, int previewHeight, int downsampleRate, int depthEveryN, int disparityPositive,
                 unsigned performanceMask, float disparityOffset, float disparityTooFar, float disparityTooClose,
                 float lowLightLux, std::vector<float> tuningTable, int blurStrength, float blurValue,
                 bool oneDimensionalY, int dualCameraCal, int ispMirrorFlip, bool segmentation, int dualLumaOffset,
                 int sensorDegree, bool calibrationReliable, float faceThreshold, const std::string& libName);
    // 0 (rendered, gated by the effect, or a vendor condition), 2 (a frame is
    // missing, the lens looks covered or there is no single subject), 7 (the
    // calibration was refused or the scene is too dark).
    int32_t process(const sp<KyvPixelFrameData>& colour, const sp<KyvPixelFrameData>& mono,
                    const sp<KyvPixelFrameData>& render, float blurValue, bool chroma, int orientation);
    int32_t deinit();

    // True when the pair looks as if one lens were covered for frames frames
    // in a row.
    bool lensCoverDetection(const uint8_t* colourLuma, int32_t colourStride, int32_t colourWidth,
                            int32_t colourHeight, const uint8_t* monoLuma, int32_t monoStride, int32_t monoWidth,
                            int32_t monoHeight, float mainLux, float auxLux, float tolerance, float frames);
    // The focus point as ratios of the frame (0.5, 0.5 the centre), reported
    // to the owner at timestamp.
    void getFocusRoi(int64_t timestamp, float& x, float& y);
    // Whether the face vote keeps a face as the ROI (see getFocusRoi).
    bool faceROIFromVoting(Kyv_bokeh_roi_type_e type, bool facePresent) const;
    // The face-distance test on the last face used as ROI.
    bool isFaceDistanceValid();
    camera_face_t getLargestCurrentFace() const;
    void setActiveFrameProcessing(bool active);

    // State read by tests.
    int32_t roiType() const { return mRoiType; }
    int32_t lastStatus() const { return mLastStatus; }
    int32_t previewWidth() const { return mPreviewWidth; }
    int32_t previewHeight() const { return mPreviewHeight; }

private:
    void postStatus(int32_t status);
    // The face-distance status: 0 when the smoothed face share passes the
    // threshold, else 3.
    int32_t faceDistanceStatus();
    float voteShare() const;

    std::mutex mLock;
    KyvArcsoftRefocusPreviewWrapper* const mWrapper;
    KyvProfiler mProfiler;
    bool mInitialised = false;
    bool mCalibrationAccepted = false;
    void* mHandle = nullptr;
    int32_t mPreviewWidth = 0;
    int32_t mPreviewHeight = 0;
    int32_t mLastStatus = -1;
    int32_t mRoiType = KYV_BOKEH_ROI_NONE;
    int32_t mPrevFaceX = 0;
    int32_t mPrevFaceY = 0;
    float mLowLightLux = 0.0f;
    uint8_t mFaceVotes[kVoteFrames] = {};
    int32_t mVoteIndex = 0;
    bool mSegmentation = false;
    bool mIsValidScene = true;
    bool mCalibrationReliable = false;
    float mFaceThreshold = 0.0f;
    double mFaceSize = 0.0;  // pixels of the last face used
    float mSmoothedFacePercent = 0.0f;
    int32_t mLensCoverCount = 0;
};

}  // namespace kyv
