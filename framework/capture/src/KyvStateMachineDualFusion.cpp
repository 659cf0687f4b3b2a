// KyvStateMachineDualFusion: the section, preparation checks, the scene's lux, the fusion tuning rows, the dual filter, the reading and the selected pairs.
#include "KyvStateMachineDualFusion.h"

#include "KyvAlgClearSightConfig.h"
#include "KyvAlgCountLimits.h"
#include "KyvCaptureManagerIntf.h"
#include "KyvConfig.h"
#include "KyvEngine.h"
#include "KyvFeatureSteps.h"
#include "KyvRequestFilterDual.h"
#include "KyvStateMachineFrameStackBase.h"
#include "Kyv_StateMachine_config_t.h"

// Holds the steps shared by two dual-camera fusions, as a template over the base they are built
// on. The section is applied first, which also marks the state machine as dual; beginPreparation
// then checks the conditions and fills the tuning tables with neutral entries. Tuning rows are
// looked up by scene lux or by frame count, and installDualFilter turns the frame count and the
// table into one request for both streams. Whether frames are reprocessed later decides how they
// are requested and where the tuning is applied.
#define LOG_TAG "KyvStateMachineDualFusion"
#include "KyvLog.h"

namespace kyv {

// A fusion row's frame count replaces the section's "frames-required": both
// are held to the same bound where they are read.
static_assert(kKyvAlgFrameCountMax == kKyvFrameCountMax, "one bound for the fusion's frame counts");

namespace {
// Processed-event masks of the frame-history lookup near the touch-up.
constexpr uint32_t kDualFusionStepsZslHistoryMask = 0xC;
constexpr uint32_t kDualFusionStepsNonZslHistoryMask = 0x9;
constexpr int kLuxFrames = 3;
// The section's parts both fusions take, the retry limit through the setter.
constexpr uint32_t kSectionParts =
        KyvStateMachineBase::KYV_SUB_CONFIG_ALL | KyvStateMachineBase::KYV_SUB_CONFIG_RETRY_SETTER;

// The dual filter's requests, by the name of each of its settings.
struct DualRequestOptions {
    // These settings end up as positional arguments of the same type, and the initialisers below
    // fill them in declaration order. The names in the initialisers are only comments, so moving a
    // field here would silently swap settings.
    bool edgeHighQuality;
    bool nrHighQuality;
    bool shortFrameInterval;
    bool dualCameraMode;
    bool afterTouch;
    bool tagged;
    bool postFramesRequired;
    bool collectFromStreaming;
};

// Reprocessing later tunes the frames: zero-shutter-lag modes, taken from streaming.
constexpr DualRequestOptions kReprocessedPairs{/*edgeHighQuality=*/false, /*nrHighQuality=*/false,
                                               /*shortFrameInterval=*/true, /*dualCameraMode=*/true,
                                               /*afterTouch=*/true, /*tagged=*/false,
                                               /*postFramesRequired=*/false, /*collectFromStreaming=*/true};
// New high-quality frames taken after the touch-up.
constexpr DualRequestOptions kCapturedPairs{/*edgeHighQuality=*/true, /*nrHighQuality=*/true,
                                            /*shortFrameInterval=*/false, /*dualCameraMode=*/true,
                                            /*afterTouch=*/true, /*tagged=*/false,
                                            /*postFramesRequired=*/true, /*collectFromStreaming=*/false};

bool detail() { return (gKyvLogDD.load(std::memory_order_relaxed) & KYV_LOGDD_STATE_MACHINE) != 0; }

// The fusion adapter's record; null after one line.
std::shared_ptr<Kyv_QCClearSight_t> clearSightRecord(const KyvStateMachineBase& sm, const char* caller,
                                                     const char* tag) {
    // The smart pointer has to outlive the raw adapter pointer taken from it. A missing
    // configuration and one of another type end in the same null result and log line.
    const sp<KyvAlgConfigBase> base = sm.findAlgorithmConfig(KYV_ALGO_CLEARSIGHT);
    auto* adapter = base != nullptr ? dynamic_cast<KyvAlgClearSightConfig*>(base.get()) : nullptr;
    if (adapter == nullptr) {
        __android_log_print(ANDROID_LOG_ERROR, tag, "%s: algorithm base null", caller);
        return nullptr;
    }
    std::shared_ptr<Kyv_QCClearSight_t> record = adapter->getAlgParams();
    if (!record) __android_log_print(ANDROID_LOG_ERROR, tag, "%s: algorithm config null", caller);
    return record;
}

}  // namespace

// Picks the section by kind: PsCs has its own, and any other kind takes the low-light one. The
// result may be null, and the caller passes that fact to beginPreparation as hasSection.
template <class Base>
const Kyv_stateMachineSubConfig_t* KyvStateMachineDualFusion<Base>::applyFusionSection(KyvDualFusionKind kind,
                                                                                      const char* tag) {
    const Kyv_stateMachineSubConfig_t* section =
            kind == KyvDualFusionKind::PsCs
                    ? this->applySubConfig(&Kyv_StateMachine_config_t::pscsFusionConfig, kSectionParts, tag)
                    : this->applySubConfig(&Kyv_StateMachine_config_t::lowlightFusionConfig, kSectionParts, tag);
    // Set even without a section, because beginPreparation refuses a state machine that is not
    // marked as dual.
    this->setDualCamera(true);
    return section;
}

// Returns the configuration only when all conditions hold. The tables are written last, so a null
// result leaves both as the caller passed them.
template <class Base>
std::shared_ptr<KyvConfig> KyvStateMachineDualFusion<Base>::beginPreparation(bool hasSection, KyvAsfWnrTable& pre,
                                                                             KyvAsfWnrTable& post, const char* tag) {
    static const char* const kCaller = "prepareRequestFilters";
    if (detail()) __android_log_print(ANDROID_LOG_DEBUG, tag, "%s: E", kCaller);
    KyvCaptureManagerIntf* manager = this->captureManager();
    if (manager == nullptr) {
        __android_log_print(ANDROID_LOG_ERROR, tag, "%s missing engine", kCaller);
        return nullptr;
    }
    std::shared_ptr<KyvConfig> config = this->getKyvConfiguration();
    if (!config) return nullptr;
    if (!hasSection) {
        __android_log_print(ANDROID_LOG_ERROR, tag, "%s: missing state machine configuration", kCaller);
        return nullptr;
    }
    // Three conditions must hold together: a capable configuration, a state machine marked as
    // dual, and two different streams. With key and alternate both "0" there would be no pair to
    // fuse.
    if (!config->isDualCapable() || !this->isDualCamera() || config->getAlternateStream() == config->getKeyStream()) {
        __android_log_print(ANDROID_LOG_ERROR, tag, "%s: Need to configure for dual camera case", kCaller);
        return nullptr;
    }
    const uint32_t mask =
            config->isZSLStreamMode() ? kDualFusionStepsZslHistoryMask : kDualFusionStepsNonZslHistoryMask;
    // Only the presence of a frame near the touch-up matters here; the frame is not kept.
    if (kyvFrameNearTouchUp(*this, *manager, mask, kCaller, tag) == nullptr) return nullptr;
    // Both cameras get a neutral entry, replacing older ones, so a camera without a tuning row is
    // still found in the tables with default settings.
    for (const std::string& camera : {config->getKeyStream(), config->getAlternateStream()}) {
        pre[camera] = Kyv_customAsfWnr_t{};
        post[camera] = Kyv_customAsfWnr_t{};
    }
    return config;
}

// The lux value may be used only if this returns true.
template <class Base>
bool KyvStateMachineDualFusion<Base>::readSceneLux(float& lux, const char* tag) {
    static const char* const kCaller = "prepareRequestFilters";
    KyvCaptureManagerIntf* manager = this->captureManager();
    KyvEngine* engine = this->getEngine();
    // The classifier is asked for only if there is an engine; a null engine alone does not stop
    // the reading, whereas a null manager does.
    if (manager == nullptr || (engine != nullptr && !engine->hasSceneClassifier())) {
        __android_log_print(ANDROID_LOG_ERROR, tag, "%s: Failed to get scene classifier", kCaller);
        return false;
    }
    if (!manager->getRecentFramesAverageLux(lux, kLuxFrames)) {
        __android_log_print(ANDROID_LOG_ERROR, tag, "%s: Failed to get lux values", kCaller);
        return false;
    }
    if (detail()) {
        __android_log_print(ANDROID_LOG_DEBUG, tag, "%s: Current lux = %.2f", kCaller, static_cast<double>(lux));
    }
    return true;
}

// Finds the tuning row for a measured lux and reports whether it is enabled. False can mean no
// record, no row or a disabled row. In the last case the settings, the frame count and the stored
// lux have already been updated, so callers cannot take false to mean that nothing changed.
template <class Base>
bool KyvStateMachineDualFusion<Base>::clearSightRowByLux(const std::string& camera, float lux, int32_t& frames,
                                                         Kyv_customAsfWnr_t& pre, Kyv_customAsfWnr_t& post,
                                                         const char* tag) {
    // Clearing first means that an early return leaves neutral settings, not those of an earlier
    // lookup.
    pre = {};
    post = {};
    const std::shared_ptr<Kyv_QCClearSight_t> record = clearSightRecord(*this, "getLowLightParamsKeyLux", tag);
    if (!record) return false;
    const kyv_qc_clearsight_param_t set = record->getParams(camera);
    Kyv_qc_clearsight_dynamicParameters_t row;
    if (!record->getDynamicParams(camera, Kyv_QCClearSight_t::KYV_CLEARSIGHT_KEY_LUX, frames, lux, row)) return false;
    record->getCustomCPPSettingsPre(set, row, pre);
    record->getCustomCPPSettingsPost(set, row, post);
    const int32_t rowFrames = record->getCustomSettingsNumFrames(row);
    // The row's count wins only if it is positive: with frames at 4, a row saying 6 gives 6, while
    // a row saying 0 keeps the 4 that was there after the lookup.
    if (rowFrames > 0) frames = rowFrames;
    // The measured lux is stored here, not the row's own value.
    record->setLuxParameter(camera, lux);
    return row.enable;
}

// The counterpart of clearSightRowByLux for a known frame count. It passes 0.0f as the lux
// argument and leaves the caller's count alone.
template <class Base>
bool KyvStateMachineDualFusion<Base>::clearSightRowByFrames(const std::string& camera, int32_t frames,
                                                            Kyv_customAsfWnr_t& pre, Kyv_customAsfWnr_t& post,
                                                            const char* tag) {
    pre = {};
    post = {};
    const std::shared_ptr<Kyv_QCClearSight_t> record = clearSightRecord(*this, "getLowLightParamsKeyNumFrames", tag);
    if (!record) return false;
    const kyv_qc_clearsight_param_t set = record->getParams(camera);
    Kyv_qc_clearsight_dynamicParameters_t row;
    if (!record->getDynamicParams(camera, Kyv_QCClearSight_t::KYV_CLEARSIGHT_KEY_FRAMES, frames, 0.0f, row)) {
        return false;
    }
    // The answer comes from the call that fills the first settings, not from the row's enable
    // field as in the lookup by lux.
    const bool enabled = record->getCustomCPPSettingsPre(set, row, pre);
    record->getCustomCPPSettingsPost(set, row, post);
    // No lux was measured on this path, so the value is taken from the row that was found.
    record->setLuxParameter(camera, record->getCustomSettingsLux(row));
    return enabled;
}

template <class Base>
void KyvStateMachineDualFusion<Base>::installDualFilter(const std::shared_ptr<KyvConfig>& config, int32_t frames,
                                                        bool useReprocess, const KyvAsfWnrTable& preTable,
                                                        const char* tag) {
    // Zero and negative counts become 0. A plain cast would turn -1 into 4294967295 requested
    // frames.
    const uint32_t numRequired = frames > 0 ? static_cast<uint32_t>(frames) : 0;
    auto filter = sp<KyvRequestFilterDual>::make(this, config, KYV_FILTER_DUAL);
    std::vector<std::string> streams{config->getKeyStream(), config->getAlternateStream()};
    // Both streams get an entry in either mode. For captured pairs it is the table's tuning, or a
    // neutral one if the table lacks the camera; for reprocessed pairs it is neutral, so that the
    // tuning is not applied twice.
    KyvAsfWnrTable overrides;
    // The reprocess requests carry the overrides instead.
    for (const std::string& id : streams) overrides[id] = useReprocess ? Kyv_customAsfWnr_t{} : entryOf(preTable, id);
    const DualRequestOptions& o = useReprocess ? kReprocessedPairs : kCapturedPairs;
    // For 3 required frames, the reprocess path requests 3 and the capture path 5. The two extra
    // frames are a margin only: the required number stays 3.
    const uint32_t numToRequest = useReprocess ? numRequired : numRequired + 2;
    filter->constructRequest(streams, numRequired, numToRequest, o.edgeHighQuality, o.nrHighQuality,
                             o.shortFrameInterval, o.dualCameraMode, overrides, o.afterTouch, o.tagged,
                             o.postFramesRequired, o.collectFromStreaming);
    installFilter(filter, tag);
}

// A null filter is logged and reported as false, and nothing is added to the list.
template <class Base>
bool KyvStateMachineDualFusion<Base>::installFilter(const sp<KyvRequestFilterBase>& filter, const char* tag) {
    if (filter != nullptr) {
        this->addRequestFilter(filter);
        return true;
    }
    __android_log_print(ANDROID_LOG_ERROR, tag, "%s: missing %s request filter", "prepareRequestFilters", kFeature);
    return false;
}

template <class Base>
int32_t KyvStateMachineDualFusion<Base>::processPairs(const char* tag) {
    if (detail()) {
        __android_log_print(ANDROID_LOG_DEBUG, tag, "%s: SM: %s", "processRequestFilters", this->getName().c_str());
    }
    // The typename keyword is needed because FrameCollection depends on the template's base.
    return this->collectAndSelect(typename Base::FrameCollection(tag).anyFilterCount());
}

// Keeps all collected frames as candidates and returns the first. The kind changes only what is
// logged, not which frames are chosen.
template <class Base>
sp<KyvFrameData_t> KyvStateMachineDualFusion<Base>::selectPairs(const std::vector<sp<KyvFrameData_t>>& frames,
                                                                KyvDualFusionKind kind, const char* tag) {
    const bool psCs = kind == KyvDualFusionKind::PsCs;
    static const char* const kCaller = "frameSelection";
    const uint32_t filterId = this->getFilterId();
    if (psCs && detail()) {
        __android_log_print(ANDROID_LOG_DEBUG, tag, "%s: filterId: %d", kCaller, static_cast<int32_t>(filterId));
    }
    // The call names KyvStateMachineBase, not the template's Base, so a frame-stack base's own
    // selection is bypassed for frames from another filter.
    if (filterId != KYV_FILTER_DUAL) return KyvStateMachineBase::frameSelection(frames);
    // Returning here keeps front() from being called on an empty list and leaves the candidates
    // untouched.
    if (frames.empty()) {
        __android_log_print(ANDROID_LOG_ERROR, tag, "%s: invalid collected frame count for %s: %zu", kCaller, kFeature,
                            frames.size());
        return nullptr;
    }
    if (!psCs) __android_log_print(ANDROID_LOG_ERROR, tag, "%s: candidates size=%zu", kCaller, frames.size());
    this->dirtyCandidates(frames, true);
    this->addCandidateFrame(frames);
    return frames.front();
}

template <class Base>
Kyv_customAsfWnr_t KyvStateMachineDualFusion<Base>::entryOf(const KyvAsfWnrTable& table, const std::string& camera) {
    // A lookup with find adds no entry, which the const table would not allow anyway; an unknown
    // camera gets neutral settings.
    const auto it = table.find(camera);
    return it != table.end() ? it->second : Kyv_customAsfWnr_t{};
}

// The member definitions are in this source file, so the template works elsewhere only for the
// bases instantiated here. A fusion on a further base needs its own line, or linking fails.
template class KyvStateMachineDualFusion<KyvStateMachineBase>;
template class KyvStateMachineDualFusion<KyvStateMachineFrameStackBase>;

}  // namespace kyv
