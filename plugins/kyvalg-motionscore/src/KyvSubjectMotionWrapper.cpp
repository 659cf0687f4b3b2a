// KyvSubjectMotionWrapper: runs KyvSubjectMotion on each analysis image and hands out its score and vector fields.
#include "KyvSubjectMotionWrapper.h"

#define LOG_TAG "KyvSubjectMotionWrapper"
#include "KyvAlgDebugIndex.h"
#include "KyvAlgorithmIds.h"
#include "KyvDebugGlobals.h"
#include "KyvLog.h"

namespace kyv {
namespace {

constexpr size_t kVectorAlignment = 16;

// Copies the engine's field into out; nothing without a grid or a field.
void copyField(const KyvSubjectMotion& engine, const std::vector<KyvSubjectMotion::mv_t>& field, int32_t width,
               int32_t height, KyvSubjectMotionVectors_t& out) {
    // An early return leaves out exactly as it was, so a caller that reuses the struct still sees
    // the grid and vectors of the call before.
    if (engine.getColumns() < 1 || engine.getRows() < 1 || field.empty()) return;
    out.width = width;
    out.height = height;
    // The block count is the product of the grid sides: 40 columns and 30 rows give 1200. The
    // width and height above come from the caller's statistics instead, not from the engine.
    out.numBlocks = engine.getColumns() * engine.getRows();
    out.columns = engine.getColumns();
    out.rows = engine.getRows();
    // The size follows the field's own length rather than numBlocks. The elements are moved as raw
    // bytes below, so mv_t must stay a plain, trivially copyable type.
    const size_t bytes = field.size() * sizeof(KyvSubjectMotion::mv_t);
    sp<KyvAdvBuffer> buffer = sp<KyvAdvBuffer>::make(KYV_BUFFER_TYPE_HEAP, bytes, kVectorAlignment);
    // A failed allocation shows up as a null data pointer inside a valid buffer object. The grid
    // numbers in out are already set by then and just the vectors are emptied, so a reader has to
    // test vectors before using numBlocks.
    if (buffer->getData() == nullptr) {
        KYV_LOGE("%s: cannot allocate %zu bytes", __func__, bytes);
        out.vectors.clear();
        return;
    }
    buffer->copyBuffer(field.data(), bytes);
    // A new buffer is made on each call that gets this far, so the result does not depend on the
    // engine's own field, which belongs to the engine.
    out.vectors = buffer;
}

}  // namespace

const uint32_t KyvSubjectMotionWrapper::algorithmID = KYV_ALGO_SUBJECT_MOTION;
const char* const KyvSubjectMotionWrapper::algorithmName = "KyvSubjectMotion";
const char* const KyvSubjectMotionWrapper::algorithmVersion = "00.00.000";
const char* const KyvSubjectMotionWrapper::interfaceName = "KyvSubjectMotionInterface";
const char* const KyvSubjectMotionWrapper::interfaceVersion = "00.00.000";

// The engine starts with a size of 0 x 0 and takes its tuning here; init() gives it the real
// dimensions later. The interface argument is moved into the base class, so the body has to use
// mInterface.
KyvSubjectMotionWrapper::KyvSubjectMotionWrapper(KyvAlgWrapperParent* parent, sp<KyvSubjectMotionInterface> interface)
    : KyvAlgorithmWrapper(parent, std::move(interface), algorithmID, algorithmName, algorithmVersion),
      mSubjectMotion(std::make_unique<KyvSubjectMotion>(0, 0, 0)) {
    setLogTag(LOG_TAG);
    // A missing interface does not stop the wrapper from working: the engine exists and keeps its
    // own parameters, and process() still runs it, logs the statistics and returns success without
    // storing a result.
    if (!mInterface) {
        KYV_LOGE("%s: mInterface is NULL", __func__);
        return;
    }
    // These six tuning values are copied into the engine at construction, whereas process() looks
    // up the two output switches again on each call. Null input parameters leave the engine's own
    // values in force.
    if (const sp<KyvSubjectMotionInputParams>& in = mInterface->getInParams()) {
        KyvSubjectMotion::rtParameters_t params;
        params.meRange = in->meRange;
        params.meZeroBias = in->meZeroBias;
        params.lowVarThreshold = in->lowVarThreshold;
        params.meLowVarThreshold = in->meLowVarThreshold;
        params.filterMVThresholds = in->filterMVThresholds;
        params.filterMVScaler = in->filterMVScaler;
        mSubjectMotion->setParams(params);
    }
}

KyvSubjectMotionWrapper::~KyvSubjectMotionWrapper() = default;

// Must run before process(), which hands the engine a bare luma pointer and relies on the width,
// height and stride given here.
KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvSubjectMotionWrapper::init() {
    KYV_LOGAD(KYV_LOGAD_MOTION, "%s: w=%d, h=%d, s=%d", __func__, mDefaultWidth, mDefaultHeight, mDefaultStride);
    mSubjectMotion->init(mDefaultWidth, mDefaultHeight, mDefaultStride);
    return KYV_ALG_SUCCESS;
}

// Checks just that the list has an entry. A null first frame passes this step and is dealt with in
// process().
KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvSubjectMotionWrapper::prepare() {
    if (mInputFrames.empty()) {
        KYV_LOGE("KyvSubjectMotionWrapper %s: no inputs", __func__);
        return KYV_ALG_INSUFFICIENT_OUTPUT;
    }
    return KYV_ALG_SUCCESS;
}

// Runs the engine on the first input frame, then stores the score, the error and, on request, the
// vector fields in the interface's output parameters, where calcMotionScore() later finds the
// score.
KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvSubjectMotionWrapper::process() {
    // Either pointer may be null, and each is tested again where it is used.
    KyvSubjectMotionOutputParams* out = mInterface ? mInterface->getOutParams().get() : nullptr;
    const KyvSubjectMotionInputParams* in = mInterface ? mInterface->getInParams().get() : nullptr;
    if (mInputFrames.empty()) {
        KYV_LOGE("KyvSubjectMotionWrapper: %s input frame null.", __func__);
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    if (!mSubjectMotion) {
        KYV_LOGE("KyvSubjectMotionWrapper: %s object null.", __func__);
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    const sp<KyvPixelFrameData>& frame = mInputFrames[0];
    const sp<KyvAdvBuffer> luma = frame ? frame->getLumaBuffer() : nullptr;
    // A frame without luma data counts as success, not failure: the engine is not run and the
    // outputs keep what they held before.
    if (!luma || luma->getData() == nullptr) return KYV_ALG_SUCCESS;

    KyvSubjectMotion::smStats_t stats;
    // On failure the method returns before touching out, so results of a failed frame never
    // replace earlier ones.
    if (mSubjectMotion->processMEPerFrame(luma->getData(), stats) != KyvSubjectMotion::KYV_SM_OK) {
        KYV_LOGE("KyvSubjectMotionWrapper: %s processMEPerFrame failed.", __func__);
        return KYV_ALG_INSUFFICIENT_OUTPUT;
    }
    KYV_LOGAD(KYV_LOGAD_MOTION,
              "smStats: width=%d, height=%d, numMbs=%d, numMbProcessed=%d, frameCost=%d, mvLength.mean = %.2f, "
              "mvLength.stddev =%.2f, mvAngle.mean = %.2f, mvAngle.stddev =%.2f sMotionScore=%.2f sMotionError=%.2f",
              stats.width, stats.height, stats.numMbs, stats.numMbProcessed, stats.frameCost,
              static_cast<double>(stats.stats.meanLength), static_cast<double>(stats.stats.stddevLength),
              static_cast<double>(stats.stats.meanAngle), static_cast<double>(stats.stats.stddevAngle),
              static_cast<double>(stats.sMotionScore), static_cast<double>(stats.sMotionError));
    // By now the engine has processed the frame and the statistics are logged; without output
    // parameters there is just nowhere to store them.
    if (out == nullptr) return KYV_ALG_SUCCESS;
    out->motionScore = stats.sMotionScore;
    out->motionError = stats.sMotionError;
    // The raw and filtered fields are chosen independently, and both need input parameters. A copy
    // that fails inside copyField() does not change the status returned here.
    if (in != nullptr && in->outputRawMV) {
        copyField(*mSubjectMotion, mSubjectMotion->getRawVectors(), stats.width, stats.height, out->rawMV);
    }
    if (in != nullptr && in->outputFilteredMV) {
        copyField(*mSubjectMotion, mSubjectMotion->getFilteredVectors(), stats.width, stats.height, out->filteredMV);
    }
    return KYV_ALG_SUCCESS;
}

int32_t KyvSubjectMotionWrapper::getMemRequired() {
    return 0;
}

// Returns the score stored by process(), with two exceptions tested in this order: -1 when there
// are no output parameters, and 0 when the analysis reports a moving camera. With a stored score
// of 3.5, camMotionMode 1 gives 0, while camMotionMode 0 or a null analysis gives 3.5.
float KyvSubjectMotionWrapper::calcMotionScore(const sp<Kyv_Analysis_t>& analysis) const {
    const KyvSubjectMotionOutputParams* out = mInterface ? mInterface->getOutParams().get() : nullptr;
    if (out == nullptr) return -1.0f;
    if (analysis && analysis->getCamMotion().camMotionMode != 0) return 0.0f;
    return out->motionScore;
}

}  // namespace kyv
