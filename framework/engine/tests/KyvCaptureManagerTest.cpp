// Tests of KyvCaptureManager and KyvSnapshotManagementThread over a fake engine: snapshots into jobs, host reports, slave promotion, cancel, pseudo burst and the scene decision.
#include "KyvCaptureManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "KyvCaptureEngineIntf.h"
#include "KyvCaptureTestSupport.h"
#include "KyvEngineTestSupport.h"
#include "KyvFrameHist.h"
#include "KyvRingBufferThread.h"
#include "KyvLogCollector.h"
#include "KyvSceneModeDecision.h"
#include "KyvSequenceQueue.h"
#include "KyvSnapshotManagementThread.h"
#include "KyvStateMachineBase.h"
#include "KyvTouchQueue.h"
#include "android/log.h"

namespace kyv {
namespace {

using Response = KyvSimulatedHost::CaptureResponse;
using test::LogCollector;

class FakeCaptureEngine : public KyvCaptureEngineIntf {
public:
    KyvAbstractServicesIntf* getHost() const override { return host; }
    std::shared_ptr<KyvConfig> getConfig() const override { return config; }
    bool hasRingBufferThread() const override { return ringBuffer; }
    sp<KyvRingBufferThread> getRingBufferThread() const override { return ring; }
    std::shared_ptr<KyvFrameHist> getFrameHist() override { return frameHist; }

    KyvAbstractServicesIntf* host = nullptr;
    std::shared_ptr<KyvConfig> config;
    bool ringBuffer = true;
    sp<KyvRingBufferThread> ring;
    std::shared_ptr<KyvFrameHist> frameHist;
};

// A started engine lends its configuration; the manager under test runs
// over a fake engine on the test's thread, with test state machines.
class KyvCaptureManagerTest : public ::testing::Test, public test::EngineFixtureBase {
protected:
    void SetUp() override {
        ASSERT_EQ(init(), 0);
        ASSERT_EQ(start(), 0);
        mFake.host = mHost.get();
        mFake.config = mEngine->getConfig();
        mThread = sp<KyvSnapshotManagementThread>::make(&mFake, 0);
        mManager = sp<KyvCaptureManager>::make(&mFake, mThread.get(), test::testStateMachineFactory());
    }
    void TearDown() override {
        mManager.clear();
        mThread.clear();
        mEngine->stop();
    }

    static Kyv_snapshotEvent_t snapshot(int32_t jobId, int32_t scene, int64_t touchUpNs) {
        Kyv_snapshotEvent_t event;
        event.jobId = jobId;
        event.touchUp.touch = KYV_TOUCH_UP;
        event.touchUp.timestamp = touchUpNs;
        event.sceneMode = scene;
        event.origSceneMode = scene;
        event.zoomRatio = 1.0f;
        return event;
    }

    FakeCaptureEngine mFake;
    sp<KyvSnapshotManagementThread> mThread;
    sp<KyvCaptureManager> mManager;
};

TEST_F(KyvCaptureManagerTest, ProcessSnapshotEvent_WhenNothingCollectsFrames_EndsEachStateMachineAndTheJob) {
    ASSERT_EQ(mManager->processSnapshotEvent(snapshot(0x70000, KYV_SCENE_NORMAL, 1000)), 0);

    const std::vector<Response> responses = mHost->captureResponses();
    ASSERT_GE(responses.size(), 2u + 4u);
    EXPECT_EQ(responses.front(), (Response{0x70000, 0x1, 1, -1, -1}));
    EXPECT_EQ(responses.back(), (Response{0x70000, 0x2, 1, -1, -1}));
    std::vector<uint32_t> firstStateMachine;
    for (const auto& response : responses) {
        if (response.instance == responses[1].instance) firstStateMachine.push_back(response.event);
    }
    EXPECT_EQ(firstStateMachine, (std::vector<uint32_t>{0x4, 0x10, 0x100, 0x200}));
    EXPECT_EQ(mManager->getNumSequences(), 0u);
}

TEST_F(KyvCaptureManagerTest, ProcessSnapshotEvent_WhenTheTouchDownIsQueued_TagsAndRemovesBothEntriesWithTheJob) {
    Kyv_TEvent_t down;
    down.touch = KYV_TOUCH_DOWN;
    down.timestamp = 900;
    mManager->processTouchEvents(down);
    const Kyv_snapshotEvent_t event = snapshot(9, KYV_SCENE_NORMAL, 1000);
    mManager->processTouchEvents(event.touchUp);
    LogCollector log;

    mManager->processSnapshotEvent(event);

    EXPECT_EQ(log.countContaining("without touchDown"), 0u);
    EXPECT_EQ(mManager->getTouchQueue().size(), 0u);
}

TEST_F(KyvCaptureManagerTest, PostCaptureResponse_WhenAMasterFails_PromotesASlaveThatIsNotMaster) {
    for (bool slaveAlreadyMaster : {false, true}) {
        Kyv_sequenceParams_t params;
        params.jobId = 3;
        Kyv_state_machine_def_t low;
        low.feature = KYV_CAPTURE_NORMAL;
        Kyv_state_machine_def_t high = low;
        high.priority = 1;
        params.sceneModeParams.actions = {low, high};
        auto sequence = sp<KyvSequence>::make(mManager.get(), params, 0, test::testStateMachineFactory());
        sequence->initStateMachines();
        const auto slave = sequence->getStateMachines()[0];
        const auto master = sequence->getStateMachines()[1];
        ASSERT_EQ(master->getSlaveSm(), slave);
        if (slaveAlreadyMaster) slave->setMasterRole(true);
        master->setStatusMetaFromOther("status of the master");
        slave->setReprocessState();
        LogCollector log(ANDROID_LOG_ERROR, "KyvSnapshotManagementThread");

        master->PostCaptureResponse(KYV_CAPTURE_MGR_ALGORITHM_FAILURE_EVENT);

        EXPECT_TRUE(slave->isMaster());
        EXPECT_EQ(slave->getStatusMeta(), slaveAlreadyMaster ? "" : "status of the master");
        EXPECT_EQ(log.countContaining("reprocess thread missing"), slaveAlreadyMaster ? 0u : 1u);
    }
}

TEST_F(KyvCaptureManagerTest, HostReports_ReportZslDepthAsDepthAndRefuseOtherBits) {
    Kyv_sequenceParams_t params;
    params.jobId = 4;
    params.sceneModeParams.sceneType = KYV_SCENE_ZSL_DEPTH;
    auto sequence = sp<KyvSequence>::make(mManager.get(), params, 0);
    auto sm = sp<test::TestStateMachine>::make(1, sequence.get());
    LogCollector log(ANDROID_LOG_ERROR, "KyvSnapshotManagementThread");

    sequence->postSequenceMsg(KYV_CAPTURE_MGR_SEQ_DONE_EVENT);
    mThread->PostCaptureResponse(static_cast<Kyv_captureMgrEvents_e>(0x3), sm);
    mThread->postSequenceMsg(KYV_CAPTURE_MGR_FRAME_COLLECTION_DONE_EVENT, sequence);

    EXPECT_EQ(mHost->captureResponses(), (std::vector<Response>{{4, 0x2, 64, -1, -1}}));
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"PostCaptureResponse: Unsupported event jobId=4 event=3",
                                                        "postSequenceMsg: Unsupported event jobId=4 event = 32"}));
}

TEST_F(KyvCaptureManagerTest, ProcessCancelSnapshotEvent_AnswersMissingPiecesAndLeavesUnknownJobsAlone) {
    FakeCaptureEngine noRing;
    noRing.ringBuffer = false;
    auto withoutRing = sp<KyvCaptureManager>::make(&noRing, mThread.get());
    auto withoutEngine = sp<KyvCaptureManager>::make(nullptr, mThread.get());
    Kyv_snapshotEvent_t cancel = snapshot(5, 0, 0);
    cancel.touchUp.touch = KYV_TOUCH_CANCEL;
    LogCollector log(ANDROID_LOG_ERROR, "KyvCaptureManager");

    EXPECT_EQ(withoutEngine->processCancelSnapshotEvent(cancel), 8);
    EXPECT_EQ(withoutRing->processCancelSnapshotEvent(cancel), 8);
    EXPECT_EQ(mManager->processCancelSnapshotEvent(cancel), 0);
    EXPECT_EQ(withoutEngine->processSnapshotEvent(snapshot(5, KYV_SCENE_NORMAL, 1)), 7);

    EXPECT_EQ(log.messages(), (std::vector<std::string>{"processCancelSnapshotEvent missing engine",
                                                        "processCancelSnapshotEvent missing ringbuffer",
                                                        "processSnapshotEvent mEngine is nullptr"}));
}

TEST(KyvCaptureManagerPseudoBurstTest, UpdatePseudoBurst_CountsSnapshotsCloserThanTheWindow) {
    struct Case {
        std::vector<int64_t> touchUpNs;
        bool lastIsBurst;
    };
    const int64_t t = 10000000000;
    const Case cases[] = {
            {{t, t + 300000000, t + 600000000}, true},
            {{t, t + 300000000}, false},
            {{t, t + 300000000, t + 832000000}, false},         // a gap of exactly the window resets
            {{t, t + 300000000, t + 831999999}, true},          // one below it counts
            {{t, t + 300000000, t + 300000000}, false},         // the same time resets
    };
    for (const Case& c : cases) {
        auto manager = sp<KyvCaptureManager>::make(nullptr, nullptr);
        for (int64_t touchUp : c.touchUpNs) manager->updatePseudoBurst(touchUp);
        EXPECT_EQ(manager->isPseudoBurst(), c.lastIsBurst) << "last touch-up " << c.touchUpNs.back();
    }
}

TEST(KyvSceneModeDecisionTest, FinalizeSceneMode_RewritesTheSceneAsTheConfigurationAsks) {
    struct Case {
        const char* what;
        KyvSceneModeShot shot;
        KyvSceneModeInputs inputs;
        Kyv_scene_type_features_e expected;
    };
    auto with = [](auto change) {
        KyvSceneModeInputs inputs;
        change(inputs);
        return inputs;
    };
    const KyvSceneModeShot lowLight{KYV_SCENE_LOW_LIGHT, 1.0f, 0, -1};
    const KyvSceneModeShot lowLightZoomed{KYV_SCENE_LOW_LIGHT, 2.0f, 0, -1};
    const KyvSceneModeShot normal{KYV_SCENE_NORMAL, 1.0f, 0, -1};
    const KyvSceneModeShot hdrAuto{KYV_SCENE_HDR, 1.0f, 1, 5};
    const KyvSceneModeShot normalAutoNoRef{KYV_SCENE_NORMAL, 1.0f, 1, -1};
    const Case cases[] = {
            {"low light, dual, fusion and pscs", lowLight,
             with([](auto& i) { i.dualCapable = i.lowlightFusionEnabled = i.pscsFusionEnabled = true; }),
             KYV_SCENE_PSCS_FUSION},
            {"zoomed low light without pscs", lowLightZoomed,
             with([](auto& i) { i.dualCapable = i.lowlightFusionEnabled = true; }), KYV_SCENE_LOW_LIGHT},
            {"zoomed low light with pscs", lowLightZoomed,
             with([](auto& i) { i.dualCapable = i.pscsFusionEnabled = true; }), KYV_SCENE_PSCS_FUSION},
            {"low light, not dual", lowLight,
             with([](auto& i) { i.lowlightFusionEnabled = i.pscsFusionEnabled = true; }), KYV_SCENE_LOW_LIGHT},
            {"flash without display flash", {KYV_SCENE_FLASH, 1.0f, 0, -1},
             with([](auto& i) { i.zodarizeEnabled = i.zodarizeUserModeOn = i.zodarizeScene = true; }),
             KYV_SCENE_FLASH},
            {"flash with display flash", {KYV_SCENE_FLASH, 1.0f, 0, -1},
             with([](auto& i) { i.displayFlashEnabled = true; }), KYV_SCENE_DISPLAY_FLASH},
            {"depth outside ZSL", {KYV_SCENE_DEPTH, 1.0f, 0, -1}, KyvSceneModeInputs{}, KYV_SCENE_DEPTH},
            {"depth in ZSL", {KYV_SCENE_DEPTH, 1.0f, 0, -1}, with([](auto& i) { i.zslStreamMode = true; }),
             KYV_SCENE_ZSL_DEPTH},
            {"pseudo burst", normal, with([](auto& i) { i.pseudoBurst = true; }), KYV_SCENE_FAST_NORMAL},
            {"zodarize", normal,
             with([](auto& i) { i.zodarizeEnabled = i.zodarizeUserModeOn = i.zodarizeScene = true; }),
             KYV_SCENE_ZODARIZE},
            {"auto capture Auto keeps HDR", hdrAuto,
             with([](auto& i) {
                 i.zslStreamMode = true;
                 i.autoCaptureUserMode = 2;
             }),
             KYV_SCENE_HDR},
            {"auto capture On", hdrAuto,
             with([](auto& i) {
                 i.zslStreamMode = true;
                 i.autoCaptureUserMode = 1;
             }),
             KYV_SCENE_AUTO_CAPTURE},
            {"auto capture without reference time", normalAutoNoRef,
             with([](auto& i) {
                 i.zslStreamMode = true;
                 i.autoCaptureUserMode = 1;
             }),
             KYV_SCENE_NORMAL},
            {"debug normal then super night", normal, with([](auto& i) { i.debugMask1 = 0x81; }),
             KYV_SCENE_SUPER_NIGHT},
    };
    for (const Case& c : cases) EXPECT_EQ(kyvFinalizeSceneMode(c.shot, c.inputs), c.expected) << c.what;
}

}  // namespace
}  // namespace kyv
