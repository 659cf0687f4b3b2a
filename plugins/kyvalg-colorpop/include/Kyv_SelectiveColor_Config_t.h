// Kyv_SelectiveColor_Config_t: configuration of selective colour ("selective-color", algorithms 12 and 28).
#pragma once

#include <cstdint>
#include <memory>

#include <rapidjson/fwd.h>

#include "KyvAlgExport.h"
#include "KyvAlgParametersBase.h"
#include "KyvCopyableAtomic.h"
#include "KyvModes.h"

namespace kyv {

// Made by parseJson on the loading thread and shared as a constant record.
// The colour block (threshold and selected colour) and the user mode change
// at run time through the update operations, from the event thread, while
// the plug-in reads them on the preview thread: they are atomics.
class KYV_ALG_EXPORT Kyv_SelectiveColor_Config_t : public KyvAlgParametersBase {
public:
    explicit Kyv_SelectiveColor_Config_t(Kyv_algorithms_e id = KYV_ALGO_SELECTIVE_COLOR);
    Kyv_SelectiveColor_Config_t(const Kyv_SelectiveColor_Config_t& other) = default;
    ~Kyv_SelectiveColor_Config_t() override;

    // A new record for algorithm id, or null when node is not an object,
    // "enable" is not true (silently), or a key is missing or mistyped.
    static std::shared_ptr<Kyv_SelectiveColor_Config_t> parseJson(const rapidjson::Value& node,
                                                                  int32_t sensorIndex, Kyv_algorithms_e id);

    // Active mode := enable (the user mode is kept).
    void initDynamicParams() override;
    // When enabled: capability 7 = [0, 1], capability 33 = [max-fps].
    void setCapabilities(std::shared_ptr<KyvCapabilities>& caps) const override;
    void DEBUG_logInfo() const override;

    // Any thread. Each changes the record only while it is enabled.
    void updateSelectiveColorParams(Kyv_Mode_e mode) const;
    void updateSelectiveColorThreshold(float value) const;
    // Stores the colour (0..255 each) as normalised BT.601 luma, Cr and Cb.
    void updateSelectiveColorSelection(int red, int green, int blue) const;

    bool enable = false;
    bool previewEnable = false;
    bool snapshotEnable = false;
    bool replace = false;
    // Squared chroma distance below which a pixel keeps its colour.
    mutable KyvCopyableAtomic<float> threshold;
    // The selected colour, normalised as (value - 16) / 224.
    mutable KyvCopyableAtomic<float> lumaSelection;
    mutable KyvCopyableAtomic<float> redDifferenceSelection;
    mutable KyvCopyableAtomic<float> blueDifferenceSelection;
    int32_t maxFps = 0;
};

}  // namespace kyv
