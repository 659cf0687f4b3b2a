// Tests of the colour/mono fusion adapter over its plug-in: construction from the record and the calibration, the mono exposure and tuning row in prepare, trimmed frame lists.
#include "KyvAlgClearSightConfig.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KyvAdapterTestSupport.h"
#include "KyvCameraTags.h"
#include "KyvConfig.h"
#include "KyvEngineTestSupport.h"
#include "KyvFrameData.h"
#include "KyvLogCollector.h"
#include "KyvDebugGlobals.h"
#include "KyvTestFrames.h"

namespace kyv {
namespace {

using test::LogCollector;
using Row = Kyv_qc_clearsight_dynamicParameters_t;

// One constant serves as the camera id of the auxiliary stream in SetUp() and as the key of the
// mono result in pairRecord(). The two must agree, or prepare() would not find the exposure under
// the mono camera.
constexpr const char* kMono = "1";
constexpr const char* kCalibrationBytes = "Main Calibration Resolution width = 64 px\n";

// The record has two tuning rows for camera "0", at lux 50 and 1000. The bright row is a copy of
// the dim one with another lux and brIntensity, so the rows differ in brIntensity (0.5 and 0.1)
// but share nonFusionSharpness 0.75.
std::shared_ptr<Kyv_QCClearSight_t> fusionRecord() {
    auto record = std::make_shared<Kyv_QCClearSight_t>();
    record->enable = true;
    record->debugDemo = true;
    record->mParams["0"] = kyv_qc_clearsight_param_t{};
    record->mParams["2"] = kyv_qc_clearsight_param_t{};
    Row dim;
    dim.enable = true;
    dim.luxIn = 50.0f;
    dim.numFrames = 4;
    dim.brIntensity = 0.5f;
    dim.smoothingIntensity = 0.25f;
    dim.nonFusionSharpness = 0.75f;
    Row bright = dim;
    bright.luxIn = 1000.0f;
    bright.brIntensity = 0.1f;
    record->mDynamicParams["0"] = {{dim, bright}};
    return record;
}

// A record of both cameras at one instant; the mono result holds exposure and ISO.
sp<KyvFrameData_t> pairRecord(int64_t exposureNs, int32_t iso) {
    // Camera "0" gets an empty result on purpose: exposure and ISO can then be found only under
    // the mono camera, so a reading from the wrong camera cannot pass.
    sp<KyvFrameData_t> record = sp<KyvFrameData_t>::make("0");
    auto mono = std::make_shared<KyvCameraMetadata>();
    mono->update<int64_t>(ANDROID_SENSOR_EXPOSURE_TIME, {exposureNs});
    mono->update<int32_t>(ANDROID_SENSOR_SENSITIVITY, {iso});
    record->mCaptureResults.set(kMono, mono);
    record->mCaptureResults.set("0", std::make_shared<KyvCameraMetadata>());
    return record;
}

class KyvAlgClearSightConfigTest : public ::testing::Test, public test::EngineFixtureBase {
protected:
    // The streams and the calibration are set before a test builds its adapter, because the
    // adapter takes the calibration bytes in its constructor. Anything set later would be too late
    // for the construction tests.
    void SetUp() override {
        ASSERT_EQ(init(), 0);
        ASSERT_EQ(start(), 0);
        mEngine->getConfig()->addStream("0", KYV_STREAM_TYPE_COLOR);
        mEngine->getConfig()->addStream(kMono, KYV_STREAM_TYPE_AUX);
        // The string gives the size without the terminating zero. The same content goes in both as
        // bytes and as text.
        const std::string bytes = kCalibrationBytes;
        mEngine->getConfig()->setSystemCameraCalibration(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                         static_cast<int32_t>(bytes.size()), bytes, false);
    }
    void TearDown() override { mEngine->stop(); }
    // The adapter gets two input frames, two alternate input frames and one output, all 64x48. No
    // frame record is added: a test that needs the exposure adds one itself, and the test of the
    // missing record relies on its absence.
    sp<KyvAlgClearSightConfig> make(test::TestCapture& capture) {
        auto adapter = sp<KyvAlgClearSightConfig>::make(capture.stateMachine.get(), fusionRecord());
        for (int i = 0; i < 2; ++i) {
            adapter->addInputFrame(test::makeFlatFrame(0x80, 64, 48));
            adapter->addAltInputFrame(test::makeFlatFrame(0x70, 64, 48));
        }
        adapter->addOutputFrame(test::makeFlatFrame(0, 64, 48));
        return adapter;
    }
};

TEST_F(KyvAlgClearSightConfigTest, Construct_TakesTheRecordsFlagsAndTheCalibrationBytes) {
    test::TestCapture capture(mEngine.get());
    const auto adapter = make(capture);
    EXPECT_EQ(adapter->getAlgorithmId(), KYV_ALGO_CLEARSIGHT);
    EXPECT_EQ(adapter->getName(), "Clearsight-Config");
    ASSERT_NE(adapter->getAlgWrapper(), nullptr);
    const KyvClearSightParams& in = *adapter->getInParams();
    EXPECT_EQ(in.enable, 1);
    EXPECT_EQ(in.debugDemo, 1);
    EXPECT_EQ(in.debugDraw, 0);
    ASSERT_NE(in.calibrationData, nullptr);
    // The string is built with an explicit length, so the comparison covers getSize() too: a
    // terminating zero counted in the size would make it fail.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(in.calibrationData->getData()),
                          in.calibrationData->getSize()),
              kCalibrationBytes);
    EXPECT_EQ(adapter->getOutParams()->fusionStatus, 0);
}

// The parameter objects as built are written whatever the adapter's debug
// flag; the entry and exit lines only under it.
TEST_F(KyvAlgClearSightConfigTest, Construct_WhenTheDebugFlagIsOff_WritesTheParameterObjectsLinesAlone) {
    test::TestCapture capture(mEngine.get());
    // The flag is a global that outlives a test, so it is cleared here and not assumed to be 0.
    // This must happen before make(), as must the start of the collector, because the lines under
    // test are written during construction.
    gKyvAlgorithmDebugFlags[4] = 0;
    LogCollector log(ANDROID_LOG_DEBUG, "KyvAlgClearSightConfig");
    const auto adapter = make(capture);
    // The intensities print as 0.00 although the record's rows hold 0.5 and more: no row has been
    // chosen yet, which is left to prepare(). debugDemo=1 already comes from the record.
    EXPECT_EQ(log.countContaining("DEBUG_logInfo: KyvClearSightParams: monoExpoTimeMs=0, monoISO=0, "
                                  "brIntensity=0.00 smoothingIntensity=0.00 nonFusionSharpness=0.00 debugDraw=0 "
                                  "debugDemo=1"),
              1u);
    EXPECT_EQ(log.countContaining("DEBUG_logInfo: KyvClearSightOutParams: KyvClearSightParams: status=0, Good roi "
                                  "(0,0) (0,0), fusionStatus=0"),
              1u);
    EXPECT_EQ(log.countContaining("KyvAlgClearSightConfig: E"), 0u);
    EXPECT_EQ(log.countContaining("KyvAlgClearSightConfig: X"), 0u);
}

// The stored lux decides only about the tuning row. Without one the intensities stay 0; lux 20
// lies below the first row's 50 and still selects that row. The mono exposure and ISO are taken
// over in both cases.
TEST_F(KyvAlgClearSightConfigTest, Prepare_WhenTheLuxIsStoredOrNot_TakesTheMonoExposureAndTheRowsIntensities) {
    struct Case {
        const char* name;
        float lux;  // -1: none stored
        float brIntensity;
        float nonFusionSharpness;
    } cases[] = {
        {"no lux stored", -1.0f, 0.0f, 0.0f},
        {"dark scene: the first row", 20.0f, 0.5f, 0.75f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds its own capture and adapter, so the parameters start from their initial
        // values and not from those of the case before.
        test::TestCapture capture(mEngine.get());
        const auto adapter = make(capture);
        if (c.lux >= 0.0f) adapter->getAlgParams()->setLuxParameter("0", c.lux);
        adapter->addInputFrameData(pairRecord(33333333, 640));
        ASSERT_EQ(adapter->prepare(), 0);
        const KyvClearSightParams& in = *adapter->getInParams();
        // The exposure is given in nanoseconds and kept in whole milliseconds: 33333333 / 1000000
        // is 33.33, of which 33 remains.
        EXPECT_EQ(in.monoExpoTimeMs, 33);
        EXPECT_EQ(in.monoISO, 640);
        EXPECT_FLOAT_EQ(in.brIntensity, c.brIntensity);
        EXPECT_FLOAT_EQ(in.nonFusionSharpness, c.nonFusionSharpness);
    }
}

// make() adds pixel frames but no frame record, so prepare() has no reference to read from. That
// is not fatal: it returns 0, writes a warning and leaves the exposure at its initial 0.
TEST_F(KyvAlgClearSightConfigTest, Prepare_WhenTheReferenceRecordIsMissing_WarnsAndKeepsTheExposure) {
    test::TestCapture capture(mEngine.get());
    const auto adapter = make(capture);
    LogCollector log(ANDROID_LOG_WARN, "KyvAlgClearSightConfig");
    ASSERT_EQ(adapter->prepare(), 0);
    EXPECT_TRUE(log.contains("KyvAlgClearSightConfig: prepare: Cannot obtain reference frame"));
    EXPECT_EQ(adapter->getInParams()->monoExpoTimeMs, 0);
}

TEST_F(KyvAlgClearSightConfigTest, SelectInputFrames_WhenAnEntryIsEmpty_PassesTheOthersOn) {
    test::TestCapture capture(mEngine.get());
    // The adapter is built directly and not with make(), which would add two frames of its own and
    // change the counts.
    auto adapter = sp<KyvAlgClearSightConfig>::make(capture.stateMachine.get(), fusionRecord());
    adapter->addInputFrame(test::makeFlatFrame(0x80, 64, 48));
    adapter->addInputFrame(sp<KyvPixelFrameData>());
    adapter->addInputFrame(test::makeFlatFrame(0x80, 64, 48));
    // The trimming line is a debug line, so the flag is raised just around the call and put back
    // to 0 before any check, which keeps it from reaching later tests. Of the 3 entries one is
    // null, hence the 2.
    gKyvAlgorithmDebugFlags[4] = 1;  // the adapter's debug lines
    LogCollector log(ANDROID_LOG_DEBUG, "KyvAlgClearSightConfig");
    const size_t selected = adapter->selectInputFrames().size();
    gKyvAlgorithmDebugFlags[4] = 0;
    EXPECT_EQ(selected, 2u);
    EXPECT_TRUE(log.contains("KyvAlgClearSightConfig: selectInputFrames:ClearSight: Trimming frames from 3 to 2"));
}

}  // namespace
}  // namespace kyv
