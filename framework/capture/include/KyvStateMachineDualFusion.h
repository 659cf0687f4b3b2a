// KyvStateMachineDualFusion: the steps the two colour/mono fusion captures share (their section, preparation checks, lux, tuning rows, the dual filter and its installation, the reading and selection of pairs).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "KyvFrameData.h"
#include "KyvStateMachineBase.h"
#include "Kyv_customAsfWnr_t.h"
#include "StrongPointer.h"

namespace kyv {

class KyvConfig;
class KyvRequestFilterBase;
struct Kyv_stateMachineSubConfig_t;

// Per-camera override table of a fusion capture, by camera id.
using KyvAsfWnrTable = std::unordered_map<std::string, Kyv_customAsfWnr_t>;

// Which of the two fusion captures runs a step.
enum class KyvDualFusionKind {
    LowLight,  // low-light fusion: section "lowlight-fusion"
    PsCs,      // stabilised merge then fusion: section "pscs-fusion"
};

// The base of the two fusion machines, over the state machine each derives
// from (KyvStateMachineBase for low-light fusion, the frame-stacking base
// for the stabilised merge); built for those two only. Each step logs under
// the calling machine's tag and runs on that machine's thread for the step
// (see the callers).
template <class Base>
class KyvStateMachineDualFusion : public Base {
public:
    using Base::Base;

    // The feature as the lines of both machines name it.
    static constexpr const char* kFeature = "low light fusion";

protected:
    // The machines' init: the kind's section applied, its retry limit by the
    // setter (logged under tag), and the dual-camera flag set. The record;
    // null without a state-machine section.
    const Kyv_stateMachineSubConfig_t* applyFusionSection(KyvDualFusionKind kind, const char* tag);
    // Snapshot management thread. prepareRequestFilters' entry line and its
    // checks: capture manager, configuration, section, a dual-capable
    // configuration with the machine's dual flag and two different streams,
    // and a frame-history entry near the touch-up. The configuration, both
    // cameras' pre and post entries reset; or empty after one line.
    std::shared_ptr<KyvConfig> beginPreparation(bool hasSection, KyvAsfWnrTable& pre, KyvAsfWnrTable& post,
                                                const char* tag);
    // Snapshot management thread. The scene's average lux of its 3 newest
    // frames; false, after one line, without scene classifier or lux.
    bool readSceneLux(float& lux, const char* tag);
    // The colour/mono fusion row of camera's tables for lux (mode 0, the
    // current frame count choosing the table): pre and post cleared, then
    // taken from the row; frames := the row's count when above 0; the lux
    // recorded in the fusion adapter's record. The row's enable flag; false
    // (frames unchanged) without fusion adapter, record or row.
    bool clearSightRowByLux(const std::string& camera, float lux, int32_t& frames, Kyv_customAsfWnr_t& pre,
                            Kyv_customAsfWnr_t& post, const char* tag);
    // The same row looked up by frame count (mode 1); frames is not changed
    // and the row's own lux (-1 for a disabled row) is recorded.
    bool clearSightRowByFrames(const std::string& camera, int32_t frames, Kyv_customAsfWnr_t& pre,
                               Kyv_customAsfWnr_t& post, const char* tag);
    // Snapshot management thread. The dual filter (16) for frames pairs of
    // both streams after the touch-up, installed whatever it asked for. With
    // reprocessing: zero-shutter-lag modes, the short frame interval, no
    // override, frames asked, from streaming; without: high-quality modes,
    // the pre table, 2 more asked, new frames.
    void installDualFilter(const std::shared_ptr<KyvConfig>& config, int32_t frames, bool useReprocess,
                           const KyvAsfWnrTable& preTable, const char* tag);
    // Appends filter to the request filters; false after one line naming
    // the feature only without one.
    bool installFilter(const sp<KyvRequestFilterBase>& filter, const char* tag);
    // Snapshot management thread. processRequestFilters: its entry line and
    // the base's reading of the pairs, any number of filters.
    int32_t processPairs(const char* tag);
    // Snapshot management thread. The selection of a fusion capture: after
    // the dual filter every collected pair becomes a candidate, marked dirty
    // for this instance, the first one answered (null, after one line naming
    // the feature, for none); after a best-effort retry the base's choice.
    // The PS/CS machine logs the filter id (detail) first; the low-light
    // machine logs the candidate count instead.
    sp<KyvFrameData_t> selectPairs(const std::vector<sp<KyvFrameData_t>>& frames, KyvDualFusionKind kind,
                                   const char* tag);
    // A table's entry without inserting one: absent reads as no override.
    static Kyv_customAsfWnr_t entryOf(const KyvAsfWnrTable& table, const std::string& camera);
};

}  // namespace kyv
