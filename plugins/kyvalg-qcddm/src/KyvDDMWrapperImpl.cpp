// KyvDDMWrapperImpl: depth map and render steps of the depth-map plug-in, its input checks, alpha mask and debug dumps.
//
// Runs on the owner's capture-processing thread. process copies the colour
// frame into output 1, computes the depth map with libdualcameraddm into a
// frame of its own, renders the effect into output 2 through
// qrcp::DualCameraDDMEffects and writes the Out parameters and the depth block.
// The owner's cancel is polled before and after each step and, through the
// library's cancel checks, within the depth computation and the refocus
// render.
#include "KyvDDMWrapperImpl.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>

#include "KyvAdvBuffer.h"
#include "KyvBufferTypes.h"
#include "KyvDepthRenderFlow.h"
#include "KyvTime.h"
#include "KyvUtils.h"
#include "KyvVendorData.h"
#include "dualcameraddm.h"

// Turns a primary and an auxiliary camera frame into a depth map and then an effect image, with
// each step reporting through a status, the Out parameters and a metablock. prepare must succeed
// before process, since it creates the metablock that later statuses go to. process hands
// generateDepthMap and renderImage as callbacks to KyvDepthRenderFlow, which runs them and tells
// whether to go on. The render step takes its depth map and region from its own parameters, not
// from mDepthMap. Both steps share the timing members, so these hold the values of the step that
// ran last.
#define LOG_TAG "KyvDDMWrapper"
#include "KyvLog.h"

namespace kyv {

namespace {

constexpr int32_t kDebugIndex = 9;       // dual-camera depth map
constexpr int32_t kConstructorIndex = 4;
constexpr int32_t kProfilerIndex = 11;
constexpr int32_t kDepthFrameType = 10;
constexpr int32_t kAlphaFrameType = 2;

// Processor time of the step timing, in clock() ticks.
int64_t processorClock() { return static_cast<int64_t>(std::clock()); }

// Dividing by 1000 gives milliseconds because POSIX clock() counts a million ticks per second:
// 2500 ticks become 2. This is processor time of the whole process, so work on several threads
// adds up and waiting hardly counts. An end at or before the start gives 0 instead of a wrapped
// unsigned value.
uint32_t elapsedMs(int64_t start, int64_t end) {
    return end > start ? static_cast<uint32_t>(static_cast<double>(end - start) / 1000.0) : 0;
}

using KyvDepthRenderFlow::inside;

}  // namespace

// The minimum of one input covers the primary frame. The auxiliary frame comes from
// mAltInputFrames and the effect target from the second output, and each is looked up in the step
// that uses it. The session clock started here runs until the destructor.
KyvDDMWrapperImpl::KyvDDMWrapperImpl(KyvAlgWrapperParent* parent, sp<KyvDDMInterface> interface)
    : KyvDDMWrapper(parent, std::move(interface)) {
    KYV_LOGAD(kConstructorIndex, "%s: E", "KyvDDMWrapperImpl");
    mProfiler.startClock("session");
    mMinInputFrames = 1;
    mMinOutputFrames = 1;
    mAlgStatusMeta.statusName = "DDMDepth";
    setLogTag(LOG_TAG);
    KYV_LOGAD(kDebugIndex, "%s: X", "KyvDDMWrapperImpl");
}

KyvDDMWrapperImpl::~KyvDDMWrapperImpl() {
    KYV_LOGAD(kDebugIndex, "%s", "~KyvDDMWrapperImpl");
    // This drops only the wrapper's own reference; a holder of the depth frame from the results
    // keeps it alive.
    mDepthMap.clear();
    mDualCameraDDMEffects.reset();
    // The clock is stopped before the log below so that the session time is complete when it is
    // printed.
    mProfiler.stopClock("session");
    if (kyvAlgorithmDebugEnabled(kProfilerIndex)) mProfiler.logStopWatch();
    KYV_LOGAD(kDebugIndex, "%s: X", "~KyvDDMWrapperImpl");
    mMetablock.reset();
}

int32_t KyvDDMWrapperImpl::getMemRequired() { return 0; }

// Plain function for the libraries' cancel callback. The self pointer must be the
// KyvDDMWrapperImpl pointer given along with it, since the cast from void* is unchecked.
bool KyvDDMWrapperImpl::cancelRequested(void* self) { return static_cast<KyvDDMWrapperImpl*>(self)->isCanceled(); }

// Mode 2 passes through and every other value, 0 and negatives included, becomes 1, so an unknown
// mode is no error.
int32_t KyvDDMWrapperImpl::translateDepthMode(int32_t mode) { return mode == 2 ? 2 : 1; }

qrcp::EffectType KyvDDMWrapperImpl::translateRenderEffects(int32_t type) {
    // The unsigned cast lets one comparison catch negative values too: -1 becomes 4294967295 and
    // falls back to INPUT, which keeps the render going instead of failing it.
    if (static_cast<uint32_t>(type) > static_cast<uint32_t>(qrcp::EFFECTYPE_SIZE)) {
        KYV_LOGE("%s:Invalid effects %d", "translateRenderEffects", type);
        return qrcp::INPUT;
    }
    return static_cast<qrcp::EffectType>(type);
}

const char* KyvDDMWrapperImpl::translateAlgSpecificError(uint32_t code) {
    switch (code) {
        case 0: return "AlgResult: OK";
        case 1: return "AlgResult: INVALID_ARGUMENT";
        case 2: return "AlgResult: INIT_FAIL";
        case 3: return "AlgResult: INTERNAL_ERROR";
        case 4: return "AlgResult: BAD_SEGMENTATION";
        default: return "AlgResult: UNKNOWN";
    }
}

// Does nothing while there is no metablock, so callers may report a status before prepare has
// created one.
void KyvDDMWrapperImpl::setMetablockStatus(uint32_t status) {
    if (mMetablock) mMetablock->setStatus(status);
}

// Checks run from cheap to specific: cancel, frame counts, then parameters. The metablock is made
// last because it needs the debug flags of the input parameters.
KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvDDMWrapperImpl::prepare() {
    KYV_LOGAD(kDebugIndex, "%s: E", __func__);
    if (isCanceled()) {
        KYV_LOGD("%s: algorithm canceled", __func__);
        return KYV_ALG_CANCELLED;
    }
    const Kyv_algStatus_t counts = KyvDepthRenderFlow::checkFrameCounts(
            LOG_TAG, __func__, mInputFrames.size(), mAltInputFrames.size(), mOutputFrames.size(), mMinInputFrames,
            mMinOutputFrames, [this](uint32_t status) { setMetablockStatus(status); });
    if (counts != KYV_ALG_SUCCESS) return counts;
    // The conditional yields a temporary sp, and binding it to a const reference keeps it alive to
    // the end of the method.
    const sp<KyvDDMParams>& in = mInterface ? mInterface->getInParams() : sp<KyvDDMParams>();
    if (in == nullptr) {
        KYV_LOGE("%s: input parameters null", __func__);
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    // Each successful prepare starts a fresh block, so statuses of an earlier run do not carry
    // over. Whoever still shares the old block keeps it unchanged.
    mMetablock = std::make_shared<KyvDDMMetablock>(in->debugDraw, in->debugDemo);
    KYV_LOGAD(kDebugIndex, "%s: X", __func__);
    return KYV_ALG_SUCCESS;
}

KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvDDMWrapperImpl::process() {
    KYV_LOGAD(kDebugIndex, "%s: E", __func__);
    if (isCanceled()) {
        KYV_LOGD("%s: algorithm canceled", __func__);
        return KYV_ALG_CANCELLED;
    }
    mProfiler.startClock("KyvDDMWrapperImpl-process");
    const auto setStatus = [this](uint32_t status) { setMetablockStatus(status); };
    // Held by value, so the parameter objects stay alive through both steps, which work on
    // references into them.
    const sp<KyvDDMParams> in = mInterface ? mInterface->getInParams() : sp<KyvDDMParams>();
    const sp<KyvDDMOutParams> out = mInterface ? mInterface->getOutParams() : sp<KyvDDMOutParams>();
    const Kyv_algStatus_t checked = KyvDepthRenderFlow::checkProcessInputs(LOG_TAG, __func__, mOutputFrames,
                                                                           mMinOutputFrames, in, out, setStatus);
    if (checked != KYV_ALG_SUCCESS) return checked;
    if (kyvAlgorithmDebugEnabled(kDebugIndex)) in->DEBUG_logInfo();
    // The copy comes before the depth work because the alpha mask later edits this output in
    // place, and the input frame must stay untouched.
    const Kyv_algStatus_t copied =
            KyvDepthRenderFlow::copyFirstInput(LOG_TAG, __func__, "colour", mInputFrames, mOutputFrames[0], setStatus);
    if (copied != KYV_ALG_SUCCESS) return copied;

    Kyv_algStatus_t result = KYV_ALG_INVALID_INPUT;
    // A false return means the sequence ended early and result already holds the status to return.
    // The callbacks stop their clocks before passing the status on, so a failed or cancelled step
    // is timed as well.
    if (!KyvDepthRenderFlow::depthThenRender(
            LOG_TAG, __func__, *in, *out,
            [this](KyvDDMParams::DDM_depth_t& params, KyvDDMOutParams::DDM_depth_out_t& results) {
                mProfiler.startClock("generateDepthMap");
                const Kyv_algStatus_t status = generateDepthMap(params, results);
                mProfiler.stopClock("generateDepthMap");
                return status;
            },
            [this](KyvDDMParams::DDM_render_t& params, KyvDDMOutParams::DDM_render_out_t& results) {
                mProfiler.startClock("renderImage");
                const Kyv_algStatus_t status = renderImage(params, results, mOutputFrames[0]);
                mProfiler.stopClock("renderImage");
                return status;
            },
            result)) {
        return result;
    }
    KYV_LOGAD(kDebugIndex,
              "%s: KyvDDMOutParams: depth: valid=%d, status=%d, primaryImageSize(%d,%d), Good ROI(%d, %d, %d, %d), time=%d (ms)",
              "DEBUG_logInfo", out->depth.valid, out->depth.status, out->depth.primaryImageSize.width,
              out->depth.primaryImageSize.height, out->depth.goodROI.x, out->depth.goodROI.y, out->depth.goodROI.width,
              out->depth.goodROI.height, out->depth.time);
    KYV_LOGAD(kDebugIndex, "%s: KyvDDMOutParams: render: valid=%d, status=%d, time=%d (ms)", "DEBUG_logInfo",
              out->render.valid, out->render.status, out->render.time);
    setMetablockStatus(result);
    KYV_LOGAD(kDebugIndex, "%s: X", __func__);
    mProfiler.stopClock("KyvDDMWrapperImpl-process");
    return result;
}

// Checks the pair of frames, allocates the depth map, lets the library fill its luma plane and
// publishes the map with the region it is good for. The results are written only at the very end,
// so a failure or cancel leaves them as they were.
KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvDDMWrapperImpl::generateDepthMap(
        KyvDDMParams::DDM_depth_t& params, KyvDDMOutParams::DDM_depth_out_t& results) {
    KYV_LOGAD(kDebugIndex, "%s: E", __func__);
    mProcStart = processorClock();
    const sp<KyvPixelFrameData> primary = mInputFrames.empty() ? nullptr : mInputFrames[0];
    const sp<KyvPixelFrameData> auxiliary = mAltInputFrames.empty() ? nullptr : mAltInputFrames[0];
    mAlgStatusMeta.inputFramesGiven = static_cast<int32_t>(mInputFrames.size());
    mAlgStatusMeta.inputFramesRequired = mMinInputFrames;
    if (primary == nullptr || auxiliary == nullptr) {
        KYV_LOGE("%s: input primaryFrame or alternateFrame null", __func__);
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    // The buffers must be mapped before the plane pointers below are read from them.
    if (primary->checkAndMapBuffers() != 0 || auxiliary->checkAndMapBuffers() != 0) {
        KYV_LOGE("%s: input frames cannot be mapped", __func__);
        return KYV_ALG_NO_MEMORY;
    }
    const int pw = primary->getWidth(), ph = primary->getHeight(), ps = primary->getStride();
    const int aw = auxiliary->getWidth(), ah = auxiliary->getHeight(), as = auxiliary->getStride();
    int depthWidth = 0, depthHeight = 0;
    // The library derives the depth size from the primary size alone, and this size decides the
    // allocation below.
    if (!dualcameraddm_qSv3fcF7Tp(pw, ph, depthWidth, depthHeight)) {
        KYV_LOGE("%s: getDepthMapSize failed", __func__);
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    KYV_LOGD("%s: Depth Width=%d, DepthHeight=%d", __func__, depthWidth, depthHeight);
    if (isCanceled()) {
        KYV_LOGD("%s: algorithm canceled", __func__);
        return KYV_ALG_CANCELLED;
    }
    // A new frame is made for every run, so a depth map handed out with earlier results is not
    // overwritten. Its stride equals depthWidth, which is what the library gets as the row step of
    // its output.
    mDepthMap = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, kDepthFrameType, KYV_COLOR_SPACE_NV21, 0,
                                                  depthWidth, depthHeight, depthWidth);
    if (mDepthMap == nullptr) {
        KYV_LOGE("%s: create depth map failed", __func__);
        return KYV_ALG_NO_MEMORY;
    }
    const sp<KyvAdvBuffer> depthChroma = mDepthMap->getChromaBuffer();
    if (depthChroma != nullptr && depthChroma->getData() != nullptr) {
        // The library is given only the luma plane. 128 is neutral chroma, so the NV21 frame reads
        // as a grey picture of the depth values; without this fill the colours would be undefined.
        std::memset(depthChroma->getData(), 128, depthChroma->getSize());
    } else {
        KYV_LOGE("%s: missing depth map chroma buffer", __func__);
    }
    // A missing plane becomes a null pointer here and is turned into an error with its own text by
    // the checks further down.
    const uint8_t* primaryY = primary->getLumaBuffer() ? primary->getLumaBuffer()->getData() : nullptr;
    const uint8_t* primaryVU = primary->getChromaBuffer() ? primary->getChromaBuffer()->getData() : nullptr;
    const uint8_t* auxY = auxiliary->getLumaBuffer() ? auxiliary->getLumaBuffer()->getData() : nullptr;
    const uint8_t* auxVU = auxiliary->getChromaBuffer() ? auxiliary->getChromaBuffer()->getData() : nullptr;
    uint8_t* depthY = mDepthMap->getLumaBuffer() ? mDepthMap->getLumaBuffer()->getData() : nullptr;
    // Configuration 1 maps to library code 1 and 2 maps to 4; every other value maps to 0.
    const int sensorCode = params.sensorConfiguration == 1 ? 1 : (params.sensorConfiguration == 2 ? 4 : 0);
    const int modeCode = translateDepthMode(params.depthMode);
    // Dumping happens before the checks, so the inputs of a rejected pair can be looked at too.
    if (params.dumpEnable != 0) KyvDepthRenderFlow::dumpDepthInputs(params, primary, auxiliary);
    KYV_LOGAD(kDebugIndex,
              "%s: dualCameraGenerateDDM depth inputs: primaryY=%p, primaryW=%d, primaryH=%d, stride=%d, auxY=%p, "
              "auxW=%d, auxH=%d, stride=%d, depth=%dx%d, focal=%f, sensor=%d, mode=%d",
              __func__, static_cast<const void*>(primaryY), pw, ph, ps, static_cast<const void*>(auxY), aw, ah, as,
              depthWidth, depthHeight, params.focalLengthPrimaryCamera, sensorCode, modeCode);

    // Shared by the local checks and the library call, so both kinds of failure leave through the
    // same code below. The checks use 1, which translateAlgSpecificError names INVALID_ARGUMENT.
    int errorCode = 0;
    const char* errorText = "";
    int checkWidth = 0, checkHeight = 0;
    // Asked again so that the size given to the library can be compared with the frame that was
    // allocated. A larger answer would make it write past the depth plane.
    const bool depthSize = dualcameraddm_qSv3fcF7Tp(pw, ph, checkWidth, checkHeight);
    // Comparing the longer and the shorter side accepts both orientations: 720x1280 passes as
    // 1280x720 does, while 1280x700 fails on its shorter side. In this chain the first failed
    // check decides the text.
    if (std::max(pw, ph) < 1280 || std::min(pw, ph) < 720) {
        errorCode = 1, errorText = "Primary Image size less than 1280x720 is not supported";
    } else if (pw % 2 != 0 || ph % 2 != 0) {
        errorCode = 1, errorText = "Primary Image width/height should be multiple of 2";
    } else if (std::max(aw, ah) < 1280 || std::min(aw, ah) < 720) {
        errorCode = 1, errorText = "Auxiliary Image size less than 1280x720 is not supported";
    } else if (aw % 2 != 0 || ah % 2 != 0) {
        errorCode = 1, errorText = "Auxiliary Image width/height should be multiple of 2";
    } else if (primaryY == nullptr || pw < 1 || ph < 1 || ps < pw) {
        errorCode = 1, errorText = "Invalid PrimaryY image buffer/width/height or stride";
    } else if (primaryVU == nullptr || pw < 2 || ph < 2 || ps < (pw & ~1)) {
        // One interleaved chroma row holds width / 2 pairs of two bytes, so a width of 1280 needs
        // 1280 bytes and the luma stride can serve both planes.
        errorCode = 1, errorText = "Invalid PrimaryVU image buffer/width/height or stride";
    } else if (auxY == nullptr || aw < 1 || ah < 1 || as < aw) {
        errorCode = 1, errorText = "Invalid auxiliaryY image buffer/width/height or stride";
    } else if (auxVU == nullptr || aw < 2 || ah < 2 || as < (aw & ~1)) {
        errorCode = 1, errorText = "Invalid auxiliaryVU image buffer/width/height or stride";
    } else if (!depthSize || depthY == nullptr || checkWidth < 1 || checkWidth > depthWidth || checkHeight < 1 ||
               checkHeight > depthHeight) {
        errorCode = 1, errorText = "Invalid dst image buffer/width/height or stride";
    } else if (params.scaleCropRotationDataPrimaryCamera.empty()) {
        errorCode = 1, errorText = "scaleCropRotationDataPrimaryCamera string is empty";
    } else if (params.scaleCropRotationDataAuxiliaryCamera.empty()) {
        errorCode = 1, errorText = "scaleCropRotationDataAuxiliaryCamera string is empty";
    } else if (params.calibrationData.empty()) {
        errorCode = 1, errorText = "otpCalibration string is empty";
    } else if (!(params.focalLengthPrimaryCamera > 0.0f)) {
        // The condition is written as a negated "greater than" so that NaN is refused along with
        // zero and negative lengths.
        errorCode = 1, errorText = "Invalid focalLengthPrimaryCamera";
    }
    int roiX = 0, roiY = 0, roiWidth = 0, roiHeight = 0;
    mProfiler.startClock("dualCameraGenerateDDM");
    if (errorCode == 0) {
        // Strides are passed twice, for luma and chroma. The region, errorCode and errorText are
        // read back after the call, and the last two arguments let the library poll the owner's
        // cancel while it works.
        dualcameraddm_k5DFT9dbFc(primaryY, primaryVU, pw, ph, ps, ps, auxY, auxVU, aw, ah, as, as, depthY,
                                 checkWidth, checkHeight, depthWidth, roiX, roiY, roiWidth, roiHeight,
                                 params.scaleCropRotationDataPrimaryCamera.c_str(),
                                 params.scaleCropRotationDataAuxiliaryCamera.c_str(), params.calibrationData.c_str(),
                                 params.focalLengthPrimaryCamera, sensorCode, modeCode, errorCode, errorText,
                                 &KyvDDMWrapperImpl::cancelRequested, this);
    }
    // Stored before the result is judged, so a failed check, a library error and a cancel code all
    // show up in the status data.
    mAlgStatusMeta.lastVendorResult = errorCode;
    mProfiler.stopClock("dualCameraGenerateDDM");
    // Tested before the general failure, so that a cancel is not reported as
    // KYV_ALG_INVALID_INPUT.
    if (errorCode == DUALCAMERADDM_CANCELLED) {
        // The library stopped within its work on the owner's cancel.
        KYV_LOGD("%s: algorithm canceled", __func__);
        return KYV_ALG_CANCELLED;
    }
    if (errorCode != 0) {
        KYV_LOGE("%s:dualCameraGenerateDDM failed: ErrorCode = %d, %s", __func__, errorCode,
                 errorText != nullptr ? errorText : "");
        return KYV_ALG_INVALID_INPUT;
    }
    // A cancel may arrive after the library's last poll; this check keeps a finished but unwanted
    // map out of the results.
    if (isCanceled()) {
        KYV_LOGD("%s: algorithm canceled", __func__);
        return KYV_ALG_CANCELLED;
    }
    mProcEnd = processorClock();
    mProcessingTime = elapsedMs(mProcStart, mProcEnd);
    KYV_LOGD("Time to process %s is: %d", mName.c_str(), static_cast<int>(mProcessingTime));
    KyvDepthRenderFlow::setDepthResult(results, pw, ph, roiX, roiY, roiWidth, roiHeight,
                                       static_cast<int32_t>(mProcessingTime), mDepthMap);
    KYV_LOGAD(kDebugIndex,
              "%s: dualCameraGenerateDDM depth output: goodRoiPrimaryX=%d, goodRoiPrimaryY=%d, goodRoiPrimaryWidth=%d, "
              "goodRoiPrimaryHeight=%d",
              __func__, roiX, roiY, roiWidth, roiHeight);
    KYV_LOGAD(kDebugIndex, "%s: X", __func__);
    return KYV_ALG_SUCCESS;
}

// Renders the effect for the good region into the second output and, if asked, blacks out the
// background of the first. It changes params on the way: effectName may be replaced, and
// focusPoint becomes relative to the region.
KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvDDMWrapperImpl::renderImage(KyvDDMParams::DDM_render_t& params,
                                                                        KyvDDMOutParams::DDM_render_out_t& results,
                                                                        const sp<KyvPixelFrameData>& firstOutput) {
    KYV_LOGAD(kDebugIndex, "%s: E", __func__);
    mProcStart = processorClock();
    const sp<KyvPixelFrameData> primary = mInputFrames.empty() ? nullptr : mInputFrames[0];
    const sp<KyvPixelFrameData> target = mOutputFrames.size() > 1 ? mOutputFrames[1] : nullptr;
    const sp<KyvPixelFrameData> depthMap = params.depthMap;
    // The code below uses primary, target and depthMap without null checks, so it depends on this
    // call succeeding only when all three are usable.
    const Kyv_algStatus_t checked =
            KyvDepthRenderFlow::checkRenderInputs(LOG_TAG, __func__, params, primary, target, true);
    if (checked != KYV_ALG_SUCCESS) return checked;
    const int pw = primary->getWidth(), ph = primary->getHeight();
    const Kyv_DDMRoi_t roi = params.goodROI;
    // Everything the render and the alpha mask write or read must lie inside
    // its frame: the ROI in the primary (and the alpha frame of its size), the
    // ROI's size in the target, the ROI in the first output, and a depth map
    // with planes.
    const bool maskWanted = params.removeBGinOrg != 0 && firstOutput != nullptr;
    // The target is tested from its origin because the effect image starts at its top left corner.
    // A region (64, 32, 1792, 1008) needs a primary of at least 1856x1040 but a target of only
    // 1792x1008.
    if (!inside(roi.x, roi.y, roi.width, roi.height, pw, ph) ||
        !inside(0, 0, roi.width, roi.height, target->getWidth(), target->getHeight()) ||
        (maskWanted && !inside(roi.x, roi.y, roi.width, roi.height, firstOutput->getWidth(),
                               firstOutput->getHeight())) ||
        depthMap->getWidth() < 1 || depthMap->getHeight() < 1 || depthMap->getStride() < depthMap->getWidth() ||
        depthMap->getLumaBuffer() == nullptr || depthMap->getLumaBuffer()->getData() == nullptr) {
        KYV_LOGE("%s: ROI (%d, %d, %d, %d) outside the frames (primary %dx%d, target %dx%d, depth %dx%d)", __func__,
                 roi.x, roi.y, roi.width, roi.height, pw, ph, target->getWidth(), target->getHeight(),
                 depthMap->getWidth(), depthMap->getHeight());
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    // Stays null unless background removal is asked for. That null later tells renderEffect that
    // there is no mask to write and skips applyAlphaMask.
    sp<KyvPixelFrameData> alpha;
    if (params.removeBGinOrg != 0) {
        alpha = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, kAlphaFrameType, KYV_COLOR_SPACE_Y8, 0, pw, ph,
                                                  primary->getStride());
        if (alpha == nullptr) {
            KYV_LOGE("%s: Cannot allocate buffer for alpha frame", __func__);
            return KYV_ALG_NO_MEMORY;
        }
    }
    if (params.dumpEnable != 0) KyvDepthRenderFlow::dumpRenderInputs(params, primary);
    KYV_LOGAD(kDebugIndex,
              "%s: render inputs: effectType=%d, focusPoint(%d,%d), intensity=%f, brightness=%f, goodROI(%d, %d, %d, "
              "%d), removeBGinOrg=%d",
              __func__, params.effectType, params.focusPoint[0], params.focusPoint[1],
              static_cast<double>(params.intensity), static_cast<double>(params.brightness), roi.x, roi.y, roi.width,
              roi.height, params.removeBGinOrg);

    const int32_t ps = primary->getStride();
    // A facade of an earlier render on this wrapper is released first.
    mDualCameraDDMEffects.reset();
    mProfiler.startClock("DualCameraDDMEffects");
    // The facade receives raw plane pointers. The local primary and depthMap references keep those
    // frames alive during this call, and the next render builds a new facade instead of reusing
    // this one.
    mDualCameraDDMEffects = std::make_unique<qrcp::DualCameraDDMEffects>(
            primary->getLumaBuffer()->getData(), primary->getChromaBuffer()->getData(), pw, ph, ps, ps,
            depthMap->getLumaBuffer()->getData(), depthMap->getWidth(), depthMap->getHeight(), depthMap->getStride(),
            roi.x, roi.y, roi.width, roi.height, roi.width, roi.height, params.brightness);
    mProfiler.stopClock("DualCameraDDMEffects");
    if (isCanceled()) {
        KYV_LOGD("%s: algorithm canceled", __func__);
        return KYV_ALG_CANCELLED;
    }
    // The constructor has no return value, so a failed setup shows only in the status and message
    // of the object.
    if (mDualCameraDDMEffects->getStatus() != 0) {
        KYV_LOGE("%s:dualCameraGenerateDDM failed: ErrorCode = %d, %s", __func__, mDualCameraDDMEffects->getStatus(),
                 mDualCameraDDMEffects->getMessage().c_str());
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    const qrcp::EffectType effect = translateRenderEffects(params.effectType);
    const auto name = params.effectNames.find(static_cast<QD_DDM_EffectType_e>(params.effectType));
    // The name serves the log. An effect without an entry keeps the name already in params.
    if (name != params.effectNames.end()) params.effectName = name->second;
    KYV_LOGD("%s: Effects choosen: %s (%d)", __func__, params.effectName.c_str(), params.effectType);
    std::string effectName, description;
    if (mDualCameraDDMEffects->getEffectDescription(effect, effectName, description)) {
        KYV_LOGD("%s:DDM render name=%s, descpt=%s", __func__, effectName.c_str(), description.c_str());
    }
    // The focus point may come from the app's touch region unbounded: moved
    // into the region in 64 bits.
    params.focusPoint[0] = static_cast<int32_t>(
            std::clamp<int64_t>(static_cast<int64_t>(params.focusPoint[0]) - roi.x, 0, roi.width - 1));
    // With roi.y = 32 and a height of 1008, a touch at 10 gives -22 and becomes 0, while one at
    // 2000 gives 1968 and becomes 1007. std::clamp needs its lower bound not above the upper one,
    // so the region must be at least one pixel high.
    params.focusPoint[1] = static_cast<int32_t>(
            std::clamp<int64_t>(static_cast<int64_t>(params.focusPoint[1]) - roi.y, 0, roi.height - 1));
    const int32_t ts = target->getStride();
    KYV_LOGAD(kDebugIndex,
              "%s: dualCameraGenerateDDM render inputs: ddmEffect=%d, focusPointX=%d, focusPointY=%d, intensity=%f, "
              "brightness=%f",
              __func__, effect, params.focusPoint[0], params.focusPoint[1], params.intensity, params.brightness);
    mProfiler.startClock("mDualCameraDDMEffects->renderEffect");
    const int rc = mDualCameraDDMEffects->renderEffect(
            effect, params.focusPoint[0], params.focusPoint[1], params.intensity, target->getLumaBuffer()->getData(),
            target->getChromaBuffer()->getData(), ts, ts, alpha != nullptr ? alpha->getLumaBuffer()->getData() : nullptr,
            &KyvDDMWrapperImpl::cancelRequested, this);
    mProfiler.stopClock("mDualCameraDDMEffects->renderEffect");
    // Tested before the nonzero check, which would report a cancelled render as a frame count
    // mismatch.
    if (rc == qrcp::DualCameraDDMEffects::kRenderCancelled) {
        // The render stopped within its work on the owner's cancel.
        KYV_LOGD("%s: algorithm canceled", __func__);
        return KYV_ALG_CANCELLED;
    }
    if (rc != 0) {
        KYV_LOGE("%s:dualCameraGenerateDDM failed: ErrorCode = %d, %s", __func__, rc,
                 mDualCameraDDMEffects->getMessage().c_str());
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    if (isCanceled()) {
        KYV_LOGD("%s: algorithm canceled", __func__);
        return KYV_ALG_CANCELLED;
    }
    mProcEnd = processorClock();
    mProcessingTime = elapsedMs(mProcStart, mProcEnd);
    KYV_LOGD("Time to process %s is: %d", mName.c_str(), static_cast<int>(mProcessingTime));
    // Marked valid only after the last cancel check, so a cancelled render never counts as a
    // result.
    results.valid = 1;
    results.status = 0;
    results.time = static_cast<int32_t>(mProcessingTime);

    // Clearing the low three bits rounds down to a multiple of 8: a region of 1790x1003 gives
    // 1784x1000. Up to seven columns and rows at the right and bottom thus fall outside the valid
    // rectangle.
    const int32_t w8 = roi.width & ~7, h8 = roi.height & ~7;
    const Kyv_Rect_t valid{0, 0, w8, h8, w8, h8};
    mProfiler.startClock("pixelPadFrame");
    KyvUtils::pixelPadFrame(target, valid);
    mProfiler.stopClock("pixelPadFrame");
    // The crop is the same rectangle the padding used, so readers that honour it see only rendered
    // pixels.
    target->setCropRegion(valid);
    target->setCropSet(true);
    if (alpha != nullptr && firstOutput != nullptr) {
        mProfiler.startClock("mDualCameraDDMEffects->applyAlphaMask");
        // The rectangle places the mask in the first output, which holds the full colour frame,
        // whereas the effect in the target starts at 0, 0.
        applyAlphaMask(firstOutput, alpha,
                       Kyv_Rect_t{roi.x, roi.y, roi.width, roi.height, roi.x + roi.width, roi.y + roi.height});
        mProfiler.stopClock("mDualCameraDDMEffects->applyAlphaMask");
    }
    KYV_LOGAD(kDebugIndex, "%s: dualCameraGenerateDDM render output: Successful status=%d, time=%d", __func__,
              results.status, results.time);
    KYV_LOGAD(kDebugIndex, "%s: X", __func__);
    return KYV_ALG_SUCCESS;
}

// Blacks out the target wherever alpha is 0. Alpha is addressed relative to the rectangle, so its
// pixel (0, 0) belongs to the target pixel at rect.left, rect.top. Returns false before touching
// any pixel if a frame is null, cannot be mapped or is too small.
bool KyvDDMWrapperImpl::applyAlphaMask(const sp<KyvPixelFrameData>& target, const sp<KyvPixelFrameData>& alpha,
                                       const Kyv_Rect_t& rect) {
    if (target == nullptr || alpha == nullptr) {
        KYV_LOGE("%s: input/alpha buffers null", __func__);
        return false;
    }
    if (target->checkAndMapBuffers() != 0 || alpha->checkAndMapBuffers() != 0 ||
        !inside(rect.left, rect.top, rect.width, rect.height, target->getWidth(), target->getHeight()) ||
        rect.width > alpha->getWidth() || rect.height > alpha->getHeight()) {
        KYV_LOGE("%s: rectangle (%d, %d, %d, %d) outside the frames", __func__, rect.left, rect.top, rect.width,
                 rect.height);
        return false;
    }
    const int32_t as = alpha->getStride(), ts = target->getStride();
    KYV_LOGAD(kDebugIndex,
              "%s: Applying alpha mask: aWidth=%d, aHeight=%d, aStride=%d, iWidth=%d, iHeight=%d, iStride=%d, roiX=%d, "
              "roiY=%d, roiWidth=%d, roiHeight=%d",
              "applyAlphaMask", alpha->getWidth(), alpha->getHeight(), as, target->getWidth(), target->getHeight(), ts,
              rect.left, rect.top, rect.width, rect.height);
    const uint8_t* a = alpha->getLumaBuffer()->getData();
    uint8_t* y = target->getLumaBuffer()->getData();
    for (int32_t r = 0; r < rect.height; ++r) {
        for (int32_t c = 0; c < rect.width; ++c) {
            // Only an alpha of exactly 0 clears the pixel; a partial value such as 1 leaves the
            // luma as it is, with no blending.
            if (a[static_cast<size_t>(r) * as + c] == 0) y[static_cast<size_t>(rect.top + r) * ts + rect.left + c] = 0;
        }
    }
    if (rect.height > 1) {
        uint8_t* vu = target->getChromaBuffer()->getData();
        // Clearing the lowest bit keeps the row step a whole number of two-byte pairs, so 1921
        // would become 1920.
        const size_t chromaStep = static_cast<size_t>(ts & ~1);
        // Chroma has half the rows, and the division drops an odd last one: a height of 7 gives 3
        // chroma rows.
        for (int32_t r = 0; r < rect.height / 2; ++r) {
            for (int32_t k = 0; k < (rect.width + 1) / 2; ++k) {
                if (2 * k >= rect.width) break;
                // Each chroma pair covers 2x2 pixels and follows the top left one alone: r = 3, k
                // = 5 looks at alpha row 6, column 10.
                if (a[static_cast<size_t>(2 * r) * as + 2 * k] != 0) continue;
                // With rect.top = 32 and rect.left = 64, r = 3 and k = 5 give chroma row 19 and
                // byte 74. Halving before doubling keeps the offset even, so an odd left edge of
                // 65 still starts on a pair at byte 64.
                uint8_t* pair = vu + static_cast<size_t>(rect.top / 2 + r) * chromaStep + 2 * (rect.left / 2 + k);
                pair[0] = 128;
                pair[1] = 128;
            }
        }
    }
    // The padding gets the same black as the masked pixels: luma 0, and 0x8080, which is 128 in
    // both chroma bytes. It runs last, after all mask writes inside the rectangle.
    KyvUtils::pixelPadLuma(target, rect, 0);
    KyvUtils::pixelPadChroma(target, rect, 0x8080);
    return true;
}

// mMetablock is null until a prepare has succeeded, so the helper may be called with an empty
// pointer.
std::shared_ptr<KyvVendorData> KyvDDMWrapperImpl::getVendorData() {
    return KyvDepthRenderFlow::vendorDataOf(LOG_TAG, __func__, mMetablock);
}

// C linkage keeps the exported symbol unmangled, so it can be looked up by its plain name. The
// caller gets the base type and needs no knowledge of the implementation class.
extern "C" KYV_ALG_EXPORT sp<KyvDDMWrapper> makeKyvDDMWrapper(KyvAlgWrapperParent* parent,
                                                             sp<KyvDDMInterface> interface) {
    return sp<KyvDDMWrapper>(sp<KyvDDMWrapperImpl>::make(parent, std::move(interface)));
}

}  // namespace kyv
