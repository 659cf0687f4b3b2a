// KyvCollectionConfigAdapter: the frame records' and ring buffer's view of a KyvConfig.
#include "KyvCollectionConfigAdapter.h"

#include <utility>

#include "Kyv_Location_t.h"

namespace kyv {

// Shares ownership of the configuration, so it stays alive as long as the adapter does. The config
// must not be null, since the methods call through it without a check. The session camera id is
// fixed here for the adapter's lifetime.
KyvCollectionConfigAdapter::KyvCollectionConfigAdapter(std::shared_ptr<KyvConfig> config, std::string sessionCameraId)
    : mConfig(std::move(config)), mSessionCameraId(std::move(sessionCameraId)) {}

std::string KyvCollectionConfigAdapter::getKeyStream() { return mConfig->getKeyStream(); }

std::string KyvCollectionConfigAdapter::getAlternateStream() { return mConfig->getAlternateStream(); }

Kyv_streamType_e KyvCollectionConfigAdapter::getStreamTypeFromId(const std::string& cameraId) {
    return mConfig->getStreamTypeFromId(cameraId);
}

bool KyvCollectionConfigAdapter::isZSLStreamMode() { return mConfig->isZSLStreamMode(); }

bool KyvCollectionConfigAdapter::isDualActive() { return mConfig->isDualActive(); }

// Uses the camera-id overload, which searches the imager records, and not the one that answers for
// the active imager. An id that no record carries gives an empty pointer; so do the three mode
// getters below.
std::shared_ptr<const Kyv_Mode_config_t> KyvCollectionConfigAdapter::getNormalModeConfig(const std::string& cameraId) {
    return mConfig->getNormalModeConfig(cameraId);
}

std::shared_ptr<const Kyv_Mode_config_t> KyvCollectionConfigAdapter::getDualModeConfig(const std::string& cameraId) {
    return mConfig->getDualModeConfig(cameraId);
}

std::shared_ptr<const Kyv_Mode_config_t> KyvCollectionConfigAdapter::getDepthDualModeConfig(
        const std::string& cameraId) {
    return mConfig->getDepthDualModeConfig(cameraId);
}

std::shared_ptr<const Kyv_Mode_config_t> KyvCollectionConfigAdapter::getZslDepthDualModeConfig(
        const std::string& cameraId) {
    return mConfig->getZslDepthDualModeConfig(cameraId);
}

// Unlike the mode getters above, this answers for the active imager, so the result can change
// after a sensor switch.
std::shared_ptr<const Kyv_fullFrame_config_t> KyvCollectionConfigAdapter::getFullFrameConfig(Kyv_streamType_e type) {
    return mConfig->getFullFrameConfig(type);
}

bool KyvCollectionConfigAdapter::isCdsSupportEnabled() { return mConfig->isCdsSupportEnabled(); }

int32_t KyvCollectionConfigAdapter::getCdsSkipFrames() { return mConfig->getCdsSkipFrames(); }

Kyv_Mode_e KyvCollectionConfigAdapter::getAlgorithmMode(Kyv_algorithms_e id) { return mConfig->getAlgorithmMode(id); }

Kyv_Mode_e KyvCollectionConfigAdapter::getBestShotVideoMode() { return mConfig->getBestShotVideoMode(); }

std::vector<std::string> KyvCollectionConfigAdapter::getMLrnGroundTruths() { return mConfig->getMLrnGroundTruths(); }

Kyv_Location_t KyvCollectionConfigAdapter::getLocation() { return mConfig->getLocation(); }

// Looks up the id given at construction, so a later change of the active sensor does not alter
// which camera is asked for.
std::shared_ptr<KyvCameraMetadata> KyvCollectionConfigAdapter::getSessionCameraCharacteristics() {
    return mConfig->getCameraCharacteristics(mSessionCameraId);
}

// The message is held by the configuration and not by the adapter: destroying the adapter does not
// unregister it.
void KyvCollectionConfigAdapter::addConfigChangeListener(const sp<KyvMessage>& message) {
    mConfig->addConfigChangeListener(message);
}

}  // namespace kyv
