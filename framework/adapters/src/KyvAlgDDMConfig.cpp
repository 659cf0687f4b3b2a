// KyvAlgDDMConfig: the plug-in's parameter objects from the depth record, its phases and the calibration and lens tags.
#include "KyvAlgDDMConfig.h"

#include "KyvAlgLibLoaders.h"
#include "KyvAlgorithmIds.h"
#include "KyvConfig.h"
#include "KyvEngine.h"
#include "KyvInstanceIdentifierBase.h"
#include "KyvOtpCalibrationTags.h"
#include "KyvStateMachineBase.h"
#include "KyvStatus.h"
#include "KyvVendorData.h"
#include "Kyv_DebugParams_config_t.h"

#define LOG_TAG "KyvAlgDDMConfig"
#include "KyvLog.h"

namespace kyv {

namespace {

constexpr int kDDMDebugIndex = 9;
constexpr int32_t kDDMDumpInputsBit = 0x10000;
constexpr uint32_t kDDMDumpDepthMapBit = 128;

}  // namespace

KyvAlgDDMConfig::KyvAlgDDMConfig(KyvStateMachineBase* owner, std::shared_ptr<Kyv_QCDDM_t> config)
    : KyvAlgConfig(owner, KYV_ALGO_DDM, "DDM-Config", "01.00.000", std::move(config)) {
    KYV_LOGAD(kDDMDebugIndex, "%s: E", "KyvAlgDDMConfig");
    if (mAlgParams != nullptr) {
        mAlgParams->DEBUG_logInfo();
        initWrapper(mAlgParams, mInParams, mOutParams);
    }
    if (mInParams != nullptr && mOutParams != nullptr) {
        mInterface = sp<KyvDDMInterface>::make(KYV_ALGO_DDM, "DDM-Interface", "01.00.000", mInParams, mOutParams);
    }
    const KyvDDMFunctionTable* table = mInterface != nullptr ? KyvDDMLib::get() : nullptr;
    if (table != nullptr && table->makeKyvDDMWrapper != nullptr) {
        mWrapper = table->makeKyvDDMWrapper(this, mInterface);
    } else {
        KYV_LOGE("%s: mInterface = null or KyvDDMLib not loaded", "KyvAlgDDMConfig");
    }
    if (mWrapper != nullptr) {
        attachWrapper(mWrapper);
        if (mAlgParams->renderEnable.load()) setRequiredOutputs(getRequiredOutputs() + 1);
    }
    mVendorData = std::make_shared<KyvVendorData>();
    KYV_LOGAD(kDDMDebugIndex, "%s: X", "KyvAlgDDMConfig");
}

KyvAlgDDMConfig::~KyvAlgDDMConfig() {
    KYV_LOGAD(kDDMDebugIndex, "%s: E", "~KyvAlgDDMConfig");
    mAlgWrapper.clear();
    mWrapper.clear();
    mInterface.clear();
    mInParams.clear();
    mOutParams.clear();
    mVendorData.reset();
    KYV_LOGAD(kDDMDebugIndex, "%s: X", "~KyvAlgDDMConfig");
}

void KyvAlgDDMConfig::initWrapper(const std::shared_ptr<const Kyv_QCDDM_t>& config, sp<KyvDDMParams>& in,
                                  sp<KyvDDMOutParams>& out) {
    in = sp<KyvDDMParams>::make();
    out = sp<KyvDDMOutParams>::make();
    const sp<KyvStateMachineBase> owner = getOwner();
    if (!config || getEngine() == nullptr || owner == nullptr) return;
    const auto identifier = owner->getInstanceIdentifier();
    const int32_t jobId = identifier ? identifier->getJobId() : 0;
    in->depthParams.enable = config->depthParam.depthEnable ? 1 : 0;
    if (in->depthParams.enable) in->depthParams.dumpId = jobId;
    in->renderParams.enable = config->renderEnable.load() ? 1 : 0;
    if (in->renderParams.enable) in->renderParams.dumpId = jobId;
}

int32_t KyvAlgDDMConfig::init() {
    KYV_LOGAD(kDDMDebugIndex, "%s: E", __func__);
    return KYV_OK;
}

uint8_t KyvAlgDDMConfig::dumpInputs() const {
    const sp<KyvStateMachineBase> owner = getOwner();
    const auto debug = owner != nullptr ? owner->getDebugParams() : nullptr;
    return debug && (debug->getDebugParamMask(0) & kDDMDumpInputsBit) != 0 ? 1 : 0;
}

int32_t KyvAlgDDMConfig::translateRenderEffects(Kyv_DepthParams_t::Depth_EffectType_e effect) {
    if (effect >= 15) KYV_LOGE("%s:Invalid effects %d", __func__, static_cast<int32_t>(effect));
    KYV_LOGD("%s: Effects choosen: %d", __func__, static_cast<int32_t>(effect));
    return effect;
}

int32_t KyvAlgDDMConfig::prepare() {
    const std::shared_ptr<Kyv_QCDDM_t> config = mAlgParams;
    if (mWrapper == nullptr) return KYV_FAILED;
    const int32_t setup = KyvAlgorithmWrapperBase::translateAlgResult(
            mWrapper->setupInputOutputFrames(selectInputFrames(), selectAltInputFrames(), selectOutputFrames()));
    if (setup != KYV_OK) {
        KYV_LOGE("%s: insufficient frames available", __func__);
        return setup;
    }
    if (config && mInParams != nullptr) {
        KyvDDMParams::DDM_depth_t& depth = mInParams->depthParams;
        const kyv_depth_param_t& record = config->depthParam;
        if (record.depthEnable) {
            depth.enable = 1;
            depth.focalLengthPrimaryCamera = record.focalLengthPrimaryCamera;
            KyvEngine* engine = getEngine();
            if (engine != nullptr && engine->getConfig()) depth.sensorName = engine->getConfig()->getSensorName();
            depth.sensorConfiguration = record.sensorConfiguration;
            depth.depthMode = record.depthMode;
            depth.otpCalibration = record.otpCalibration;
            depth.scaleCropRotationDataPrimaryCamera = record.scaleCropRotationDataPrimaryCamera;
            depth.scaleCropRotationDataAuxiliaryCamera = record.scaleCropRotationDataAuxiliaryCamera;
            depth.dumpInputs = dumpInputs();
        } else {
            depth.enable = 0;
        }
        KyvDDMParams::DDM_render_t& render = mInParams->renderParams;
        if (config->renderEnable.load()) {
            render.enable = 1;
            render.effectType = translateRenderEffects(
                    static_cast<Kyv_DepthParams_t::Depth_EffectType_e>(config->renderType.load()));
            render.intensity = config->intensity.load();
            render.brightness = config->brightness;
            render.focusPoint[0] = config->focusBlock[0];
            render.focusPoint[1] = config->focusBlock[1];
            render.focusReference[0] = config->focusBlock[2];
            render.focusReference[1] = config->focusBlock[3];
            render.focusExtra[0] = config->focusBlock[4];
            render.focusExtra[1] = config->focusBlock[5];
            render.removeBGinOrg = config->removeBGinOrg.load() ? 1 : 0;
            render.dumpInputs = dumpInputs();
        } else {
            render.enable = 0;
        }
    }
    return KyvAlgorithmWrapperBase::translateAlgResult(mWrapper->prepare());
}

int32_t KyvAlgDDMConfig::process() {
    KYV_LOGAD(kDDMDebugIndex, "%s: E", __func__);
    const std::shared_ptr<Kyv_QCDDM_t> config = mAlgParams;
    if (mWrapper == nullptr) {
        KYV_LOGE("%s: Algorithm Wrapper null", __func__);
        return KYV_FAILED;
    }
    const KyvAlgorithmWrapperBase::Kyv_algStatus_t status = mWrapper->process();
    const int32_t result = KyvAlgorithmWrapperBase::translateAlgResult(status);
    const sp<KyvStateMachineBase> owner = getOwner();
    if (mOutParams != nullptr && mOutParams->depth.valid && mOutParams->depth.status == 0 &&
        mOutParams->depth.depthMap != nullptr && owner != nullptr) {
        owner->DEBUG_dumpYUVs(kDDMDumpDepthMapBit, "Depth-Map",
                              std::vector<sp<KyvPixelFrameData>>{mOutParams->depth.depthMap});
    }
    setMetadataParams(config, mVendorData);
    mWrapper->mAlgStatusMeta.failed = status;
    KYV_LOGAD(kDDMDebugIndex, "%s: X", __func__);
    return result;
}

int32_t KyvAlgDDMConfig::setMetadataParams(const std::shared_ptr<Kyv_QCDDM_t>& config,
                                           const std::shared_ptr<KyvVendorData>& vendorData) {
    if (!config || !vendorData) return KYV_OK;
    const kyv_depth_param_t& record = config->depthParam;
    kyvAddOtpCalibrationTags(record.otpCalibration, *vendorData);
    kyvAddLensTags({record.focalLengthPrimaryCamera, record.focalLengthAuxiliaryCamera},
                   {record.aperturePrimaryCamera, record.apertureAuxiliaryCamera},
                   {record.hyperfocalDistancePrimaryCamera, record.hyperfocalDistanceAuxiliaryCamera},
                   record.primaryReprocessInfo, record.auxiliaryReprocessInfo, *vendorData);
    return KYV_OK;
}

bool KyvAlgDDMConfig::logActive() { return kyvAlgorithmDebugEnabled(kDDMDebugIndex); }

KyvAlgConfigBase::FrameList KyvAlgDDMConfig::selectInputFrames() {
    return KyvAlgConfigBase::selectInputFrames();
}

KyvAlgConfigBase::FrameList KyvAlgDDMConfig::selectAltInputFrames() {
    return KyvAlgConfigBase::selectAltInputFrames();
}

}  // namespace kyv
