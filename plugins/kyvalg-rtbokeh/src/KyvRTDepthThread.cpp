// KyvRTDepthThread: focus choice, down-scaling and the depth engine for each depth frame of the real-time bokeh.
#include "KyvRTDepthThread.h"

#include <algorithm>
#include <cstring>

#include "KyvCvUtils.h"
#include "KyvDebugGlobals.h"
#include "KyvLibQuorinDof.h"
#include "KyvRTBokeh.h"
#include "KyvRTBokehLogBits.h"
#include "KyvSaturatedMath.h"
#include "QuorinDoF.h"

// Turns each posted pair of luma planes into a depth map: it picks a focus point, scales both
// planes down, rectifies the mono one if calibrated and runs the depth engine. A frame travels as
// a message from the poster to this thread, where the handler unpacks it and does all the work.
// Lux, face, touch and snapshot size are read from the owning engine when the frame is handled,
// not when it is posted. The map is published or given back, and the status is reported when it
// changes.
#define LOG_TAG "KYV_DEPTH_THREAD"
#include "KyvLog.h"

namespace kyv {

namespace {

constexpr int kVotes = 7;
// The depth engine's built-in tuning table: 5 rows of 6.
constexpr float kDefaultLut[] = {4.0f,  2.0f,  8.0f,   3.2f,  6.0f,  0.5f, 8.0f,  3.2f,  16.8f, 4.0f,
                                 12.0f, 0.8f,  16.8f,  8.0f,  36.8f, 12.0f, 24.0f, 0.8f, 36.8f, 16.0f,
                                 76.8f, 20.0f, 40.0f,  1.0f,  76.8f, 32.0f, 396.8f, 40.0f, 80.0f, 1.0f};

// Reads the log mask on each call, so the progress lines can be switched while the thread runs.
bool progress() { return (gKyvLogDD.load() & KYV_LOGDD_RT_BOKEH_PROGRESS) != 0; }

}  // namespace

KyvRTDepthThread::KyvRTDepthThread(KyvRTBokeh* engine, int32_t previewWidth, int32_t previewHeight,
                                   float disparityThreshold, float lowLightLux, int32_t dualCameraCal,
                                   int32_t ispMirrorFlip, int32_t downsampleShift, bool segmentation)
    : KyvProcessThread("KyvRTDepthThread", -20),
      mEngine(engine),
      mPreviewWidth(previewWidth),
      mPreviewHeight(previewHeight),
      mDualCameraCal(dualCameraCal),
      mIspMirrorFlip(ispMirrorFlip),
      mShift(std::clamp(downsampleShift, 0, 3)),
      mLowLightLux(lowLightLux),
      mSegmentation(segmentation) {
    QuorinDofFuncTable_t* table = KyvLibQuorinDofContainer::get();
    if (table != nullptr) {
        // The engine is created at the down-scaled size, the same w and h that the frames are
        // scaled to later: shift 1 makes 160x120 of a 320x240 preview.
        mGlue = table->QuorinDepthGlue_create(previewWidth >> mShift, previewHeight >> mShift, 0, mShift == 2);
    }
    if (mGlue == nullptr) {
        KYV_LOGE("%s: no depth engine", "KyvRTDepthThread");
        // The object stays usable without an engine: the setters and rectifyInit() do nothing, and
        // frames are dropped when they are handled.
        return;
    }
    mGlue->setFocusRoi(0.5f, 0.5f);
    mDepthWidth = mGlue->getDepthWidth();
    mDepthHeight = mGlue->getDepthHeight();
    mDepthStep = mGlue->getDepthStep();
    mGlue->setTuning(10.0f, 5.0f, 100.0f);
    KYV_LOGD("%s Depth dimension w %d h %d step %d offset:%f lowLight:%f", "KyvRTDepthThread", mDepthWidth,
             mDepthHeight, mDepthStep, disparityThreshold, lowLightLux);
}

KyvRTDepthThread::~KyvRTDepthThread() {
    // The frame handler uses mGlue, so deinit() has to come before the engine is destroyed.
    deinit();
    QuorinDofFuncTable_t* table = KyvLibQuorinDofContainer::get();
    if (mGlue != nullptr && table != nullptr) table->QuorinDepthGlue_destroy(mGlue);
    mGlue = nullptr;
}

void KyvRTDepthThread::setBokehTuningLut(const std::vector<float>& table) {
    if (mGlue == nullptr) return;
    // The table must be whole rows of 6: 12 floats pass as 2 rows, while 7 floats or none select
    // the 5 default rows.
    if (table.empty() || table.size() % 6 != 0) {
        KYV_LOGD("realtime depth bokeh lut table config invalid, use default tuning Lut");
        mGlue->setBokehTuningLut(kDefaultLut, 5);
        return;
    }
    mGlue->setBokehTuningLut(table.data(), static_cast<int32_t>(table.size() / 6));
}

// This setter and those below pass the value straight on; without an engine it is dropped, not
// kept for later.
void KyvRTDepthThread::setMinDisparityThres(float value) {
    if (mGlue != nullptr) mGlue->setMinDisparityThres(value);
}
void KyvRTDepthThread::setMaxDisparityThres(float value) {
    if (mGlue != nullptr) mGlue->setMaxDisparityThres(value);
}
void KyvRTDepthThread::setDualLumaOffset(int32_t value) {
    if (mGlue != nullptr) mGlue->setDualLumaOffset(value);
}
void KyvRTDepthThread::set1Dy(bool value) {
    if (mGlue != nullptr) mGlue->set1Dy(value);
}
void KyvRTDepthThread::setValidationMode(int32_t value) {
    if (mGlue != nullptr) mGlue->setValidationMode(value);
}
void KyvRTDepthThread::setDisparityLimit(bool enable, bool positive, float limit) {
    if (mGlue != nullptr) mGlue->setDisparityLimit(enable, positive, limit);
}

// For example, 2.0 fills the map with 32; 15.9375 and above end at 255, and negative values at 0.
// Bytes between width and step are left as they are.
void KyvRTDepthThread::setDepthMap(uint8_t* map, int32_t step, int32_t width, int32_t height, float value) {
    if (map == nullptr || width < 1 || height < 1 || step < width) return;
    // Amounts are 1/16 pixels of the map: value pixels of blur everywhere.
    const auto amount = static_cast<uint8_t>(std::clamp(value * 16.0f, 0.0f, 255.0f));
    for (int32_t y = 0; y < height; ++y) std::memset(map + static_cast<size_t>(y) * step, amount, width);
}

void KyvRTDepthThread::rectifyInit(const uint8_t* colourLuma, const std::string& calibration) {
    // Needs an engine and a calibration mode of at least 1. The colour plane is checked for null
    // but its pixels are not read here.
    if (mDualCameraCal < 1 || mGlue == nullptr) return;
    if (colourLuma == nullptr) {
        KYV_LOGE("bayerYbuf null, it should never happen");
        return;
    }
    // The mono plane is rectified at its down-scaled size, step = its width.
    const int32_t w = mPreviewWidth >> mShift, h = mPreviewHeight >> mShift;
    mGlue->rectifyInit(calibration.c_str(), w, h, w, mDualCameraCal == 2, mIspMirrorFlip);
}

// Makes the face focus slow to let go. While it is held (type 2), a face now or 5 of the 7 votes
// keep it (5/7 = 0.71, 4/7 = 0.57), so after seven frames with a face it survives two without one
// and ends on the third. From another type a face must be present now; its own vote, 1/7 = 0.14,
// already passes 0.1.
bool KyvRTDepthThread::faceROIFromVoting(int32_t type, bool present) const {
    int votes = 0;
    for (uint8_t v : mFaceVotes) votes += v;
    const float share = static_cast<float>(votes) / static_cast<float>(kVotes);
    if (type == 2) return present || share >= 0.6f;
    return present && share >= 0.1f;
}

void KyvRTDepthThread::postFrameToProcess(int64_t timestamp, const sp<KyvAdvBuffer>& colourLuma,
                                          const sp<KyvAdvBuffer>& monoLuma) {
    auto msg = sp<KyvMessage>::make(kWhatPreviewFrame, sp<KyvHandler>(this));
    // The handler looks the entries up by these same names, so change both places together.
    msg->setInt64("timestamp", timestamp);
    msg->setObject("bayerYbuf", colourLuma);
    msg->setObject("monoYbuf", monoLuma);
    msg->post();
}

void KyvRTDepthThread::onMessageReceived(const sp<KyvMessage>& msg) {
    if (msg == nullptr || msg->what() != kWhatPreviewFrame || checkCleanupAndAbort(msg)) return;
    int64_t timestamp = 0;
    msg->findInt64("timestamp", &timestamp);
    const sp<KyvAdvBuffer> colour = msg->findObjectAs<KyvAdvBuffer>("bayerYbuf");
    const sp<KyvAdvBuffer> mono = msg->findObjectAs<KyvAdvBuffer>("monoYbuf");
    if (colour == nullptr || mono == nullptr) return;
    handlePreviewFrame(timestamp, colour, mono);
}

void KyvRTDepthThread::handlePreviewFrame(int64_t timestamp, const sp<KyvAdvBuffer>& colourLuma,
                                          const sp<KyvAdvBuffer>& monoLuma) {
    QuorinDofFuncTable_t* table = KyvLibQuorinDofContainer::get();
    QuorinOpenclBuf* buffers = mEngine->buffers();
    // Leaves before a depth map is taken, so there is nothing to give back.
    if (mGlue == nullptr || table == nullptr || buffers == nullptr) return;
    const float lux = mEngine->getAveragedLux();
    // With a limit of 20, a lux of 5 or of exactly 20 is too dark. A lux of -1 counts as bright
    // enough, and a limit of 0 or less turns the check off.
    if (lux <= mLowLightLux && lux != -1.0f && mLowLightLux > 0.0f) {
        KYV_LOGD("%s Too dark for Depthmap lux: %f", "handlePreviewFrame", lux);
        // Reported once per dark stretch; the next engine run with another result reports the
        // change.
        if (mLastStatus.load() != KYV_DEPTH_TOO_DARK) {
            mLastStatus.store(KYV_DEPTH_TOO_DARK);
            mEngine->setActiveFrameProcessing(false);
            mEngine->postCallbackRTDepth(KYV_DEPTH_TOO_DARK);
        }
        // Drops a held face focus: after the dark a face must be present again to regain it. The
        // votes themselves are kept.
        mRoiType = -1;
        mGlue->reset();
        return;
    }
    const camera_face_t face = mEngine->getLargestCurrentFace();
    const bool facePresent = face.id != 0;
    // A ring of the last 7 answers, the newest replacing the oldest. It is filled before the vote
    // is taken below, so the current frame counts.
    if (!mSegmentation) {
        mFaceVotes[mVoteIndex] = facePresent ? 1 : 0;
        mVoteIndex = (mVoteIndex + 1) % kVotes;
    }
    // From here on the map is this function's to hand on: each way out must publish it or give it
    // back.
    uint8_t* map = buffers->takeFreeDepthMap();
    if (map == nullptr) {
        KYV_LOGE("%s Cannot find depthmap openCL buffer", "handlePreviewFrame");
        return;
    }
    int32_t snapshotWidth = 0, snapshotHeight = 0;
    mEngine->getSnapshotDimension(snapshotWidth, snapshotHeight);
    if (snapshotWidth <= 0 || snapshotHeight <= 0) {
        mRoiType = -1;
        buffers->giveBackDepthMap(map);
        return;
    }
    float x = 0.5f, y = 0.5f;
    Kyv_Refocus_Pos_t position;
    position.width = snapshotWidth;
    position.height = snapshotHeight;
    bool pointFromRatio = true;
    Kyv_TEvent_t touch;
    // Order of choice: segmentation forces the centre, then a touch with a non-zero frame size,
    // then a face, then the centre again. The zero check also guards the divisions below.
    if (mSegmentation) {
        mRoiType = 0;
        if (progress()) KYV_LOGD("set DEFAULT_ROI");
    } else if (mEngine->getLatestTouchEvent(touch) && touch.xSize != 0 && touch.ySize != 0) {
        // The touch point within its touch frame (xSize x ySize).
        mRoiType = 1;
        x = static_cast<float>(touch.x) / static_cast<float>(touch.xSize);
        y = static_cast<float>(touch.y) / static_cast<float>(touch.ySize);
        if (progress()) {
            KYV_LOGD("TOUCH_ROI orig x,y %d %d x_ratio %f y_ratio %f", touch.x, touch.y, x, y);
        }
        position.x = touch.x;
        position.y = touch.y;
        position.width = touch.xSize;
        position.height = touch.ySize;
        // A touch is reported in its own frame's coordinates, so the snapshot scaling below must
        // not overwrite it.
        pointFromRatio = false;
    } else if (faceROIFromVoting(mRoiType, facePresent)) {
        // When only the votes hold the focus, the last seen face centre is used again.
        if (facePresent) {
            // The corners come from a capture result: taken without overflow.
            mPrevFaceX = kyvInt32Centre(face.rect[0], face.rect[2]);
            mPrevFaceY = kyvInt32Centre(face.rect[1], face.rect[3]);
        }
        mRoiType = 2;
        if (mPreviewWidth > 0 && mPreviewHeight > 0) {
            // Face corners are taken in preview pixels: a centre of 180 in a width of 320 gives
            // 0.5625. Without a preview size the point stays at 0.5.
            x = static_cast<float>(mPrevFaceX) / static_cast<float>(mPreviewWidth);
            y = static_cast<float>(mPrevFaceY) / static_cast<float>(mPreviewHeight);
        }
        if (progress()) {
            if (facePresent) {
                KYV_LOGD("face roi orig x,y %d %d x_pos %f y_pos %f", mPrevFaceX, mPrevFaceY, x, y);
            } else {
                KYV_LOGD("use prev face x,y %d %d x_pos %f y_pos %f", mPrevFaceX, mPrevFaceY, x, y);
            }
            KYV_LOGD("set face roi type NEW_ROI");
        }
    } else {
        mRoiType = 0;
        if (progress()) KYV_LOGD("set DEFAULT_ROI");
    }
    if (pointFromRatio) {
        // The centre of a 4000x3000 snapshot becomes 2000, 1500.
        position.x = kyvInt32FromDouble(x * static_cast<float>(snapshotWidth));
        position.y = kyvInt32FromDouble(y * static_cast<float>(snapshotHeight));

    }
    mGlue->setFocusRoi(x, y);
    if (progress()) {
        KYV_LOGD("%s: refocus w h %d %d point2D x y %d %d x y %f %f", "handlePreviewFrame", position.width,
                 position.height, position.x, position.y, x, y);
    }
    // Sent before the plane checks and the depth run, so the position is reported even if this
    // frame yields no map.
    mEngine->setRefocusPosition(timestamp, position);

    // The planes' rows are their buffers' stride apart; a plane smaller than
    // the preview (the engine posts none) is not read.
    int32_t colourWidth = 0, colourHeight = 0, colourStride = 0, monoWidth = 0, monoHeight = 0, monoStride = 0;
    colourLuma->get2DParams(colourWidth, colourHeight, colourStride);
    monoLuma->get2DParams(monoWidth, monoHeight, monoStride);
    if (colourWidth < mPreviewWidth || colourHeight < mPreviewHeight || monoWidth < mPreviewWidth ||
        monoHeight < mPreviewHeight) {
        KYV_LOGE("%s: planes %dx%d and %dx%d smaller than the preview %dx%d", "handlePreviewFrame", colourWidth,
                 colourHeight, monoWidth, monoHeight, mPreviewWidth, mPreviewHeight);
        buffers->giveBackDepthMap(map);
        return;
    }
    // Down-scaled planes, step = their width.
    const int32_t w = mPreviewWidth >> mShift, h = mPreviewHeight >> mShift;
    const auto colourBuffer = sp<KyvAdvBuffer>::make(KYV_BUFFER_TYPE_HEAP, static_cast<size_t>(w) * h, 128);
    const auto monoBuffer = sp<KyvAdvBuffer>::make(KYV_BUFFER_TYPE_HEAP, static_cast<size_t>(w) * h, 128);
    KyvAdvBuffer& colourSmall = *colourBuffer;
    KyvAdvBuffer& monoSmall = *monoBuffer;
    if (colourSmall.getData() == nullptr || monoSmall.getData() == nullptr) {
        buffers->giveBackDepthMap(map);
        return;
    }
    if (progress()) KYV_LOGD("%s begin bayer downscaling", "handlePreviewFrame");
    // Shift 3 (320x240 to 40x30) goes through the library's resize, smaller shifts through
    // KyvCvUtils; both read rows at the source stride and write them w apart.
    if (mShift == 3) {
        table->resize_img(colourLuma->getData(), mPreviewWidth, mPreviewHeight, colourStride,
                          colourSmall.getData(), w, h, w);
        table->resize_img(monoLuma->getData(), mPreviewWidth, mPreviewHeight, monoStride, monoSmall.getData(),
                          w, h, w);
    } else {
        KyvCvUtils::scaleDownu8_v2(colourLuma->getData(), mPreviewWidth, mPreviewHeight, colourStride,
                                   colourSmall.getData(), w, h, w);
        KyvCvUtils::scaleDownu8_v2(monoLuma->getData(), mPreviewWidth, mPreviewHeight, monoStride,
                                   monoSmall.getData(), w, h, w);
    }
    if (progress()) KYV_LOGD("%s downscaling complete", "handlePreviewFrame");
    // Must follow the scaling, as rectifyInit() was given the scaled size, and precede the run,
    // which takes this mono plane.
    if (mDualCameraCal >= 1) mGlue->rectify(monoSmall.getData(), w);
    if (progress()) KYV_LOGD("begin run depth downscaled bayer_step:%d depth_step:%d", w, mDepthStep);
    const int32_t result = mGlue->run(colourSmall.getData(), w, monoSmall.getData(), w, map, mDepthStep);
    if (progress()) KYV_LOGD("complete depth running ret %d", result);
    // Counts runs that fail too, not just published maps.
    ++mDepthRuns;
    if (result != 0) {
        buffers->giveBackDepthMap(map);
    } else {
        buffers->publishDepthMap(map, timestamp);
    }
    mBlurScale.store(mGlue->getBlurScale());
    // Only a change is passed on: 0 switches active processing on, other results switch it off,
    // and a repeated result posts nothing.
    if (result != mLastStatus.load()) {
        mLastStatus.store(result);
        mEngine->setActiveFrameProcessing(result == 0);
        mEngine->postCallbackRTDepth(static_cast<DEPTH_ERROR_TYPE>(result));
    }
}

}  // namespace kyv
