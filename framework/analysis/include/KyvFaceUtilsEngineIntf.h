// KyvFaceUtilsEngineIntf: what the face utilities ask of the engine (configuration, frame history, preview size).
#pragma once

#include <cstdint>
#include <memory>

namespace kyv {

class KyvConfig;
class KyvFrameHist;

// Implemented by the engine. Any thread; each getter answers empty (or false)
// when the component does not exist now, and takes only leaf locks, so the
// face utilities may be called while the caller holds frame-collection locks.
class KyvFaceUtilsEngineIntf {
public:
    virtual ~KyvFaceUtilsEngineIntf() = default;

    // The engine's configuration (its session camera id and characteristics).
    virtual std::shared_ptr<KyvConfig> getConfig() const = 0;
    // The frame history; empty outside a session.
    virtual std::shared_ptr<KyvFrameHist> getFrameHist() = 0;
    // The preview size given to the last PreviewInit; false without a preview
    // handler. -1 x -1 before the first PreviewInit.
    virtual bool getPreviewSize(int32_t& width, int32_t& height) = 0;
};

}  // namespace kyv
