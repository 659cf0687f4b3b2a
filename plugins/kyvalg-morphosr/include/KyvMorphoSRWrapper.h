// KyvMorphoSRWrapper: the super-resolution plug-in's wrapper (algorithm 14) over the engine library opened by name.
#pragma once

#include <cstdint>
#include <memory>

#include "KyvAdvBuffer.h"
#include "KyvAlgExport.h"
#include "KyvAlgorithmWrapper.h"
#include "KyvMorphoSuperResolutionMetaBlock.h"
#include "KyvProfiler.h"
#include "KyvSuperResolutionParams.h"
#include "morpho_super_resolution.h"

namespace kyv {

using KyvSuperResolutionInterface = KyvAlgorithmInterface<KyvSuperResolutionInParams, KyvSuperResolutionOutParams>;

// Merges a burst of NV12 (or NV21) frames of one zoomed scene into the first
// output frame, of the inputs' size. The super-resolution adapter (or the
// background engine) makes it and calls, on one processing thread:
// setupInputOutputFrames, prepare (engine set up for the burst, parameters
// recommended for zoom, ISO and exposure, the In unsharp factor and region
// centre applied), process (frames added sharpest first by the In score
// map, each input released as soon as the engine has consumed it, the
// merge taken, the super-resolution block built) and getVendorData.
// cancelAsync may come from any other thread: a running engine call stops
// with the engine's cancelled code and process returns 3.
class KYV_ALG_EXPORT KyvMorphoSRWrapper
    : public KyvAlgorithmWrapper<KyvSuperResolutionInParams, KyvSuperResolutionOutParams> {
public:
    static const uint32_t algorithmID;
    static const char* const algorithmName;
    static const char* const algorithmVersion;
    static const char* const interfaceName;
    static const char* const interfaceVersion;
    // Index of the detail logs in gKyvAlgorithmDebugFlags.
    static constexpr int32_t kDebugIndex = 21;
    // The engine's result of a call stopped by _cancel.
    static constexpr int32_t kEngineCanceled = MORPHO_SR_CANCELED;

    KyvMorphoSRWrapper(KyvAlgWrapperParent* parent, sp<KyvSuperResolutionInterface> interface);
    ~KyvMorphoSRWrapper() override;

    Kyv_algStatus_t prepare() override;
    Kyv_algStatus_t process() override;
    // The block of the last successful run, or null ("%s: mMetablock is null").
    std::shared_ptr<KyvVendorData> getVendorData() override;
    const char* translateAlgSpecificError(uint32_t code) override;
    // Under the template's processing lock: asks the engine to stop.
    void abortProcessing() override;
    virtual int32_t getMemRequired() { return 0; }

    // 0; 2 when the engine cannot serve the sizes; 4 without memory.
    int32_t configure(int32_t mergeNum, float scale, int32_t inWidth, int32_t inHeight, int32_t outWidth,
                      int32_t outHeight, int32_t colorSpace);
    // Finalises a set-up engine, releases the scratch buffer.
    void cleanup();
    // The engine's input-completed callback: drops the input list's
    // reference to the frame whose planes the image shows.
    static int32_t onImageProcessedEx(morpho_ImageDataEx* image, void* wrapper);

    // Engine states.
    enum EngineState : int32_t {
        ENGINE_NONE = 0,
        ENGINE_INITIALIZED = 1,
        ENGINE_STARTED = 2,
        ENGINE_ADDING = 3,
        ENGINE_OUTPUT = 4,
    };
    int32_t getEngineState() const { return mEngineState; }
    // The processing thread: the current block, null before a successful run.
    std::shared_ptr<const KyvMorphoSuperResolutionMetaBlock> getMetablock() const { return mMetablock; }

private:
    // Before a long engine call: false (after cleanup) when a cancel came first.
    bool beginProcessing();
    // After it: 3 (after cleanup and the duration line) when the engine
    // reports it stopped on a cancel, else 0.
    Kyv_algStatus_t endProcessing(int32_t vendorResult);
    Kyv_algStatus_t cancelled(const char* operation);
    // The end of every run that was not cancelled: cleanup and the status.
    Kyv_algStatus_t finish();
    void createMetaBlock();

    int32_t mScratchSize = 0;
    int32_t mEngineState = ENGINE_NONE;
    sp<KyvSuperResolutionInterface> mSRInterface;
    sp<KyvAdvBuffer> mScratch;
    sp<KyvSuperResolutionInParams> mIn;
    sp<KyvSuperResolutionOutParams> mOut;
    std::unique_ptr<morpho_SuperResolution2> mContext;
    std::shared_ptr<KyvMorphoSuperResolutionMetaBlock> mMetablock;
    METABLOCK_MORPHO_SR_CONFIG_V1 mMetablockImage{};
    const char* mFormat = nullptr;
    KyvProfiler mProfiler;
};

}  // namespace kyv
