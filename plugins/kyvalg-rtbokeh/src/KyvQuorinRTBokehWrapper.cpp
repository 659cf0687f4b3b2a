// KyvQuorinRTBokehWrapper: the real-time bokeh's prepare and process over its engine.
#include "KyvQuorinRTBokehWrapper.h"

#include "KyvRTBokeh.h"

// Runs the preview bokeh engine with the settings held in the In parameters' configuration record.
// prepare starts the engine from that record, and process hands it the first colour, mono and
// render frames with the current blur level. Both report success without touching the engine while
// the configuration is not enabled. The engine keeps a bare pointer back to this wrapper, so it is
// stopped before the wrapper's own state goes.
#define LOG_TAG "KYV_QuorinRtBokehWrapper"
#include "KyvLog.h"

namespace kyv {

namespace {

// Works on the interface argument, not on members, because it runs while the base class is still
// being constructed.
uint32_t algorithmIdOf(const sp<KyvQuorinRTBokehInterface>& interface) {
    const sp<KyvQuorinRTBokehInParams> in = interface ? interface->getInParams() : nullptr;
    return in != nullptr && in->mConfig != nullptr ? static_cast<uint32_t>(in->mConfig->algorithmId)
                                                  : static_cast<uint32_t>(KYV_ALGO_RT_BOKEH);
}

bool segmentationOf(const Kyv_RtBokeh_Config_t& c) {
    return (c.effectSelection.load() & Kyv_RtBokeh_Config_t::KYV_RT_BOKEH_EFFECT_SEGMENTATION) != 0;
}

bool chromaOf(const Kyv_RtBokeh_Config_t& c) {
    return (c.effectSelection.load() & Kyv_RtBokeh_Config_t::KYV_RT_BOKEH_EFFECT_CHROMA) != 0;
}

}  // namespace

KyvQuorinRTBokehWrapper::KyvQuorinRTBokehWrapper(KyvAlgWrapperParent* parent, sp<KyvQuorinRTBokehInterface> interface)
    : KyvAlgorithmWrapper(parent, interface, algorithmIdOf(interface), "KyvRtBokeh", "00.00.000") {
    mMinInputFrames = 1;
    mMinOutputFrames = 1;
    setLogTag(LOG_TAG);
    // The engine's constructor already calls back into this object to clear the active-frame flag,
    // so it is made once the base is complete.
    mAlgorithm = sp<KyvRTBokeh>::make(this);
}

KyvQuorinRTBokehWrapper::~KyvQuorinRTBokehWrapper() {
    // Dropping the reference alone might not stop the threads, as a holder of a copy from engine()
    // would keep the engine alive. deinit ends them while the wrapper they report to still exists.
    if (mAlgorithm != nullptr) mAlgorithm->deinit();
    mAlgorithm.clear();
    mInterface.clear();
}

std::shared_ptr<const Kyv_RtBokeh_Config_t> KyvQuorinRTBokehWrapper::config() const {
    const sp<KyvQuorinRTBokehInParams> in = mInterface ? mInterface->getInParams() : nullptr;
    return in != nullptr ? in->mConfig : nullptr;
}

// With the table {1, 2, 4}, level 2 gives 2, level 5 gives the last entry 4, and level 0 or below
// gives the first entry 1.
float KyvQuorinRTBokehWrapper::blurLevel(const Kyv_RtBokeh_Config_t* config) {
    if (config == nullptr || config->bokehBlurLevelMapping.empty()) return 0.0f;
    const std::vector<float>& table = config->bokehBlurLevelMapping;
    const int32_t count = static_cast<int32_t>(table.size());
    const int32_t level = config->currentBlurLevel.load();
    if (level >= count) return table[static_cast<size_t>(count - 1)];
    if (level <= 0) return table[0];
    return table[static_cast<size_t>(level - 1)];
}

KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvQuorinRTBokehWrapper::prepare() {
    const std::shared_ptr<const Kyv_RtBokeh_Config_t> c = config();
    if (!isConfigEnable(c)) return KYV_ALG_SUCCESS;
    if (mAlgorithm == nullptr) {
        KYV_LOGE("%s Error: mAlgorithm is nullptr", "prepare");
        return KYV_ALG_OBJECT_MISSING;
    }
    const bool segmentation = segmentationOf(*c);
    // Segmentation takes precedence when both effect bits are set.
    const float threshold = segmentation ? c->disparityTooFar
                                         : (chromaOf(*c) ? c->chromaDisparityOffset : c->disparityOffset);
    // The engine's init returns 0 at once when it is already running, so these values count only
    // for the call that starts it. The blur level and the chroma choice are passed again with each
    // process call.
    const int32_t rc = mAlgorithm->init(c->previewWidth.load(), c->previewHeight.load(), c->depthDownsampleRate,
                                        c->depthEveryNFrame, c->disparityPositive, c->performanceMask, threshold,
                                        c->disparityTooClose, c->lowLightLux, c->bokehTuningLut, c->blurStrength,
                                        blurLevel(c.get()), c->oneDYDisparity, c->dualCameraCal,
                                        c->ispMirrorFlipSetting, segmentation, c->dualLumaOffset);
    return rc != 0 ? KYV_ALG_INSUFFICIENT_OUTPUT : KYV_ALG_SUCCESS;
}

KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvQuorinRTBokehWrapper::process() {
    const std::shared_ptr<const Kyv_RtBokeh_Config_t> c = config();
    if (!isConfigEnable(c)) return KYV_ALG_SUCCESS;
    if (mAlgorithm == nullptr) return KYV_ALG_OBJECT_MISSING;
    const size_t minimumIn = static_cast<size_t>(mMinInputFrames);
    // The empty test keeps index 0 valid below even if the minimum is 0.
    for (const auto* list : {&mInputFrames, &mAltInputFrames}) {
        if (list->empty() || list->size() < minimumIn) {
            KYV_LOGE("%s: Not enough input frames: %zu", "process", list->size());
            return KYV_ALG_FRAME_COUNT_MISMATCH;
        }
    }
    if (mOutputFrames.empty() || mOutputFrames.size() < static_cast<size_t>(mMinOutputFrames)) {
        KYV_LOGE("%s: Not enough output frames: %zu", "process", mOutputFrames.size());
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    const int32_t rc = mAlgorithm->process(mInputFrames[0], mAltInputFrames[0], mOutputFrames[0], blurLevel(c.get()),
                                           chromaOf(*c));
    // Engine codes 1 and 2 both become the same status here.
    return rc != 0 ? KYV_ALG_INVALID_INPUT : KYV_ALG_SUCCESS;
}

}  // namespace kyv
