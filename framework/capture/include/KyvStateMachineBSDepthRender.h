// KyvStateMachineBSDepthRender, KyvStateMachineBSZslDepthRender: the depth captures whose chain holds the BS depth effect (algorithm 16).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "KyvStateMachineDepthRender.h"
#include "KyvStateMachineZslDepthRender.h"
#include "Kyv_BSDepthEffectConfig_t.h"

namespace kyv {

// What a BS variant replaces of its depth-render state machine: it binds the
// depth-effect adapter and its own copy of the BS record, fills that record
// with the raw calibration bytes, device orientation, bokeh level and touch
// point, takes the cancel flag from it and makes the items from the
// adapter's results ("BS Bokeh", intensity the f-number). Filters,
// processing and reprocess filters are Base's. Threads as Base.
template <typename Base>
class KyvStateMachineBSDepthVariant : public Base {
public:
    using typename Base::AlgParamsList;
    KyvStateMachineBSDepthVariant(int32_t instance, KyvSequence* sequence, const AlgParamsList& algorithms);
    KyvStateMachineBSDepthVariant(int32_t instance, KyvSequence* sequence);
    ~KyvStateMachineBSDepthVariant() override;

    // Base's preparation with the depth-effect adapter bound; KYV_FAILED
    // without it.
    int32_t prepareStateMachine() override;
    sp<KyvAlgConfigBase> setUpAlg() override;
    bool processSensorCalib(std::vector<sp<KyvFrameData_t>>& frames) override;
    bool configureRenderParameters(std::vector<sp<KyvFrameData_t>>& frames) override;
    bool cancelDepth() override;
    void getAlgResults(const sp<KyvAlgConfigBase>& adapter) override;
    using Base::getAlgResults;

    const std::shared_ptr<Kyv_BSDepthEffectConfig_t>& getBSDepthConfig() const { return mBSDepthConfig; }

protected:
    const char* depthTag() const override;

private:
    std::shared_ptr<Kyv_BSDepthEffectConfig_t> mBSDepthConfig;
    sp<KyvAlgConfigBase> mBSDepthAlg;
};

// Feature 14 with the BS depth effect.
class KyvStateMachineBSDepthRender : public KyvStateMachineBSDepthVariant<KyvStateMachineDepthRender> {
public:
    using KyvStateMachineBSDepthVariant::KyvStateMachineBSDepthVariant;
};

// Feature 22 with the BS depth effect.
class KyvStateMachineBSZslDepthRender : public KyvStateMachineBSDepthVariant<KyvStateMachineZslDepthRender> {
public:
    using KyvStateMachineBSDepthVariant::KyvStateMachineBSDepthVariant;
};

}  // namespace kyv
