// KyvMorphoHDRWrapper: the HDR plug-in's wrapper (algorithm 3) over the easy-HDR engine.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "KyvAlgExport.h"
#include "KyvAlgorithmWrapper.h"
#include "KyvHDRParams.h"
#include "Kyv_Morpho_HDR_t.h"
#include "morpho_easy_hdr.h"

namespace kyv {

using KyvHDRInterface = KyvAlgorithmInterface<KyvHDRInParams, KyvHDROutParams>;

// Merges three bracketed NV12 (or NV21) frames into the first output frame
// with the easy-HDR engine. The HDR adapter makes it on a snapshot-process
// thread and calls, on that thread: setupInputOutputFrames, the frame
// records into mInputFramesData, prepare (engine set up in a scratch buffer
// of the size the engine asks for, per-frame values into the Out
// parameters), process (the merge; status, merge result and time into the
// Out parameters), then getLuma / getYHistCovariance for the maker notes.
// cancelAsync may come from any other thread: during the merge it suspends
// the engine, and process returns 3.
class KYV_ALG_EXPORT KyvMorphoHDRWrapper : public KyvAlgorithmWrapper<KyvHDRInParams, KyvHDROutParams> {
public:
    static const uint32_t algorithmID;
    static const char* const algorithmName;
    static const char* const algorithmVersion;
    static constexpr int32_t kDebugIndex = 16;

    KyvMorphoHDRWrapper(KyvAlgWrapperParent* parent, sp<KyvHDRInterface> interface);
    // Finalises an engine that prepare set up and process did not end.
    ~KyvMorphoHDRWrapper() override;

    Kyv_algStatus_t prepare() override;
    Kyv_algStatus_t process() override;
    std::shared_ptr<KyvVendorData> getVendorData() override;
    // 1 "Merge: ALIGNMENT_FAILURE", 2 "Merge: EXP_ESTIMATION_FAILURE",
    // 4 "Merge: MOSTLY_GHOST", 32 "Merge: POSSIBLE_HALO",
    // 0x80000000 "Merge: ERROR_INTERNAL", anything else "Merge: SUCCESS".
    const char* translateAlgSpecificStatus(uint32_t status) override;
    // The engine's result texts ("AlgResult: ..."), "AlgResult: N/A" else.
    const char* translateAlgSpecificError(uint32_t code) override;
    // Called by cancelAsync during the merge: suspends the engine.
    void abortProcessing() override;
    virtual int32_t getMemRequired();

    // "( <frame number> ) <value>; " for each of the three frames, with the
    // luma mean or the luma-histogram covariance.
    std::string getLuma() const;
    std::string getYHistCovariance() const;
    // The Out parameters' merge result.
    int32_t getAlgorithmResult() const;

    // Releases the scratch buffer.
    void cleanup();
    // Ends the engine context when one is set up.
    void finalizeMorpho();

private:
    Kyv_algStatus_t configure();
    // The prepare steps after the engine is set up; finalises on failure.
    Kyv_algStatus_t setUpEngine();
    void fillImage(const sp<KyvPixelFrameData>& frame, morpho_ImageDataEx& image);
    // Release and finalise, then KYV_ALG_CANCELLED after the cancel line.
    Kyv_algStatus_t cancelled(const char* operation, bool release);

    sp<KyvHDRInterface> mHdrInterface;
    morpho_EasyHDR mContext{};
    bool mEngineReady = false;  // mContext initialised and not yet finalised
    morpho_ImageDataEx mInputImages[3]{};
    morpho_ImageDataEx mOutputImage{};
    int32_t mScratchSize = 0;
    sp<KyvAdvBuffer> mScratch;
    const char* mFormat = nullptr;
    std::shared_ptr<const Kyv_Morpho_HDR_t> mConfig;
};

}  // namespace kyv
