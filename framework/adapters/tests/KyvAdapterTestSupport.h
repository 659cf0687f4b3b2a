// Adapter test support: an adapter over the test merge plug-in (opened by file name) and a state machine whose capture manager knows an engine.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "KyvAlgConfig.h"
#include "KyvAlgOwnerIntf.h"
#include "KyvAlgParametersBase.h"
#include "KyvCameraMetadata.h"
#include "KyvCameraTags.h"
#include "KyvCaptureTestSupport.h"
#include "KyvEngine.h"
#include "KyvFrameData.h"
#include "KyvLibLoader.h"
#include "KyvRect.h"
#include "KyvRequestFilterBase.h"
#include "KyvTestMergeWrapper.h"
#include "Kyv_request_t.h"

namespace kyv {
namespace test {

// Loads the test merge plug-in the way the plug-ins opened by file name are loaded.
inline int32_t kyvTestMergeLoader(KyvTestMergeFunctionTable_t* table) {
    constexpr const char* kTag = "KyvTestMergeConfig";
    void* handle = KyvLibLoader::openLibrary(kTag, __func__, KYV_TEST_MERGE_PLUGIN);
    if (handle == nullptr) return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    if (!KyvLibLoader::loadSymbol(kTag, __func__, handle, "makeKyvTestMergeWrapper", table->makeKyvTestMergeWrapper)) {
        return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    }
    KyvLibLoader::logLoadSuccess(kTag, __func__, KYV_TEST_MERGE_PLUGIN);
    return KyvLibLoader::KYV_LIB_LOAD_OK;
}

using KyvTestMergeLib = KyvLibLoader::KyvLibContainer<KyvTestMergeFunctionTable_t, &kyvTestMergeLoader>;

// A capture adapter over the test merge plug-in, built by the construction
// sequence every adapter follows: template, own members cleared, parameter
// objects (with a configuration), interface (with both), wrapper (with the
// interface and the loaded plug-in), the wrapper's counts.
class KyvTestMergeConfig : public KyvAlgConfig<std::shared_ptr<const KyvAlgParametersBase>> {
public:
    KyvTestMergeConfig(KyvStateMachineBase* owner, std::shared_ptr<const KyvAlgParametersBase> config,
                       const char* name = "KyvTestMergeConfig", const char* version = "01.00.000")
        : KyvAlgConfig(owner, KYV_ALGO_PHOTO_SOLID, name, version, std::move(config)) {
        if (mAlgParams == nullptr) return;
        mInParams = sp<KyvTestMergeInParams>::make();
        mInParams->config = mAlgParams;
        mOutParams = sp<KyvTestMergeOutParams>::make();
        mInterface = sp<KyvTestMergeInterface>::make(mAlgParams->algorithmId, "KyvTestMergeInterface", "01.00.000",
                                                     mInParams, mOutParams);
        KyvTestMergeFunctionTable_t* table = KyvTestMergeLib::get();
        if (table == nullptr) return;
        mWrapper = table->makeKyvTestMergeWrapper(this, mInterface);
        attachWrapper(mWrapper);
    }

    int32_t init() override {
        if (mWrapper == nullptr) return KYV_FAILED;
        return KyvAlgorithmWrapperBase::translateAlgResult(mWrapper->init());
    }
    int32_t prepare() override {
        if (mWrapper == nullptr) return KYV_FAILED;
        const int32_t status = setupWrapperFrames(*mWrapper, "KyvTestMergeConfig", "prepare");
        if (status != KYV_OK) return status;
        return KyvAlgorithmWrapperBase::translateAlgResult(mWrapper->prepare());
    }
    int32_t process() override {
        if (mWrapper == nullptr) return KYV_FAILED;
        return processWrapper(mWrapper.get());
    }
    void cancelAsync(bool wait) override {
        cancelWithWrapper(mWrapper, wait, CancelScope::AdapterAndWrapper);
    }
    bool logActive() override { return false; }

    sp<KyvTestMergeInParams> mInParams;
    sp<KyvTestMergeOutParams> mOutParams;
    sp<KyvTestMergeInterface> mInterface;
    // Typed as the plug-in's wrapper template: the module's own class is known to it alone.
    sp<KyvAlgorithmWrapper<KyvTestMergeInParams, KyvTestMergeOutParams>> mWrapper;
};

// An owner other than a state machine (the preview pipeline's place): it
// hands its adapters the engine it was given.
class TestAlgOwner : public KyvAlgOwnerIntf {
public:
    explicit TestAlgOwner(KyvEngine* engine) : mEngine(engine) {}
    KyvEngine* getEngine() override { return mEngine; }

private:
    KyvEngine* const mEngine;
};

// A frame record of camera "0" at timestamp holding a capture result of
// that camera (the key stream of the simulated host's session), with every
// processed-event bit of a key-stream result: the faces as the Android tags
// carry them (rectangles from left, top, right, bottom in active-array
// pixels; scores 90; ids from 1), the crop region when crop has a width, and
// the lens focus distance.
inline sp<KyvFrameData> keyResultRecord(int64_t timestamp, const std::vector<Kyv_Rect_t>& faces,
                                        const Kyv_Rect_t& crop, float focus) {
    auto result = std::make_shared<KyvCameraMetadata>();
    result->update<uint8_t>(ANDROID_STATISTICS_FACE_DETECT_MODE, {1});
    std::vector<int32_t> rects;
    std::vector<uint8_t> scores;
    std::vector<int32_t> ids;
    for (const Kyv_Rect_t& face : faces) {
        rects.insert(rects.end(), {face.left, face.top, face.right, face.bottom});
        scores.push_back(90);
        ids.push_back(static_cast<int32_t>(ids.size()) + 1);
    }
    if (!faces.empty()) {
        result->update<int32_t>(ANDROID_STATISTICS_FACE_RECTANGLES, rects);
        result->update<uint8_t>(ANDROID_STATISTICS_FACE_SCORES, scores);
        result->update<int32_t>(ANDROID_STATISTICS_FACE_IDS, ids);
    }
    if (crop.width > 0) {
        result->update<int32_t>(ANDROID_SCALER_CROP_REGION, {crop.left, crop.top, crop.width, crop.height});
    }
    result->update<float>(ANDROID_LENS_FOCUS_DISTANCE, {focus});
    auto record = sp<KyvFrameData>::make("0");
    record->getData()->mTimestamp.store(timestamp);
    record->getData()->mCaptureResults.set("0", result);
    record->setProcessedEvents(KYV_FRAME_EVENT_KEY_RESULT);
    return record;
}

// A capture manager that hands its state machines' adapters an engine.
class EngineCaptureManager : public FakeCaptureManager {
public:
    explicit EngineCaptureManager(KyvEngine* engine) : mEngine(engine) {}
    std::shared_ptr<KyvConfig> getConfig() override { return mEngine != nullptr ? mEngine->getConfig() : nullptr; }
    KyvEngine* getEngine() override { return mEngine; }

private:
    KyvEngine* const mEngine;
};

// One job of one state machine, owned together: capture manager, sequence, state machine.
struct TestCapture {
    explicit TestCapture(KyvEngine* engine, uint32_t jobId = 0x12345678) : manager(engine) {
        Kyv_sequenceParams_t params;
        params.jobId = jobId;
        sequence = sp<KyvSequence>::make(&manager, params, 1);
        stateMachine = sp<TestStateMachine>::make(1, sequence.get());
    }

    EngineCaptureManager manager;
    sp<KyvSequence> sequence;
    sp<TestStateMachine> stateMachine;
};

// A state machine whose chain is built from an algorithm list by the
// capture factory while it prepares, with one request filter.
class ChainStateMachine : public KyvStateMachineBase {
public:
    ChainStateMachine(int32_t instance, KyvSequence* sequence, const AlgParamsList& algParams,
                      Kyv_BgProcessTarget_e target)
        : KyvStateMachineBase(1, instance, sequence, "Chain-State-Machine", "01.00.000", algParams) {
        setBgProcess(target, 0);
    }

    void prepareRequestFilters() override {
        auto filter = sp<KyvRequestFilterBase>::make(1);
        auto request = sp<Kyv_request_t>::make();
        request->valid = true;
        request->numFrame = 1;
        request->cameraId = "0";
        filter->addRequest(request);
        addRequestFilter(filter);
    }
};

// One job of a chain state machine: capture manager, sequence, state machine.
struct ChainCapture {
    ChainCapture(KyvEngine* engine, const KyvStateMachineBase::AlgParamsList& algParams,
                 Kyv_BgProcessTarget_e target = KYV_BG_PROCESS_NORMAL)
        : manager(engine) {
        Kyv_sequenceParams_t params;
        params.jobId = 0x00050000 | 0x4321;
        sequence = sp<KyvSequence>::make(&manager, params, 1);
        stateMachine = sp<ChainStateMachine>::make(1, sequence.get(), algParams, target);
    }

    // The adapter of algorithm id in the prepared chain, as its class; null
    // when the chain has none of that class.
    template <typename Adapter>
    sp<Adapter> adapter(uint32_t id) const {
        const sp<KyvAlgConfigBase> found = stateMachine->findAlgorithmConfig(id);
        return dynamic_cast<Adapter*>(found.get()) != nullptr ? found.template cast<Adapter>() : nullptr;
    }

    EngineCaptureManager manager;
    sp<KyvSequence> sequence;
    sp<ChainStateMachine> stateMachine;
};

}  // namespace test
}  // namespace kyv
