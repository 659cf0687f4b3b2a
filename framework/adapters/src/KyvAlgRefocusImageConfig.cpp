// KyvAlgRefocusImageConfig: the depth adapter over the refocus-image plug-in: the vendor library's name, the capture's faces and orientation.
#include "KyvAlgRefocusImageConfig.h"

#include <vector>

#include "camera_face_t.h"
#include "KyvAlgorithmIds.h"
#include "KyvCameraMetadata.h"
#include "KyvConfig.h"
#include "KyvEngine.h"
#include "KyvFaceUtils.h"
#include "KyvFrameData.h"
#include "KyvFrameHist.h"
#include "KyvStateMachineBase.h"
#include "KyvStatus.h"

#define LOG_TAG "KyvAlgRefocusImageConfig"
#include "KyvLog.h"

namespace kyv {

KyvAlgRefocusImageConfig::KyvAlgRefocusImageConfig(ConstructionKey key, KyvStateMachineBase* owner,
                                                   std::shared_ptr<Kyv_ArcsoftRefocus_param_t> config)
    : KyvAlgDepthConfig(key, owner, config,
                        {KYV_ALGO_ARCSOFT_REFOCUS, "RefocusImage-Config", LOG_TAG, kDebugIndex, true}),
      mRecord(std::move(config)) {}

void KyvAlgRefocusImageConfig::initWrapper() {
    trace(__func__, "E");
    const Kyv_ArcsoftRefocus_param_t& record = *mRecord;
    mInParams = sp<KyvArcsoftRefocusImageParams>::make();
    mOutParams = sp<KyvArcsoftRefocusImageOutParams>::make();
    // The request's settings are taken only for an adapter that reaches its
    // engine through its state machine; one that does not keeps the empty
    // library name and opens no vendor library.
    if (getEngine() == nullptr || getOwner() == nullptr) {
        trace(__func__, "X");
        return;
    }
    if (initParts(record, *mInParams)) mInParams->depthParams.sensorDegree = record.sensorDegree;
    // The vendor library is opened by this name when the wrapper is made.
    mInParams->libName = record.libName;
    mInParams->rotateDepthmap = record.rotateDepthmap ? 1 : 0;
    trace(__func__, "X");
}

sp<KyvAlgorithmWrapperBase> KyvAlgRefocusImageConfig::makePluginWrapper() {
    if (mInParams == nullptr || mOutParams == nullptr) return nullptr;
    // Written whatever the debug flag: the parameter objects as built.
    mInParams->DEBUG_logInfo();
    KYV_LOGD("%s: KyvArcsoftRefocusImageOutParams: depth: valid=%d, status=%d,                "
             "primaryImageSize(%d,%d), Good ROI(%d, %d, %d, %d), time=%d (ms)",
             "DEBUG_logInfo", mOutParams->depth.valid, mOutParams->depth.status,
             mOutParams->depth.primaryImageSize.width, mOutParams->depth.primaryImageSize.height,
             mOutParams->depth.goodROI.x, mOutParams->depth.goodROI.y, mOutParams->depth.goodROI.width,
             mOutParams->depth.goodROI.height, mOutParams->depth.time);
    KYV_LOGD("%s: KyvArcsoftRefocusImageOutParams: render: valid=%d, status=%d, time=%d (ms)", "DEBUG_logInfo",
             mOutParams->render.valid, mOutParams->render.status, mOutParams->render.time);
    mInterface = sp<KyvArcsoftRefocusImageInterface>::make(KYV_ALGO_ARCSOFT_REFOCUS, "RefocusImage-Interface",
                                                           "01.00.000", mInParams, mOutParams);
    mWrapper = sp<KyvArcsoftRefocusImageWrapper>::make(this, mInterface);
    return mWrapper;
}

int32_t KyvAlgRefocusImageConfig::setupFrames(const FrameList& inputs) {
    return setupWrapperFrames(*mWrapper, inputs, LOG_TAG, "prepare");
}

int32_t KyvAlgRefocusImageConfig::prepareParams(const Kyv_DepthParams_t& config, const FrameList& inputs) {
    if (mInParams == nullptr) return KYV_OK;
    mInParams->rotation = getOrientation();
    const int32_t status = prepareParts(config, inputs, *mInParams);
    if (status == KYV_OK && config.depthParam.depthEnable) {
        mInParams->depthParams.refocusMode = config.renderEnable.load() && config.removeBGinOrg.load() ? 1 : 0;
    }
    return status;
}

int32_t KyvAlgRefocusImageConfig::prepareCaptureInfo(const FrameList& inputs) {
    constexpr const char* kOperation = "prepare";
    // The faces come with the first input frame's capture.
    const sp<KyvPixelFrameData> first = inputs.empty() ? nullptr : inputs.front();
    if (first == nullptr) {
        KYV_LOGE("%s: no input frame to take the faces from", kOperation);
        return KYV_NOT_READY;
    }
    // The faces of the frame's own key-stream capture result (the newest
    // result in the history when its record has none), in frame pixels
    // only: none when the result has no crop region or the faces do not map
    // into the frame.
    std::vector<camera_face_t> faces;
    KyvEngine* engine = getEngine();
    const std::shared_ptr<KyvConfig> config = engine != nullptr ? engine->getConfig() : nullptr;
    const std::shared_ptr<KyvFrameHist> history = engine != nullptr ? engine->getFrameHist() : nullptr;
    const std::shared_ptr<KyvFaceUtils> faceUtils = engine != nullptr ? engine->getFaceUtils() : nullptr;
    if (config != nullptr && history != nullptr && faceUtils != nullptr) {
        first->checkAndMapBuffers();
        const std::string keyStream = config->getKeyStream();
        std::shared_ptr<const KyvCameraMetadata> metadata;
        sp<KyvFrameData> record;
        if (history->getItemWithTimestamp(first->getTimestamp(), record) && record != nullptr &&
            record->getData() != nullptr) {
            metadata = record->getData()->getCaptureResult(keyStream);
        }
        if (metadata == nullptr) {
            const sp<KyvFrameData> recent = history->findValidRecentFrameData(KYV_FRAME_EVENT_KEY_RESULT);
            if (recent != nullptr && recent->getData() != nullptr) {
                metadata = recent->getData()->getCaptureResult(keyStream);
            }
        }
        if (metadata != nullptr) {
            mapFacesIntoFrame(faceUtils->getFullFrameFaces(metadata), *metadata, *config, keyStream,
                              first->getWidth(), first->getHeight(), faces);
        }
    }
    mWrapper->setFaceInfo(faces);
    int32_t orientation = 0;
    if (getOrientation(orientation)) {
        mWrapper->mDeviceOrientation = orientation;
    } else {
        KYV_LOGE("%s: can't get orientation", kOperation);
    }
    return KYV_OK;
}

}  // namespace kyv
