// KyvAlgDepthConfig<Record>: the capture adapter of a dual-camera depth map and its render, shared by the depth-map and refocus-image adapters.
#pragma once

#include <cstdint>
#include <memory>

#include "KyvAlgDepthConfigBase.h"
#include "Kyv_DepthParams_t.h"
#include "StrongPointer.h"

namespace kyv {

class KyvVendorData;

// KyvDepthPlugin<Record> (see KyvAlgDepthConfigBase.h) names, for these
// adapters, besides the types and names every depth adapter gives:
//   kTraceSetup   whether the construction of the In parameters and prepare
//                 log "E"/"X" debug lines at the debug index (process always
//                 does)
// In and Out have depthParams and renderParams of the same fields.

// Computes a depth map from the primary (input) and auxiliary (alternate
// input) frames and renders an effect into a second output frame, through
// the plug-in's wrapper. The depth-render state machine fills this adapter's
// own copy of the configuration record (calibration text, crop texts, lens
// values, focus point) before the chain runs; prepare copies it into the In
// parameters. process also writes the record's maker-note tags into the
// adapter's vendor data. Runs on the thread of the state machine's algorithm
// chain.
//
// The steps an adapter does its own way are member functions specialised in
// its source file (makePluginWrapper, the initDepthExtra/initPluginParams and
// prepare* hooks, setMetadataParams); their generic forms add nothing. The
// member definitions live in src/KyvAlgDepthConfigImpl.h, included by each
// adapter's source file, which instantiates the template; their lines carry
// the class name as their tag.
template <typename Record>
class KyvAlgDepthConfig : public KyvAlgDepthConfigBase<Record> {
public:
    using Base = KyvAlgDepthConfigBase<Record>;
    using typename Base::FrameList;
    using typename Base::In;
    using typename Base::Interface;
    using typename Base::Out;
    using typename Base::Plugin;
    using typename Base::Wrapper;

    KyvAlgDepthConfig(KyvStateMachineBase* owner, std::shared_ptr<Record> config);

    int32_t init() override;
    // KYV_FAILED without wrapper; the translated frame-setup status when
    // frames are missing; a status of the adapter's prepareCaptureInfo (the
    // refocus image: KYV_NOT_READY when depth is wanted and no first input
    // frame is there to take the faces from); else the In parameters from the
    // record and the plug-in's prepare.
    int32_t prepare() override;
    // KYV_FAILED without wrapper; else the plug-in's translated status, the
    // tags written whatever it was.
    int32_t process() override;

    // The effect unchanged; 15 and above logged as invalid.
    static int32_t translateRenderEffects(Kyv_DepthParams_t::Depth_EffectType_e effect);
    // The record's maker-note tags: its four lens tags, after the calibration
    // tags of its text where the adapter writes them. 0.
    static int32_t setMetadataParams(const std::shared_ptr<Record>& config,
                                     const std::shared_ptr<KyvVendorData>& vendorData);

private:
    void initWrapper(const std::shared_ptr<const Record>& config, sp<In>& in, sp<Out>& out);
    uint8_t dumpInputs() const;
    // The four lens tags of the record.
    static void addLensTags(const Record& config, KyvVendorData& vendorData);
    // The debug line "<operation>: <step>" when the debug index is on.
    static void trace(const char* operation, const char* step);

    // Hooks (see above). The wrapper over mInterface; null when it cannot be made.
    sp<Wrapper> makePluginWrapper();
    // Construction, with an owner and depth enabled: more depth parameters.
    void initDepthExtra(const Record& config, typename In::DDM_depth_t& depth);
    // Construction, with a record: more In parameters.
    void initPluginParams(const Record& config, In& in);
    // Construction, with both parameter objects and the debug index on: the
    // In parameters' lines and two lines of the Out parameters.
    void logParams(const In& in, const Out& out);
    // prepare, before the depth parameters.
    void preparePluginParams(In& in);
    // prepare, depth enabled and the engine's configuration there: what the
    // capture gives the plug-in besides the frames. KYV_OK to go on.
    int32_t prepareCaptureInfo(const FrameList& inputs);
    // prepare, depth enabled: more depth parameters.
    void prepareDepthExtra(const Record& config, typename In::DDM_depth_t& depth);
};

}  // namespace kyv
