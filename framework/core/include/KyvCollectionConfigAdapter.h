// KyvCollectionConfigAdapter: the frame records' and ring buffer's view of the configuration, served by a KyvConfig.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KyvCollectionConfigIntf.h"
#include "KyvConfig.h"

namespace kyv {

// Made by the engine at start for one camera session; every operation
// forwards to the shared configuration. Any thread.
class KyvCollectionConfigAdapter : public KyvCollectionConfigIntf {
public:
    // config: shared, not null. sessionCameraId: the camera id given to the
    // session start (its characteristics give the active array for zoom).
    KyvCollectionConfigAdapter(std::shared_ptr<KyvConfig> config, std::string sessionCameraId);
    KyvCollectionConfigAdapter(const KyvCollectionConfigAdapter&) = delete;
    KyvCollectionConfigAdapter& operator=(const KyvCollectionConfigAdapter&) = delete;

    std::string getKeyStream() override;
    std::string getAlternateStream() override;
    Kyv_streamType_e getStreamTypeFromId(const std::string& cameraId) override;
    bool isZSLStreamMode() override;
    bool isDualActive() override;
    std::shared_ptr<const Kyv_Mode_config_t> getNormalModeConfig(const std::string& cameraId) override;
    std::shared_ptr<const Kyv_Mode_config_t> getDualModeConfig(const std::string& cameraId) override;
    std::shared_ptr<const Kyv_Mode_config_t> getDepthDualModeConfig(const std::string& cameraId) override;
    std::shared_ptr<const Kyv_Mode_config_t> getZslDepthDualModeConfig(const std::string& cameraId) override;
    std::shared_ptr<const Kyv_fullFrame_config_t> getFullFrameConfig(Kyv_streamType_e type) override;
    bool isCdsSupportEnabled() override;
    int32_t getCdsSkipFrames() override;
    Kyv_Mode_e getAlgorithmMode(Kyv_algorithms_e id) override;
    Kyv_Mode_e getBestShotVideoMode() override;
    std::vector<std::string> getMLrnGroundTruths() override;
    Kyv_Location_t getLocation() override;
    std::shared_ptr<KyvCameraMetadata> getSessionCameraCharacteristics() override;
    int32_t getDeviceOrientation() override { return mConfig->getDeviceOrientation(); }
    void addConfigChangeListener(const sp<KyvMessage>& message) override;

private:
    const std::shared_ptr<KyvConfig> mConfig;
    const std::string mSessionCameraId;
};

}  // namespace kyv
