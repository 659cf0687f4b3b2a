// KyvAlgDepthConfig<Record>'s member definitions, included by each depth adapter's source file.
//
// The adapter's source file includes this, defines the hooks it does its own
// way and instantiates the template explicitly. The lines logged here carry
// the adapter's class name as their tag (its LOG_TAG), whichever file
// includes this first.
#pragma once

#include <vector>

#include "KyvAlgDepthConfig.h"
#include "KyvAlgorithmIds.h"
#include "KyvConfig.h"
#include "KyvEngine.h"
#include "KyvInstanceIdentifierBase.h"
#include "KyvDebugGlobals.h"
#include "KyvOtpCalibrationTags.h"
#include "KyvStateMachineBase.h"
#include "KyvStatus.h"
#include "KyvVendorData.h"
#include "Kyv_DebugParams_config_t.h"
#include "android/log.h"

namespace kyv {

namespace depthconfig {

// Moves one configuration record through a depth plug-in, with the record type selecting the
// adapter's names, parameter types and hooks. The constructor builds the parameters, the interface
// and the wrapper in that order, since each is made from the one before. prepare() then copies the
// record's current settings into the In parameters that the interface was given, and process()
// runs the wrapper, reads the Out parameters for the depth map and writes tags to the vendor data.
// Hooks run at fixed points among the shared assignments, so their position decides whose value
// remains.
constexpr int32_t kDumpInputsBit = 0x10000;
constexpr uint32_t kDumpDepthMapBit = 128;
constexpr int32_t kInvalidEffect = 15;

}  // namespace depthconfig

template <typename Record>
KyvAlgDepthConfig<Record>::KyvAlgDepthConfig(KyvStateMachineBase* owner, std::shared_ptr<Record> config)
    : Base(owner, std::move(config)) {
    trace(Plugin::kClassName, "E");
    if (this->mAlgParams != nullptr) {
        this->mAlgParams->DEBUG_logInfo();
        initWrapper(this->mAlgParams, this->mInParams, this->mOutParams);
    }
    // Both objects come from initWrapper(), so without a record they are null and no interface is
    // made.
    if (this->mInParams != nullptr && this->mOutParams != nullptr) {
        if (kyvAlgorithmDebugEnabled(Plugin::kDebugIndex)) logParams(*this->mInParams, *this->mOutParams);
        this->mInterface = sp<Interface>::make(Plugin::kAlgorithm, Plugin::kInterfaceName, "01.00.000", this->mInParams,
                                         this->mOutParams);
    }
    // Called even when the interface is null, so the hook has to cope with that and report it by
    // returning null.
    this->mWrapper = makePluginWrapper();
    if (this->mWrapper != nullptr) {
        this->attachWrapper(this->mWrapper);
        // mAlgParams is not checked here: a wrapper must exist only if there was a record. With
        // rendering on, the required output count grows by one.
        if (this->mAlgParams->renderEnable.load()) this->setRequiredOutputs(this->getRequiredOutputs() + 1);
    }
    this->mVendorData = std::make_shared<KyvVendorData>();
    trace(Plugin::kClassName, "X");
}

template <typename Record>
void KyvAlgDepthConfig<Record>::initWrapper(const std::shared_ptr<const Record>& config, sp<In>& in, sp<Out>& out) {
    if (Plugin::kTraceSetup) trace(__func__, "E");
    in = sp<In>::make();
    out = sp<Out>::make();
    const sp<KyvStateMachineBase> owner = this->getOwner();
    // Without an engine or owner, neither section is written here and both keep the values they
    // were constructed with.
    if (config && this->getEngine() != nullptr && owner != nullptr) {
        const auto identifier = owner->getInstanceIdentifier();
        // An owner that has no identifier yields job id 0.
        const int32_t jobId = identifier ? identifier->getJobId() : 0;
        in->depthParams.enable = config->depthParam.depthEnable ? 1 : 0;
        if (in->depthParams.enable) {
            in->depthParams.instanceId = jobId;
            // Runs for enabled depth only, after the shared fields, so a hook may replace the
            // instance id.
            initDepthExtra(*config, in->depthParams);
        }
        in->renderParams.enable = config->renderEnable.load() ? 1 : 0;
        if (in->renderParams.enable) in->renderParams.instanceId = jobId;
    }
    // Outside the engine and owner check, so this hook runs whenever there is a record. Coming
    // last, it can override the fields set above.
    if (config) initPluginParams(*config, *in);
    if (Plugin::kTraceSetup) trace(__func__, "X");
}

template <typename Record>
int32_t KyvAlgDepthConfig<Record>::init() {
    trace(__func__, "E");
    return KYV_OK;
}

template <typename Record>
uint8_t KyvAlgDepthConfig<Record>::dumpInputs() const {
    const sp<KyvStateMachineBase> owner = this->getOwner();
    const auto debug = owner != nullptr ? owner->getDebugParams() : nullptr;
    // The comparison reduces the masked value to 1 or 0 before it becomes a uint8_t. Returning
    // 0x10000 itself would lose the bit, because its low eight bits are zero.
    return debug && (debug->getDebugParamMask(0) & depthconfig::kDumpInputsBit) != 0 ? 1 : 0;
}

template <typename Record>
int32_t KyvAlgDepthConfig<Record>::translateRenderEffects(Kyv_DepthParams_t::Depth_EffectType_e effect) {
    if (effect >= depthconfig::kInvalidEffect) {
        __android_log_print(ANDROID_LOG_ERROR, Plugin::kClassName, "%s:Invalid effects %d", __func__,
                            static_cast<int32_t>(effect));
    }
    __android_log_print(ANDROID_LOG_DEBUG, Plugin::kClassName, "%s: Effects choosen: %d", __func__,
                        static_cast<int32_t>(effect));
    return effect;
}

// Copies the record again on every run, so settings changed since construction reach the plug-in.
// The order is frames, plug-in hook, depth section, render section, then the wrapper's own
// prepare; a failure along the way returns before the wrapper is prepared.
template <typename Record>
int32_t KyvAlgDepthConfig<Record>::prepare() {
    if (Plugin::kTraceSetup) trace(__func__, "E");
    // The record is set at construction and never replaced.
    const std::shared_ptr<Record> config = this->mAlgParams;
    if (this->mWrapper == nullptr) return KYV_FAILED;
    const FrameList inputs = this->selectInputFrames();
    // All three frame lists are handed over before mInParams is written, so a setup failure leaves
    // the parameters as they were.
    const int32_t setup = KyvAlgorithmWrapperBase::translateAlgResult(
            this->mWrapper->setupInputOutputFrames(inputs, this->selectAltInputFrames(), this->selectOutputFrames()));
    if (setup != KYV_OK) {
        __android_log_print(ANDROID_LOG_ERROR, Plugin::kClassName, "%s: insufficient frames available", __func__);
        return setup;
    }
    if (config && this->mInParams != nullptr) {
        // Runs whether or not depth or rendering is enabled, and ahead of the shared assignments,
        // which win wherever both write the same field.
        preparePluginParams(*this->mInParams);
        typename In::DDM_depth_t& depth = this->mInParams->depthParams;
        if (config->depthParam.depthEnable) {
            const kyv_depth_param_t& record = config->depthParam;
            depth.enable = 1;
            depth.focalLengthPrimaryCamera = record.focalLengthPrimaryCamera;
            KyvEngine* engine = this->getEngine();
            // The engine and its configuration may each be missing. The sensor name then keeps its
            // previous value and the capture hook is skipped, but the remaining depth fields are
            // still filled.
            const std::shared_ptr<KyvConfig> engineConfig = engine != nullptr ? engine->getConfig() : nullptr;
            if (engineConfig) {
                depth.sensorName = engineConfig->getSensorName();
                const int32_t status = prepareCaptureInfo(inputs);
                // Leaves with the depth section partly filled and the render section untouched;
                // the plug-in is not prepared in that case.
                if (status != KYV_OK) return status;
            }
            depth.sensorConfiguration = record.sensorConfiguration;
            depth.depthMode = record.depthMode;
            depth.calibrationData = record.otpCalibration;
            depth.scaleCropRotationDataPrimaryCamera = record.scaleCropRotationDataPrimaryCamera;
            depth.scaleCropRotationDataAuxiliaryCamera = record.scaleCropRotationDataAuxiliaryCamera;
            // Placed after the record's fields so that an adapter can adjust them. dumpEnable is
            // set afterwards, so a hook cannot change it.
            prepareDepthExtra(*config, depth);
            depth.dumpEnable = dumpInputs();
        } else {
            // Needed because mInParams is reused: without it, depth enabled by an earlier
            // prepare() would stay enabled. The other depth fields keep their old values.
            depth.enable = 0;
        }
        typename In::DDM_render_t& render = this->mInParams->renderParams;
        if (config->renderEnable.load()) {
            render.enable = 1;
            render.effectType = translateRenderEffects(
                    static_cast<Kyv_DepthParams_t::Depth_EffectType_e>(config->renderType.load()));
            render.intensity = config->intensity.load();
            render.brightness = config->brightness;
            // The six focus values are split into consecutive pairs: {10, 20, 30, 40, 50, 60}
            // gives focusPoint {10, 20}, focusReference {30, 40} and focusExtra {50, 60}.
            render.focusPoint[0] = config->focusBlock[0];
            render.focusPoint[1] = config->focusBlock[1];
            render.focusReference[0] = config->focusBlock[2];
            render.focusReference[1] = config->focusBlock[3];
            render.focusExtra[0] = config->focusBlock[4];
            render.focusExtra[1] = config->focusBlock[5];
            render.removeBGinOrg = config->removeBGinOrg.load() ? 1 : 0;
            render.dumpEnable = dumpInputs();
        } else {
            // Clears a flag left by an earlier run, for the same reason as in the depth section.
            render.enable = 0;
        }
    }
    if (Plugin::kTraceSetup) trace(__func__, "X");
    return KyvAlgorithmWrapperBase::translateAlgResult(this->mWrapper->prepare());
}

template <typename Record>
int32_t KyvAlgDepthConfig<Record>::process() {
    trace(__func__, "E");
    // The record is set at construction and never replaced.
    const std::shared_ptr<Record> config = this->mAlgParams;
    if (this->mWrapper == nullptr) {
        __android_log_print(ANDROID_LOG_ERROR, Plugin::kClassName, "%s: Algorithm Wrapper null", __func__);
        return KYV_FAILED;
    }
    // The untranslated status is kept beside the translated one: the wrapper's status record takes
    // the first, the caller gets the second.
    const KyvAlgorithmWrapperBase::Kyv_algStatus_t status = this->mWrapper->process();
    const int32_t result = KyvAlgorithmWrapperBase::translateAlgResult(status);
    const sp<KyvStateMachineBase> owner = this->getOwner();
    // depth.status is the depth section's own result, separate from the wrapper's status. The map
    // is dumped when it is marked valid, has status 0 and exists, and there is an owner to write
    // it.
    if (this->mOutParams != nullptr && this->mOutParams->depth.valid && this->mOutParams->depth.status == 0 &&
        this->mOutParams->depth.depthMap != nullptr && owner != nullptr) {
        owner->DEBUG_dumpYUVs(depthconfig::kDumpDepthMapBit, "Depth-Map",
                              std::vector<sp<KyvPixelFrameData>>{this->mOutParams->depth.depthMap});
    }
    // Not conditional on success, so tags are written for a failed run too. The returned code is
    // ignored.
    setMetadataParams(config, this->mVendorData);
    this->mWrapper->mAlgStatusMeta.failed = status;
    trace(__func__, "X");
    return result;
}

template <typename Record>
void KyvAlgDepthConfig<Record>::addLensTags(const Record& config, KyvVendorData& vendorData) {
    const kyv_depth_param_t& record = config.depthParam;
    // The braces pair primary with auxiliary values, in that order, for focal length, aperture and
    // hyperfocal distance.
    kyvAddLensTags({record.focalLengthPrimaryCamera, record.focalLengthAuxiliaryCamera},
                   {record.aperturePrimaryCamera, record.apertureAuxiliaryCamera},
                   {record.hyperfocalDistancePrimaryCamera, record.hyperfocalDistanceAuxiliaryCamera},
                   record.primaryReprocessInfo, record.auxiliaryReprocessInfo, vendorData);
}

// The generic form writes lens tags alone. A null record or null vendor data returns KYV_OK, since
// there is then nothing to tag.
template <typename Record>
int32_t KyvAlgDepthConfig<Record>::setMetadataParams(const std::shared_ptr<Record>& config,
                                                     const std::shared_ptr<KyvVendorData>& vendorData) {
    if (!config || !vendorData) return KYV_OK;
    addLensTags(*config, *vendorData);
    return KYV_OK;
}

template <typename Record>
void KyvAlgDepthConfig<Record>::trace(const char* operation, const char* step) {
    if (kyvAlgorithmDebugEnabled(Plugin::kDebugIndex)) {
        __android_log_print(ANDROID_LOG_DEBUG, Plugin::kClassName, "%s: %s", operation, step);
    }
}

// The hooks' generic forms: nothing more.

template <typename Record>
void KyvAlgDepthConfig<Record>::initDepthExtra(const Record&, typename In::DDM_depth_t&) {}

// An adapter replaces a hook with an explicit specialization. C++ requires that to be declared
// before the first use that would instantiate this generic body.
template <typename Record>
void KyvAlgDepthConfig<Record>::initPluginParams(const Record&, In&) {}

// Called by the constructor when debugging is on, so a specialization must not do work that the
// adapter depends on.
template <typename Record>
void KyvAlgDepthConfig<Record>::logParams(const In&, const Out&) {}

template <typename Record>
void KyvAlgDepthConfig<Record>::preparePluginParams(In&) {}

// The one hook here that can stop prepare(): any result other than KYV_OK is returned to its
// caller.
template <typename Record>
int32_t KyvAlgDepthConfig<Record>::prepareCaptureInfo(const FrameList&) {
    return KYV_OK;
}

template <typename Record>
void KyvAlgDepthConfig<Record>::prepareDepthExtra(const Record&, typename In::DDM_depth_t&) {}

}  // namespace kyv
