// KyvCompositionWrapper: frame checks, the run of KyvComposition and the Out parameters.
#include "KyvCompositionWrapper.h"

// Connects KyvComposition to the algorithm framework. prepare checks the number of input frames,
// and process checks the frames and parameters it is about to use, copies the In parameters and
// the configuration switches into one parameter set, runs the composition on the first input and
// output frame, and copies its results into the Out parameters. Cancelling is looked at on entry
// to both and once more after the run.
#define LOG_TAG "KyvCompositionWrapper"
#include "KyvAlgDebugIndex.h"
#include "KyvAlgorithmIds.h"
#include "KyvComposition.h"
#include "KyvLog.h"

namespace kyv {

// Static members, so the constructor can pass them to the base class before this object's own
// members exist.
const uint32_t KyvCompositionWrapper::algorithmID = KYV_ALGO_COMPOSITION;
const char* const KyvCompositionWrapper::algorithmName = "KyvQuorinComposition";
const char* const KyvCompositionWrapper::algorithmVersion = "00.00.000";

// The base class is initialized before the members, so it receives interface before std::move
// empties it.
KyvCompositionWrapper::KyvCompositionWrapper(KyvAlgWrapperParent* parent, sp<KyvCompositionInterface> interface)
    : KyvAlgorithmWrapper(parent, interface, algorithmID, algorithmName, algorithmVersion),
      mCompositionInterface(std::move(interface)),
      mComposition(std::make_unique<KyvComposition>()) {
    mMinInputFrames = 1;
    mMinOutputFrames = 1;
    setLogTag(LOG_TAG);
}

KyvCompositionWrapper::~KyvCompositionWrapper() = default;

KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvCompositionWrapper::prepare() {
    KYV_LOGAD(KYV_LOGAD_FRAMING, "%s: E ", __func__);
    if (isCanceled()) {
        KYV_LOGAD(KYV_LOGAD_FRAMING, "%s: algorithm canceled", __func__);
        return KYV_ALG_CANCELLED;
    }
    const size_t n = mInputFrames.size();
    // No input at all is refused even if the minimum were 0; the cast keeps the comparison signed.
    if (n == 0 || static_cast<int64_t>(n) < mMinInputFrames) {
        KYV_LOGE("%s Error: input frame number %zu", __func__, n);
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    if (n != mInputFramesData.size()) {
        KYV_LOGE("%s Error: mismatch size input-framesData(%zu) / input(%zu)", __func__, mInputFramesData.size(), n);
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    KYV_LOGAD(KYV_LOGAD_FRAMING, "%s: X", __func__);
    return KYV_ALG_SUCCESS;
}

KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvCompositionWrapper::process() {
    KYV_LOGAD(KYV_LOGAD_FRAMING, "%s: E ", __func__);
    if (isCanceled()) {
        KYV_LOGAD(KYV_LOGAD_FRAMING, "%s: algorithm canceled", __func__);
        return KYV_ALG_CANCELLED;
    }
    if (!mComposition) {
        KYV_LOGE("%s: Algorithm is null", __func__);
        return KYV_ALG_INSUFFICIENT_OUTPUT;
    }
    // Checks what prepare does not: that there is an output frame and that the first entries are
    // not null.
    if (mInputFrames.empty() || mOutputFrames.empty() || !mInputFrames[0] || !mOutputFrames[0]) {
        KYV_LOGE("%s Error: mismatch size input-frame (%zu) : framesData(%zu)", __func__, mInputFrames.size(),
                 mInputFramesData.size());
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    // A null pointer stands for a missing interface as well as for missing parameters; one test
    // below handles both.
    const KyvCompositionInputParams* in =
            mCompositionInterface ? mCompositionInterface->getInParams().get() : nullptr;
    KyvCompositionOutputParams* out = mCompositionInterface ? mCompositionInterface->getOutParams().get() : nullptr;
    if (in == nullptr || out == nullptr || !in->mConfig) {
        KYV_LOGE("%s: parameters or configuration missing", __func__);
        return KYV_ALG_OBJECT_MISSING;
    }
    const sp<KyvPixelFrameData>& input = mInputFrames[0];
    const sp<KyvPixelFrameData>& output = mOutputFrames[0];
    // Only the output is mapped here; KyvComposition::process maps the input.
    output->checkAndMapBuffers();
    KyvComposition::compProcessParams_t params;
    params.ruleThirdsEnable = in->mConfig->ruleOfThirdsEnable;
    params.levelEnable = in->mConfig->levelerEnable;
    params.orientation = in->orientation;
    params.rotationAngle = in->rotationAngle;
    params.faces = in->mFaces;
    // The return value tells only about the rule of thirds and is left aside: a leveler crop can
    // be good although the rule failed. The results decide.
    mComposition->process(input, output, params);
    const KyvComposition::compResults_t results = mComposition->getResults();
    // 0 means that a crop was written, 2 that none was; the returned code follows the same flag.
    out->status = results.status ? 0 : 2;
    out->ruleTypes = results.ruleType;
    out->outputCrop = results.crop;
    out->rotationAngle = results.rotation;
    KYV_LOGAD(KYV_LOGAD_FRAMING, "%s: Successful? (%d) ", __func__, results.status ? 1 : 0);
    // By now the Out parameters are filled, but a cancelled run still reports KYV_ALG_CANCELLED.
    if (isCanceled()) {
        KYV_LOGAD(KYV_LOGAD_FRAMING, "%s: algorithm canceled", __func__);
        return KYV_ALG_CANCELLED;
    }
    return results.status ? KYV_ALG_SUCCESS : KYV_ALG_INSUFFICIENT_OUTPUT;
}

}  // namespace kyv
