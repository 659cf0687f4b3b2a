// KyvQuorinRTBokehWrapper: the real-time preview bokeh's wrapper (preview algorithm 29) over its engine.
#pragma once

#include <cstdint>

#include "KyvAlgExport.h"
#include "KyvAlgorithmWrapper.h"
#include "KyvQuorinRTBokehParams.h"

namespace kyv {

using KyvQuorinRTBokehInterface = KyvAlgorithmInterface<KyvQuorinRTBokehInParams, KyvQuorinRTBokehOutParams>;

class KyvRTBokeh;

// Per preview frame pair (colour as input, mono as aux input, the render
// frame as output) the adapter refreshes the In parameters and calls
// prepare and process on the preview thread. The active-frame-processing
// flag tells the owner whether the render frame holds a rendered image.
// Destroying the wrapper stops the engine's threads.
class KYV_ALG_EXPORT KyvQuorinRTBokehWrapper
        : public KyvAlgorithmWrapper<KyvQuorinRTBokehInParams, KyvQuorinRTBokehOutParams> {
public:
    KyvQuorinRTBokehWrapper(KyvAlgWrapperParent* parent, sp<KyvQuorinRTBokehInterface> interface);
    ~KyvQuorinRTBokehWrapper() override;

    // 0 (ready, or not enabled), 1 (no engine), 6 (the engine's init failed).
    Kyv_algStatus_t prepare() override;
    // 0 (done, waiting or not enabled), 1 (no engine), 2 (engine failure), 5
    // (too few frames).
    Kyv_algStatus_t process() override;

    // The configured blur level: entry L (from 1) of
    // "bokeh-blur-level-mapping" for the current level L, clamped to the
    // table; 0 (no bokeh) for an empty table or no configuration.
    static float blurLevel(const Kyv_RtBokeh_Config_t* config);

    const sp<KyvRTBokeh>& engine() const { return mAlgorithm; }

private:
    std::shared_ptr<const Kyv_RtBokeh_Config_t> config() const;

    sp<KyvRTBokeh> mAlgorithm;
};

}  // namespace kyv
