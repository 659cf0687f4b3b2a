// KyvStateMachineBaseDepthRender: calibration, focus point, render parameters, the depth and render items, and the family's best effort.
#include "KyvStateMachineBaseDepthRender.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#include "KyvAlgConfigBase.h"
#include "KyvAlgDDMConfig.h"
#include "KyvAlgRefocusImageConfig.h"
#include "KyvAuxiliaryDataDepthRender.h"
#include "KyvAuxiliaryFrameData.h"
#include "KyvCaptureManagerIntf.h"
#include "KyvCameraTags.h"
#include "KyvConfig.h"
#include "KyvDepthUtils.h"
#include "KyvEngine.h"
#include "KyvFrameData.h"
#include "KyvFrameHist.h"
#include "KyvInstanceIdentifierBase.h"
#include "KyvReprocessFilterBase.h"
#include "KyvRequestFilterBase.h"
#include "KyvSaturatedMath.h"
#include "KyvStatus.h"
#include "KyvTouchROIQueue.h"
#include "KyvUtils.h"
#include "Kyv_DebugParams_config_t.h"
#include "Kyv_StateMachine_config_t.h"

// Feeds a dual-camera depth algorithm and saves what it produces. prepareDepth has setUpAlg choose
// the adapter and take mDepthParams from it; calibration, focus point and render type are written
// through mDepthParams later, so preparation has to come before frame selection.
// processDepthFrames starts the base class's collection, collectionGuard can refuse it when blur
// is off, and framesSelected fills the parameters from the stored candidates. After the algorithm
// has run, getAlgResults checks its In and Out objects and saves a depth-map item for the key
// stream's first output frame and a render item for the second.
#define LOG_TAG "KyvStateMachineBaseDepthRender"
#include "KyvLog.h"

namespace kyv {

namespace {
constexpr uint32_t kLensAperture = KYV_CAMERA_SECTION_LENS | 0x00;
constexpr int32_t kDepthJpegQuality = 95;
// An index handed to getDebugParamMask, not a bit mask itself; the bits that count are cut out of
// the returned value with 0xF.
constexpr int32_t kDepthRenderDebugMask = 3;
// The reprocess filter type of the depth captures.
constexpr uint32_t kDepthReprocessFilterType = 4;

// Gives -1 both when there is no metadata and when the tag cannot be read, so a missing lens value
// reaches the depth parameters as -1 and does not stop the calibration.
float lensValue(const std::shared_ptr<KyvCameraMetadata>& metadata, uint32_t tag) {
    float value = -1.0f;
    if (!metadata || metadata->get<float>(tag, value) != KYV_METADATA_OK) return -1.0f;
    return value;
}

// A copy of the state machine's identifier naming an output frame's buffer and time.
std::shared_ptr<KyvInstanceIdentifierBase> identifierFor(const std::shared_ptr<KyvInstanceIdentifierBase>& own,
                                                         const sp<KyvReprocessFrameData>& output) {
    if (!own) return nullptr;
    // Copied so that the sub-instance and tag set below belong to one saved item, while the state
    // machine's own identifier stays as it was.
    auto copy = std::make_shared<KyvInstanceIdentifierBase>(*own);
    // The output must not be null here; both savers test it before they call.
    const sp<KyvPixelFrameData> frame = output->getFrame();
    // An output without a pixel frame is named with buffer id 0, so the item still gets an
    // identifier.
    copy->setSubInstance(frame != nullptr ? frame->getBufferId() : 0);
    copy->setTag(static_cast<uint64_t>(output->getCaptureResultTimeStamp()));
    return copy;
}

}  // namespace

KyvStateMachineBaseDepthRender::KyvStateMachineBaseDepthRender(uint32_t type, int32_t instance,
                                                               KyvSequence* sequence, const char* name,
                                                               const char* version, const AlgParamsList& algorithms)
    : KyvStateMachineBase(type, instance, sequence, name, version, algorithms) {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s", "KyvStateMachineBaseDepthRender");
}

KyvStateMachineBaseDepthRender::KyvStateMachineBaseDepthRender(uint32_t type, int32_t instance,
                                                               KyvSequence* sequence, const char* name,
                                                               const char* version)
    : KyvStateMachineBase(type, instance, sequence, name, version) {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s", "KyvStateMachineBaseDepthRender");
}

KyvStateMachineBaseDepthRender::~KyvStateMachineBaseDepthRender() = default;

// Prefers the DDM adapter and falls back to refocus. The id is stored before the adapter is looked
// up, so when neither is configured mDepthAlgorithmId names refocus although null is returned and
// mDepthParams keeps its former value.
sp<KyvAlgConfigBase> KyvStateMachineBaseDepthRender::setUpAlg() {
    mDepthAlgorithmId = findAlgorithmConfig(KYV_ALGO_DDM) != nullptr ? KYV_ALGO_DDM : KYV_ALGO_ARCSOFT_REFOCUS;
    sp<KyvAlgConfigBase> adapter = findAlgorithmConfig(static_cast<uint32_t>(mDepthAlgorithmId));
    if (adapter == nullptr) return nullptr;
    // getAlgParams is reached through the concrete adapter type, hence the casts. An adapter of
    // neither type is still returned, but mDepthParams is left as it was.
    if (auto* ddm = dynamic_cast<KyvAlgDDMConfig*>(adapter.get())) {
        mDepthParams = ddm->getAlgParams();
    } else if (auto* refocus = dynamic_cast<KyvAlgRefocusImageConfig*>(adapter.get())) {
        mDepthParams = refocus->getAlgParams();
    }
    return adapter;
}

// The member pointer selects which depth section of the configuration is applied. A null member
// skips that step, while the dual-camera flag and the retries are still set.
void KyvStateMachineBaseDepthRender::setUpFromSection(
        Kyv_stateMachineSubConfigDepth_t Kyv_StateMachine_config_t::*member, uint32_t parts) {
    setDualCamera(true);
    mDepthMember = member;
    if (member != nullptr) applySubConfig(member, parts);
    const auto& section = getStateMachineConfig();
    // The retries come from zslDepthRenderConfig whichever member was passed in; without a
    // configuration a null section is handed on.
    takeBestEffortRetries(section ? &section->zslDepthRenderConfig : nullptr, LOG_TAG);
}

// True when parameters exist and their blurLevelOff flag is set. Before setUpAlg has supplied
// parameters there is nothing to cancel, so the answer is false. collectionGuard turns true into a
// failed status.
bool KyvStateMachineBaseDepthRender::cancelDepth() {
    if (!mDepthParams || !mDepthParams->blurLevelOff.load()) return false;
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: SM: %s, Cancelling state machine", __func__, getName().c_str());
    return true;
}

// The precondition shared by calibration and focus search: the configuration and the state machine
// must both be dual-camera, and the list must hold an entry. Entries themselves may still be null,
// so callers test them. The caller and tag arguments make the log name the step that asked and not
// this helper.
bool KyvStateMachineBaseDepthRender::dualFramesChosen(const KyvConfig& config,
                                                      const std::vector<sp<KyvFrameData_t>>& frames,
                                                      const char* caller, const char* tag) const {
    if (!config.isDualCapable() || !isDualCamera()) {
        __android_log_print(ANDROID_LOG_ERROR, tag, "%s: Expecting dual camera", caller);
        return false;
    }
    if (frames.empty()) {
        __android_log_print(ANDROID_LOG_ERROR, tag, "%s no frames chosen", caller);
        return false;
    }
    return true;
}

// Fills the depth parameters from the first frame that has capture results and readable reprocess
// blobs for both cameras. Incomplete frames are skipped with a log line, and false is returned
// when no frame qualifies. The refocus algorithm leaves early and does not need those blobs.
bool KyvStateMachineBaseDepthRender::processSensorCalib(std::vector<sp<KyvFrameData_t>>& frames) {
    const std::shared_ptr<KyvConfig> config = getKyvConfiguration();
    if (!config) {
        KYV_LOGE("%s: Configuration is null", __func__);
        return false;
    }
    const auto calibration = config->getSystemCameraCalibration();
    if (!calibration) {
        KYV_LOGE("%s: dual cam system calibration is null", __func__);
        return false;
    }
    if (!mDepthParams) {
        KYV_LOGE("%s: DDM Configuration is null", __func__);
        return false;
    }
    if (!dualFramesChosen(*config, frames, __func__, LOG_TAG)) return false;
    kyv_depth_param_t& depth = mDepthParams->depthParam;
    // Stored before any frame is examined, so the text stays in the parameters even when the loop
    // below finds no usable frame and the method fails.
    depth.otpCalibration = calibration->getCalibrationText();
    // Refocus takes just the calibration text from this method, so frames without metadata do not
    // make it fail; the list must still have passed the dual-camera check above.
    if (mDepthAlgorithmId == KYV_ALGO_ARCSOFT_REFOCUS) return true;

    const std::string primaryId = config->getKeyStream();
    const std::string auxId = config->getAlternateStream();
    for (const sp<KyvFrameData_t>& frame : frames) {
        if (frame == nullptr) continue;
        const auto primary = frame->getCaptureResult(primaryId);
        const auto aux = frame->getCaptureResult(auxId);
        if (!primary) {
            KYV_LOGE("%s primaryCaptureResult NULL", __func__);
            continue;
        }
        if (!aux) {
            KYV_LOGE("%s auxCaptureResult NULL", __func__);
            continue;
        }
        std::vector<uint8_t> primaryBlob;
        std::vector<uint8_t> auxBlob;
        // One blob type serves both cameras, so the primary and auxiliary bytes are parsed in the
        // same layout.
        const int type = mDepthParams->reprocessDataBlobType;
        std::shared_ptr<CamReprocessInfo> primaryInfo;
        if (primary->getVector<uint8_t>(KYV_VENDOR_TAG_SCALE_CROP_ROTATION_REPROCESS_BLOB, primaryBlob)) {
            primaryInfo = CamReprocessInfo::createCamReprocessFromBytes(CamReprocessInfo::intsFromBytes(primaryBlob),
                                                                        type);
        }
        // Null covers two cases: the tag could not be read, or the parser gave no object for its
        // bytes. Either way the next frame is tried.
        if (!primaryInfo) {
            KYV_LOGE("%s Cannot get primary QCOM_SCALE_CROP_ROTATION_REPROCESS_BLOB", __func__);
            continue;
        }
        std::shared_ptr<CamReprocessInfo> auxInfo;
        if (aux->getVector<uint8_t>(KYV_VENDOR_TAG_SCALE_CROP_ROTATION_REPROCESS_BLOB, auxBlob)) {
            auxInfo = CamReprocessInfo::createCamReprocessFromBytes(CamReprocessInfo::intsFromBytes(auxBlob), type);
        }
        if (!auxInfo) {
            KYV_LOGE("%s Cannot get aux QCOM_SCALE_CROP_ROTATION_REPROCESS_BLOB", __func__);
            continue;
        }
        // Storing begins only after both blobs have been parsed, so a skipped frame cannot leave
        // the primary data of one frame beside the auxiliary data of another.
        depth.scaleCropRotationDataPrimaryCamera = primaryInfo->toString();
        depth.primaryReprocessInfo = *primaryInfo;
        // Has to come before the auxiliary text and structure are stored below. Both are taken
        // from auxInfo, so the replacement reaches them together; done between them, the two would
        // describe different cameras.
        if (depth.usePriDataForAux) *auxInfo = *primaryInfo;
        depth.scaleCropRotationDataAuxiliaryCamera = auxInfo->toString();
        depth.auxiliaryReprocessInfo = *auxInfo;
        const auto primaryChars = config->getCameraCharacteristics(primaryId);
        const auto auxChars = config->getCameraCharacteristics(auxId);
        depth.focalLengthPrimaryCamera = lensValue(primary, ANDROID_LENS_FOCAL_LENGTH);
        depth.focalLengthAuxiliaryCamera = lensValue(aux, ANDROID_LENS_FOCAL_LENGTH);
        // Hyperfocal distance is a fixed property of a lens and is read from the camera
        // characteristics, whereas focal length and aperture come from this frame's capture
        // results. Each of them may be -1 when its tag is missing.
        depth.hyperfocalDistancePrimaryCamera = lensValue(primaryChars, ANDROID_LENS_INFO_HYPERFOCAL_DISTANCE);
        depth.hyperfocalDistanceAuxiliaryCamera = lensValue(auxChars, ANDROID_LENS_INFO_HYPERFOCAL_DISTANCE);
        depth.aperturePrimaryCamera = lensValue(primary, kLensAperture);
        depth.apertureAuxiliaryCamera = lensValue(aux, kLensAperture);
        if ((gKyvLogDD.load(std::memory_order_relaxed) & KYV_LOGDD_STATE_MACHINE) != 0) mDepthParams->DEBUG_logInfo();
        // One complete frame is enough; the ones after it are not read.
        return true;
    }
    return false;
}

// Returns a point in left and top, with the size of the space it is measured in as width and
// height, so the result is not a region. The sources in order are a touch stored with a frame, the
// latest event in the touch queue, and the centre of the key frame. A 4000x3000 frame without any
// touch gives (2000, 1500) with reference 4000x3000.
bool KyvStateMachineBaseDepthRender::findFocusPoint(std::vector<sp<KyvFrameData_t>>& frames, Kyv_Rect_t& focus) {
    const std::shared_ptr<KyvConfig> config = getKyvConfiguration();
    if (!config) {
        KYV_LOGE("%s: Configuration is null", __func__);
        return false;
    }
    if (!dualFramesChosen(*config, frames, __func__, LOG_TAG)) return false;
    const sp<KyvFrameData_t>& first = frames.front();
    // A null first frame counts as success and leaves focus untouched, so
    // configureRenderParameters goes on with its default rectangle.
    if (first == nullptr) return true;
    int32_t width = 0;
    int32_t height = 0;
    // Without a key-stream frame the size stays 0x0, which also puts the default point at (0, 0)
    // until the limits at the end are applied.
    if (const sp<KyvPixelFrameData> key = first->getFullFrame(config->getKeyStream())) {
        key->checkAndMapBuffers();
        width = key->getWidth();
        height = key->getHeight();
    }
    int32_t x = width / 2;
    int32_t y = height / 2;
    int32_t refWidth = width;
    int32_t refHeight = height;
    KyvCaptureManagerIntf* manager = captureManager();
    const std::shared_ptr<KyvFrameHist> history = manager != nullptr ? manager->getFrameHist() : nullptr;
    // The touch queue is consulted inside this branch too, so without a capture manager or a frame
    // history the centre of the frame stands.
    if (history) {
        sp<KyvFrameData_t> touched = first;
        // The first frame's own touch wins. Otherwise the history is searched with that frame's
        // timestamp, and a null answer leads on to the touch queue.
        if (!first->hasTouchRoi()) {
            const sp<KyvFrameData> recent = history->findValidRecentTouchRoiFrameData(1, first->mTimestamp.load());
            touched = recent != nullptr ? recent->getData() : nullptr;
        }
        Kyv_Refocus_Pos_t roi;
        if (touched != nullptr) roi = touched->getRefocusPos();
        if (roi.valid != 0) {
            x = roi.x;
            y = roi.y;
            // The reference size comes from the same record as the point and must change with it,
            // because the coordinates mean nothing against another size.
            refWidth = roi.width;
            refHeight = roi.height;
            KYV_LOGDD(KYV_LOGDD_STATE_MACHINE,
                      "%s Configuring render focal point (%d, %d) reference (%d, %d) from touch queue", __func__, x, y,
                      refWidth, refHeight);
        } else {
            KyvEngine* engine = getEngine();
            const std::shared_ptr<KyvTouchROIQueue> touches = engine != nullptr ? engine->getTouchROIQueue() : nullptr;
            Kyv_TEvent_t event;
            // The event is filled by getRecentTouchEvent, so its sizes may be read only after that
            // call has succeeded. A region with zero width or height counts as no touch and the
            // centre is kept.
            if (touches && touches->getRecentTouchEvent(event) && event.xSize != 0 && event.ySize != 0) {
                // Moved onto the frame only when the frame has a size.
                x = event.x;
                y = event.y;
                if (width != 0 && height != 0) {
                    // The reference size is not changed on this path: it remains the key frame's,
                    // which is the space the point is moved into.
                    touchPointInFrame(event, width, height, x, y);
                    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE,
                              "%s: Focus point tl=%d tt=%d tw=%d th=%d pw=%d ph=%d cal=(%d,%d)", __func__, event.x,
                              event.y, event.xSize, event.ySize, width, height, x, y);
                }
                KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: Render Focal point not found, get from QTouchueue(%d, %d)",
                          __func__, x, y);
            } else {
                KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: Render Focal point not found, using defaults (%d, %d)",
                          __func__, x, y);
            }
        }
    }
    // Held inside the frame from the right and the bottom only: without a
    // key-stream frame (0 x 0) the point is (-1, -1), which the depth
    // adapters clamp to their own images.
    if (x >= width) x = width - 1;
    if (y >= height) y = height - 1;
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s Configuring render focal point (%d, %d) reference (%d, %d)", __func__, x, y,
              refWidth, refHeight);
    // Reset first so that the fields not assigned below hold their defaults and nothing remains
    // from the caller's earlier value.
    focus = Kyv_Rect_t();
    focus.left = x;
    focus.top = y;
    focus.width = refWidth;
    focus.height = refHeight;
    return true;
}

// Lays the app's touch region centred over the frame and shifts the point by half the difference
// of the sizes, without scaling. With x 500, region width 1000 and frame width 4000 the result is
// 500 - (1000 - 4000) / 2 = 2000, so the middle of the region lands on the middle of the frame.
// The result may lie outside the frame; findFocusPoint applies its limits afterwards.
void KyvStateMachineBaseDepthRender::touchPointInFrame(const Kyv_TEvent_t& event, int32_t width, int32_t height,
                                                       int32_t& x, int32_t& y) {
    // The app's region is taken as it came: formed in 64 bits and held at the
    // int32 limits, so that no region reaches an overflow.
    const auto moved = [](int32_t point, int32_t size, int32_t frame) {
        // Integer division drops the half of an odd difference towards zero: a size of 1001 on a
        // frame of 4000 gives -2999 / 2 = -1499, so a point at 0 moves to 1499.
        return kyvInt32Saturated(static_cast<int64_t>(point) - (static_cast<int64_t>(size) - frame) / 2);
    };
    x = moved(event.x, event.xSize, width);
    y = moved(event.y, event.ySize, height);
}

// Stores the focus point and then lets the debug settings replace the render type. Missing
// parameters and a failed focus search share one log line, so that line alone does not tell which
// of them happened.
bool KyvStateMachineBaseDepthRender::configureRenderParameters(std::vector<sp<KyvFrameData_t>>& frames) {
    Kyv_Rect_t focus;
    if (!mDepthParams || !findFocusPoint(frames, focus)) {
        KYV_LOGE("%s: Configuration is null", __func__);
        return false;
    }
    mDepthParams->focusBlock = {focus.left, focus.top, focus.width, focus.height, 0, 0};
    const std::shared_ptr<KyvConfig> config = getKyvConfiguration();
    if (!config) {
        KYV_LOGE("%s: Configuration is null", __func__);
        return false;
    }
    if (const auto debug = config->getDebugParamsConfig()) {
        const int32_t mask = debug->getDebugParamMask(kDepthRenderDebugMask);
        // The low four bits are the override, and zero in them keeps the render type already set.
        // A mask of 0x25 stores 5, while 0x20 changes nothing.
        if ((mask & 0xF) != 0) {
            KYV_LOGD("%s: Debug override Depth Render effects (%d)", __func__, mask & 0xF);
            mDepthParams->renderType.store(mask & 0xF);
        }
    }
    return true;
}

namespace {

// What getAlgResults saves: the depth and render results of the depth
// adapter's In and Out objects.
struct DepthResults {
    sp<KyvPixelFrameData> depthMap;
    Kyv_Rect_t region;
    std::string effectName;
    float intensity = 0.0f;
    int32_t focusX = 0;
    int32_t focusY = 0;
    // The size of the primary image from the render parameters, not that of the depth map; it is
    // saved beside the focus point.
    int32_t width = 0;
    int32_t height = 0;
};

// The results of an adapter whose In and Out objects have the depth-map
// layout; the number of the failing check (1 objects missing, 2 depth
// invalid, 3 render invalid), or 0.
template <typename In, typename Out>
int checkDepthResults(const sp<In>& in, const sp<Out>& out, DepthResults& results) {
    // The order of the checks decides which number is reported: a result with both depth and
    // render invalid comes back as 2.
    if (in == nullptr || out == nullptr) return 1;
    if (!out->depth.valid || out->depth.status != 0) return 2;
    // A render that was not enabled counts as invalid, so getAlgResults then saves no depth map
    // either, even though the depth part passed its check.
    if (!in->renderParams.enable || !out->render.valid || out->render.status != 0) return 3;
    // The results are written after all the checks have passed, so a failure leaves them at their
    // defaults.
    results.depthMap = out->depth.depthMap;
    results.region = Kyv_Rect_t{out->depth.goodROI.x, out->depth.goodROI.y, out->depth.goodROI.width,
                                out->depth.goodROI.height, 0, 0};
    results.effectName = in->renderParams.effectName;
    results.intensity = in->renderParams.intensity;
    results.focusX = in->renderParams.focusPoint[0];
    results.focusY = in->renderParams.focusPoint[1];
    results.width = in->renderParams.primaryImageSize.width;
    results.height = in->renderParams.primaryImageSize.height;
    return 0;
}

}  // namespace

// Applies the refocus rotation to results that are about to be saved, changing the caller's values
// in place. At 90 and 270 the region and the focus point exchange their axes and the map's pixels
// are rotated: region (10, 20, 300, 200) becomes (20, 10, 200, 300). At 180 focusY alone changes,
// to height - focusY, and any other angle leaves everything as it is.
void KyvStateMachineBaseDepthRender::rotateRefocusResults(int32_t rotation, sp<KyvPixelFrameData>& depthMap,
                                                          Kyv_Rect_t& region, int32_t& focusX, int32_t& focusY,
                                                          int32_t height) {
    if (rotation == 90 || rotation == 270) {
        region = Kyv_Rect_t{region.top, region.left, region.height, region.width, 0, 0};
        if (depthMap != nullptr) {
            depthMap->checkAndMapBuffers();
            // The map's own rectangle: its crop when it has one (rows below
            // it are padding), else the whole frame.
            const Kyv_Rect_t own = depthMap->isCropSet()
                                           ? depthMap->getCropRegion()
                                           : Kyv_Rect_t{0, 0, depthMap->getWidth(), depthMap->getHeight(),
                                                        depthMap->getWidth(), depthMap->getHeight()};
            // The caller's pointer is replaced by the rotated image. saveDepthMap reads width,
            // height and stride from whatever is here, and saves nothing if it is null.
            depthMap = KyvUtils::rotateImageY8(depthMap, rotation, own);
        }
        std::swap(focusX, focusY);
    } else if (rotation == 180) {
        // The point may still be the app's own (a render that kept it): held
        // at the int32 limits rather than overflowing.
        focusY = static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(height) - focusY,
                                                          std::numeric_limits<int32_t>::min(),
                                                          std::numeric_limits<int32_t>::max()));
    }
}

// Checks the results of whichever adapter type ran and saves both items if they are valid. The
// failure number starts at 1, so an adapter of neither known type ends in the same error branch as
// missing In or Out objects.
void KyvStateMachineBaseDepthRender::getAlgResults(const sp<KyvAlgConfigBase>& adapter) {
    if (adapter == nullptr) return;
    DepthResults results;
    int failed = 1;
    bool invert = false;
    if (auto* ddm = dynamic_cast<KyvAlgDDMConfig*>(adapter.get())) {
        failed = checkDepthResults(ddm->getInParams(), ddm->getOutParams(), results);
        // Asks for inverted pixels in the saved map; only DDM results are treated this way, and
        // refocus maps are saved with the values they have.
        invert = true;
    } else if (auto* refocus = dynamic_cast<KyvAlgRefocusImageConfig*>(adapter.get())) {
        failed = checkDepthResults(refocus->getInParams(), refocus->getOutParams(), results);
        const sp<KyvArcsoftRefocusImageParams>& in = refocus->getInParams();
        // The number is tested first because 0 proves that the In object exists; after a failure
        // it may be null and must not be read.
        if (failed == 0 && in->rotateDepthmap != 0) {
            rotateRefocusResults(in->rotation, results.depthMap, results.region, results.focusX, results.focusY,
                                 results.height);
        }
    }
    switch (failed) {
        case 0:
            break;
        case 2:
            KYV_LOGE("%s: DepthMap invalid %d", __func__, failed);
            return;
        case 3:
            KYV_LOGE("%s: Render invalid %d", __func__, failed);
            return;
        default:
            KYV_LOGE("%s: Algorithm wrapper was not found %d", __func__, failed);
            return;
    }
    // The two saves do not depend on each other: their return values are not used, so a depth map
    // that cannot be encoded does not hold back the render item.
    saveDepthMap(results.depthMap, results.region, invert);
    // The intensity is the document's (or the app's level mapped through the
    // document's table) as any float.
    saveDepthRender(results.effectName, kyvInt32FromDouble(results.intensity), results.focusX, results.focusY,

                    results.width, results.height);
}

// Encodes the map as JPEG and adds it as an auxiliary item identified by the first key-stream
// output. A missing map, configuration or output, or a failed encode, returns false with no item
// added.
bool KyvStateMachineBaseDepthRender::saveDepthMap(const sp<KyvPixelFrameData>& depthMap, const Kyv_Rect_t& goodRoi,
                                                  bool invert) {
    if (depthMap == nullptr) return false;
    depthMap->checkAndMapBuffers();
    const int32_t width = depthMap->getWidth();
    const int32_t height = depthMap->getHeight();
    const int32_t stride = depthMap->getStride();
    if (!getKyvConfiguration()) {
        KYV_LOGE("%s missing config", __func__);
        return false;
    }
    // A key stream without outputs reads as an empty list; nothing is added.
    const std::vector<sp<KyvReprocessFrameData>> outputs = getOutputFrames(getKeyStream());
    if (outputs.empty()) {
        KYV_LOGE("%s: Output Buffer is empty", __func__);
        return false;
    }
    if (outputs.front() == nullptr) {
        KYV_LOGE("%s: Output Buffer is null", __func__);
        return false;
    }
    // Inverts in place, source and destination being the same plane, so the adapter's own map
    // changes and saving it twice would invert it twice. The output checks come first, so a save
    // they refuse leaves the pixels alone.
    if (invert) {
        const sp<KyvAdvBuffer> luma = depthMap->getLumaBuffer();
        if (luma != nullptr) {
            uint8_t* plane = luma->getData();
            // When the NEON routine returns false the plain one processes the whole plane. Since
            // both work in place, this relies on a refused NEON call having left the pixels
            // unchanged.
            if (!KyvDepthUtils::invertPixelByteNeon(plane, plane, width, height, stride)) {
                KyvDepthUtils::invertPixelByte(plane, plane, width, height, stride);
            }
        }
    }
    auto item = std::make_shared<KyvAuxiliaryFrameData>();
    item->setName("DepthMap");
    item->setLabel("DDM:DepthMap");
    item->setFormat("JPEG");
    item->setInstance(identifierFor(getInstanceIdentifier(), outputs.front()));
    // Describes the uncompressed map with its stride, while the plane attached further down holds
    // JPEG bytes with a length of their own.
    item->setGeometry(KyvAuxiliaryFrameData::semiPlanarGeometry(width, height, stride));
    item->setRegion(goodRoi.left, goodRoi.top, goodRoi.width, goodRoi.height);
    sp<KyvAdvBuffer> jpeg;
    int32_t size = 0;
    // Encoding happens before the item is added to the state machine, so a failure discards the
    // half-filled item with this scope.
    if (!KyvUtils::jpegEncodeToBuffer(depthMap, kDepthJpegQuality, outputs.front()->getCaptureResultTimeStamp(), jpeg,
                                      size, false) ||
        jpeg == nullptr) {
        KYV_LOGE("%s: Jpeg Failed", __func__);
        return false;
    }
    item->setPlanes(jpeg->getData(), static_cast<size_t>(size), nullptr, 0);
    addKyvAuxiliaryData(item);
    return true;
}

// Records how the second key-stream output was rendered: effect, intensity, focus point and image
// size. No pixels are attached here. With fewer than two outputs there is no rendered picture to
// describe, and false is returned.
bool KyvStateMachineBaseDepthRender::saveDepthRender(const std::string& effectName, int intensity, int focusX,
                                                     int focusY, int width, int height) {
    if (!getKyvConfiguration()) {
        KYV_LOGE("%s missing config", __func__);
        return false;
    }
    const std::vector<sp<KyvReprocessFrameData>> outputs = getOutputFrames(getKeyStream());
    if (outputs.size() < 2) {
        KYV_LOGE("%s: Render Output Buffer does not exist", __func__);
        return false;
    }
    if (outputs[1] == nullptr) {
        KYV_LOGE("%s: Output Buffer is null", __func__);
        return false;
    }
    auto item = std::make_shared<KyvAuxiliaryDataDepthRender>();
    // The list is a copy but its entries are shared pointers, so this marks the real output frame
    // and other holders of it see the new type.
    outputs[1]->setOutputType(KyvReprocessFrameData::KYV_REPROCESS_OUTPUT_RENDERED);
    item->setInstance(identifierFor(getInstanceIdentifier(), outputs[1]));
    // The intensity arrives as an int and goes back to float here, so the saved value is a whole
    // number even if the algorithm used a fraction.
    item->setRender(effectName, static_cast<float>(intensity), focusX, focusY, width, height);
    addKyvAuxiliaryData(item);
    return true;
}

// For the two depth-render filters every collected frame is passed on as a candidate and the first
// is returned as the chosen one; other filters keep the base class's selection. An empty list
// gives null and adds no candidates.
sp<KyvFrameData_t> KyvStateMachineBaseDepthRender::frameSelection(const std::vector<sp<KyvFrameData_t>>& frames) {
    const uint32_t filterId = getFilterId();
    if (filterId != KYV_FILTER_DEPTH_RENDER && filterId != KYV_FILTER_ZSL_DEPTH_RENDER) {
        return KyvStateMachineBase::frameSelection(frames);
    }
    if (frames.empty()) {
        KYV_LOGE("%s: invalid collected frame count for depth and render: %zu", __func__, frames.size());
        return nullptr;
    }
    addCandidateFrame(frames);
    return frames.front();
}

// Best effort is needed when retries remain and no request filter has both frames and a completed
// check. A single such filter is enough to answer false, as are zero retries or an empty filter
// list.
bool KyvStateMachineBaseDepthRender::bestEffortRequestRequired() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: Check if best effort required for %s", __func__, getName().c_str());
    if (getBestEffortRetries() == 0) {
        KYV_LOGE("%s: Zero retries", __func__);
        return false;
    }
    if (getRequestFilters().empty()) {
        KYV_LOGE("%s: No request filters", __func__);
        return false;
    }
    for (const auto& filter : getRequestFilters()) {
        // The frames are tested first, so a filter that has collected nothing does not count as
        // completed, whatever its own check would say.
        if (!filter->areRequestFiltersFramesEmpty() && filter->checkRequestsFiltersCompleted()) return false;
    }
    return true;
}

// The old filters are cleared before the new ones are prepared, so the two sets do not stand side
// by side. Each call counts as one attempt.
void KyvStateMachineBaseDepthRender::prepareBestEffortRequestFilters() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: clear current request filters", __func__);
    clearRequestFilters();
    prepareRequestFilters();
    countBestEffortAttempt();
}

// Brings one camera's reprocess requests in line with the given frames, changing the shared
// requests in place. The count and the timestamps are not compared with each other, so the caller
// must pass a matching pair.
void KyvStateMachineBaseDepthRender::updateReprocessFilters(std::string cameraId, int32_t count,
                                                            const std::list<int64_t>& timestamps) {
    for (const auto& filter : getReprocessFilters()) {
        for (const auto& request : filter->getRequests()) {
            if (!request || request->cameraId != cameraId) continue;
            if (request->numFrame != count) {
                KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: [%s] adjusting num frames %d to %d", __func__, cameraId.c_str(),
                          request->numFrame, count);
                request->numFrame = count;
            }
            // Replaced even when the count already agreed, because the same number of frames can
            // still be different frames.
            request->timestamps = timestamps;
        }
    }
}

// Starts the base collection with the settings of the depth family. The flag is turned round on
// the way: skipUsed true becomes usedFramesToo(false).
int32_t KyvStateMachineBaseDepthRender::processDepthFrames(bool skipUsed) {
    const char* tag = depthTag();
    if ((gKyvLogDD.load(std::memory_order_relaxed) & KYV_LOGDD_STATE_MACHINE) != 0) {
        // The text names processRequestFilters, as the messages of the other collection steps here
        // do, so one search finds the whole run whichever method wrote the line.
        __android_log_print(ANDROID_LOG_DEBUG, tag, "%s: SM: %s", "processRequestFilters", getName().c_str());
    }
    return collectAndSelect(FrameCollection(tag)
            .anyFilterCount()
            .countStatus(KYV_FAILED)
            .noCaptureManager()
            .usedFramesToo(!skipUsed));
}

// Writes under depthTag() like the other collection steps. The frame must not be null, and the
// camera id is left out of the line.
void KyvStateMachineBaseDepthRender::logFrameLeftOut(const sp<KyvFrameData_t>& frame,
                                                     const std::string& /*cameraId*/) const {
    __android_log_print(ANDROID_LOG_DEBUG, depthTag(), "%s: Skip Frame - dirty ts=%" PRId64 ", frameId=%" PRIu64
                        " SM(%s)", "processRequestFilters", frame->mTimestamp.load(), frame->mFrameId.load(),
                        getName().c_str());
}

// Lets the collection go on with KYV_OK unless cancelDepth says that blur is off. A cancelled run
// has the same status as a failed one, so only the debug line tells them apart.
int32_t KyvStateMachineBaseDepthRender::collectionGuard() {
    if (!cancelDepth()) return KYV_OK;
    if ((gKyvLogDD.load(std::memory_order_relaxed) & KYV_LOGDD_STATE_MACHINE) != 0) {
        __android_log_print(ANDROID_LOG_DEBUG, depthTag(), "%s: Cancel Depth SM", "processRequestFilters");
    }
    return KYV_FAILED;
}

// Works on the stored candidates and not on the argument, so frame selection must have added them
// before this runs. Success needs both the calibration and the render parameters.
int32_t KyvStateMachineBaseDepthRender::framesSelected(const std::vector<sp<KyvFrameData_t>>& /*frames*/) {
    std::vector<sp<KyvFrameData_t>> candidates = getCandidateFrames();
    const bool calibrated = processSensorCalib(candidates);
    // Runs even when the calibration failed, because the two results are combined only afterwards;
    // the parameters and the log then show the outcome of both steps.
    const bool rendered = configureRenderParameters(candidates);
    if (calibrated && rendered) return KYV_OK;
    __android_log_print(ANDROID_LOG_ERROR, depthTag(), "%s: Error in processing processSensorCalib",
                        "processRequestFilters");
    // Dropped so that the frames of a failed run are not taken up again by a later one.
    clearCandidateFrames();
    return KYV_FAILED;
}

// Prepares the base, the adapter and its limits. The base status does not stop the work: it is
// kept and returned at the end, unless a missing adapter, configuration or section has already
// given KYV_FAILED.
int32_t KyvStateMachineBaseDepthRender::prepareDepth(bool chromaPassThrough, const char* missingAdapterLine) {
    static const char* const kOperation = "prepareStateMachine";
    const char* tag = depthTag();
    const int32_t result = KyvStateMachineBase::prepareStateMachine();
    const sp<KyvAlgConfigBase> adapter = setUpAlg();
    if (adapter == nullptr) {
        // The caller's line is used as a format string and receives one argument, so it must
        // contain exactly one %s for the operation name.
        __android_log_print(ANDROID_LOG_ERROR, tag, missingAdapterLine, kOperation);
        return KYV_FAILED;
    }
    const std::shared_ptr<KyvConfig> config = getKyvConfiguration();
    if (!config) return KYV_FAILED;
    const Kyv_stateMachineSubConfigDepth_t* section = depthSection();
    if (section == nullptr) {
        __android_log_print(ANDROID_LOG_ERROR, tag, "%s: missing state machine configuration", kOperation);
        return KYV_FAILED;
    }
    // Raises the minimum and does not lower it: an adapter asking for 1 with 3 frames required
    // gets 3, while one asking for 4 keeps 4.
    adapter->setMinInputs(std::max(adapter->getMinInputs(), section->framesRequired));
    // All these conditions must hold together. When one fails the adapter's setting is left alone
    // and not switched off.
    if (chromaPassThrough && section->useReprocess && config->isZSLStreamMode() && config->isCdsSupportEnabled()) {
        adapter->setCdsPassThrough(true);
    }
    return result;
}

// Every camera gets the same frame count, which is why the callback ignores the id. It captures
// the local section pointer by reference and reads through it, so it may run only while this
// method is active and only when a section exists.
void KyvStateMachineBaseDepthRender::prepareDepthReprocessFilters() {
    const Kyv_stateMachineSubConfigDepth_t* section = depthSection();
    prepareReprocessFiltersPerCamera(section, kDepthReprocessFilterType, "reprocess", depthTag(),
                                     "prepareReprocessFilters",
                                     [&](const std::string& /*cameraId*/) { return section->framesRequired; });
}

}  // namespace kyv
