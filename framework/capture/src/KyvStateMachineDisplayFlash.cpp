// KyvStateMachineDisplayFlash: its filter, its frames and its retry.
#include "KyvStateMachineDisplayFlash.h"

#include "KyvConfig.h"
#include "KyvRequestFilterDisplayFlash.h"
#include "Kyv_Analysis_t.h"
#include "Kyv_StateMachine_config_t.h"

// Supplies the display-flash filter and frame choice to the shared frame-stack steps. Construction
// applies the display-flash section, preparation hands a new filter to the base for installing,
// and processing names the filter id it expects. A retry goes through the general base and may
// leave another filter in place, so frame selection looks at the id first.
#define LOG_TAG "KyvStateMachineDisplayFlash"
#include "KyvLog.h"

namespace kyv {

KyvStateMachineDisplayFlash::KyvStateMachineDisplayFlash(int32_t instance, KyvSequence* sequence,
                                                         const AlgParamsList& algParams)
    : KyvStateMachineFrameStackBase(KYV_CAPTURE_DISPLAY_FLASH, instance, sequence, "DisplayFlash_State_Machine",
                                    "00.00.000", algParams) {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "KyvStateMachineDisplayFlash");
    applySubConfig(&Kyv_StateMachine_config_t::displayFlashConfig);
}

KyvStateMachineDisplayFlash::~KyvStateMachineDisplayFlash() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: destructor", "~KyvStateMachineDisplayFlash");
}

void KyvStateMachineDisplayFlash::prepareBestEffortRequestFilters() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "prepareBestEffortRequestFilters");
    KyvStateMachineBase::prepareBestEffortRequestFilters();
}

void KyvStateMachineDisplayFlash::prepareRequestFilters() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "prepareRequestFilters");
    // The configuration is passed on without a check here; installing the filter is left to the
    // stack base.
    installStackFilter(sp<KyvRequestFilterDisplayFlash>::make(this, getKyvConfiguration(), KYV_FILTER_DISPLAY_FLASH),
                       LOG_TAG);
}

int32_t KyvStateMachineDisplayFlash::processRequestFilters() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "processRequestFilters");
    return processStackRequestFilters(KYV_FILTER_DISPLAY_FLASH, "%s: It is not the required filter", LOG_TAG);
}

sp<KyvFrameData_t> KyvStateMachineDisplayFlash::frameSelection(const std::vector<sp<KyvFrameData_t>>& frames) {
    // Frames gathered by another filter, such as one from a retry, take the general base's
    // selection and skip the luma log.
    if (getFilterId() != KYV_FILTER_DISPLAY_FLASH) return KyvStateMachineBase::frameSelection(frames);
    // This loop only logs. Null frames and frames without analysis data are skipped here but not
    // removed, so the list stored below is still the complete one.
    for (const sp<KyvFrameData_t>& frame : frames) {
        if (frame == nullptr || frame->mAnalysisData == nullptr) continue;
        KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: mean of luma: %f", __func__,
                  static_cast<double>(frame->mAnalysisData->getFrameStats().FrameLuma.mean));
    }
    // All frames become candidates, and the first one is returned as their representative, or null
    // for an empty list.
    addCandidateFrame(frames);
    return frames.empty() ? nullptr : frames.front();
}

}  // namespace kyv
