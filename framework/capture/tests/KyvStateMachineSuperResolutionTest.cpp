// Tests of the super-resolution state machine: its settings and zoom, the slave hand-over, the scorer operations and the candidates of its burst.
#include "KyvStateMachineSuperResolution.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ImagingTestUtils.h"
#include "KyvAlgMorphoSuperResolutionConfig.h"
#include "KyvDebugGlobals.h"
#include "KyvLogCollector.h"
#include "KyvRequestFilterSuperResolution.h"
#include "KyvScopedDebugMask.h"
#include "KyvSequence.h"
#include "KyvStateMachineFactory.h"
#include "KyvStateMachineTestSupport.h"
#include "Kyv_SRConfig_t.h"

namespace kyv {
namespace {

using test::FrameLook;
using test::makeLookFrame;
using SRRequest = KyvRequestFilterSuperResolution::Kyv_SR_request_t;

// Follows three inputs through the super-resolution state machine: the configuration section, the
// merge record that gives it an adapter, and the frames of its burst. A typical test edits the
// section through sr(), builds and prepares a machine with makePrepared, puts scored frames
// straight into request 0 with fill, and then reads candidates, counts or log lines. The section
// is edited before the machine is built, and fill needs a prepared machine because it takes the
// first filter. Two tests run a second thread beside the test's own, one scoring while the adapter
// prepares, the other writing parameters while they are read.
constexpr int64_t kMs = 1'000'000;

// Having this record in the algorithm list is what gives a machine its adapter. minMerge comes
// back as the request's minRequiredFrames and the 0.75 from getSharpnessRatioThreshold, so a
// changed value here must be changed in the expectations too.
std::shared_ptr<const KyvAlgParametersBase> srRecord(int32_t minMerge) {
    auto record = std::make_shared<Kyv_SRConfig_t>();
    record->enable = true;
    record->minMergeFrames = minMerge;
    record->workingThreads = 2;
    record->sharpnessRatioThreshold = 0.75f;
    return record;
}

// A textured NV12 frame at ts.
sp<KyvPixelFrameData> texturedFrame(int w, int h, int64_t ts) {
    sp<KyvPixelFrameData> f = imaging_test::makeFrame(KYV_COLOR_SPACE_NV12, w, h);
    uint8_t* y = imaging_test::lumaOf(f);
    for (int r = 0; r < h; ++r) {
        // The luma stays within 128 ± 60, that is 68 to 188, so the cast to a byte never wraps.
        // The waves in both directions give the scorer edges to measure; the tests expect a score
        // above 0. Rows are addressed as w bytes apart.
        for (int c = 0; c < w; ++c) y[r * w + c] = static_cast<uint8_t>(128 + 60 * std::sin(0.3 * c) * std::cos(0.2 * r));
    }
    // NV12 has half as many chroma bytes as luma bytes, 1536 for a 64x48 frame, and 128 is the
    // neutral value. The cast comes first so that the product is formed in size_t.
    std::memset(imaging_test::chromaOf(f), 128, static_cast<size_t>(w) * h / 2);
    f->setTimestamp(ts);
    return f;
}

// The state machine with its filter list open to the test.
class TestSR : public KyvStateMachineSuperResolution {
public:
    using KyvStateMachineSuperResolution::KyvStateMachineSuperResolution;
    // Adds a filter by hand, which lets a test run with no filter, one or two without calling
    // prepareStateMachine.
    void install(const sp<KyvRequestFilterBase>& filter) { addRequestFilter(filter); }
};

// Each test gets its own manager, job and section. The touches lie at 3000 and 3100 ms, before the
// frames of fill, which start at 4000 ms.
class KyvStateMachineSuperResolutionTest : public ::testing::Test {
protected:
    KyvStateMachineSuperResolutionTest() {
        Kyv_sequenceParams_t params;
        params.jobId = 0x90000;
        params.touchDown.timestamp = 3000 * kMs;
        params.touchUp.timestamp = 3100 * kMs;
        mSequence = sp<KyvSequence>::make(&mManager, params, 0);
        // Eight differs from the adapter minimums of 4 and 5 used below, so an expected count
        // shows which of the two sources was applied.
        sr().framesRequired = 8;
        sr().filterRetries = 2;
        sr().streamingCaptureEnable = true;
    }
    // Hands out the live section, not a copy, so an edit reaches whatever reads the configuration
    // afterwards. It goes through config(), which still answers after dropConfig.
    Kyv_stateMachineSubConfigSR_t& sr() { return mManager.config()->getStateMachineConfig()->superResolutionConfig; }
    // A prepared state machine, with the adapter when minMerge > 0.
    sp<TestSR> makePrepared(int32_t minMerge, float zoom = 2.0f) {
        KyvStateMachineBase::AlgParamsList algorithms;
        if (minMerge > 0) algorithms.push_back(srRecord(minMerge));
        auto sm = sp<TestSR>::make(1, mSequence.get(), algorithms);
        // The zoom is set before the preparation, after which the adapter's input parameters are
        // expected to hold it.
        sm->core().setZoomRatio(zoom);
        EXPECT_EQ(sm->prepareStateMachine(), 0);
        return sm;
    }
    // Request 0 of the state machine's filter holding count frames, each kept with a score.
    static sp<SRRequest> fill(const sp<TestSR>& sm, int count) {
        // front() needs at least one filter, so the machine must have been prepared or had a
        // filter installed before.
        const sp<Kyv_request_t> request = sm->getRequestFilters().front()->getRequest(0);
        EXPECT_NE(request, nullptr);
        sp<SRRequest> sr(static_cast<SRRequest*>(request.get()));
        for (int i = 0; i < count; ++i) {
            FrameLook look;
            // Frames lie 1 ms apart so that each has its own key in the score map; equal
            // timestamps would overwrite one another's score. A count of 6 gives 4000 to 4005 ms
            // with scores 1.0 to 6.0.
            look.timestamp = (4000 + i) * kMs;
            sr->frames.push_back(makeLookFrame(look));
            (*sr->mSharpnessScoreMap)[look.timestamp] = 1.0 + i;
        }
        return sr;
    }

    // Declared before the job, which is built with a pointer to it, so the job releases its
    // reference first when the fixture is destroyed.
    test::ConfiguredCaptureManager mManager;
    sp<KyvSequence> mSequence;
};

TEST_F(KyvStateMachineSuperResolutionTest, Constructor_TakesItsSettingsAndZoomFromTheSection) {
    sr().bgProcessTarget = KYV_BG_PROCESS_BG_THREAD;
    sr().bgProcessThresh = 2;
    sr().streamingCacheEnable = true;
    struct Case {
        const char* name;
        bool configured;
        float baseZoom;
        float zoom;
        // With a configuration the expected value is base zoom times zoom, 2.0 * 3.0 = 6.0.
        // Without one the base zoom of 2.0 has no effect and 3.0 stays 3.0.
        float srZoom;
    };
    const Case cases[] = {
            {"base zoom 2 at zoom 3", true, 2.0f, 3.0f, 6.0f},
            {"base zoom 1", true, 1.0f, 2.5f, 2.5f},
            {"no configuration: the snapshot zoom", false, 2.0f, 3.0f, 3.0f},
    };
    for (const Case& c : cases) {
        sr().baseZoom = c.baseZoom;
        // A manager for each case, holding a copy of the fixture's section, so that dropping the
        // configuration in the last case does not touch the fixture's own.
        test::ConfiguredCaptureManager manager;
        manager.config()->getStateMachineConfig()->superResolutionConfig = sr();
        // Dropped before the machine is made, so that its constructor already finds no
        // configuration.
        if (!c.configured) manager.dropConfig();
        Kyv_sequenceParams_t params;
        auto sequence = sp<KyvSequence>::make(&manager, params, 0);
        const auto sm = sp<KyvStateMachineSuperResolution>::make(1, sequence.get(), KyvStateMachineBase::AlgParamsList{});
        // Set after construction, so the expected ratio can only come out if getSRZoomRatio takes
        // the current zoom into account.
        sm->core().setZoomRatio(c.zoom);
        EXPECT_FLOAT_EQ(sm->getSRZoomRatio(), c.srZoom) << c.name;
        EXPECT_EQ(sm->getType(), KYV_CAPTURE_SUPER_RESOLUTION);
        EXPECT_EQ(sm->getName(), "Super-Resolution-State-Machine");
        // The unconfigured machine is held only to its zoom, type and name; the settings below
        // come from the section. The 2 retries are the fixture's value.
        if (c.configured) {
            EXPECT_EQ(sm->getBestEffortRetries(), 2) << c.name;
            EXPECT_EQ(sm->getBgProcessTarget(), KYV_BG_PROCESS_BG_THREAD) << c.name;
            EXPECT_EQ(sm->core().getBgProcessThreshold(), 2u) << c.name;
            EXPECT_TRUE(sm->core().usesStreamingCache()) << c.name;
        }
    }
}

TEST_F(KyvStateMachineSuperResolutionTest, SetSlaveSm_WhenReuseIsConfigured_TheSlaveTakesEveryCollectedFrame) {
    for (bool reuse : {true, false}) {
        sr().reuseFrameEnabled = reuse;
        const auto master = sp<TestSR>::make(1, mSequence.get(), KyvStateMachineBase::AlgParamsList{});
        const auto slave = sp<TestSR>::make(2, mSequence.get(), KyvStateMachineBase::AlgParamsList{});
        auto filter = sp<KyvRequestFilterBase>::make(slave.get(), mManager.config(), KYV_FILTER_SUPER_RESOLUTION);
        auto request = sp<Kyv_request_t>::make();
        request->valid = true;
        request->cameraId = test::kKeyStream;
        // Five wanted frames leave room for the two sent below, so a full request cannot explain
        // the count.
        request->numFrame = 5;
        filter->addRequest(request);
        slave->install(filter);
        master->setSlaveSm(slave);
        EXPECT_EQ(master->isFrameReuseAllowed(), reuse);
        // A slave fed by its master does not collect by itself: with reuse on, its active
        // collection is off, and the other way round.
        EXPECT_EQ(slave->core().activeFrameCollection.load(), !reuse);
        // Whatever the request id, the frame goes to a slave that reuses frames.
        FrameLook look;
        look.timestamp = 100;
        master->frameAddedEvent(makeLookFrame(look), 0);
        look.timestamp = 200;
        master->frameAddedEvent(makeLookFrame(look), 3);
        // The slave's request is number 0, yet with reuse on the frame sent for id 3 lands in it
        // as well, which makes 2. With reuse off the master forwards neither.
        EXPECT_EQ(request->frames.size(), reuse ? 2u : 0u);
    }
}

TEST_F(KyvStateMachineSuperResolutionTest, PrepareStateMachine_BuildsTheFilterWithTheAdaptersCounts) {
    const auto sm = makePrepared(5);
    ASSERT_EQ(sm->getRequestFilters().size(), 1u);
    EXPECT_EQ(sm->getFilterId(), KYV_FILTER_SUPER_RESOLUTION);
    const auto request = sm->getRequestFilters().front()->getRequest(0);
    ASSERT_NE(request, nullptr);
    // Two counts live side by side in the request: 5 is the least the adapter can merge, from the
    // record, and 8 is what the burst asks for, from framesRequired.
    EXPECT_EQ(static_cast<const SRRequest*>(request.get())->minRequiredFrames, 5);
    EXPECT_EQ(request->numFrame, 8);
    EXPECT_EQ(sm->getMinRequiredFrameCount(), 5);
    EXPECT_FLOAT_EQ(sm->getSharpnessRatioThreshold(), 0.75f);
    const auto adapter = sm->getSRAlgConfig();
    ASSERT_NE(adapter, nullptr);
    EXPECT_FLOAT_EQ(adapter->getInParams()->mZoomRatio, 2.0f);  // base zoom 1 at zoom 2
}

// Too few frames are not an error: the call still answers KYV_OK and only leaves the candidates
// empty. Six frames pass a minimum of 5 although 8 were asked for, and all six are selected;
// without an adapter the same six fall short of 8.
TEST_F(KyvStateMachineSuperResolutionTest, ProcessRequestFilters_ByCollectedCount_SelectsEveryFrameOrNone) {
    struct Case {
        const char* name;
        int32_t minMerge;  // 0: no adapter
        int collected;
        size_t candidates;
        const char* line;
    };
    const Case cases[] = {
            {"the adapter's minimum applies, not frames-required", 5, 6, 6, ""},
            {"fewer than the adapter's minimum", 5, 4, 0,
             "processRequestFilters: not enough frames, got 4 frames, expected min frames 5"},
            {"no adapter: frames-required", 0, 6, 0,
             "processRequestFilters: not enough frames, got 6 frames, expected min frames 8"},
            {"nothing collected", 5, 0, 0, "processRequestFilters: not enough frames, got 0 frames, expected min frames 5"},
    };
    for (const Case& c : cases) {
        const auto sm = makePrepared(c.minMerge);
        const sp<SRRequest> request = fill(sm, c.collected);
        // The detailed log is switched on so that the missing "SM: " lines below are really absent
        // and not merely masked.
        test::ScopedDebugMask detail(KYV_LOGDD_STATE_MACHINE);
        // Collecting starts after the preparation and the filling, so their messages do not enter
        // the counts.
        test::LogCollector log(ANDROID_LOG_DEBUG, "KyvStateMachineSuperResolution");
        EXPECT_EQ(sm->processRequestFilters(), KYV_OK) << c.name;
        EXPECT_EQ(sm->getCandidateFrames().size(), c.candidates) << c.name;
        // Processing announces itself only through its outcome lines.
        EXPECT_EQ(log.countContaining("SM: "), 0u) << c.name;
        if (c.minMerge > 0) {
            // The request's scores went to the adapter as they are.
            EXPECT_EQ(sm->getSRAlgConfig()->getInParams()->mSharpnessScoreMap, request->mSharpnessScoreMap) << c.name;
        }
        const std::string line = c.line;
        // Counted first by its common part, then by its full text: together they show that exactly
        // one such line was written and that it carries the right numbers.
        EXPECT_EQ(log.countContaining("not enough frames"), line.empty() ? 0u : 1u) << c.name;
        if (!line.empty()) {
            EXPECT_EQ(log.countContaining(line), 1u) << c.name;
        }
    }
}

TEST_F(KyvStateMachineSuperResolutionTest, ProcessRequestFilters_WithoutOneFilterOrConfiguration_Answers8) {
    // Not prepared, so it starts with an empty filter list.
    const auto sm = sp<TestSR>::make(1, mSequence.get(), KyvStateMachineBase::AlgParamsList{});
    EXPECT_EQ(sm->processRequestFilters(), KYV_OBJECT_MISSING);  // no filter
    sm->install(sp<KyvRequestFilterBase>::make(sm.get(), mManager.config(), KYV_FILTER_SUPER_RESOLUTION));
    sm->install(sp<KyvRequestFilterBase>::make(sm.get(), mManager.config(), KYV_FILTER_SUPER_RESOLUTION));
    EXPECT_EQ(sm->processRequestFilters(), KYV_OBJECT_MISSING);  // two filters
    mManager.dropConfig();
    EXPECT_EQ(sm->processRequestFilters(), KYV_OBJECT_MISSING);
}

TEST_F(KyvStateMachineSuperResolutionTest, CalcSharpness_ByFrameAndAdapter_AnswersTheScoreOrItsStatus) {
    const auto sm = makePrepared(4);
    double sharp = 0.0;
    ASSERT_EQ(sm->calcSharpness(texturedFrame(64, 48, 1), sharp), KYV_OK);
    EXPECT_GT(sharp, 0.0);
    // A value no score has here, so it shows that a refused call leaves the output untouched.
    double unchanged = -1.0;
    EXPECT_EQ(sm->calcSharpness(nullptr, unchanged), 11);
    EXPECT_EQ(unchanged, -1.0);
    // Once the adapter prepares, the sharpness phase is over.
    sm->getSRAlgConfig()->prepare();
    test::LogCollector log(ANDROID_LOG_ERROR, "KyvStateMachineSuperResolution");
    // The 11 from the scoring goes to the log only; the caller gets KYV_FAILED. With no frame or
    // no adapter, the caller gets the 11 itself.
    EXPECT_EQ(sm->calcSharpness(texturedFrame(64, 48, 2), unchanged), KYV_FAILED);
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"calcSharpness: calc sharpness failed with error 11"}));
    const auto bare = makePrepared(0);
    EXPECT_EQ(bare->calcSharpness(texturedFrame(64, 48, 3), unchanged), 11);
    EXPECT_EQ(bare->getMinRequiredFrameCount(), 0);
    EXPECT_EQ(bare->getSharpnessRatioThreshold(), 0.0f);
}

// The ring scores late frames while the chain's thread prepares the adapter,
// which drops the calculator: each score is a result or KYV_FAILED, never a
// freed calculator.
TEST_F(KyvStateMachineSuperResolutionTest, CalcSharpness_WhileTheAdapterPrepares_ScoresOrRefusesSafely) {
    const auto sm = makePrepared(4);
    // 76,800 luma pixels, 25 times those of the 64x48 frames, so each scoring lasts longer and is
    // likelier to overlap with the preparation.
    const sp<KyvPixelFrameData> frame = texturedFrame(320, 240, 1);
    std::atomic<bool> started{false};
    std::atomic<int> unexpected{0};
    std::thread ring([&] {
        for (int i = 0; i < 50; ++i) {
            double sharpness = 0.0;
            const int32_t status = sm->calcSharpness(frame, sharpness);
            if (status != KYV_OK && status != KYV_FAILED) unexpected.fetch_add(1);
            // Set once a score has finished, so the main thread prepares the adapter after at
            // least one call, with up to 49 still to come.
            started.store(true);
        }
    });
    while (!started.load()) std::this_thread::yield();
    sm->getSRAlgConfig()->prepare();
    // The thread holds references to locals of this test, so it must end before they go, and
    // before its count is final.
    ring.join();
    EXPECT_EQ(unexpected.load(), 0);
    EXPECT_FALSE(sm->getSRAlgConfig()->hasSharpnessCalculator());
}

// The filter writes the burst exposure on the ring thread while the
// adapter may read it on another: a read sees one whole write.
TEST_F(KyvStateMachineSuperResolutionTest, GetFrameParam_WhileTheRingWrites_ReadsOneWholeWrite) {
    const auto sm = sp<TestSR>::make(1, mSequence.get(), KyvStateMachineBase::AlgParamsList{});
    KyvStateMachineSuperResolution::Kyv_SuperResolution_Parameters_t read;
    sm->getFrameParam(read);
    EXPECT_EQ(read.iso, 0);
    EXPECT_EQ(read.expTime, 0);
    std::thread ring([&] {
        // Both values come from the same i, so a mix of two writes shows: iso 7 with 8000 would
        // break the factor of 1000. The initial 0 and 0 fit the factor too, so a read before the
        // first write does not count as torn.
        for (int32_t i = 1; i <= 2000; ++i) sm->setFrameParam(i, {i, static_cast<int64_t>(i) * 1000});
    });
    int torn = 0;
    for (int i = 0; i < 2000; ++i) {
        sm->getFrameParam(read);
        if (read.expTime != static_cast<int64_t>(read.iso) * 1000) ++torn;
    }
    ring.join();
    EXPECT_EQ(torn, 0);
    // After the join the last write must stand, 2000 with 2,000,000.
    sm->getFrameParam(read);
    EXPECT_EQ(read.iso, 2000);
    EXPECT_EQ(read.expTime, 2000 * 1000);
}

TEST_F(KyvStateMachineSuperResolutionTest, ConstructStateMachine_WithOrWithoutTheMerge_BuildsItOrNot) {
    Kyv_state_machine_def_t def;
    def.feature = KYV_CAPTURE_SUPER_RESOLUTION;
    // Without a merge record in the definition the factory returns null instead of a machine that
    // could not merge.
    EXPECT_EQ(kyvConstructStateMachine(def, 1, mSequence.get()), nullptr);
    def.algParams.push_back(srRecord(4));
    const auto sm = kyvConstructStateMachine(def, 1, mSequence.get());
    ASSERT_NE(sm, nullptr);
    EXPECT_EQ(sm->getName(), "Super-Resolution-State-Machine");
}

}  // namespace
}  // namespace kyv
