// KyvCameraMotion: the device-motion engine: classifies each frame's motion-sensor samples and keeps their history with run counters.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "KyvAlgExport.h"
#include "Kyv_Analysis_t.h"

namespace kyv {

// Classifies how the phone moves at each analysed frame: 0 not at all,
// 1 intentionally (a clean rotation about one axis, such as a pan), 2
// unintentionally (shake, jolts, rotation about several axes), and keeps the
// classified samples, oldest first, up to a limit. Writers and readers take
// the engine's leaf lock; the wrapper calls both on its foreground-analysis
// thread.
class KYV_ALG_EXPORT KyvCameraMotion {
public:
    // Answer of the window queries when no sample matched.
    static constexpr int32_t KYV_CAM_MOTION_NO_SAMPLE = INT32_MIN;  // 0x80000000

    // Settings; -1 in setConfig keeps a value. The float thresholds apply to
    // all three axes. Gyroscope thresholds are in degrees of rotation between
    // two samples, accelerometer thresholds in m/s^2 of change between two
    // samples, the orientation threshold in degrees.
    struct QuorinMotion_config_t {
        float gyroDeltaNoiseThresh = 0.1f;
        float gyroDeltaUnintentThresh = 1.0f;
        float accDeltaNoiseThresh = 0.2f;  // kept and reported, used by no decision
        float accDeltaUnintentThresh = 0.8f;
        int32_t orientationThresh = 30;
    };

    // One classified sample. Values of a sensor absent from the sample are 0.
    struct cam_hist_t {
        int64_t timestamp = 0;  // ns
        uint32_t frameId = 0;
        float acc[3] = {};
        float accDelta[3] = {};  // absolute differences to the previous sample
        float gyro[3] = {};      // rad/s
        float gyroDelta[3] = {};
        float angle[3] = {};     // rotation since the previous sample, degrees
        float orient[3] = {};
        float orientDelta[3] = {};
        float mag[3] = {};
        float magDelta[3] = {};
        int32_t orientationFlag = 0;
        // The run counters after this sample.
        int32_t noMotionRun = 0;
        int32_t unintentRun = 0;
        int32_t intentRun = 0;
        int32_t anyMotionRun = 0;
        int32_t motionType = 0;
    };

    KyvCameraMotion();
    ~KyvCameraMotion();

    KyvCameraMotion(const KyvCameraMotion&) = delete;
    KyvCameraMotion& operator=(const KyvCameraMotion&) = delete;

    void setConfig(const QuorinMotion_config_t& config);
    // The x-axis values and the orientation threshold.
    void getConfig(QuorinMotion_config_t& config) const;

    // Adds the accelerometer, gyroscope, orientation and magnetic-field
    // slots of data that are valid. Without accelerometer or gyroscope data
    // nothing is added (error log) and the answer is KYV_CAM_MOTION_NO_SAMPLE.
    int32_t readSensorData(int64_t timestamp, uint32_t frameId, const KYV_sensorData_t& data);
    // Classifies a sample against the newest queued one (from the third
    // sample on; the first two get type 0) and queues it. Each event may be
    // null. Returns 0.
    int32_t addNewMetaData(int64_t timestamp, uint32_t frameId, const KYV_sensorEvent_t* accelerometer,
                           const KYV_sensorEvent_t* gyroscope, const KYV_sensorEvent_t* orientation,
                           const KYV_sensorEvent_t* magneticField);

    // Rotation angles of the newest sample's gyroscope rates over the time
    // since prev, stored in sample; the gyroscope verdict 0, 1 or 2.
    int32_t calcGyroDeltaAngle(cam_hist_t& sample, const cam_hist_t& prev) const;
    // 2 when an accelerometer difference reaches its threshold, else 0.
    int32_t calcAccDelta(const cam_hist_t& sample) const;
    // 1 when the phone stands upright (portrait orientation), else 0.
    int32_t getDeviceOrientation(const cam_hist_t& sample) const;

    // The newest sample's classification (frameId is not written); nothing
    // is written when the queue is empty. Returns 0.
    int32_t getCurCamMotionType(Kyv_camMotionType_t& out) const;
    // Classification of the samples with from <= timestamp <= to.
    int32_t getCamMotionType(int64_t from, int64_t to, Kyv_camMotionType_t& out) const;
    // Appends one entry per sample of the window; 0 when any matched.
    int32_t getCamMotionQueue(int64_t from, int64_t to, std::vector<Kyv_camMotionType_t>& out) const;
    // Timestamps of the newest and the oldest sample; 0 when the queue is empty.
    int64_t getMostRecentCamTs() const;
    int64_t getOldestCamTs() const;

    // Ignored unless n > 0; an existing longer queue shrinks at the next add.
    void setQueueSize(int32_t n);
    int32_t getQueueSize() const;
    void freeQueue();
    // Samples added since construction.
    uint64_t getSampleCount() const;

private:
    // With mLock held.
    int32_t gyroDeltaAngleLocked(cam_hist_t& sample, const cam_hist_t& prev) const;
    int32_t orientationFlagLocked(const cam_hist_t& sample) const;
    bool accelerometerHighLocked(const cam_hist_t& sample) const;

    // The window rule's constants.
    static constexpr int32_t kUnintentRunLimit = 3;
    static constexpr float kIntentShare = 0.5f;
    static constexpr float kUnintentShare = 0.15f;

    mutable std::mutex mLock;  // leaf lock; guards every member below
    int32_t mQueueSize = 450;
    uint64_t mSamplesAdded = 0;
    int32_t mNoMotionRun = 0;
    int32_t mUnintentRun = 0;
    int32_t mIntentRun = 0;
    int32_t mAnyMotionRun = 0;
    float mGyroNoise[3] = {0.1f, 0.1f, 0.1f};
    float mGyroUnintent[3] = {1.0f, 1.0f, 1.0f};
    float mAccNoise[3] = {0.2f, 0.2f, 0.2f};
    float mAccUnintent[3] = {0.8f, 0.8f, 0.8f};
    int32_t mOrientationThresh = 30;
    std::deque<cam_hist_t> mQueue;
};

}  // namespace kyv
