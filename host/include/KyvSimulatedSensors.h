// KyvSimulatedSensors: the motion sensors of a phone held still, fed to the engine in the camera frames' time base.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace kyv {

class KyvEngine;

// A phone held upright, turned by a roll about its screen normal (0:
// portrait; the sensor queue then reports that roll and its device
// orientation), held still, panned or shaken. Samples go to
// KyvEngine::newSensorEvent with timestamps on the boot-time clock, the base
// of the simulated camera's frames: accelerometer (gravity) and gyroscope
// (noise of a few mrad/s) every 5 ms, rotation vector, game rotation vector
// and magnetic field every 20 ms. A pan turns the phone at 0.5 rad/s about
// its y axis (the attitude samples stay those of the start); a shake adds
// gyroscope bursts about all three axes and accelerometer jolts that change
// sign every 20 ms.
//
// step runs on the caller's thread (tests drive it with the process clock);
// start runs it on a sensor thread every 5 ms until stop. The engine is not
// owned and must outlive the calls and the thread.
class KyvSimulatedSensors {
public:
    static constexpr int64_t kFastPeriodNs = 5000000;   // 200 Hz
    static constexpr int64_t kSlowPeriodNs = 20000000;  // 50 Hz
    static constexpr float kGravity = 9.80665f;

    enum class Motion { kStill, kPan, kShake };
    static constexpr float kPanRadPerSecond = 0.5f;

    explicit KyvSimulatedSensors(float rollDegrees, Motion motion = Motion::kStill);
    ~KyvSimulatedSensors();
    KyvSimulatedSensors(const KyvSimulatedSensors&) = delete;
    KyvSimulatedSensors& operator=(const KyvSimulatedSensors&) = delete;

    // Sends every sample due up to now (boot-time clock); the first call
    // sends one of each at now. The number of samples sent.
    int step(KyvEngine* engine);
    void start(KyvEngine* engine);
    void stop();

    // The unit quaternion (x, y, z, w) of the phone's attitude for a roll.
    static std::array<float, 4> rotationVectorForRoll(float rollDegrees);

private:
    void loop(KyvEngine* engine);

    const Motion mMotion;
    std::array<float, 4> mQuaternion;
    std::array<float, 3> mGravity;   // device frame
    std::array<float, 3> mMagnetic;  // device frame, µT
    std::mutex mLock;                // guards the members below
    bool mStarted = false;
    int64_t mNextFast = 0;
    int64_t mNextSlow = 0;
    uint32_t mNoise = 12345;
    std::condition_variable mCondition;
    bool mRunning = false;
    std::thread mThread;
};

}  // namespace kyv
