// Tests of the state-machine base's frame checks, best-frame choice, generic selection and candidates.
#include "KyvStateMachineBase.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "KyvAlgConfigBase.h"
#include "KyvLogCollector.h"
#include "KyvRequestFilterBase.h"
#include "KyvScopedDebugMask.h"
#include "KyvSequence.h"
#include "KyvStateMachineTestSupport.h"
#include "android/log.h"

namespace kyv {
namespace {

using test::FrameLook;
using test::LogCollector;
using test::makeLookFrame;
using test::settledFrame;
using test::TestStateMachine;

// The members are initialized in the order they are declared, and each is built on a pointer to
// the one before: manager, sequence, state machine. Reordering them would pass on a pointer to an
// object that is not built yet.
class KyvStateMachineFrameChecksTest : public ::testing::Test {
protected:
    test::ConfiguredCaptureManager mManager;
    sp<KyvSequence> mSequence = sp<KyvSequence>::make(&mManager, Kyv_sequenceParams_t{}, 0);
    sp<TestStateMachine> mSm = sp<TestStateMachine>::make(1, mSequence.get());
};

TEST_F(KyvStateMachineFrameChecksTest, FrameChecks_ReadTheKeyStreamResultAsTheStatesAllow) {
    struct Case {
        const char* what;
        int afMode, afState, aeMode, aeState, lensState;
        bool af, ae, moving;
    };
    // AF states 0, 2, 4 and 6 pass and 1, 3 and 5 fail; AE states 2, 3 and 4 pass and 1 and 5
    // fail. Mode 0 overrides the state. With AF mode 0 a lens state of 1 does not count as moving
    // either, while in the scanning row, with AF mode 1, it does.
    const Case cases[] = {
            {"settled", 1, 2, 1, 2, 0, true, true, false},
            {"AF inactive, AE locked", 1, 0, 1, 3, 0, true, true, false},
            {"AF locked, AE flash required", 1, 4, 1, 4, 0, true, true, false},
            {"AF passive unfocused passes", 1, 6, 1, 2, 0, true, true, false},
            {"AF not focused locked fails", 1, 5, 1, 2, 0, false, true, false},
            {"AF scanning fails, lens moving", 1, 1, 1, 2, 1, false, true, true},
            {"AF active scan fails", 1, 3, 1, 2, 0, false, true, false},
            {"AF mode off passes any state, lens never moving", 0, 5, 1, 2, 1, true, true, false},
            {"AE searching fails", 1, 2, 1, 1, 0, true, false, false},
            {"AE precapture fails", 1, 2, 1, 5, 0, true, false, false},
            {"AE mode off passes any state", 1, 2, 0, 1, 0, true, true, false},
            {"no states at all", -1, -1, -1, -1, -1, false, false, false},
    };
    for (const Case& c : cases) {
        FrameLook look;
        look.timestamp = 1000;
        look.afMode = c.afMode;
        look.afState = c.afState;
        look.aeMode = c.aeMode;
        look.aeState = c.aeState;
        look.lensState = c.lensState;
        const auto frame = makeLookFrame(look);
        EXPECT_EQ(mSm->checkAF(frame), c.af) << c.what;
        EXPECT_EQ(mSm->checkAE(frame), c.ae) << c.what;
        EXPECT_EQ(mSm->isLensMoving(frame), c.moving) << c.what;
        // White balance holds no frame back: the check passes on each row, even the one without
        // any states.
        EXPECT_TRUE(mSm->core().checkAWB(frame)) << c.what;
    }
}

TEST_F(KyvStateMachineFrameChecksTest, FrameChecks_WhenTheKeyStreamHasNoResult_Fail) {
    FrameLook look;
    look.result = false;
    const auto noResult = makeLookFrame(look);
    const auto otherCamera = makeLookFrame(FrameLook{}, "2");
    // Three ways to have nothing to read: a frame without a result, a result that belongs to
    // camera "2" instead of the key stream, and a null frame. The checks answer false for each
    // instead of failing on the null.
    for (const auto& frame : {noResult, otherCamera, sp<KyvFrameData_t>()}) {
        EXPECT_FALSE(mSm->checkAF(frame));
        EXPECT_FALSE(mSm->checkAE(frame));
        EXPECT_FALSE(mSm->isLensMoving(frame));
        EXPECT_FALSE(mSm->isWithinTimeRange(frame, Kyv_range64_t{1, 2}));
        // The empty window asks nothing of the frame.
        EXPECT_TRUE(mSm->isWithinTimeRange(frame, Kyv_range64_t{}));
    }
}

TEST_F(KyvStateMachineFrameChecksTest, IsWithinTimeRange_IncludesBothBounds) {
    struct Case {
        int64_t lower, upper, timestamp;
        bool inside;
    };
    // A window is empty only when both bounds are 0. {0, 200} is a real window that starts at 0,
    // while {0, 0} lets a frame at 5000 through.
    const Case cases[] = {
            {100, 200, 100, true}, {100, 200, 200, true}, {100, 200, 99, false},
            {100, 200, 201, false}, {0, 200, 0, true},    {0, 0, 5000, true},
    };
    for (const Case& c : cases) {
        FrameLook look;
        look.timestamp = c.timestamp;
        EXPECT_EQ(mSm->isWithinTimeRange(makeLookFrame(look), Kyv_range64_t{c.lower, c.upper}), c.inside)
                << "[" << c.lower << ", " << c.upper << "] ts=" << c.timestamp;
    }
}

// A frame without analysis and a null frame both give 0.0001, a small positive value, so callers
// of getSharpness need no null check. The relative sharpness of a null frame is a plain 0.
TEST_F(KyvStateMachineFrameChecksTest, GetSharpness_WithoutAnalysis_IsTheFloor) {
    EXPECT_FLOAT_EQ(KyvStateMachineBase::getSharpness(settledFrame(1, 7.5f)), 7.5f);
    EXPECT_FLOAT_EQ(KyvStateMachineBase::getSharpness(makeLookFrame(FrameLook{})), 0.0001f);
    EXPECT_FLOAT_EQ(KyvStateMachineBase::getSharpness(nullptr), 0.0001f);
    EXPECT_EQ(KyvStateMachineCore::getSharpnessRelative(nullptr), 0);
}

// One frame of a chooseBestFrame case.
struct Shot {
    float sharpness;
    bool settled = true;
    bool fullFrame = true;
};

// Frames are examined in list order when ascending is set and from the end otherwise. A settled
// frame replaces the choice when its sharpness reaches the highest so far plus the margin; with
// force it replaces it whatever its sharpness.
TEST_F(KyvStateMachineFrameChecksTest, ChooseBestFrame_FollowsMarginDirectionForceAndFullFrames) {
    struct Case {
        const char* what;
        std::vector<Shot> shots;  // timestamps 100, 200, 300, ...
        Kyv_range64_t window;
        float margin;
        bool ascending;
        bool force;
        int expected;  // index into shots, -1 for none
    };
    // With margin 0 an equal frame replaces the choice, so of {5, 5, 5} the last one examined
    // wins: index 0 from the end, index 2 from the start. With margin 0.5 a frame needs 5.5, so
    // 5.4 fails, 5.5 replaces, and equal frames leave the first examined in place.
    const Case cases[] = {
            {"equal, margin 0, last to first: the first of the list", {{5}, {5}, {5}}, {}, 0.0f, false, false, 0},
            {"equal, margin 0, first to last: the last of the list", {{5}, {5}, {5}}, {}, 0.0f, true, false, 2},
            {"equal, margin 0.5, last to first: the first examined stays", {{5}, {5}, {5}}, {}, 0.5f, false, false, 2},
            {"equal, margin 0.5, first to last: the first examined stays", {{5}, {5}, {5}}, {}, 0.5f, true, false, 0},
            {"sharper by less than the margin does not replace", {{5}, {5.4f}}, {}, 0.5f, true, false, 0},
            {"sharper by the margin replaces", {{5}, {5.5f}}, {}, 0.5f, true, false, 1},
            {"sharpest wins", {{3}, {9}, {4}}, {}, 0.0f, true, false, 1},
            {"force: the last settled examined wins", {{9}, {3}, {1}}, {}, 0.0f, true, true, 2},
            {"force skips unsettled frames", {{9}, {3}, {1, false}}, {}, 0.0f, true, true, 1},
            {"unsettled sharper frame loses", {{3}, {9, false}}, {}, 0.0f, true, false, 0},
            {"nothing settled: the first in-range examined", {{3, false}, {9, false}}, {}, 0.0f, false, false, 1},
            {"window keeps the choice inside", {{9}, {5}, {7}}, {150, 300}, 0.0f, false, false, 2},
            {"nothing in the window", {{9}, {5}}, {1000, 2000}, 0.0f, false, false, -1},
            {"missing full frame drops the choice, next in range taken", {{9}, {5, true, false}, {6}}, {}, 0.0f,
             true, false, 2},
            {"missing full frame examined last: none", {{9}, {5, true, false}}, {}, 0.0f, true, false, -1},
            {"after a drop a sharper frame still needs the kept maximum", {{9}, {5, true, false}, {6}, {8}}, {},
             0.0f, true, false, 2},
            {"one frame is taken unchecked", {{1, false, false}}, {1000, 2000}, 0.0f, true, false, 0},
            {"empty list", {}, {}, 0.0f, true, false, -1},
    };
    for (const Case& c : cases) {
        std::vector<sp<KyvFrameData_t>> frames;
        // Frame i gets the timestamp (i + 1) * 100, so the window {150, 300} leaves out index 0 at
        // 100 and keeps index 1 at 200 and index 2 at 300.
        for (size_t i = 0; i < c.shots.size(); ++i) {
            FrameLook look;
            look.timestamp = static_cast<int64_t>(i + 1) * 100;
            look.sharpness = c.shots[i].sharpness;
            look.fullFrame = c.shots[i].fullFrame;
            // AF state 5 is one that checkAF turns down, and that alone makes the frame unsettled
            // here.
            if (!c.shots[i].settled) look.afState = 5;
            frames.push_back(makeLookFrame(look));
        }
        Kyv_range64_t window = c.window;
        const sp<KyvFrameData_t> chosen = mSm->chooseBestFrame(frames, window, c.margin, c.ascending, c.force);
        const sp<KyvFrameData_t> expected = c.expected < 0 ? nullptr : frames[static_cast<size_t>(c.expected)];
        // Compares pointers, so a different frame with equal values would not pass. The message
        // prints -1 when nothing was chosen.
        EXPECT_EQ(chosen.get(), expected.get()) << c.what << ": got ts=" << (chosen ? chosen->mTimestamp.load() : -1);
    }
}

// A missing configuration is not treated like a list of unsettled frames: frameSelection does not
// fall back to the first frame but gives null and records no candidate.
TEST_F(KyvStateMachineFrameChecksTest, ChooseBestFrame_WithoutConfiguration_ChoosesNothing) {
    mManager.dropConfig();
    LogCollector log(ANDROID_LOG_ERROR, "KyvStateMachineBase");
    // Two frames are needed to get past the shortcut that takes the frame of a one-element list
    // unchecked.
    const std::vector<sp<KyvFrameData_t>> frames = {settledFrame(100, 5), settledFrame(200, 6)};

    EXPECT_EQ(mSm->chooseBestFrame(frames, Kyv_range64_t{}, 0.0f, true, false), nullptr);
    EXPECT_EQ(mSm->frameSelection(frames), nullptr);
    EXPECT_FALSE(mSm->checkAE(frames[0]));
    EXPECT_TRUE(mSm->getCandidateFrames().empty());
    // Tests for presence and not for the whole list of lines, since several of the calls above
    // need the configuration.
    EXPECT_TRUE(log.contains("KyvStateMachineBase: getKyvConfiguration: missing configuration"));
}

TEST_F(KyvStateMachineFrameChecksTest, FrameSelection_TakesTheBestSettledFrameOrTheFirst) {
    // Newest first over the whole list: of equally sharp frames the first of the list.
    const auto a = settledFrame(100, 5);
    const auto b = settledFrame(200, 5);
    EXPECT_EQ(mSm->frameSelection({a, b}), a);

    FrameLook unsettled;
    unsettled.timestamp = 300;
    unsettled.aeState = 1;
    const auto c = makeLookFrame(unsettled);
    FrameLook noFull = unsettled;
    noFull.timestamp = 400;
    noFull.fullFrame = false;
    const auto d = makeLookFrame(noFull);
    EXPECT_EQ(mSm->frameSelection({c, d}), c);  // nothing qualifies: the first frame

    // Each selection appends its choice, so the candidates of two calls add up in call order: a
    // from the first, c from the second.
    EXPECT_EQ(mSm->getCandidateFrames(), (std::vector<sp<KyvFrameData_t>>{a, c}));
}

// An empty list differs from one in which nothing qualifies: there is no first frame to fall back
// on, so no candidate is added and an error line is written.
TEST_F(KyvStateMachineFrameChecksTest, FrameSelection_WhenNothingWasCollected_ChoosesNothingWithItsLine) {
    LogCollector log(ANDROID_LOG_ERROR, "KyvStateMachineBase");
    EXPECT_EQ(mSm->frameSelection({}), nullptr);
    EXPECT_TRUE(mSm->getCandidateFrames().empty());
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"frameSelection: missing collected frame(s) for best effort"}));
}

TEST_F(KyvStateMachineFrameChecksTest, FrameInList_MatchesTheSensorTimestampOfTheCamera) {
    const auto a = settledFrame(100, 1);
    const auto aCopy = settledFrame(100, 9);
    const auto b = settledFrame(200, 1);
    // The null entry comes first, so the search has to step over it to reach the match. The match
    // itself is a different object with sharpness 9, found through its timestamp of 100 alone.
    const std::vector<sp<KyvFrameData_t>> list = {nullptr, b, aCopy};
    EXPECT_TRUE(mSm->core().frameInList(a, list, test::kKeyStream));
    EXPECT_FALSE(mSm->core().frameInList(a, {b}, test::kKeyStream));
    // The frames carry no result for camera "2", so there is no timestamp to compare and the
    // answer is false even though the same frame time is in the list.
    EXPECT_FALSE(mSm->core().frameInList(a, list, "2"));
    EXPECT_FALSE(mSm->core().frameInList(nullptr, list, test::kKeyStream));

    EXPECT_TRUE(KyvStateMachineCore::sameFrameData(a, aCopy));
    EXPECT_FALSE(KyvStateMachineCore::sameFrameData(a, b));
    // A timestamp of 0 does not identify a frame: two frames that both have 0 are not taken for
    // the same one.
    EXPECT_FALSE(KyvStateMachineCore::sameFrameData(settledFrame(0, 1), settledFrame(0, 1)));
    // The comparison orders by time, the older frame first, as a sort predicate would.
    EXPECT_TRUE(KyvStateMachineCore::compareFrameData(a, b));
    EXPECT_FALSE(KyvStateMachineCore::compareFrameData(b, a));
}

TEST_F(KyvStateMachineFrameChecksTest, PreprocessFrames_SkipsFramesDirtyForThisInstance) {
    const auto clean = settledFrame(100, 1);
    const auto dirtyHere = settledFrame(200, 1);
    const auto dirtyElsewhere = settledFrame(300, 1);
    // Read from the state machine instead of written as a number, so the marks below stay right if
    // the fixture's instance changes.
    const int32_t instance = mSm->getInstanceIdentifier()->getInstance();
    dirtyHere->getFullFrame(test::kKeyStream)->setDirty(true, instance);
    // A mark left for the next instance number must not cost this state machine the frame: another
    // one having used it says nothing about this one.
    dirtyElsewhere->getFullFrame(test::kKeyStream)->setDirty(true, instance + 1);

    std::vector<sp<KyvFrameData_t>> out;
    mSm->preprocessFrames({clean, dirtyHere, dirtyElsewhere}, test::kKeyStream, out);

    EXPECT_EQ(out, (std::vector<sp<KyvFrameData_t>>{clean, dirtyElsewhere}));
}

// A state machine whose reading of the collected frames records its hooks.
class CollectingStateMachine : public TestStateMachine {
public:
    using TestStateMachine::TestStateMachine;
    using KyvStateMachineBase::FrameCollection;
    int32_t collect(const FrameCollection& how) { return collectAndSelect(how); }
    // The gather step over filter's requests of the ids given.
    std::vector<sp<KyvFrameData_t>> gatherById(const sp<KyvRequestFilterBase>& filter,
                                               const std::vector<uint32_t>& ids, const FrameCollection& how) {
        std::vector<sp<KyvFrameData_t>> out;
        gatherRequests(requestsOf(filter, ids), how, out);
        return out;
    }
    // Anything but KYV_OK ends the reading right after the guard and is handed to the caller
    // unchanged.
    int32_t guardStatus = KYV_OK;
    size_t required = 1;
    int32_t selectedStatus = KYV_OK;
    std::vector<std::string> calls;

protected:
    int32_t collectionGuard() override {
        calls.push_back("guard");
        return guardStatus;
    }
    void collectionRefused(const char* reason) override { calls.push_back(std::string("refused: ") + reason); }
    void gatherFrames(const std::vector<sp<KyvRequestFilterBase>>& filters, const FrameCollection& how,
                      std::vector<sp<KyvFrameData_t>>& out) override {
        // The base gathers first, so that the number noted next is what the later steps will see,
        // with used frames already left out.
        KyvStateMachineBase::gatherFrames(filters, how, out);
        calls.push_back("gather " + std::to_string(out.size()));
    }
    bool enoughFrames(const std::vector<sp<KyvFrameData_t>>& frames) override { return frames.size() >= required; }
    void collectionFailed(const std::vector<sp<KyvFrameData_t>>& frames) override {
        calls.push_back("failed " + std::to_string(frames.size()));
    }
    // Also notes the number of candidates, which proves that the selection has run before this
    // hook. The status given here becomes the result of the whole reading.
    int32_t framesSelected(const std::vector<sp<KyvFrameData_t>>& frames) override {
        calls.push_back("selected " + std::to_string(frames.size()) + ", candidates " +
                        std::to_string(getCandidateFrames().size()));
        return selectedStatus;
    }
};

// The filter count is checked first, then the guard, then frames are gathered and counted, and
// only then is one selected. A refused count calls collectionRefused, a refusing guard calls
// nothing more, and too few frames call collectionFailed.
TEST_F(KyvStateMachineFrameChecksTest, CollectAndSelect_RunsTheHooksOfEachWayOut) {
    // Two requests of one filter: one clean frame each, and a used one.
    const auto first = settledFrame(100, 1);
    const auto second = settledFrame(200, 1);
    // Belongs to the same request as first but is marked dirty before each reading, so one filter
    // yields 2 frames out of 3.
    const auto used = settledFrame(300, 1);
    const auto request = [](std::vector<sp<KyvFrameData_t>> frames) {
        auto r = sp<Kyv_request_t>::make();
        r->cameraId = test::kKeyStream;
        r->frames = std::move(frames);
        return r;
    };
    struct Case {
        const char* what;
        int filters;           // copies of the filter installed
        bool singleFilter;
        int32_t guardStatus;
        size_t required;
        int32_t status;
        std::vector<std::string> calls;
        const char* line;      // the error line, or null for none
    } cases[] = {
            {"no filter", 0, true, KYV_OK, 1, KYV_OBJECT_MISSING, {"refused: Invalid number of requests"},
             "processRequestFilters Invalid number of requests 0"},
            {"two filters where one is read", 2, true, KYV_OK, 1, KYV_OBJECT_MISSING,
             {"refused: Invalid number of requests"}, "processRequestFilters Invalid number of requests 2"},
            {"the feature's own check refuses", 1, true, 11, 1, 11, {"guard"}, nullptr},
            {"too few frames", 1, true, KYV_OK, 3, KYV_FRAMES_MISSING, {"guard", "gather 2", "failed 2"},
             "processRequestFilters: No frames found in request filter"},
            {"one filter", 1, true, KYV_OK, 2, 7, {"guard", "gather 2", "selected 2, candidates 1"}, nullptr},
            {"two filters where several are read", 2, false, KYV_OK, 4, 7,
             {"guard", "gather 4", "selected 4, candidates 1"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto sm = sp<CollectingStateMachine>::make(2, mSequence.get(), false);
        // The mark must carry this state machine's instance, and must be in place before collect
        // runs, or the gathered counts would be 3 and 6.
        used->getFullFrame(test::kKeyStream)->setDirty(true, sm->getInstanceIdentifier()->getInstance());
        for (int i = 0; i < c.filters; ++i) {
            auto filter = sp<KyvRequestFilterBase>::make(1);
            filter->addRequest(request({first, used}));
            filter->addRequest(request({second}));
            sm->addFilter(filter);
        }
        sm->guardStatus = c.guardStatus;
        sm->required = c.required;
        // A value other than KYV_OK, so a status of 7 proves that the result came from
        // framesSelected and not from a default.
        sm->selectedStatus = 7;
        // Plants a candidate from an earlier reading. The check after collect then shows that a
        // failed reading clears the old ones and does not merely add none.
        if (c.status == KYV_FRAMES_MISSING) sm->addCandidateFrame(used);  // a failed reading leaves none
        CollectingStateMachine::FrameCollection how;
        how.tag = "Collecting";
        how.singleFilter = c.singleFilter;
        // The caller chooses the status for too few frames; here it is one the other rows do not
        // use.
        how.noFramesStatus = KYV_FRAMES_MISSING;
        LogCollector log(ANDROID_LOG_ERROR, "Collecting");
        EXPECT_EQ(sm->collect(how), c.status);
        EXPECT_EQ(sm->calls, c.calls);
        EXPECT_EQ(log.messages(), c.line != nullptr ? std::vector<std::string>{c.line} : std::vector<std::string>{});
        if (c.status == KYV_FRAMES_MISSING) {
            EXPECT_TRUE(sm->getCandidateFrames().empty());
        }
    }
}

TEST_F(KyvStateMachineFrameChecksTest, CollectAndSelect_WithoutCaptureManager_RefusesWhenOneIsNeeded) {
    // Without a sequence there is no way to reach a capture manager, which is what the first
    // collect below runs into.
    auto sm = sp<CollectingStateMachine>::make(2, nullptr, false);
    auto filter = sp<KyvRequestFilterBase>::make(1);
    auto request = sp<Kyv_request_t>::make();
    request->frames = {settledFrame(100, 1)};
    filter->addRequest(request);
    sm->addFilter(filter);
    CollectingStateMachine::FrameCollection how;
    how.tag = "Collecting";
    LogCollector log(ANDROID_LOG_ERROR, "Collecting");
    // needsCaptureManager is left at its default here, so a feature has to turn the requirement
    // off itself.
    EXPECT_EQ(sm->collect(how), KYV_OBJECT_MISSING);
    EXPECT_EQ(sm->calls, (std::vector<std::string>{"refused: Invalid capture Manager"}));
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"processRequestFilters: Invalid capture Manager"}));
    // A feature that needs none reads on (without configuration the base's
    // selection chooses nothing).
    how.needsCaptureManager = false;
    // The same state machine is read twice, so the hooks noted in the first reading have to go
    // before the second is compared.
    sm->calls.clear();
    EXPECT_EQ(sm->collect(how), KYV_OK);
    // The selection hook is called even though nothing was chosen, so a feature that overrides it
    // cannot rely on a candidate being there.
    EXPECT_EQ(sm->calls, (std::vector<std::string>{"guard", "gather 1", "selected 1, candidates 0"}));
}

TEST_F(KyvStateMachineFrameChecksTest, GatherRequests_LeavesOutUsedFramesOnlyWhenTheRuleSays) {
    auto sm = sp<CollectingStateMachine>::make(2, mSequence.get(), false);
    const auto clean = settledFrame(100, 1);
    const auto used = settledFrame(200, 1);
    const auto other = settledFrame(300, 1);
    used->getFullFrame(test::kKeyStream)->setDirty(true, sm->getInstanceIdentifier()->getInstance());
    auto filter = sp<KyvRequestFilterBase>::make(1);
    for (uint32_t id : {0u, 1u}) {
        auto request = sp<Kyv_request_t>::make();
        request->id = id;
        request->cameraId = test::kKeyStream;
        // Request 0 mixes a clean frame, a null and a used one. The null is left out under both
        // settings of the rule.
        request->frames = id == 0 ? std::vector<sp<KyvFrameData_t>>{clean, nullptr, used}
                                  : std::vector<sp<KyvFrameData_t>>{other};
        filter->addRequest(request);
    }
    struct Case {
        bool usedToo;
        std::vector<uint32_t> ids;
        std::vector<sp<KyvFrameData_t>> frames;
    } cases[] = {
            {false, {1, 0}, {other, clean}},
            {true, {1, 0}, {other, clean, used}},
            {true, {7}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.usedToo);
        EXPECT_EQ(sm->gatherById(filter, c.ids, CollectingStateMachine::FrameCollection().usedFramesToo(c.usedToo)),
                  c.frames);
    }
}

// A test state machine whose one filter holds one request for `frames` frames.
sp<TestStateMachine> stateMachineWithRequest(KyvSequence* sequence, int32_t frames) {
    auto sm = sp<TestStateMachine>::make(2, sequence, false);
    auto filter = sp<KyvRequestFilterBase>::make(1);
    auto request = sp<Kyv_request_t>::make();
    request->valid = true;
    request->numFrame = frames;
    filter->addRequest(request);
    sm->addFilter(filter);
    return sm;
}

// The four calls go through the conditions in turn: no retries left, retries and an empty request,
// a request that has its frame, and no filter at all. Only the second asks for a best-effort
// request.
TEST_F(KyvStateMachineFrameChecksTest, BestEffortRequestRequired_OnlyWithRetriesFiltersAndNoFrame) {
    LogCollector log(ANDROID_LOG_ERROR, "KyvStateMachineBase");
    auto sm = stateMachineWithRequest(mSequence.get(), 1);
    sm->setRetries(0);
    EXPECT_FALSE(sm->bestEffortRequestRequired());
    sm->setRetries(2);
    EXPECT_TRUE(sm->bestEffortRequestRequired());
    sm->getRequestFilters().front()->getRequests().front()->addFrame(settledFrame(100, 1));
    EXPECT_FALSE(sm->bestEffortRequestRequired());
    auto noFilters = sp<TestStateMachine>::make(3, mSequence.get(), false);
    noFilters->setRetries(2);
    EXPECT_FALSE(noFilters->bestEffortRequestRequired());

    // Two of the three refusals write a line. A request that already has its frame is the normal
    // case and stays silent.
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"bestEffortRequestRequired: Zero retries",
                                                        "bestEffortRequestRequired: No request filters"}));
}

TEST_F(KyvStateMachineFrameChecksTest, CheckBestEffortTimeOut_AfterAsManyAttemptsAsRetries) {
    auto sm = stateMachineWithRequest(mSequence.get(), 1);
    sm->setRetries(2);
    std::vector<bool> timedOut;
    // With 2 retries the first two checks say no and are each followed by a new attempt; the third
    // finds both attempts spent and says yes.
    for (int call = 0; call < 3; ++call) {
        timedOut.push_back(sm->core().checkBestEffortTimeOut());
        if (!timedOut.back()) sm->prepareBestEffortRequestFilters();
    }
    EXPECT_EQ(timedOut, (std::vector<bool>{false, false, true}));
    // The section-wide limit of the configuration by default.
    EXPECT_EQ(sp<TestStateMachine>::make(4, mSequence.get())->getBestEffortRetries(),
              mManager.config()->getStateMachineConfig()->requestFilterRetries);
}

// The reference check compares adapters by algorithm id, so the other arguments are placeholders.
class TestAdapter : public KyvAlgConfigBase {
public:
    explicit TestAdapter(Kyv_algorithms_e id) : KyvAlgConfigBase(nullptr, id, "adapter", "1") {}
};

TEST_F(KyvStateMachineFrameChecksTest, SubsetOfReferences_NeedsEveryFrameAndExactlyTheAlgorithms) {
    const auto a = settledFrame(100, 1);
    const auto b = settledFrame(200, 1);
    const auto c = settledFrame(300, 1);
    // The numbers serve as distinct ids and nothing more: 5 and 6 are given to the sequence below,
    // 7 is not.
    const sp<KyvAlgConfigBase> five = sp<TestAdapter>::make(static_cast<Kyv_algorithms_e>(5));
    const sp<KyvAlgConfigBase> six = sp<TestAdapter>::make(static_cast<Kyv_algorithms_e>(6));
    // Without reference frames the answer is false, even though an empty adapter list would match
    // an empty algorithm list.
    EXPECT_FALSE(mSm->subsetOfReferences({a}, {}));  // no reference frames yet
    // The ids are added as 6, 5 and asked for as 5, 6 in the first case, which shows that order
    // does not count.
    mSequence->addRefFrameData({a, b}, {six, five});
    struct Case {
        const char* what;
        std::vector<sp<KyvFrameData_t>> frames;
        std::vector<sp<KyvAlgConfigBase>> adapters;
        bool subset;
    };
    // The frames may be a part of the references, but the adapters must match the algorithms in
    // full: {five} alone fails against 5 and 6, and {five, seven} fails although the number is
    // right.
    const Case cases[] = {
            {"frame held, same algorithms in another order", {a}, {five, six}, true},
            {"fewer adapters than algorithms", {a}, {five}, false},
            {"frame not held", {a, c}, {five, six}, false},
            {"adapter not among the algorithms", {b}, {five, sp<TestAdapter>::make(static_cast<Kyv_algorithms_e>(7))},
             false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mSm->subsetOfReferences(c.frames, c.adapters), c.subset) << c.what;
    }
    EXPECT_EQ(mSm->getRecentRefFrameData(), b);

    // A second sequence is needed because mSequence already holds algorithms 5 and 6, and this
    // check is about a sequence with references but no algorithms.
    test::ConfiguredCaptureManager manager;
    auto sequence = sp<KyvSequence>::make(&manager, Kyv_sequenceParams_t{}, 0);
    auto sm = sp<TestStateMachine>::make(1, sequence.get());
    sequence->addRefFrameData({a}, {});
    EXPECT_TRUE(sm->subsetOfReferences({a}, {}));  // no adapters and no algorithms
}

// The master passes on a frame only if it has a key-stream full frame, and the slave stores it
// until its request has the 2 frames it wants. The manager is told once, at the moment the second
// frame arrives.
TEST_F(KyvStateMachineFrameChecksTest, AddFrameToSlave_FeedsASlaveThatTakesItsMastersFramesUntilComplete) {
    auto slave = stateMachineWithRequest(mSequence.get(), 2);
    // Marks the slave as one that does not collect for itself. With this left at its default it
    // gets nothing from its master.
    slave->core().activeFrameCollection = false;
    mSm->setSlaveSm(slave);
    FrameLook noFull;
    noFull.timestamp = 50;
    noFull.fullFrame = false;

    mSm->addFrameToSlave(makeLookFrame(noFull));  // no key-stream full frame: not handed over
    mSm->addFrameToSlave(settledFrame(100, 1));
    // After the frames at 50 and 100 the slave holds one of two, so completion must not be
    // reported yet.
    EXPECT_TRUE(mManager.frameCollectionCompleted.empty());
    mSm->addFrameToSlave(settledFrame(200, 1));
    mSm->addFrameToSlave(settledFrame(300, 1));  // collection already complete

    // The frame at 300 comes after completion: it is neither stored nor reported a second time, so
    // one report and two frames remain.
    ASSERT_EQ(mManager.frameCollectionCompleted.size(), 1u);
    EXPECT_EQ(mManager.frameCollectionCompleted[0].get(), slave.get());
    EXPECT_TRUE(slave->core().collectionComplete.load());
    const auto& frames = slave->getRequestFilters().front()->getRequests().front()->frames;
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0]->mTimestamp.load(), 100);
    EXPECT_EQ(frames[1]->mTimestamp.load(), 200);
}

TEST_F(KyvStateMachineFrameChecksTest, AddFrameToSlave_LeavesASlaveThatCollectsItself) {
    // The request wants a single frame, so one frame handed over by mistake would complete it at
    // once and show up in both checks below.
    auto slave = stateMachineWithRequest(mSequence.get(), 1);
    mSm->setSlaveSm(slave);
    mSm->addFrameToSlave(settledFrame(100, 1));
    EXPECT_TRUE(slave->getRequestFilters().front()->getRequests().front()->frames.empty());
    EXPECT_TRUE(mManager.frameCollectionCompleted.empty());
}

}  // namespace
}  // namespace kyv
