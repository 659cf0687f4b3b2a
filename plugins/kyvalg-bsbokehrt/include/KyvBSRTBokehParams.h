// KyvBSRTBokehInParams, KyvBSRTBokehOutParams: the In and Out parameters of the BS real-time preview bokeh (preview algorithm 31).
#pragma once

#include <memory>

#include "Kyv_RtBokeh_BS_Config_t.h"
#include "RefBase.h"

namespace kyv {

// The record only; the per-frame lux is a member of the wrapper.
class KyvBSRTBokehInParams : public RefBase {
public:
    std::shared_ptr<const Kyv_RtBokeh_BS_Config_t> mConfig;
};

// The plug-in draws into the output frame; nothing comes back here.
class KyvBSRTBokehOutParams : public RefBase {};

}  // namespace kyv
