// KyvQuorinSelectiveColorWrapper: the active test, the frames and colour handed to the engine, the statuses.
//
// Runs on the owner's thread: the snapshot-process thread for the capture
// engine, the preview handler for the preview engine. Writes the first
// output frame and the status record.
#include "KyvQuorinSelectiveColorWrapper.h"

// Connects the colour engine to the frame pipeline. An engine is made only for the capture and
// preview ids; prepare checks the first input frame and sets the engine up for its geometry, and
// process runs it from that frame into the first output frame. prepare must come first, because
// its outcome is kept in mPrepareStatus and process returns any failure found there. A capture
// uses the colour stored in the input parameters, while a preview loads the configuration's
// current values at each process call.
#define LOG_TAG "KYV_QuorinSelectiveColorWrapper"
#include "KyvDebugGlobals.h"
#include "KyvLog.h"

namespace kyv {
namespace {

// Any one of bits 0, 2 and 3 is enough to turn the detail lines on.
constexpr uint32_t kDetailLogBits = 0x1 | 0x4 | 0x8;

// The flag only gates log lines and orders no other data, so a relaxed load is enough.
bool detailLogging() { return (gKyvLogDD.load(std::memory_order_relaxed) & kDetailLogBits) != 0; }

// Falls back to KYV_ALGO_NONE when the interface, its input parameters or the configuration is
// null, so the constructor can call it before anything has been checked.
Kyv_algorithms_e idOf(const sp<KyvQuorinSelectiveColorInterface>& interface) {
    const KyvQuorinSelectiveColorInParams* in = interface != nullptr ? interface->getInParams().get() : nullptr;
    return (in != nullptr && in->mConfig != nullptr) ? in->mConfig->algorithmId : KYV_ALGO_NONE;
}

// The engine's view of a frame (its planes mapped first).
QuorinSelectiveColor::ZSLBuffers_t viewOf(const sp<KyvPixelFrameData>& frame, const KyvPixelFrameData& geometry) {
    // Sizes come from geometry and plane pointers from frame; process passes the input as geometry
    // for both views. A missing plane becomes nullptr, which processImages refuses.
    QuorinSelectiveColor::ZSLBuffers_t view;
    view.width = static_cast<uint32_t>(geometry.getWidth());
    view.height = static_cast<uint32_t>(geometry.getHeight());
    view.stride = static_cast<uint32_t>(geometry.getStride());
    const sp<KyvAdvBuffer> luma = frame->getLumaBuffer();
    const sp<KyvAdvBuffer> chroma = frame->getChromaBuffer();
    view.luma = luma != nullptr ? luma->getData() : nullptr;
    view.chroma = chroma != nullptr ? chroma->getData() : nullptr;
    return view;
}

}  // namespace

// idOf runs on the argument twice because the base class is built before the members and needs the
// id first.
KyvQuorinSelectiveColorWrapper::KyvQuorinSelectiveColorWrapper(KyvAlgWrapperParent* parent,
                                                               sp<KyvQuorinSelectiveColorInterface> interface)
    : KyvAlgorithmWrapper(parent, interface, idOf(interface), "KyvSelectiveColor", "00.00.000"),
      mSelectiveColorInterface(interface),
      mSelectiveColorId(idOf(interface)) {
    mMinOutputFrames = 1;
    setLogTag(LOG_TAG);
    mAlgStatusMeta.statusName = "QuorinSpotColor";
    setActiveFrameProcessing(true);
    // With another id mAlgorithm stays null, and prepare and process end in
    // KYV_ALG_OBJECT_MISSING.
    if (mSelectiveColorId == KYV_ALGO_SELECTIVE_COLOR || mSelectiveColorId == KYV_ALGO_SELECTIVE_COLOR_PREVIEW) {
        mAlgorithm = std::make_unique<QuorinSelectiveColor>(mSelectiveColorId);
        mMinInputFrames = 1;
    }
}

KyvQuorinSelectiveColorWrapper::~KyvQuorinSelectiveColorWrapper() {
    cleanup();
    mSelectiveColorInterface.clear();
}

// Destroying the engine releases its OpenCL objects. A second call finds a null pointer and does
// nothing.
void KyvQuorinSelectiveColorWrapper::cleanup() { mAlgorithm.reset(); }

// A capture engine is never inactive by this test. For a preview, a false result also proves that
// the input parameters exist, which prepare relies on when it reads mTouchEvent.
bool KyvQuorinSelectiveColorWrapper::previewInactive() const {
    if (mSelectiveColorId != KYV_ALGO_SELECTIVE_COLOR_PREVIEW) return false;
    const KyvQuorinSelectiveColorInParams* in = mSelectiveColorInterface->getInParams().get();
    return in == nullptr || !isConfigEnable(in->mConfig);
}

KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvQuorinSelectiveColorWrapper::prepare() {
    // A failure stands here until the checks are done, so an earlier success cannot be taken for
    // this call's result.
    mPrepareStatus = KYV_ALG_INSUFFICIENT_OUTPUT;
    // The lambda brings every early return to the one assignment of mPrepareStatus below.
    const Kyv_algStatus_t status = [this]() -> Kyv_algStatus_t {
        if (previewInactive()) return KYV_ALG_CANCELLED;
        if (mAlgorithm == nullptr) {
            KYV_LOGE("%s Error: mAlgorithm is nullptr", "prepare");
            return KYV_ALG_OBJECT_MISSING;
        }
        // Emptiness is tested separately so that mInputFrames[0] exists whatever the minimum is.
        if (mInputFrames.empty() || static_cast<int64_t>(mInputFrames.size()) < mMinInputFrames) {
            KYV_LOGE("%s: Error: input frame number %zu", "prepare", mInputFrames.size());
            return KYV_ALG_FRAME_COUNT_MISMATCH;
        }
        const sp<KyvPixelFrameData>& input = mInputFrames[0];
        if (input == nullptr) {
            KYV_LOGE("%s: Error: inputFrame is nullptr", "prepare");
            return KYV_ALG_FRAME_COUNT_MISMATCH;
        }
        input->checkAndMapBuffers();
        // A capture passes this event on unfilled; init returns for that id before reading it.
        Kyv_TEvent_t event;
        if (mSelectiveColorId == KYV_ALGO_SELECTIVE_COLOR_PREVIEW) {
            event = mSelectiveColorInterface->getInParams()->mTouchEvent;
            if (event.timestamp != 0 && event.xSize != 0 && event.ySize != 0 && detailLogging()) {
                KYV_LOGD("RECENT TOUCH_ROI (%d, %d) w=%d h=%d", event.x, event.y, event.xSize, event.ySize);
            }
        }
        // Cheap to repeat per frame: with unchanged geometry init keeps its OpenCL objects and
        // only places the region.
        if (!mAlgorithm->init(input->getWidth(), input->getHeight(), input->getStride(), event)) {
            KYV_LOGE("%s: Error: init failed", "prepare");
            return KYV_ALG_INVALID_INPUT;
        }
        return KYV_ALG_SUCCESS;
    }();
    // process answers with this status when it is not 0, without running.
    mPrepareStatus = status;
    return status;
}

KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvQuorinSelectiveColorWrapper::process() {
    // Tested again because the configuration may have been switched off since prepare.
    if (previewInactive()) return KYV_ALG_CANCELLED;
    if (mAlgorithm == nullptr) return KYV_ALG_OBJECT_MISSING;
    if (mInputFrames.empty() || static_cast<int64_t>(mInputFrames.size()) < mMinInputFrames) {
        KYV_LOGE("%s: Not enough input frames: %zu", "process", mInputFrames.size());
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    if (mPrepareStatus != KYV_ALG_SUCCESS) return mPrepareStatus;
    const sp<KyvPixelFrameData>& input = mInputFrames[0];
    if (input == nullptr) return KYV_ALG_FRAME_COUNT_MISMATCH;
    input->checkAndMapBuffers();

    const KyvQuorinSelectiveColorInParams& in = *mSelectiveColorInterface->getInParams();
    // A copy, so the live values loaded below do not alter the stored parameters.
    Kyv_SelectiveColorSettings_t colour = in.mColorSettings;
    if (mSelectiveColorId == KYV_ALGO_SELECTIVE_COLOR_PREVIEW) {
        // The live record: the user's changes reach the next preview frame.
        colour.threshold = in.mConfig->threshold.load();
        colour.lumaSelection = in.mConfig->lumaSelection.load();
        colour.redDifferenceSelection = in.mConfig->redDifferenceSelection.load();
        colour.blueDifferenceSelection = in.mConfig->blueDifferenceSelection.load();
    }
    if (detailLogging()) {
        KYV_LOGD("%s algo process - selective color threshold: %f", "process",
                 static_cast<double>(colour.threshold));
    }
    QuorinSelectiveColor::ZSLBuffers_t inView = viewOf(input, *input);
    if (mOutputFrames.empty()) {
        KYV_LOGE("%s No output frames available", "process");
        return KYV_ALG_INSUFFICIENT_OUTPUT;
    }
    const sp<KyvPixelFrameData>& output = mOutputFrames[0];
    if (output == nullptr) {
        KYV_LOGE("%s null ptr: outputFrame", "process");
        return KYV_ALG_INSUFFICIENT_OUTPUT;
    }
    output->checkAndMapBuffers();
    // The engine addresses input and output with the input's stride, so an output of another
    // layout would get misplaced rows or be overrun.
    if (output->getWidth() != input->getWidth() || output->getHeight() != input->getHeight() ||
        output->getStride() != input->getStride()) {
        KYV_LOGE("%s: Error: output %dx%d stride %d differs from the input", "process", output->getWidth(),
                 output->getHeight(), output->getStride());
        return KYV_ALG_INVALID_INPUT;
    }
    QuorinSelectiveColor::ZSLBuffers_t outView = viewOf(output, *input);
    // The red difference is passed as uCenter and so is compared with the first chroma plane, the
    // blue difference with the second.
    const int result = mAlgorithm->processImages(inView, outView, colour.threshold, colour.lumaSelection,
                                                 colour.redDifferenceSelection, colour.blueDifferenceSelection);
    // Recorded before the result is tested, so the status record also shows a failed run.
    mAlgStatusMeta.lastVendorResult = result;
    mAlgStatusMeta.inputFramesGiven = static_cast<int32_t>(mInputFrames.size());
    mAlgStatusMeta.inputFramesRequired = static_cast<int32_t>(mInputFrames.size());
    if (result != 0) {
        KYV_LOGE("%s: Error: processing failed", "process");
        return KYV_ALG_INVALID_INPUT;
    }
    // Reached only once the engine has reported success, so a failed frame is not marked.
    output->setProcessedEvents(1);
    return KYV_ALG_SUCCESS;
}

}  // namespace kyv
