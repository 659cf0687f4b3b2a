// KyvSimulatedSensors: attitude of a still phone, its sensor samples and the sensor thread.
#include "KyvSimulatedSensors.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "KyvEngine.h"
#include "KyvSensorQueue.h"
#include "KyvTime.h"

namespace kyv {

namespace {

// Produces the sensor readings of a phone held at a fixed roll and sends them to the engine. The
// constructor derives gravity, magnetic field and quaternion once from the attitude matrix; step
// sends the samples that have fallen due, and start runs step repeatedly on a thread until stop.
// Pan and shake alter only the gyroscope and accelerometer samples, not the attitude. The
// schedule, the noise state and the running flag are guarded by mLock.
constexpr double kPi = 3.14159265358979323846;
// The earth's field in world axes (east, north, up), µT.
constexpr float kFieldNorth = 22.0f;
constexpr float kFieldUp = -42.0f;

// Device-to-world rotation (row-major) of an upright phone facing north,
// turned by roll about its screen normal.
std::array<double, 9> attitude(float rollDegrees) {
    const double r = rollDegrees * kPi / 180.0;
    const double c = std::cos(r);
    const double s = std::sin(r);
    return {c, s, 0.0, 0.0, 0.0, -1.0, -s, c, 0.0};
}

}  // namespace

// Matrix to quaternion, in the order x, y, z, w. Roll 0 gives (0.707, 0, 0, 0.707), roll 90 gives
// (0.5, 0.5, -0.5, 0.5).
std::array<float, 4> KyvSimulatedSensors::rotationVectorForRoll(float rollDegrees) {
    const std::array<double, 9> m = attitude(rollDegrees);
    // Rounding can push a sum that should be 0 slightly below it; the clamp keeps sqrt from
    // returning NaN. The roots lose the signs of x, y and z, which copysign restores from the
    // off-diagonal differences.
    const double w = std::sqrt(std::max(0.0, 1.0 + m[0] + m[4] + m[8])) / 2.0;
    const double x = std::copysign(std::sqrt(std::max(0.0, 1.0 + m[0] - m[4] - m[8])) / 2.0, m[7] - m[5]);
    const double y = std::copysign(std::sqrt(std::max(0.0, 1.0 - m[0] + m[4] - m[8])) / 2.0, m[2] - m[6]);
    const double z = std::copysign(std::sqrt(std::max(0.0, 1.0 - m[0] - m[4] + m[8])) / 2.0, m[3] - m[1]);
    return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), static_cast<float>(w)};
}

KyvSimulatedSensors::KyvSimulatedSensors(float rollDegrees, Motion motion)
    : mMotion(motion), mQuaternion(rotationVectorForRoll(rollDegrees)) {
    const std::array<double, 9> m = attitude(rollDegrees);
    // Device-frame readings: the transpose of the attitude applied to the
    // world vectors (gravity reads upward).
    for (int i = 0; i < 3; ++i) {
        // At roll 0 gravity lies on the device's y axis, and the field reads (0, -42, -22).
        mGravity[i] = static_cast<float>(m[6 + i] * kGravity);
        mMagnetic[i] = static_cast<float>(m[3 + i] * kFieldNorth + m[6 + i] * kFieldUp);
    }
}

KyvSimulatedSensors::~KyvSimulatedSensors() { stop(); }

// Catches up after a delay by sending each missed sample with its own due time. The first call
// sends five events. mLock is held while the engine is called, so start and stop wait meanwhile.
int KyvSimulatedSensors::step(KyvEngine* engine) {
    const int64_t now = systemTime(SYSTEM_TIME_BOOTTIME);
    int sent = 0;
    std::lock_guard<std::mutex> lock(mLock);
    if (!mStarted) {
        mStarted = true;
        mNextFast = now;
        mNextSlow = now;
    }
    // Gyroscope noise: a few mrad/s, from a fixed pseudo-random sequence.
    auto noise = [this] {
        mNoise = mNoise * 1664525u + 1013904223u;
        return (static_cast<float>(mNoise >> 8) / 16777216.0f - 0.5f) * 0.006f;
    };
    while (mNextFast <= now || mNextSlow <= now) {
        // Takes the earlier of the two schedules, which keeps timestamps in ascending order; on a
        // tie the fast pair goes first.
        if (mNextFast <= mNextSlow) {
            float gyro[3] = {noise(), noise(), noise()};
            std::array<float, 3> accel = mGravity;
            if (mMotion == Motion::kPan) gyro[1] += kPanRadPerSecond;
            if (mMotion == Motion::kShake) {
                // Bursts and jolts whose sign flips every 20 ms.
                const float sign = ((mNextFast / kSlowPeriodNs) % 2 == 0) ? 1.0f : -1.0f;
                gyro[0] += 1.5f * sign;
                gyro[1] -= 1.2f * sign;
                gyro[2] += 1.0f * sign;
                for (float& value : accel) value += 1.5f * sign;
            }
            engine->newSensorEvent(KYV_SENSOR_TYPE_ACCELEROMETER, mNextFast, 3, accel.data());
            engine->newSensorEvent(KYV_SENSOR_TYPE_GYROSCOPE, mNextFast, 3, gyro);
            sent += 2;
            mNextFast += kFastPeriodNs;
        } else {
            // The fifth value is the heading accuracy in radians; the game rotation vector below
            // sends only the first four.
            const float rotation[5] = {mQuaternion[0], mQuaternion[1], mQuaternion[2], mQuaternion[3], 0.05f};
            engine->newSensorEvent(KYV_SENSOR_TYPE_ROTATION_VECTOR, mNextSlow, 5, rotation);
            engine->newSensorEvent(KYV_SENSOR_TYPE_GAME_ROTATION_VECTOR, mNextSlow, 4, rotation);
            engine->newSensorEvent(KYV_SENSOR_TYPE_MAGNETIC_FIELD, mNextSlow, 3, mMagnetic.data());
            sent += 3;
            mNextSlow += kSlowPeriodNs;
        }
    }
    return sent;
}

void KyvSimulatedSensors::loop(KyvEngine* engine) {
    std::unique_lock<std::mutex> lock(mLock);
    while (mRunning) {
        // step locks mLock itself, and the mutex is not recursive.
        lock.unlock();
        step(engine);
        lock.lock();
        mCondition.wait_for(lock, std::chrono::nanoseconds(kFastPeriodNs), [this] { return !mRunning; });
    }
}

void KyvSimulatedSensors::start(KyvEngine* engine) {
    std::lock_guard<std::mutex> lock(mLock);
    if (mRunning) return;
    // Set before the thread exists, or loop could see false and end at once. The engine must
    // outlive the thread.
    mRunning = true;
    mThread = std::thread(&KyvSimulatedSensors::loop, this, engine);
}

void KyvSimulatedSensors::stop() {
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(mLock);
        mRunning = false;
        // The thread is moved out and joined without the lock, because loop needs the lock to see
        // that mRunning is false. A second stop finds no thread to join.
        std::swap(thread, mThread);
    }
    mCondition.notify_all();
    if (thread.joinable()) thread.join();
}

}  // namespace kyv
