// Tests of the foreground analysis on scenes of the simulated host: subject motion of a moving and a still square, camera motion of a still, panned and shaken phone, and smile captures.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "KyvEngineTestSupport.h"
#include "KyvConfig.h"
#include "KyvFGAnalysisThread.h"
#include "KyvFrameData.h"
#include "KyvFgAnalysis.h"
#include "KyvFrameHist.h"
#include "KyvLogCollector.h"
#include "KyvRingBufferThread.h"
#include "KyvSimulatedSensors.h"
#include "KyvTestJson.h"

namespace kyv {
namespace {

// A started engine over a host showing scene, the phone moving by motion.
class SceneRig : public test::EngineFixtureBase {
public:
    SceneRig(const std::string& scene, KyvSimulatedSensors::Motion motion, bool smile) : mSensors(0.0f, motion) {
        KyvSimulatedHost::Options options;
        options.scene = scene;
        options.smile = smile;
        mEngine.reset();
        mHost = std::make_unique<KyvSimulatedHost>(options);
        mEngine = std::make_unique<KyvEngine>(mHost.get());
    }
    ~SceneRig() override {
        if (mStarted) {
            mEngine->stop();
            mEngine->deinit();
        }
    }
    bool begin() {
        mStarted = init() == 0 && start() == 0;
        if (mStarted) mHost->openSession(mEngine.get());
        return mStarted;
    }
    void settle() {
        for (int round = 0; round < 2; ++round) {
            mEngine->getEventHandlerThread()->waitForIdle();
            mEngine->getRingBufferThread()->waitForIdle();
            mEngine->getFGAnalysisThread()->waitForIdle();
            mEngine->getSnapshotManagementThread()->waitForIdle();
        }
    }
    // One frame instant: the phone's samples up to it, the frame, the
    // newest analysed record tallied as the example program does.
    void step() {
        mClock->advanceMs(33);
        mSensors.step(mEngine.get());
        mHost->stepFrame(mEngine.get());
        settle();
        const sp<KyvFrameData> record =
                mEngine->getFrameHist()->findValidRecentFrameData(KYV_FRAME_EVENT_FG_ANALYSED);
        if (record == nullptr || record->getData()->mTimestamp.load() == mLast) return;
        mLast = record->getData()->mTimestamp.load();
        const sp<Kyv_Analysis_t>& analysis = record->getData()->mAnalysisData;
        const Kyv_motionScores_t scores = analysis->getMotionScores();
        if (scores.valid != 0) {
            mScoreSum += scores.score;
            ++mScores;
        }
        ++mCamMotion[analysis->getCamMotion().camMotionMode];
        ++mAnalysed;
    }
    double meanScore() const { return mScores > 0 ? mScoreSum / mScores : -1.0; }

    KyvSimulatedSensors mSensors;
    bool mStarted = false;
    int64_t mLast = 0;
    double mScoreSum = 0.0;
    int mScores = 0;
    int mAnalysed = 0;
    std::map<int32_t, int> mCamMotion;
};

TEST(KyvFgAnalysisSceneTest, SubjectMotion_OfAMovingSquare_ScoresAboveAStillOne) {
    struct Row {
        const char* scene;
        double min;
        double max;
    };
    const Row rows[] = {{"moving", 0.02, 1.0}, {"static", 0.0, 0.005}};
    for (const Row& row : rows) {
        SceneRig rig(row.scene, KyvSimulatedSensors::Motion::kStill, false);
        ASSERT_TRUE(rig.begin()) << row.scene;
        for (int i = 0; i < 40; ++i) rig.step();
        EXPECT_GE(rig.mAnalysed, 30) << row.scene;
        EXPECT_GE(rig.meanScore(), row.min) << row.scene;
        EXPECT_LE(rig.meanScore(), row.max) << row.scene;
    }
}

TEST(KyvFgAnalysisSceneTest, CameraMotion_OfAStillPannedOrShakenPhone_IsMostlyItsMode) {
    const std::pair<KyvSimulatedSensors::Motion, int32_t> rows[] = {
            {KyvSimulatedSensors::Motion::kStill, 0},
            {KyvSimulatedSensors::Motion::kPan, 1},
            {KyvSimulatedSensors::Motion::kShake, 2},
    };
    for (const auto& [motion, mode] : rows) {
        SceneRig rig("static", motion, false);
        ASSERT_TRUE(rig.begin()) << mode;
        for (int i = 0; i < 30; ++i) rig.step();
        EXPECT_GT(rig.mCamMotion[mode] * 2, rig.mAnalysed) << "mode " << mode;
    }
}

TEST(KyvFgAnalysisSceneTest, SmileAutoCapture_WhenOnAndTheFaceSmiles_CallsBackOncePerPeriod) {
    SceneRig rig("moving", KyvSimulatedSensors::Motion::kStill, true);
    ASSERT_TRUE(rig.begin());
    ASSERT_EQ(rig.mEngine->setEvents(R"({"params":[{"AutoCapture":{"type":1,"mode":"On"}}]})"), 0);
    std::vector<int64_t> frameTimes;
    for (int i = 0; i < 75; ++i) {
        rig.step();
        frameTimes.push_back(rig.mHost->frameResults().back().timestamp);
    }
    std::vector<int64_t> refs;
    for (const std::string& text : rig.mHost->callbacks()) {
        const rapidjson::Document document = test::parseDoc(text);
        if (std::string(document["type"].GetString()) != "AUTO_CAPTURE") continue;
        const rapidjson::Value& data = document["data"]["auto-capture"];
        EXPECT_EQ(data["type"].GetInt(), 1);
        EXPECT_EQ(data["action"].GetInt(), 1);
        refs.push_back(data["refTimestampNs"].GetInt64());
    }
    // The face smiles from frame 30; the median of its last five ratings
    // from its third smiling one; then at most one capture per 500 ms.
    ASSERT_GE(refs.size(), 2u);
    EXPECT_EQ(refs[0], frameTimes[31]);  // frame 32 (frameTimes[0] is frame 1)
    for (size_t i = 1; i < refs.size(); ++i) EXPECT_GE(refs[i] - refs[i - 1], ms2ns(500));
    EXPECT_LE(refs.size(), 3u);
    EXPECT_GE(rig.mEngine->getRingBufferThread()->getReserveCacheSize(), 1u);
}

}  // namespace
}  // namespace kyv

namespace kyv {
namespace {

// A frame without its capture result still gets the decision (gesture only:
// AF and AE cannot be read) and its smile fields are written.
TEST(KyvFgAnalysisSceneTest, AutoCapture_WithoutACaptureResult_GoesOnAndWritesTheSmileFields) {
    SceneRig rig("moving", KyvSimulatedSensors::Motion::kStill, true);
    ASSERT_TRUE(rig.begin());
    ASSERT_EQ(rig.mEngine->setEvents(R"({"params":[{"AutoCapture":{"type":1,"mode":"On"}}]})"), 0);
    rig.settle();
    auto record = sp<KyvFrameData>::make(std::string("0"));
    const sp<KyvFrameData_t>& data = record->getData();
    data->mTimestamp.store(1000);
    data->mAnalysisData = sp<Kyv_Analysis_t>::make();
    data->mAnalysisData->mSmileScore.store(5.0f);
    data->mAnalysisData->mSmileFaces.store(true);
    test::LogCollector log;
    rig.mEngine->getFGAnalysisThread()->getAnalysis()->processAutoCapture(record);
    EXPECT_EQ(log.countContaining("processAutoCapture: missing capture result ["), 1u);
    EXPECT_FLOAT_EQ(data->mAnalysisData->mSmileScore.load(), 0.0f);
    EXPECT_FALSE(data->mAnalysisData->mSmileFaces.load());
}

TEST(KyvFgAnalysisSceneTest, SmileAutoCapture_WhileASequenceIsLive_PostsNothing) {
    SceneRig rig("moving", KyvSimulatedSensors::Motion::kStill, true);
    ASSERT_TRUE(rig.begin());
    ASSERT_EQ(rig.mEngine->setEvents(R"({"params":[{"AutoCapture":{"type":1,"mode":"On"}}]})"), 0);
    // An HDR shot whose bracket the camera drops stays live while it waits.
    rig.mEngine->getConfig()->setHdrMode(KYV_MODE_ON);
    rig.mHost->setDropManualRequests(true);
    for (int i = 0; i < 20; ++i) rig.step();
    const int64_t touchUp = rig.mHost->frameResults().back().timestamp;
    ASSERT_EQ(rig.mEngine->setEvents(("{\"params\":[{\"DoSnapshot\":{\"jobId\":9,\"touchUpTime\":" +
                                      std::to_string(touchUp) +
                                      ",\"sceneMode\":\"HDR\",\"origSceneMode\":\"HDR\",\"orientation\":0,"
                                      "\"bgServiceEnabled\":false,\"zoomRatio\":1.0,\"snapshotInterval\":0}}]}")
                                             .c_str()),
              0);
    rig.settle();
    for (int i = 0; i < 30; ++i) {
        rig.step();
        ASSERT_GT(rig.mEngine->getNumSequences(), 0u) << "frame " << i;
    }
    for (const std::string& text : rig.mHost->callbacks()) EXPECT_EQ(text.find("AUTO_CAPTURE"), std::string::npos);
    EXPECT_EQ(rig.mEngine->getRingBufferThread()->getReserveCacheSize(), 0u);
    // The smile was decided all the same: its score is kept, its flag is not set.
    const sp<KyvFrameData> record = rig.mEngine->getFrameHist()->findValidRecentFrameData(KYV_FRAME_EVENT_FG_ANALYSED);
    ASSERT_NE(record, nullptr);
    EXPECT_FLOAT_EQ(record->getData()->mAnalysisData->mSmileScore.load(), 90.0f);
    EXPECT_FALSE(record->getData()->mAnalysisData->mSmileFaces.load());
}

}  // namespace
}  // namespace kyv
