// KyvArcsoftRefocusPreview: per-frame gates, focus choice, vendor render and depth status of the refocus preview.
#include "KyvArcsoftRefocusPreview.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "KyvAlgDebugIndex.h"
#include "KyvArcSoftRefocusPreviewLoader.h"
#include "KyvArcsoftRefocusAngle.h"
#include "KyvArcsoftRefocusPreviewWrapper.h"
#include "KyvCvUtils.h"
#include "KyvDebugGlobals.h"

// Drives the vendor refocus library for the live preview. After init has fetched the function
// table and given a new handle its calibration, process takes each colour, mono and render frame
// through gates for effect, input, calibration, light and lens cover, lets getFocusRoi pick a
// focus point, and has the vendor write into the render frame. A status goes to the wrapper when
// it differs from mLastStatus, and the wrapper is told whether processing is active. The methods
// init, process and deinit hold mLock, so the handle cannot go away during a render; the helpers
// that process calls take no lock themselves.
#define LOG_TAG "KyvArcsoftRefocusPreview"
#include "KyvLog.h"
#include "KyvSaturatedMath.h"

namespace kyv {

namespace {

constexpr uint32_t kFormatNv21 = 0x802;
constexpr uint32_t kLogProfiler = KYV_LOGDD_PROFILER;  // stopwatches
constexpr uint32_t kLogRefocus = 0x19;      // gKyvLogDD: refocus positions
constexpr const char* kStopWatch = "KyvArcsoftRefocusPreview process";
constexpr int32_t kDefaultWidth = 1280;
constexpr int32_t kDefaultHeight = 960;

// Wraps a frame in the vendor's image struct without copying pixels: the plane pointers are
// borrowed, so the frame must stay mapped and alive while the struct is in use. Both planes share
// one pitch, because an NV21 chroma row interleaves two samples for every second pixel and so has
// as many bytes as a luma row. The chroma pointer may be null.
ASVLOFFSCREEN imageOf(const sp<KyvPixelFrameData>& frame) {
    ASVLOFFSCREEN image{};
    image.u32PixelArrayFormat = kFormatNv21;
    image.i32Width = frame->getWidth();
    image.i32Height = frame->getHeight();
    image.ppu8Plane[0] = frame->getLumaBuffer()->getData();
    image.ppu8Plane[1] = frame->getChromaBuffer() != nullptr ? frame->getChromaBuffer()->getData() : nullptr;
    image.pi32Pitch[0] = frame->getStride();
    image.pi32Pitch[1] = frame->getStride();
    return image;
}

// Tests frame, buffer and data pointer in that order, so that each test may dereference what the
// one before it has checked.
bool hasLuma(const sp<KyvPixelFrameData>& f) {
    return f != nullptr && f->getLumaBuffer() != nullptr && f->getLumaBuffer()->getData() != nullptr;
}

}  // namespace

// The wrapper owns this object and passes itself in as the back pointer. Processing is reported as
// inactive until a frame has been rendered.
KyvArcsoftRefocusPreview::KyvArcsoftRefocusPreview(KyvArcsoftRefocusPreviewWrapper* wrapper) : mWrapper(wrapper) {
    setActiveFrameProcessing(false);
}

// Does not release mHandle, so deinit has to run before destruction; the wrapper's destructor sees
// to that.
KyvArcsoftRefocusPreview::~KyvArcsoftRefocusPreview() { KYV_LOGAD(KYV_LOGAD_REFOCUS_PREVIEW, "%s", "~KyvArcsoftRefocusPreview"); }

void KyvArcsoftRefocusPreview::setActiveFrameProcessing(bool active) {
    if (mWrapper != nullptr) mWrapper->setActiveFrameProcessing(active);
}

void KyvArcsoftRefocusPreview::postStatus(int32_t status) {
    if (mWrapper != nullptr) mWrapper->postCallbackRTDepth(static_cast<DEPTH_ERROR_TYPE>(status));
}

// Walks from wrapper to interface to input parameters and returns a value-initialised face when a
// link is missing, so the caller needs no null checks.
camera_face_t KyvArcsoftRefocusPreview::getLargestCurrentFace() const {
    const sp<KyvArcsoftRefocusPreviewInParams> in =
            mWrapper != nullptr && mWrapper->getInterface() ? mWrapper->getInterface()->getInParams() : nullptr;
    return in != nullptr ? in->largestFace : camera_face_t{};
}

// Returns 0 on success or when already initialised, 11 when there is no function table and 7 when
// the vendor init fails. Rejected calibration does not fail init: the outcome is kept in
// mCalibrationAccepted, and process then turns frames away with 7.
int32_t KyvArcsoftRefocusPreview::init(int previewWidth, int previewHeight, int /*downsampleRate*/,
                                       int /*depthEveryN*/, int /*disparityPositive*/, unsigned /*performanceMask*/,
                                       float /*disparityOffset*/, float /*disparityTooFar*/,
                                       float /*disparityTooClose*/, float lowLightLux,
                                       std::vector<float> /*tuningTable*/, int /*blurStrength*/,
                                       float /*blurValue*/, bool /*oneDimensionalY*/, int /*dualCameraCal*/,
                                       int /*ispMirrorFlip*/, bool segmentation, int /*dualLumaOffset*/,
                                       int sensorDegree, bool calibrationReliable, float faceThreshold,
                                       const std::string& libName) {
    std::lock_guard<std::mutex> lock(mLock);
    KYV_LOGAD(KYV_LOGAD_REFOCUS_PREVIEW, "%s E", "init");
    KyvArcSoftRefocusPreviewLib::setName(libName);
    ArcSoftRefocusPreviewFunctionTable* table = KyvArcSoftRefocusPreviewLib::get();
    if (table == nullptr) return 11;
    // A live handle keeps the settings it was created with. New sizes, thresholds or a changed
    // segmentation flag take effect only after deinit followed by init.
    if (mInitialised) return 0;
    mPreviewWidth = previewWidth;
    mPreviewHeight = previewHeight;
    mLowLightLux = lowLightLux;
    mSegmentation = segmentation;
    mCalibrationReliable = calibrationReliable;
    mFaceThreshold = faceThreshold;

    const sp<KyvArcsoftRefocusPreviewInParams> in = mWrapper->getInterface()->getInParams();
    // Starts as an empty calibration and zero sizes, which go to the vendor as they are when the
    // input parameters are absent.
    ARC_DCVR_CALI_DATA calibration{nullptr, 0};
    ARC_DCVR_IMAGE_INFO info{0, 0, 0, 0};
    if (in != nullptr) {
        if (in->calibration != nullptr && in->calibration->getData() != nullptr) {
            calibration.pCalibData = in->calibration->getData();
            calibration.i32CalibDataSize = static_cast<int32_t>(in->calibration->getSize());
        }
        info = ARC_DCVR_IMAGE_INFO{static_cast<int32_t>(in->snapshotWidth), static_cast<int32_t>(in->snapshotHeight),
                                   static_cast<int32_t>(in->altSnapshotWidth),
                                   static_cast<int32_t>(in->altSnapshotHeight)};
    }
    const MRESULT rc = table->ARC_DCVR_Init(&mHandle, segmentation ? 1 : 0);
    // mInitialised is still false on this path, so a later init tries again.
    if (rc != MOK) {
        KYV_LOGE("Error ARC_DCVR_Init failed %ld", static_cast<long>(rc));
        setActiveFrameProcessing(false);
        return 7;
    }
    mCalibrationAccepted = table->ARC_DCVR_SetCaliData(mHandle, &calibration) == MOK;
    table->ARC_DCVR_SetCameraImageInfo(mHandle, &info);
    table->ARC_DCVR_SetImageDegree(mHandle, sensorDegree);
    mInitialised = true;
    return 0;
}

// May be called repeatedly or without a successful init, as a null mHandle skips the vendor call.
// The handle is cleared even when there is no table, and process refuses frames while it is null.
int32_t KyvArcsoftRefocusPreview::deinit() {
    std::lock_guard<std::mutex> lock(mLock);
    KYV_LOGAD(KYV_LOGAD_REFOCUS_PREVIEW, "%s E", "deinit");
    if (mHandle != nullptr) {
        ArcSoftRefocusPreviewFunctionTable* table = KyvArcSoftRefocusPreviewLib::get();
        if (table != nullptr) table->ARC_DCVR_Uninit(&mHandle);
    }
    mHandle = nullptr;
    mInitialised = false;
    KYV_LOGAD(KYV_LOGAD_REFOCUS_PREVIEW, "%s X", "deinit");
    return 0;
}

// Counts successive frames in which the two cameras disagree in brightness and reports a cover
// once the count reaches frames. Means of 120 and 90 give a ratio of 30 / 255 = 0.118; with
// tolerance 25 the limit is 0.098, so the frame counts, and with frames at 3 the third in a row
// returns true. The count goes on growing, so the result stays true until one frame is within the
// limit.
bool KyvArcsoftRefocusPreview::lensCoverDetection(const uint8_t* colourLuma, int32_t colourStride,
                                                  int32_t colourWidth, int32_t colourHeight, const uint8_t* monoLuma,
                                                  int32_t monoStride, int32_t monoWidth, int32_t monoHeight,
                                                  float mainLux, float auxLux, float tolerance, float frames) {
    float colourMean = 0.0f, monoMean = 0.0f;
    KyvCvUtils::averageu8(colourLuma, static_cast<uint32_t>(colourWidth), static_cast<uint32_t>(colourHeight),
                          static_cast<uint32_t>(colourStride), &colourMean);
    KyvCvUtils::averageu8(monoLuma, static_cast<uint32_t>(monoWidth), static_cast<uint32_t>(monoHeight),
                          static_cast<uint32_t>(monoStride), &monoMean);
    float delta = std::fabs(colourMean - monoMean);
    float divisor = 255.0f;
    // Nearly equal image means tell nothing, so the light readings are compared instead, relative
    // to the main one: 100 against 40 gives 60 / 100 = 0.6. The divisor falls back to the
    // auxiliary reading when the main one is zero, and to 255 when both are, which avoids a
    // division by zero.
    if (delta < 0.01f) {
        delta = std::fabs(mainLux - auxLux);
        divisor = mainLux != 0.0f ? std::fabs(mainLux) : (auxLux != 0.0f ? std::fabs(auxLux) : 255.0f);
    }
    const float ratio = delta / divisor;
    const float limit = tolerance / 255.0f;
    KYV_LOGAD(KYV_LOGAD_REFOCUS_PREVIEW, "current mean_delta:%.2f percentageThres:%.2f", ratio, limit);
    if (ratio > limit) {
        ++mLensCoverCount;
        return static_cast<float>(mLensCoverCount) >= frames;
    }
    mLensCoverCount = 0;
    return false;
}

// The divisor is the whole window, kVoteFrames, however many frames have been seen so far.
float KyvArcsoftRefocusPreview::voteShare() const {
    int votes = 0;
    for (uint8_t v : mFaceVotes) votes += v == 1 ? 1 : 0;
    return static_cast<float>(votes) / static_cast<float>(kVoteFrames);
}

// Keeps the focus from jumping when a face flickers in and out of detection. A visible face is
// taken at once if the focus is already on a face; otherwise it needs a share of at least 0.1.
// With no face visible, the last face point is kept while the share is above roughly 0.1: a share
// of 0.25 gives 0.75, below 0.9, and keeps it, while 0.05 gives 0.95 and drops it.
bool KyvArcsoftRefocusPreview::faceROIFromVoting(Kyv_bokeh_roi_type_e type, bool facePresent) const {
    const float share = voteShare();
    if (facePresent) return type == KYV_BOKEH_ROI_FACE || share >= 0.1f;
    return 1.0f - share < 0.9f;
}

// Sets x and y as fractions, trying touch, current face, last face and centre in that order, and
// reports the point in pixels to the wrapper. The wrapper, its interface and the input parameters
// must exist. It also leaves state for the rest of process: mRoiType tells whether a segmentation
// scene without reliable calibration has a subject, and mFaceSize feeds faceDistanceStatus.
void KyvArcsoftRefocusPreview::getFocusRoi(int64_t timestamp, float& x, float& y) {
    KYV_LOGAD(KYV_LOGAD_REFOCUS_PREVIEW, "%s E", "getFocusRoi");
    const sp<KyvArcsoftRefocusPreviewInParams> in = mWrapper->getInterface()->getInParams();
    const camera_face_t face = in->largestFace;
    const bool facePresent = face.id != 0;
    // The vote is stored before a share is computed, so the current frame counts in its own
    // decision, and it is cast even when a touch wins. The index wraps round, so new votes
    // overwrite the oldest.
    mFaceVotes[mVoteIndex] = facePresent ? 1 : 0;
    mVoteIndex = mVoteIndex >= kVoteFrames - 1 ? 0 : mVoteIndex + 1;
    x = 0.5f;
    y = 0.5f;
    int32_t pointX = 0, pointY = 0, frameWidth = 0, frameHeight = 0;
    const Kyv_TEvent_t touch = in->touch;
    // The size tests prevent a division by zero, and a zero timestamp counts as no touch. With
    // segmentation on, touch is passed over and the face choice below applies. A touch at 540 on a
    // width of 1080 gives x = 0.5.
    if (touch.ySize != 0 && touch.xSize != 0 && touch.timestamp != 0 && !mSegmentation) {
        x = static_cast<float>(touch.x) / static_cast<float>(touch.xSize);
        y = static_cast<float>(touch.y) / static_cast<float>(touch.ySize);
        mRoiType = KYV_BOKEH_ROI_TOUCH;
        KYV_LOGAD(KYV_LOGAD_REFOCUS_PREVIEW, "%s: TOUCH_ROI orig x,y %d %d x_ratio %f y_ratio %f", "getFocusRoi", touch.x, touch.y,
                  x, y);
        pointX = touch.x;
        pointY = touch.y;
        frameWidth = touch.xSize;
        frameHeight = touch.ySize;
    } else {
        // Without a preview size the face cannot be placed: the centre.
        const bool sized = mPreviewWidth > 0 && mPreviewHeight > 0;
        const bool useFace = facePresent && faceROIFromVoting(static_cast<Kyv_bokeh_roi_type_e>(mRoiType), true);
        const bool usePrevious = !facePresent && faceROIFromVoting(static_cast<Kyv_bokeh_roi_type_e>(mRoiType), false);
        if (useFace) {
            // The corners come from a capture result: the centre and the area
            // taken without overflow (the area in double, exact below 2^53).
            const int32_t cx = kyvInt32Centre(face.rect[0], face.rect[2]);
            const int32_t cy = kyvInt32Centre(face.rect[1], face.rect[3]);
            if (sized) {
                x = static_cast<float>(cx) / static_cast<float>(mPreviewWidth);
                y = static_cast<float>(cy) / static_cast<float>(mPreviewHeight);
            }
            mRoiType = KYV_BOKEH_ROI_FACE;
            // Kept in preview pixels for frames in which the face is lost; mFaceSize likewise
            // holds its last value then.
            mPrevFaceX = cx;
            mPrevFaceY = cy;
            mFaceSize = static_cast<double>(static_cast<int64_t>(face.rect[3]) - face.rect[1]) *
                        static_cast<double>(static_cast<int64_t>(face.rect[2]) - face.rect[0]);
            KYV_LOGAD(KYV_LOGAD_REFOCUS_PREVIEW, "face roi orig x,y %d %d                        x_pos %f y_pos %f", cx, cy, x, y);
            KYV_LOGAD(KYV_LOGAD_REFOCUS_PREVIEW, "set face roi type NEW_ROI");
        } else if (usePrevious) {
            // mRoiType is left as it was, so a focus that was on a face still counts as a face
            // while detection drops out.
            if (sized) {
                x = static_cast<float>(mPrevFaceX) / static_cast<float>(mPreviewWidth);
                y = static_cast<float>(mPrevFaceY) / static_cast<float>(mPreviewHeight);
            }
            KYV_LOGAD(KYV_LOGAD_REFOCUS_PREVIEW, "use prev face x,y %d %d                        x_pos %f y_pos %f", mPrevFaceX,
                      mPrevFaceY, x, y);
            KYV_LOGAD(KYV_LOGAD_REFOCUS_PREVIEW, "set face roi type NEW_ROI");
        } else {
            mRoiType = KYV_BOKEH_ROI_DEFAULT;
            KYV_LOGAD(KYV_LOGAD_REFOCUS_PREVIEW, "set DEFAULT_ROI");
        }
        // The fractions come from preview pixels and are scaled here to the snapshot: a face
        // centre at 320 in a 1280 wide preview gives 0.25, which in a 4000 wide snapshot is pointX
        // 1000.
        frameWidth = static_cast<int32_t>(in->snapshotWidth);
        frameHeight = static_cast<int32_t>(in->snapshotHeight);
        pointX = kyvInt32FromDouble(x * static_cast<float>(frameWidth));
        pointY = kyvInt32FromDouble(y * static_cast<float>(frameHeight));

    }
    if ((gKyvLogDD.load() & kLogRefocus) != 0) {
        KYV_LOGD("%s: refocus w h %d %d point2D x y %d %d x y %f %f", "getFocusRoi", frameWidth, frameHeight, pointX,
                 pointY, x, y);
    }
    Kyv_Refocus_Pos_t position;
    position.valid = 0;
    position.x = pointX;
    position.y = pointY;
    position.width = frameWidth;
    position.height = frameHeight;
    mWrapper->setRefocusPosition(timestamp, position);
    KYV_LOGAD(KYV_LOGAD_REFOCUS_PREVIEW, "%s X", "getFocusRoi");
}

// Judges by its share of the preview whether the face is large enough: 0 if so, 3 if not. A
// 320x240 face in a 1280x960 preview covers 6.25 percent; from an average of 0 the smoothed value
// becomes 4.375, then 5.6875 on the next call. Each call moves the average, so extra calls,
// including those through isFaceDistanceValid, give the same face more weight.
int32_t KyvArcsoftRefocusPreview::faceDistanceStatus() {
    // The defaults prevent a division by zero and are stored in the members, so getFocusRoi also
    // places later faces by them.
    if (mPreviewWidth == 0) mPreviewWidth = kDefaultWidth;
    if (mPreviewHeight == 0) mPreviewHeight = kDefaultHeight;
    const int32_t w = mPreviewWidth, h = mPreviewHeight;
    const float area = static_cast<float>(w * h);
    const float percentage = static_cast<float>(mFaceSize) / area * 100.0f;
    mSmoothedFacePercent = mSmoothedFacePercent * 0.3f + percentage * 0.7f;
    // The threshold is meant for 1280x960 and grows as the preview shrinks: at 640x480 sizeRatio
    // is 4, so an mFaceThreshold of 2 becomes 8 percent.
    const float sizeRatio = static_cast<float>(kDefaultWidth * kDefaultHeight) / area;
    const float threshold = mFaceThreshold * sizeRatio;
    KYV_LOGAD(KYV_LOGAD_REFOCUS_PREVIEW,
              "w/h %d %d sizeRatio:%4.2f percentage:%4.2ffaceCloseThres:%4.2f faceThres:%4.2f finalFacePercent:%4.2f",
              w, h, sizeRatio, percentage, threshold, mFaceThreshold, mSmoothedFacePercent);
    return mSmoothedFacePercent > threshold ? 0 : 3;
}

bool KyvArcsoftRefocusPreview::isFaceDistanceValid() { return faceDistanceStatus() == 0; }

// Returns 0 when no effect is wanted or the render stage is completed, 2 for missing buffers, a
// covered lens or an unfit scene, and 7 for rejected calibration, a missing table or handle, or
// low light. The vendor's own result does not change the return value.
int32_t KyvArcsoftRefocusPreview::process(const sp<KyvPixelFrameData>& colour, const sp<KyvPixelFrameData>& mono,
                                          const sp<KyvPixelFrameData>& render, float blurValue, bool chroma,
                                          int orientation) {
    std::lock_guard<std::mutex> lock(mLock);
    KYV_LOGAD(KYV_LOGAD_REFOCUS_PREVIEW, "%s E", "process");
    // Comes before the input checks, so missing buffers are no error while no effect is wanted.
    if (!chroma && blurValue == 0.0f && !mSegmentation) {
        setActiveFrameProcessing(false);
        return 0;
    }
    if (!hasLuma(mono)) {
        KYV_LOGE("%s monoFrameData input NULL", "process");
        return 2;
    }
    if (!hasLuma(colour)) {
        KYV_LOGE("%s bayerFrameData input NULL", "process");
        return 2;
    }
    if (!hasLuma(render) || render->getChromaBuffer() == nullptr || render->getChromaBuffer()->getData() == nullptr) {
        KYV_LOGE("%s renderFrameData input NULL", "process");
        return 2;
    }
    ArcSoftRefocusPreviewFunctionTable* table = KyvArcSoftRefocusPreviewLib::get();
    // The null handle test also stops frames that arrive before init or after deinit.
    if (!mCalibrationAccepted || table == nullptr || mHandle == nullptr) {
        mRoiType = KYV_BOKEH_ROI_NONE;
        setActiveFrameProcessing(false);
        KYV_LOGE("Incorrect calibration set");
        return 7;
    }
    const sp<KyvArcsoftRefocusPreviewInParams> in = mWrapper->getInterface()->getInParams();
    const float lux = in->averagedLux;
    // A limit of zero or less switches this gate off, and a lux of exactly -1 passes it. With a
    // limit of 10, a lux of 10 is still too dark.
    if (lux <= mLowLightLux && lux != -1.0f && mLowLightLux > 0.0f) {
        KYV_LOGAD(KYV_LOGAD_REFOCUS_PREVIEW, "%s Too dark for Depthmap lux: %f", "process", lux);
        if (mLastStatus != KYV_DEPTH_TOO_DARK) {
            mLastStatus = KYV_DEPTH_TOO_DARK;
            // Lets an unfit segmentation scene be posted again after the dark spell. Were the flag
            // left false, the scene check below would see no change and the last status sent would
            // remain the dark one.
            mIsValidScene = true;
            postStatus(KYV_DEPTH_TOO_DARK);
        }
        mRoiType = KYV_BOKEH_ROI_NONE;
        setActiveFrameProcessing(false);
        return 7;
    }

    mProfiler.startClock(kStopWatch);
    // The buffers are mapped before imageOf copies their raw plane pointers.
    colour->checkAndMapBuffers();
    mono->checkAndMapBuffers();
    render->checkAndMapBuffers();
    const ASVLOFFSCREEN colourImage = imageOf(colour), monoImage = imageOf(mono);
    ASVLOFFSCREEN renderImage = imageOf(render);

    const Kyv_RefocusPreview_Config_t* config = in->config.get();
    const float tolerance = config != nullptr ? config->lensCoverTolerance : 0.0f;
    const float frames = config != nullptr ? config->lensCoverFrames : 0.0f;
    // Frames stopped by an earlier gate do not get here, so they neither raise nor clear the lens
    // cover count.
    if (lensCoverDetection(colourImage.ppu8Plane[0], colourImage.pi32Pitch[0], colourImage.i32Width,
                           colourImage.i32Height, monoImage.ppu8Plane[0], monoImage.pi32Pitch[0], monoImage.i32Width,
                           monoImage.i32Height, in->mainLux, in->auxLux, tolerance, frames)) {
        if (mLastStatus != KYV_DEPTH_LENS_COVERED) {
            mLastStatus = KYV_DEPTH_LENS_COVERED;
            mIsValidScene = true;
            postStatus(KYV_DEPTH_LENS_COVERED);
        }
        setActiveFrameProcessing(false);
        return 2;
    }

    float fx = 0.5f, fy = 0.5f;
    getFocusRoi(colour->getTimestamp(), fx, fy);
    ARC_DCVR_REFOCUS_PARAM refocus{};
    // Scaled to the colour frame, unlike the position sent to the wrapper, which is in snapshot or
    // touch coordinates: 0.25 of a 1280 wide frame is 320.
    refocus.ptFocus = MPOINT{kyvInt32FromDouble(fx * static_cast<float>(colourImage.i32Width)),
                             kyvInt32FromDouble(fy * static_cast<float>(colourImage.i32Height))};
    // The blur value is the document's level mapping (any float).
    refocus.i32BlurIntensity = kyvInt32FromDouble(blurValue * 100.0f);
    refocus.i32Reserved[0] = 0;
    refocus.i32Reserved[1] = 1;
    refocus.i32Reserved[2] = 0;

    // The vendor takes at most kMaxFaces faces; the rest are left out.
    const std::vector<camera_face_t> faces = in->faces;
    // The vendor struct points at these stack arrays, so they must outlive the vendor call below.
    MRECT rects[kMaxFaces] = {};
    int32_t angles[kMaxFaces] = {};
    const size_t passed = std::min(faces.size(), static_cast<size_t>(kMaxFaces));
    const int32_t code = arcsoftRefocusAngleCode(orientation);
    for (size_t i = 0; i < passed; ++i) {
        rects[i] = MRECT{faces[i].rect[0], faces[i].rect[1], faces[i].rect[2], faces[i].rect[3]};
        angles[i] = code;
        KYV_LOGAD(KYV_LOGAD_REFOCUS_PREVIEW, "%s device orientation :%d angle:%d", "process", orientation, code);
    }
    refocus.prtFaces = rects;
    refocus.pi32FaceAngles = angles;
    refocus.i32FacesNum = static_cast<int32_t>(passed);

    // With reliable calibration, segmentation needs exactly one face, counted over the full list
    // and not the capped one. A change is posted once; while the scene stays unfit, frames return
    // 2 without another post.
    if (mSegmentation && mCalibrationReliable) {
        const bool valid = faces.size() == 1;
        if (valid != mIsValidScene) {
            KYV_LOGAD(KYV_LOGAD_REFOCUS_PREVIEW, "%s curSceneValidness:%d mIsValidScene:%d face_num:%zu", "process", valid ? 1 : 0,
                      mIsValidScene ? 1 : 0, faces.size());
            mIsValidScene = valid;
            // Forgets the last status, so that the next render posts its own even if it equals the
            // one sent before the scene changed.
            mLastStatus = -1;
            if (valid) {
                postStatus(KYV_DEPTH_SCENE_VALID);
            } else {
                postStatus(KYV_DEPTH_NO_VALID_SUBJECT);
                setActiveFrameProcessing(false);
                return 2;
            }
        } else if (!valid) {
            setActiveFrameProcessing(false);
            return 2;
        }
    }

    // 100 / zoom only for a zoom that makes sense; the value is bounded.
    const float zoom = in->zoomRatio;
    // NaN, infinite, zero and negative zooms skip the call. Zoom 2 gives 50 and zoom 0.5 gives
    // 200; a tiny zoom is capped at the uint32_t maximum, because converting a larger double is
    // undefined behaviour.
    if (std::isfinite(zoom) && zoom > 0.0f) {
        const double distance = std::min(100.0 / zoom, static_cast<double>(std::numeric_limits<uint32_t>::max()));
        table->ARC_DCVR_SetDistanceParam(mHandle, static_cast<uint32_t>(distance));
    }

    int32_t status = 0;
    MRESULT r = MOK;
    // The vendor judges depth when segmentation is off or calibration is reliable. What remains is
    // segmentation without reliable calibration, where a face focus is required before the vendor
    // is called and the face size then stands in for a distance measure.
    if (!mSegmentation || mCalibrationReliable) {
        r = table->ARC_DCVR_Process(mHandle, &colourImage, &monoImage, &renderImage, &refocus);
        // Codes in this range become a status and are then folded into kNoDepth, so the check at
        // the end meets a single value for them. For a result outside the range the status stays
        // 0.
        if (mCalibrationReliable && r >= kSubjectTooFar && r <= kNoDepth) {
            status = r - 65542;
            r = kNoDepth;
        }
    } else if (mRoiType != KYV_BOKEH_ROI_FACE) {
        status = KYV_DEPTH_NO_VALID_SUBJECT;
        r = kNoDepth;
    } else {
        r = table->ARC_DCVR_Process(mHandle, &colourImage, &monoImage, &renderImage, &refocus);
        status = r == kNoDepth ? static_cast<int32_t>(KYV_DEPTH_DISTANCE_5) : faceDistanceStatus();
    }
    if (status != mLastStatus) {
        mLastStatus = status;
        postStatus(status);
    }
    // The decision rests on r and not on status: a face that is too small gives status 3, yet the
    // frame stays active if the vendor returned MOK. With neither segmentation nor reliable
    // calibration, r is not considered and the frame is marked as processed.
    if (r != MOK && (mCalibrationReliable || mSegmentation)) {
        setActiveFrameProcessing(false);
    } else {
        setActiveFrameProcessing(true);
        render->setProcessedEvents(1);
    }
    mProfiler.stopClock(kStopWatch);
    if ((gKyvLogDD.load() & kLogProfiler) != 0) mProfiler.logStopWatch();
    KYV_LOGAD(KYV_LOGAD_REFOCUS_PREVIEW, "%s X", "process");
    return 0;
}

}  // namespace kyv
