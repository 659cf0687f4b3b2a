// KyvArcsoftRefocusImageWrapper: depth and render steps over the vendor refocus library, its alpha mask and debug dumps.
//
// Runs on the owner's capture thread. The vendor engine lives as long as the
// wrapper; the library is opened once per process under the configured name.
#include "KyvArcsoftRefocusImageWrapper.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "KyvAdvBuffer.h"
#include "KyvAlgDebugIndex.h"
#include "KyvArcSoftRefocusImageLoader.h"
#include "KyvArcsoftRefocusAngle.h"
#include "KyvArcsoftRefocusImageMetablock.h"
#include "KyvBufferTypes.h"
#include "KyvDepthRenderFlow.h"
#include "KyvProfiler.h"
#include "KyvSaturatedMath.h"
#include "KyvUtils.h"
#include "KyvVendorData.h"

// Computes a depth map from a primary and an auxiliary camera frame and renders a refocused
// picture from it. The constructor opens the library and creates the engine, prepare() makes the
// metablock and checks the frame counts, and process() copies the primary frame to the first
// output, then hands generateDepthMap() and renderImage() to KyvDepthRenderFlow. The rendered
// picture goes to the second output, while the first can have its background blacked out with the
// engine's alpha matte. Both steps share one engine, one depth record for the render and one
// status record.
#define LOG_TAG "KyvRefocusImageWrapper"
#include "KyvLog.h"

namespace kyv {

// The vendor handle and the records that live with it.
struct KyvArcsoftRefocusEngine {
    // Borrowed from the process-wide container, so the wrapper does not free it. Null means that
    // the library was not loaded.
    ArcSoftRefocusImageFunctionTable* table = nullptr;
    // Null until ARC_DCIR_Init has set it; prepare() and process() answer a null handle with
    // KYV_ALG_OBJECT_MISSING.
    MHandle engine = nullptr;
    // Filled by ARC_DCIR_GetGDepthData. Its depth plane and extra info are copied out in the same
    // step, so the render does not read through these pointers.
    ARC_DC_DEPTHDATA depthData{};
    // The record ARC_DCIR_GProcess reads. It starts as a copy of depthData, then its pointers and
    // pitch are turned to buffers held on this side, and renderImage() sets size, plane and pitch
    // again from the depth map it is given.
    ARC_DC_DEPTHDATA renderDepthData{};
    // Keeps the bytes behind renderDepthData.pExtraInfo alive, so the two have to be replaced or
    // cleared together.
    sp<KyvAdvBuffer> extraInfo;
    KyvProfiler profiler;  // "session", the phases and the vendor calls
};

namespace {

constexpr int32_t kProfilerIndex = 11;
constexpr int32_t kDepthFrameType = 10;

using KyvDepthRenderFlow::inside;

// Describes a frame to the engine without copying pixels: the planes point into the frame's own
// buffers, so the frame must be mapped first and must outlive the descriptor. Width and height are
// arguments because the render describes just a ROI-sized part of its target. NV21 chroma is
// interleaved at half width, so one stride serves both planes.
ASVLOFFSCREEN imageOf(const sp<KyvPixelFrameData>& f, int32_t width, int32_t height) {
    ASVLOFFSCREEN i{};
    i.u32PixelArrayFormat = ASVL_PAF_NV21;
    i.i32Width = width;
    i.i32Height = height;
    i.ppu8Plane[0] = f->getLumaBuffer()->getData();
    i.ppu8Plane[1] = f->getChromaBuffer()->getData();
    i.pi32Pitch[0] = f->getStride();
    i.pi32Pitch[1] = f->getStride();
    return i;
}

}  // namespace

// Used just to turn an effect number into a name for the log. The effects run from 0 to 13, which
// makes 14 their count; the lookup accepts 14 and -1 as well.
const std::map<int32_t, std::string> KyvArcsoftRefocusImageParams::DDM_render_t::mEffectsMap = {
        {-1, "UNDEFINED"},  {0, "INPUT"},       {1, "REFOCUS_CIRCLE"},     {2, "REFOCUS_HEXAGON"},
        {3, "REFOCUS_STAR"}, {4, "SKETCH"},     {5, "HALO"},               {6, "MOTION_BLUR"},
        {7, "FUSION_FOREGROUND"}, {8, "ZOOM_BLUR"}, {9, "BLACK_WHITE"},   {10, "WHITEBOARD"},
        {11, "BLACKBOARD"}, {12, "POSTERIZE"},  {13, "NEGATIVE"},          {14, "EFFECTYPE_SIZE"}};

// An unlisted type is logged and leaves effectName as it was. The caller is not told, and the
// render goes on.
void KyvArcsoftRefocusImageParams::DDM_render_t::translateRenderEffects(int32_t type) {
    const auto it = mEffectsMap.find(type);
    if (it == mEffectsMap.end()) {
        KYV_LOGE("%s: can not find Depth_EffectType_e: %d", __func__, type);
        return;
    }
    effectName = it->second;
    KYV_LOGD("%s: Effects choosen: %s", __func__, effectName.c_str());
}

KyvArcsoftRefocusImageWrapper::KyvArcsoftRefocusImageWrapper(KyvAlgWrapperParent* parent,
                                                             sp<KyvArcsoftRefocusImageInterface> interface)
    : KyvAlgorithmWrapper(parent, std::move(interface)), mEngine(std::make_unique<KyvArcsoftRefocusEngine>()) {
    // One input and one output are the minimum that prepare() checks. The render's target is a
    // second output, which renderImage() looks up itself.
    mMinInputFrames = 1;
    mMinOutputFrames = 1;
    setLogTag(LOG_TAG);
    mEngine->profiler.startClock("session");
    KYV_LOGD("%s: E", "KyvArcsoftRefocusImageWrapper");
    const sp<KyvArcsoftRefocusImageParams> in = mInterface ? mInterface->getInParams() : nullptr;
    if (in != nullptr) {
        // The name has to be set before get(), which hands out the table loaded under that name.
        // Without In parameters the library is not touched and the table stays null; a constructor
        // has no status to return, so prepare() reports it.
        KyvArcSoftRefocusImageLib::setName(in->libName);
        mEngine->table = KyvArcSoftRefocusImageLib::get();
    }
    if (mEngine->table != nullptr) {
        mEngine->table->ARC_DCIR_Init(&mEngine->engine, 1);
        const ARC_DCIR_VERSION* version = mEngine->table->ARC_DCIR_GetVersion(mEngine->engine);
        if (version != nullptr) {
            // Passing a null pointer for %s is undefined, so a missing version or date is printed
            // as an empty string.
            KYV_LOGAD(KYV_LOGAD_REFOCUS_IMAGE, "%s: Arcsoft Refocus lib Version: %s BuildData: %s", __func__,
                      version->Version != nullptr ? version->Version : "", version->BuildDate != nullptr ? version->BuildDate : "");
        }
    }
    mAlgStatusMeta.statusName = "ArcsoftRefocus";
    KYV_LOGD("%s: X", "KyvArcsoftRefocusImageWrapper");
}

KyvArcsoftRefocusImageWrapper::~KyvArcsoftRefocusImageWrapper() {
    KYV_LOGD("%s", "~KyvArcsoftRefocusImageWrapper");
    mDepthMap.clear();
    // Uninit is called through the table and takes the handle's address, so it has to run while
    // mEngine still exists. The table itself is left alone, as other wrappers in the process may
    // use it.
    if (mEngine->engine != nullptr && mEngine->table != nullptr) mEngine->table->ARC_DCIR_Uninit(&mEngine->engine);
    mEngine->engine = nullptr;
    // Stopped before the stopwatch is printed, so that the printed session time is complete.
    mEngine->profiler.stopClock("session");
    if (kyvAlgorithmDebugEnabled(kProfilerIndex)) mEngine->profiler.logStopWatch();
    KYV_LOGD("%s: X", "~KyvArcsoftRefocusImageWrapper");
}

int32_t KyvArcsoftRefocusImageWrapper::getMemRequired() { return 0; }

void KyvArcsoftRefocusImageWrapper::setFaceInfo(const std::vector<camera_face_t>& faces) { mFaces = faces; }

// The code is used directly as an index, so the texts must stay in code order. Codes 0 to 13 have
// a text of their own; 14 and above get the same text as code 1. The parameter is unsigned, so a
// negative value converted to it becomes a large number and takes the fallback too.
const char* KyvArcsoftRefocusImageWrapper::translateAlgSpecificError(uint32_t code) {
    static const char* const kTexts[] = {"AlgResult: OK",
                                         "AlgResult: UNKNOWN",
                                         "AlgResult: INVALID_PARAM",
                                         "AlgResult: UNSUPPORTED",
                                         "AlgResult: NO_MEMORY",
                                         "AlgResult: BAD_STATE",
                                         "AlgResult: USER_CANCEL",
                                         "AlgResult: EXPIRED",
                                         "AlgResult: USER_PAUSE",
                                         "AlgResult: BUFFER_OVERFLOW",
                                         "AlgResult: MERR_BUFFER_UNDERFLOW",
                                         "AlgResult: NO_DISKSPACE",
                                         "AlgResult: COMPONENT_NOT_EXIST",
                                         "AlgResult: GLOBAL_DATA_NOT_EXIS"};
    return code < sizeof(kTexts) / sizeof(kTexts[0]) ? kTexts[code] : "AlgResult: UNKNOWN";
}

// Until prepare() has made the metablock there is nowhere to store a status, and the call does
// nothing.
void KyvArcsoftRefocusImageWrapper::setMetablockStatus(uint32_t status) {
    if (mMetablock) mMetablock->setStatus(status);
}

KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvArcsoftRefocusImageWrapper::prepare() {
    KYV_LOGAD(KYV_LOGAD_REFOCUS_IMAGE, "%s: E", __func__);
    if (isCanceled()) {
        KYV_LOGD("%s: algorithm canceled", __func__);
        return KYV_ALG_CANCELLED;
    }
    if (mEngine->table == nullptr || mEngine->engine == nullptr) return KYV_ALG_OBJECT_MISSING;
    const sp<KyvArcsoftRefocusImageParams> in = mInterface ? mInterface->getInParams() : nullptr;
    // Made anew on each prepare(), so that no status of an earlier run is carried over. It has to
    // exist before the frame counts are checked, because that check reports its failure through
    // setMetablockStatus().
    mMetablock = std::make_shared<KyvArcsoftRefocusImageMetablock>(in != nullptr ? in->debugDraw : 0,
                                                                   in != nullptr ? in->debugDemo : 0);
    const Kyv_algStatus_t counts = KyvDepthRenderFlow::checkFrameCounts(
            LOG_TAG, __func__, mInputFrames.size(), mAltInputFrames.size(), mOutputFrames.size(), mMinInputFrames,
            mMinOutputFrames, [this](uint32_t status) { setMetablockStatus(status); });
    if (counts != KYV_ALG_SUCCESS) return counts;
    setMetablockStatus(0);
    KYV_LOGAD(KYV_LOGAD_REFOCUS_IMAGE, "%s: X", __func__);
    return KYV_ALG_SUCCESS;
}

KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvArcsoftRefocusImageWrapper::process() {
    KYV_LOGAD(KYV_LOGAD_REFOCUS_IMAGE, "%s: E", __func__);
    if (isCanceled()) {
        KYV_LOGD("%s: algorithm canceled", __func__);
        return KYV_ALG_CANCELLED;
    }
    if (mEngine->engine == nullptr) return KYV_ALG_OBJECT_MISSING;
    mEngine->profiler.startClock("KyvArcsoftRefocusImageWrapper-process");
    // Lets the shared flow helpers write into this wrapper's metablock without knowing the
    // wrapper.
    const auto setStatus = [this](uint32_t status) { setMetablockStatus(status); };
    const sp<KyvArcsoftRefocusImageParams> in = mInterface ? mInterface->getInParams() : nullptr;
    const sp<KyvArcsoftRefocusImageOutParams> out = mInterface ? mInterface->getOutParams() : nullptr;
    const Kyv_algStatus_t checked = KyvDepthRenderFlow::checkProcessInputs(LOG_TAG, __func__, mOutputFrames,
                                                                           mMinOutputFrames, in, out, setStatus);
    if (checked != KYV_ALG_SUCCESS) {
        // Missing output frames also mark the status record failed.
        if (checked == KYV_ALG_INVALID_INPUT) mAlgStatusMeta.failed = 1;
        return checked;
    }
    // From here on the parameters and the first output are used without a null test, so this must
    // stay behind checkProcessInputs().
    in->DEBUG_logInfo();
    // The first output receives the unrendered primary picture. The copy must come before the
    // render, because the alpha mask is later drawn into this same frame and a later copy would
    // wipe it out.
    const Kyv_algStatus_t copied =
            KyvDepthRenderFlow::copyFirstInput(LOG_TAG, __func__, "primary", mInputFrames, mOutputFrames[0], setStatus);
    if (copied != KYV_ALG_SUCCESS) return copied;
    // Starts as a failure and is passed to depthThenRender() to be filled in. When that call
    // returns false, process() ends at once with this value and skips the result print and the
    // metablock update below.
    Kyv_algStatus_t result = KYV_ALG_INVALID_INPUT;
    if (!KyvDepthRenderFlow::depthThenRender(
            LOG_TAG, __func__, *in, *out,
            [this](KyvArcsoftRefocusImageParams::DDM_depth_t& params,
                   KyvArcsoftRefocusImageOutParams::DDM_depth_out_t& results) {
                mEngine->profiler.startClock("generateDepthMap");
                const Kyv_algStatus_t status = generateDepthMap(params, results);
                mEngine->profiler.stopClock("generateDepthMap");
                return status;
            },
            [this](KyvArcsoftRefocusImageParams::DDM_render_t& params,
                   KyvArcsoftRefocusImageOutParams::DDM_render_out_t& results) {
                mEngine->profiler.startClock("renderImage");
                // The first output is passed along as the frame to mask; the render target is
                // taken from mOutputFrames inside renderImage().
                const Kyv_algStatus_t status = renderImage(params, results, mOutputFrames[0]);
                mEngine->profiler.stopClock("renderImage");
                return status;
            },
            result)) {
        return result;
    }
    logOutParams(*out);
    // Replaces the 0 that prepare() wrote with the outcome of the run, for getVendorData() to hand
    // out.
    setMetablockStatus(result);
    KYV_LOGAD(KYV_LOGAD_REFOCUS_IMAGE, "%s: X", __func__);
    mEngine->profiler.stopClock("KyvArcsoftRefocusImageWrapper-process");
    return result;
}

// Sets the engine up with effect mode, calibration and image sizes, lets it compute the disparity
// and fetches the depth. The depth is then copied into mDepthMap, an NV21 frame whose luma plane
// holds the depth values, so that the result no longer hangs on the engine's memory. Each checked
// vendor result goes into lastVendorResult before it is tested, which leaves the failing code
// there after an early return.
KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvArcsoftRefocusImageWrapper::generateDepthMap(
        KyvArcsoftRefocusImageParams::DDM_depth_t& params, KyvArcsoftRefocusImageOutParams::DDM_depth_out_t& results) {
    KYV_LOGAD(KYV_LOGAD_REFOCUS_IMAGE, "%s: E", __func__);
    const sp<KyvPixelFrameData> primary = mInputFrames.empty() ? nullptr : mInputFrames[0];
    const sp<KyvPixelFrameData> aux = mAltInputFrames.empty() ? nullptr : mAltInputFrames[0];
    mAlgStatusMeta.inputFramesGiven = static_cast<int32_t>(mInputFrames.size());
    mAlgStatusMeta.inputFramesRequired = mMinInputFrames;
    if (primary == nullptr || aux == nullptr) {
        KYV_LOGE("%s: input primaryFrame or alternateFrame null", __func__);
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    // Mapping comes before imageOf(), which takes the raw plane pointers.
    if (primary->checkAndMapBuffers() != 0 || aux->checkAndMapBuffers() != 0) return KYV_ALG_NO_MEMORY;
    if (isCanceled()) {
        KYV_LOGD("%s: algorithm canceled", __func__);
        return KYV_ALG_CANCELLED;
    }
    const int32_t pw = primary->getWidth(), ph = primary->getHeight();
    const ASVLOFFSCREEN primaryImage = imageOf(primary, pw, ph);
    const ASVLOFFSCREEN auxImage = imageOf(aux, aux->getWidth(), aux->getHeight());
    ARC_DCIR_CALI_DATA calibration{};
    // Indexing element 0 of an empty vector is undefined, so missing calibration is passed as a
    // null pointer with size 0.
    calibration.pCalibData = params.calibrationData.empty() ? nullptr : &params.calibrationData[0];
    calibration.i32CalibDataSize = static_cast<int32_t>(params.calibrationData.size());
    ArcSoftRefocusImageFunctionTable& f = *mEngine->table;
    f.ARC_DCIR_SetRefocusEffectMode(mEngine->engine, params.refocusMode != 0 ? 6 : 0);

    // The vendor's face arrays hold 32 faces: the first 32 are passed.
    const size_t count = std::min(mFaces.size(), kMaxFaces);
    MRECT rects[kMaxFaces] = {};
    int32_t angles[kMaxFaces] = {};
    for (size_t i = 0; i < count; ++i) {
        rects[i] = MRECT{mFaces[i].rect[0], mFaces[i].rect[1], mFaces[i].rect[2], mFaces[i].rect[3]};
        // Each face gets the same angle code, taken from the device orientation and not from the
        // face: at 270 degrees all entries are 3.
        angles[i] = arcsoftRefocusAngleCode(mDeviceOrientation);
    }
    if (mFaces.size() > kMaxFaces) KYV_LOGD("%s: %zu faces, %zu passed", __func__, mFaces.size(), kMaxFaces);
    // Holds pointers to the local arrays above, so it is valid only until this function returns.
    ARC_DCIR_FACE_PARAM faces{params.sensorDegree, rects, angles, static_cast<int32_t>(count)};
    KYV_LOGAD(KYV_LOGAD_REFOCUS_IMAGE, "%s still_capture device orientation :%d angle:%d", __func__, mDeviceOrientation,
              arcsoftRefocusAngleCode(mDeviceOrientation));
    KYV_LOGD("calData.i32CalibDataSize:%d degree %d ", calibration.i32CalibDataSize, params.sensorDegree);

    MRESULT rc = f.ARC_DCIR_SetCaliData(mEngine->engine, &calibration);
    mAlgStatusMeta.lastVendorResult = rc;
    if (rc != MOK) {
        KYV_LOGE("%s: Arc_Boken setCaliData failed: ErrorCode = %ld", __func__, static_cast<long>(rc));
        return KYV_ALG_INVALID_INPUT;
    }
    const ARC_DCIR_IMAGE_INFO info{pw, ph, aux->getWidth(), aux->getHeight()};
    rc = f.ARC_DCIR_SetCameraImageInfo(mEngine->engine, &info);
    mAlgStatusMeta.lastVendorResult = rc;
    if (rc != MOK) {
        KYV_LOGE("%s: Arc_Boken set camera image info failed: ErrorCode = %ld", __func__, static_cast<long>(rc));
        return KYV_ALG_INVALID_INPUT;
    }
    mEngine->profiler.startClock("dualCameraGenerateDDM");
    KYV_LOGD("ARC_DCIR_CalcDisparityData --");
    rc = f.ARC_DCIR_CalcDisparityData(mEngine->engine, &primaryImage, &auxImage, &faces);
    KYV_LOGD("Arc_Boken dualCameraGenerateDDM depth output: retvalue=%ld ", static_cast<long>(rc));
    mAlgStatusMeta.lastVendorResult = rc;
    if (rc != MOK) {
        KYV_LOGE("%s: Arc_Boken dualCameraGenerateDDM failed: ErrorCode = %ld", __func__, static_cast<long>(rc));
        return KYV_ALG_INVALID_INPUT;
    }
    rc = f.ARC_DCIR_GetGDepthData(mEngine->engine, &mEngine->depthData);
    mAlgStatusMeta.lastVendorResult = rc;
    const ARC_DC_DEPTHDATA& d = mEngine->depthData;
    // The row copy below reads i32Width bytes from rows that lie i32Pitch apart. A null plane, an
    // empty size or a pitch shorter than the width is therefore refused even when the engine
    // reports MOK.
    if (rc != MOK || d.pDepthData == nullptr || d.i32Width < 1 || d.i32Height < 1 || d.i32Pitch < d.i32Width) {
        KYV_LOGE("%s: Arc_Boken ARC_DCIR_GetGDepthData failed: ErrorCode = %ld", __func__, static_cast<long>(rc));
        return KYV_ALG_INVALID_INPUT;
    }
    // The whole record is copied first, so that fields not handled here keep the engine's values.
    // The plane, pitch and extra info are redirected to this side's buffers further down.
    mEngine->renderDepthData = d;
    const int32_t w = d.i32Width, h = d.i32Height;
    KYV_LOGD("%s: Depth Width=%d, DepthHeight=%d", "depthMapToPixelFrameData", w, h);
    // Rounds up to a multiple of 16, as is done for the height below: a width of 500 gives (500 +
    // 15) & ~15 = 512, while 640 stays 640.
    const int32_t stride = (w + 15) & ~15;
    mDepthMap = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, kDepthFrameType, KYV_COLOR_SPACE_NV21, 0, w,
                                                  (h + 15) & ~15, stride);
    if (mDepthMap == nullptr) {
        KYV_LOGE("%s: create depth map failed", __func__);
        return KYV_ALG_NO_MEMORY;
    }
    // Records the real depth size inside the padded frame. A depth width of 500 sits in a frame
    // with stride 512, and renderImage() reads the crop to get the exact size back.
    mDepthMap->setCropRegion(Kyv_Rect_t{0, 0, w, h, w, h});
    mDepthMap->setCropSet(true);
    if (mDepthMap->getChromaBuffer() != nullptr) {
        // 128 is neutral chroma, so the map shows as plain grey when viewed as a picture. A
        // missing chroma buffer is just logged, as the render reads nothing but the luma plane.
        mDepthMap->getChromaBuffer()->fillBuffer(128);
    } else {
        KYV_LOGE("%s: missing depth map chroma buffer", __func__);
    }
    uint8_t* luma = mDepthMap->getLumaBuffer()->getData();
    // Rows of the vendor's depth lie its pitch apart.
    for (int32_t r = 0; r < h; ++r) {
        // Source pitch and target stride can differ, so rows are copied one by one and just w
        // bytes each. The size_t casts keep the offsets from being computed in 32-bit int.
        std::memcpy(luma + static_cast<size_t>(r) * stride, d.pDepthData + static_cast<size_t>(r) * d.i32Pitch, w);
    }
    if (params.dumpEnable != 0) KyvDepthRenderFlow::dumpDepthInputs(params, primary, aux);
    mEngine->renderDepthData.pDepthData = luma;
    mEngine->renderDepthData.i32Pitch = stride;
    KYV_LOGD("%s: depthmap exinfo size %d", __func__, d.i32ExtraInfoSize);
    // Dropped together with the pointer before the new size is looked at. Otherwise a run without
    // extra info would render with the bytes of the run before.
    mEngine->extraInfo.clear();
    mEngine->renderDepthData.pExtraInfo = nullptr;
    if (d.i32ExtraInfoSize > 0 && d.pExtraInfo != nullptr) {
        mEngine->extraInfo = sp<KyvAdvBuffer>::make(KYV_BUFFER_TYPE_HEAP, static_cast<size_t>(d.i32ExtraInfoSize));
        if (mEngine->extraInfo->getData() == nullptr) return KYV_ALG_NO_MEMORY;
        std::memcpy(mEngine->extraInfo->getData(), d.pExtraInfo, static_cast<size_t>(d.i32ExtraInfoSize));
        mEngine->renderDepthData.pExtraInfo = mEngine->extraInfo->getData();
    }
    KYV_LOGAD(KYV_LOGAD_REFOCUS_IMAGE,
              "%s: dualCameraGenerateDDM depth inputs: primaryW=%d, primaryH=%d, stride=%d, auxW=%d, auxH=%d, "
              "stride=%d, calibration=%d bytes, sensorDegree=%d, refocusMode=%d, faces=%zu",
              __func__, pw, ph, primary->getStride(), aux->getWidth(), aux->getHeight(), aux->getStride(),
              calibration.i32CalibDataSize, params.sensorDegree, params.refocusMode, count);
    mEngine->profiler.stopClock("dualCameraGenerateDDM");
    // A cancel at this point leaves the new map in mDepthMap, but the results record is not
    // filled.
    if (isCanceled()) {
        KYV_LOGD("%s: algorithm canceled", __func__);
        return KYV_ALG_CANCELLED;
    }
    // The full primary frame is reported as the good ROI: a 4000 by 3000 primary gives (0, 0,
    // 4000, 3000).
    KyvDepthRenderFlow::setDepthResult(results, pw, ph, 0, 0, pw, ph, 0, mDepthMap);
    KYV_LOGAD(KYV_LOGAD_REFOCUS_IMAGE,
              "%s: dualCameraGenerateDDM depth output: goodRoiPrimaryX=%d, goodRoiPrimaryY=%d, goodRoiPrimaryWidth=%d, "
              "goodRoiPrimaryHeight=%d",
              __func__, results.goodROI.x, results.goodROI.y, results.goodROI.width, results.goodROI.height);
    KYV_LOGAD(KYV_LOGAD_REFOCUS_IMAGE, "%s: X", __func__);
    return KYV_ALG_SUCCESS;
}

// Renders from the whole primary frame into a ROI-sized area at the top left of the second output,
// then masks the first output if removeBGinOrg asks for it. The focus point is clamped inside
// params itself, so the caller sees the corrected values afterwards.
KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvArcsoftRefocusImageWrapper::renderImage(
        KyvArcsoftRefocusImageParams::DDM_render_t& params, KyvArcsoftRefocusImageOutParams::DDM_render_out_t& results,
        const sp<KyvPixelFrameData>& firstOutput) {
    KYV_LOGAD(KYV_LOGAD_REFOCUS_IMAGE, "%s: E", __func__);
    const sp<KyvPixelFrameData> primary = mInputFrames.empty() ? nullptr : mInputFrames[0];
    const sp<KyvPixelFrameData> target = mOutputFrames.size() > 1 ? mOutputFrames[1] : nullptr;
    const sp<KyvPixelFrameData> depthMap = params.depthMap;
    const Kyv_algStatus_t checked =
            KyvDepthRenderFlow::checkRenderInputs(LOG_TAG, __func__, params, primary, target, false);
    if (checked != KYV_ALG_SUCCESS) return checked;
    const int32_t pw = primary->getWidth(), ph = primary->getHeight();
    const Kyv_refocusRoi_t roi = params.goodROI;
    // What the render and the mask write or read must lie inside its frame.
    const bool maskWanted = params.removeBGinOrg != 0 && firstOutput != nullptr;
    // The ROI is tested at its own position in the primary and, when masking, in the first output,
    // but at (0, 0) in the target. A ROI of 800 by 600 at (100, 50) thus needs a primary of at
    // least 900 by 650 and a target of at least 800 by 600.
    if (!inside(roi.x, roi.y, roi.width, roi.height, pw, ph) ||
        !inside(0, 0, roi.width, roi.height, target->getWidth(), target->getHeight()) ||
        (maskWanted && !inside(roi.x, roi.y, roi.width, roi.height, firstOutput->getWidth(), firstOutput->getHeight())) ||
        depthMap->getWidth() < 1 || depthMap->getHeight() < 1 || depthMap->getStride() < depthMap->getWidth() ||
        depthMap->getLumaBuffer() == nullptr || depthMap->getLumaBuffer()->getData() == nullptr) {
        KYV_LOGE("%s: ROI (%d, %d, %d, %d) outside the frames", __func__, roi.x, roi.y, roi.width, roi.height);
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    if (params.dumpEnable != 0) KyvDepthRenderFlow::dumpRenderInputs(params, primary);
    logRenderInputs(__func__, params);
    if (isCanceled()) {
        KYV_LOGD("%s: algorithm canceled", __func__);
        return KYV_ALG_CANCELLED;
    }
    // The focus point counts from the ROI's corner. With a ROI 800 wide, 900 becomes 799 and -5
    // becomes 0. std::clamp needs an upper bound not below the lower one, so the ROI must be at
    // least 1 by 1 here.
    params.focusPoint[0] = std::clamp(params.focusPoint[0], 0, roi.width - 1);
    params.focusPoint[1] = std::clamp(params.focusPoint[1], 0, roi.height - 1);
    params.translateRenderEffects(params.effectType);
    // The render reads the depth map it is given (the depth step's or the
    // driver's), at that frame's size and stride.
    ARC_DC_DEPTHDATA& depth = mEngine->renderDepthData;
    // Without a crop the zeroed rectangle selects the full frame size. With one, a 512-wide frame
    // cropped to 500 gives 500, and the minimum keeps an oversized crop from reaching past the
    // frame.
    const Kyv_Rect_t crop = depthMap->isCropSet() ? depthMap->getCropRegion() : Kyv_Rect_t{};
    depth.i32Width = crop.width > 0 ? std::min(crop.width, depthMap->getWidth()) : depthMap->getWidth();
    depth.i32Height = crop.height > 0 ? std::min(crop.height, depthMap->getHeight()) : depthMap->getHeight();
    // Just size, plane and pitch are taken from the given map; the record's other fields, extra
    // info among them, stay as the last depth step left them.
    depth.pDepthData = depthMap->getLumaBuffer()->getData();
    depth.i32Pitch = depthMap->getStride();
    const ASVLOFFSCREEN source = imageOf(primary, pw, ph);
    // Described with the ROI's size instead of the target's, so the engine is given just the area
    // checked above.
    ASVLOFFSCREEN destination = imageOf(target, roi.width, roi.height);
    ARC_DCIR_REFOCUS_PARAM refocus{};
    refocus.ptFocus = MPOINT{params.focusPoint[0], params.focusPoint[1]};
    // The intensity is the document's, or the app's level mapped through the
    // document's table: any float.
    refocus.i32BlurIntensity = kyvInt32FromDouble(params.intensity * 100.0f);

    KYV_LOGD("%s: focus (%d, %d), blur intensity %d", __func__, refocus.ptFocus.x, refocus.ptFocus.y,
             refocus.i32BlurIntensity);
    ArcSoftRefocusImageFunctionTable& f = *mEngine->table;
    mEngine->profiler.startClock("mDualCameraDDMEffects->renderEffect");
    MRESULT rc = f.ARC_DCIR_GProcess(mEngine->engine, &depth, &source, &refocus, &destination);
    mEngine->profiler.stopClock("mDualCameraDDMEffects->renderEffect");
    mAlgStatusMeta.lastVendorResult = rc;
    if (rc != MOK) {
        KYV_LOGE("%s: Arc_Boken mDualCameraDDMEffects render output:retvalue=%ld ", __func__, static_cast<long>(rc));
        return KYV_ALG_INVALID_INPUT;
    }
    // Printed a second time because the focus point now shows its clamped value.
    logRenderInputs(__func__, params);
    if (isCanceled()) {
        KYV_LOGD("%s: algorithm canceled", __func__);
        return KYV_ALG_CANCELLED;
    }
    // Set as soon as the render has succeeded, ahead of the mask step. The time is left at 0 here;
    // the measured duration goes to the profiler.
    results.valid = 1;
    results.status = 0;
    results.time = 0;
    if (maskWanted) {
        ASVLOFFSCREEN alpha{};
        // The matte belongs to the picture just processed, so it is fetched after
        // ARC_DCIR_GProcess.
        rc = f.ARC_DCIR_GetAlphaMatte(mEngine->engine, &alpha);
        mAlgStatusMeta.lastVendorResult = rc;
        if (rc != MOK) {
            KYV_LOGE("%s: Arc_Boken get Alpha Matte failed:retvalue=%ld ", __func__, static_cast<long>(rc));
            return KYV_ALG_INVALID_INPUT;
        }
        // A matte smaller than the ROI would be read past its end: the mask
        // is left out; like any mask result this does not fail the render.
        if (alpha.ppu8Plane[0] == nullptr || firstOutput->getLumaBuffer() == nullptr ||
            firstOutput->getChromaBuffer() == nullptr) {
            KYV_LOGE("%s: input/alpha buffers null", "applyAlphaMask");
        } else if (alpha.i32Width < roi.width || alpha.i32Height < roi.height || alpha.pi32Pitch[0] < roi.width) {
            KYV_LOGE("%s: alpha matte %dx%d smaller than the ROI, no mask", __func__, alpha.i32Width, alpha.i32Height);
        } else {
            mEngine->profiler.startClock("mDualCameraDDMEffects->applyAlphaMask");
            // Black luma and grey chroma where the matte is 0, then everything
            // outside the rectangle.
            const Kyv_Rect_t rect{roi.x, roi.y, roi.width, roi.height, roi.x + roi.width, roi.y + roi.height};
            KYV_LOGAD(KYV_LOGAD_REFOCUS_IMAGE,
                      "%s: Applying alpha mask: aWidth=%d, aHeight=%d, aStrideY=%d, aStrideUV=%d, roiX=%d, roiY=%d, roiWidth=%d, "
                      "roiHeight=%d",
                      "applyAlphaMask", alpha.i32Width, alpha.i32Height, alpha.pi32Pitch[0], alpha.pi32Pitch[1], rect.left,
                      rect.top, rect.width, rect.height);
            const int32_t ts = firstOutput->getStride();
            uint8_t* y = firstOutput->getLumaBuffer()->getData();
            uint8_t* vu = firstOutput->getChromaBuffer()->getData();
            const uint8_t* a = alpha.ppu8Plane[0];
            const size_t as = static_cast<size_t>(alpha.pi32Pitch[0]);
            // Matte position (0, 0) is the ROI's corner in the frame. With the ROI at (100, 50),
            // matte row 10, column 20 decides on luma row 60, column 120. Just an exact 0 is
            // blacked out; partly transparent edge pixels keep their original value.
            for (int32_t r = 0; r < rect.height; ++r) {
                for (int32_t c = 0; c < rect.width; ++c) {
                    if (a[r * as + c] == 0) y[static_cast<size_t>(rect.top + r) * ts + rect.left + c] = 0;
                }
            }
            // One chroma pair covers 2 by 2 luma pixels, and the upper left matte value decides
            // for it. With the ROI at (100, 50), r = 5 and k = 10 read matte row 10, column 20 and
            // write chroma row 25 + 5 = 30 at byte 2 * (50 + 10) = 120. For an odd height the last
            // luma row has no chroma row of its own.
            for (int32_t r = 0; rect.height > 1 && r < rect.height / 2; ++r) {
                for (int32_t k = 0; 2 * k < rect.width; ++k) {
                    if (a[2 * r * as + 2 * k] != 0) continue;
                    uint8_t* pair = vu + static_cast<size_t>(rect.top / 2 + r) * (ts & ~1) + 2 * (rect.left / 2 + k);
                    pair[0] = 128;
                    pair[1] = 128;
                }
            }
            // Blacks out what lies outside the ROI, which the loops above did not touch. Both
            // bytes of 0x8080 are 128, so the order of the two chroma components does not matter.
            KyvUtils::pixelPadLuma(firstOutput, rect, 0);
            KyvUtils::pixelPadChroma(firstOutput, rect, 0x8080);
            mEngine->profiler.stopClock("mDualCameraDDMEffects->applyAlphaMask");
        }
    }
    KYV_LOGAD(KYV_LOGAD_REFOCUS_IMAGE, "%s: dualCameraGenerateDDM render output: Successful status=%d, time=%d ", __func__,
              results.status, results.time);
    KYV_LOGAD(KYV_LOGAD_REFOCUS_IMAGE, "%s: X", __func__);
    return KYV_ALG_SUCCESS;
}

// The caller's name is passed in so that the line shows the function that asked for the print, not
// this helper.
void KyvArcsoftRefocusImageWrapper::logRenderInputs(const char* caller,
                                                    const KyvArcsoftRefocusImageParams::DDM_render_t& params) {
    KYV_LOGAD(KYV_LOGAD_REFOCUS_IMAGE,
              "%s: dualCameraGenerateDDM render inputs: effectType=%d, focusPointX=%d, focusPointY=%d, intensity=%f, "
              "brightness=%f, goodROI=(%d, %d, %d, %d)",
              caller, params.effectType, params.focusPoint[0], params.focusPoint[1],
              static_cast<double>(params.intensity), static_cast<double>(params.brightness), params.goodROI.x,
              params.goodROI.y, params.goodROI.width, params.goodROI.height);
}

// Called after both steps, so it shows the results as the depth and render steps left them.
void KyvArcsoftRefocusImageWrapper::logOutParams(const KyvArcsoftRefocusImageOutParams& out) {
    const KyvArcsoftRefocusImageOutParams::DDM_depth_out_t& depth = out.depth;
    // The text of the adapter's print of the same record.
    KYV_LOGD("%s: KyvArcsoftRefocusImageOutParams: depth: valid=%d, status=%d,                "
             "primaryImageSize(%d,%d), Good ROI(%d, %d, %d, %d), time=%d (ms)",
             "DEBUG_logInfo", depth.valid, depth.status, depth.primaryImageSize.width, depth.primaryImageSize.height,
             depth.goodROI.x, depth.goodROI.y, depth.goodROI.width, depth.goodROI.height, depth.time);
    KYV_LOGD("%s: KyvArcsoftRefocusImageOutParams: render: valid=%d, status=%d, time=%d (ms)", "DEBUG_logInfo",
             out.render.valid, out.render.status, out.render.time);
}

// Before the first prepare() there is no metablock, and the helper is given the empty pointer.
std::shared_ptr<KyvVendorData> KyvArcsoftRefocusImageWrapper::getVendorData() {
    return KyvDepthRenderFlow::vendorDataOf(LOG_TAG, __func__, mMetablock);
}

}  // namespace kyv
