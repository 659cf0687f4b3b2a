// KyvAlgRefocusImageConfig: the refocus-image plug-in's parameter objects from the depth record, the capture's faces, its phases and the lens tags.
#include "KyvAlgRefocusImageConfig.h"

#include "KyvConfig.h"
#include "KyvEngine.h"
#include "KyvInstanceIdentifierBase.h"
#include "KyvOtpCalibrationTags.h"
#include "KyvStateMachineBase.h"
#include "KyvStatus.h"
#include "KyvVendorData.h"
#include "Kyv_DebugParams_config_t.h"

#define LOG_TAG "KyvAlgRefocusImageConfig"
#include "KyvLog.h"

namespace kyv {

namespace {

constexpr int kRefocusImageDebugIndex = 24;
constexpr int32_t kRefocusImageDumpInputsBit = 0x10000;
constexpr uint32_t kRefocusImageDumpDepthMapBit = 128;
constexpr int32_t kInvalidEffect = 15;

}  // namespace

KyvAlgRefocusImageConfig::KyvAlgRefocusImageConfig(KyvStateMachineBase* owner,
                                                   std::shared_ptr<Kyv_ArcsoftRefocus_param_t> config)
    : KyvAlgConfig(owner, KYV_ALGO_ARCSOFT_REFOCUS, "RefocusImage-Config", "01.00.000", std::move(config)) {
    KYV_LOGAD(kRefocusImageDebugIndex, "%s: E", "KyvAlgRefocusImageConfig");
    if (mAlgParams != nullptr) {
        mAlgParams->DEBUG_logInfo();
        initWrapper(mAlgParams, mInParams, mOutParams);
    }
    if (mInParams != nullptr && mOutParams != nullptr) {
        mInterface = sp<KyvArcsoftRefocusImageInterface>::make(KYV_ALGO_ARCSOFT_REFOCUS, "RefocusImage-Interface",
                                                               "01.00.000", mInParams, mOutParams);
    }
    if (mInterface != nullptr) {
        mWrapper = sp<KyvArcsoftRefocusImageWrapper>::make(this, mInterface);
        attachWrapper(mWrapper);
        if (mAlgParams->renderEnable.load()) setRequiredOutputs(getRequiredOutputs() + 1);
    }
    mVendorData = std::make_shared<KyvVendorData>();
    KYV_LOGAD(kRefocusImageDebugIndex, "%s: X", "KyvAlgRefocusImageConfig");
}

KyvAlgRefocusImageConfig::~KyvAlgRefocusImageConfig() {
    KYV_LOGAD(kRefocusImageDebugIndex, "%s: E", "~KyvAlgRefocusImageConfig");
    mInParams.clear();
    mOutParams.clear();
    mInterface.clear();
    mAlgWrapper.clear();
    mWrapper.clear();
    mVendorData.reset();
    KYV_LOGAD(kRefocusImageDebugIndex, "%s: X", "~KyvAlgRefocusImageConfig");
}

void KyvAlgRefocusImageConfig::initWrapper(const std::shared_ptr<const Kyv_ArcsoftRefocus_param_t>& config,
                                           sp<KyvArcsoftRefocusImageParams>& in,
                                           sp<KyvArcsoftRefocusImageOutParams>& out) {
    KYV_LOGAD(kRefocusImageDebugIndex, "%s: E", __func__);
    in = sp<KyvArcsoftRefocusImageParams>::make();
    out = sp<KyvArcsoftRefocusImageOutParams>::make();
    const sp<KyvStateMachineBase> owner = getOwner();
    if (config && getEngine() != nullptr && owner != nullptr) {
        const auto identifier = owner->getInstanceIdentifier();
        const int32_t jobId = identifier ? identifier->getJobId() : 0;
        in->depthParams.enable = config->depthParam.depthEnable ? 1 : 0;
        if (in->depthParams.enable) {
            in->depthParams.dumpId = jobId;
            in->depthParams.sensorDegree = config->sensorDegree;
        }
        in->renderParams.enable = config->renderEnable.load() ? 1 : 0;
        if (in->renderParams.enable) in->renderParams.dumpId = jobId;
    }
    // The vendor library is opened by this name when the wrapper is made.
    if (config) {
        in->libName = config->libName;
        in->rotateDepthmap = config->rotateDepthmap ? 1 : 0;
    }
    KYV_LOGAD(kRefocusImageDebugIndex, "%s: X", __func__);
}

int32_t KyvAlgRefocusImageConfig::init() {
    KYV_LOGAD(kRefocusImageDebugIndex, "%s: E", __func__);
    return KYV_OK;
}

uint8_t KyvAlgRefocusImageConfig::dumpInputs() const {
    const sp<KyvStateMachineBase> owner = getOwner();
    const auto debug = owner != nullptr ? owner->getDebugParams() : nullptr;
    return debug && (debug->getDebugParamMask(0) & kRefocusImageDumpInputsBit) != 0 ? 1 : 0;
}

int32_t KyvAlgRefocusImageConfig::translateRenderEffects(Kyv_DepthParams_t::Depth_EffectType_e effect) {
    if (effect >= kInvalidEffect) KYV_LOGE("%s:Invalid effects %d", __func__, static_cast<int32_t>(effect));
    KYV_LOGD("%s: Effects choosen: %d", __func__, static_cast<int32_t>(effect));
    return effect;
}

int32_t KyvAlgRefocusImageConfig::prepare() {
    KYV_LOGAD(kRefocusImageDebugIndex, "%s: E", __func__);
    // The record is set at construction and never replaced.
    const std::shared_ptr<Kyv_ArcsoftRefocus_param_t> config = mAlgParams;
    if (mWrapper == nullptr) return KYV_FAILED;
    const FrameList inputs = selectInputFrames();
    const int32_t setup = KyvAlgorithmWrapperBase::translateAlgResult(
            mWrapper->setupInputOutputFrames(inputs, selectAltInputFrames(), selectOutputFrames()));
    if (setup != KYV_OK) {
        KYV_LOGE("%s: insufficient frames available", __func__);
        return setup;
    }
    if (config && mInParams != nullptr) {
        mInParams->rotation = getOrientation();
        KyvArcsoftRefocusImageParams::DDM_depth_t& depth = mInParams->depthParams;
        if (config->depthParam.depthEnable) {
            const kyv_depth_param_t& record = config->depthParam;
            depth.enable = 1;
            depth.focalLengthPrimaryCamera = record.focalLengthPrimaryCamera;
            KyvEngine* engine = getEngine();
            const std::shared_ptr<KyvConfig> engineConfig = engine != nullptr ? engine->getConfig() : nullptr;
            if (engineConfig) {
                depth.sensorName = engineConfig->getSensorName();
                // The faces come with the first input frame's capture.
                const sp<KyvPixelFrameData> first = inputs.empty() ? nullptr : inputs.front();
                if (first == nullptr) {
                    KYV_LOGE("%s: no input frame to take the faces from", __func__);
                    return KYV_NOT_READY;
                }
                // In frame pixels only: none when the result has no crop region
                // or the faces do not map into the frame.
                std::vector<camera_face_t> faces;
                float focusDistance = 0.0f;
                getMetaFromInput(faces, focusDistance, false);
                mWrapper->setFaceInfo(faces);
                int32_t orientation = 0;
                if (getOrientation(orientation)) {
                    mWrapper->mDeviceOrientation = orientation;
                } else {
                    KYV_LOGE("%s: can't get orientation", __func__);
                }
            }
            depth.sensorConfiguration = record.sensorConfiguration;
            depth.depthMode = record.depthMode;
            depth.otpCalibration = record.otpCalibration;
            depth.scaleCropRotationDataPrimaryCamera = record.scaleCropRotationDataPrimaryCamera;
            depth.scaleCropRotationDataAuxiliaryCamera = record.scaleCropRotationDataAuxiliaryCamera;
            depth.removeBGinOrg = config->renderEnable.load() && config->removeBGinOrg.load() ? 1 : 0;
            depth.dumpInputs = dumpInputs();
        } else {
            depth.enable = 0;
        }
        KyvArcsoftRefocusImageParams::DDM_render_t& render = mInParams->renderParams;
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
    KYV_LOGAD(kRefocusImageDebugIndex, "%s: X", __func__);
    return KyvAlgorithmWrapperBase::translateAlgResult(mWrapper->prepare());
}

int32_t KyvAlgRefocusImageConfig::process() {
    KYV_LOGAD(kRefocusImageDebugIndex, "%s: E", __func__);
    // The record is set at construction and never replaced.
    const std::shared_ptr<Kyv_ArcsoftRefocus_param_t> config = mAlgParams;
    if (mWrapper == nullptr) {
        KYV_LOGE("%s: Algorithm Wrapper null", __func__);
        return KYV_FAILED;
    }
    const KyvAlgorithmWrapperBase::Kyv_algStatus_t status = mWrapper->process();
    const int32_t result = KyvAlgorithmWrapperBase::translateAlgResult(status);
    const sp<KyvStateMachineBase> owner = getOwner();
    if (mOutParams != nullptr && mOutParams->depth.valid && mOutParams->depth.status == 0 &&
        mOutParams->depth.depthMap != nullptr && owner != nullptr) {
        owner->DEBUG_dumpYUVs(kRefocusImageDumpDepthMapBit, "Depth-Map",
                              std::vector<sp<KyvPixelFrameData>>{mOutParams->depth.depthMap});
    }
    setMetadataParams(config, mVendorData);
    mWrapper->mAlgStatusMeta.failed = status;
    KYV_LOGAD(kRefocusImageDebugIndex, "%s: X", __func__);
    return result;
}

int32_t KyvAlgRefocusImageConfig::setMetadataParams(const std::shared_ptr<Kyv_ArcsoftRefocus_param_t>& config,
                                                    const std::shared_ptr<KyvVendorData>& vendorData) {
    if (!config || !vendorData) return KYV_OK;
    const kyv_depth_param_t& record = config->depthParam;
    kyvAddLensTags({record.focalLengthPrimaryCamera, record.focalLengthAuxiliaryCamera},
                   {record.aperturePrimaryCamera, record.apertureAuxiliaryCamera},
                   {record.hyperfocalDistancePrimaryCamera, record.hyperfocalDistanceAuxiliaryCamera},
                   record.primaryReprocessInfo, record.auxiliaryReprocessInfo, *vendorData);
    return KYV_OK;
}

bool KyvAlgRefocusImageConfig::logActive() { return kyvAlgorithmDebugEnabled(kRefocusImageDebugIndex); }

KyvAlgConfigBase::FrameList KyvAlgRefocusImageConfig::selectInputFrames() {
    return KyvAlgConfigBase::selectInputFrames();
}

KyvAlgConfigBase::FrameList KyvAlgRefocusImageConfig::selectAltInputFrames() {
    return KyvAlgConfigBase::selectAltInputFrames();
}

}  // namespace kyv
