// Tests of the ZodArize adapter: the wrapper from the plug-in opened by name, its phases, and the ZodArize scene test.
#include "KyvAlgZodArizeConfig.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KyvAdapterTestSupport.h"
#include "KyvAnalysisDataReader.h"
#include "KyvConfig.h"
#include "KyvEngineTestSupport.h"
#include "KyvFrameHist.h"
#include "KyvTestFrames.h"
#include "Kyv_StateMachine_config_t.h"

namespace kyv {
namespace {

// Turns milliseconds into the unit of the timestamps. The products are large: 10000 * kSceneMs is
// 10,000,000,000, which no longer fits in 32 bits, hence the int64_t.
constexpr int64_t kSceneMs = 1000000;

// A collector of the records the test adds; the latest timestamp is an atomic.
class FakeCollector : public KyvAnalysisDataReader {
public:
    // Both ends of the window belong to it. The call also notes that it was made and with which
    // limits, so a test can check the window asked for as well as the answer.
    std::vector<KyvAnalysisData_t> getAnalysisDataQueue(int64_t t0, int64_t t1) override {
        std::lock_guard<std::mutex> lock(mLock);
        ++queries;
        lastWindow = {t0, t1};
        std::vector<KyvAnalysisData_t> out;
        for (const auto& r : mRecords) {
            if (r.timestamp >= t0 && r.timestamp <= t1) out.push_back(r);
        }
        return out;
    }
    // A const method cannot lock mLock, which is not mutable; the atomic lets it read the value
    // without the lock.
    int64_t getLatestTimestamp() const override { return mLatest.load(); }
    void add(const KyvAnalysisData_t& record) {
        std::lock_guard<std::mutex> lock(mLock);
        mRecords.push_back(record);
        // Takes the timestamp of the record added last, not the highest one, so records have to be
        // added in time order.
        mLatest.store(record.timestamp);
    }
    // Public and read without the lock, so tests look at it only after the call under test has
    // returned.
    int queries = 0;
    std::pair<int64_t, int64_t> lastWindow{0, 0};

private:
    std::mutex mLock;
    std::vector<KyvAnalysisData_t> mRecords;
    std::atomic<int64_t> mLatest{0};
};

// Sets just the fields the scene test is tried with: the subject's score with its valid flag, and
// the device's motion count. The rest keeps its defaults.
KyvAnalysisData_t motion(int64_t ts, bool subjectValid, float score, int32_t anyMotion) {
    KyvAnalysisData_t r;
    r.timestamp = ts;
    r.motionScores.valid = subjectValid ? 1 : 0;
    r.motionScores.score = score;
    r.camMotion.anyMotionCount = anyMotion;
    return r;
}

class ZodArizeSceneTest : public ::testing::Test, public test::EngineFixtureBase {
protected:
    void SetUp() override {
        ASSERT_EQ(init(), 0);
        ASSERT_EQ(start(), 0);
        config = mEngine->getConfig();
        // A reference into the live section, so the values set here are the ones isZodarizeScene()
        // finds through the config pointer. Focus distances are in dioptres, where larger means
        // closer: the limit of 4.0 is 25 cm, so 5.0 (20 cm) is close and 2.0 (50 cm) is far.
        Kyv_stateMachineSubConfigZodArize_t& zod = config->getStateMachineConfig()->zodArizeConfig;
        zod.minFocusDistance = 4.0f;
        zod.subjectMotionScore = 0.3f;
        zod.deviceMotionCount = 2;
        zod.motionDuration = 500;
    }
    // The newest record of the history: a key-stream result at that focus distance, maybe a preview face.
    void addRecord(float focusDistance, bool face = false) {
        const std::string key = config->getKeyStream();
        sp<KyvFrameData> record = sp<KyvFrameData>::make(key);
        record->getData()->mTimestamp.store(10000 * kSceneMs);
        auto result = std::make_shared<KyvCameraMetadata>();
        // A negative distance leaves the tag out of the result altogether, which is how the cases
        // express a result without a focus distance.
        if (focusDistance >= 0.0f) result->update<float>(ANDROID_LENS_FOCUS_DISTANCE, {focusDistance});
        record->getData()->mCaptureResults.set(key, result);
        record->setProcessedEvents(0x8);
        if (face) {
            camera_face_t f;
            f.id = 1;
            f.rect[2] = 50;
            f.rect[3] = 50;
            record->getData()->addPreviewFaces({f});
        }
        // The record joins the history last, when its result and face are in place.
        history.addFrameData(record);
    }

    std::shared_ptr<KyvConfig> config;
    KyvFrameHist history{nullptr};
    FakeCollector collector;
};

TEST_F(ZodArizeSceneTest, IsZodarizeScene_WhenSubjectAndMotionVary_AnswersTheSceneTest) {
    // A subject is needed first, either close or with a face; without one the answer is false and
    // the collector is not asked. After that, motion rules the scene out: a valid score of 0.3 or
    // a device count of 2 is already enough, since both limits are inclusive. The same 0.3 with
    // its flag clear is ignored, and so is the count of 1 beside it. The record at 9400 lies
    // before the window that starts at 9500, so even its high values change nothing.
    struct Case {
        const char* name;
        float focus;   // -1: no distance in the result
        bool face;
        std::vector<KyvAnalysisData_t> records;
        bool expected;
        bool collectorAsked;
    } cases[] = {
            {"close, no motion", 5.0f, false, {}, true, true},
            {"far, no face", 2.0f, false, {motion(9900 * kSceneMs, false, 0, 0)}, false, false},
            {"far with a face", 2.0f, true, {}, true, true},
            {"no distance, no face", -1.0f, false, {}, false, false},
            {"subject moving at the threshold", 5.0f, false, {motion(9800 * kSceneMs, true, 0.3f, 0)}, false, true},
            {"score at the threshold, flag clear", 5.0f, false, {motion(9800 * kSceneMs, false, 0.3f, 1)}, true, true},
            {"device moving at the count", 5.0f, false, {motion(9800 * kSceneMs, false, 0.0f, 2)}, false, true},
            {"motion before the window", 5.0f, false, {motion(9400 * kSceneMs, true, 1.0f, 9)}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears as many items as the history can hold, so that a close subject or a face from the
        // previous case cannot answer for this one.
        history.removeOldestItems(history.getFrameHistMaxSize());
        addRecord(c.focus, c.face);
        // A new collector for each case starts its query count at 0; the fixture's own would carry
        // the count over.
        FakeCollector fresh;
        for (const auto& r : c.records) fresh.add(r);
        EXPECT_EQ(KyvAlgZodArizeConfig::isZodarizeScene(10000 * kSceneMs, config, &history, &fresh), c.expected);
        EXPECT_EQ(fresh.queries > 0, c.collectorAsked);
        if (c.collectorAsked) {
            // The window ends at the given time and reaches back by motionDuration: 10000 - 500 =
            // 9500.
            EXPECT_EQ(fresh.lastWindow, std::make_pair(9500 * kSceneMs, 10000 * kSceneMs));
        }
    }
}

TEST_F(ZodArizeSceneTest, IsZodarizeScene_WhenTimestampIsZero_EndsTheWindowAtTheCollectorsLatest) {
    addRecord(5.0f);
    // Supplies the latest timestamp without any motion, so the answer can still be true. The
    // window then runs from 7000 - 500 = 6500 to 7000; the history record's own time of 10000
    // plays no part.
    collector.add(motion(7000 * kSceneMs, false, 0.0f, 0));
    EXPECT_TRUE(KyvAlgZodArizeConfig::isZodarizeScene(0, config, &history, &collector));
    EXPECT_EQ(collector.lastWindow, std::make_pair(6500 * kSceneMs, 7000 * kSceneMs));
    // A missing input answers false.
    EXPECT_FALSE(KyvAlgZodArizeConfig::isZodarizeScene(0, nullptr, &history, &collector));
    EXPECT_FALSE(KyvAlgZodArizeConfig::isZodarizeScene(0, config, nullptr, &collector));
    EXPECT_FALSE(KyvAlgZodArizeConfig::isZodarizeScene(0, config, &history, nullptr));
    // A history that exists but holds no record offers no subject to test, so it is answered like
    // a missing one.
    KyvFrameHist empty(nullptr);
    EXPECT_FALSE(KyvAlgZodArizeConfig::isZodarizeScene(0, config, &empty, &collector));
}

std::shared_ptr<Kyv_ZodArize_t> zodRecord(int32_t frames) {
    auto record = std::make_shared<Kyv_ZodArize_t>();
    record->enable = true;
    record->frameCount = frames;
    record->outputFrameCount = 1;
    return record;
}

TEST_F(ZodArizeSceneTest, Construct_WhenThePluginIsFound_TakesItsFrameCountsAndRunsIt) {
    test::ChainCapture capture(mEngine.get(), {zodRecord(2)});
    // The adapter is built directly and not looked up in the chain. The capture is declared first
    // and therefore destroyed last, so the state machine behind the raw pointer is still there
    // when this handle is released.
    auto adapter = sp<KyvAlgZodArizeConfig>::make(capture.stateMachine.get(), zodRecord(2));
    ASSERT_NE(adapter->getWrapper(), nullptr);
    EXPECT_EQ(adapter->getName(), "ZodArizeConfig");
    EXPECT_EQ(adapter->getMinInputs(), 2);
    EXPECT_EQ(adapter->getRequiredOutputs(), 1);
    ASSERT_NE(adapter->getVendorData(), nullptr);
    EXPECT_EQ(adapter->getVendorData()->getItemCount(), 0u);
    EXPECT_EQ(adapter->init(), KYV_OK);
    // One frame of two: the setup refuses.
    adapter->addInputFrame(test::makeFlatFrame(0x40, 640, 480));
    adapter->addOutputFrame(test::makeFlatFrame(0, 640, 480));
    // The expected value goes through the same translation as the adapter's, so the test names the
    // plug-in's status and does not depend on the number it is mapped to.
    EXPECT_EQ(adapter->prepare(),
              KyvAlgorithmWrapperBase::translateAlgResult(KyvAlgorithmWrapperBase::KYV_ALG_FRAME_COUNT_MISMATCH));
    // Both frames: prepared and stacked.
    adapter->addInputFrame(test::makeFlatFrame(0x40, 640, 480));
    EXPECT_EQ(adapter->prepare(), KYV_OK);
    // The caller gets the plug-in's status in translated form, not the raw 6.
    EXPECT_EQ(adapter->process(), KyvAlgorithmWrapperBase::translateAlgResult(static_cast<KyvAlgorithmWrapperBase::Kyv_algStatus_t>(6)));
}

}  // namespace
}  // namespace kyv
