// Tests of the foreground analysis adapters: the sensor samples of a frame, the reference-histogram exchange, the subject-motion geometry and camera sensor detection.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "KyvAlgOwnerIntf.h"
#include "KyvAlgStreamQueries.h"
#include "KyvCameraSensorDetect.h"
#include "KyvCaptureManager.h"
#include "KyvConfig.h"
#include "KyvDebugGlobals.h"
#include "KyvDeviceMotionConfig.h"
#include "KyvEngineTestSupport.h"
#include "KyvFrameData.h"
#include "KyvFrameHist.h"
#include "KyvFrameStatConfig.h"
#include "KyvLogCollector.h"
#include "KyvSensorEvent.h"
#include "KyvSensorQueue.h"
#include "KyvStatus.h"
#include "KyvSubjectMotionConfig.h"
#include "KyvTestFrames.h"
#include "android/log.h"

namespace kyv {
namespace {

// Drives the adapters with hand-made samples, histograms and frames and compares results, recorded
// state and log lines. Pure helpers and the histogram object are called directly, while adapters
// that need an engine get it through an owner object, which may also hold null to force the path
// without one. The engine cases use a fixture that initialises and starts an engine before the
// test body and tears it down afterwards. Debug flag 19 is process-wide state: the tests that
// switch it on put the old value back before they compare the collected lines.
std::shared_ptr<KyvSensorEvent> sample(int32_t type, int64_t ts, std::vector<float> values = {1.0f, 2.0f, 3.0f}) {
    // The count passed on is the list's length, so a one-value list gives a sample with x alone,
    // which the slot test relies on.
    return std::make_shared<KyvSensorEvent>(type, ts, values.size(), values.data());
}

// The first entry stays chosen when it is at or after the frame time. Otherwise the latest entry
// not after the frame wins, and of equal times the one further back in the queue. With {80, 100,
// 90, 100, 120} and frame 100, index 1 beats 80, index 2 is older, index 3 ties and takes over,
// and 120 is too late, so 3 is expected.
TEST(KyvDeviceMotionConfigTest, ChooseMainEvent_ForRetrievedSamples_TakesTheLatestAtOrBeforeTheFrame) {
    struct Row {
        const char* name;
        std::vector<int64_t> times;  // in the queue's order
        int64_t frame;
        int chosen;  // index into times; -1: none
    };
    const Row rows[] = {
            {"all later than the frame: the first", {120, 110, 130}, 100, 0},
            {"first at the frame time: the first", {100, 90, 100}, 100, 0},
            {"two at the frame time: the later of them", {80, 100, 90, 100, 120}, 100, 3},
            {"latest before the frame", {80, 95, 90, 105}, 100, 1},
            {"one earlier sample", {50}, 100, 0},
            {"none", {}, 100, -1},
    };
    for (const Row& row : rows) {
        std::vector<std::shared_ptr<KyvSensorEvent>> events;
        for (int64_t t : row.times) events.push_back(sample(KYV_SENSOR_TYPE_GYROSCOPE, t));
        // The events are handed over in queue order, which is not sorted by time, so the choice
        // may not stop at the first entry later than the frame.
        const std::shared_ptr<KyvSensorEvent> main = KyvDeviceMotionConfig::chooseMainEvent(events, row.frame);
        if (row.chosen < 0) {
            EXPECT_EQ(main, nullptr) << row.name;
        } else {
            // Compares pointers and not timestamps, because equal times at indices 1 and 3 would
            // otherwise pass for each other.
            EXPECT_EQ(main, events[row.chosen]) << row.name;
        }
    }
}

// A sample may carry fewer or more values than a slot has axes: missing axes must read 0 and a
// fourth value must not disturb x, y and z. Types without a slot and null samples leave the data
// as it is.
TEST(KyvDeviceMotionConfigTest, SetSensorData_ForEachType_FillsItsSlotWithTheValuesPresent) {
    KYV_sensorData_t data;
    KyvDeviceMotionConfig::setSensorData(&data, sample(KYV_SENSOR_TYPE_ACCELEROMETER, 10, {0.5f}));
    KyvDeviceMotionConfig::setSensorData(&data, sample(KYV_SENSOR_TYPE_GYROSCOPE, 11, {1.0f, 2.0f}));
    KyvDeviceMotionConfig::setSensorData(&data, sample(KYV_SENSOR_TYPE_GAME_ROTATION_VECTOR, 12, {4, 5, 6, 7}));
    KyvDeviceMotionConfig::setSensorData(&data, sample(KYV_SENSOR_TYPE_ROTATION_VECTOR, 13));  // no slot
    KyvDeviceMotionConfig::setSensorData(&data, nullptr);

    const KYV_sensorEvent_t& accel = data.events[KYV_SENSOR_ACCELEROMETER];
    EXPECT_EQ(accel.timestamp, 10);
    EXPECT_EQ(accel.x, 0.5f);
    EXPECT_EQ(accel.y, 0.0f);
    EXPECT_EQ(accel.z, 0.0f);
    const KYV_sensorEvent_t& gyro = data.events[KYV_SENSOR_GYROSCOPE];
    EXPECT_EQ(gyro.x, 1.0f);
    EXPECT_EQ(gyro.y, 2.0f);
    EXPECT_EQ(gyro.z, 0.0f);
    // The game rotation vector goes to the orientation slot; of its values 4, 5, 6, 7 the third is
    // z.
    EXPECT_EQ(data.events[KYV_SENSOR_ORIENTATION].z, 6.0f);
    // Three accepted samples set three flags. The fourth stays 0, which shows that neither the
    // rotation vector nor the null sample marked a slot.
    EXPECT_EQ(data.valid, (std::array<uint8_t, KYV_SENSOR_SLOT_COUNT>{1, 1, 1, 0}));

    // A later sample of a type replaces the earlier one.
    KyvDeviceMotionConfig::setSensorData(&data, sample(KYV_SENSOR_TYPE_ACCELEROMETER, 20, {9, 8, 7}));
    EXPECT_EQ(data.events[KYV_SENSOR_ACCELEROMETER].timestamp, 20);
    EXPECT_EQ(data.events[KYV_SENSOR_ACCELEROMETER].z, 7.0f);
}

// Two slots are filled and two left empty, then the same data is logged with the flag off and on.
// The off round must give no line, the on round exactly one for each filled slot.
TEST(KyvDeviceMotionConfigTest, LogSensorSamples_UnderTheDeviceMotionFlag_LogsEachValidSlotOnce) {
    KYV_sensorData_t data;
    KyvDeviceMotionConfig::setSensorData(&data, sample(KYV_SENSOR_TYPE_ACCELEROMETER, 10, {0.5f, 1.5f, 2.5f}));
    KyvDeviceMotionConfig::setSensorData(&data, sample(KYV_SENSOR_TYPE_GAME_ROTATION_VECTOR, 12, {4, 5, 6}));
    for (const bool flag : {false, true}) {
        SCOPED_TRACE(flag);
        // The exchange returns the previous flag value, so it can be restored whatever it was.
        const int32_t saved = gKyvAlgorithmDebugFlags[19].exchange(flag ? 1 : 0);
        test::LogCollector log;
        KyvDeviceMotionConfig::logSensorSamples(data);
        gKyvAlgorithmDebugFlags[19].store(saved);
        EXPECT_EQ(log.countContaining("BSV prepare: Accel: x=0.500000, y=1.500000, z=2.500000"), flag ? 1u : 0u);
        EXPECT_EQ(log.countContaining("BSV prepare: Orient: x=4.000000, y=5.000000, z=6.000000"), flag ? 1u : 0u);
        // No sample was set for these two, so they stay silent even with the flag on.
        EXPECT_EQ(log.countContaining("Gyro"), 0u);
        EXPECT_EQ(log.countContaining("Mag"), 0u);
    }
}

// The margin is multiplied by 1000. Already 5000000 gives 5000000000, beyond the 32-bit maximum of
// 2147483647, so the product must be widened before the multiplication and not after it.
TEST(KyvDeviceMotionConfigTest, MarginNs_OfLongMargins_IsComputedIn64Bits) {
    EXPECT_EQ(KyvDeviceMotionConfig::marginNs(20000), 20000000LL);
    EXPECT_EQ(KyvDeviceMotionConfig::marginNs(5000000), 5000000000LL);
    // The largest 32-bit input, to cover the whole range of the argument.
    EXPECT_EQ(KyvDeviceMotionConfig::marginNs(2147483647), 2147483647000LL);
}

// A snapshot mark makes the next exchange adopt that frame's bins as the reference. The result is
// true for the call that adopts and false for calls that merely read the reference back, so true
// here does not mean "valid".
TEST(KyvCaptureFrameHistogramTest, Exchange_AfterASnapshot_KeepsTheFirstFramesBinsAsEveryLaterReference) {
    KyvCaptureFrameHistogram histogram;
    std::array<int32_t, KYV_HISTOGRAM_MAX_BINS> first{};
    first.fill(3);
    std::array<int32_t, KYV_HISTOGRAM_MAX_BINS> later{};
    later.fill(8);

    // Before any snapshot: no valid reference.
    Kyv_frameHistogram_t reference;
    EXPECT_FALSE(histogram.exchange(first, KYV_HISTOGRAM_MAX_BINS, reference));
    EXPECT_EQ(reference.valid, 0);

    // Only raises the pending flag; the bins come from the first exchange after it.
    histogram.markSnapshot();
    // A bin count above 256 copies 256 bins and no more.
    EXPECT_TRUE(histogram.exchange(first, 1000, reference));
    EXPECT_EQ(reference.valid, 1);
    EXPECT_EQ(reference.bins, first);
    // Adopting the bins uses up the mark, otherwise the next frame would replace the reference.
    EXPECT_FALSE(histogram.updatePending.load());

    Kyv_frameHistogram_t next;
    // The frame filled with 8 is offered without a new mark, so the reference must remain the
    // frame filled with 3.
    EXPECT_FALSE(histogram.exchange(later, KYV_HISTOGRAM_MAX_BINS, next));
    EXPECT_EQ(next.valid, 1);
    EXPECT_EQ(next.bins, first);

    // A bin count below 256 touches only those bins of the reference.
    Kyv_frameHistogram_t partial;
    // The value -1 cannot come from either histogram, so any bin that still holds it was not
    // written. With a count of 16, bin 15 is the last one copied and bin 16 the first left alone.
    partial.bins.fill(-1);
    histogram.exchange(later, 16, partial);
    EXPECT_EQ(partial.bins[15], 3);
    EXPECT_EQ(partial.bins[16], -1);

    histogram.invalidate();
    // The object passed in still has valid = 1 from the earlier call, so reading 0 afterwards
    // proves that exchange writes the flag when there is no reference.
    EXPECT_FALSE(histogram.exchange(later, KYV_HISTOGRAM_MAX_BINS, next));
    EXPECT_EQ(next.valid, 0);
}

// One thread marks 2000 snapshots while this one exchanges frames as fast as it can. Marking and
// adopting therefore overlap at arbitrary points.
TEST(KyvCaptureFrameHistogramTest, Exchange_WhenSnapshotsArriveMeanwhile_LosesNone) {
    KyvCaptureFrameHistogram histogram;
    std::atomic<int> marked{0};
    std::atomic<bool> stop{false};
    std::thread snapshots([&] {
        for (int i = 0; i < 2000; ++i) {
            histogram.markSnapshot();
            marked.store(i + 1);
        }
        // Set after the last mark, so the frame loop runs for as long as marks may still arrive.
        stop.store(true);
    });
    std::array<int32_t, KYV_HISTOGRAM_MAX_BINS> bins{};
    int frames = 0;
    while (!stop.load()) {
        // Every bin of a frame carries the frame's own number, so a reference put together from
        // two frames would differ between its first and last bin.
        bins.fill(++frames);
        Kyv_frameHistogram_t reference;
        histogram.exchange(bins, KYV_HISTOGRAM_MAX_BINS, reference);
        // The reference is one frame's bins, never a mix.
        EXPECT_EQ(reference.bins.front(), reference.bins.back());
    }
    snapshots.join();
    // The last snapshot is still waiting for a frame, or a frame after it took it.
    Kyv_frameHistogram_t reference;
    // Read after the join, when nobody can mark any more. The flag and the result of the next
    // exchange must then agree: true if a mark is still waiting, false if an earlier frame has
    // used it.
    const bool pendingAtEnd = histogram.updatePending.load();
    EXPECT_EQ(histogram.exchange(bins, KYV_HISTOGRAM_MAX_BINS, reference), pendingAtEnd);
    EXPECT_EQ(marked.load(), 2000);
}

// The adapters of these tests belong to an owner that only names the engine.
class EngineOwner : public KyvAlgOwnerIntf {
public:
    // Keeps a plain pointer, so the engine must outlive the owner. Null is a legal argument and
    // stands for having no engine.
    explicit EngineOwner(KyvEngine* engine) : mEngine(engine) {}
    KyvEngine* getEngine() override { return mEngine; }

private:
    KyvEngine* const mEngine;
};

// Two inputs are the minimum, so prepare is tried with one frame and again with two on the same
// adapter. The refusal must not stick once the second frame is there.
TEST(KyvFrameStatConfigTest, Prepare_WithOnlyTheCurrentFrame_RefusesWithTheInsufficientFramesLine) {
    EngineOwner owner(nullptr);
    auto adapter = sp<KyvFrameStatConfig>::make(&owner, std::make_shared<const Kyv_frameStat_config_t>());
    ASSERT_EQ(adapter->getMinInputs(), 2);
    adapter->addInputFrame(test::makeFlatFrame(90, 64, 48));
    test::LogCollector errors(ANDROID_LOG_ERROR);
    // The first analysed frame has no previous one: the plug-in's prepare is not reached.
    EXPECT_EQ(adapter->prepare(), KYV_INCOMPATIBLE_LIBRARY);
    EXPECT_EQ(errors.count("KyvFrameStatConfig: prepare: insufficient frames available"), 1u);
    // This other wording must stay absent, so that a short input list is reported once and by the
    // adapter itself.
    EXPECT_EQ(errors.countContaining("don't have enough input frames"), 0u);

    adapter->addInputFrame(test::makeFlatFrame(80, 64, 48));
    // Empties the collector, so the final check sees nothing but what the second prepare logs.
    errors.takeMessages();
    EXPECT_EQ(adapter->prepare(), KYV_OK);
    EXPECT_TRUE(errors.messages().empty());
}

// Gives each test a fresh, running engine. Tests build their own owner around it when the adapter
// should have an engine and use the fixture's owner when it should not.
class KyvFgAdaptersEngineTest : public ::testing::Test, public test::EngineFixtureBase {
protected:
    void SetUp() override {
        // Init has to succeed before start; the fatal assertion keeps start from running on an
        // engine that failed to initialise.
        ASSERT_EQ(init(), 0);
        ASSERT_EQ(start(), 0);
    }
    void TearDown() override {
        // The reverse of the set-up order: the engine is stopped before it is taken down.
        mEngine->stop();
        mEngine->deinit();
    }
    // Holds null on purpose; it serves the cases where an adapter finds no engine.
    EngineOwner mOwner{nullptr};
};

// Calling init for every frame must be cheap: the wrapper is set up again when the parameters
// differ from the previous ones and left alone otherwise.
TEST_F(KyvFgAdaptersEngineTest, SubjectMotionInit_WhenThePreviewSizeChanges_ReinitialisesTheWrapperOnce) {
    EngineOwner owner(mEngine.get());
    auto adapter = sp<KyvSubjectMotionConfig>::make(&owner, nullptr);
    struct Step {
        int32_t width, height, stride;
        // The running total after the step, not the number of reinitialisations in the step.
        uint32_t reinits;
    };
    // The first step counts as a change, giving 1. The repeats keep 1, 320x240 gives 2, and the
    // last step alters nothing but the stride, from 320 to 336, and still gives 3.
    const Step steps[] = {{160, 120, 160, 1}, {160, 120, 160, 1}, {160, 120, 160, 1},
                          {320, 240, 320, 2}, {320, 240, 320, 2}, {320, 240, 336, 3}};
    for (const Step& step : steps) {
        adapter->setDefault2DParams(step.width, step.height, step.stride);
        EXPECT_EQ(adapter->init(), KYV_OK);
        EXPECT_EQ(adapter->getReinitCount(), step.reinits) << step.width << "x" << step.height << "/" << step.stride;
    }
}

TEST_F(KyvFgAdaptersEngineTest, MotionAdapters_WithoutEngine_HaveNoWrapperAndDoNothing) {
    // The collector must exist before the adapters are made, because the lines checked below are
    // written during their construction.
    test::LogCollector log;
    auto device = sp<KyvDeviceMotionConfig>::make(&mOwner, std::make_shared<const Kyv_DeviceMotion_Config_t>());
    auto subject = sp<KyvSubjectMotionConfig>::make(&mOwner, nullptr);
    // The two expected texts differ in their spacing, and neither contains the other, so each
    // count of 1 stands for its own line.
    EXPECT_EQ(log.countContaining("initWrapper:   KyvEngine or Config is null"), 1u);
    EXPECT_EQ(log.countContaining("initWrapper: KyvEngine or Config is null"), 1u);
    auto record = sp<Kyv_Analysis_t>::make();
    subject->setAnalysisOutput(record);
    for (KyvAlgConfigBase* adapter : {static_cast<KyvAlgConfigBase*>(device.get()),
                                      static_cast<KyvAlgConfigBase*>(subject.get())}) {
        // A missing engine is no error to the caller: both steps report success and simply leave
        // the output alone.
        EXPECT_EQ(adapter->prepare(), KYV_OK);
        EXPECT_EQ(adapter->process(), KYV_OK);
    }
    // The record was attached before process ran, so valid = 0 shows that nothing was written into
    // it.
    EXPECT_EQ(record->getMotionScores().valid, 0);
    // With no engine there is no margin, which is reported as -1; with an engine the value is zero
    // or more.
    EXPECT_EQ(device->getSensorMarginNs(), -1);
}

// The lines of the samples a prepare took ("frameId", "main type", "got
// locked") are written once they are in, and only when sensor events came.
TEST_F(KyvFgAdaptersEngineTest, DeviceMotionPrepare_WritesTheSampleLinesOnlyWhenEventsCame) {
    EngineOwner owner(mEngine.get());
    auto device = sp<KyvDeviceMotionConfig>::make(&owner, std::make_shared<const Kyv_DeviceMotion_Config_t>());
    ASSERT_GE(device->getSensorMarginNs(), 0);
    // Five seconds in nanoseconds, too large for 32 bits, so a truncated timestamp would show up
    // in the logged text.
    constexpr int64_t kFrameTs = 5000000000LL;
    auto frame = sp<KyvFrameData_t>::make("0");
    frame->mTimestamp = kFrameTs;
    frame->mFrameId = 42;
    frame->mAnalysisData = sp<Kyv_Analysis_t>::make();
    // The sample lines are written under this flag, so it must be on for both prepares.
    const int32_t saved = gKyvAlgorithmDebugFlags[19].exchange(1);
    std::vector<std::string> withoutEvents, withEvents;
    {
        // Limited to the adapter's tag, because the result is compared as a complete list and a
        // line from elsewhere would break it. The block ends this collector before the second one
        // starts.
        test::LogCollector log(0, "KyvDeviceMotionConfig");
        device->addInputFrameData(frame);
        (void)device->prepare();
        withoutEvents = log.messages();
    }
    const float accel[3] = {0.5f, 1.5f, 2.5f};
    // Stamped with exactly the frame's time, so it lies within the margin however small that is.
    ASSERT_EQ(mEngine->newSensorEvent(KYV_SENSOR_TYPE_ACCELEROMETER, kFrameTs, 3, accel), KYV_OK);
    {
        test::LogCollector log(0, "KyvDeviceMotionConfig");
        (void)device->prepare();
        withEvents = log.messages();
    }
    gKyvAlgorithmDebugFlags[19].store(saved);
    EXPECT_EQ(withoutEvents, std::vector<std::string>{"prepare: Sensor Evt NULL!!!"});
    // Gives the index of the first line that starts with the text, or the number of lines when
    // there is none. The rfind call with position 0 tests the beginning of the line and nothing
    // further in.
    const auto at = [&](const std::string& text) -> std::ptrdiff_t {
        return std::find_if(withEvents.begin(), withEvents.end(),
                            [&](const std::string& line) { return line.rfind(text, 0) == 0; }) -
               withEvents.begin();
    };
    const std::ptrdiff_t frameId = at("prepare: frameId: 42, size: 1");
    const std::ptrdiff_t received = at("BSV setSensorData: RECV Accel");
    const std::ptrdiff_t mainType = at("prepare: main type:1 ts: 5000000000");
    const std::ptrdiff_t locked = at("prepare got locked sensor event");
    const std::ptrdiff_t sample = at("BSV prepare: Accel: x=0.500000");
    const std::ptrdiff_t end = static_cast<std::ptrdiff_t>(withEvents.size());
    // A missing line has the index "end", so this must be settled before positions are compared;
    // on failure all collected lines are printed.
    ASSERT_LT(frameId, end) << ::testing::PrintToString(withEvents);
    ASSERT_LT(received, end);
    // The sample must have been stored before the summary lines begin, and those then follow one
    // another without a gap.
    EXPECT_LT(received, frameId);
    EXPECT_EQ(mainType, frameId + 1);
    EXPECT_EQ(locked, frameId + 2);
    EXPECT_EQ(sample, frameId + 3);
}

// A configured record is found by the adapter's algorithm id and then cast to the requested type.
// A failed cast gives null with its own log line, distinct from the one for an absent record.
TEST_F(KyvFgAdaptersEngineTest, ConfiguredRecord_OfAnotherType_IsNullWithTheCastLine) {
    EngineOwner owner(mEngine.get());
    auto device = sp<KyvDeviceMotionConfig>::make(&owner, std::make_shared<const Kyv_DeviceMotion_Config_t>());
    std::shared_ptr<const KyvAlgParametersBase> held;
    // Fetches the record straight from the configuration, so that the query's result can be
    // compared with the very same object.
    mEngine->getConfig()->getParametersByID(held, KYV_ALGO_DEVICE_MOTION);
    const auto own = std::dynamic_pointer_cast<const Kyv_DeviceMotion_Config_t>(held);
    ASSERT_NE(own, nullptr);  // the product configuration has one

    test::LogCollector log;
    EXPECT_EQ(KyvAlgStreamQueries::getConfiguredRecord<Kyv_DeviceMotion_Config_t>(
                      *device, "Tag", "op", "%s: missing", "Kyv_DeviceMotion_Config_t"),
              own);
    EXPECT_EQ(log.countContaining("Failed cast pointer"), 0u);
    EXPECT_EQ(KyvAlgStreamQueries::getConfiguredRecord<Kyv_SubjectMotion_Config_t>(
                      *device, "Tag", "op", "%s: missing", "Kyv_SubjectMotion_Config_t"),
              nullptr);
    EXPECT_EQ(log.countContaining("op: Failed cast pointer to Kyv_SubjectMotion_Config_t"), 1u);
    // The record does exist, just under another type, so the caller's "missing" text must not be
    // logged as well.
    EXPECT_EQ(log.countContaining("op: missing"), 0u);
}

// A record of camera "0" at ts whose capture result names the master sensor (none when name is null).
sp<KyvFrameData> recordNaming(int64_t ts, const char* name) {
    std::string entries = "{\"tag\":\"ANDROID_SENSOR_TIMESTAMP\",\"type\":\"i64\",\"values\":[" +
                          std::to_string(ts) + "]}";
    // A null name leaves the entry out altogether, which is different from an entry with an empty
    // text.
    if (name != nullptr) {
        entries += std::string(",{\"vendor\":\"MASTER_SENSOR_NAME\",\"type\":\"u8\",\"text\":\"") + name + "\"}";
    }
    // The vendor tag's name has to be declared with its number here, since the entry above refers
    // to it by name.
    auto result = KyvCameraMetadata::createFromJsonText(
            "{\"vendor-tags\":{\"MASTER_SENSOR_NAME\":\"0x80000200\"},\"entries\":[" + entries + "]}");
    auto record = sp<KyvFrameData>::make("0");
    record->getData()->mTimestamp.store(ts);
    // Filed under camera "0", the same id the record is made with.
    record->getData()->mCaptureResults.set("0", result);
    record->setProcessedEvents(KYV_FRAME_EVENT_RESULT | KYV_FRAME_EVENT_KEY_RESULT);
    return record;
}

// One detector handles a series of records, so each step starts from the sensor the previous one
// left active. A missing or unconfigured name must change nothing, and a configured name must
// switch in both directions.
TEST_F(KyvFgAdaptersEngineTest, CameraSensorDetect_ForTheNewestMasterSensorName_SwitchesTheActiveImager) {
    EngineOwner owner(mEngine.get());
    auto detect = sp<KyvCameraSensorDetect>::make(&owner);
    EXPECT_EQ(detect->getAlgorithmId(), KYV_ALGO_SENSOR_DETECT);
    EXPECT_EQ(detect->getName(), "Unknown");
    const std::shared_ptr<KyvConfig> config = mEngine->getConfig();
    const std::string first = config->getSensorName();
    ASSERT_EQ(first, "main0");
    struct Step {
        const char* master;  // null: no name in the result
        const char* active;
    };
    const Step steps[] = {{"tele0", "tele0"}, {nullptr, "tele0"}, {"not-configured", "tele0"}, {"main0", "main0"}};
    std::shared_ptr<KyvFrameHist> hist = mEngine->getFrameHist();
    // Room for more than the four records added below.
    hist->setFrameHistMaxSize(8);
    int64_t ts = 1000;
    for (const Step& step : steps) {
        // Timestamps rise as 2000, 3000, 4000, 5000, so the record just added is the newest.
        hist->addFrameData(recordNaming(ts += 1000, step.master));
        // Keeping the current sensor also counts as success, so the status is the same for all
        // four steps.
        EXPECT_EQ(detect->process(), KYV_OK);
        EXPECT_EQ(config->getSensorName(), step.active) << (step.master ? step.master : "(none)");
    }
    EXPECT_EQ(recordNaming(1, "tele0")->getData()->getMasterSensorName(), "tele0");
    // A result without the entry and a record without any result both read as an empty name, so
    // callers need no separate check.
    EXPECT_EQ(recordNaming(1, nullptr)->getData()->getMasterSensorName(), "");
    EXPECT_EQ(sp<KyvFrameData>::make("0")->getData()->getMasterSensorName(), "");

    test::LogCollector log;
    // Unlike the motion adapters, detection without an engine is a failure.
    EXPECT_EQ(sp<KyvCameraSensorDetect>::make(&mOwner)->process(), KYV_FAILED);
    EXPECT_EQ(log.countContaining("process: engine is NULL"), 1u);
}

}  // namespace
}  // namespace kyv
