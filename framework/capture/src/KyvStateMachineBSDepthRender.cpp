// KyvStateMachineBSDepthVariant: binding the depth-effect adapter, filling its record and making the items of its results.
#include "KyvStateMachineBSDepthRender.h"

#include <type_traits>

#include "KyvAlgBSDepthEffectConfig.h"
#include "KyvConfig.h"
#include "KyvFrameData.h"
#include "KyvLog.h"
#include "KyvSaturatedMath.h"

namespace kyv {

namespace {
// Runs the BS depth effect for two kinds of depth-render state machine from one template, whose
// Base is either the plain or the ZSL class. setUpAlg finds the adapter and keeps its parameter
// record in mBSDepthConfig; processSensorCalib and configureRenderParameters then fill that
// record, so they fail until it is bound. cancelDepth reads a flag in the same record.
// getAlgResults takes the finished adapter and saves a depth map and a render item from its
// parameters.
constexpr const char* kBSEffectName = "BS Bokeh";

// Each variant's tag and class name; the ZSL one logs under its base's tag.
template <typename Base>
struct BSVariantNames;
// The primary template has no definition, so a further Base does not compile until it gets a
// specialisation like this one.
template <>
struct BSVariantNames<KyvStateMachineDepthRender> {
    static constexpr const char* kTag = "KyvStateMachineBSDepthRender";
    static constexpr const char* kClass = "KyvStateMachineBSDepthRender";
    static constexpr const char* kDestructor = "~KyvStateMachineBSDepthRender";
};
template <>
struct BSVariantNames<KyvStateMachineZslDepthRender> {
    static constexpr const char* kTag = "KyvStateMachineZslDepthRender";
    static constexpr const char* kClass = "KyvStateMachineBSZslDepthRender";
    static constexpr const char* kDestructor = "~KyvStateMachineBSZslDepthRender";
};
}  // namespace

// The lines of this file go under the variant's tag.
#undef LOG_TAG
// Expands to an expression that depends on Base, so log macros below work only inside templates
// whose parameter has that very name.
#define LOG_TAG (BSVariantNames<Base>::kTag)

template <typename Base>
KyvStateMachineBSDepthVariant<Base>::KyvStateMachineBSDepthVariant(int32_t instance, KyvSequence* sequence,
                                                                   const AlgParamsList& algorithms)
    : Base(instance, sequence, algorithms) {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s", BSVariantNames<Base>::kClass);
    // The section's retry limit (logged again), dual camera and background target once more.
    this->setUpFromSection(KyvStateMachineBase::KYV_SUB_CONFIG_TARGET_ONLY);
}

template <typename Base>
KyvStateMachineBSDepthVariant<Base>::KyvStateMachineBSDepthVariant(int32_t instance, KyvSequence* sequence)
    : Base(instance, sequence) {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s", BSVariantNames<Base>::kClass);
    // The section's retry limit (logged again), dual camera and background target once more.
    this->setUpFromSection(KyvStateMachineBase::KYV_SUB_CONFIG_TARGET_ONLY);
}

template <typename Base>
KyvStateMachineBSDepthVariant<Base>::~KyvStateMachineBSDepthVariant() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s", BSVariantNames<Base>::kDestructor);
}

// Lets code that does not know the template parameter get the variant's log tag.
template <typename Base>
const char* KyvStateMachineBSDepthVariant<Base>::depthTag() const {
    return BSVariantNames<Base>::kTag;
}

template <typename Base>
int32_t KyvStateMachineBSDepthVariant<Base>::prepareStateMachine() {
    // The first argument is true for the ZSL variant only and is settled at compile time. The
    // this-> is needed because members of a dependent base are not found by plain name.
    return this->prepareDepth(std::is_same<Base, KyvStateMachineZslDepthRender>::value, "%s: algoirthm is missing");
}

// The adapter and its record are needed together: if either is missing the result is null. The
// members are set only when the lookup yields the right type, so a binding made by an earlier call
// stays in place and is returned again.
template <typename Base>
sp<KyvAlgConfigBase> KyvStateMachineBSDepthVariant<Base>::setUpAlg() {
    this->setDepthAlgorithmId(KYV_ALGO_BS_DEPTH);
    const sp<KyvAlgConfigBase> adapter = this->findAlgorithmConfig(KYV_ALGO_BS_DEPTH);
    // dynamic_cast of a null pointer gives null, so a missing adapter and one of another type both
    // skip the binding.
    if (auto* bs = dynamic_cast<KyvAlgBSDepthEffectConfig*>(adapter.get())) {
        mBSDepthAlg = adapter;
        mBSDepthConfig = bs->getAlgParams();
    }
    if (mBSDepthAlg != nullptr && mBSDepthConfig) return mBSDepthAlg;
    KYV_LOGE("%s: algorithm configuration was not found", __func__);
    return nullptr;
}

// Each check comes before the first write, so a false result leaves the record as it was. The
// configuration and the record share one log text when missing.
template <typename Base>
bool KyvStateMachineBSDepthVariant<Base>::processSensorCalib(std::vector<sp<KyvFrameData_t>>& frames) {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s", "processSensorCalib");
    const std::shared_ptr<KyvConfig> config = this->getKyvConfiguration();
    if (!config) {
        KYV_LOGE("%s: Configuration is null", __func__);
        return false;
    }
    const auto calibration = config->getSystemCameraCalibration();
    if (!calibration) {
        KYV_LOGE("%s: dual cam system calibration is null", __func__);
        return false;
    }
    if (!mBSDepthConfig) {
        KYV_LOGE("%s: Configuration is null", __func__);
        return false;
    }
    if (!this->dualFramesChosen(*config, frames, __func__, LOG_TAG)) return false;
    mBSDepthConfig->mOtpCalibrationData = calibration->getCalibrationData();
    mBSDepthConfig->mOrientation = config->getDeviceOrientation();
    mBSDepthConfig->mBokehLevel = config->getBlurLevel();
    return true;
}

template <typename Base>
bool KyvStateMachineBSDepthVariant<Base>::configureRenderParameters(std::vector<sp<KyvFrameData_t>>& frames) {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s", "configureRenderParameters");
    Kyv_Rect_t focus;
    // The record is tested first, so findFocusPoint is not called without one. Either failure
    // gives the same log line, which therefore does not prove that the configuration was missing.
    if (!mBSDepthConfig || !this->findFocusPoint(frames, focus)) {
        KYV_LOGE("%s: Configuration is null", __func__);
        return false;
    }
    // Only the rectangle's corner is used as the point: left 640 and top 360 become {640, 360}.
    mBSDepthConfig->mTouchPoint[0] = focus.left;
    mBSDepthConfig->mTouchPoint[1] = focus.top;
    return true;
}

// Only reports the request: the flag is not reset here, so later calls keep returning true while
// it stays set. Without a bound record there is nothing to cancel.
template <typename Base>
bool KyvStateMachineBSDepthVariant<Base>::cancelDepth() {
    if (!mBSDepthConfig || !mBSDepthConfig->mCancelDepth.load()) return false;
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: SM: %s, Cancelling state machine", __func__, this->getName().c_str());
    return true;
}

template <typename Base>
void KyvStateMachineBSDepthVariant<Base>::getAlgResults(const sp<KyvAlgConfigBase>& adapter) {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s", "getAlgResults");
    // A null adapter ends quietly, while one of the wrong type or without parameters is logged; in
    // both cases nothing is saved.
    if (adapter == nullptr) return;
    auto* bs = dynamic_cast<KyvAlgBSDepthEffectConfig*>(adapter.get());
    if (bs == nullptr || bs->getInParams() == nullptr || bs->getOutParams() == nullptr) {
        KYV_LOGE("%s: Algorithm wrapper was not found %d", __func__, static_cast<int32_t>(adapter->getAlgorithmId()));
        return;
    }
    const KyvBSDepthEffectWrapperParams& in = *bs->getInParams();
    const KyvBSDepthEffectWrapperOutParams& out = *bs->getOutParams();
    sp<KyvPixelFrameData> depthMap;
    Kyv_Rect_t region;
    int32_t width = 0;
    int32_t height = 0;
    // Without a valid result depthMap stays null and region keeps its default, yet both save calls
    // below still run.
    if (out.valid) {
        depthMap = out.depthMap;
        region = out.goodROI;
        width = out.imageSize[0];
        height = out.imageSize[1];
    } else {
        // Without a result the focus point still refers to the primary frame.
        const KyvAlgConfigBase::FrameList inputs = bs->selectInputFrames();
        // With no usable first input the size stays 0 by 0.
        if (!inputs.empty() && inputs.front() != nullptr) {
            width = inputs.front()->getWidth();
            height = inputs.front()->getHeight();
        }
    }
    this->saveDepthMap(depthMap, region, false);
    // The f-number comes from the document's "blur-to-fnum" table as any float.
    this->saveDepthRender(kBSEffectName, kyvInt32FromDouble(in.fNumber), in.focus[0], in.focus[1], width, height);

}

// The member definitions live in this source file, so these two instantiations are what other
// files link against; another Base would need its own line here.
template class KyvStateMachineBSDepthVariant<KyvStateMachineDepthRender>;
template class KyvStateMachineBSDepthVariant<KyvStateMachineZslDepthRender>;

}  // namespace kyv
