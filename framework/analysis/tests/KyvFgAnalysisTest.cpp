// Tests of the foreground analysis on a started engine over the simulated host: what analysed frames carry, the reference histogram after a snapshot, the factory, the thread's lookups and switching adapters while the list is rebuilt.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "KyvAlgConfigBase.h"
#include "KyvCaptureManager.h"
#include "KyvConfig.h"
#include "KyvDebugGlobals.h"
#include "KyvEngineTestSupport.h"
#include "KyvFGAnalysisThread.h"
#include "KyvFgAnalysis.h"
#include "KyvFrameData.h"
#include "KyvFrameHist.h"
#include "KyvLogCollector.h"
#include "KyvPreviewHandlerThread.h"
#include "KyvRingBufferThread.h"
#include "KyvScopedDebugMask.h"
#include "KyvSimulatedSensors.h"
#include "KyvStatus.h"
#include "KyvUtils.h"

namespace kyv {
namespace {

// Runs a whole engine over the simulated host and checks what the foreground analysis leaves
// behind. The fixture plays frames one at a time, moving the clock, feeding motion samples,
// stepping the host and then waiting until the threads are idle, so a test can read the records
// from the frame history without racing the analysis. Some tests then call the analysis object
// directly, which relies on that idle state. Two suites at the end compare downscaled pixels with
// values computed anew. The mask asks for both event bits, so it finds only frames that were
// analysed with at least one adapter active.
constexpr uint32_t kAnalysed = KYV_FRAME_EVENT_FG_ANALYSED | KYV_FRAME_EVENT_FG_VALID;

// Owns a started engine for each test, with the clock, host and motion sensors that drive it.
// Tests go through stream and send, which both settle before they return.
class KyvFgAnalysisTest : public ::testing::Test, public test::EngineFixtureBase {
protected:
    KyvFgAnalysisTest() : EngineFixtureBase(320, 240) {}
    // A fatal failure here makes the test framework skip the test body, so no test runs on an
    // engine that did not start.
    void SetUp() override {
        ASSERT_EQ(init(), 0);
        ASSERT_EQ(start(), 0);
    }
    void TearDown() override {
        mEngine->stop();
        mEngine->deinit();
    }
    // Every thread a frame goes through is idle.
    void settle() {
        // One pass could miss work that a later thread in this list hands back to one already
        // waited for; the second pass waits for that as well.
        for (int round = 0; round < 2; ++round) {
            mEngine->getEventHandlerThread()->waitForIdle();
            mEngine->getRingBufferThread()->waitForIdle();
            mEngine->getFGAnalysisThread()->waitForIdle();
            mEngine->getSnapshotManagementThread()->waitForIdle();
        }
    }
    // Opens the session on the first call, then plays count frame instants,
    // the still phone's motion samples before each.
    void stream(int count) {
        // Later calls go on in the same session, so a test can stream, change something and stream
        // again with the history intact.
        if (!mOpen) {
            mHost->openSession(mEngine.get());
            mOpen = true;
        }
        for (int i = 0; i < count; ++i) {
            // The clock moves first so that samples and frame belong to the new instant, about 30
            // frames a second. The samples go in before the frame, as its analysis reads them.
            // Settling inside the loop has each frame analysed before the next one comes, which
            // lets tests count records and log lines per frame.
            mClock->advanceMs(33);
            mSensors.step(mEngine.get());
            mHost->stepFrame(mEngine.get());
            settle();
        }
    }
    // Gives at most count records, fewer when the history has fewer. Callers therefore check the
    // size before they index, or use at(), which throws on an empty result.
    std::vector<sp<KyvFrameData>> analysed(int count) {
        return mEngine->getFrameHist()->findValidRecentFrameData(kAnalysed, count);
    }
    // The assertion leaves only this helper: a rejected batch marks the test as failed, but the
    // calling test goes on.
    void send(const std::string& name, const std::string& value) {
        const std::string batch = test::eventBatch(name, value);
        ASSERT_EQ(mEngine->setEvents(batch.c_str()), 0);
        settle();
    }
    // The same object the analysis thread works with, not a copy. Calls on it run on the test's
    // thread, so that thread should be idle first unless a race is what the test wants.
    sp<KyvFgAnalysis> analysis() { return mEngine->getFGAnalysisThread()->getAnalysis(); }

    KyvSimulatedSensors mSensors{0.0f};
    bool mOpen = false;
};

TEST_F(KyvFgAnalysisTest, Frames_WhenStreamed_CarryStatisticsDrsdAndMotion) {
    stream(12);
    // Half of what was streamed: the very first frame, which has no previous one to be compared
    // with, stays out of the check.
    const std::vector<sp<KyvFrameData>> records = analysed(6);
    ASSERT_EQ(records.size(), 6u);
    for (const sp<KyvFrameData>& record : records) {
        const sp<Kyv_Analysis_t>& analysis = record->getData()->mAnalysisData;
        ASSERT_NE(analysis, nullptr);
        const Kyv_frameStats_t stats = analysis->getFrameStats();
        EXPECT_EQ(stats.statsValid, 1);
        EXPECT_EQ(stats.regionSobel.size(), 16u);
        EXPECT_NE(stats.y_hist_group, KYV_Y_HIST_UNKNOWN);
        // No snapshot yet: no valid reference histogram, no covariance.
        EXPECT_EQ(analysis->getFrameHistogram().valid, 0);
        // -1 marks a covariance that was not computed, as there is nothing to compare with; the
        // snapshot test sees it rise above 0.9.
        EXPECT_FLOAT_EQ(stats.yhist_covariance, -1.0f);
        EXPECT_EQ(analysis->getMotionScores().valid, 1);
        // The still phone's gyroscope and accelerometer reached the record.
        const KYV_sensorData_t sensors = analysis->getSensorData();
        EXPECT_EQ(sensors.valid[KYV_SENSOR_ACCELEROMETER], 1);
        EXPECT_EQ(sensors.valid[KYV_SENSOR_GYROSCOPE], 1);
        EXPECT_EQ(analysis->getCamMotion().camMotionMode, 0);
        // The record keeps both the downscale and its half, so later users of the frame need not
        // make them again.
        EXPECT_NE(record->getData()->getDownscaledFrame(), nullptr);
        EXPECT_NE(record->getData()->getDownscaledFrame2(), nullptr);
    }
}

TEST_F(KyvFgAnalysisTest, Snapshot_WhenTaken_TheNextAnalysedFrameBecomesTheReference) {
    stream(8);
    // The touch time is that of a frame the history really holds, so the snapshot has a frame to
    // start from.
    const int64_t touchUp = analysed(1).at(0)->getData()->mTimestamp.load();
    send("DoSnapshot", "{\"jobId\":7,\"touchUpTime\":" + std::to_string(touchUp) +
                               ",\"sceneMode\":\"NORMAL\",\"origSceneMode\":\"NORMAL\",\"orientation\":0,"
                               "\"bgServiceEnabled\":false,\"zoomRatio\":1.0,\"snapshotInterval\":0}");
    // The first of these frames takes the pending update and becomes the reference; the last four,
    // checked below, come after it.
    stream(8);
    const std::shared_ptr<KyvCaptureFrameHistogram> histogram =
            mEngine->getSnapshotManagementThread()->getCaptureManager()->getFrameHistogram();
    // Both flags matter: valid says a reference was stored, and a cleared updatePending says the
    // request was used up, so later frames do not replace the reference.
    EXPECT_TRUE(histogram->valid.load());
    EXPECT_FALSE(histogram->updatePending.load());
    const std::vector<sp<KyvFrameData>> records = analysed(4);
    ASSERT_EQ(records.size(), 4u);
    for (const sp<KyvFrameData>& record : records) {
        const sp<Kyv_Analysis_t>& analysis = record->getData()->mAnalysisData;
        EXPECT_EQ(analysis->getFrameHistogram().valid, 1);
        // Each record carries the reference's bins rather than its own, which is why four
        // different frames all match the one histogram.
        EXPECT_EQ(analysis->getFrameHistogram().bins, histogram->get().bins);
        EXPECT_GT(analysis->getFrameStats().yhist_covariance, 0.9f);
    }
}

// Frame statistics compares a frame with the one before it. The test checks by object identity,
// not by pixels, that both inputs are the frames stored on the two records.
TEST_F(KyvFgAnalysisTest, FrameStatistics_WhenAFrameFollowsAnother_TakeBothHalvesTheirRecordsKeep) {
    stream(4);
    const std::vector<sp<KyvFrameData>> records = analysed(2);
    ASSERT_EQ(records.size(), 2u);
    sp<KyvAlgConfigBase> frameStat;
    // Looks the adapter up by its id, so the test does not depend on the order of the list.
    for (const sp<KyvAlgConfigBase>& adapter : *analysis()->getActiveAdapters()) {
        if (adapter->getAlgorithmId() == KYV_ALGO_FRAME_STAT) frameStat = adapter;
    }
    ASSERT_NE(frameStat, nullptr);
    // The last run's inputs: the current frame's half, then the previous
    // one's, each the very frame its record keeps (the previous half is not
    // made a second time).
    const std::vector<sp<KyvPixelFrameData>> inputs = frameStat->getInputFrames();
    ASSERT_EQ(inputs.size(), 2u);
    const sp<KyvPixelFrameData> halves[] = {records[0]->getData()->getDownscaledFrame2(),
                                            records[1]->getData()->getDownscaledFrame2()};
    ASSERT_NE(halves[0], nullptr);
    ASSERT_NE(halves[1], nullptr);
    // Needed for the membership check below to mean anything: if both records shared one half, any
    // input equal to it would pass twice.
    EXPECT_NE(halves[0], halves[1]);
    for (const sp<KyvPixelFrameData>& input : inputs) {
        EXPECT_TRUE(input == halves[0] || input == halves[1]);
    }
    // Together with the loop this shows that each record's half is used exactly once, without
    // fixing which input comes first.
    EXPECT_NE(inputs[0], inputs[1]);
}

// A frame the analysis holds that the history dropped meanwhile (the
// analysis runs behind the stream on a busy machine): its adapters still get
// it, frame statistics the frame's own downscale, device motion its record.
TEST_F(KyvFgAnalysisTest, ConfigAlgoFrames_WhenTheHistoryDroppedTheHeldFrame_HandsItToTheAdapters) {
    stream(4);
    const std::vector<sp<KyvFrameData>> records = analysed(1);
    ASSERT_EQ(records.size(), 1u);
    // This reference keeps the record and its images alive once the history lets go of them.
    const sp<KyvFrameData> held = records[0];
    const std::shared_ptr<KyvFrameHist> hist = mEngine->getFrameHist();
    // Removing as many items as there are empties the history, so configAlgoFrames cannot find the
    // frame, or the one before it, by timestamp.
    hist->removeOldestItems(static_cast<uint32_t>(hist->size()));
    ASSERT_EQ(hist->size(), 0u);
    const int64_t timestamp = held->getData()->mTimestamp.load();
    // Called directly on the test's thread with the held record, in place of the lookup by
    // timestamp that a queued frame goes through.
    analysis()->configAlgoFrames(held, timestamp, held->getData()->mAnalysisData);
    for (const sp<KyvAlgConfigBase>& adapter : *analysis()->getActiveAdapters()) {
        SCOPED_TRACE(adapter->getAlgorithmId());
        if (adapter->getAlgorithmId() == KYV_ALGO_FRAME_STAT) {
            const std::vector<sp<KyvPixelFrameData>> inputs = adapter->getInputFrames();
            ASSERT_EQ(inputs.size(), 1u);  // the previous frame went with the history
            EXPECT_EQ(inputs[0], held->getData()->getDownscaledFrame2());
        } else if (adapter->getAlgorithmId() == KYV_ALGO_SUBJECT_MOTION) {
            // Subject motion is handed the current frame alone, so losing the history does not
            // change its number of inputs.
            EXPECT_EQ(adapter->getInputFrames().size(), 1u);
        }
    }
}

// Frame statistics (with "secondDS", listed before subject motion) halve the
// current frame's downscale for themselves without keeping it on the record:
// subject motion then makes the record's half, with its "Add downscale by 2"
// line (debug flag 19) on every frame, and without the flag no such line.
TEST_F(KyvFgAnalysisTest, SubjectMotion_AfterFrameStatisticsHalvedTheFrame_MakesTheRecordsHalfWithItsLine) {
    // Opens the session and gives the first measured frame a previous one, so all three frames of
    // each row start under the same conditions.
    stream(1);
    mEngine->getFGAnalysisThread()->waitForIdle();
    struct Row {
        const char* name;
        int32_t flag;
        size_t lines;
    };
    // Three frames are streamed per row and the line comes once per frame, hence 3 with the flag
    // and 0 without.
    const Row rows[] = {{"flag 19 on", 1, 3u}, {"flag 19 off", 0, 0u}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The flag is a global array entry. Resetting it in the destructor also covers an
        // assertion that leaves the test early; otherwise the line would stay on for later tests.
        struct MotionFlag {
            explicit MotionFlag(int32_t value) { gKyvAlgorithmDebugFlags[19] = value; }
            ~MotionFlag() { gKyvAlgorithmDebugFlags[19] = 0; }
        } motionFlag(row.flag);
        // Made after the warm-up frame, so its lines are not counted. 3 is Android's debug
        // priority, the level the downscale line is written at.
        test::LogCollector log(3, "KyvFgAnalysis");
        stream(3);
        EXPECT_EQ(log.countContaining("configAlgoFrames: Add downscale by 2"), row.lines);
        const std::vector<sp<KyvFrameData>> records = analysed(3);
        ASSERT_EQ(records.size(), 3u);
        for (const sp<KyvFrameData>& record : records) {
            // The half is there in both rows: the flag governs the log line, not the work.
            EXPECT_NE(record->getData()->getDownscaledFrame2(), nullptr);
        }
    }
}

// Goes through the factory by id: a known id gives a new adapter of the expected name, an unknown
// one gives null and a single log line.
TEST_F(KyvFgAnalysisTest, GetAlgConfig_ForEachForegroundId_MakesItsAdapterAndNoneForOthers) {
    struct Row {
        Kyv_algorithms_e id;
        const char* name;  // null: no adapter
    };
    // Sensor detection does get an adapter, although its name reads "Unknown"; only the null name
    // in the barcode row means that none is made.
    const Row rows[] = {
            {KYV_ALGO_FRAME_STAT, "FrameStatConfig"},
            {KYV_ALGO_DRSD, "QuorinDRSDConfig"},
            {KYV_ALGO_DEVICE_MOTION, "DeviceMotionConfig"},
            {KYV_ALGO_SUBJECT_MOTION, "KyvSubjectMotionConfig"},
            {KYV_ALGO_SENSOR_DETECT, "Unknown"},
            {KYV_ALGO_BARCODE, nullptr},
    };
    const std::shared_ptr<KyvConfig> config = mEngine->getConfig();
    for (const Row& row : rows) {
        std::shared_ptr<const KyvAlgParametersBase> params;
        config->getParametersByID(params, row.id);
        // Not every id needs a record in the configuration. The pointer then stays null, and a
        // plain base record with the id set takes its place.
        if (params == nullptr) {
            // The factory goes by the record's id only.
            auto made = std::make_shared<KyvAlgParametersBase>();
            made->algorithmId = row.id;
            params = made;
        }
        // A new collector for each row, so the count of 1 belongs to this id alone.
        test::LogCollector log;
        const sp<KyvAlgConfigBase> adapter = analysis()->getAlgConfig(params);
        if (row.name == nullptr) {
            EXPECT_EQ(adapter, nullptr) << row.id;
            EXPECT_EQ(log.countContaining("getAlgConfig: Unsupport Algorithm Configuration (0x22)"), 1u);
            // There is no adapter to look at, so the checks below, which dereference it, are
            // skipped.
            continue;
        }
        ASSERT_NE(adapter, nullptr) << row.id;
        EXPECT_EQ(adapter->getAlgorithmId(), row.id);
        EXPECT_EQ(adapter->getName(), row.name);
        // A new adapter starts enabled; no call to enableAlgorithm is needed before it takes part.
        EXPECT_TRUE(adapter->isEnabled());
    }
}

// Two threads flip and query adapters while the main thread keeps rebuilding the list. A switch
// that met a half-built list would not find its adapter and would answer false.
TEST_F(KyvFgAnalysisTest, Switches_WhenCalledOnOtherThreadsWhileInitRebuilds_SeeACompleteList) {
    stream(2);
    sp<KyvFGAnalysisThread> fg = mEngine->getFGAnalysisThread();
    ASSERT_TRUE(fg->isAlgorithmEnabled(KYV_ALGO_DRSD));
    std::atomic<bool> stop{false};
    // The switching threads only count failures here; the check waits until they have been joined.
    std::atomic<int> missing{0};
    std::vector<std::thread> switchers;
    for (int t = 0; t < 2; ++t) {
        switchers.emplace_back([&] {
            while (!stop.load()) {
                // The adapter is in every published list: it is always found.
                if (!fg->enableAlgorithmAnalysis(KYV_ALGO_SUBJECT_MOTION)) ++missing;
                if (!fg->disableAlgorithmAnalysis(KYV_ALGO_SENSOR_DETECT)) ++missing;
                // The answer does not matter; the call adds a reader of the list to the two
                // writers.
                fg->isAlgorithmEnabled(KYV_ALGO_FRAME_STAT);
            }
        });
    }
    for (int round = 0; round < 20; ++round) {
        fg->waitForCompletion();  // rebuilds the list, as a preview going down does
        // A frame after every rebuild sends the analysis thread through the new list while the
        // switches are still running.
        stream(1);
    }
    // Must come before the joins: the loops end only when they see this flag.
    stop.store(true);
    for (std::thread& t : switchers) t.join();
    EXPECT_EQ(missing.load(), 0);
    // Barcode has no foreground adapter, so asking for it answers false.
    EXPECT_FALSE(fg->isAlgorithmEnabled(KYV_ALGO_BARCODE));
}

// The switches and the statistics copy write their debug lines whatever the
// detail mask holds.
TEST_F(KyvFgAnalysisTest, SwitchesAndUpdateResult_WithoutDetailBits_WriteTheirDebugLines) {
    stream(1);
    // From here on only the calls below may write lines; a frame still being analysed would add
    // its own and upset the exact counts.
    mEngine->getFGAnalysisThread()->waitForIdle();
    // Clears every detail bit while the test runs, so the lines that still appear do not depend on
    // the mask.
    const test::ScopedDebugMask mask(0);
    test::LogCollector log(3, "KyvFgAnalysis");
    ASSERT_TRUE(analysis()->disableAlgorithm(KYV_ALGO_DRSD));
    // Asked between the two switches, which is why the line says enabled=0. The call after it puts
    // the adapter back in its enabled state.
    EXPECT_FALSE(analysis()->isAlgorithmEnabled(KYV_ALGO_DRSD));
    ASSERT_TRUE(analysis()->enableAlgorithm(KYV_ALGO_DRSD));
    // Two empty results are enough, since only the output matters: this one call accounts for the
    // two statistics lines counted at the end.
    KyvFgAnalysis::updateResult(sp<Kyv_Analysis_t>::make(), sp<Kyv_Analysis_t>::make());
    const std::vector<test::LogCollector::Entry> entries = log.entries();
    for (const test::LogCollector::Entry& entry : entries) EXPECT_EQ(entry.priority, 3) << entry.message;
    EXPECT_EQ(log.count("KyvFgAnalysis: disableAlgorithm: Disabling FG Analysis QuorinDRSDConfig"), 1u);
    EXPECT_EQ(log.count("KyvFgAnalysis: isAlgorithmEnabled: FG Analysis QuorinDRSDConfig enabled=0"), 1u);
    EXPECT_EQ(log.count("KyvFgAnalysis: enableAlgorithm: Enabling FG Analysis QuorinDRSDConfig"), 1u);
    EXPECT_EQ(log.countContaining("KyvFgAnalysis: Kyv_frameStats_t: FrameLuma.mean="), 2u);
}

// Each case has its own block and its own log collector, so the counts do not add up across them.
TEST_F(KyvFgAnalysisTest, HandlePreviewFrame_WhenSomethingIsMissing_AnswersItsStatusAndLine) {
    stream(3);
    const sp<KyvFrameData> record = analysed(1).at(0);
    const int64_t ts = record->getData()->mTimestamp.load();
    sp<KyvFGAnalysisThread> fg = mEngine->getFGAnalysisThread();
    fg->waitForIdle();
    {
        // Not in the history.
        test::LogCollector log;
        // Frames are 33 ms apart, so one nanosecond after a frame's time no frame exists.
        EXPECT_EQ(analysis()->handlePreviewFrame(ts + 1), KYV_FAILED);
        EXPECT_EQ(log.countContaining("handlePreviewFrame frame not found based on timestamp"), 1u);
    }
    {
        // Analysed already: left alone, the previous frame stays.
        const int64_t last = analysis()->getLastHandledTimestamp();
        // Handling a frame twice is not an error: it answers OK but does no work. The last handled
        // timestamp must not move, as it tells which frame came before the next one.
        EXPECT_EQ(analysis()->handlePreviewFrame(ts), KYV_OK);
        EXPECT_EQ(analysis()->getLastHandledTimestamp(), last);
    }
    {
        // Without an engine.
        auto orphan = sp<KyvFgAnalysis>::make(nullptr, nullptr);
        // Initialising without an engine must not fail either; it leaves the object with no active
        // adapter, which the last check of this block confirms.
        orphan->init();
        test::LogCollector log;
        EXPECT_EQ(orphan->handlePreviewFrame(ts), KYV_FAILED);
        EXPECT_EQ(log.countContaining("handlePreviewFrame mEngine or getHist or getPreview is nullptr"), 1u);
        EXPECT_FALSE(orphan->hasActiveAlgs());
    }
}

TEST_F(KyvFgAnalysisTest, Frames_WhenNoAdapterIsEnabled_AreMarkedAnalysedWithoutDownscale) {
    stream(1);
    sp<KyvFGAnalysisThread> fg = mEngine->getFGAnalysisThread();
    fg->waitForIdle();
    // All the ids for which the factory makes an adapter; leaving one enabled would keep the
    // analysis active.
    for (const Kyv_algorithms_e id : {KYV_ALGO_FRAME_STAT, KYV_ALGO_DRSD, KYV_ALGO_DEVICE_MOTION,
                                      KYV_ALGO_SUBJECT_MOTION, KYV_ALGO_SENSOR_DETECT}) {
        ASSERT_TRUE(fg->disableAlgorithmAnalysis(id)) << id;
    }
    EXPECT_FALSE(analysis()->hasActiveAlgs());
    stream(4);
    // Asks for the analysed bit alone, because frames without an active adapter never get the
    // valid bit that kAnalysed also demands. Two of the four new frames are read, so the one from
    // before the switches is not among them.
    const std::vector<sp<KyvFrameData>> records =
            mEngine->getFrameHist()->findValidRecentFrameData(KYV_FRAME_EVENT_FG_ANALYSED, 2);
    ASSERT_EQ(records.size(), 2u);
    for (const sp<KyvFrameData>& record : records) {
        EXPECT_EQ(record->getProcessedEvents() & KYV_FRAME_EVENT_FG_VALID, 0u);
        // With no adapter to feed, the downscale is not made at all.
        EXPECT_EQ(record->getData()->getDownscaledFrame(), nullptr);
    }
}


// Previews of 1280x720: the analysis halves them exactly once, which the
// preview queue's copy does in the same pass (and, for subject motion, the
// luma of that downscale once more); the records carry the same pixels as
// the analysis's own downscale of their preview and its halving.
TEST(KyvFgAnalysisPreviewCopy, Frames_WhenThePreviewQueueCopiesThem_CarryTheDownscaleOfTheirOwnPreview) {
    // A local fixture, because this test needs larger previews than the class above sets up. It
    // has no TearDown, so the test stops and deinitialises the engine itself at the end.
    struct Fixture : test::EngineFixtureBase {
        Fixture() : EngineFixtureBase(320, 240, false, 1280, 720) {}
    } f;
    ASSERT_EQ(f.init(), 0);
    ASSERT_EQ(f.start(), 0);
    KyvSimulatedSensors sensors{0.0f};
    f.mHost->openSession(f.mEngine.get());
    for (int i = 0; i < 4; ++i) {
        f.mClock->advanceMs(33);
        sensors.step(f.mEngine.get());
        f.mHost->stepFrame(f.mEngine.get());
        // Only the two threads that copy and analyse previews matter here, as no snapshot is
        // taken.
        for (int round = 0; round < 2; ++round) {
            f.mEngine->getRingBufferThread()->waitForIdle();
            f.mEngine->getFGAnalysisThread()->waitForIdle();
        }
    }
    const std::vector<sp<KyvFrameData>> records = f.mEngine->getFrameHist()->findValidRecentFrameData(kAnalysed, 3);
    ASSERT_EQ(records.size(), 3u);
    for (const sp<KyvFrameData>& record : records) {
        const sp<KyvFrameData_t>& data = record->getData();
        const sp<KyvPixelFrameData> downscaled = data->getDownscaledFrame();
        ASSERT_NE(downscaled, nullptr);
        sp<KyvPixelFrameData> expected;
        // Computed afresh from the preview on the same record, so a downscale that belonged to a
        // neighbouring frame would not match.
        ASSERT_EQ(KyvUtils::downscaleImage(expected, data->getPreviewFrame(),
                                           static_cast<int64_t>(data->mFrameId.load()), false),
                  KYV_OK);
        EXPECT_EQ(downscaled->getWidth(), 640);
        EXPECT_EQ(downscaled->get2DParams().height, expected->getHeight());
        EXPECT_EQ(downscaled->getStride(), expected->getStride());
        EXPECT_EQ(downscaled->getColorSpace(), expected->getColorSpace());
        EXPECT_EQ(downscaled->getFrameNumber(), expected->getFrameNumber());
        EXPECT_EQ(downscaled->getTimestamp(), expected->getTimestamp());
        // 640 x 360 luma bytes are 230400, and the 4:2:0 chroma adds half of that, 115200, for
        // 345600 in all. Checked before the comparisons below read that many bytes.
        const size_t bytes = static_cast<size_t>(640) * 360 * 3 / 2;
        ASSERT_GE(downscaled->getLumaBuffer()->getSize() + downscaled->getChromaBuffer()->getSize(), bytes);
        EXPECT_EQ(0, std::memcmp(downscaled->getLumaBuffer()->getData(), expected->getLumaBuffer()->getData(),
                                 static_cast<size_t>(640) * 360));
        EXPECT_EQ(0, std::memcmp(downscaled->getChromaBuffer()->getData(),
                                 expected->getChromaBuffer()->getData(), static_cast<size_t>(640) * 360 / 2));
        const sp<KyvPixelFrameData> half = data->getDownscaledFrame2();
        ASSERT_NE(half, nullptr);
        sp<KyvPixelFrameData> expectedHalf;
        // Starts from a null output, so a new frame is made, from the expected downscale rather
        // than the one under test.
        KyvFgAnalysis::secondDSImage2x(expectedHalf, expected, data->mFrameId.load());
        ASSERT_NE(expectedHalf, nullptr);
        EXPECT_EQ(half->getWidth(), 320);
        EXPECT_EQ(half->get2DParams().height, 180);
        EXPECT_EQ(half->getStride(), expectedHalf->getStride());
        EXPECT_EQ(half->getColorSpace(), expectedHalf->getColorSpace());
        EXPECT_EQ(half->getFrameNumber(), expectedHalf->getFrameNumber());
        EXPECT_EQ(half->getFrameId(), data->getPreviewFrame()->getFrameId());
        // Compared with the record and not with expectedHalf: secondDSImage2x leaves the timestamp
        // at 0, so the time on the record's half must have been set separately.
        EXPECT_EQ(half->getTimestamp(), data->mTimestamp.load());
        // Only the 320 x 180 = 57600 luma bytes are compared, since subject motion uses the luma
        // of the half.
        EXPECT_EQ(0, std::memcmp(half->getLumaBuffer()->getData(), expectedHalf->getLumaBuffer()->getData(),
                                 static_cast<size_t>(320) * 180));
    }
    f.mEngine->stop();
    f.mEngine->deinit();
}

// The output parameter may come in empty, fitting or unfitting. A fitting frame is written in
// place, any other is replaced by a new one, and the pixels must be the same in all cases.
TEST(KyvFgAnalysisHalf, SecondDSImage2x_ForEachOut_WritesTheBoxAverageIntoAMatchingOneOrANewFrame) {
    // The width is passed twice so that rows are packed without padding; the pixel loops below
    // rely on it when they use 64 and 32 as row steps.
    const auto frameOf = [](int32_t width, int32_t height, int32_t colorSpace) {
        return KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, 0, colorSpace, 1, width, height, width);
    };
    const sp<KyvPixelFrameData> in = frameOf(64, 48, KYV_COLOR_SPACE_NV21);
    uint8_t* luma = in->getLumaBuffer()->getData();
    // A pattern that differs along rows and between them, so a wrong offset shows. The first block
    // is 0 and 37 over 75 and 112, a sum of 224, which averages to 56.
    for (int32_t i = 0; i < 64 * 48; ++i) luma[i] = static_cast<uint8_t>((i * 37 + i / 64 * 11) & 0xff);
    struct Case {
        const char* name;
        sp<KyvPixelFrameData> out;
        bool reused;
    };
    // The input of 64 x 48 halves to 32 x 24, so only the second case fits in both size and colour
    // space; the last two are each wrong in one respect.
    const Case cases[] = {
            {"none", nullptr, false},
            {"matching", frameOf(32, 24, KYV_COLOR_SPACE_NV21), true},
            {"other size", frameOf(30, 24, KYV_COLOR_SPACE_NV21), false},
            {"other colour space", frameOf(32, 24, KYV_COLOR_SPACE_Y8), false},
    };
    for (const Case& c : cases) {
        sp<KyvPixelFrameData> out = c.out;
        // Marks the frame with a timestamp and bytes that must not survive. In the matching case
        // these would show up if the call skipped a field or part of the luma.
        if (out != nullptr) {
            out->setTimestamp(99);
            std::fill_n(out->getLumaBuffer()->getData(), out->getLumaBuffer()->getSize(), uint8_t{0xee});
        }
        KyvFgAnalysis::secondDSImage2x(out, in, 7);
        ASSERT_NE(out, nullptr) << c.name;
        // Compares the objects, not their contents. The case still holds its frame, so a new one
        // cannot turn up at the same address and pass as reused.
        EXPECT_EQ(out == c.out, c.reused) << c.name;
        EXPECT_EQ(out->getWidth(), 32) << c.name;
        EXPECT_EQ(out->getHeight(), 24) << c.name;
        EXPECT_EQ(out->getFrameNumber(), 7) << c.name;
        // Holds for the reused frame as well, whose 99 has to be cleared.
        EXPECT_EQ(out->getTimestamp(), 0) << c.name;
        const uint8_t* half = out->getLumaBuffer()->getData();
        int mismatches = 0;
        for (int32_t y = 0; y < 24; ++y) {
            for (int32_t x = 0; x < 32; ++x) {
                // Top left of the 2 x 2 block behind pixel (x, y); 64 is the input's row step, so
                // p[64] and p[65] lie one row below. For x = 3, y = 2 the offset is 256 + 6 = 262.
                const uint8_t* p = luma + 2 * y * 64 + 2 * x;
                // Adding 2 before dividing by 4 rounds to the nearest value instead of down.
                const int expected = (p[0] + p[1] + p[64] + p[65] + 2) / 4;
                // Counted rather than asserted one by one, so a wrong average gives one failure
                // per case and not up to 768.
                mismatches += half[y * 32 + x] != expected;
            }
        }
        EXPECT_EQ(mismatches, 0) << c.name;
    }
}

}  // namespace
}  // namespace kyv
