// KyvMorphoRefinerConfig: the capture adapter of the image-refiner engine (algorithms 23 and 24) over its library's function table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "KyvAdvBuffer.h"
#include "KyvAlgConfigBase.h"
#include "KyvAlgStatusMeta.h"
#include "KyvPixelFrameData.h"
#include "Kyv_Morpho_Refiner_t.h"
#include "MorphoRefineFunctionTable.h"
#include "StrongPointer.h"

namespace kyv {

// Multi-frame noise reduction (after the stabilised merge, 24) or exposure
// fusion (after the HDR merge, 23) of the capture's input frames into its
// first output frame, by calling libmorpho_image_refiner directly. init
// initialises an engine in working memory sized by the engine and applies
// the configuration's runtime parameters; prepare hands over the output and
// every input frame in place with its exposure time and ISO; process merges.
// The engine is finalised with the adapter when it was initialised. Built by
// the capture factory for records 23 and 24 alike (algorithm id 23); every
// call runs on the snapshot-process thread of the owning state machine.
//
// Statuses: 0; KYV_NO_MEMORY working memory or initialisation failed;
// KYV_LIBRARY_MISSING the library is missing; KYV_FAILED a vendor call failed
// (its result recorded) or the engine is not initialised; 11 no output frame or
// no input record (answered only, not recorded); 12 no init parameters.
class KyvMorphoRefinerConfig : public KyvAlgConfigBase {
public:
    static constexpr int kDebugIndex = 16;

    KyvMorphoRefinerConfig(KyvStateMachineBase* owner, std::shared_ptr<const Kyv_Morpho_Refiner_t> config);
    // The same over a table of the caller's (kept, must outlive the
    // adapter); null stands for a library that could not be loaded.
    KyvMorphoRefinerConfig(KyvStateMachineBase* owner, std::shared_ptr<const Kyv_Morpho_Refiner_t> config,
                           const MorphoRefineFunctionTable* table);
    ~KyvMorphoRefinerConfig() override;

    int32_t init() override;
    int32_t prepare() override;
    // A merge that reports a non-zero status through a successful call is a
    // warning: 0, the status recorded.
    int32_t process() override;
    // Nothing to do: 3.
    int32_t processDoSnapshot(const Kyv_eventStamp_t& event) override;
    int32_t processCancelSnapshot(const Kyv_eventStamp_t& event) override;
    // Status name, merge status, last vendor result, adapter result, frames
    // added and frames given (the record's last two places). 1 (filled): the
    // state machine adds the record to the capture's status text.
    int32_t getAlgStatusMeta(Kyv_AlgStatusMeta_t& meta) override;

    // Applies the configuration's runtime parameters in their fixed order;
    // false once a setter fails (the later ones are not applied). Absent or
    // unreadable keys are skipped.
    bool setRuntimeParamToMorpho();
    // Records status as the adapter result, mergeStatus and vendorResult
    // (each unless -1) and returns status.
    int32_t returnAndRecordError(int32_t status, int32_t mergeStatus, int32_t vendorResult);

    // The engine's record of frame: zero-filled, then size, luma and chroma
    // addresses and pitches. False (logged) without frame or planes.
    static bool toMorphoFrameEx(const sp<KyvPixelFrameData>& frame, morpho_ImageDataEx& image);

private:
    struct EngineBlock {
        morpho_ImageRefiner engine{};
        morpho_ImageRefiner_InitParam initParams{};
        int64_t workSize = 0;
        bool initialised = false;
    };
    // The table, loading the library on first need; null when missing.
    const MorphoRefineFunctionTable* table();

    std::unique_ptr<EngineBlock> mEngineBlock;
    const std::shared_ptr<const Kyv_Morpho_Refiner_t> mConfig;
    sp<KyvAdvBuffer> mScratch;
    const std::string mStatusName;
    int32_t mMergeStatus = 0;
    int32_t mLastVendorResult = 0;
    int32_t mResult = 0;
    int32_t mFramesAdded = 0;
    int32_t mFramesGiven = 0;
    const bool mTableGiven;
    const MorphoRefineFunctionTable* mTable = nullptr;
};

}  // namespace kyv
