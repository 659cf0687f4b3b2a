// KyvAlgMorphoSuperResolutionConfig: the capture adapter of super resolution (algorithm 14) over the linked Morpho super-resolution plug-in.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "KyvAlgConfig.h"
#include "KyvMorphoSRSharpnessCalculatorWrapper.h"
#include "KyvMorphoSRWrapper.h"
#include "KyvSuperResolutionParams.h"
#include "Kyv_SRConfig_t.h"
#include "StrongPointer.h"

namespace kyv {

class KyvPixelFrameData;

// Merges a burst of frames of one zoomed scene into one sharper image with
// KyvMorphoSRWrapper. While its state machine still collects frames it
// scores candidate frames with the plug-in library's sharpness calculator
// and keeps the table of scores the request filter builds; before the merge
// (and when a background job description is written) it fills the In
// parameters with the burst's exposure and the region-of-interest centre
// mapped from the capture's crop region. It hands on no vendor data (the
// template's answer: its wrapper is not the template's).
//
// Threads: calcSharpness on the ring buffer thread during collection;
// setSharpnessScores on the snapshot management thread; init, prepare and
// process on the thread that runs the chain; buildAlgoParametersToJMS on the
// transfer thread; cancelAsync from any thread. mCalculatorLock (a leaf
// lock) guards the calculator reference, which prepare drops while the ring
// may still score a late frame.
class KyvAlgMorphoSuperResolutionConfig : public KyvAlgConfig<std::shared_ptr<const Kyv_SRConfig_t>> {
public:
    static constexpr int kDebugIndex = KyvMorphoSRWrapper::kDebugIndex;
    using ScoreMap = std::unordered_map<int64_t, double>;

    KyvAlgMorphoSuperResolutionConfig(KyvStateMachineBase* owner, std::shared_ptr<const Kyv_SRConfig_t> config);
    ~KyvAlgMorphoSuperResolutionConfig() override;

    // 0 once the engine library is loaded; 4 when it cannot be.
    int32_t init() override;
    // Ends the sharpness phase (the calculator goes); 0 without wrapper; the
    // translated frame-setup status when the plug-in lacks frames; else the
    // translated status of the plug-in's prepare.
    int32_t prepare() override;
    // The translated status of the merge; 0 without wrapper.
    int32_t process() override;
    void cancelAsync(bool wait) override;
    bool logActive() override;
    // The refreshed In parameters; 8 without them.
    int32_t buildAlgoParametersToJMS(Allocator& allocator, rapidjson::Value& parameters) override;

    // Fresh In and Out objects with the configuration's settings.
    void initWrapper(const std::shared_ptr<const Kyv_SRConfig_t>& config, sp<KyvSuperResolutionInParams>& in,
                     sp<KyvSuperResolutionOutParams>& out);
    // Centre of the region of interest in pixels of the first input frame:
    // the capture's snapshot crop region mapped through its active array
    // region, else the frame's centre; (0, 0) without an input frame.
    void getRoiCenter(int32_t& x, int32_t& y);
    // The frame's sharpness: 0 with sharpness set; 4 without the engine
    // library; 11 without a calculator (none made, or prepare dropped it)
    // or for a null frame; KYV_FAILED when the engine fails.
    int32_t calcSharpness(const sp<KyvPixelFrameData>& frame, double& sharpness);
    // The In score map becomes scores (empty: none); nothing without In.
    void setSharpnessScores(std::shared_ptr<ScoreMap> scores);

    // The configuration record; empty without one.
    std::shared_ptr<const Kyv_SRConfig_t> getSRConfig() const { return mAlgParams; }
    const sp<KyvSuperResolutionInParams>& getInParams() const { return mInParams; }
    const sp<KyvMorphoSRWrapper>& getWrapper() const { return mWrapper; }
    bool hasSharpnessCalculator() const;

private:
    // Exposure of the burst from the owner and the region centre into In.
    void refreshInParams();

    sp<KyvSuperResolutionInParams> mInParams;
    sp<KyvSuperResolutionOutParams> mOutParams;
    sp<KyvSuperResolutionInterface> mInterface;
    sp<KyvMorphoSRWrapper> mWrapper;
    mutable std::mutex mCalculatorLock;
    sp<KyvMorphoSRSharpnessCalculatorWrapper> mCalculator;  // guarded by mCalculatorLock
};

}  // namespace kyv
