// KyvAlgBlurFilterConfig: In parameters from the blur configuration, the plug-in's phases and the job parameters.
#include "KyvAlgBlurFilterConfig.h"

#include <rapidjson/document.h>

#define LOG_TAG "KyvAlgBlurFilterConfig"
#include "KyvAlgorithmIds.h"
#include "KyvLog.h"
#include "KyvSaturatedMath.h"
#include "KyvStatus.h"

namespace kyv {
namespace {

constexpr int kBlurFilterDebugIndex = 15;
// The plug-in reads the chroma pairs of its input as V then U (NV21, the
// configured order) or as U then V.
constexpr int32_t kInputTypeVu = 1;
constexpr int32_t kInputTypeUv = 0;

}  // namespace

KyvAlgBlurFilterConfig::KyvAlgBlurFilterConfig(KyvStateMachineBase* owner,
                                               std::shared_ptr<const Kyv_blurFilter_config_t> config)
    : KyvAlgConfig(owner, static_cast<Kyv_algorithms_e>(KyvBlurFilterWrapper::algorithmID),
                   KyvBlurFilterWrapper::algorithmName, KyvBlurFilterWrapper::algorithmVersion, std::move(config)) {
    KYV_LOGAD(kBlurFilterDebugIndex, "%s: E", getName().c_str());
    if (mAlgParams != nullptr) {
        mAlgParams->DEBUG_logInfo();
        initWrapper();
        mInParams->DEBUG_logInfo();
        mOutParams->DEBUG_logInfo();
    }
    mWrapper = makeWrapper<KyvBlurFilterWrapper>(KYV_ALGO_BLUR, mInParams, mOutParams,
                                                 KyvBlurFilterWrapper::interfaceName,
                                                 KyvBlurFilterWrapper::interfaceVersion, true, mInterface);
    KYV_LOGAD(kBlurFilterDebugIndex, "%s: X", getName().c_str());
}

KyvAlgBlurFilterConfig::~KyvAlgBlurFilterConfig() {
    mInParams.clear();
    mOutParams.clear();
    mInterface.clear();
    mWrapper.clear();
}

void KyvAlgBlurFilterConfig::initWrapper() {
    KYV_LOGAD(kBlurFilterDebugIndex, "%s: E", __func__);
    mInParams = sp<KyvBlurFilterParams>::make();
    mOutParams = sp<KyvBlurFilterOutParams>::make();
    mInParams->inputType = kInputTypeVu;
    // Twice the strength, held at the int32 limits; the engine clamps it to
    // the window it can blur.
    mInParams->radius = kyvInt32FromDouble(2.0 * mAlgParams->strength);
    switch (mAlgParams->type) {
        case KYV_BLUR_FILTER_GAUSSIAN:
        case KYV_BLUR_FILTER_BOXFILTER:
        case KYV_BLUR_FILTER_PIXELATION:
            mInParams->effectType = mAlgParams->type;
            break;
        default:  // keeps the box filter
            break;
    }
    mInParams->debugDraw = mAlgParams->debugDraw;
    mInParams->debugDemo = mAlgParams->debugDemo;
    KYV_LOGAD(kBlurFilterDebugIndex, "%s: X", __func__);
}

int32_t KyvAlgBlurFilterConfig::init() {
    KYV_LOGAD(kBlurFilterDebugIndex, "%s: E", __func__);
    KYV_LOGAD(kBlurFilterDebugIndex, "%s: X", __func__);
    return KYV_OK;
}

int32_t KyvAlgBlurFilterConfig::prepare() {
    KYV_LOGAD(kBlurFilterDebugIndex, "%s: E", __func__);
    if (mWrapper == nullptr) return KYV_OK;
    const FrameList inputs = selectInputFrames();
    // An NV12 frame holds U then V: read as V then U its colours would swap
    // and, clipped on the way through RGB, its luma would change.
    if (mInParams != nullptr && !inputs.empty() && inputs.front() != nullptr) {
        mInParams->inputType =
                inputs.front()->getColorSpace() == KYV_COLOR_SPACE_NV12 ? kInputTypeUv : kInputTypeVu;
    }
    const int32_t setup = setupWrapperFrames(*mWrapper, inputs, LOG_TAG, __func__);
    if (setup != KYV_OK) return setup;
    const int32_t result = KyvAlgorithmWrapperBase::translateAlgResult(mWrapper->prepare());
    KYV_LOGAD(kBlurFilterDebugIndex, "%s: X", __func__);
    return result;
}

int32_t KyvAlgBlurFilterConfig::process() {
    KYV_LOGAD(kBlurFilterDebugIndex, "%s: E", __func__);
    const int32_t result = processWrapper(mWrapper.get());
    KYV_LOGAD(kBlurFilterDebugIndex, "%s: X", __func__);
    return result;
}

bool KyvAlgBlurFilterConfig::logActive() { return kyvAlgorithmDebugEnabled(kBlurFilterDebugIndex); }

int32_t KyvAlgBlurFilterConfig::buildAlgoParametersToJMS(Allocator& allocator, rapidjson::Value& parameters) {
    if (mInParams == nullptr) {
        KYV_LOGE("%s: no blur parameters", __func__);
        return KYV_OBJECT_MISSING;
    }
    return mInParams->serialize(allocator, parameters);
}

}  // namespace kyv
