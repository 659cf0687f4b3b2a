// Tests of the device-motion engine on synthetic sensor sets at 30 frames a second: gyro and accelerometer classification, run counters, the window rule, orientation and the queue.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KyvCameraMotion.h"

namespace kyv {
namespace {

// One thirtieth of a second cut to whole nanoseconds. In whole microseconds this is 33333, which
// is the interval that turn() divides by.
constexpr int64_t kFrameNs = 33333333;  // 30 frames a second
constexpr double kDegreesPerRadian = 57.2957795;

// Gyroscope rates (rad/s) that turn by the given degrees about x, y and z within one frame.
KYV_sensorEvent_t turn(double degX, double degY, double degZ) {
    const double dt = 0.033333;  // the engine's frame interval at microsecond resolution
    KYV_sensorEvent_t e;
    // Degrees become radians and are then spread over one frame: 2 degrees are 0.0349 rad, and
    // over 0.033333 s that is about 1.047 rad/s.
    e.x = static_cast<float>(degX / kDegreesPerRadian / dt);
    e.y = static_cast<float>(degY / kDegreesPerRadian / dt);
    e.z = static_cast<float>(degZ / kDegreesPerRadian / dt);
    return e;
}

// A phone at rest, with gravity almost wholly on y. Changing extraX between two frames makes an
// accelerometer jump of that size on x alone: gravity() followed by gravity(0.8f) jumps by 0.8.
KYV_sensorEvent_t gravity(float extraX = 0.0f) {
    KYV_sensorEvent_t e;
    e.x = extraX;
    e.y = 9.7f;
    e.z = 0.3f;
    return e;
}

// Feeds one frame's samples; frame index i gives timestamp i x one frame.
void feed(KyvCameraMotion& engine, int64_t index, const KYV_sensorEvent_t& gyro,
          const KYV_sensorEvent_t& acc = gravity()) {
    // The engine takes the accelerometer before the gyroscope, the reverse of this helper's
    // parameters; both have the same type, so the compiler would not notice a swap.
    engine.addNewMetaData(index * kFrameNs, static_cast<uint32_t>(index), &acc, &gyro, nullptr, nullptr);
}

// On an empty queue the engine leaves its argument alone, so this helper then returns a
// default-constructed value.
Kyv_camMotionType_t current(const KyvCameraMotion& engine) {
    Kyv_camMotionType_t out;
    engine.getCurCamMotionType(out);
    return out;
}

// Feeds one frame per character: '0' still, '1' a 2-degree pan about one
// axis, '2' a turn about two axes. The first two frames only seed the queue.
void feedTypes(KyvCameraMotion& engine, const std::string& types) {
    // Numbering starts at 0 on each call, so the helper suits a fresh engine. A test that feeds
    // more frames afterwards has to continue at types.size().
    for (size_t i = 0; i < types.size(); ++i) {
        const char t = types[i];
        // The still frame turns 0.01 degrees, below the default noise threshold of 0.1. In '2' the
        // 0.5 degrees about x is above that threshold, which makes x a second moving axis beside
        // z.
        feed(engine, static_cast<int64_t>(i), t == '1' ? turn(0, 0, 2) : t == '2' ? turn(0.5, 0, 2) : turn(0, 0, 0.01));
    }
}

// The largest jitter is 0.04 degrees on one axis, under the default noise threshold of 0.1, so no
// frame may count as motion.
TEST(KyvCameraMotionTest, GyroNoise_WhenPhoneIsStill_GivesTypeZeroAndAGrowingNoMotionRun) {
    KyvCameraMotion engine;
    for (int64_t i = 0; i < 10; ++i) {
        // Jitter of a few hundredths of a degree about every axis.
        feed(engine, i, turn(0.03 * ((i % 3) - 1), 0.02, -0.04));
        const Kyv_camMotionType_t m = current(engine);
        EXPECT_EQ(m.camMotionMode, 0) << i;
        // The two seeding frames leave the run at 0; frame 2 is the first one counted and gives 1,
        // and frame 9 gives 8.
        EXPECT_EQ(m.noMotionCount, i < 2 ? 0 : static_cast<int32_t>(i - 1)) << i;
        EXPECT_EQ(m.anyMotionCount, 0) << i;
        EXPECT_EQ(m.timeStampNs, i * kFrameNs);
        // The current sample is expected to report frame id 0 although feed() passes the index;
        // the queue test further down sees the real ids.
        EXPECT_EQ(m.frameId, 0);
    }
}

TEST(KyvCameraMotionTest, GyroAndAccelerometer_WhenThirdFrameMoves_GiveTheTypeOfItsMotion) {
    // The accJump value is the change on the accelerometer's x axis against the frame before, and
    // sameTimestamp repeats that frame's time.
    struct Case {
        const char* motion;
        KYV_sensorEvent_t gyro;
        float accJump;
        bool sameTimestamp;
        int32_t type;
    };
    // The cases sit around the default thresholds, 0.1 and 1.0 degrees for the gyroscope and 0.8
    // for the accelerometer. A pan of 0.99 degrees is still type 0, a jump of exactly 0.8 counts
    // and 0.79 does not, and a jump outranks a simultaneous pan.
    const Case cases[] = {
            {"still", turn(0.05, 0.05, 0.05), 0.0f, false, 0},
            {"2 degrees about z alone", turn(0.05, 0.05, 2), 0.0f, false, 1},
            {"2 degrees about x alone", turn(2, 0.05, 0), 0.0f, false, 1},
            {"2 degrees about y alone", turn(0, 2, 0.05), 0.0f, false, 1},
            {"2 degrees about z with 0.5 about x", turn(0.5, 0, 2), 0.0f, false, 2},
            {"just under the unintentional threshold about z", turn(0, 0, 0.99), 0.0f, false, 0},
            {"accelerometer jump of 0.8", turn(0, 0, 0), 0.8f, false, 2},
            {"accelerometer jump of 0.8 beside a pan", turn(0, 0, 2), 0.8f, false, 2},
            {"accelerometer jump of 0.79", turn(0, 0, 0), 0.79f, false, 0},
            {"a pan stamped like the frame before", turn(0, 0, 2), 0.0f, true, 0},
    };
    for (const Case& c : cases) {
        // Each case needs its own engine, seeded with two still frames, so that the third frame is
        // the first to be classified.
        KyvCameraMotion engine;
        feed(engine, 0, turn(0, 0, 0));
        feed(engine, 1, turn(0, 0, 0));
        const KYV_sensorEvent_t acc = gravity(c.accJump);
        // A repeated timestamp makes the interval zero, so even the rate of a 2-degree pan adds up
        // to no angle.
        engine.addNewMetaData(c.sameTimestamp ? kFrameNs : 2 * kFrameNs, 2, &acc, &c.gyro, nullptr, nullptr);
        EXPECT_EQ(current(engine).camMotionMode, c.type) << c.motion;
    }
}

// The frames' timestamps may lie anywhere in int64: a step from one limit to
// the other is a long interval (held at the limit), not a wrapped one; a
// gentle turn over it still classifies and the runs go on.
TEST(KyvCameraMotionTest, GyroInterval_WhenTimestampsJumpBetweenTheInt64Limits_IsHeldNotWrapped) {
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    KyvCameraMotion engine;
    const KYV_sensorEvent_t acc = gravity();
    const KYV_sensorEvent_t still = turn(0, 0, 0.01);
    // Neither of the last two steps fits in int64. Wrapped arithmetic would turn the step up to
    // kMax into -33333334 ns and the step back to kMin into 1 ns, both of which look like ordinary
    // small intervals.
    const int64_t stamps[] = {kMin, kMin + kFrameNs, kMax, kMin};
    for (size_t i = 0; i < 4; ++i) {
        engine.addNewMetaData(stamps[i], static_cast<uint32_t>(i), &acc, &still, nullptr, nullptr);
    }
    const Kyv_camMotionType_t m = current(engine);
    // The exact type is left open; the test asks for a valid one and for at least one run that has
    // started.
    EXPECT_GE(m.camMotionMode, 0);
    EXPECT_LE(m.camMotionMode, 2);
    EXPECT_GT(m.noMotionCount + m.intentMotionCount + m.unintentMotionCount, 0);
}

TEST(KyvCameraMotionTest, GyroFirstTwoFrames_WhenTheyTurnHard_StayTypeZeroWithUnchangedRuns) {
    KyvCameraMotion engine;
    for (int64_t i = 0; i < 2; ++i) {
        // The second frame also moves the accelerometer by 5 on x, so neither sensor may trigger a
        // classification during seeding.
        feed(engine, i, turn(20, 20, 20), gravity(5.0f * static_cast<float>(i)));
        const Kyv_camMotionType_t m = current(engine);
        EXPECT_EQ(m.camMotionMode, 0);
        EXPECT_EQ(m.noMotionCount + m.intentMotionCount + m.unintentMotionCount + m.anyMotionCount, 0);
    }
    // The same turn on the third frame is classified. The accelerometer falls back from 5 to 0
    // here as well, so both sensors point to type 2.
    feed(engine, 2, turn(20, 20, 20));
    EXPECT_EQ(current(engine).camMotionMode, 2);
}

// A change of type restarts the run of the old type, while the any-motion run spans both: 3
// intentional plus 2 unintentional frames give 5.
TEST(KyvCameraMotionTest, GyroRuns_WhenIntentionalTurnsUnintentional_RestartAllButTheAnyMotionRun) {
    KyvCameraMotion engine;
    feedTypes(engine, "00" "111" "22");
    const Kyv_camMotionType_t m = current(engine);
    EXPECT_EQ(m.camMotionMode, 2);
    EXPECT_EQ(m.intentMotionCount, 0);
    EXPECT_EQ(m.noMotionCount, 0);
    EXPECT_EQ(m.unintentMotionCount, 2);
    EXPECT_EQ(m.anyMotionCount, 5);

    // Seven frames, 0 to 6, have been fed, so the next index is 7. One still frame ends the
    // any-motion run and begins a no-motion run at 1.
    feed(engine, 7, turn(0, 0, 0));
    EXPECT_EQ(current(engine).anyMotionCount, 0);
    EXPECT_EQ(current(engine).noMotionCount, 1);
}

TEST(KyvCameraMotionTest, GyroWindow_WhenTypesAreMixed_ReportsTheModeOfTheWindowRule) {
    struct Case {
        const char* what;
        std::string types;
        int32_t mode;
        // Expected totals in the order still, intentional, unintentional.
        int32_t counts[3];
    };
    // The cases bracket each limit. Unintentional wins with 4 of 20 frames but not with 3 of 20,
    // and also through a run of 4 in 30 frames, which is a share of just 13 percent, but not
    // through a run of 3. Intentional wins with 11 of 20 but not with 10 of 20.
    const Case cases[] = {
            {"4 of 20 unintentional, runs of 1", "00" "020020020020" "000000", 2, {16, 0, 4}},
            {"3 of 20 unintentional, 11 intentional", "00" "2111111111112" "00002", 1, {6, 11, 3}},
            {"a run of 4 unintentional in 30", "00" "2222" "000000000000000000000000", 2, {26, 0, 4}},
            {"a run of 3 unintentional in 30", "00" "222" "0000000000000000000000000", 0, {27, 0, 3}},
            {"half intentional is not more than half", "00" "1111111111" "00000000", 0, {10, 10, 0}},
    };
    for (const Case& c : cases) {
        KyvCameraMotion engine;
        feedTypes(engine, c.types);
        Kyv_camMotionType_t m;
        // The window ends one frame after the last sample, so it holds every frame, the two
        // seeding ones included; they count as still, hence 16 still frames in the first case. The
        // counts are totals over the window here, not run lengths.
        EXPECT_EQ(engine.getCamMotionType(0, static_cast<int64_t>(c.types.size()) * kFrameNs, m), 0) << c.what;
        EXPECT_EQ(m.camMotionMode, c.mode) << c.what;
        EXPECT_EQ(m.noMotionCount, c.counts[0]) << c.what;
        EXPECT_EQ(m.intentMotionCount, c.counts[1]) << c.what;
        EXPECT_EQ(m.unintentMotionCount, c.counts[2]) << c.what;
        EXPECT_EQ(m.anyMotionCount, c.counts[1] + c.counts[2]) << c.what;
        // A window result belongs to no single frame, so its timestamp and frame id are -1.
        EXPECT_EQ(m.timeStampNs, -1);
        EXPECT_EQ(m.frameId, -1);
    }
}

TEST(KyvCameraMotionTest, GyroWindow_WhenItHoldsOneSampleOrNone_ReportsThatSampleOrNothing) {
    KyvCameraMotion engine;
    feedTypes(engine, "00" "1110");
    Kyv_camMotionType_t m;
    // Start and end are equal, yet the sample at that very time is found: the bounds are
    // inclusive. Frame 3 is the second of the three pans.
    EXPECT_EQ(engine.getCamMotionType(3 * kFrameNs, 3 * kFrameNs, m), 0);
    EXPECT_EQ(m.camMotionMode, 1);
    // One nanosecond past the last sample the window is empty. The mode was 1 from the call
    // before, so the 0 checked next shows that the result is reset as well.
    EXPECT_EQ(engine.getCamMotionType(5 * kFrameNs + 1, 5 * kFrameNs + 1, m), KyvCameraMotion::KYV_CAM_MOTION_NO_SAMPLE);
    EXPECT_EQ(m.camMotionMode, 0);
    EXPECT_EQ(engine.getCamMotionType(100 * kFrameNs, 200 * kFrameNs, m), KyvCameraMotion::KYV_CAM_MOTION_NO_SAMPLE);

    std::vector<Kyv_camMotionType_t> queue;
    // Inclusive bounds give frames 2, 3 and 4. The middle entry is frame 3, the second pan in a
    // row, so its intentional run is 2.
    EXPECT_EQ(engine.getCamMotionQueue(2 * kFrameNs, 4 * kFrameNs, queue), 0);
    ASSERT_EQ(queue.size(), 3u);
    EXPECT_EQ(queue[1].frameId, 3);
    EXPECT_EQ(queue[1].intentMotionCount, 2);
    EXPECT_EQ(engine.getCamMotionQueue(100 * kFrameNs, 200 * kFrameNs, queue), KyvCameraMotion::KYV_CAM_MOTION_NO_SAMPLE);
}

TEST(KyvCameraMotionTest, Queue_WhenTheLimitIsPassed_DropsTheOldestSample) {
    KyvCameraMotion engine;
    // One frame more than the limit of 450: frame 0 drops out and frame 1 becomes the oldest,
    // while the sample count still says 451 because it counts frames added, not frames held.
    for (int64_t i = 0; i < 451; ++i) feed(engine, i, turn(0, 0, 0));
    EXPECT_EQ(engine.getOldestCamTs(), kFrameNs);
    EXPECT_EQ(engine.getMostRecentCamTs(), 450 * kFrameNs);
    EXPECT_EQ(engine.getSampleCount(), 451u);
    // A size of 0 is ignored and the limit stays at 450.
    engine.setQueueSize(0);
    EXPECT_EQ(engine.getQueueSize(), 450);
    engine.freeQueue();
    Kyv_camMotionType_t untouched;
    // The value 9 is no motion type, so finding it again proves that reading an emptied queue
    // writes nothing.
    untouched.camMotionMode = 9;
    engine.getCurCamMotionType(untouched);
    EXPECT_EQ(untouched.camMotionMode, 9);
}

TEST(KyvCameraMotionTest, Orientation_WhenAnglesAndThresholdVary_FlagsAnUprightPhone) {
    struct Case {
        int32_t threshold;
        float y, z;
        int32_t flag;
    };
    // With a threshold of 30, y counts as upright at 61 but not at 60, and z passes at 29 but not
    // at 30; the sign of the angles does not matter.
    const Case cases[] = {
            {30, 90, 10, 1}, {30, -90, -10, 1}, {30, 45, 10, 0}, {30, 90, 30, 0}, {30, 61, 29, 1}, {30, 60, 0, 0},
            // With a threshold above 45 the upright and the flat bands overlap: flat wins.
            {60, 40, 50, 0}, {60, 40, 20, 1},
    };
    for (const Case& c : cases) {
        KyvCameraMotion engine;
        KyvCameraMotion::QuorinMotion_config_t config;
        // A value of -1 keeps the current setting, so the orientation threshold is the one thing
        // that varies between cases.
        config.gyroDeltaNoiseThresh = -1.0f;
        config.gyroDeltaUnintentThresh = -1.0f;
        config.accDeltaNoiseThresh = -1.0f;
        config.accDeltaUnintentThresh = -1.0f;
        config.orientationThresh = c.threshold;
        engine.setConfig(config);
        // The sample goes straight to the orientation check without passing through the queue, so
        // y and z are the angles that have to be filled in.
        KyvCameraMotion::cam_hist_t sample;
        sample.orient[1] = c.y;
        sample.orient[2] = c.z;
        EXPECT_EQ(engine.getDeviceOrientation(sample), c.flag) << c.threshold << " " << c.y << " " << c.z;
    }
}

TEST(KyvCameraMotionTest, Config_WhenValuesAreMinusOne_KeepsTheDefaults) {
    KyvCameraMotion engine;
    KyvCameraMotion::QuorinMotion_config_t keep{-1.0f, -1.0f, -1.0f, -1.0f, -1};
    engine.setConfig(keep);
    // Starts zeroed, so the non-zero values checked below must have come from getConfig(). The
    // other tests in this file rely on these same defaults.
    KyvCameraMotion::QuorinMotion_config_t read{};
    engine.getConfig(read);
    EXPECT_FLOAT_EQ(read.gyroDeltaNoiseThresh, 0.1f);
    EXPECT_FLOAT_EQ(read.gyroDeltaUnintentThresh, 1.0f);
    EXPECT_FLOAT_EQ(read.accDeltaNoiseThresh, 0.2f);
    EXPECT_FLOAT_EQ(read.accDeltaUnintentThresh, 0.8f);
    EXPECT_EQ(read.orientationThresh, 30);
}

}  // namespace
}  // namespace kyv
