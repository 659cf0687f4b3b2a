// KyvQuorinDRSDConfig: the DRSD plug-in's parameters, the lux of the newest capture result and the run.
#include "KyvQuorinDRSDConfig.h"

#include "KyvAlgStreamQueries.h"
#include "KyvAlgorithmIds.h"
#include "KyvConfig.h"
#include "KyvDebugGlobals.h"
#include "KyvFrameData.h"
#include "KyvFrameHist.h"
#include "KyvStatus.h"

// Hands the configured outdoor and indoor parameters and the scene brightness to the DRSD wrapper
// and runs it. The constructor copies the configuration into parameter objects and builds the
// wrapper on them; process() adds the lux from a capture result just before the run. A missing
// wrapper counts as nothing to do, not as an error.
#define LOG_TAG "KyvQuorinDRSDConfig"
#include "KyvLog.h"

namespace kyv {
namespace {

constexpr int kQuorinDRSDDebugIndex = 3;

}  // namespace

KyvQuorinDRSDConfig::KyvQuorinDRSDConfig(KyvAlgOwnerIntf* owner,
                                         std::shared_ptr<const Kyv_QuorinDRSD_config_t> config)
    : KyvAlgConfig(owner, KYV_ALGO_DRSD, "QuorinDRSDConfig", "00.00.000", std::move(config)) {
    if (mAlgParams != nullptr) initWrapper(mAlgParams, mInParams, mOutParams);
    mWrapper = makeWrapper<KyvQuorinDRSDWrapper>(KYV_ALGO_DRSD, mInParams, mOutParams,
                                                 KyvQuorinDRSDWrapper::interfaceName,
                                                 KyvQuorinDRSDWrapper::interfaceVersion, true, mInterface);
}

void KyvQuorinDRSDConfig::initWrapper(const std::shared_ptr<const Kyv_QuorinDRSD_config_t>& config,
                                      sp<KyvQuorinDRSDInputParams>& in, sp<KyvQuorinDRSDOutputParams>& out) {
    in = sp<KyvQuorinDRSDInputParams>::make();
    out = sp<KyvQuorinDRSDOutputParams>::make();
    // The two objects are made before this check, so a null configuration still yields both,
    // without the values below.
    if (config == nullptr) return;
    in->luxOutdoor = config->luxOutdoor;
    in->colorTempOutdoor = config->colorTempOutdoor;
    in->paramOutdoor = config->paramOutdoor;
    in->paramIndoor = config->paramIndoor;
}

int32_t KyvQuorinDRSDConfig::prepare() {
    if (mWrapper == nullptr) return KYV_OK;
    return KyvAlgorithmWrapperBase::translateAlgResult(mWrapper->prepare());
}

int32_t KyvQuorinDRSDConfig::process() {
    std::shared_ptr<KyvConfig> config;
    sp<KyvFrameData> record;
    // A failed lookup ends the run before the wrapper is checked, so its code is returned even
    // when there is no wrapper to run.
    const int32_t found = KyvAlgStreamQueries::getNewestKeyResult(*this, LOG_TAG, __func__, config, record);
    if (found != KYV_OK) return found;
    if (mWrapper == nullptr) return KYV_OK;
    mWrapper->setAnalysisOutput(mAnalysisOutput);
    if (record != nullptr && record->getData() != nullptr) {
        const std::shared_ptr<KyvCameraMetadata> result = record->getData()->getCaptureResult(config->getKeyStream());
        float lux = 0.0f;
        // Without a record, a result or a lux value in it, setLux() is not called and the run goes
        // ahead all the same.
        if (result != nullptr && result->getLux(lux)) mWrapper->setLux(lux);
    }
    return processWrapper(mWrapper.get());
}

bool KyvQuorinDRSDConfig::logActive() { return kyvAlgorithmDebugEnabled(kQuorinDRSDDebugIndex); }

}  // namespace kyv
