// KyvBlinkAvoidanceConfig: blink scores of the collected frames and the reference, and the frame that goes on.
#include "KyvBlinkAvoidanceConfig.h"

#include <vector>

#include "KyvConfig.h"
#include "KyvEngine.h"
#include "KyvFaceUtils.h"
#include "KyvFrameData.h"
#include "KyvStateMachineBase.h"
#include "KyvStatus.h"

// Picks the frame with the least blinking from a burst and decides whether it or the owner's
// reference frame goes on. process() scores all candidates first, then lets
// considerReferenceFrame() settle the case where the reference is good enough, and only otherwise
// copies the best burst frame to the first output. The score is the blink degree of both eyes
// averaged over the faces, so lower is better. No wrapper is involved; the work is done here with
// the engine's face utility.
#define LOG_TAG "KyvBlinkAvoidanceConfig"
#include "KyvLog.h"

namespace kyv {

namespace {

constexpr const char* kBlinkAvoidanceName = "BlinkAvoidanceConfig";
constexpr const char* kBlinkAvoidanceVersion = "00.00.000";
// Worse than any frame can score (two eyes at 100 per face).
constexpr double kNoCandidate = 100.0;

}  // namespace

KyvBlinkAvoidanceConfig::KyvBlinkAvoidanceConfig(KyvStateMachineBase* owner,
                                                 std::shared_ptr<const Kyv_BlinkAvoidance_config_t> config)
    : KyvAlgConfig(owner, KYV_ALGO_BLINK_AVOIDANCE, kBlinkAvoidanceName, kBlinkAvoidanceVersion, std::move(config)) {
    KYV_LOGAD(kDebugIndex, "%s: E ", "KyvBlinkAvoidanceConfig");
    setCdsPassThrough(true);
}

KyvBlinkAvoidanceConfig::~KyvBlinkAvoidanceConfig() {
    KYV_LOGAD(kDebugIndex, "%s: E ", "~KyvBlinkAvoidanceConfig");
}

int32_t KyvBlinkAvoidanceConfig::init() {
    return KYV_OK;
}

// Only verifies that the run can start and stores nothing; process() fetches the frames, the
// reference and the face utility again. Missing frames give KYV_NOT_READY, missing objects
// KYV_OBJECT_MISSING.
int32_t KyvBlinkAvoidanceConfig::prepare() {
    if (getInputFrames().empty()) {
        KYV_LOGE("%s: Config input frames is empty.", __func__);
        return KYV_NOT_READY;
    }
    if (getOutputFrames().empty()) {
        KYV_LOGE("%s: Config output frames is empty.", __func__);
        return KYV_NOT_READY;
    }
    const sp<KyvStateMachineBase> owner = getOwner();
    if (owner == nullptr || owner->getRecentRefFrameData() == nullptr) {
        KYV_LOGE("%s: Missing reference frame.", __func__);
        return KYV_OBJECT_MISSING;
    }
    KyvEngine* engine = getEngine();
    if (engine == nullptr) {
        KYV_LOGE("%s: KyvEngine missing.", __func__);
        return KYV_OBJECT_MISSING;
    }
    if (engine->getFaceUtils() == nullptr) {
        KYV_LOGE("%s: FaceUtils missing.", __func__);
        return KYV_OBJECT_MISSING;
    }
    return KYV_OK;
}

// Adds the blink degrees of both eyes of every face and divides by the number of faces, not eyes.
// Two faces with 10 and 20, and 30 and 40, give 100 / 2 = 50. Without a face utility or without
// faces the result is 0.0.
double KyvBlinkAvoidanceConfig::getBlinkDegreeAverage(const sp<KyvPixelFrameData>& image,
                                                      const std::shared_ptr<KyvCameraMetadata>& metadata) {
    KyvEngine* engine = getEngine();
    const std::shared_ptr<KyvFaceUtils> faceUtils = engine != nullptr ? engine->getFaceUtils() : nullptr;
    if (faceUtils == nullptr) return 0.0;
    const KyvFaceList faces = faceUtils->getFullFrameFaces(image, metadata, false, false, 10, 1, 0.0f);
    if (faces == nullptr || faces->empty()) return 0.0;
    KYV_LOGAD(kDebugIndex, "Frame has %zu faces.", faces->size());
    double sum = 0.0;
    for (const camera_face_t& face : *faces) {
        sum += static_cast<double>(face.leye_blink) + static_cast<double>(face.reye_blink);
    }
    const double average = sum / static_cast<double>(faces->size());
    KYV_LOGAD(kDebugIndex, "Average blink degree: %f.", average);
    return average;
}

// Scores each burst record and, separately, the reference. bestFrameIndex is a position in the
// full record list, counting null and skipped entries, because process() uses it to index the
// image list as well.
BlinkAvoidance_result_t KyvBlinkAvoidanceConfig::findBestAndRefFrameDegrees() {
    BlinkAvoidance_result_t result;
    result.bestFrameIndex = 0;
    result.minBlinkAverage = kNoCandidate;
    const std::shared_ptr<KyvConfig> config = getEngineConfig();
    const std::string keyStream = config ? config->getKeyStream() : std::string();
    const sp<KyvStateMachineBase> owner = getOwner();
    const sp<KyvFrameData_t> reference = owner != nullptr ? owner->getRecentRefFrameData() : nullptr;
    // Faces are looked for in the downscaled image, with the capture result of the key stream as
    // metadata.
    auto scoreOf = [&](const sp<KyvFrameData_t>& record) {
        return getBlinkDegreeAverage(record->getDownscaledFrame(), record->getCaptureResult(keyStream));
    };
    const FrameDataList records = getInputFramesData();
    for (size_t k = 0; k < records.size(); ++k) {
        const sp<KyvFrameData_t>& record = records[k];
        if (record == nullptr) continue;
        // The reference may be part of the burst. It is recognised by its timestamp and left out,
        // so that it does not compete with itself in the later comparison.
        if (reference != nullptr && record->mTimestamp.load() == reference->mTimestamp.load()) continue;
        const double average = scoreOf(record);
        // On a tie the later frame wins: averages of 30, 12 and 12 select index 2.
        if (average <= result.minBlinkAverage) {
            result.bestFrameIndex = static_cast<uint32_t>(k);
            result.minBlinkAverage = average;
        }
    }
    result.refBlinkAverage = reference != nullptr ? scoreOf(reference) : 0.0;
    return result;
}

// The burst frame has to beat the reference by at least the threshold. With a reference at 40 and
// a best frame at 25 the gain is 15: a threshold of 20 keeps the reference, a threshold of 10 lets
// the burst frame go on. Without parameters the threshold is zero, and a tie goes to the burst
// frame.
bool KyvBlinkAvoidanceConfig::isReferenceBetter(BlinkAvoidance_result_t& result) {
    const double threshold = mAlgParams ? static_cast<double>(mAlgParams->refFrameThreshold) : 0.0;
    return result.refBlinkAverage - result.minBlinkAverage < threshold;
}

// KYV_OK means that the caller should go on with the burst frame. Otherwise the reference won:
// KYV_CANCELED if pass-through is not allowed, KYV_CONDITIONALLY_FAILED if it is, whether or not
// the reference could be written.
int32_t KyvBlinkAvoidanceConfig::considerReferenceFrame(BlinkAvoidance_result_t& result) {
    if (!isReferenceBetter(result)) return KYV_OK;
    KYV_LOGD("%s: Conditionally failing, reference is better than all shots.", __func__);
    if (!isPassThruAllowed()) return KYV_CANCELED;
    const sp<KyvStateMachineBase> owner = getOwner();
    const sp<KyvFrameData_t> reference = owner != nullptr ? owner->getRecentRefFrameData() : nullptr;
    const sp<KyvPixelFrameData> pixels = reference != nullptr ? owner->getKeyStreamPixelFrameData(reference) : nullptr;
    const FrameList outputs = getOutputFrames();
    // The tests run left to right, so the copy is attempted only with valid pixels and an output
    // frame. A nonzero return from copyBuffers() counts as failure.
    if (pixels == nullptr || outputs.empty() || outputs.front() == nullptr ||
        outputs.front()->copyBuffers(pixels) != 0) {
        KYV_LOGE("%s: reference frame not written", __func__);
        return KYV_CONDITIONALLY_FAILED;
    }
    // Reached only after a successful copy, so the record is never added for an output that was
    // not written.
    addOutputFrameData(reference);
    return KYV_CONDITIONALLY_FAILED;
}

int32_t KyvBlinkAvoidanceConfig::process() {
    BlinkAvoidance_result_t result = findBestAndRefFrameDegrees();
    KYV_LOGAD(kDebugIndex, "%s: refBlinkAverage: %f, minBlinkAverage: %f, threshold: %f", __func__,
              result.refBlinkAverage, result.minBlinkAverage,
              mAlgParams ? static_cast<double>(mAlgParams->refFrameThreshold) : 0.0);
    const int32_t decision = considerReferenceFrame(result);
    // Must return here, since the first output may already hold the reference and the copy below
    // would overwrite it.
    if (decision != KYV_OK) return decision;
    const FrameList images = getInputFrames();
    const FrameDataList records = getInputFramesData();
    const FrameList outputs = getOutputFrames();
    // Position k of the record list must be position k of the image list.
    if (images.size() != records.size() || result.bestFrameIndex >= images.size() ||
        images[result.bestFrameIndex] == nullptr || outputs.empty() || outputs.front() == nullptr) {
        KYV_LOGE("%s: no image at position %u (%zu images, %zu records)", __func__, result.bestFrameIndex,
                 images.size(), records.size());
        return KYV_NOT_READY;
    }
    if (outputs.front()->copyBuffers(images[result.bestFrameIndex]) != 0) {
        KYV_LOGE("%s: copy of frame %u failed", __func__, result.bestFrameIndex);
        return KYV_NOT_READY;
    }
    // Uses the same index as the copied image, so the forwarded record describes the pixels now in
    // the output.
    addOutputFrameData(records[result.bestFrameIndex]);
    return KYV_OK;
}

bool KyvBlinkAvoidanceConfig::logActive() {
    return kyvAlgorithmDebugEnabled(kDebugIndex);
}

}  // namespace kyv
