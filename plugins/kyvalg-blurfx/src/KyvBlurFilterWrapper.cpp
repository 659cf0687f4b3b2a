// KyvBlurFilterWrapper: engine set-up at prepare, blur of every input pair at process, the blur vendor block.
#include "KyvBlurFilterWrapper.h"

// Runs the blur engine over the input frames and records the outcome in a metablock. prepare must
// come first: it sets the engine up from the first input frame and the interface's parameters, and
// builds the metablock. process then blurs the non-null inputs through blurPair into the first
// output frame, checking for cancellation along the way. The two share the engine and the
// metablock, and getVendorData hands out a copy of the latter. Statuses are returned to the caller
// and, except on cancellation, also written to the metablock.
#define LOG_TAG "KyvBlurFilterWrapper"
#include "KyvAlgorithmIds.h"
#include "KyvBlurFilter.h"
#include "KyvBlurFilterMetablock.h"
#include "KyvLog.h"
#include "KyvUtils.h"
#include "KyvVendorData.h"

namespace kyv {
namespace {

// Index of the blur in the per-algorithm debug flags.
constexpr int kDebugIndex = 15;
constexpr int32_t kBorderThickness = 10;

}  // namespace

const uint32_t KyvBlurFilterWrapper::algorithmID = KYV_ALGO_BLUR;
const char* const KyvBlurFilterWrapper::algorithmName = "BlurFilter";
const char* const KyvBlurFilterWrapper::algorithmVersion = "00.00.000";
const char* const KyvBlurFilterWrapper::interfaceName = "KyvBlurFilterInterface";
const char* const KyvBlurFilterWrapper::interfaceVersion = "00.00.000";

KyvBlurFilterWrapper::KyvBlurFilterWrapper(KyvAlgWrapperParent* owner, sp<KyvBlurFilterInterface> interface)
    : KyvAlgorithmWrapper(owner, std::move(interface), algorithmID, algorithmName, algorithmVersion),
      mFilter(std::make_unique<KyvBlurFilter>()) {
    KYV_LOGAD(kDebugIndex, "%s: E", __func__);
    mMinInputFrames = 1;
    mMinOutputFrames = 1;
    setLogTag(LOG_TAG);
    KYV_LOGAD(kDebugIndex, "%s: X", __func__);
}

// Defined here, where KyvBlurFilter is a complete type, as the unique_ptr needs in order to delete
// it.
KyvBlurFilterWrapper::~KyvBlurFilterWrapper() = default;

void KyvBlurFilterWrapper::setStatus(int32_t status) {
    // There is no block until prepare has built one, so a status reported before that is dropped
    // here and reaches the caller only as a return value.
    if (mMetablock) mMetablock->setStatus(status);
}

KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvBlurFilterWrapper::prepare() {
    KYV_LOGAD(kDebugIndex, "%s: E", __func__);
    // Leaving here touches neither the engine nor the metablock, so both keep the state of an
    // earlier run.
    if (isCanceled()) {
        KYV_LOGD("%s: algorithm canceled", __func__);
        return KYV_ALG_CANCELLED;
    }
    if (!mFilter) {
        KYV_LOGE("%s: Filter instance nullptr", __func__);
        setStatus(KYV_ALG_OBJECT_MISSING);
        return KYV_ALG_OBJECT_MISSING;
    }
    const KyvBlurFilterParams* params = mInterface ? mInterface->getInParams().get() : nullptr;
    // Without a first frame or parameters the set-up is skipped, yet prepare still reports
    // success. An engine that was never set up is then turned away by the isInitialised check in
    // process.
    if (!mInputFrames.empty() && mInputFrames[0] && params != nullptr) {
        const sp<KyvPixelFrameData>& frame = mInputFrames[0];
        frame->checkAndMapBuffers();
        const int32_t width = frame->getWidth();
        const int32_t height = frame->getHeight();
        const int32_t stride = frame->getStride();
        // A new block replaces that of the previous prepare, so the settings in it are those the
        // engine is given below. It has to exist before setStatus at the end can store anything.
        mMetablock = std::make_shared<KyvBlurFilterMetablock>(params->radius, params->inputType, params->effectType,
                                                              params->debugDraw, params->debugDemo);
        KYV_LOGAD(kDebugIndex, "%s: init blur filter: inputType=%d, blurType=%d, radius=%d, w=%d h=%d s=%d",
                  __func__, params->inputType, params->effectType, params->radius, width, height, stride);
        // Its answer is not looked at: process refuses a frame the engine
        // was not set up for.
        (void)mFilter->init(width, height, stride, params->inputType, params->effectType, params->radius);
    }
    setStatus(KYV_ALG_SUCCESS);
    KYV_LOGAD(kDebugIndex, "%s: X", __func__);
    return KYV_ALG_SUCCESS;
}

KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvBlurFilterWrapper::blurPair(const sp<KyvPixelFrameData>& input,
                                                                        const sp<KyvPixelFrameData>& output,
                                                                        const KyvBlurFilterParams& params) {
    input->checkAndMapBuffers();
    const int32_t width = input->getWidth();
    const int32_t height = input->getHeight();
    const int32_t stride = input->getStride();
    // These references keep the buffers alive while the engine works on their raw pointers.
    const sp<KyvAdvBuffer> srcY = input->getLumaBuffer();
    const sp<KyvAdvBuffer> srcUV = input->getChromaBuffer();
    const sp<KyvAdvBuffer> dstY = output->getLumaBuffer();
    const sp<KyvAdvBuffer> dstUV = output->getChromaBuffer();
    if (!srcY || !srcUV || !dstY || !dstUV || !srcY->getData() || !srcUV->getData() || !dstY->getData() ||
        !dstUV->getData()) {
        KYV_LOGE("%s: buffers invalid", "process");
        return KYV_ALG_NO_MEMORY;
    }
    // The engine reads and writes planes of its own geometry: any other
    // frame would be overrun.
    const auto matches = [this](const sp<KyvPixelFrameData>& frame) {
        // Stride counts as well as size: a 1920 wide frame with stride 2048 does not match an
        // engine set up for stride 1920, because its rows start at other offsets.
        return frame->getWidth() == mFilter->getWidth() && frame->getHeight() == mFilter->getHeight() &&
               frame->getStride() == mFilter->getStride();
    };
    if (!matches(input) || !matches(output)) {
        KYV_LOGE("%s: buffers invalid: %dx%d/%d and %dx%d/%d for a filter of %dx%d/%d", "process", width, height,
                 stride, output->getWidth(), output->getHeight(), output->getStride(), mFilter->getWidth(),
                 mFilter->getHeight(), mFilter->getStride());
        // The same code as for missing buffers, so only the log tells a geometry mismatch from an
        // absent plane.
        return KYV_ALG_NO_MEMORY;
    }
    if (params.debugDemo) {
        // The rectangle carries the frame's pitch; the engine addresses it in
        // its working images, which are packed at the frame width.
        const KyvBlurFilter::cropType demo{width / 2, height / 2, stride, width / 4, height / 4};
        // Must precede blurImageYUV to affect this frame. A 1920x1080 input gives 960, 540, the
        // stride, 480 and 270.
        mFilter->setCrop(&demo, 1);
    }
    KYV_LOGAD(kDebugIndex, "%s: Processing BlurFilter srcY=%p, srcUV=%p, dstY=%p, dstUV=%p", "process",
              srcY->getData(), srcUV->getData(), dstY->getData(), dstUV->getData());
    mFilter->blurImageYUV(srcY->getData(), srcUV->getData(), dstY->getData(), dstUV->getData());
    return KYV_ALG_SUCCESS;
}

KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvBlurFilterWrapper::process() {
    KYV_LOGAD(kDebugIndex, "%s: E", __func__);
    if (isCanceled()) {
        KYV_LOGD("%s: algorithm canceled", __func__);
        return KYV_ALG_CANCELLED;
    }
    if (mOutputFrames.empty() || !mOutputFrames[0]) {
        KYV_LOGE("%s: missing output frame data", __func__);
        setStatus(KYV_ALG_INVALID_INPUT);
        return KYV_ALG_INVALID_INPUT;
    }
    const KyvBlurFilterParams* params = mInterface ? mInterface->getInParams().get() : nullptr;
    // The null test on mFilter comes before isInitialised is called on it. The branch is also
    // entered when mFilter is null, which is why the log line below tests it again.
    if (!mFilter || mInputFrames.empty() || params == nullptr || !mFilter->isInitialised()) {
        if (mFilter && !mFilter->isInitialised()) KYV_LOGE("%s: filter not initialised", __func__);
        setStatus(KYV_ALG_INVALID_INPUT);
        return KYV_ALG_INVALID_INPUT;
    }
    const sp<KyvPixelFrameData>& output = mOutputFrames[0];
    // Stands if every input is null, since the loop then never assigns a result.
    Kyv_algStatus_t result = KYV_ALG_INVALID_INPUT;
    // All inputs share one output frame, so each successful blur is written over the one before
    // and the last one remains. The result likewise follows the last non-null input: a failure
    // followed by a success ends as KYV_ALG_SUCCESS.
    for (const sp<KyvPixelFrameData>& input : mInputFrames) {
        if (!input) {
            KYV_LOGE("%s: missing input frame data", __func__);
            continue;
        }
        if (blurPair(input, output, *params) != KYV_ALG_SUCCESS) {
            result = KYV_ALG_NO_MEMORY;
            continue;
        }
        if (isCanceled()) {
            KYV_LOGD("%s: algorithm canceled", __func__);
            // Returns without setStatus, so the metablock keeps its earlier status, although the
            // output already holds the blurred image.
            return KYV_ALG_CANCELLED;
        }
        if (params->debugDraw) {
            // Drawn after the blur so that the border stays sharp. The buffers can be used without
            // a new null check because blurPair succeeds only when both output planes have data.
            KyvUtils::drawBorder_NV21(output->getLumaBuffer()->getData(), output->getChromaBuffer()->getData(),
                                      kBorderThickness, output->getWidth(), output->getHeight(), output->getStride(),
                                      output->getStride(), 0, 0, 255);
        }
        if (isCanceled()) {
            KYV_LOGD("%s: algorithm canceled", __func__);
            return KYV_ALG_CANCELLED;
        }
        result = KYV_ALG_SUCCESS;
    }
    setStatus(result);
    KYV_LOGAD(kDebugIndex, "%s: X", __func__);
    return result;
}

std::shared_ptr<KyvVendorData> KyvBlurFilterWrapper::getVendorData() {
    auto vendorData = std::make_shared<KyvVendorData>();
    // A copy: blocks in a container must not change, and this one is
    // written again by the next run.
    if (mMetablock) vendorData->add(std::shared_ptr<const KyvMetablock>(mMetablock->clone()));
    return vendorData;
}

int32_t KyvBlurFilterWrapper::getMemRequired() {
    return 0;
}

}  // namespace kyv
