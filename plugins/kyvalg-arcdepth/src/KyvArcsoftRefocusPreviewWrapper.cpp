// KyvArcsoftRefocusPreviewWrapper: the refocus preview's prepare and process over its engine.
#include "KyvArcsoftRefocusPreviewWrapper.h"

#include "KyvArcsoftRefocusPreview.h"

// Connects the framework's prepare and process steps to the refocus engine it owns. Construction
// creates the engine, prepare passes the configuration to its init, and process gives it the first
// frame of each list with the current blur value. Both steps fetch the configuration afresh
// through the interface and report success without touching the engine when it is disabled.
#define LOG_TAG "KYV_ArcsoftRefocusPreviewWrapper"
#include "KyvLog.h"

namespace kyv {

namespace {

// A free function, because it runs while the arguments of the base constructor are evaluated,
// before the wrapper's own members exist. Without interface, parameters or configuration it falls
// back to the preview's algorithm id.
uint32_t algorithmIdOf(const sp<KyvArcsoftRefocusPreviewInterface>& interface) {
    const sp<KyvArcsoftRefocusPreviewInParams> in = interface ? interface->getInParams() : nullptr;
    return in != nullptr && in->config != nullptr ? static_cast<uint32_t>(in->config->algorithmId)
                                                  : static_cast<uint32_t>(KYV_ALGO_ARCSOFT_REFOCUS_PREVIEW);
}

}  // namespace

KyvArcsoftRefocusPreviewWrapper::KyvArcsoftRefocusPreviewWrapper(KyvAlgWrapperParent* parent,
                                                                 sp<KyvArcsoftRefocusPreviewInterface> interface)
    : KyvAlgorithmWrapper(parent, interface, algorithmIdOf(interface), "KyvRefocusPreview", "00.00.000") {
    mMinInputFrames = 1;
    mMinOutputFrames = 1;
    setLogTag(LOG_TAG);
    // The engine's constructor calls back into this wrapper, so it is created after the base class
    // and the frame minimums are set up.
    mAlgorithm = std::make_unique<KyvArcsoftRefocusPreview>(this);
}

// The engine's destructor does not release the vendor handle, so deinit comes first. The interface
// is cleared last, as the engine reaches its input parameters through it.
KyvArcsoftRefocusPreviewWrapper::~KyvArcsoftRefocusPreviewWrapper() {
    if (mAlgorithm) mAlgorithm->deinit();
    mAlgorithm.reset();
    mInterface.clear();
}

std::shared_ptr<const Kyv_RefocusPreview_Config_t> KyvArcsoftRefocusPreviewWrapper::config() const {
    const sp<KyvArcsoftRefocusPreviewInParams> in = mInterface ? mInterface->getInParams() : nullptr;
    return in != nullptr ? in->config : nullptr;
}

// Levels count from 1 and are clamped to the table. With {0.1, 0.4, 0.8}, levels 0 and 1 give 0.1,
// level 2 gives 0.4, and 3 or more gives 0.8. A missing or empty table gives 0, which the engine
// takes as no blur. The level is loaded once, so the range tests and the index use the same value.
float KyvArcsoftRefocusPreviewWrapper::blurValue(const Kyv_RefocusPreview_Config_t* config) {
    if (config == nullptr || config->bokehBlurLevelMapping.empty()) return 0.0f;
    const std::vector<float>& table = config->bokehBlurLevelMapping;
    const int32_t count = static_cast<int32_t>(table.size());
    const int32_t level = config->currentBlurLevel.load();
    if (level >= count) return table[static_cast<size_t>(count - 1)];
    if (level <= 0) return table[0];
    return table[static_cast<size_t>(level - 1)];
}

KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvArcsoftRefocusPreviewWrapper::prepare() {
    const std::shared_ptr<const Kyv_RefocusPreview_Config_t> c = config();
    if (!isConfigEnable(c)) return KYV_ALG_SUCCESS;
    if (!mAlgorithm) {
        KYV_LOGE("%s Error: mAlgorithm is nullptr", "prepare");
        return KYV_ALG_OBJECT_MISSING;
    }
    // The engine keeps this flag from init on, whereas process reads the chroma flag for each
    // call.
    const bool segmentation = (c->effectSelection.load() & Kyv_RtBokeh_Config_t::KYV_RT_BOKEH_EFFECT_SEGMENTATION) != 0;
    const int32_t rc = mAlgorithm->init(
            c->previewWidth.load(), c->previewHeight.load(), c->depthDownsampleRate, c->depthEveryNFrame,
            c->disparityPositive, static_cast<unsigned>(c->performanceMask), c->disparityOffset, c->disparityTooFar,
            c->disparityTooClose, c->lowLightLux, c->bokehTuningLut, c->blurStrength, blurValue(c.get()),
            c->oneDYDisparity, c->dualCameraCal, c->ispMirrorFlipSetting, segmentation, c->dualLumaOffset,
            c->sensorDegree, c->calibrationReliable, c->faceThresholdForDistance, c->libName);
    return rc != 0 ? KYV_ALG_INSUFFICIENT_OUTPUT : KYV_ALG_SUCCESS;
}

KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvArcsoftRefocusPreviewWrapper::process() {
    const std::shared_ptr<const Kyv_RefocusPreview_Config_t> c = config();
    if (!isConfigEnable(c)) return KYV_ALG_SUCCESS;
    if (!mAlgorithm) return KYV_ALG_OBJECT_MISSING;
    const size_t minimumIn = static_cast<size_t>(mMinInputFrames);
    for (const auto* list : {&mInputFrames, &mAltInputFrames}) {
        // The separate empty test keeps index 0 valid even if the minimum were 0.
        if (list->empty() || list->size() < minimumIn) {
            KYV_LOGE("%s: Not enough input frames: %zu", "process", list->size());
            return KYV_ALG_FRAME_COUNT_MISMATCH;
        }
    }
    if (mOutputFrames.empty() || mOutputFrames.size() < static_cast<size_t>(mMinOutputFrames)) {
        KYV_LOGE("%s: Not enough output frames: %zu", "process", mOutputFrames.size());
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    const bool chroma = (c->effectSelection.load() & Kyv_RtBokeh_Config_t::KYV_RT_BOKEH_EFFECT_CHROMA) != 0;
    const int32_t rc = mAlgorithm->process(mInputFrames[0], mAltInputFrames[0], mOutputFrames[0], blurValue(c.get()),
                                           chroma, mDeviceOrientation);
    // Low light, a covered lens and an unfit scene also arrive as nonzero codes, so this status
    // does not by itself mean bad buffers.
    return rc != 0 ? KYV_ALG_INVALID_INPUT : KYV_ALG_SUCCESS;
}

}  // namespace kyv
