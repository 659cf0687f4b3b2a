// KyvBSDepthEffectWrapperImpl: engine start, scaling, packing, the bokeh shot, the depth blob and the Out parameters.
//
// Runs on the owner's capture thread. prepare starts libDepthBokehEffect with
// the tuning file and calibration; process renders the bokeh into output 2 and,
// in still mode, builds the depth blob; the Out parameters are cleared at the
// start of each process and filled once the disparity could be read.
#include "KyvBSDepthEffectWrapperImpl.h"

#include <climits>
#include <cstring>
#include <sstream>
#include <vector>

#include "KyvBufferTypes.h"
#include "KyvSaturatedMath.h"
#include "KyvUtils.h"

// Renders a bokeh shot from a primary and an auxiliary frame through the vendor's dbe2 calls and
// hands out the disparity behind it. The engine started by prepare is what process works on, so
// prepare must have succeeded first. initAlg and bokeh fill the shared refocus parameters,
// getDepthMap puts them at the head of the depth blob, and process publishes that blob. The vendor
// gets raw pointers, so the frames, packed buffers, calibration and path behind them are kept
// alive here. Cancellation is polled between the long steps.
#define LOG_TAG "KyvBSDepthEffectWrapper"
#include "KyvLog.h"

namespace kyv {

namespace {

constexpr int32_t kDebugIndex = 26;  // depth-effect bokeh
constexpr int32_t kDepthFrameType = 10;
// The level given to dbe2BokehImage: 32 for preview, 128 for still shots.
constexpr int32_t kPreviewLevel = 32;
constexpr int32_t kStillLevel = 128;
constexpr int32_t kPreviewCycle = 31;
constexpr size_t kAlignment = 16;

constexpr const char* kProcessClock = "process-BSDepth";
constexpr const char* kBokehClock = "bokeh-BS";
constexpr const char* kPrepareClock = "BS-dbe2PrepareComputation";
constexpr const char* kRenderClock = "BS-dbe2BokehImage";

// Copies the description, not the pixels: the buffer behind d must outlive the vendor calls that
// get this image. Focus and f-number have no place in it and go to the render call as arguments.
tagdbeImage imageOf(const KyvBSDepthEffectWrapperImpl::BokehOneData& d) {
    tagdbeImage i{};
    i.data = d.buffer;
    i.length = d.data_len;
    i.width = d.width;
    i.height = d.height;
    i.format = d.fmt;
    i.stride = d.y_stride;
    i.lumaRows = d.y_height_stride;
    i.expTime = d.exp_time;
    i.iso = d.iso;
    i.dac = d.dac_val;
    return i;
}

}  // namespace

void KyvBSDepthEffectWrapperImpl::BokehOneData::printBokehOneData(const char* name) const {
    std::ostringstream s;
    s << " BokehOneData: " << " dac_val " << dac_val << " focus_x " << focus_x << " focus_y " << focus_y
      << " fnumber " << fnumber << " exp_time " << exp_time << " iso " << iso << " buffer: " << " data_len "
      << data_len << " width " << width << " height " << height << " y_stride " << y_stride << " fmt " << fmt
      << " y_height_stride " << y_height_stride;
    KYV_LOGAD(kDebugIndex, "%s:%s", name, s.str().c_str());
}

KyvBSDepthEffectWrapperImpl::KyvBSDepthEffectWrapperImpl(KyvAlgWrapperParent* parent,
                                                         sp<KyvBSDepthEffectInterface> interface)
    : KyvBSDepthEffectWrapper(parent, std::move(interface)) {
    // The minimum of one input frame is applied by prepare to the main and the alternate list
    // separately, so one frame of each camera is needed.
    mAlgStatusMeta.statusName = "BSDepth";
    mMinInputFrames = 1;
    mMinOutputFrames = 1;
    setLogTag(LOG_TAG);
}

// Releases the engine even if the owner never called uninit.
KyvBSDepthEffectWrapperImpl::~KyvBSDepthEffectWrapperImpl() { uninit(); }

// May be called repeatedly: the flag is set only after a successful dbe2Init, so the engine is
// released once and a handle that was never opened is not passed on.
void KyvBSDepthEffectWrapperImpl::uninit() {
    if (mInitialised) dbe2Release(mHandle);
    mInitialised = false;
    mHandle = -1;
}

const char* KyvBSDepthEffectWrapperImpl::translateAlgSpecificError(uint32_t code) {
    return KyvAlgorithmWrapperBase::translateAlgSpecificError(code);
}

// Starts nothing, because the engine needs the frame sizes, which prepare takes from the input
// frames.
KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvBSDepthEffectWrapperImpl::init() {
    if (isCanceled()) {
        KYV_LOGD("%s: algorithm canceled", __func__);
        return KYV_ALG_CANCELLED;
    }
    return KYV_ALG_SUCCESS;
}

// Takes calibration and mode from the In parameters and starts the engine for the sizes of the
// first two frames. Apart from cancellation, each failure returns the same frame-count status
// whatever its cause, so the log is the place to look for the reason.
KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvBSDepthEffectWrapperImpl::prepare() {
    KYV_LOGAD(kDebugIndex, "%s: E", __func__);
    if (isCanceled()) {
        KYV_LOGD("%s: algorithm canceled", __func__);
        return KYV_ALG_CANCELLED;
    }
    // The sizes are tested before the first elements are touched; the order of these conditions
    // matters.
    if (mInputFrames.size() < static_cast<size_t>(mMinInputFrames) ||
        mAltInputFrames.size() < static_cast<size_t>(mMinInputFrames) || mInputFrames[0] == nullptr ||
        mAltInputFrames[0] == nullptr) {
        KYV_LOGE("%s: No input images", __func__);
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    const sp<KyvBSDepthEffectWrapperParams> in = mInterface ? mInterface->getInParams() : nullptr;
    if (in == nullptr) {
        KYV_LOGE("%s: init failed", __func__);
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    // One factor above 1 is enough: 1.5 by 1.0 scales, while 0.5 by 1.0 does not. The flag is kept
    // in the In parameters, where process reads it, so factors changed after prepare do not switch
    // scaling on or off.
    in->scalingActive = in->imageScaleFactorW > 1.0f || in->imageScaleFactorH > 1.0f ? 1 : 0;
    const sp<KyvPixelFrameData>& primary = mInputFrames[0];
    const sp<KyvPixelFrameData>& aux = mAltInputFrames[0];
    if (primary->checkAndMapBuffers() != 0 || aux->checkAndMapBuffers() != 0) {
        KYV_LOGE("%s: init failed", __func__);
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    KYV_LOGAD(kDebugIndex, "%s: %s", __func__, in->toString().c_str());
    // Held as a member because the init record points into these bytes.
    mOtp = in->calibrationData;
    mMode = in->mode;
    // The refocus parameters carry at most 1024 calibration bytes.
    if (mOtp != nullptr && mOtp->getSize() > BSTRefocusParam::kMaxCalibration) {
        KYV_LOGE("%s: calibration data of %zu bytes exceeds %zu", __func__, mOtp->getSize(),
                 BSTRefocusParam::kMaxCalibration);
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    // Missing calibration passes the check above and is refused by initAlg. The engine is started
    // with the full frame sizes, also when process will later scale the primary down.
    if (initAlg(in->configFile, primary->getWidth(), primary->getHeight(), aux->getWidth(), aux->getHeight(),
                in->sensorOrientation, in->PrimDistortion, in->AuxDistortion) != 0) {
        KYV_LOGE("%s: init failed", __func__);
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    KYV_LOGAD(kDebugIndex, "%s: X", __func__);
    return KYV_ALG_SUCCESS;
}

// Starts the engine and returns 0, or -1 on failure. Missing calibration is refused before uninit
// and leaves an earlier engine running; a bad mode or a failed dbe2Init comes after it and leaves
// no engine.
int32_t KyvBSDepthEffectWrapperImpl::initAlg(const std::string& configFile, int32_t primaryWidth,
                                             int32_t primaryHeight, int32_t auxWidth, int32_t auxHeight,
                                             int32_t sensorOrientation, int32_t primDistortion,
                                             int32_t auxDistortion) {
    KYV_LOGAD(kDebugIndex,
              "%s: primWidth=%d, primHeight=%d, auxWidth=%d, auxHeight=%d, sensorOrientation=%d ,primDistortionScale=%d, "
              "auxDistortionScale=%d",
              __func__, primaryWidth, primaryHeight, auxWidth, auxHeight, sensorOrientation, primDistortion,
              auxDistortion);
    if (mOtp == nullptr || mOtp->getData() == nullptr || mOtp->getSize() == 0) {
        KYV_LOGE("%s: Cannot find calibration data", __func__);
        return -1;
    }
    // A second prepare starts a new engine: the earlier one goes first.
    uninit();
    // Copied into a member because the init record keeps only the raw pointer from c_str().
    mConfigPath = configFile;
    // Reset as a whole, so that no field of an earlier start survives.
    mInitRecord = tagdbeInitParam{};
    mInitRecord.configPath = mConfigPath.c_str();
    mInitRecord.primaryWidth = primaryWidth;
    mInitRecord.primaryHeight = primaryHeight;
    mInitRecord.auxWidth = auxWidth;
    mInitRecord.auxHeight = auxHeight;
    if (mMode != 0 && mMode != 1) {
        KYV_LOGE("%s: Invalid mode of operation (%d)", __func__, mMode);
        return -1;
    }
    mInitRecord.mode = mMode;
    // The flag mirrors the mode: mode 0 gives 1, mode 1 gives 0.
    mInitRecord.previewFlag = mMode == 0 ? 1 : 0;
    mInitRecord.otp = mOtp->getData();
    mInitRecord.otpLength = static_cast<int32_t>(mOtp->getSize());
    mInitRecord.one = 1;
    mInitRecord.primaryDistortion = primDistortion;
    mInitRecord.auxDistortion = auxDistortion;
    // The first calibration byte is printed as a character; the check for empty data at the top is
    // what makes that read valid.
    KYV_LOGAD(kDebugIndex, "Version %d CfgVersion %d Mode = %d otplen = %zu otp ver %c cfg:%s",
              static_cast<int>(dbe2GetVersion()), static_cast<int>(dbe2GetCfgVersion(mHandle)), mMode, mOtp->getSize(),
              static_cast<char>(mOtp->getData()[0]), mConfigPath.c_str());
    const int32_t rc = dbe2Init(&mInitRecord, &mHandle);
    // mInitialised stays false here, which makes bokeh, getDepthInfo and getDepthMap8 refuse to
    // call the vendor later.
    if (rc != 0) {
        KYV_LOGE("%s: ### Bokeh error dbe2Init #### %d", __func__, rc);
        return -1;
    }
    mInitialised = true;
    // These fields hold for as long as the engine runs; those that change with each shot are set
    // in bokeh. Both sets must be in place before getDepthMap flattens them.
    mRefocus.orientation = static_cast<uint8_t>(sensorOrientation);
    mRefocus.mainWidth = static_cast<uint16_t>(primaryWidth);
    mRefocus.mainHeight = static_cast<uint16_t>(primaryHeight);
    mRefocus.auxWidth = static_cast<uint16_t>(auxWidth);
    mRefocus.auxHeight = static_cast<uint16_t>(auxHeight);
    mRefocus.mainDistortion = static_cast<uint8_t>(primDistortion);
    mRefocus.auxDistortion = static_cast<uint8_t>(auxDistortion);
    // The result can be ignored: prepare has refused more than 1024 bytes, and null data was
    // refused above.
    mRefocus.setCalibration(mOtp->getData(), mOtp->getSize());
    KYV_LOGAD(kDebugIndex, "configPath=%s, Resolution (%d %d %d %d), sensorO=%d, mainD=%d, auxD=%d", mConfigPath.c_str(),
              primaryWidth, primaryHeight, auxWidth, auxHeight, sensorOrientation, primDistortion, auxDistortion);
    return 0;
}

// Copies a frame without its row padding into one buffer, luma first and interleaved chroma behind
// it. A 640x480 frame with stride 704 becomes 460800 bytes with the chroma at offset 307200. Gives
// null when the buffer cannot be allocated; the planes must be mapped already, and both are read
// at the frame's one stride.
sp<KyvAdvBuffer> KyvBSDepthEffectWrapperImpl::packYUVBuffers(const sp<KyvPixelFrameData>& frame) {
    const int32_t w = frame->getWidth(), h = frame->getHeight(), s = frame->getStride();
    auto buffer = sp<KyvAdvBuffer>::make(KYV_BUFFER_TYPE_SCRATCH, static_cast<size_t>(w) * h * 3 / 2, kAlignment);
    if (buffer->getData() == nullptr) return nullptr;
    const uint8_t* y = frame->getLumaBuffer()->getData();
    const uint8_t* c = frame->getChromaBuffer()->getData();
    uint8_t* out = buffer->getData();
    for (int32_t r = 0; r < h; ++r) std::memcpy(out + static_cast<size_t>(r) * w, y + static_cast<size_t>(r) * s, w);
    // A chroma row holds pairs of samples for every second pixel, so it is w bytes wide like a
    // luma row, with half as many rows.
    for (int32_t r = 0; r < h / 2; ++r) {
        std::memcpy(out + static_cast<size_t>(h + r) * w, c + static_cast<size_t>(r) * s, w);
    }
    return buffer;
}

// Tries to describe the frame to the vendor without copying. On true the image borrows the frame's
// memory; on false the image is unchanged and the caller has to pack the frame.
bool KyvBSDepthEffectWrapperImpl::inPlaceImage(const sp<KyvPixelFrameData>& frame, KyvBufferType_e cameraKind,
                                               BokehOneData& image) {
    const sp<KyvAdvBuffer> luma = frame->getLumaBuffer();
    const sp<KyvAdvBuffer> chroma = frame->getChromaBuffer();
    const int32_t stride = frame->getStride(), height = frame->getHeight();
    // A stride of 0 would divide by zero below.
    if (luma == nullptr || chroma == nullptr || luma->getData() == nullptr || chroma->getData() == nullptr ||
        stride <= 0) {
        return false;
    }
    // The vendor reads the chroma rows lumaRows rows after the start of the
    // luma: that only works when the chroma lies behind the luma at a whole
    // number of rows. Directly behind it the planes are one buffer whatever
    // the frame's kind; a camera buffer of the kind may pad rows between.
    const uintptr_t lumaStart = reinterpret_cast<uintptr_t>(luma->getData());
    const uintptr_t chromaStart = reinterpret_cast<uintptr_t>(chroma->getData());
    // The order test comes first, because with the chroma in front of the luma the unsigned
    // difference would wrap to a huge number.
    if (chromaStart < lumaStart || (chromaStart - lumaStart) % static_cast<uintptr_t>(stride) != 0) return false;
    // With stride 4032, height 3000 and the chroma starting 3024 rows down, rows is 3024: not
    // adjacent, but accepted as padded if the frame is of cameraKind, with a length of (3024 +
    // 1500) * 4032 = 18240768 bytes. A frame of another kind with the same layout is refused,
    // since the gap may not belong to its buffer.
    const uintptr_t rows = (chromaStart - lumaStart) / static_cast<uintptr_t>(stride);
    const bool adjacent = rows == static_cast<uintptr_t>(height);
    const bool padded = frame->getBufferType() == cameraKind && rows >= static_cast<uintptr_t>(height);
    // Worked out in 64 bits, so that a size too large for the 32-bit data_len is noticed instead
    // of wrapping.
    const int64_t length = (static_cast<int64_t>(rows) + height / 2) * stride;
    if ((!adjacent && !padded) || length > INT32_MAX) {
        // Only the kind that was expected to fit is worth a log line; other kinds are packed as a
        // matter of course.
        if (frame->getBufferType() == cameraKind) {
            KYV_LOGAD(kDebugIndex, "%s: kind %d frame %dx%d: chroma not behind its luma, packed", __func__,
                      static_cast<int>(cameraKind), frame->getWidth(), height);
        }
        return false;
    }
    image.buffer = luma->getData();
    image.width = frame->getWidth();
    image.height = height;
    image.y_stride = stride;
    // The true distance to the chroma in rows, padding included. It becomes lumaRows for the
    // vendor; the plain height would make it read chroma from the padding.
    image.y_height_stride = static_cast<int32_t>(rows);
    image.data_len = static_cast<int32_t>(length);
    return true;
}

// Packs the frame and points the image at the copy. The caller must hold the returned buffer as
// long as the image is in use, since the image itself keeps only a raw pointer. On null the image
// is unchanged.
sp<KyvAdvBuffer> KyvBSDepthEffectWrapperImpl::packedImage(const sp<KyvPixelFrameData>& frame, BokehOneData& image) {
    sp<KyvAdvBuffer> packed = packYUVBuffers(frame);
    if (packed == nullptr) return nullptr;
    image.buffer = packed->getData();
    image.data_len = static_cast<int32_t>(packed->getSize());
    image.width = image.y_stride = frame->getWidth();
    image.height = image.y_height_stride = frame->getHeight();
    return packed;
}

// The reverse of packYUVBuffers: reads rows of w bytes and writes them at the frame's stride,
// leaving the padding at the row ends as it was.
void KyvBSDepthEffectWrapperImpl::unpackYUVBuffers(const sp<KyvPixelFrameData>& frame, const sp<KyvAdvBuffer>& buffer) {
    const int32_t w = frame->getWidth(), h = frame->getHeight(), s = frame->getStride();
    uint8_t* y = frame->getLumaBuffer()->getData();
    uint8_t* c = frame->getChromaBuffer()->getData();
    const uint8_t* in = buffer->getData();
    for (int32_t r = 0; r < h; ++r) std::memcpy(y + static_cast<size_t>(r) * s, in + static_cast<size_t>(r) * w, w);
    for (int32_t r = 0; r < h / 2; ++r) {
        std::memcpy(c + static_cast<size_t>(r) * s, in + static_cast<size_t>(h + r) * w, w);
    }
}

// Success means that the render is in output 1, not that depth is available: if the disparity
// cannot be read, the status is still success and out->valid stays 0. Readers must therefore test
// that flag before using the other Out values.
KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvBSDepthEffectWrapperImpl::process() {
    KYV_LOGAD(kDebugIndex, "%s: E", __func__);
    mProfiler.startClock(kProcessClock);
    const sp<KyvBSDepthEffectWrapperParams> in = mInterface ? mInterface->getInParams() : nullptr;
    const sp<KyvBSDepthEffectWrapperOutParams> out = mInterface ? mInterface->getOutParams() : nullptr;
    // The Out parameters speak for this run only.
    if (out != nullptr) out->valid = 0;
    // Comes after valid was cleared, so a canceled run does not leave the previous run's values
    // marked as current.
    if (isCanceled()) {
        KYV_LOGD("%s: algorithm canceled", __func__);
        return KYV_ALG_CANCELLED;
    }
    if (in == nullptr || out == nullptr) {
        KYV_LOGE("%s: init failed", __func__);
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    const sp<KyvPixelFrameData> out0 = mOutputFrames.size() > 0 ? mOutputFrames[0] : nullptr;
    const sp<KyvPixelFrameData> out1 = mOutputFrames.size() > 1 ? mOutputFrames[1] : nullptr;
    sp<KyvPixelFrameData> primary = mInputFrames.empty() ? nullptr : mInputFrames[0];
    const sp<KyvPixelFrameData> aux = mAltInputFrames.empty() ? nullptr : mAltInputFrames[0];
    // The null tests have to come first, as the later calls use the pointers. Nothing is rendered
    // into output 0; its content comes from the copyBuffers call in this condition.
    if (out0 == nullptr || out1 == nullptr || primary == nullptr || aux == nullptr ||
        out0->copyBuffers(primary) != 0 || primary->checkAndMapBuffers() != 0 || aux->checkAndMapBuffers() != 0 ||
        out1->checkAndMapBuffers() != 0) {
        KYV_LOGE("%s: input frames invalid", __func__);
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    // Kept now because primary may be replaced by its scaled version below, while goodROI and
    // imageSize report the full size.
    const int32_t primaryWidth = primary->getWidth(), primaryHeight = primary->getHeight();
    int32_t focusX = in->focus[0], focusY = in->focus[1];
    sp<KyvPixelFrameData> target = out1;
    if (in->scalingActive != 0) {
        // The mask rounds down to a multiple of 8: a width of 4000 with factor 1.5 gives 2666,
        // then 2664.
        in->imageScaledWidth = static_cast<int32_t>(primaryWidth / in->imageScaleFactorW) & ~7;
        in->imageScaledHeight = static_cast<int32_t>(primaryHeight / in->imageScaleFactorH) & ~7;
        // The focus point may be the app's touch point, unbounded: a quotient
        // beyond the int32 range is held at its limit (the render refuses a
        // point outside its image).
        focusX = kyvInt32FromDouble(static_cast<double>(static_cast<float>(focusX) / in->imageScaleFactorW));
        focusY = kyvInt32FromDouble(static_cast<double>(static_cast<float>(focusY) / in->imageScaleFactorH));
        KYV_LOGAD(kDebugIndex, "%s: Image Adjustment scale factor(%.2f, %.2f) wxh(%d, %d) x.y (%d,%d)", __func__,
                  in->imageScaleFactorW, in->imageScaleFactorH, in->imageScaledWidth, in->imageScaledHeight, focusX,
                  focusY);
        // Only the primary is scaled; the auxiliary frame keeps its size. The render then goes to
        // a scratch target of the scaled size, which is enlarged into output 1 near the end.
        primary = KyvUtils::scalerHQ420(primary, in->imageScaledWidth, in->imageScaledHeight, in->imageScaledWidth);
        target = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_SCRATCH, out1->getFrameType(), out1->getColorSpace(),
                                                   0, in->imageScaledWidth, in->imageScaledHeight,
                                                   in->imageScaledWidth);
        if (primary == nullptr || target == nullptr) {
            KYV_LOGE("%s: input frames invalid", __func__);
            return KYV_ALG_FRAME_COUNT_MISMATCH;
        }
        // dumpFrame puts the timestamp into the file name, so the stand-alone target takes over
        // that of output 1.
        target->setTimestamp(out1->getTimestamp());
    }
    BokehOneData p, a, r;
    // Camera buffers that hold both planes go to the vendor as they are; any
    // other frame is packed into one buffer first.
    sp<KyvAdvBuffer> primaryPacked, auxPacked;
    // The kind passed here matters only for planes with padding rows between them; adjacent planes
    // are taken in place whatever their kind. The packed pointers stay null for a frame used in
    // place, and otherwise keep the copy alive until process returns.
    if (!inPlaceImage(primary, KYV_BUFFER_TYPE_SCRATCH, p)) primaryPacked = packedImage(primary, p);
    if (!inPlaceImage(aux, KYV_BUFFER_TYPE_EXTERNAL, a)) auxPacked = packedImage(aux, a);
    const int32_t rw = target->getWidth(), rh = target->getHeight();
    auto renderBuffer = sp<KyvAdvBuffer>::make(KYV_BUFFER_TYPE_SCRATCH, static_cast<size_t>(rw) * rh * 3 / 2, kAlignment);
    // A failed packing is noticed here through the image's buffer pointer, so a new BokehOneData
    // has to start with a null buffer.
    if (p.buffer == nullptr || a.buffer == nullptr || renderBuffer->getData() == nullptr) {
        KYV_LOGE("%s: out of memory", __func__);
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    // Focus and f-number are set on the primary alone, because bokeh reads them from there.
    p.dac_val = a.dac_val = r.dac_val = in->dacVal;
    p.focus_x = focusX;
    p.focus_y = focusY;
    p.fnumber = in->fNumber;
    p.exp_time = a.exp_time = in->expTime;
    p.iso = a.iso = in->iso;
    p.fmt = a.fmt = r.fmt = in->format;
    r.buffer = renderBuffer->getData();
    r.data_len = static_cast<int32_t>(renderBuffer->getSize());
    r.width = r.y_stride = rw;
    r.height = r.y_height_stride = rh;
    p.printBokehOneData("primary");
    a.printBokehOneData("aux");
    r.printBokehOneData("render");
    if (isCanceled()) {
        KYV_LOGD("%s: algorithm canceled", __func__);
        return KYV_ALG_CANCELLED;
    }
    mProfiler.startClock(kBokehClock);
    const int32_t result = bokeh(p, a, r, in->orientation);
    mProfiler.stopClock(kBokehClock);
    // Stored before the result is judged, so the status record also shows a canceled or failed
    // render.
    mAlgStatusMeta.algStatus = result;
    mAlgStatusMeta.inputFramesGiven = static_cast<int32_t>(mInputFrames.size());
    mAlgStatusMeta.inputFramesRequired = mMinInputFrames;
    // A cancel that arrived during the render discards it even if the render succeeded; output 1
    // has not been written at this point.
    if (result == KYV_ALG_CANCELLED || isCanceled()) {
        KYV_LOGD("%s: algorithm canceled", __func__);
        return KYV_ALG_CANCELLED;
    }
    // bokeh reports success as 1 and a missing engine as 0, so the usual test against zero would
    // be wrong here.
    if (result != 1) {
        KYV_LOGE("%s: bokeh failed", __func__);
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    // Without scaling, target is output 1 itself and this is the final write. With scaling it
    // fills the scratch target.
    unpackYUVBuffers(target, renderBuffer);
    if (in->debugDump != 0) {
        if (mOtp != nullptr) KyvUtils::dumpBinaryData("OtpCalib.dat", mOtp->getData(), mOtp->getSize());
        // A frame used in place has no packed copy, so one is made for the dump alone. Should that
        // fail, dumpFrame gets null and writes nothing.
        dumpFrame(false, "cam0", *in, primary, primaryPacked != nullptr ? primaryPacked : packYUVBuffers(primary));
        dumpFrame(false, "cam1", *in, aux, auxPacked != nullptr ? auxPacked : packYUVBuffers(aux));
        std::ostringstream name;
        name << "rendered_fnum" << in->fNumber << "_";
        dumpFrame(false, name.str(), *in, target, renderBuffer);
    }
    // The last argument makes the scaler write into output 1; its result is used only to detect
    // failure.
    if (in->scalingActive != 0 &&
        KyvUtils::scalerHQ420(target, out1->getWidth(), out1->getHeight(), out1->getStride(), out1) == nullptr) {
        KYV_LOGE("%s: cannot scale the render into the output", __func__);
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    tagdbeDisparityInfo info{};
    if (getDepthInfo(info)) {
        out->valid = 1;
        out->nLibVersion = static_cast<int32_t>(info.nLibVersion);
        out->nMatchLevel = info.nMatchLevel;
        out->nDisparityOffset = info.nDisparityOffset;
        out->nWidth = info.nWidth;
        out->nHeight = info.nHeight;
        out->status = 0;
        // May be null although valid is 1: preview builds no blob, and a still shot goes on when
        // its blob could not be built. Readers have to check this pointer separately.
        out->depthData = mDepthBlob;
        // The whole image in full-size pixels, also when the engine worked on a scaled primary.
        out->goodROI = Kyv_Rect_t{0, 0, primaryWidth, primaryHeight, primaryWidth, primaryHeight};
        out->imageSize[0] = primaryWidth;
        out->imageSize[1] = primaryHeight;
        // Read from the engine separately from the blob, so preview can have a map too. It can be
        // null.
        out->depthMap = getDepthMap8();
        if (in->debugDump != 0 && out->depthMap != nullptr) dumpFrame(true, "depthMap", *in, out->depthMap, nullptr);
    }
    mProfiler.stopClock(kProcessClock);
    if (kyvAlgorithmDebugEnabled(kDebugIndex)) mProfiler.logStopWatch();
    KYV_LOGAD(kDebugIndex, "%s: X", __func__);
    return KYV_ALG_SUCCESS;
}

// Runs one shot: computes the disparity, keeps it as a blob in still mode, then renders. Returns 1
// on success, 0 without a started engine, or a status code. The blob has to follow the
// computation, as it reads the disparity just made.
int32_t KyvBSDepthEffectWrapperImpl::bokeh(const BokehOneData& primary, const BokehOneData& aux, BokehOneData& render,
                                           int32_t orientation) {
    if (!mInitialised) {
        KYV_LOGE("%s: Invalid mode of operation (%d)", __func__, mMode);
        return 0;
    }
    // Set before getDepthMap below, which flattens them, so that the blob's head describes the
    // same shot as its disparity.
    mRefocus.deviceOrientation = static_cast<uint16_t>(orientation);
    mRefocus.imageWidth = static_cast<uint16_t>(primary.width);
    mRefocus.imageHeight = static_cast<uint16_t>(primary.height);
    mRefocus.focusX = static_cast<uint16_t>(primary.focus_x);
    mRefocus.focusY = static_cast<uint16_t>(primary.focus_y);
    mRefocus.mainDac = static_cast<uint16_t>(primary.dac_val);
    mRefocus.auxDac = static_cast<uint16_t>(aux.dac_val);
    mRefocus.iso = static_cast<uint32_t>(primary.iso);
    mRefocus.exposureTime = static_cast<uint32_t>(primary.exp_time);
    // The f-number comes from the document's blur table as it is written:
    // one outside the field's range is written as the limit it lies beyond.
    mRefocus.fNumber = kyvIntFromDouble<uint32_t>(primary.fnumber * 100.0f);
    const tagdbeImage mainImage = imageOf(primary);
    const tagdbeImage auxImage = imageOf(aux);
    tagdbeImage renderImage = imageOf(render);
    mComputationFlag = 1;
    int32_t level = kStillLevel;
    int32_t recompute = 0;
    if (mMode == 0) {
        // Every 31st preview frame reuses the disparity of the one before.
        level = kPreviewLevel;
        // Counter 0 passes 0 and counters 1 to 30 pass 1, after which the count starts over. A
        // still shot passes 0 and does not move the counter.
        recompute = mPreviewCounter == 0 ? 0 : 1;
        mPreviewCounter = (mPreviewCounter + 1) % kPreviewCycle;
    }
    if (isCanceled()) {
        KYV_LOGD("%s: algorithm canceled", __func__);
        return KYV_ALG_CANCELLED;
    }
    mProfiler.startClock(kPrepareClock);
    const int32_t prepared = dbe2PrepareComputation(mHandle, &mainImage, &auxImage, primary.dac_val, recompute,
                                                    mComputationFlag, 1.0f);
    if (prepared != 0) KYV_LOGE("%s: error Mode %d dbe2PrepareComputation##%d", __func__, mMode, prepared);
    mProfiler.stopClock(kPrepareClock);
    if (isCanceled()) {
        KYV_LOGD("%s: algorithm canceled", __func__);
        return KYV_ALG_CANCELLED;
    }
    // Dropped for each shot, so that a preview, or a still whose blob fails, cannot publish the
    // blob of an earlier shot.
    mDepthBlob.clear();
    if (mMode == 1) {
        mRefocus.computationFlag = static_cast<uint16_t>(mComputationFlag);
        // A failure costs only the blob: it is logged, mDepthBlob stays null and the render goes
        // on.
        if (getDepthMap(mDepthBlob) != 0) {
            KYV_LOGE("%s: error getDepthMap#", __func__);
        } else {
            KYV_LOGAD(kDebugIndex, "%s: SUCCESS getDepthMap", __func__);
        }
    }
    if (isCanceled()) {
        KYV_LOGD("%s: algorithm canceled", __func__);
        return KYV_ALG_CANCELLED;
    }
    mProfiler.startClock(kRenderClock);
    // The focus is in pixels of the primary handed to the engine, so under scaling it must be the
    // point that process has already divided by the factors.
    const int32_t rendered = dbe2BokehImage(mHandle, primary.focus_x, primary.focus_y, level, &renderImage,
                                            primary.fnumber);
    mProfiler.stopClock(kRenderClock);
    if (rendered != 0) {
        KYV_LOGE("%s: error Mode %d dbeBokehImage ### %d", __func__, mMode, rendered);
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    KYV_LOGAD(kDebugIndex, "%s: SUCCESS dbeBokehImage", __func__);
    return 1;
}

// Passing null for the data asks the vendor for the description only. The flag is tested first, so
// that the vendor is not called without an engine.
bool KyvBSDepthEffectWrapperImpl::getDepthInfo(tagdbeDisparityInfo& info) {
    if (!mInitialised || dbe2GetDisparityData(mHandle, &info, nullptr) != 0) {
        KYV_LOGE("%s: ERROR: getDepthMap fail to get info!", "getDepthInfo");
        return false;
    }
    return true;
}

// Builds the blob from the flattened refocus parameters, the vendor's disparity description and
// the 16-bit disparity, in that order. Returns 0, or -1 with blob left null. It does not test for
// a started engine itself; bokeh has done so before calling.
int32_t KyvBSDepthEffectWrapperImpl::getDepthMap(sp<KyvAdvBuffer>& blob) {
    blob.clear();
    tagdbeDisparityInfo info{};
    // A first call without a buffer supplies the size that the buffer for the second call is made
    // from. Sizes of zero or less are refused before they are turned into an unsigned product.
    if (dbe2GetDisparityData(mHandle, &info, nullptr) != 0 || info.nWidth <= 0 || info.nHeight <= 0) {
        KYV_LOGE("%s: ERROR: getDepthMap fail to get info!", __func__);
        return -1;
    }
    // Must precede length(), which would otherwise be 0 or belong to the previous shot.
    mRefocus.flatten();
    const size_t l = mRefocus.length();
    const size_t pixels = static_cast<size_t>(info.nWidth) * static_cast<size_t>(info.nHeight);
    // The vendor writes 3 bytes per disparity pixel; the blob keeps the first 2.
    auto scratch = sp<KyvAdvBuffer>::make(KYV_BUFFER_TYPE_SCRATCH, l + sizeof(info) + 3 * pixels, kAlignment);
    if (scratch->getData() == nullptr) {
        KYV_LOGE("%s: ERROR:getDepthMap fail to get buffer!", __func__);
        return -1;
    }
    std::memcpy(scratch->getData(), mRefocus.getPtr(), l);
    // Copied as raw memory, so whoever reads the blob needs the same struct layout to find the
    // disparity behind it.
    std::memcpy(scratch->getData() + l, &info, sizeof(info));
    if (dbe2GetDisparityData(mHandle, &info, scratch->getData() + l + sizeof(info)) != 0) {
        KYV_LOGE("%s: ERROR:getDepthMap fail to get buffer!", __func__);
        return -1;
    }
    // For 400x300 there are 120000 pixels: the vendor fills 360000 bytes and 240000 are kept. The
    // part cut off is the 8-bit map that getDepthMap8 reads.
    const size_t length = l + sizeof(info) + 2 * pixels;
    // A second buffer of the exact length, so that the blob's size does not count the part that
    // was cut off.
    blob = sp<KyvAdvBuffer>::make(KYV_BUFFER_TYPE_SCRATCH, length, kAlignment);
    if (blob->getData() == nullptr) {
        // Without this the caller would be left with a buffer object that has no memory.
        blob.clear();
        return -1;
    }
    std::memcpy(blob->getData(), scratch->getData(), length);
    KYV_LOGAD(kDebugIndex, "depthmap: nWidth %d nHeight %d", info.nWidth, info.nHeight);
    KYV_LOGAD(kDebugIndex, "depthmap: nLibVersion %d%d%d%d", static_cast<int>(info.nLibVersion >> 24),
              static_cast<int>((info.nLibVersion >> 16) & 0xFF), static_cast<int>((info.nLibVersion >> 8) & 0xFF),
              static_cast<int>(info.nLibVersion & 0xFF));
    KYV_LOGAD(kDebugIndex, "depthmap: nMatchLevel %d", info.nMatchLevel);
    KYV_LOGAD(kDebugIndex, "depthmap: nDisparityOffset %d", info.nDisparityOffset);
    KYV_LOGAD(kDebugIndex, "depthmap: TotalSize %d", static_cast<int>(length));
    return 0;
}

// Gives the 8-bit disparity as a grey frame, or null when there is no engine, no valid size or no
// memory for the frame. It asks the vendor again instead of using the blob, which exists only for
// still shots.
sp<KyvPixelFrameData> KyvBSDepthEffectWrapperImpl::getDepthMap8() {
    tagdbeDisparityInfo info{};
    if (!mInitialised || dbe2GetDisparityData(mHandle, &info, nullptr) != 0 || info.nWidth <= 0 || info.nHeight <= 0) {
        return nullptr;
    }
    const size_t pixels = static_cast<size_t>(info.nWidth) * static_cast<size_t>(info.nHeight);
    std::vector<uint8_t> data(3 * pixels);
    if (dbe2GetDisparityData(mHandle, &info, data.data()) != 0) return nullptr;
    // Rounds an odd width up to even, since NV21 chroma comes in pairs: 321 gives 322 and 320
    // stays.
    const int32_t stride = (info.nWidth + 1) & ~1;
    sp<KyvPixelFrameData> frame = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_SCRATCH, kDepthFrameType,
                                                                    KYV_COLOR_SPACE_NV21, 0, info.nWidth, info.nHeight,
                                                                    stride);
    if (frame == nullptr) return nullptr;
    uint8_t* y = frame->getLumaBuffer()->getData();
    for (int32_t r = 0; r < info.nHeight; ++r) {
        // The 8-bit values lie behind the 16-bit ones, at offset 2 * pixels. The source rows are
        // nWidth apart and the frame's rows stride apart, so one single copy would skew an
        // odd-width map.
        std::memcpy(y + static_cast<size_t>(r) * stride, data.data() + 2 * pixels + static_cast<size_t>(r) * info.nWidth,
                    info.nWidth);
    }
    // 128 is neutral chroma, so the map has no colour cast when it is encoded.
    frame->getChromaBuffer()->fillBuffer(128);
    return frame;
}

// Names a dump after the shot and writes it as JPEG from the frame, or as raw bytes from the
// buffer. For raw dumps the frame supplies only timestamp and size for the name. A still with
// dumpId 7 and name "cam0" starts with "Depth_pic7_still_cam0_ts". The focus in the name is the
// unscaled one from the In parameters, even beside a scaled frame size.
void KyvBSDepthEffectWrapperImpl::dumpFrame(bool asJpeg, const std::string& name,
                                            const KyvBSDepthEffectWrapperParams& params,
                                            const sp<KyvPixelFrameData>& frame, const sp<KyvAdvBuffer>& buffer) {
    std::ostringstream n;
    n << "Depth" << "_" << "pic" << params.dumpId << "_" << (mMode != 0 ? "still" : "preview") << "_" << name << "_"
      << "ts" << frame->getTimestamp() << "_" << frame->getWidth() << "x" << frame->getHeight() << "_"
      << params.focus[0] << "x" << params.focus[1] << "_" << "dac" << params.dacVal << "_" << "ro" << params.orientation
      << "_" << "exp" << params.expTime << "_" << "iso" << params.iso;
    if (asJpeg) {
        KyvUtils::jpegEncodeToFile(n.str(), nullptr, frame, frame->getTimestamp());
    } else if (buffer != nullptr) {
        KyvUtils::dumpBinaryData(n.str() + ".nv21", buffer->getData(), buffer->getSize());
    }
}

// C linkage keeps the name plain for a lookup by string. The wrapper is handed out under its
// abstract type, so callers need not know the implementing class.
extern "C" KYV_ALG_EXPORT sp<KyvBSDepthEffectWrapper> makeKyvBSDepthEffectWrapper(
        KyvAlgWrapperParent* parent, sp<KyvBSDepthEffectInterface> interface) {
    return sp<KyvBSDepthEffectWrapper>(sp<KyvBSDepthEffectWrapperImpl>::make(parent, std::move(interface)));
}

}  // namespace kyv
