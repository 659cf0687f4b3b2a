// KyvBgFaceAnalysis: the crop around the metadata faces, the offline detection in it, ids, smoothing, publication.
#include "KyvBgFaceAnalysis.h"

#include <algorithm>
#include <limits>

#include "KyvAlgorithmIds.h"
#include "KyvBgAnalysis.h"
#include "KyvCameraTags.h"
#include "KyvConfig.h"
#include "KyvDebugGlobals.h"
#include "KyvEngine.h"
#include "KyvFrameData.h"
#include "KyvFrameHist.h"
#include "KyvOfflineFaceDetectOnDemand.h"
#include "KyvSaturatedMath.h"
#include "KyvUtils.h"

// Refines the faces that a recent frame's capture metadata reports. process maps them into preview
// coordinates, crops the area around them and runs the offline detector on that crop. It then
// publishes either the detected faces with the metadata ids, or, when none is found, the metadata
// faces with smoothed smile and blink values. mLastOfflineFaces links the runs: a successful
// detection stores its faces there and later smoothing starts from them.
#define LOG_TAG "KyvBgFaceAnalysis"
#include "KyvLog.h"

namespace kyv {

namespace {

constexpr uint32_t kFacesFrameMask = KYV_FRAME_EVENT_PREVIEW | KYV_FRAME_EVENT_KEY_FULL | KYV_FRAME_EVENT_KEY_RESULT;
constexpr int32_t kMaxPeriodMs = 300;
// Added on both sides: a width of 100 grows by 20 to the left and 20 to the right, before clamping
// and alignment.
constexpr float kPadFraction = 0.2f;
constexpr int32_t kEdgeAlign = 16;

// Integer division drops the remainder, so 47 becomes 32 and 48 stays 48.
int32_t alignDown(int32_t value) { return value / kEdgeAlign * kEdgeAlign; }

}  // namespace

KyvBgFaceAnalysis::KyvBgFaceAnalysis(KyvBgAnalysis* owner, std::shared_ptr<const Kyv_BG_FA_config_t> config)
    : KyvAnalysisAlgConfig(owner, KYV_ALGO_BG_FACE_ANALYSIS, "BgFaceAnalysis", "00.00.000", std::move(config)),
      mAnalysis(owner) {
    KYV_LOGDD(KYV_LOGDD_FACE_UTILS, "%s: E", __func__);
    // Starts disabled, so KyvBgAnalysis::start posts nothing for it until an enable request, early
    // or later, has turned it on.
    disable();
    KYV_LOGDD(KYV_LOGDD_FACE_UTILS, "%s: X", __func__);
}

KyvBgFaceAnalysis::~KyvBgFaceAnalysis() = default;

int32_t KyvBgFaceAnalysis::init() {
    KYV_LOGDD(KYV_LOGDD_FACE_UTILS, "%s: E", __func__);
    KYV_LOGDD(KYV_LOGDD_FACE_UTILS, "%s: X", __func__);
    return KYV_OK;
}

int32_t KyvBgFaceAnalysis::prepare() {
    KYV_LOGDD(KYV_LOGDD_FACE_UTILS, "%s: E", __func__);
    KYV_LOGDD(KYV_LOGDD_FACE_UTILS, "%s: X", __func__);
    return KYV_OK;
}

int32_t KyvBgFaceAnalysis::getNextScheduledCall() {
    // A negative value tells the scheduler not to repeat the run.
    if (!mAlgParams) return -1;
    if ((gKyvLogDD.load() & KYV_LOGDD_FACE_UTILS) != 0) mAlgParams->DEBUG_logInfo();
    // A period of 500 becomes 300. A negative period becomes 0, an immediate repeat, and so can't
    // be mistaken for the -1 above.
    return std::clamp(mAlgParams->schedulePeriodMs, 0, kMaxPeriodMs);
}

bool KyvBgFaceAnalysis::logActive() { return (gKyvLogDD.load() & KYV_LOGDD_FACE_UTILS) != 0; }

KyvBgFaceAnalysis::EngineView KyvBgFaceAnalysis::engineView() {
    EngineView view;
    KyvEngine* engine = getEngine();
    if (engine != nullptr) {
        view.engine = engine;
        view.faceUtils = engine->getFaceUtils();
    }
    return view;
}

int32_t KyvBgFaceAnalysis::process() {
    const EngineView view = engineView();
    if (view.engine == nullptr) {
        KYV_LOGE("%s: engine is NULL", __func__);
        return KYV_OBJECT_MISSING;
    }
    const std::shared_ptr<KyvConfig> config = view.engine->getConfig();
    if (!config) {
        KYV_LOGE("%s: config is NULL", __func__);
        return KYV_OBJECT_MISSING;
    }
    const std::shared_ptr<KyvFrameHist> history = view.engine->getFrameHist();
    if (!history) {
        KYV_LOGE("%s: Frame History is NULL", __func__);
        return KYV_OBJECT_MISSING;
    }
    const std::string cameraId = config->getSessionCameraId();
    int32_t streamWidth = -1, streamHeight = -1;
    // This size only shows that the preview is configured; the faces are scaled with the size of
    // the frame itself.
    if (!view.engine->getPreviewSize(streamWidth, streamHeight) || streamWidth == -1 || streamHeight == -1) {
        KYV_LOGE("%s preview streaming dimension -1 invalid", __func__);
        return KYV_FAILED;
    }
    const std::shared_ptr<KyvCameraMetadata> characteristics = config->getCameraCharacteristics(cameraId);
    if (!characteristics) {
        KYV_LOGE("%s camera characteristics is null", __func__);
        return KYV_OBJECT_MISSING;
    }
    Kyv_Rect_t active;
    // Sides below 1 are refused because the width is a divisor further down.
    if (!characteristics->getRectEntry(ANDROID_SENSOR_INFO_ACTIVE_ARRAY_SIZE, active) || active.width < 1 ||
        active.height < 1) {
        KYV_LOGE("%s sensor fullsize dimension invalid", __func__);
        return KYV_FAILED;
    }
    const int32_t aw = active.width, ah = active.height;

    const sp<KyvFrameData> record = history->findValidRecentFrameDataWithFaces(kFacesFrameMask, cameraId);
    if (record == nullptr) {
        KYV_LOGDD(KYV_LOGDD_FACE_UTILS, "%s: No frame has faces", __func__);
        // Having no frame with faces is a normal state and not an error, so the run counts as
        // done.
        return KYV_OK;
    }
    const sp<KyvPixelFrameData> preview = record->getData()->getPreviewFrame();
    if (preview == nullptr) {
        KYV_LOGE("%s: frame has no preview", __func__);
        return KYV_FAILED;
    }
    if ((preview->getProcessedEvents() & kBgFaceAnalysed) != 0) {
        KYV_LOGDD(KYV_LOGDD_FACE_UTILS, "%s: Frame has already been bg-face analyzed, aborting.", __func__);
        return KYV_OK;
    }
    // Marked before the work, so a frame that fails further down is not tried again; the next run
    // returns early until the history offers another frame.
    preview->setProcessedEvents(kBgFaceAnalysed);
    // The faces go into the preview frame's own size: the preview may have
    // been re-initialised to another size since this frame was made.
    const int32_t previewWidth = preview->getWidth(), previewHeight = preview->getHeight();

    const std::shared_ptr<KyvCameraMetadata> metadata = record->getData()->getCaptureResult(cameraId);
    const KyvFaceList faces = KyvFaceUtils::getAndroidMetadataFaces(metadata);
    if (faces == nullptr || faces->empty()) {
        KYV_LOGDD(KYV_LOGDD_FACE_UTILS, "%s: no faces in metadata", __func__);
        return KYV_FAILED;
    }
    Kyv_Rect_t crop;
    if (!metadata->getRectEntry(ANDROID_SCALER_CROP_REGION, crop)) {
        KYV_LOGDD(KYV_LOGDD_FACE_UTILS, "%s: failed to get scaler region", __func__);
        return KYV_FAILED;
    }
    const int32_t cw = crop.width;
    // A crop region lies within the active array: a width outside it would
    // shift the faces beyond int32 (and the height derived from it too).
    if (cw < 1 || cw > aw) {
        KYV_LOGE("%s: scaler region width %d outside 1..%d", __func__, cw, aw);
        return KYV_FAILED;
    }
    // The height follows from the active array's proportions, not from the crop region's own
    // height. The product is formed in 64 bits: cw 2000 in an array of 4000 x 3000 gives 1500.
    const int32_t ch = static_cast<int32_t>(static_cast<int64_t>(cw) * ah / aw);
    // Treats the crop as centred in the active array and moves the faces to its corner: with the
    // same numbers by -1000 and -750. Only then can the 2000 x 1500 area be scaled to the full
    // array and from there to the preview.
    KyvFaceUtils::shiftXValues(faces, (aw - cw) / -2);
    KyvFaceUtils::shiftYValues(faces, (ah - ch) / -2);
    KyvFaceUtils::scalePreviewFacesToFull(faces, cw, ch, aw, ah);
    KyvFaceUtils::scaleFullFacesToPreview(faces, previewWidth, previewHeight, aw, ah);

    Kyv_faceAggregateRect_t area = KyvFaceUtils::getAggregateFaceRect(faces);
    if (area.left == 0 && area.top == 0 && area.width == 0 && area.height == 0) {
        KYV_LOGDD(KYV_LOGDD_FACE_UTILS, "%s: face rect returned empty.", __func__);
        return KYV_FAILED;
    }
    padAggregateFaceRectangle(area, previewWidth, previewHeight, kPadFraction);
    // Alignment can use up a small area: edges 20 and 25 are padded to 19 and 26, and both align
    // down to 16, which leaves a width of 0.
    if (area.width < 1 || area.height < 1) {
        KYV_LOGDD(KYV_LOGDD_FACE_UTILS, "%s: crop has negative area", __func__);
        return KYV_FAILED;
    }
    const sp<KyvPixelFrameData> cropped =
            KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, preview->getFrameType(), preview->getColorSpace(),
                                              preview->getFrameNumber(), area.width, area.height, area.width);
    int32_t maxFaces = 0;
    // An array where one value is expected gives its first value (logged by
    // the metadata).
    const int maxFacesRead = characteristics->get(ANDROID_STATISTICS_INFO_MAX_FACE_COUNT, maxFaces);
    if (maxFacesRead != KYV_METADATA_OK && maxFacesRead != KYV_METADATA_ARRAY_ENTRY) {
        KYV_LOGDD(KYV_LOGDD_FACE_UTILS, "%s: fail to get maxFaceCount", __func__);
        return KYV_FAILED;
    }
    Kyv_Rect_t region;
    region.left = area.left;
    region.top = area.top;
    region.width = area.width;
    region.height = area.height;
    region.right = area.right;
    region.bottom = area.bottom;
    if (cropped == nullptr || !KyvUtils::crop420(preview, region, cropped)) {
        KYV_LOGE("%s: crop420 did not work.", __func__);
        return KYV_FAILED;
    }

    const int32_t factor = calcDownscaleFactor(area.height, area.width);
    std::shared_ptr<Kyv_OfflineFaceDetectResults_Vndr1_t> result;
    const int32_t status = KyvOfflineFaceDetectOnDemand::process(cropped, result, true, true, maxFaces, factor);
    // The faces are published under the timestamp of the frame they were found in, not the time of
    // the run.
    const int64_t timestamp = record->getData()->mTimestamp.load();
    // The faces decide the branch, not the status: a failed detection also falls back to the
    // metadata faces, and its status is still returned at the end.
    if (result && !result->mFaces.empty()) {
        KyvFaceList offline = std::make_shared<std::vector<camera_face_t>>(std::move(result->mFaces));
        // The detector saw only the crop, so its coordinates need the crop's offset. This has to
        // come before reassignFaceIds, which compares them with metadata faces in preview
        // coordinates.
        KyvFaceUtils::shiftXValues(offline, area.left);
        KyvFaceUtils::shiftYValues(offline, area.top);
        reassignFaceIds(*offline, *faces);
        if (view.faceUtils) view.faceUtils->addPreviewFace(timestamp, offline);
        mLastOfflineFaces = offline;
        KYV_LOGDD(KYV_LOGDD_FACE_UTILS, "%s: Offline-FD returned a valid face: %i, %i, %i", __func__, area.width,
                  area.height, factor);
    } else {
        KYV_LOGDD(KYV_LOGDD_FACE_UTILS, "%s: Offline-FD returned INVALID face: %i, %i, %i", __func__, area.width,
                  area.height, factor);
        // mLastOfflineFaces is left as it is, so a later run without a detection again starts from
        // the last detected values.
        generateSmoothFaceData(*faces);
        if (view.faceUtils) view.faceUtils->addPreviewFace(timestamp, faces);
    }
    KYV_LOGDD(KYV_LOGDD_FACE_UTILS, "%s: X", __func__);
    return status;
}

void KyvBgFaceAnalysis::padAggregateFaceRectangle(Kyv_faceAggregateRect_t& rect, int32_t maxWidth,
                                                  int32_t maxHeight, float fraction) {
    // The rectangle comes from a capture result's faces: the padded edges and
    // the sides in 64 bits, each held at the int32 limits.
    const int64_t dx = kyvIntFromDouble<int64_t>(static_cast<float>(rect.width) * fraction);
    const int64_t dy = kyvIntFromDouble<int64_t>(static_cast<float>(rect.height) * fraction);
    // The edges are clamped to the frame first and aligned afterwards. With left 100, right 300,
    // width 200 and fraction 0.2 in a frame 640 wide, the edges become 60 and 340, then 48 and
    // 336, so the width is 288. Multiples of 16 also keep offsets and sides even, as 4:2:0 chroma
    // needs.
    rect.left = alignDown(kyvInt32Saturated(std::max<int64_t>(rect.left - dx, 0)));
    rect.top = alignDown(kyvInt32Saturated(std::max<int64_t>(rect.top - dy, 0)));
    rect.right = alignDown(kyvInt32Saturated(std::min<int64_t>(rect.right + dx, maxWidth)));
    rect.bottom = alignDown(kyvInt32Saturated(std::min<int64_t>(rect.bottom + dy, maxHeight)));
    rect.width = kyvInt32Saturated(static_cast<int64_t>(rect.right) - rect.left);
    rect.height = kyvInt32Saturated(static_cast<int64_t>(rect.bottom) - rect.top);
}

int32_t KyvBgFaceAnalysis::calcDownscaleFactor(int32_t height, int32_t width) {
    // Both sides must exceed a limit, so the shorter one decides: 1000 x 300 gives 2, and exactly
    // 800 x 800 gives 4.
    if (height > 800 && width > 800) return 8;
    if (height > 400 && width > 400) return 4;
    if (height > 200 && width > 200) return 2;
    return 1;
}

// Gives each metadata face's id to the offline face with the nearest centre. When two metadata
// faces choose the same one, the closer keeps it and the other gets no second choice; on a tie the
// earlier one stays. Offline faces that nobody chose are removed.
void KyvBgFaceAnalysis::reassignFaceIds(std::vector<camera_face_t>& offlineFaces,
                                        const std::vector<camera_face_t>& metadataFaces) {
    // The loop below starts with index 0 as its best match, which needs at least one face.
    if (offlineFaces.empty()) return;
    // Centres in 64 bits (the corners come from a capture result), their
    // differences held below 2^31 so that the squared distance fits int64.
    auto centre = [](const camera_face_t& f, int axis) {
        return (static_cast<int64_t>(f.rect[axis]) + f.rect[axis + 2]) / 2;
    };
    auto apart = [&centre](const camera_face_t& a, const camera_face_t& b, int axis) {
        const int64_t far = std::numeric_limits<int32_t>::max();
        return std::clamp<int64_t>(centre(a, axis) - centre(b, axis), -far, far);
    };
    std::map<int32_t, int32_t> assigned;  // offline index -> distance that claimed it
    for (const camera_face_t& m : metadataFaces) {
        int32_t best = 0;
        int64_t bestDistance = std::numeric_limits<int64_t>::max();
        for (size_t i = 0; i < offlineFaces.size(); ++i) {
            const int64_t dx = apart(offlineFaces[i], m, 0);
            const int64_t dy = apart(offlineFaces[i], m, 1);
            const int64_t d = dx * dx + dy * dy;
            if (d < bestDistance) {
                bestDistance = d;
                best = static_cast<int32_t>(i);
            }
        }
        // This is the squared distance, capped to fit the map's int32 values. Centres more than
        // 46340 apart on one axis all reach the cap and count as equally far.
        const int32_t distance = static_cast<int32_t>(std::min<int64_t>(bestDistance, std::numeric_limits<int32_t>::max()));
        const auto it = assigned.find(best);
        if (it != assigned.end() && it->second <= distance) continue;
        // A closer claim overwrites the id an earlier metadata face left here, and the line below
        // records the new distance to beat.
        offlineFaces[static_cast<size_t>(best)].id = m.id;
        assigned[best] = distance;
    }
    // Comes after the last claim, because the map's keys are indices into the list before anything
    // is removed.
    removeUnassignedFaces(offlineFaces, assigned);
}

void KyvBgFaceAnalysis::removeUnassignedFaces(std::vector<camera_face_t>& faces,
                                              const std::map<int32_t, int32_t>& assigned) {
    std::vector<camera_face_t> kept;
    kept.reserve(faces.size());
    for (size_t i = 0; i < faces.size(); ++i) {
        if (assigned.count(static_cast<int32_t>(i)) != 0) kept.push_back(faces[i]);
    }
    faces.swap(kept);
}

void KyvBgFaceAnalysis::generateSmoothFaceData(std::vector<camera_face_t>& metadataFaces) const {
    if (mLastOfflineFaces == nullptr || mLastOfflineFaces->empty()) {
        KYV_LOGDD(KYV_LOGDD_FACE_UTILS, "%s: no face results present", "generateSmoothFaceData");
        return;
    }
    const int32_t n = mAlgParams ? mAlgParams->smoothingDivisor : 0;
    const int32_t smileRest = mAlgParams ? mAlgParams->smileRestValue : 0;
    const int32_t blinkRest = mAlgParams ? mAlgParams->blinkRestValue : 0;
    // n = 0 copies the last offline values unchanged.
    auto step = [n](int32_t last, int32_t rest) { return n == 0 ? last : last - (last - rest) / n; };
    for (const camera_face_t& p : *mLastOfflineFaces) {
        for (camera_face_t& q : metadataFaces) {
            // The ids can match across frames because reassignFaceIds gave the stored faces
            // metadata ids. A face without a stored partner keeps its own values.
            if (q.id != p.id) continue;
            q.smile_degree = step(p.smile_degree, smileRest);
            q.leye_blink = step(p.leye_blink, blinkRest);
            q.reye_blink = step(p.reye_blink, blinkRest);
            // The sum of both eyes counts: 60 and 50 report a blink, 50 and 50 do not. Below the
            // limit the field keeps the value it had.
            if (q.leye_blink + q.reye_blink > 100) q.blink_detected = 100;
        }
    }
}

}  // namespace kyv
