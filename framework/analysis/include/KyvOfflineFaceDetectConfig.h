// KyvOfflineFaceDetectConfig: the offline face-detection adapter (algorithm 37): one run of the plug-in on given frames.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "KyvAnalysisAlgConfig.h"
#include "KyvFaceDetectOffline2Params.h"
#include "KyvFaceDetectOffline2Wrapper.h"
#include "KyvPixelFrameData.h"
#include "Kyv_OfflineFaceDetectConfig_Vndr1_t.h"
#include "Kyv_OfflineFaceDetectResults_Vndr1_t.h"
#include "StrongPointer.h"

namespace kyv {

class KyvStateMachineBase;

// Built per request (KyvOfflineFaceDetectOnDemand) with the frames to search,
// run once on the caller's thread (init, prepare, process, updateResults)
// and dropped; its results object holds the faces in the frames' pixels.
class KyvOfflineFaceDetectConfig
        : public KyvAnalysisAlgConfig<std::shared_ptr<const Kyv_OfflineFaceDetectConfig_Vndr1_t>,
                                      std::shared_ptr<Kyv_OfflineFaceDetectResults_Vndr1_t>> {
public:
    using Interface = KyvFaceDetectOffline2Wrapper::Interface;

    // stateMachine: borrowed, may be null (the on-demand path has none).
    KyvOfflineFaceDetectConfig(KyvStateMachineBase* stateMachine,
                               std::shared_ptr<const Kyv_OfflineFaceDetectConfig_Vndr1_t> config,
                               const std::vector<sp<KyvPixelFrameData>>& frames);
    ~KyvOfflineFaceDetectConfig() override;

    // Creates both parameter objects and fills the input from config.
    void initWrapper(const std::shared_ptr<const Kyv_OfflineFaceDetectConfig_Vndr1_t>& config,
                     sp<KyvFaceDetectOffline2InputParams>& in, sp<KyvFaceDetectOffline2Results>& out);
    // The seven values, one for one; "%s: Invalid parameters" when either is missing.
    static void translateInput(const std::shared_ptr<const Kyv_OfflineFaceDetectConfig_Vndr1_t>& config,
                               const sp<KyvFaceDetectOffline2InputParams>& in);

    int32_t init() override;
    // 0 without a wrapper; KYV_FAILED with fewer frames than the wrapper needs;
    // otherwise the wrapper's prepare, translated.
    int32_t prepare() override;
    int32_t process() override;
    std::shared_ptr<KyvVendorData> getVendorData() override { return nullptr; }
    bool logActive() override;
    // The state machine the run was built for; null on the on-demand path.
    KyvStateMachineBase* getStateMachine() const { return mStateMachine; }

protected:
    const char* logTag() const override { return "KyvOfflineFaceDetectConfig"; }
    bool hasWrapperOutput() const override { return mOutParams != nullptr; }
    // Valid flag of the output; its faces appended to the results' list.
    void translateResults(Kyv_OfflineFaceDetectResults_Vndr1_t& results) override;

private:
    sp<Interface> mInterface;
    sp<KyvFaceDetectOffline2InputParams> mInParams;
    sp<KyvFaceDetectOffline2Results> mOutParams;
    KyvStateMachineBase* const mStateMachine;  // borrowed, may be null
    const std::vector<sp<KyvPixelFrameData>> mFrames;
    sp<KyvFaceDetectOffline2Wrapper> mWrapper;  // also held as mAlgWrapper
};

}  // namespace kyv
