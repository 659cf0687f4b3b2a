// KyvCameraMotion: per-frame device-motion classification from gyroscope and accelerometer samples.
#include "KyvCameraMotion.h"

#include <algorithm>
#include <cmath>

#include "KyvSaturatedMath.h"

// Classifies the motion of the device for each frame as 0 (none), 1 (intentional) or 2
// (unintentional). A frame's samples enter through readSensorData, and addNewMetaData compares
// them with the newest queued sample, picks the class, updates the run counters and appends the
// result to a bounded queue. The query methods only read that queue, either its newest entry or a
// time window. mLock guards thresholds, queue and counters; helpers ending in Locked expect the
// caller to hold it.
#define LOG_TAG "KyvCameraMotion"
#include "KyvLog.h"

namespace kyv {
namespace {

constexpr double kDegreesPerRadian = 57.2957795;

// A sensor without an event leaves out untouched, so the sample keeps its initial values for that
// sensor.
void copyEvent(const KYV_sensorEvent_t* event, float out[3]) {
    if (event == nullptr) return;
    out[0] = event->x;
    out[1] = event->y;
    out[2] = event->z;
}

void absDelta(const float now[3], const float before[3], float out[3]) {
    for (int i = 0; i < 3; ++i) out[i] = std::fabs(now[i] - before[i]);
}

// Leaves frameId unset; each caller fills it in its own way.
Kyv_camMotionType_t toCamMotion(const KyvCameraMotion::cam_hist_t& sample) {
    Kyv_camMotionType_t out;
    out.timeStampNs = sample.timestamp;
    out.camMotionMode = sample.motionType;
    out.noMotionCount = sample.noMotionRun;
    out.intentMotionCount = sample.intentRun;
    out.unintentMotionCount = sample.unintentRun;
    out.anyMotionCount = sample.anyMotionRun;
    return out;
}

}  // namespace

KyvCameraMotion::KyvCameraMotion() = default;

KyvCameraMotion::~KyvCameraMotion() = default;

// One configured value is spread over all three axes. Only exactly -1 keeps the present threshold.
void KyvCameraMotion::setConfig(const QuorinMotion_config_t& config) {
    std::lock_guard<std::mutex> lock(mLock);
    auto apply = [](float value, float axes[3]) {
        if (value == -1.0f) return;
        for (int i = 0; i < 3; ++i) axes[i] = value;
    };
    apply(config.gyroDeltaNoiseThresh, mGyroNoise);
    apply(config.gyroDeltaUnintentThresh, mGyroUnintent);
    apply(config.accDeltaNoiseThresh, mAccNoise);
    apply(config.accDeltaUnintentThresh, mAccUnintent);
    if (config.orientationThresh != -1) mOrientationThresh = config.orientationThresh;
}

void KyvCameraMotion::getConfig(QuorinMotion_config_t& config) const {
    std::lock_guard<std::mutex> lock(mLock);
    // Axis 0 can stand for all three, because setConfig writes the same value to each.
    config.gyroDeltaNoiseThresh = mGyroNoise[0];
    config.gyroDeltaUnintentThresh = mGyroUnintent[0];
    config.accDeltaNoiseThresh = mAccNoise[0];
    config.accDeltaUnintentThresh = mAccUnintent[0];
    config.orientationThresh = mOrientationThresh;
}

// Needs an accelerometer or a gyroscope event; orientation and magnetic field alone do not count.
// On KYV_CAM_MOTION_NO_SAMPLE nothing is queued, so the newest entry remains that of an earlier
// frame.
int32_t KyvCameraMotion::readSensorData(int64_t timestamp, uint32_t frameId, const KYV_sensorData_t& data) {
    const auto slot = [&data](KYV_sensorSlot_e s) {
        return data.valid[s] != 0 ? &data.events[s] : nullptr;
    };
    if (slot(KYV_SENSOR_ACCELEROMETER) == nullptr && slot(KYV_SENSOR_GYROSCOPE) == nullptr) {
        KYV_LOGE("sensor data absence, pre motion state may be used");
        return KYV_CAM_MOTION_NO_SAMPLE;
    }
    return addNewMetaData(timestamp, frameId, slot(KYV_SENSOR_ACCELEROMETER), slot(KYV_SENSOR_GYROSCOPE),
                          slot(KYV_SENSOR_ORIENTATION), slot(KYV_SENSOR_MAGNETIC_FIELD));
}

int32_t KyvCameraMotion::addNewMetaData(int64_t timestamp, uint32_t frameId, const KYV_sensorEvent_t* accelerometer,
                                        const KYV_sensorEvent_t* gyroscope, const KYV_sensorEvent_t* orientation,
                                        const KYV_sensorEvent_t* magneticField) {
    cam_hist_t sample;
    sample.timestamp = timestamp;
    sample.frameId = frameId;
    copyEvent(accelerometer, sample.acc);
    copyEvent(gyroscope, sample.gyro);
    copyEvent(orientation, sample.orient);
    copyEvent(magneticField, sample.mag);

    std::lock_guard<std::mutex> lock(mLock);
    // The first two samples are stored unclassified, with the counters as they stand; differences
    // and classes start with the third.
    if (mQueue.size() >= 2) {
        const cam_hist_t& prev = mQueue.back();
        if (accelerometer != nullptr) absDelta(sample.acc, prev.acc, sample.accDelta);
        if (gyroscope != nullptr) absDelta(sample.gyro, prev.gyro, sample.gyroDelta);
        if (orientation != nullptr) absDelta(sample.orient, prev.orient, sample.orientDelta);
        if (magneticField != nullptr) absDelta(sample.mag, prev.mag, sample.magDelta);
        const int32_t gyroType = gyroDeltaAngleLocked(sample, prev);
        // A jolt on the accelerometer outranks the gyroscope: the sample becomes class 2 even when
        // the rotation alone would be class 1.
        if (accelerometerHighLocked(sample) || gyroType == 2) {
            sample.motionType = 2;
        } else {
            sample.motionType = gyroscope != nullptr ? gyroType : 0;
        }
        sample.orientationFlag = orientationFlagLocked(sample);
        // A change of class restarts the three per-class runs but not mAnyMotionRun, which only a
        // class 0 sample clears. After a still sample, classes 1, 1, 2, 0 give intent runs 1, 2,
        // 0, 0 and any-motion runs 1, 2, 3, 0.
        if (sample.motionType != prev.motionType) {
            mNoMotionRun = 0;
            mUnintentRun = 0;
            mIntentRun = 0;
        }
        switch (sample.motionType) {
            case 0:
                mAnyMotionRun = 0;
                ++mNoMotionRun;
                break;
            case 2:
                ++mAnyMotionRun;
                ++mUnintentRun;
                break;
            default:
                ++mAnyMotionRun;
                ++mIntentRun;
                break;
        }
    }
    // The counters are copied into the sample so that later window queries still see how long each
    // run was at that moment.
    sample.noMotionRun = mNoMotionRun;
    sample.unintentRun = mUnintentRun;
    sample.intentRun = mIntentRun;
    sample.anyMotionRun = mAnyMotionRun;
    mQueue.push_back(sample);
    while (mQueue.size() > static_cast<size_t>(mQueueSize)) mQueue.pop_front();
    // Counts every stored sample, including those the trimming has since dropped.
    ++mSamplesAdded;
    return 0;
}

// Takes mLock itself, so code that already holds the lock must use gyroDeltaAngleLocked; the mutex
// is not recursive.
int32_t KyvCameraMotion::calcGyroDeltaAngle(cam_hist_t& sample, const cam_hist_t& prev) const {
    std::lock_guard<std::mutex> lock(mLock);
    return gyroDeltaAngleLocked(sample, prev);
}

// Treats the rotation rate as constant since the previous sample, turns rate times time into a
// quaternion and that into three angles in degrees, stored in sample.angle. At 1 rad/s about z
// over 33333 microseconds, half is 0.01667 and angle[0] becomes about -1.91. The angles are not in
// x, y, z order: for a turn about a single axis, angle[0] follows z, angle[1] follows x and
// angle[2] follows y.
int32_t KyvCameraMotion::gyroDeltaAngleLocked(cam_hist_t& sample, const cam_hist_t& prev) const {
    // Seconds at microsecond resolution; the gyro's timestamps may lie
    // anywhere, so their difference is held at the int64 limits.
    const float dt = static_cast<float>(kyvSubSaturated(sample.timestamp, prev.timestamp) / 1000) / 1000000.0f;
    // With no elapsed time, or less than a microsecond, all four stay zero and so do the angles.
    double w = 0.0, x = 0.0, y = 0.0, z = 0.0;
    if (dt != 0.0f) {
        const double rx = sample.gyro[0], ry = sample.gyro[1], rz = sample.gyro[2];
        const double m = std::sqrt(rx * rx + ry * ry + rz * rz);
        // A rate of zero has no axis to normalise; the test avoids a division by zero.
        const double ax = m > 0.0 ? rx / m : rx;
        const double ay = m > 0.0 ? ry / m : ry;
        const double az = m > 0.0 ? rz / m : rz;
        const double half = static_cast<double>(dt) * m * 0.5;
        w = std::cos(half);
        const double s = std::sin(half);
        x = ax * s;
        y = ay * s;
        z = az * s;
    }
    sample.angle[0] = static_cast<float>(std::atan2(2 * x * y - 2 * z * w, 1 - 2 * x * x - 2 * z * z) * kDegreesPerRadian);
    sample.angle[1] = static_cast<float>(std::asin(-(2 * y * z + 2 * x * w)) * kDegreesPerRadian);
    sample.angle[2] = static_cast<float>(std::atan2(-(2 * x * z - 2 * y * w), 1 - 2 * x * x - 2 * y * y) *
                                         kDegreesPerRadian);

    // Comparisons with an angle that is not a number are false either way.
    const float a = std::fabs(sample.angle[0]);
    const float b = std::fabs(sample.angle[1]);
    const float c = std::fabs(sample.angle[2]);
    // Turning about one axis while the other two stay below the noise threshold counts as
    // intentional. With thresholds 2 and 0.5, angles (3, 0.1, 0.2) give 1, (3, 1, 0.2) give 2
    // because the second axis is not quiet, and (1.5, 1, 1) give 0. The single-axis tests must
    // come first, since the last test would also match them.
    if (a >= mGyroUnintent[0] && b < mGyroNoise[1] && c < mGyroNoise[2]) return 1;
    if (b >= mGyroUnintent[1] && a < mGyroNoise[0] && c < mGyroNoise[2]) return 1;
    if (c >= mGyroUnintent[2] && a < mGyroNoise[0] && b < mGyroNoise[1]) return 1;
    if (a >= mGyroUnintent[0] || b >= mGyroUnintent[1] || c >= mGyroUnintent[2]) return 2;
    return 0;
}

int32_t KyvCameraMotion::calcAccDelta(const cam_hist_t& sample) const {
    std::lock_guard<std::mutex> lock(mLock);
    return accelerometerHighLocked(sample) ? 2 : 0;
}

// One axis is enough, and a difference equal to the threshold already counts.
bool KyvCameraMotion::accelerometerHighLocked(const cam_hist_t& sample) const {
    for (int i = 0; i < 3; ++i) {
        if (sample.accDelta[i] >= mAccUnintent[i]) return true;
    }
    return false;
}

int32_t KyvCameraMotion::getDeviceOrientation(const cam_hist_t& sample) const {
    std::lock_guard<std::mutex> lock(mLock);
    return orientationFlagLocked(sample);
}

// Returns 1 when the device is upright within the threshold. With 30 degrees, y = 80 and z = 10
// give 1, while y = 10 and z = 80 give 0.
int32_t KyvCameraMotion::orientationFlagLocked(const cam_hist_t& sample) const {
    const float t = static_cast<float>(mOrientationThresh);
    const float y = std::fabs(sample.orient[1]);
    const float z = std::fabs(sample.orient[2]);
    const bool upright = z < t && y > 90.0f - t && y < 90.0f + t;
    const bool flat = y < t && z > 90.0f - t;
    // The two conditions can only overlap for thresholds above 45 degrees; flat then wins.
    return upright && !flat ? 1 : 0;
}

// Returns 0 even for an empty queue, in which case out is unchanged.
int32_t KyvCameraMotion::getCurCamMotionType(Kyv_camMotionType_t& out) const {
    std::lock_guard<std::mutex> lock(mLock);
    if (mQueue.empty()) return 0;
    // toCamMotion replaces the whole record, so the caller's frameId is saved and put back.
    const int64_t frameId = out.frameId;
    out = toCamMotion(mQueue.back());
    out.frameId = frameId;
    return 0;
}

// Sums up the samples between from and to, both ends included. The counts are numbers of samples
// in the window, not run lengths.
int32_t KyvCameraMotion::getCamMotionType(int64_t from, int64_t to, Kyv_camMotionType_t& out) const {
    std::lock_guard<std::mutex> lock(mLock);
    int32_t counts[3] = {0, 0, 0};
    int32_t moving = 0;
    int32_t matched = 0;
    int32_t lastType = 0;
    int32_t largestUnintentRun = 0;
    for (const cam_hist_t& sample : mQueue) {
        if (sample.timestamp < from || sample.timestamp > to) continue;
        ++matched;
        if (sample.motionType >= 0 && sample.motionType <= 2) ++counts[sample.motionType];
        if (sample.motionType != 0) ++moving;
        lastType = sample.motionType;
        // A run counter also covers samples before the window, so a long run counts in full even
        // if only its end lies inside.
        largestUnintentRun = std::max(largestUnintentRun, sample.unintentRun);
    }
    int32_t mode = 0;
    if (matched > 0) {
        const float n = static_cast<float>(matched);
        // The order sets the priority: a long unintentional run decides first, then the share of
        // class 2, then that of class 1.
        if (largestUnintentRun > kUnintentRunLimit) {
            mode = 2;
        } else if (static_cast<float>(counts[2]) / n > kUnintentShare) {
            mode = 2;
        } else if (static_cast<float>(counts[1]) / n > kIntentShare) {
            mode = 1;
        }
    }
    // A window of a single instant reports the class of the sample found there, or 0 without one,
    // whatever the shares say.
    if (from == to) mode = lastType;
    // A summary belongs to no single frame, hence -1. The record is filled in even when nothing
    // matched.
    out.timeStampNs = -1;
    out.frameId = -1;
    out.camMotionMode = mode;
    out.noMotionCount = counts[0];
    out.intentMotionCount = counts[1];
    out.unintentMotionCount = counts[2];
    out.anyMotionCount = moving;
    return matched > 0 ? 0 : KYV_CAM_MOTION_NO_SAMPLE;
}

// Appends the matches, oldest first, without clearing out.
int32_t KyvCameraMotion::getCamMotionQueue(int64_t from, int64_t to, std::vector<Kyv_camMotionType_t>& out) const {
    std::lock_guard<std::mutex> lock(mLock);
    bool matched = false;
    for (const cam_hist_t& sample : mQueue) {
        if (sample.timestamp < from || sample.timestamp > to) continue;
        Kyv_camMotionType_t entry = toCamMotion(sample);
        entry.frameId = sample.frameId;
        out.push_back(entry);
        matched = true;
    }
    return matched ? 0 : KYV_CAM_MOTION_NO_SAMPLE;
}

int64_t KyvCameraMotion::getMostRecentCamTs() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mQueue.empty() ? 0 : mQueue.back().timestamp;
}

int64_t KyvCameraMotion::getOldestCamTs() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mQueue.empty() ? 0 : mQueue.front().timestamp;
}

// Ignores sizes below 1. Surplus samples go only when the next one is added, and a size of at
// least 2 is needed for classification to continue.
void KyvCameraMotion::setQueueSize(int32_t n) {
    if (n <= 0) return;
    std::lock_guard<std::mutex> lock(mLock);
    mQueueSize = n;
}

int32_t KyvCameraMotion::getQueueSize() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mQueueSize;
}

// Drops the samples only; run counters, sample total and queue size live on, and the next two
// samples are again stored unclassified.
void KyvCameraMotion::freeQueue() {
    std::lock_guard<std::mutex> lock(mLock);
    mQueue.clear();
}

uint64_t KyvCameraMotion::getSampleCount() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mSamplesAdded;
}

}  // namespace kyv
