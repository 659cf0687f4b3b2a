// End-to-end tests of a normal shot through KyvEngine::setEvents on the simulated host, from the touch to the JPEG in the host's directory, with and without the host's reprocessing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ImagingTestUtils.h"
#include "KyvCaptureManager.h"
#include "KyvConfig.h"
#include "KyvLogCollector.h"
#include "KyvReprocessFilterBase.h"
#include "KyvAlgChainTestSupport.h"
#include "KyvRingBufferThread.h"
#include "KyvShotFixture.h"
#include "KyvShotJpegTestSupport.h"
#include "KyvSnapshotManagementThread.h"
#include "KyvStateMachineNormal.h"
#include "KyvStatus.h"
#include "KyvVendorDataReader.h"
#include "Kyv_StateMachine_config_t.h"
#include "android/log.h"

namespace kyv {
namespace {

using Bytes = std::vector<uint8_t>;
using test::JpegHeaderParts;
using Response = KyvSimulatedHost::CaptureResponse;

constexpr uint32_t kJobId = 0x70000;
constexpr int kUnsettledFrames = 10;

class KyvNormalShotToJpegTest : public ::testing::TestWithParam<bool>, public test::ShotFixtureBase {
protected:
    void SetUp() override {
        const bool reprocessing = GetParam();
        ASSERT_NO_FATAL_FAILURE(openShotSession(reprocessing, reprocessing));
        // The job's best shot and blink avoidance (pictures of their own) have
        // their own end-to-end tests.
        mEngine->getConfig()->getStateMachineConfig()->bestshotConfig.enable = false;
        mEngine->getConfig()->getStateMachineConfig()->blinkAvoidanceConfig.enable = false;
    }
    void TearDown() override { closeShotSession(); }
    std::vector<uint32_t> eventsOfType(int32_t type) const { return responseEvents(kJobId, type); }
    // Plays a normal shot: touch, snapshot and the frames after it. Frames
    // the job asks the camera for need the engine to keep up (the ring gives
    // its oldest frames up): oneAtATime waits for it after each frame.
    void shoot(bool oneAtATime = false) {
        const std::vector<int64_t> timestamps = frames(kUnsettledFrames + 8);
        const int64_t touchUp = timestamps.back();
        touchAndSnapshot(touchUp, test::snapshotRequest(kJobId, touchUp));
        for (int i = 0; i < (oneAtATime ? 12 : 1); ++i) frames(oneAtATime ? 1 : 12);
    }
};

TEST_P(KyvNormalShotToJpegTest, DoSnapshot_WhenNormal_EndsInAJpegOfTheSceneWithItsVendorData) {
    test::LogCollector errors(ANDROID_LOG_ERROR, "KyvStateMachineBase");
    shoot();
    // The started engine has a scene classifier: no scene-mode notes are missing.
    EXPECT_EQ(errors.countContaining("Failed to add Makernote Scene Mode"), 0u);

    // The job and the normal state machine report every phase once, in order.
    const std::vector<Response> responses = mHost->captureResponses();
    ASSERT_FALSE(responses.empty());
    EXPECT_EQ(responses.front(), (Response{kJobId, 0x1, 1, -1, -1}));
    EXPECT_EQ(responses.back(), (Response{kJobId, 0x2, 1, -1, -1}));
    // The master runs to its picture; the slaves end cancelled once the master sent it.
    const std::vector<uint32_t> toPicture{0x4, 0x10, 0x20, 0x1000, 0x2000, 0x40, 0x80, 0x8};
    std::vector<int32_t> masters, slaves;
    for (int32_t type : {KYV_CAPTURE_NORMAL, KYV_CAPTURE_ENHANCE_NORMAL}) {
        const std::vector<uint32_t> events = eventsOfType(type);
        if (events == toPicture) {
            masters.push_back(type);
        } else if (std::count(events.begin(), events.end(), 0x800u) == 1 && events.back() == 0x8) {
            slaves.push_back(type);
        } else {
            ADD_FAILURE() << "state machine " << type << " reported " << ::testing::PrintToString(events);
        }
    }
    EXPECT_EQ(masters.size(), 1u);
    EXPECT_EQ(slaves.size(), 1u);

    // One picture in the host's directory: the scene, decodable, with the vendor data.
    const std::vector<std::string> files = mHost->jpegFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].rfind(mHost->getWorkDir(), 0), 0u);
    const Bytes jpeg = imaging_test::readFile(files[0]);
    imaging_test::Decoded picture;
    ASSERT_TRUE(imaging_test::decode(jpeg.data(), jpeg.size(), picture));
    EXPECT_EQ(picture.width, 128);
    EXPECT_EQ(picture.height, 96);
    const auto [lo, hi] = std::minmax_element(picture.y.begin(), picture.y.end());
    EXPECT_GT(*hi - *lo, 100);  // the chart, not a flat buffer

    JpegHeaderParts parts;
    ASSERT_TRUE(test::jpegHeaderParts(jpeg, parts));
    const auto notes = test::jpegMakerNotes(parts.exif);
    auto note = [&](uint16_t id) -> const KyvVendorDataReader::Kyv_tiffTag_t* {
        for (const auto& tag : notes) {
            if (tag.id == id) return &tag;
        }
        return nullptr;
    };
    for (uint16_t id : {0x6400, 0x7110, 0x64D0, 0x6420}) EXPECT_NE(note(id), nullptr) << std::hex << id;
    if (const auto* status = note(0x6420)) {
        const std::string text(status->payload.begin(), status->payload.end());
        EXPECT_NE(text.find("Scene: NORMAL"), std::string::npos) << text;
    }
    std::vector<KyvVendorDataReader::Kyv_metablock_t> blocks;
    ASSERT_EQ(KyvVendorDataReader::parseApp6(parts.app6.data(), parts.app6.size(), blocks), 0);
    EXPECT_TRUE(std::any_of(blocks.begin(), blocks.end(), [](const auto& b) { return b.id == 0x8000002; }));

    // The post-view goes out once, before the picture; every lent buffer is back.
    const auto calls = mHost->calls();
    std::vector<uint64_t> postViews;
    uint64_t pictureAt = 0;
    for (const auto& call : calls) {
        if (call.operation == "onAuxiliaryData" && call.detail.find("PostViewFrame") != std::string::npos) {
            postViews.push_back(call.order);
        }
        if ((call.operation == "reprocessAnswer" || call.operation == "onOutputBuffer") &&
            call.detail.find(files[0]) != std::string::npos) {
            pictureAt = call.order;
        }
    }
    ASSERT_EQ(postViews.size(), 1u);
    EXPECT_LT(postViews[0], pictureAt);
    EXPECT_EQ(mHost->lentReprocessBuffers(), 0);
    // With the host's reprocessing the picture's buffer went back queued, as the input of its request.
    const size_t queued = mHost->countCalls("queueReprocessBuffer");
    EXPECT_EQ(queued, mHost->countCalls("dequeueReprocessBuffer"));
    EXPECT_EQ(queued, GetParam() ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(HostReprocessing, KyvNormalShotToJpegTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "WithReprocessing" : "WithoutReprocessing";
                         });

// A depth-render state machine, without adapters or with one scripted adapter:
// the normal request filter, and one reprocess filter waiting for the frames
// sent back from the host with the timestamps sent and the high-quality edge
// and noise modes.
class ReprocessingStateMachine : public KyvStateMachineNormal {
public:
    // What the candidates held once the reprocessed frames went into them.
    struct Candidate {
        int64_t timestamp;
        int32_t tag;
        bool reprocessed;
    };

    // awaited: the reprocessed frames the reprocess filter waits for;
    // tagged: they must carry the state machine's job and instance.
    ReprocessingStateMachine(int32_t instance, KyvSequence* sequence, KyvReprocessEngineIntf* engine,
                             unsigned awaited, bool tagged = false)
        : KyvStateMachineNormal(instance, sequence, true, KYV_CAPTURE_DEPTH_RENDER, "Test-Reprocess-State-Machine",
                                &Kyv_StateMachine_config_t::normalConfig),
          mEngine(engine), mAwaited(awaited), mTagged(tagged) {}

    void prepareRequestFilters() override {
        KyvStateMachineNormal::prepareRequestFilters();
        if (withAdapter) {
            appendAlgorithm(sp<test::ScriptedAdapter>::make(this, "Scripted", test::AdapterScript{},
                                                           std::make_shared<test::CallLog>()));
        }
        auto reprocess = std::make_shared<KyvReprocessFilterBase>(this, mEngine, 1);
        reprocess->addReprocess(reprocess->constructSimpleRequest("0", mTagged, 0, mAwaited, true, 2, true, 2));
        core().addReprocessFilter(reprocess);
        if (onCollecting) onCollecting();
    }
    void updateReprocessFilters(std::string cameraId, int32_t count, const std::list<int64_t>& timestamps) override {
        for (const auto& filter : getReprocessFilters()) {
            for (const auto& request : filter->getRequests()) {
                if (request->cameraId == cameraId) request->timestamps = timestamps;
            }
        }
        {
            std::lock_guard<std::mutex> lock(mLock);
            mSent.insert(mSent.end(), timestamps.begin(), timestamps.end());
        }
        KyvStateMachineBase::updateReprocessFilters(cameraId, count, timestamps);
    }
    int32_t processReprocessFrames() override {
        const int32_t status = KyvStateMachineBase::processReprocessFrames();
        std::lock_guard<std::mutex> lock(mLock);
        for (const auto& candidate : getCandidateFrames()) {
            const sp<KyvPixelFrameData> full = candidate->getFullFrame("0");
            std::shared_ptr<KyvCameraMetadata> request;
            candidate->mCaptureRequests.find("0", request);
            mCandidates.push_back(Candidate{full != nullptr ? full->getTimestamp() : -1,
                                            request ? request->getRequestTag() : -1,
                                            request && request->isReprocess()});
        }
        return status;
    }
    // The reprocess thread asks this right before it hands a request to the host.
    bool useReprocJpeg() override {
        if (beforeHostRequest && core().getState() == hookState && !mHookRan.exchange(true)) beforeHostRequest(*this);
        return KyvStateMachineNormal::useReprocJpeg();
    }
    std::vector<int64_t> sent() {
        std::lock_guard<std::mutex> lock(mLock);
        return mSent;
    }
    std::vector<Candidate> candidates() {
        std::lock_guard<std::mutex> lock(mLock);
        return mCandidates;
    }

    // Run on the snapshot management thread once the filters are built; set
    // before preparation.
    std::function<void()> onCollecting;
    // Run once on the reprocess thread before the first request of the state
    // machine in hookState goes to the host; set, with withAdapter, before
    // preparation.
    std::function<void(KyvStateMachineBase&)> beforeHostRequest;
    Kyv_smState_e hookState = KYV_SM_STATE_REPROCESS;
    bool withAdapter = false;

private:
    KyvReprocessEngineIntf* const mEngine;
    const unsigned mAwaited;
    const bool mTagged;
    std::atomic<bool> mHookRan{false};
    std::mutex mLock;
    std::vector<int64_t> mSent;
    std::vector<Candidate> mCandidates;
};

// The normal shot's jobs get the reprocessing state machine in place of the
// feature table's; the host reprocesses for the framework.
class KyvReprocessShotTest : public KyvNormalShotToJpegTest {
protected:
    void SetUp() override {
        KyvNormalShotToJpegTest::SetUp();
        mEngine->getSnapshotManagementThread()->getCaptureManager()->setStateMachineFactory(
                [this](const Kyv_state_machine_def_t& def, int32_t instance,
                       KyvSequence* sequence) -> sp<KyvStateMachineBase> {
                    if (def.feature != KYV_CAPTURE_NORMAL) return nullptr;  // one state machine per job
                    auto sm = sp<ReprocessingStateMachine>::make(instance, sequence, mEngine.get(), awaited, tagged);
                    sm->onCollecting = onCollecting;
                    sm->beforeHostRequest = beforeHostRequest;
                    sm->hookState = hookState;
                    sm->withAdapter = withAdapter;
                    std::lock_guard<std::mutex> lock(mBuiltLock);
                    mBuilt.push_back(sm);
                    return sm;
                });
    }
    void TearDown() override {
        KyvNormalShotToJpegTest::TearDown();
        mBuilt.clear();
    }
    std::vector<sp<ReprocessingStateMachine>> built() {
        std::lock_guard<std::mutex> lock(mBuiltLock);
        return mBuilt;
    }

    // Set before the shot.
    std::function<void()> onCollecting;
    std::function<void(KyvStateMachineBase&)> beforeHostRequest;
    Kyv_smState_e hookState = KYV_SM_STATE_REPROCESS;
    bool withAdapter = false;
    unsigned awaited = 1;
    bool tagged = false;

private:
    std::mutex mBuiltLock;
    std::vector<sp<ReprocessingStateMachine>> mBuilt;
};

TEST_P(KyvReprocessShotTest, DoSnapshot_WithAReprocessFilter_PutsTheHostsReprocessedFramesIntoTheCandidates) {
    shoot();

    const std::vector<Response> responses = mHost->captureResponses();
    ASSERT_FALSE(responses.empty());
    EXPECT_EQ(responses.front(), (Response{kJobId, 0x1, 1, -1, -1}));
    EXPECT_EQ(responses.back(), (Response{kJobId, 0x2, 1, -1, -1}));
    // Collected, reprocessed, and then ended: nothing post-processes the frames.
    EXPECT_EQ(eventsOfType(KYV_CAPTURE_DEPTH_RENDER),
              (std::vector<uint32_t>{0x4, 0x10, 0x20, 0x1000, 0x2000, 0x100}));

    const auto machines = built();
    ASSERT_EQ(machines.size(), 1u);
    const std::vector<int64_t> sent = machines[0]->sent();
    ASSERT_EQ(sent.size(), 1u);
    // The host gave the frame back tagged, flagged and with the request's modes.
    const auto returns = mHost->reprocessReturns();
    ASSERT_EQ(returns.size(), 1u);
    EXPECT_EQ(returns[0].timestamp, sent[0]);
    EXPECT_TRUE(returns[0].reprocessFlag);
    EXPECT_EQ(returns[0].edgeMode, 2);
    EXPECT_EQ(returns[0].noiseReductionMode, 2);
    // A streamed frame carries no request tag; reprocessed for the state
    // machine, it comes back tagged for it.
    EXPECT_EQ(returns[0].tag, KyvSimulatedHost::requestTagOf(machines[0]->getInstanceIdentifier().get()));
    // The candidate now holds that reprocessed frame.
    const auto candidates = machines[0]->candidates();
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0].timestamp, sent[0]);
    EXPECT_EQ(candidates[0].tag, returns[0].tag);
    EXPECT_TRUE(candidates[0].reprocessed);
    // The output buffer taken for the reprocessed frames went back with the state machine's end.
    EXPECT_EQ(mHost->lentReprocessBuffers(), 0);
    EXPECT_EQ(mEngine->getNumSequences(), 0u);
}

TEST_P(KyvReprocessShotTest, DoSnapshot_WithATaggedReprocessRequest_TakesTheFrameReprocessedForTheJob) {
    // The host reprocesses a frame for the state machine that asks: the
    // answer carries its job and instance, whether the frame was captured
    // for the job or streamed untagged (the fusion and depth captures
    // reprocess streamed frames and wait for them by tag).
    struct Case {
        const char* what;
        bool capturedForTheJob;  // frames captured on request (not streaming) or streamed
        std::vector<uint32_t> reported;
    };
    // Matched by tag, then ended: nothing post-processes the frames.
    const Case cases[] = {
            {"frame captured for the job", true, {0x4, 0x10, 0x20, 0x1000, 0x2000, 0x100}},
            {"streamed frame", false, {0x4, 0x10, 0x20, 0x1000, 0x2000, 0x100}},
    };
    tagged = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t responsesBefore = mHost->captureResponses().size();
        const size_t returnsBefore = mHost->reprocessReturns().size();
        const size_t builtBefore = built().size();
        send("SetFullFrameStreamingMode", c.capturedForTheJob ? "{\"cameraId\":\"0\",\"mode\":1}"
                                                             : "{\"cameraId\":\"0\",\"mode\":0}");

        shoot(c.capturedForTheJob);

        std::vector<uint32_t> reported;
        const auto responses = mHost->captureResponses();
        for (size_t i = responsesBefore; i < responses.size(); ++i) {
            if (responses[i].type == KYV_CAPTURE_DEPTH_RENDER) reported.push_back(responses[i].event);
        }
        EXPECT_EQ(reported, c.reported);
        EXPECT_EQ(mEngine->getNumSequences(), 0u);
        EXPECT_EQ(mHost->lentReprocessBuffers(), 0);

        const auto machines = built();
        ASSERT_EQ(machines.size(), builtBefore + 1);
        const sp<ReprocessingStateMachine>& sm = machines.back();
        const int32_t jobTag = KyvSimulatedHost::requestTagOf(sm->getInstanceIdentifier().get());
        const auto returns = mHost->reprocessReturns();
        ASSERT_EQ(returns.size(), returnsBefore + 1);
        EXPECT_EQ(returns.back().tag, jobTag);
        const auto candidates = sm->candidates();
        ASSERT_EQ(candidates.size(), 1u);
        EXPECT_EQ(candidates[0].timestamp, returns.back().timestamp);
        EXPECT_EQ(candidates[0].tag, jobTag);
        EXPECT_TRUE(candidates[0].reprocessed);
    }
}

TEST_P(KyvReprocessShotTest, ReprocessRequest_WhenLost_FailsTheStateMachineAndNothingWaitsForItAfterTheJob) {
    // The host buffer loses its image handle: the host cannot take it as the request's input.
    beforeHostRequest = [](KyvStateMachineBase& sm) {
        for (const auto& output : sm.getOutputFrames("0")) output->getFrame()->setNativeImageHandle(nullptr);
    };

    shoot();

    const std::vector<Response> responses = mHost->captureResponses();
    ASSERT_FALSE(responses.empty());
    EXPECT_EQ(responses.back(), (Response{kJobId, 0x2, 1, -1, -1}));
    // Failed, then the reprocess phase it never finished reported as failed.
    EXPECT_EQ(eventsOfType(KYV_CAPTURE_DEPTH_RENDER),
              (std::vector<uint32_t>{0x4, 0x10, 0x20, 0x1000, 0x100, 0x4000}));
    EXPECT_EQ(mHost->countCalls("onReprocessRequest"), 0u);
    EXPECT_EQ(mEngine->getNumSequences(), 0u);
    EXPECT_EQ(mHost->lentReprocessBuffers(), 0);
    // The ring no longer waits for the ended state machine's frames, so a
    // later reprocessed frame cannot report anything for it.
    EXPECT_EQ(mEngine->getRingBufferThread()->getPendingReprocessCount(), 0u);
}

// A lost reprocess request fails the state machine on the reprocess thread,
// which leaves its teardown to the snapshot management thread; a cancel
// races it. Whichever comes first, the failure is the state machine's one
// terminal report: only the reprocess phase it left open is reported after
// it, and the cancel that meets the failed state machine changes nothing.
TEST_P(KyvReprocessShotTest, LostRequest_RacingACancel_EndsTheStateMachineWithOneTerminalReportAndNothingAfterIt) {
    enum class Order { kLossThenCancel, kCancelThenLoss };
    struct Case {
        const char* what;
        Order order;
    };
    const Case cases[] = {
            // The host cannot take the request's buffer; the app's cancel comes
            // while the failure is being reported, before the reprocess thread
            // hands the state machine on.
            {"loss, then the cancel", Order::kLossThenCancel},
            // The cancel has marked the state machine (the capture manager's
            // first step of a cancel; the ring's withdrawal that completes it
            // comes later); the request, already on its way, turns out lost
            // (no capture result to send with it).
            {"cancel, then the loss", Order::kCancelThenLoss},
    };
    KyvEngine* engine = mEngine.get();
    const auto cancel = [engine] {
        Kyv_snapshotEvent_t record;
        record.jobId = static_cast<int32_t>(kJobId);
        record.touchUp.touch = KYV_TOUCH_CANCEL;
        engine->postSnapshotEvent(record);
        engine->getSnapshotManagementThread()->waitForIdle();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Order order = c.order;
        beforeHostRequest = [order](KyvStateMachineBase& sm) {
            if (order == Order::kCancelThenLoss) {
                EXPECT_EQ(sm.setCancelState(), KYV_SM_STATE_REPROCESS);
            }
            for (const auto& output : sm.getOutputFrames("0")) {
                if (order == Order::kCancelThenLoss) {
                    output->setCaptureResult(nullptr);
                } else {
                    output->getFrame()->setNativeImageHandle(nullptr);
                }
            }
        };
        // The listener runs on the reporting thread: the reprocess thread's
        // failure report, before it hands the state machine on.
        std::atomic<bool> cancelled{false};
        mHost->setCaptureResponseListener([&cancelled, order, cancel](const Response& response) {
            if (order == Order::kLossThenCancel && response.type == KYV_CAPTURE_DEPTH_RENDER &&
                response.event == KYV_CAPTURE_MGR_STATE_MACHINE_FAILURE_EVENT && !cancelled.exchange(true)) {
                cancel();
            }
        });
        const size_t before = mHost->captureResponses().size();
        const size_t requestsBefore = mHost->countCalls("onReprocessRequest");

        shoot();
        mHost->setCaptureResponseListener(nullptr);

        std::vector<uint32_t> reported;
        const auto responses = mHost->captureResponses();
        for (size_t i = before; i < responses.size(); ++i) {
            if (responses[i].type == KYV_CAPTURE_DEPTH_RENDER) reported.push_back(responses[i].event);
        }
        EXPECT_EQ(reported, (std::vector<uint32_t>{0x4, 0x10, 0x20, 0x1000, 0x100, 0x4000}));
        EXPECT_EQ(order == Order::kLossThenCancel, cancelled.load());
        ASSERT_GT(responses.size(), before);
        EXPECT_EQ(responses[before], (Response{kJobId, 0x1, 1, -1, -1}));
        EXPECT_EQ(responses.back(), (Response{kJobId, 0x2, 1, -1, -1}));
        EXPECT_EQ(mHost->countCalls("onReprocessRequest"), requestsBefore);
        EXPECT_EQ(mEngine->getNumSequences(), 0u);
        EXPECT_EQ(mHost->lentReprocessBuffers(), 0);
        EXPECT_EQ(mEngine->getRingBufferThread()->getPendingReprocessCount(), 0u);
    }
}

TEST_P(KyvReprocessShotTest, Cancel_InAnyPhase_EndsTheStateMachineCancelledAndCompletesTheJob) {
    // How the job is cancelled: the application's CancelSnapshot event, the
    // cancel record it becomes posted straight to the snapshot management
    // thread (ahead of the ring's completion), or the engine aborting its jobs.
    enum class Cancel { kEvent, kRecord, kAbort };
    // When: while collecting, while the reprocessed frames are awaited,
    // before the reprocess request (and its host buffer) reaches the host, or,
    // with an adapter, in the final phase before the final request reaches it.
    enum class When { kCollecting, kReprocessing, kBeforeHostRequest, kBeforeFinalRequest };
    struct Case {
        const char* what;
        When when;
        Cancel how;
        std::vector<uint32_t> reported;
    };
    const Case cases[] = {
            {"cancel record while collecting", When::kCollecting, Cancel::kRecord, {0x4, 0x10, 0x20, 0x800, 0x8}},
            {"CancelSnapshot while reprocessing", When::kReprocessing, Cancel::kEvent,
             {0x4, 0x10, 0x20, 0x1000, 0x2000, 0x800, 0x8}},
            {"abort while reprocessing", When::kReprocessing, Cancel::kAbort,
             {0x4, 0x10, 0x20, 0x1000, 0x2000, 0x800, 0x8}},
            {"cancel record before the reprocess request is sent", When::kBeforeHostRequest, Cancel::kRecord,
             {0x4, 0x10, 0x20, 0x1000, 0x2000, 0x800, 0x8}},
            {"cancel record before the final request is sent", When::kBeforeFinalRequest, Cancel::kRecord,
             {0x4, 0x10, 0x20, 0x1000, 0x2000, 0x40, 0x80, 0x800, 0x8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KyvEngine* engine = mEngine.get();
        const Cancel how = c.how;
        const std::function<void()> cancel = [engine, how] {
            if (how == Cancel::kAbort) {
                engine->abortSequences();
            } else if (how == Cancel::kRecord) {
                Kyv_snapshotEvent_t record;
                record.jobId = static_cast<int32_t>(kJobId);
                record.touchUp.touch = KYV_TOUCH_CANCEL;
                engine->postSnapshotEvent(record);
            } else {
                const std::string batch = "{\"params\":[{\"CancelSnapshot\":" + std::to_string(kJobId) + "}]}";
                engine->setEvents(batch.c_str());
            }
        };
        // While reprocessing the filter waits for a second frame that never
        // comes, so the cancel finds the state machine there. Before the
        // request is sent, the reprocess thread waits until the snapshot
        // management thread took the cancel.
        onCollecting = c.when == When::kCollecting ? cancel : nullptr;
        beforeHostRequest = nullptr;
        const bool final = c.when == When::kBeforeFinalRequest;
        if (c.when == When::kBeforeHostRequest || final) {
            beforeHostRequest = [engine, cancel](KyvStateMachineBase&) {
                cancel();
                engine->getSnapshotManagementThread()->waitForIdle();
            };
        }
        hookState = final ? KYV_SM_STATE_REPROCESS_FINAL : KYV_SM_STATE_REPROCESS;
        withAdapter = final;
        awaited = c.when == When::kReprocessing ? 2 : 1;
        const size_t before = mHost->captureResponses().size();
        const size_t requestsBefore = mHost->countCalls("onReprocessRequest");
        const size_t picturesBefore = mHost->jpegFiles().size();

        shoot();
        if (c.when == When::kReprocessing) {
            EXPECT_EQ(mEngine->getNumSequences(), 1u);
            cancel();
            settle();
        }

        std::vector<uint32_t> reported;
        const auto responses = mHost->captureResponses();
        ASSERT_GT(responses.size(), before);
        for (size_t i = before; i < responses.size(); ++i) {
            if (responses[i].type == KYV_CAPTURE_DEPTH_RENDER) reported.push_back(responses[i].event);
        }
        EXPECT_EQ(reported, c.reported);
        EXPECT_EQ(responses[before], (Response{kJobId, 0x1, 1, -1, -1}));
        EXPECT_EQ(responses.back(), (Response{kJobId, 0x2, 1, -1, -1}));
        EXPECT_EQ(mEngine->getNumSequences(), 0u);
        // Every buffer the host lent is back, sent or dropped unsent.
        EXPECT_EQ(mHost->lentReprocessBuffers(), 0);
        if (c.when == When::kBeforeHostRequest || final) {
            // Only the reprocess request before the final phase reached the host.
            EXPECT_EQ(mHost->countCalls("onReprocessRequest"), requestsBefore + (final ? 1 : 0));
        }
        EXPECT_EQ(mHost->jpegFiles().size(), picturesBefore);
    }
}

INSTANTIATE_TEST_SUITE_P(HostReprocessing, KyvReprocessShotTest, ::testing::Values(true),
                         [](const ::testing::TestParamInfo<bool>&) { return "WithReprocessing"; });

}  // namespace
}  // namespace kyv
