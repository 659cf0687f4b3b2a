// KyvAlgStreamQueries: a camera's lux from the scene classifier, the streams' full-frame sizes from the ring.
#include "KyvAlgStreamQueries.h"

#include <algorithm>
#include <memory>

#include "KyvAlgConfigBase.h"
#include "KyvConfig.h"
#include "KyvEngine.h"
#include "KyvFrameData.h"
#include "KyvFrameHist.h"
#include "KyvRingBufferThread.h"
#include "KyvSceneClassifier.h"
#include "KyvStatus.h"
#include "KyvConfigTypes.h"

// Answers questions that several adapters share by going from the adapter to its engine and on to
// the config, ring buffer, scene classifier or frame history. Each step is checked for null, and a
// gap is logged and reported as false, an error status or a lux of -1. The functions keep no state
// of their own; results go into the caller's references. A success result often vouches only for
// the objects on the way, not for the value found at the end.
#define LOG_TAG "KyvAlgConfig"
#include "KyvLog.h"

namespace kyv {

namespace {

// True means that engine, config and ring buffer were there, not that a size is known: an unknown
// size is reported as true with 0 x 0. On false, width and height are left unwritten, so callers
// should set them beforehand.
bool streamDimension(KyvAlgConfigBase& adapter, bool alternate, uint64_t& width, uint64_t& height) {
    const char* operation = alternate ? "getSnapshotAltDimension" : "getSnapshotDimension";
    KyvEngine* engine = adapter.getEngine();
    if (engine == nullptr) {
        KYV_LOGE("%s: missing engine", operation);
        return false;
    }
    const std::shared_ptr<KyvConfig> config = engine->getConfig();
    if (config == nullptr) {
        KYV_LOGE("%s: missing config", operation);
        return false;
    }
    const sp<KyvRingBufferThread> ring = engine->getRingBufferThread();
    if (ring == nullptr) {
        KYV_LOGE("%s: missing ringbuffer", operation);
        return false;
    }
    int32_t w = 0, h = 0;
    // A non-zero answer means no size, and both values are cleared in case one of them was already
    // written.
    if (ring->getFullFrameSize(alternate ? config->getAlternateStream() : config->getKeyStream(), w, h) != 0) {
        w = 0;
        h = 0;
    }
    // Clamped before the cast, since a negative number would wrap: -1 would become
    // 18446744073709551615.
    width = static_cast<uint64_t>(std::max(0, w));
    height = static_cast<uint64_t>(std::max(0, h));
    return true;
}

}  // namespace

// Answers -1.0 for a missing engine, a missing classifier and a camera without frames alike, so
// the caller cannot tell these apart. Compare against a limit just above -1, as the refocus
// preview does with -0.99.
float KyvAlgStreamQueries::getAveragedLuxCam(KyvAlgConfigBase& adapter, int32_t count, const std::string& cameraId) {
    KyvEngine* engine = adapter.getEngine();
    if (engine == nullptr) {
        KYV_LOGE("%s: missing engine", "getAveragedLuxCam");
        return -1.0f;
    }
    const std::shared_ptr<KyvSceneClassifier> classifier = engine->getSceneClassifier();
    if (classifier == nullptr) {
        KYV_LOGE("%s: missing scene classifier", "getAveragedLuxCam");
        return -1.0f;
    }
    float lux = -1.0f;
    classifier->getRecentFramesAverageLuxCam(lux, count, cameraId);  // leaves lux as it is without frames
    return lux;
}

bool KyvAlgStreamQueries::getSnapshotDimension(KyvAlgConfigBase& adapter, uint64_t& width, uint64_t& height) {
    return streamDimension(adapter, false, width, height);
}

bool KyvAlgStreamQueries::getSnapshotAltDimension(KyvAlgConfigBase& adapter, uint64_t& width, uint64_t& height) {
    return streamDimension(adapter, true, width, height);
}

// KYV_NOT_READY leaves the caller's pointer as it was, KYV_OBJECT_MISSING sets it to null, and
// KYV_OK guarantees it is set. The refocus preview relies on KYV_OK also meaning that engine and
// config are present. Log lines carry the caller's tag and operation.
int32_t KyvAlgStreamQueries::getSystemCalibration(KyvAlgConfigBase& adapter, const char* tag, const char* operation,
                                                  std::shared_ptr<KyvSystemCameraCalibration>& calibration) {
    KyvEngine* engine = adapter.getEngine();
    if (engine == nullptr) {
        __android_log_print(ANDROID_LOG_ERROR, tag, "%s: engine missing, OTP calibration missing", operation);
        return KYV_NOT_READY;
    }
    const std::shared_ptr<KyvConfig> config = engine->getConfig();
    if (config == nullptr) {
        __android_log_print(ANDROID_LOG_ERROR, tag, "%s: config missing, OTP calibration missing", operation);
        return KYV_NOT_READY;
    }
    calibration = config->getSystemCameraCalibration();
    if (calibration == nullptr) {
        __android_log_print(ANDROID_LOG_ERROR, tag, "%s: dual camera system data missing, OTP calibration missing",
                            operation);
        return KYV_OBJECT_MISSING;
    }
    return KYV_OK;
}

int32_t KyvAlgStreamQueries::getNewestKeyResult(KyvAlgConfigBase& adapter, const char* tag, const char* operation,
                                                std::shared_ptr<KyvConfig>& config, sp<KyvFrameData>& record) {
    KyvEngine* engine = adapter.getEngine();
    if (engine == nullptr) {
        __android_log_print(ANDROID_LOG_ERROR, tag, "%s: engine is NULL", operation);
        return KYV_FAILED;
    }
    const std::shared_ptr<KyvFrameHist> hist = engine->getFrameHist();
    if (hist == nullptr) {
        __android_log_print(ANDROID_LOG_ERROR, tag, "%s: Frame History is NULL", operation);
        return KYV_FAILED;
    }
    // Written straight into the caller's reference, so after this point a failure leaves it null,
    // while the earlier failures leave it unchanged.
    config = engine->getConfig();
    if (config == nullptr) {
        __android_log_print(ANDROID_LOG_ERROR, tag, "%s: missing config", operation);
        return KYV_FAILED;
    }
    // The lookup's outcome is not checked: KYV_OK guarantees the config but not the record, which
    // the caller has to test for null.
    record = hist->findValidRecentFrameData(KYV_FRAME_EVENT_KEY_RESULT);
    return KYV_OK;
}

bool KyvAlgStreamQueries::getConfiguredParams(KyvAlgConfigBase& adapter, const char* tag, const char* operation,
                                              const char* missingFormat,
                                              std::shared_ptr<const KyvAlgParametersBase>& params) {
    const std::shared_ptr<KyvConfig> config = adapter.getEngineConfig();
    if (config == nullptr) {
        // The caller supplies the format, and the operation is its only argument, so it must hold
        // exactly one %s and no other conversion.
        __android_log_print(ANDROID_LOG_ERROR, tag, missingFormat, operation);
        return false;
    }
    // True is returned whatever this lookup finds, so the caller has to look at params itself.
    config->getParametersByID(params, adapter.getAlgorithmId());
    return true;
}

}  // namespace kyv
