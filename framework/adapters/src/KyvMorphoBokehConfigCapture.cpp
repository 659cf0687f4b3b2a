// KyvMorphoBokehConfigCapture: orientation of the capture for the engine.
#include "KyvMorphoBokehConfigCapture.h"

#include "KyvStatus.h"

namespace kyv {

KyvMorphoBokehConfigCapture::KyvMorphoBokehConfigCapture(KyvStateMachineBase* owner,
                                                         std::shared_ptr<const Kyv_MorphoBokeh_config_t> config,
                                                         Kyv_algorithms_e id)
    : KyvMorphoBokehConfig(owner, std::move(config), id, kName) {}

int32_t KyvMorphoBokehConfigCapture::getOrientation(int32_t& orientation) {
    // Before the state machine prepared, the orientation is unknown (-1):
    // the engine works upright.
    const int32_t stored = KyvAlgConfigBase::getOrientation();
    orientation = stored < 0 ? 0 : stored;
    return KYV_OK;
}

}  // namespace kyv
