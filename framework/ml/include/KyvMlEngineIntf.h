// KyvMlEngineIntf: what the machine-learning framework and its models reach of the engine.
#pragma once

#include <cstdint>
#include <memory>

#include "KyvCallbackEngineIntf.h"
#include "KyvFrameDataRecords.h"

namespace kyv {

class KyvConfig;
class KyvFrameHist;

// Implemented by the engine; any thread. Each accessor answers null (or
// false) while the engine has no such component.
class KyvMlEngineIntf : public virtual KyvCallbackEngineIntf {
public:
    virtual std::shared_ptr<KyvConfig> getConfig() const = 0;
    virtual std::shared_ptr<KyvFrameHist> getFrameHist() = 0;
    // The preview handler thread's preview state (0 none, 1 initialised, 2
    // frames flowing); false without a preview handler thread.
    virtual bool getMlPreviewState(int32_t& state) = 0;
    // The sensor queue's orientation (its device orientation in
    // cameraOrientation); false without a sensor queue.
    virtual bool getSensorOrientation(Kyv_orientation_t& orientation) = 0;

protected:
    ~KyvMlEngineIntf() override = default;
};

}  // namespace kyv
