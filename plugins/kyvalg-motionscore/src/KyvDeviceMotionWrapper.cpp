// KyvDeviceMotionWrapper: feeds each frame's sensor samples to KyvCameraMotion and reports its classification.
#include "KyvDeviceMotionWrapper.h"

// Runs KyvCameraMotion as a per-frame algorithm. The thresholds are handed over once, in the
// constructor. For each frame setFrameInfo comes first, then prepare, which queues the sensor
// samples of the analysis object under the frame's timestamp, then process, which writes the
// newest classification back to the same object. mHasFrame ties the calls together: setFrameInfo
// sets it and a successful process clears it, so each announced frame is reported once.
#define LOG_TAG "Kyv_DEVICEMOTIONWrapper"
#include "KyvAlgDebugIndex.h"
#include "KyvAlgorithmIds.h"
#include "KyvDebugGlobals.h"
#include "KyvLog.h"

namespace kyv {

const uint32_t KyvDeviceMotionWrapper::algorithmID = KYV_ALGO_DEVICE_MOTION;
const char* const KyvDeviceMotionWrapper::algorithmName = "KyvDeviceMotion";
const char* const KyvDeviceMotionWrapper::algorithmVersion = "00.00.000";
const char* const KyvDeviceMotionWrapper::interfaceName = "KyvDeviceMotionInterface";
const char* const KyvDeviceMotionWrapper::interfaceVersion = "00.00.000";

KyvDeviceMotionWrapper::KyvDeviceMotionWrapper(KyvAlgWrapperParent* parent, sp<KyvDeviceMotionInterface> interface)
    : KyvAlgorithmWrapper(parent, std::move(interface), algorithmID, algorithmName, algorithmVersion),
      mCameraMotion(std::make_unique<KyvCameraMotion>()) {
    setLogTag(LOG_TAG);
    // The interface argument has been moved into the base class by now, so only mInterface may be
    // used here. Thresholds of -1 are passed on as they are, since setConfig takes them as "keep".
    if (mInterface && mInterface->getInParams()) {
        const KyvDeviceMotionInputParams& in = *mInterface->getInParams();
        KyvCameraMotion::QuorinMotion_config_t config;
        config.gyroDeltaNoiseThresh = in.gyroDeltaNoiseThresh;
        config.gyroDeltaUnintentThresh = in.gyroDeltaUnintentThresh;
        config.accDeltaNoiseThresh = in.accDeltaNoiseThresh;
        config.accDeltaUnintentThresh = in.accDeltaUnintentThresh;
        config.orientationThresh = in.orientationThresh;
        mCameraMotion->setConfig(config);
    }
}

KyvDeviceMotionWrapper::~KyvDeviceMotionWrapper() = default;

void KyvDeviceMotionWrapper::setAnalysisOutput(sp<Kyv_Analysis_t> analysis) {
    mAnalysis = std::move(analysis);
}

void KyvDeviceMotionWrapper::setFrameInfo(int64_t timestamp, int64_t frameId) {
    mHasFrame = true;
    mFrameTimestamp = timestamp;
    mFrameId = frameId;
}

// Returns success even without a frame or an analysis object; process is the one that reports
// either as an error.
KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvDeviceMotionWrapper::prepare() {
    if (!mHasFrame) {
        KYV_LOGAD(KYV_LOGAD_MOTION, "%s: Frame Data is null!!!%ld", __func__, static_cast<long>(mFrameTimestamp));
        return KYV_ALG_SUCCESS;
    }
    KYV_LOGAD(KYV_LOGAD_MOTION, "BSV: %s ts: %ld, frameId: %ld", __func__, static_cast<long>(mFrameTimestamp),
              static_cast<long>(mFrameId));
    if (!mAnalysis) return KYV_ALG_SUCCESS;
    // A local copy, so the values logged below are the ones that were classified.
    const KYV_sensorData_t data = mAnalysis->getSensorData();
    // The result is ignored on purpose of flow: when no usable sample exists nothing is queued,
    // and process then reports the previous classification. The frame number is narrowed to 32
    // bits here.
    mCameraMotion->readSensorData(mFrameTimestamp, static_cast<uint32_t>(mFrameId), data);
    // Logged in this order: accelerometer, gyroscope, magnetic field, orientation.
    struct Slot {
        KYV_sensorSlot_e slot;
        const char* name;
    };
    static constexpr Slot kSlots[] = {{KYV_SENSOR_ACCELEROMETER, "Accel"},
                                      {KYV_SENSOR_GYROSCOPE, "Gyro"},
                                      {KYV_SENSOR_MAGNETIC_FIELD, "Mag"},
                                      {KYV_SENSOR_ORIENTATION, "Orient"}};
    for (const Slot& slot : kSlots) {
        const int s = slot.slot;
        if (data.valid[s] == 0) continue;
        const KYV_sensorEvent_t& e = data.events[s];
        KYV_LOGAD(KYV_LOGAD_MOTION, "%s: %s: x=%f, y=%f, z=%f, ts: %ld", __func__, slot.name,
                  static_cast<double>(e.x), static_cast<double>(e.y), static_cast<double>(e.z),
                  static_cast<long>(e.timestamp));
    }
    return KYV_ALG_SUCCESS;
}

// Both checks come before the flag is cleared, so a frame refused for want of an analysis object
// can still be processed once one is set.
KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvDeviceMotionWrapper::process() {
    if (!mAnalysis) {
        KYV_LOGE("BSV: %s output buffer null!!!", __func__);
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    if (!mHasFrame) {
        KYV_LOGE("BSV: %s input frame null!!!", __func__);
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    mHasFrame = false;
    // Starts as a fresh record because an empty queue leaves it unchanged, and its initial values
    // are then what gets published. The frameId also keeps its initial value, as
    // getCurCamMotionType does not fill it in.
    Kyv_camMotionType_t motion;
    mCameraMotion->getCurCamMotionType(motion);
    mAnalysis->setCamMotion(motion);
    KYV_LOGAD(KYV_LOGAD_MOTION,
              "%s: CamMotion: timeStampNs: %ld, frameId: %ld, camMotionMode:%d,noMotionCount: %d, "
              "intentMotionCount: %d, unintentMotionCount: %d, anyMotionCount: %d",
              __func__, static_cast<long>(motion.timeStampNs), static_cast<long>(motion.frameId),
              motion.camMotionMode, motion.noMotionCount, motion.intentMotionCount, motion.unintentMotionCount,
              motion.anyMotionCount);
    return KYV_ALG_SUCCESS;
}

// Reports no memory need; the sample queue inside the motion engine is not counted.
int32_t KyvDeviceMotionWrapper::getMemRequired() {
    return 0;
}

}  // namespace kyv
