// KyvStateMachineLowLightFusion: construction from "lowlight-fusion", the dual filter tuned by lux, the candidates and the reprocess filters.
#include "KyvStateMachineLowLightFusion.h"

#include "KyvConfig.h"
#include "KyvReprocessFilterBase.h"

// Captures low-light shots from a key and an alternate camera stream, with frame counts and filter
// settings tuned to the scene's brightness. Both constructors load mSection through init.
// prepareRequestFilters fills mNumFrames and the pre and post settings per camera before it
// installs the dual filter, and prepareReprocessFilters later takes its counts from the same map.
// When the real number of frames turns out different, updateReprocessFilters brings the requests,
// the map and the settings back in line. Those three maps are keyed by camera id and have to
// change together.
#define LOG_TAG "KyvStateMachineLowLightFusion"
#include "KyvLog.h"

namespace kyv {

namespace {
constexpr uint32_t kReprocessFilterType = 1;
}  // namespace

KyvStateMachineLowLightFusion::KyvStateMachineLowLightFusion(int32_t instance, KyvSequence* sequence,
                                                             const AlgParamsList& algorithms)
    : KyvStateMachineDualFusion(KYV_CAPTURE_LOW_LIGHT_FUSION, instance, sequence, kName, "00.00.000", algorithms) {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "KyvStateMachineLowLightFusion");
    init();
}

KyvStateMachineLowLightFusion::KyvStateMachineLowLightFusion(int32_t instance, KyvSequence* sequence)
    : KyvStateMachineDualFusion(KYV_CAPTURE_LOW_LIGHT_FUSION, instance, sequence, kName, "00.00.000") {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "KyvStateMachineLowLightFusion");
    init();
}

KyvStateMachineLowLightFusion::~KyvStateMachineLowLightFusion() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "~KyvStateMachineLowLightFusion");
}

// mSection stays null if no section is found. Later steps read it, so both constructors have to
// call this.
void KyvStateMachineLowLightFusion::init() { mSection = applyFusionSection(KyvDualFusionKind::LowLight, LOG_TAG); }

void KyvStateMachineLowLightFusion::prepareBestEffortRequestFilters() {
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "prepareBestEffortRequestFilters");
    KyvStateMachineBase::prepareBestEffortRequestFilters();
}

bool KyvStateMachineLowLightFusion::getLowLightParamsKeyLux(const std::string& camera, float lux, int32_t& frames,
                                                            Kyv_customAsfWnr_t& pre, Kyv_customAsfWnr_t& post) {
    return clearSightRowByLux(camera, lux, frames, pre, post, LOG_TAG);
}

bool KyvStateMachineLowLightFusion::getLowLightParamsKeyNumFrames(const std::string& camera, int32_t frames,
                                                                  Kyv_customAsfWnr_t& pre,
                                                                  Kyv_customAsfWnr_t& post) {
    return clearSightRowByFrames(camera, frames, pre, post, LOG_TAG);
}

void KyvStateMachineLowLightFusion::prepareRequestFilters() {
    const std::shared_ptr<KyvConfig> config =
            beginPreparation(mSection != nullptr, mCustomCppSettingsPre, mCustomCppSettingsPost, LOG_TAG);
    if (!config) return;
    const std::string key = config->getKeyStream();
    const std::string alternate = config->getAlternateStream();
    const int32_t configured = mSection->framesRequired;
    // Both cameras start from the configured count, which stays in force when the scene brightness
    // cannot be read or no tuning row is found.
    mNumFrames[key] = configured;
    mNumFrames[alternate] = configured;
    int32_t keyFrames = configured;
    float lux = 0.0f;
    if (readSceneLux(lux, LOG_TAG)) {
        Kyv_customAsfWnr_t pre;
        Kyv_customAsfWnr_t post;
        // keyFrames goes in as the configured count and is passed by reference, so the row found
        // for this lux can replace it. The settings and the count are stored just when the lookup
        // succeeds.
        if (getLowLightParamsKeyLux(key, lux, keyFrames, pre, post)) {
            mCustomCppSettingsPre[key] = pre;
            mCustomCppSettingsPost[key] = post;
            mNumFrames[key] = keyFrames;
        }
        // The alternate lookup starts from the key camera's count, but the result is stored only
        // if a row is found. With 4 configured and a key row of 6, altFrames starts at 6, yet a
        // failed lookup leaves the alternate camera's entry at 4.
        int32_t altFrames = keyFrames;
        if (getLowLightParamsKeyLux(alternate, lux, altFrames, pre, post)) {
            mCustomCppSettingsPre[alternate] = pre;
            mCustomCppSettingsPost[alternate] = post;
            mNumFrames[alternate] = altFrames;
        }
    }
    // This has to come after the lookups, because it takes the key count and the pre settings they
    // produced.
    installDualFilter(config, keyFrames, mSection->useReprocess, mCustomCppSettingsPre, LOG_TAG);
}

int32_t KyvStateMachineLowLightFusion::processRequestFilters() {
    return processPairs(LOG_TAG);
}

sp<KyvFrameData_t> KyvStateMachineLowLightFusion::frameSelection(const std::vector<sp<KyvFrameData_t>>& frames) {
    return selectPairs(frames, KyvDualFusionKind::LowLight, LOG_TAG);
}

void KyvStateMachineLowLightFusion::prepareReprocessFilters() {
    prepareReprocessFiltersPerCamera(mSection, kReprocessFilterType, kFeature, LOG_TAG, __func__,
                                     [&](const std::string& cameraId) {
                                         const auto chosen = mNumFrames.find(cameraId);
                                         return chosen != mNumFrames.end() && chosen->second >= 1
                                                        ? chosen->second
                                                        : mSection->framesRequired;
                                     });
}

// Adapts the reprocess requests of one camera to the frames really at hand. Requests of other
// cameras are left untouched.
void KyvStateMachineLowLightFusion::updateReprocessFilters(std::string cameraId, int32_t count,
                                                           const std::list<int64_t>& timestamps) {
    for (const auto& filter : getReprocessFilters()) {
        if (filter == nullptr) continue;
        for (const auto& request : filter->getRequests()) {
            if (!request || request->cameraId != cameraId) continue;
            if (request->numFrame != count) {
                KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: [%s] adjusting num frames %d to %d", __func__, cameraId.c_str(),
                          request->numFrame, count);
                request->numFrame = count;
                const auto chosen = mNumFrames.find(cameraId);
                const int32_t was = chosen != mNumFrames.end() ? chosen->second : 0;
                // The request and the map are compared separately, so several requests of one
                // camera need just one lookup. With two requests and the map at 6 and a count of
                // 4, the first request triggers the lookup and sets the map to 4; the second is
                // adjusted without another one.
                if (count != was) {
                    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: Recalculation with number of frames %d was %d", __func__,
                              count, was);
                    Kyv_customAsfWnr_t pre;
                    Kyv_customAsfWnr_t post;
                    if (getLowLightParamsKeyNumFrames(cameraId, count, pre, post)) {
                        mCustomCppSettingsPre[cameraId] = pre;
                        mCustomCppSettingsPost[cameraId] = post;
                        mNumFrames[cameraId] = count;
                    } else {
                        // The old settings and the old map entry stay in place after a failed
                        // lookup, although the request already carries the new count. A further
                        // request that needs adjusting will try the lookup again.
                        KYV_LOGE("%s: Failed to get asf/wnr parameters", __func__);
                    }
                }
            }
            // The timestamps are replaced even when the count is unchanged, because the same
            // number of frames can still be different frames.
            request->timestamps = timestamps;
        }
    }
}

KyvStateMachineBase::CustomAsfWnr KyvStateMachineLowLightFusion::getCustomAsfWnr(const std::string& cameraId,
                                                                                 bool post) {
    return entryOf(post ? mCustomCppSettingsPost : mCustomCppSettingsPre, cameraId);
}

int32_t KyvStateMachineLowLightFusion::getNumFrames(const std::string& camera) const {
    const auto it = mNumFrames.find(camera);
    // 0 stands for a camera without an entry, and the lookup does not insert one.
    return it != mNumFrames.end() ? it->second : 0;
}

void KyvStateMachineLowLightFusion::logFrameLeftOut(const sp<KyvFrameData_t>& frame,
                                                    const std::string& cameraId) const {
    logFrameLeftOutAs(LOG_TAG, "processRequestFilters", frame, cameraId);
}

}  // namespace kyv
