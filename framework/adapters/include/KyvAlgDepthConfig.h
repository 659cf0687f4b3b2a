// KyvAlgDepthConfig: the capture adapter of a dual-camera depth map and its render, shared by the depth-map and refocus-image adapters.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "KyvAlgConfig.h"
#include "KyvPixelFrameData.h"
#include "KyvVendorData.h"
#include "Kyv_DepthParams_t.h"
#include "StrongPointer.h"

namespace kyv {

// Computes a depth map from the primary (input) and auxiliary (alternate
// input) frames and renders an effect into a second output frame, through
// the plug-in's wrapper. The depth-render state machine fills this adapter's
// own copy of the configuration record (calibration text, crop texts, lens
// values, focus point) before the chain runs; prepare copies it into the In
// parameters. process also writes the record's maker-note tags into the
// adapter's vendor data. Runs on the thread of the state machine's algorithm
// chain.
//
// Each adapter names its configuration record (Record), declares its
// plug-in's In and Out parameters, interface and wrapper (in that order;
// their types are its own), takes a ConstructionKey as its constructor's
// first parameter and passes it on with its Identity, and overrides the
// hooks listed under "Hooks" below. Only create() holds a key, so an
// adapter is built only by create(), which runs the construction steps once
// the adapter is whole. The steps' lines carry the adapter's class name as
// their tag; the destructor drops the wrapper, with "~<class>: E"/"X" debug
// lines. Frames are selected as the base selects them.
class KyvAlgDepthConfig : public KyvAlgConfig<std::shared_ptr<Kyv_DepthParams_t>> {
public:
    // The adapter over config (its own copy; null builds an adapter without
    // plug-in) for owner, with its construction steps run: the record's
    // lines and initWrapper, makePluginWrapper, one more required output when
    // render is enabled, the vendor data. Snapshot management thread.
    template <typename Adapter>
    static sp<Adapter> create(KyvStateMachineBase* owner, std::shared_ptr<typename Adapter::Record> config);

    ~KyvAlgDepthConfig() override;

    // "init: E"; 0.
    int32_t init() override;
    // KYV_FAILED without wrapper; the translated frame-setup status when
    // frames are missing; a status of prepareCaptureInfo; else the In
    // parameters from the record and the plug-in's prepare.
    int32_t prepare() override;
    // KYV_FAILED (with an error line) without wrapper; else the plug-in's
    // translated status, the tags written whatever it was.
    int32_t process() override;

    std::shared_ptr<KyvVendorData> getVendorData() override { return mVendorData; }
    bool logActive() override;

protected:
    // An adapter's constructor takes one and hands it to this class's
    // constructor; code outside the adapters cannot name it, so it cannot
    // build an adapter past create().
    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };

    // What an adapter is called and how its steps log.
    struct Identity {
        Kyv_algorithms_e algorithm;
        const char* configName;
        const char* className;  // also its log tag
        int debugIndex;         // its algorithm debug index
        bool traceSteps;        // initWrapper, prepare and process log "E"/"X" too
    };

    KyvAlgDepthConfig(ConstructionKey key, KyvStateMachineBase* owner, std::shared_ptr<Kyv_DepthParams_t> config,
                      const Identity& identity);

    // The adapters' translateRenderEffects: the effect unchanged; 15 and
    // above logged as invalid under tag (both lines name
    // "translateRenderEffects").
    static int32_t checkRenderEffect(Kyv_DepthParams_t::Depth_EffectType_e effect, const char* tag);
    // The record's four lens tags (the tags of the adapters' setMetadataParams). 0.
    static int32_t addLensTags(const std::shared_ptr<Kyv_DepthParams_t>& config,
                               const std::shared_ptr<KyvVendorData>& vendorData);

    // With an engine and an owner, the depth and render parts' enable flags
    // from config and their instance ids from the owner's job id. Whether the
    // depth part is on.
    template <typename In>
    bool initParts(const Kyv_DepthParams_t& config, In& in);
    // prepare: the depth and render parts from config (the sensor name and
    // prepareCaptureInfo when depth is on and the engine has a
    // configuration). KYV_OK, or prepareCaptureInfo's status.
    template <typename In>
    int32_t prepareParts(const Kyv_DepthParams_t& config, const FrameList& inputs, In& in);
    // The depth map of a valid depth result of status 0; null otherwise.
    template <typename Out>
    static sp<KyvPixelFrameData> validDepthMap(const sp<Out>& out);

    // The debug line "<operation>: <step>" when the debug index is on.
    void trace(const char* operation, const char* step) const;
    const Identity mIdentity;

private:
    // The construction steps create() runs on the whole adapter.
    void construct();

    // ---- Hooks each adapter overrides (construction, prepare, process).
    // Construction, with a record: new In and Out objects filled from the adapter's record.
    virtual void initWrapper() = 0;
    // Construction: the parameters' debug lines, the interface and the wrapper (null when not made).
    virtual sp<KyvAlgorithmWrapperBase> makePluginWrapper() = 0;
    // prepare: the wrapper's frame setup with inputs, translated; a refusal logged.
    virtual int32_t setupFrames(const FrameList& inputs) = 0;
    // prepare, with a record: the In parameters from it (prepareParts and more). KYV_OK to go on.
    virtual int32_t prepareParams(const Kyv_DepthParams_t& config, const FrameList& inputs) = 0;
    // prepareParts, depth on and the engine configured: what else the plug-in needs. KYV_OK to go on.
    virtual int32_t prepareCaptureInfo(const FrameList& inputs);
    // process: the depth map of the Out parameters (validDepthMap).
    virtual sp<KyvPixelFrameData> depthMapResult() const = 0;
    // process: the record's maker-note tags into the vendor data (the adapter's setMetadataParams).
    virtual void writeMetadata(const std::shared_ptr<Kyv_DepthParams_t>& config) = 0;

    // The shared parts of initParts and prepareParts: the owner's job id
    // (false without engine or owner), the sensor name (false without
    // engine configuration), the dump flag of the inputs.
    bool ownerJobId(int32_t& jobId);
    bool engineSensorName(std::string& name);
    uint8_t dumpInputs() const;

    std::shared_ptr<KyvVendorData> mVendorData;
};

template <typename Adapter>
sp<Adapter> KyvAlgDepthConfig::create(KyvStateMachineBase* owner, std::shared_ptr<typename Adapter::Record> config) {
    static_assert(std::is_base_of_v<KyvAlgDepthConfig, Adapter>, "create builds depth adapters");
    sp<Adapter> adapter = sp<Adapter>::make(ConstructionKey(), owner, std::move(config));
    static_cast<KyvAlgDepthConfig&>(*adapter).construct();
    return adapter;
}

template <typename In>
bool KyvAlgDepthConfig::initParts(const Kyv_DepthParams_t& config, In& in) {
    int32_t jobId = 0;
    if (!ownerJobId(jobId)) return false;
    in.depthParams.enable = config.depthParam.depthEnable ? 1 : 0;
    if (in.depthParams.enable) in.depthParams.instanceId = jobId;
    in.renderParams.enable = config.renderEnable.load() ? 1 : 0;
    if (in.renderParams.enable) in.renderParams.instanceId = jobId;
    return in.depthParams.enable != 0;
}

template <typename In>
int32_t KyvAlgDepthConfig::prepareParts(const Kyv_DepthParams_t& config, const FrameList& inputs, In& in) {
    auto& depth = in.depthParams;
    if (config.depthParam.depthEnable) {
        const kyv_depth_param_t& record = config.depthParam;
        depth.enable = 1;
        depth.focalLengthPrimaryCamera = record.focalLengthPrimaryCamera;
        if (engineSensorName(depth.sensorName)) {
            const int32_t status = prepareCaptureInfo(inputs);
            if (status != KYV_OK) return status;
        }
        depth.sensorConfiguration = record.sensorConfiguration;
        depth.depthMode = record.depthMode;
        depth.calibrationData = record.otpCalibration;
        depth.scaleCropRotationDataPrimaryCamera = record.scaleCropRotationDataPrimaryCamera;
        depth.scaleCropRotationDataAuxiliaryCamera = record.scaleCropRotationDataAuxiliaryCamera;
        depth.dumpEnable = dumpInputs();
    } else {
        depth.enable = 0;
    }
    auto& render = in.renderParams;
    if (config.renderEnable.load()) {
        render.enable = 1;
        render.effectType = checkRenderEffect(
                static_cast<Kyv_DepthParams_t::Depth_EffectType_e>(config.renderType.load()), mIdentity.className);
        render.intensity = config.intensity.load();
        render.brightness = config.brightness;
        render.focusPoint[0] = config.focusBlock[0];
        render.focusPoint[1] = config.focusBlock[1];
        render.focusReference[0] = config.focusBlock[2];
        render.focusReference[1] = config.focusBlock[3];
        render.focusExtra[0] = config.focusBlock[4];
        render.focusExtra[1] = config.focusBlock[5];
        render.removeBGinOrg = config.removeBGinOrg.load() ? 1 : 0;
        render.dumpEnable = dumpInputs();
    } else {
        render.enable = 0;
    }
    return KYV_OK;
}

template <typename Out>
sp<KyvPixelFrameData> KyvAlgDepthConfig::validDepthMap(const sp<Out>& out) {
    if (out == nullptr || !out->depth.valid || out->depth.status != 0) return nullptr;
    return out->depth.depthMap;
}

}  // namespace kyv
