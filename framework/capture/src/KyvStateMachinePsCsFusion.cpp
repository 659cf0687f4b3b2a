// KyvStateMachinePsCsFusion: construction from "pscs-fusion", the burst from the stabiliser row, the candidates, and the post tables after the fusion.
#include "KyvStateMachinePsCsFusion.h"

#include <cinttypes>

#include "KyvAlgClearSightConfig.h"
#include "KyvAlgMorphoPhotoSolidConfig.h"
#include "KyvConfig.h"
#include "Kyv_DISConfig_Vndr2_t.h"

// Prepares a two-camera fusion capture, hands frames to the fusion and settles which
// post-processing tables the key stream ends up with. Construction loads the section that
// preparation reads. prepareRequestFilters then takes pre and post overrides for both cameras from
// the fusion rows and the burst length from the stabiliser's row for the scene lux, keeping that
// row in the frame stacking parameters. When the fusion's results arrive, getAlgResults goes back
// to the stored row and overwrites the key stream's post entry if the fusion did not succeed.
// Preparation therefore has to come before the results.
#define LOG_TAG "KyvStateMachinePsCsFusion"
#include "KyvLog.h"

namespace kyv {

namespace {

// The stabilised merge's record; null after one line naming caller.
std::shared_ptr<const Kyv_DISConfig_Vndr2_t> stabiliserRecord(const KyvStateMachineBase& sm, const char* caller) {
    // The strong pointer in base keeps the adapter alive while the raw pointer is in use. A
    // missing algorithm and one of another type both end as a null adapter, so they share one
    // error path. The record comes back as a shared pointer and stays valid for the caller after
    // base is released.
    const sp<KyvAlgConfigBase> base = sm.findAlgorithmConfig(KYV_ALGO_PHOTO_SOLID);
    auto* adapter = base != nullptr ? dynamic_cast<KyvAlgMorphoPhotoSolidConfig*>(base.get()) : nullptr;
    if (adapter == nullptr) {
        KYV_LOGE("%s: algorithm base null", caller);
        return nullptr;
    }
    std::shared_ptr<const Kyv_DISConfig_Vndr2_t> record = adapter->getAlgParams();
    if (!record) KYV_LOGE("%s: algorithm config null", caller);
    return record;
}

}  // namespace

KyvStateMachinePsCsFusion::KyvStateMachinePsCsFusion(int32_t instance, KyvSequence* sequence,
                                                     const AlgParamsList& algorithms)
    : KyvStateMachineDualFusion(KYV_CAPTURE_PSCS_FUSION, instance, sequence, kName, "00.00.000", algorithms) {
    // Starts from a default row selection, so later reads have a defined value even if preparation
    // never reaches the stabiliser row.
    setFrameStackingParams(Kyv_dynamicRowSelection_t{});
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "KyvStateMachinePsCsFusion");
    init();
}

KyvStateMachinePsCsFusion::~KyvStateMachinePsCsFusion() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "~KyvStateMachinePsCsFusion");
}

void KyvStateMachinePsCsFusion::init() { mSection = applyFusionSection(KyvDualFusionKind::PsCs, LOG_TAG); }

void KyvStateMachinePsCsFusion::prepareBestEffortRequestFilters() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "prepareBestEffortRequestFilters");
    KyvStateMachineBase::prepareBestEffortRequestFilters();
}

bool KyvStateMachinePsCsFusion::getLowLightParamsKeyLux(const std::string& camera, float lux, int32_t& frames,
                                                        Kyv_customAsfWnr_t& pre, Kyv_customAsfWnr_t& post) {
    return clearSightRowByLux(camera, lux, frames, pre, post, LOG_TAG);
}

// Returns false only when there is no stabiliser record. A record in which no row gets selected
// still returns true and leaves the stored selection as it was. The count in frames goes in as the
// caller's default and comes back with whatever the row selection made of it.
bool KyvStateMachinePsCsFusion::getLowLightFrameStackingParamsKeyLux(const std::string& /*camera*/, float lux,
                                                                     int32_t& frames) {
    const std::shared_ptr<const Kyv_DISConfig_Vndr2_t> record = stabiliserRecord(*this, __func__);
    if (!record) return false;
    const int32_t before = frames;
    // The selection is made on a copy and stored only on success, so a failed attempt cannot
    // disturb the stored parameters.
    Kyv_dynamicRowSelection_t selection = getFrameStackingParams();
    if (Kyv_DISConfig_Vndr2_t::selectRequestRow(record, selection, frames, lux)) setFrameStackingParams(selection);
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: luxStd for low light framestack is : %f", __func__,
              static_cast<double>(lux));
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: update Request number of frames from %d to %d", __func__, before, frames);
    return true;
}

void KyvStateMachinePsCsFusion::prepareRequestFilters() {
    // The first argument reports whether the section was found. mSection is dereferenced below
    // without another test, so a null config is what has to stop this method when there is no
    // section.
    const std::shared_ptr<KyvConfig> config =
            beginPreparation(mSection != nullptr, mCustomCppSettingsPre, mCustomCppSettingsPost, LOG_TAG);
    if (!config) return;
    const std::string key = config->getKeyStream();
    const std::string alternate = config->getAlternateStream();
    int32_t frames = mSection->framesRequired;
    float lux = 0.0f;
    if (readSceneLux(lux, LOG_TAG)) {
        // The fusion rows give the overrides only; their frame counts are not used.
        for (const std::string& camera : {key, alternate}) {
            // A separate count for each camera keeps the fusion row from changing frames, which
            // the stabiliser step below still needs at the section's value.
            int32_t rowFrames = mSection->framesRequired;
            Kyv_customAsfWnr_t pre;
            Kyv_customAsfWnr_t post;
            if (getLowLightParamsKeyLux(camera, lux, rowFrames, pre, post)) {
                mCustomCppSettingsPre[camera] = pre;
                mCustomCppSettingsPost[camera] = post;
            }
        }
        // Without a stabiliser record the burst keeps the section's framesRequired and the
        // selection is set to table 0, row 0 with both post indices at 1. Being non-zero, those
        // indices make updatePostCPPParams enable both filters if it does find a record later.
        if (!getLowLightFrameStackingParamsKeyLux(key, lux, frames)) {
            Kyv_dynamicRowSelection_t params = getFrameStackingParams();
            params.tableIndex = 0;
            params.rowIndex = 0;
            params.postAsfIndex = 1;
            params.postWnrIndex = 1;
            setFrameStackingParams(params);
        }
    }
    // Reached even when the lux could not be read. The burst then has the section's frame count,
    // and no overrides were added from the fusion rows.
    installDualFilter(config, frames, mSection->useReprocess, mCustomCppSettingsPre, LOG_TAG);
}

int32_t KyvStateMachinePsCsFusion::processRequestFilters() {
    return processPairs(LOG_TAG);
}

sp<KyvFrameData_t> KyvStateMachinePsCsFusion::frameSelection(const std::vector<sp<KyvFrameData_t>>& frames) {
    return selectPairs(frames, KyvDualFusionKind::PsCs, LOG_TAG);
}

void KyvStateMachinePsCsFusion::addInputFrameDataToAlgs(const sp<KyvFrameData_t>& frame) {
    if (frame == nullptr) {
        KYV_LOGE("%s: frameData is null", __func__);
        return;
    }
    if (const sp<KyvAlgConfigBase> fusion = findAlgorithmConfig(KYV_ALGO_CLEARSIGHT)) fusion->addInputFrameData(frame);
}

void KyvStateMachinePsCsFusion::getAlgResults(const sp<KyvAlgConfigBase>& adapter) {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "getAlgResults");
    if (adapter != nullptr && adapter->getAlgorithmId() == KYV_ALGO_CLEARSIGHT) updatePostCPPParams(adapter);
}

// Chooses the key stream's final post entry. On success it leaves the entry that
// prepareRequestFilters took from the fusion row; otherwise it writes the stabiliser's table with
// the indices of the row stored at preparation.
void KyvStateMachinePsCsFusion::updatePostCPPParams(const sp<KyvAlgConfigBase>& clearSight) {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "updatePostCPPParams");
    const std::shared_ptr<KyvConfig> config = getKyvConfiguration();
    if (!config) return;
    auto* fusion = clearSight != nullptr ? dynamic_cast<KyvAlgClearSightConfig*>(clearSight.get()) : nullptr;
    const sp<KyvClearSightOutParams> out = fusion != nullptr ? fusion->getOutParams() : nullptr;
    const std::string key = config->getKeyStream();
    // Any non-zero status counts as success. A null adapter, an adapter of another type and
    // missing output all take the failure branch.
    if (out != nullptr && out->fusionStatus != 0) {
        KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: Fusion good, Using CS cpp", __func__);
    } else {
        const std::shared_ptr<const Kyv_DISConfig_Vndr2_t> record = stabiliserRecord(*this, __func__);
        if (!record) return;
        const Kyv_dynamicRowSelection_t params = getFrameStackingParams();
        // Indexing the map creates the entry if preparation stored none. The enable flags are only
        // ever raised here: postAsfIndex 1 gives asfIndex 1 with asfEnable true, while
        // postWnrIndex 0 gives wnrIndex 0 and leaves wnrEnable as it was.
        Kyv_customAsfWnr_t& entry = mCustomCppSettingsPost[key];
        entry.asfType = record->cppTableId;
        entry.asfIndex = params.postAsfIndex;
        if (params.postAsfIndex != 0) entry.asfEnable = true;
        entry.wnrType = record->cppTableId;
        entry.wnrIndex = params.postWnrIndex;
        if (params.postWnrIndex != 0) entry.wnrEnable = true;
        KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: Fusion Failed, using PS cpp", __func__);
    }
    const Kyv_customAsfWnr_t entry = entryOf(mCustomCppSettingsPost, key);
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: cpp parameters: Table: %" PRIx64 " asfIndex: %d, wnrIndex: %d", __func__,
              entry.asfType, entry.asfIndex, entry.wnrIndex);
}

void KyvStateMachinePsCsFusion::logFrameLeftOut(const sp<KyvFrameData_t>& frame, const std::string& cameraId) const {
    logFrameLeftOutAs(LOG_TAG, "processRequestFilters", frame, cameraId);
}

KyvStateMachineBase::CustomAsfWnr KyvStateMachinePsCsFusion::getCustomAsfWnr(const std::string& cameraId, bool post) {
    return entryOf(post ? mCustomCppSettingsPost : mCustomCppSettingsPre, cameraId);
}

}  // namespace kyv
