// KyvCollectionConfigIntf: what frame records, the frame history and the ring buffer read of the configuration.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KyvAlgorithmIds.h"
#include "KyvCameraMetadata.h"
#include "KyvMessage.h"
#include "KyvModes.h"
#include "KyvStreamTypes.h"
#include "Kyv_Location_t.h"
#include "Kyv_Mode_config_t.h"
#include "Kyv_fullFrame_config_t.h"
#include "StrongPointer.h"

namespace kyv {

// A narrow view of the engine's configuration (KyvConfig), implemented by the
// engine over it. Every operation may be called from any thread, also while
// the caller holds the ring's stream mutex, the frame history's mutex or an
// assembler's locks: an implementation takes only the configuration's own
// mutex and never calls back into frame collection while holding it.
class KyvCollectionConfigIntf {
public:
    virtual ~KyvCollectionConfigIntf() = default;

    // ---- Streams.
    // Camera id of the registered stream of type 2, else of type 3, else "".
    virtual std::string getKeyStream() = 0;
    // Camera id of the type-3 stream when both types are registered, else getKeyStream().
    virtual std::string getAlternateStream() = 0;
    // Registered stream type of cameraId; KYV_STREAM_TYPE_NONE when not registered.
    virtual Kyv_streamType_e getStreamTypeFromId(const std::string& cameraId) = 0;
    // False when some registered stream streams in non-ZSL mode.
    virtual bool isZSLStreamMode() = 0;
    // False unless streams of both types are registered; then true when the
    // frame history counts dual instances, or when every stream is ZSL.
    virtual bool isDualActive() = 0;

    // ---- Ring and history sizing of the imager bound to cameraId, per stream
    // mode; empty when that imager has no such record.
    virtual std::shared_ptr<const Kyv_Mode_config_t> getNormalModeConfig(const std::string& cameraId) = 0;
    virtual std::shared_ptr<const Kyv_Mode_config_t> getDualModeConfig(const std::string& cameraId) = 0;
    virtual std::shared_ptr<const Kyv_Mode_config_t> getDepthDualModeConfig(const std::string& cameraId) = 0;
    virtual std::shared_ptr<const Kyv_Mode_config_t> getZslDepthDualModeConfig(const std::string& cameraId) = 0;

    // ---- Active imager.
    // Full-frame configuration of a stream type; empty when there is none.
    virtual std::shared_ptr<const Kyv_fullFrame_config_t> getFullFrameConfig(Kyv_streamType_e type) = 0;
    virtual bool isCdsSupportEnabled() = 0;
    virtual int32_t getCdsSkipFrames() = 0;
    virtual Kyv_Mode_e getAlgorithmMode(Kyv_algorithms_e id) = 0;
    virtual Kyv_Mode_e getBestShotVideoMode() = 0;
    virtual std::vector<std::string> getMLrnGroundTruths() = 0;
    virtual Kyv_Location_t getLocation() = 0;

    // ---- Session.
    // Characteristics of the camera id given to the session start; empty before it.
    virtual std::shared_ptr<KyvCameraMetadata> getSessionCameraCharacteristics() = 0;
    // The device orientation last set by the application.
    virtual int32_t getDeviceOrientation() = 0;
    // The message is posted (no delay) whenever the active imager changes.
    virtual void addConfigChangeListener(const sp<KyvMessage>& message) = 0;
};

}  // namespace kyv
