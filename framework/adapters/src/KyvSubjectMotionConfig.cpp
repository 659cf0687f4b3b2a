// KyvSubjectMotionConfig: the parameters from the configuration, the wrapper's geometry and the copy of its results into the frame's record.
#include "KyvSubjectMotionConfig.h"

#include "KyvAlgStreamQueries.h"
#include "KyvAlgorithmIds.h"
#include "KyvConfig.h"
#include "KyvDebugGlobals.h"
#include "KyvEngine.h"
#include "KyvStatus.h"

// Runs subject motion analysis and merges its score and vector fields into the motion scores of
// the analysis output. The constructor builds a chain: configuration record, parameter objects,
// interface, wrapper. If the record is missing, the later links are not made, and init(),
// prepare() and process() return KYV_OK without doing anything. init() keeps the wrapper's
// geometry in step with this object's, and process() reads the results from the output parameters
// shared with the interface.
#define LOG_TAG "KyvSubjectMotionConfig"
#include "KyvLog.h"

namespace kyv {
namespace {

constexpr int kSubjectMotionDebugIndex = 19;

// The record's field from the wrapper's: a geometry value below 1 marks the
// field invalid and keeps the rest; otherwise valid follows the buffer.
void copyField(const KyvSubjectMotionVectors_t& from, Kyv_motionVectorField_t& to) {
    // For example, a width of 0 clears valid, but an earlier width of 640 and its vectors stay in
    // the record, so readers must check valid before using the rest.
    if (from.width < 1 || from.height < 1 || from.numBlocks < 1) {
        to.valid = 0;
        return;
    }
    to.valid = from.vectors != nullptr ? 1 : 0;
    if (from.vectors == nullptr) return;
    to.width = from.width;
    to.height = from.height;
    to.numBlocks = from.numBlocks;
    to.columns = from.columns;
    to.rows = from.rows;
    to.vectors = from.vectors;
}

}  // namespace

KyvSubjectMotionConfig::KyvSubjectMotionConfig(KyvAlgOwnerIntf* owner,
                                               std::shared_ptr<const Kyv_SubjectMotion_Config_t> config)
    : KyvAlgConfig(owner, KYV_ALGO_SUBJECT_MOTION, "KyvSubjectMotionConfig", "00.00.000", config) {
    KYV_LOGAD(kSubjectMotionDebugIndex, "%s", "KyvSubjectMotionConfig");
    mConfig = mAlgParams;
    initWrapper(mAlgParams, mInParams, mOutParams);
    // Both are set together in initWrapper() or not at all, so this also tests whether the
    // configuration record was found.
    if (mInParams != nullptr && mOutParams != nullptr) {
        mInterface = sp<KyvSubjectMotionInterface>::make(KYV_ALGO_SUBJECT_MOTION,
                                                         KyvSubjectMotionWrapper::interfaceName,
                                                         KyvSubjectMotionWrapper::interfaceVersion, mInParams,
                                                         mOutParams);
    }
    if (mInterface != nullptr) {
        mWrapper = sp<KyvSubjectMotionWrapper>::make(this, mInterface);
        setMinInputs(mWrapper->mMinInputFrames);
        setRequiredOutputs(mWrapper->mMinOutputFrames);
    }
}

KyvSubjectMotionConfig::~KyvSubjectMotionConfig() {
    // The wrapper was built on the interface, so it is released first.
    mWrapper.clear();
    mInterface.clear();
}

void KyvSubjectMotionConfig::initWrapper(const std::shared_ptr<const Kyv_SubjectMotion_Config_t>& /*config*/,
                                         sp<KyvSubjectMotionInputParams>& in, sp<KyvSubjectMotionOutputParams>& out) {
    // The engine configuration's record of this algorithm (config is not read).
    const auto record = KyvAlgStreamQueries::getConfiguredRecord<Kyv_SubjectMotion_Config_t>(
            *this, LOG_TAG, __func__, "%s: KyvEngine or Config is null", "Kyv_SubjectMotion_Config_t");
    if (record == nullptr) return;
    in = sp<KyvSubjectMotionInputParams>::make();
    out = sp<KyvSubjectMotionOutputParams>::make();
    in->meRange = record->meRange;
    in->meZeroBias = record->meZeroBias;
    in->lowVarThreshold = record->lowVarThreshold;
    in->meLowVarThreshold = record->meLowVarThreshold;
    in->filterMVThresholds = record->filterMVThresholds;
    in->filterMVScaler = record->filterMVScaler;
    in->outputRawMV = record->outputRawMV;
    in->outputFilteredMV = record->outputFilteredMV;
}

int32_t KyvSubjectMotionConfig::init() {
    if (mWrapper == nullptr) return KYV_OK;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    getDefault2DParams(width, height, stride);
    int32_t wrapperWidth = 0;
    int32_t wrapperHeight = 0;
    int32_t wrapperStride = 0;
    mWrapper->getDefault2DParams(wrapperWidth, wrapperHeight, wrapperStride);
    // A difference in any one value is enough: with the same width and height, a stride going from
    // 640 to 704 still sets the geometry again and reinitialises the wrapper. When all three
    // match, the costlier path is skipped and mReinitCount stays as it is.
    if (width != wrapperWidth || height != wrapperHeight || stride != wrapperStride) {
        KYV_LOGAD(kSubjectMotionDebugIndex, "%s: width=%d height=%d stride=%d", __func__, width, height, stride);
        mWrapper->setDefault2DParams(width, height, stride);
        mWrapper->init();
        ++mReinitCount;
    }
    return KYV_OK;
}

int32_t KyvSubjectMotionConfig::prepare() {
    if (mWrapper == nullptr) return KYV_OK;
    // The frames must be in place before the wrapper's own prepare() runs; a failure here is
    // returned without calling it.
    const int32_t status = setupWrapperFrames(*mWrapper, LOG_TAG, __func__);
    if (status != KYV_OK) return status;
    return KyvAlgorithmWrapperBase::translateAlgResult(mWrapper->prepare());
}

int32_t KyvSubjectMotionConfig::process() {
    if (mWrapper != nullptr && processWrapper(mWrapper.get()) != KYV_OK) {
        KYV_LOGE("%s mSubjectMotionWrapper process failed", __func__);
        if (mAnalysisOutput != nullptr) {
            // This is a copy of the stored scores. Only valid is changed before it is written
            // back, so the earlier score and vector fields remain but are marked unusable.
            Kyv_motionScores_t scores = mAnalysisOutput->getMotionScores();
            scores.valid = 0;
            mAnalysisOutput->setMotionScores(scores);
        }
        return KYV_FAILED;
    }
    // A null wrapper skips the run above and ends here with KYV_OK, leaving the stored scores
    // untouched.
    if (mAnalysisOutput == nullptr || mInParams == nullptr || mOutParams == nullptr || mWrapper == nullptr) {
        return KYV_OK;
    }
    Kyv_motionScores_t scores = mAnalysisOutput->getMotionScores();
    // This flag covers the scores as a whole. Each vector field has its own, so valid scores can
    // carry an invalid field.
    scores.valid = 1;
    // The new scores are written back only after this call, so the analysis output it receives
    // does not yet hold them.
    scores.score = mWrapper->calcMotionScore(mAnalysisOutput);
    scores.frameError = mOutParams->motionError;
    // With an output switched off, its field is not touched and keeps what the stored scores had,
    // including its valid flag.
    if (mInParams->outputFilteredMV) copyField(mOutParams->filteredMV, scores.filtered);
    if (mInParams->outputRawMV) copyField(mOutParams->rawMV, scores.raw);
    mAnalysisOutput->setMotionScores(scores);
    KYV_LOGAD(kSubjectMotionDebugIndex, "%s: frameScore =%.2f frameError=%.2f", __func__,
              static_cast<double>(scores.score), static_cast<double>(scores.frameError));
    return KYV_OK;
}

bool KyvSubjectMotionConfig::logActive() { return kyvAlgorithmDebugEnabled(kSubjectMotionDebugIndex); }

void KyvSubjectMotionConfig::drawVectors(uint8_t* luma, int32_t width, int32_t height, int32_t stride,
                                         uint8_t value) {
    if (mWrapper == nullptr || mWrapper->getEngine() == nullptr) return;
    mWrapper->getEngine()->drawVectors(luma, width, height, stride, value);
}

}  // namespace kyv
