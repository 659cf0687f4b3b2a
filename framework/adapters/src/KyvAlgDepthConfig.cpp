// KyvAlgDepthConfig: the steps the depth-map and refocus-image adapters share: construction, prepare, process and the lens tags.
#include "KyvAlgDepthConfig.h"

#include <vector>

#include "KyvConfig.h"
#include "KyvDebugGlobals.h"
#include "KyvEngine.h"
#include "KyvInstanceIdentifierBase.h"
#include "KyvOtpCalibrationTags.h"
#include "KyvStateMachineBase.h"
#include "KyvStatus.h"
#include "Kyv_DebugParams_config_t.h"
#include "android/log.h"

namespace kyv {

namespace {

// Runs the part of a depth adapter's life that does not depend on its plug-in, calling the derived
// adapter for the rest. construct() builds the parameters and the wrapper and creates the vendor
// data; prepare() hands over frames, then parameters, then prepares the plug-in; process() runs
// it, dumps the depth map and has the metadata written. The attached wrapper links these stages:
// without it prepare() and process() both return KYV_FAILED.
constexpr int32_t kDumpInputsBit = 0x10000;
constexpr uint32_t kDumpDepthMapBit = 128;
constexpr int32_t kInvalidEffect = 15;

}  // namespace

KyvAlgDepthConfig::KyvAlgDepthConfig(ConstructionKey, KyvStateMachineBase* owner,
                                     std::shared_ptr<Kyv_DepthParams_t> config, const Identity& identity)
    : KyvAlgConfig(owner, identity.algorithm, identity.configName, "01.00.000", std::move(config)),
      mIdentity(identity) {}

KyvAlgDepthConfig::~KyvAlgDepthConfig() {
    const bool debug = kyvAlgorithmDebugEnabled(mIdentity.debugIndex);
    if (debug) __android_log_print(ANDROID_LOG_DEBUG, mIdentity.className, "~%s: E", mIdentity.className);
    // The adapter's own references are gone by now; the wrapper, which holds
    // the interface and the parameters, goes with the base's reference.
    mAlgWrapper.clear();
    mVendorData.reset();
    if (debug) __android_log_print(ANDROID_LOG_DEBUG, mIdentity.className, "~%s: X", mIdentity.className);
}

// Has to run once the derived object is complete. initWrapper() and makePluginWrapper() belong to
// the derived adapter, and a virtual call made from this class's constructor would not reach them.
void KyvAlgDepthConfig::construct() {
    trace(mIdentity.className, "E");
    if (mAlgParams != nullptr) {
        mAlgParams->DEBUG_logInfo();
        initWrapper();
    }
    const sp<KyvAlgorithmWrapperBase> wrapper = makePluginWrapper();
    if (wrapper != nullptr) {
        attachWrapper(wrapper);
        // Rendering adds one image to what the step must deliver, so a count of 1 becomes 2. The
        // record is read unchecked, which requires makePluginWrapper() to return null when there
        // is no record.
        if (mAlgParams->renderEnable.load()) setRequiredOutputs(getRequiredOutputs() + 1);
    }
    mVendorData = std::make_shared<KyvVendorData>();
    trace(mIdentity.className, "X");
}

bool KyvAlgDepthConfig::logActive() {
    return kyvAlgorithmDebugEnabled(mIdentity.debugIndex);
}

int32_t KyvAlgDepthConfig::init() {
    trace(__func__, "E");
    return KYV_OK;
}

// False means there is no engine or no owner, and jobId is left untouched. An owner without an
// identifier still gives true, with job id 0.
bool KyvAlgDepthConfig::ownerJobId(int32_t& jobId) {
    const sp<KyvStateMachineBase> owner = getOwner();
    if (getEngine() == nullptr || owner == nullptr) return false;
    const auto identifier = owner->getInstanceIdentifier();
    jobId = identifier ? identifier->getJobId() : 0;
    return true;
}

bool KyvAlgDepthConfig::engineSensorName(std::string& name) {
    // On false the caller's name keeps its earlier value.
    const std::shared_ptr<KyvConfig> engineConfig = getEngineConfig();
    if (!engineConfig) return false;
    name = engineConfig->getSensorName();
    return true;
}

uint8_t KyvAlgDepthConfig::dumpInputs() const {
    const sp<KyvStateMachineBase> owner = getOwner();
    const auto debug = owner != nullptr ? owner->getDebugParams() : nullptr;
    // Tests one bit of mask 0: 0x10001 & 0x10000 gives 0x10000, so the result is 1, while 0xFFFF
    // gives 0. A missing owner or missing debug parameters also give 0.
    return debug && (debug->getDebugParamMask(0) & kDumpInputsBit) != 0 ? 1 : 0;
}

// Checks by logging alone. An effect of 14 gets the debug line, 15 gets an error line as well, and
// both are returned unchanged.
int32_t KyvAlgDepthConfig::checkRenderEffect(Kyv_DepthParams_t::Depth_EffectType_e effect, const char* tag) {
    static constexpr const char* kOperation = "translateRenderEffects";
    if (effect >= kInvalidEffect) {
        __android_log_print(ANDROID_LOG_ERROR, tag, "%s:Invalid effects %d", kOperation, static_cast<int32_t>(effect));
    }
    __android_log_print(ANDROID_LOG_DEBUG, tag, "%s: Effects choosen: %d", kOperation, static_cast<int32_t>(effect));
    return effect;
}

int32_t KyvAlgDepthConfig::prepareCaptureInfo(const FrameList&) {
    return KYV_OK;
}

int32_t KyvAlgDepthConfig::prepare() {
    if (mIdentity.traceSteps) trace(__func__, "E");
    // The record is set at construction and never replaced.
    const std::shared_ptr<Kyv_DepthParams_t> config = mAlgParams;
    if (mAlgWrapper == nullptr) return KYV_FAILED;
    // The same input list serves both steps below. Frames go first, so a failed setup returns
    // before the parameters are filled or the plug-in is prepared.
    const FrameList inputs = selectInputFrames();
    const int32_t setup = setupFrames(inputs);
    if (setup != KYV_OK) return setup;
    if (config) {
        const int32_t status = prepareParams(*config, inputs);
        if (status != KYV_OK) return status;
    }
    if (mIdentity.traceSteps) trace(__func__, "X");
    return KyvAlgorithmWrapperBase::translateAlgResult(mAlgWrapper->prepare());
}

int32_t KyvAlgDepthConfig::process() {
    if (mIdentity.traceSteps) trace(__func__, "E");
    // The record is set at construction and never replaced.
    const std::shared_ptr<Kyv_DepthParams_t> config = mAlgParams;
    if (mAlgWrapper == nullptr) {
        __android_log_print(ANDROID_LOG_ERROR, mIdentity.className, "%s: Algorithm Wrapper null", __func__);
        return KYV_FAILED;
    }
    // The result is held until the end, because the dump and the metadata step below run even when
    // the plug-in reported a failure.
    const int32_t result = recordStatus(*mAlgWrapper, mAlgWrapper->process());
    const sp<KyvStateMachineBase> owner = getOwner();
    // A null depth map means there is nothing to dump; it does not change the result.
    const sp<KyvPixelFrameData> depthMap = depthMapResult();
    if (depthMap != nullptr && owner != nullptr) {
        owner->DEBUG_dumpYUVs(kDumpDepthMapBit, "Depth-Map", std::vector<sp<KyvPixelFrameData>>{depthMap});
    }
    writeMetadata(config);
    if (mIdentity.traceSteps) trace(__func__, "X");
    return result;
}

int32_t KyvAlgDepthConfig::addLensTags(const std::shared_ptr<Kyv_DepthParams_t>& config,
                                       const std::shared_ptr<KyvVendorData>& vendorData) {
    if (!config || !vendorData) return KYV_OK;
    const kyv_depth_param_t& record = config->depthParam;
    // Every pair is ordered primary camera first, auxiliary second. Swapping one would put a
    // camera's values under the other's tags without any error.
    kyvAddLensTags({record.focalLengthPrimaryCamera, record.focalLengthAuxiliaryCamera},
                   {record.aperturePrimaryCamera, record.apertureAuxiliaryCamera},
                   {record.hyperfocalDistancePrimaryCamera, record.hyperfocalDistanceAuxiliaryCamera},
                   record.primaryReprocessInfo, record.auxiliaryReprocessInfo, *vendorData);
    return KYV_OK;
}

void KyvAlgDepthConfig::trace(const char* operation, const char* step) const {
    if (kyvAlgorithmDebugEnabled(mIdentity.debugIndex)) {
        __android_log_print(ANDROID_LOG_DEBUG, mIdentity.className, "%s: %s", operation, step);
    }
}

}  // namespace kyv
