// Tests of the device-motion plug-in wrapper: the frame's sensor samples in, the camera-motion record out.
#include <gtest/gtest.h>

#include "KyvDebugGlobals.h"
#include "KyvDeviceMotionWrapper.h"
#include "KyvLogCollector.h"

namespace kyv {
namespace {

// One frame interval at 30 frames per second, in nanoseconds. Frame timestamps are the frame index
// times this value, so frame 2 lies at 66666666.
constexpr int64_t kDeviceFrameNs = 33333333;

// Every test starts with a wrapper built from default input parameters. A test that needs other
// thresholds calls make() again before it feeds frames, which replaces the default wrapper.
// runFrame then takes a frame through the full call order: record, frame info, prepare, process.
class KyvDeviceMotionWrapperTest : public ::testing::Test {
protected:
    void SetUp() override { make(sp<KyvDeviceMotionInputParams>::make()); }

    void make(sp<KyvDeviceMotionInputParams> in) {
        mWrapper = sp<KyvDeviceMotionWrapper>::make(
                nullptr, sp<KyvDeviceMotionInterface>::make(KyvDeviceMotionWrapper::algorithmID,
                                                            KyvDeviceMotionWrapper::interfaceName,
                                                            KyvDeviceMotionWrapper::interfaceVersion, std::move(in),
                                                            sp<KyvDeviceMotionOutputParams>::make()));
    }

    // One analysed frame whose record carries a gyroscope sample turning
    // degZ degrees about z within the frame (none when withSensors is false).
    Kyv_camMotionType_t runFrame(int64_t index, double degZ, bool withSensors = true) {
        // The same record serves as input and output: the sensor samples are put in before the
        // wrapper gets it, and the camera motion is read back from it after process().
        sp<Kyv_Analysis_t> record = sp<Kyv_Analysis_t>::make();
        KYV_sensorData_t data;
        if (withSensors) {
            data.events[KYV_SENSOR_GYROSCOPE].timestamp = index * kDeviceFrameNs;
            // The sample is an angular rate, so the angle is converted to radians and divided by
            // the frame time in seconds: 2 degrees are 0.0349 rad, and over 0.033333 s that makes
            // about 1.047 rad/s.
            data.events[KYV_SENSOR_GYROSCOPE].z = static_cast<float>(degZ / 57.2957795 / 0.033333);
            // Without this mark the slot counts as empty. When withSensors is false the flag is
            // never set, which is how a frame without motion data is made.
            data.valid[KYV_SENSOR_GYROSCOPE] = 1;
        }
        record->setSensorData(data);
        mWrapper->setAnalysisOutput(record);
        mWrapper->setFrameInfo(index * kDeviceFrameNs, 1000 + index);
        EXPECT_EQ(mWrapper->prepare(), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
        EXPECT_EQ(mWrapper->process(), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
        return record->getCamMotion();
    }

    sp<KyvDeviceMotionWrapper> mWrapper;
};

TEST_F(KyvDeviceMotionWrapperTest, ProcessGyro_WhenFramesPan_WritesTheNewestClassification) {
    // Two frames at rest come first and give the engine a history; the turn of 2 degrees in the
    // third frame is then classified as mode 1.
    runFrame(0, 0);
    runFrame(1, 0);
    const Kyv_camMotionType_t pan = runFrame(2, 2.0);
    EXPECT_EQ(pan.camMotionMode, 1);
    EXPECT_EQ(pan.timeStampNs, 2 * kDeviceFrameNs);
    EXPECT_EQ(pan.intentMotionCount, 1);
    // The reported frameId stays 0 even though setFrameInfo was given 1002 for this frame.
    EXPECT_EQ(pan.frameId, 0);

    // A frame without motion data keeps the engine's state: the pan is reported again.
    const Kyv_camMotionType_t again = runFrame(3, 0.0, false);
    EXPECT_EQ(again.camMotionMode, 1);
    // The timestamp is still that of frame 2 and not of frame 3, so a reader can tell a repeated
    // result from a new one.
    EXPECT_EQ(again.timeStampNs, 2 * kDeviceFrameNs);
}

TEST_F(KyvDeviceMotionWrapperTest, ConstructGyro_WhenThresholdsAreConfigured_HandsThemToTheEngine) {
    sp<KyvDeviceMotionInputParams> in = sp<KyvDeviceMotionInputParams>::make();
    // The same 2 degree turn that gives mode 1 with the default thresholds must give mode 0 once
    // this threshold is raised to 3. That shows the value is used and not merely stored.
    in->gyroDeltaUnintentThresh = 3.0f;
    in->orientationThresh = 20;
    make(in);
    KyvCameraMotion::QuorinMotion_config_t config;
    mWrapper->getEngine().getConfig(config);
    EXPECT_FLOAT_EQ(config.gyroDeltaUnintentThresh, 3.0f);
    // This threshold was not set in the input, so the engine keeps its own default for it.
    EXPECT_FLOAT_EQ(config.gyroDeltaNoiseThresh, 0.1f);
    EXPECT_EQ(config.orientationThresh, 20);
    runFrame(0, 0);
    runFrame(1, 0);
    EXPECT_EQ(runFrame(2, 2.0).camMotionMode, 0);
}

TEST_F(KyvDeviceMotionWrapperTest, Process_WhenRecordOrFrameIsMissing_ReturnsMissingInput) {
    EXPECT_EQ(mWrapper->process(), KyvAlgorithmWrapperBase::KYV_ALG_FRAME_COUNT_MISMATCH);
    mWrapper->setAnalysisOutput(sp<Kyv_Analysis_t>::make());
    // prepare() accepts a record without frame info; it is process() that reports the missing
    // frame. Callers therefore have to check the result of process() even after a successful
    // prepare().
    EXPECT_EQ(mWrapper->prepare(), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
    EXPECT_EQ(mWrapper->process(), KyvAlgorithmWrapperBase::KYV_ALG_FRAME_COUNT_MISMATCH);
    // A further call fails in the same way, so the error lasts until the missing input is
    // supplied.
    EXPECT_EQ(KyvAlgorithmWrapperBase::translateAlgResult(mWrapper->process()),
              KyvAlgorithmWrapperBase::translateAlgResult(KyvAlgorithmWrapperBase::KYV_ALG_FRAME_COUNT_MISMATCH));
}

TEST_F(KyvDeviceMotionWrapperTest, Prepare_WithFlag19_LogsTheValidSlotsAccelGyroMagOrient) {
    sp<Kyv_Analysis_t> record = sp<Kyv_Analysis_t>::make();
    KYV_sensorData_t data;
    // Each slot gets its own index as x and 10 plus its index as timestamp, so a log line shows
    // which slot it came from: the line with x=3 and ts 13 was read from slot 3.
    for (int s = 0; s < KYV_SENSOR_SLOT_COUNT; ++s) {
        data.events[s].timestamp = 10 + s;
        data.events[s].x = static_cast<float>(s);
        data.valid[s] = 1;
    }
    record->setSensorData(data);
    mWrapper->setAnalysisOutput(record);
    mWrapper->setFrameInfo(5, 7);
    // The flag is a process-wide global. exchange() hands back the old value, which is stored
    // again after prepare() so that later tests do not run with this logging on.
    const int32_t saved = gKyvAlgorithmDebugFlags[19].exchange(1);
    test::LogCollector log(ANDROID_LOG_DEBUG, "Kyv_DEVICEMOTIONWrapper");
    EXPECT_EQ(mWrapper->prepare(), KyvAlgorithmWrapperBase::KYV_ALG_SUCCESS);
    gKyvAlgorithmDebugFlags[19].store(saved);
    // The order of the lines is fixed and is not the slot order: slot 3 is logged before slot 2.
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{"BSV: prepare ts: 5, frameId: 7",
                                        "prepare: Accel: x=0.000000, y=0.000000, z=0.000000, ts: 10",
                                        "prepare: Gyro: x=1.000000, y=0.000000, z=0.000000, ts: 11",
                                        "prepare: Mag: x=3.000000, y=0.000000, z=0.000000, ts: 13",
                                        "prepare: Orient: x=2.000000, y=0.000000, z=0.000000, ts: 12"}));
}

}  // namespace
}  // namespace kyv
