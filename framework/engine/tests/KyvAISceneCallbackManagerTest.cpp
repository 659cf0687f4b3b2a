// Tests of AI-scene debouncing: hits, interval, priority scenes, NONE, reset, and a host that reports from its callback.
#include "KyvAISceneCallbackManager.h"

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KyvCallbackEngineIntf.h"
#include "KyvEngine.h"
#include "KyvEngineTestSupport.h"
#include "KyvLogCollector.h"
#include "KyvSimulatedHost.h"

namespace kyv {
namespace {

// Drives the AI-scene debouncer with scripted reports and checks which of them reach the host.
// Timestamps are passed in by the tests, in nanoseconds, so no test has to wait; kMs converts from
// milliseconds. Most tests send a scene with three reports 1 ms apart, the third being the one
// that goes out, and then vary one condition: a reset, a missing host, a host that calls back, a
// second engine or an engine stop. Each test starts from its own large time value.
constexpr int64_t kMs = 1000000;

// One report and the result expected from attemptCallback for it.
struct Attempt {
    KyvSceneIndex_e scene;
    int64_t atMs;  // from the case's origin
    bool sent;
};

// The name is printed with a failed expectation, since all cases run in one loop.
struct ScriptCase {
    const char* name;
    std::vector<Attempt> attempts;
};

TEST(KyvAISceneCallbackManagerTest, AttemptCallback_WhenScenesArriveInScript_SendsOnlyWhatTheRulesAllow) {
    const KyvSceneIndex_e FOOD = KYV_AI_SCENE_FOOD, TEXT = KYV_AI_SCENE_TEXT, NIGHT = KYV_AI_SCENE_NIGHT,
                          PORTRAIT = KYV_AI_SCENE_PORTRAIT, NONE = KYV_AI_SCENE_NONE;
    // The times sit close to the 3 s limits. After the FOOD send at 2 ms, the third TEXT at 3502
    // is 3500 ms later and goes out, while the one at 3002 is exactly 3000 ms later and does not.
    // NONE at 3001 is 2999 ms after the last FOOD and waits; at 3003 it is 3001 ms after and goes.
    // With reports 1.6 s apart, three of them span 3200 ms, too long to count together.
    const ScriptCase cases[] = {
            {"three hits within 3 s send; a fourth report sends nothing",
             {{FOOD, 0, false}, {FOOD, 1000, false}, {FOOD, 2000, true}, {FOOD, 2500, false}}},
            {"a new scene after the interval",
             {{FOOD, 0, false}, {FOOD, 1, false}, {FOOD, 2, true},
              {TEXT, 1502, false}, {TEXT, 2502, false}, {TEXT, 3502, true}}},
            {"a new scene exactly at the interval is held back",
             {{FOOD, 0, false}, {FOOD, 1, false}, {FOOD, 2, true},
              {TEXT, 1002, false}, {TEXT, 2002, false}, {TEXT, 3002, false}}},
            {"night blocks portrait for 3 s",
             {{NIGHT, 0, false}, {PORTRAIT, 100, false}, {PORTRAIT, 200, false}, {PORTRAIT, 2999, false},
              {PORTRAIT, 3001, true}}},
            {"portrait blocks night for 3 s",
             {{PORTRAIT, 0, false}, {NIGHT, 100, false}, {NIGHT, 200, false}, {NIGHT, 2999, false},
              {NIGHT, 3001, true}}},
            {"NONE waits for 3 s without a real scene",
             {{FOOD, 0, false}, {FOOD, 1, false}, {FOOD, 2, true}, {NONE, 10, false}, {NONE, 1000, false},
              {NONE, 2000, false}, {NONE, 3001, false}, {NONE, 3003, true}}},
            {"reports 1.6 s apart never reach three hits",
             {{FOOD, 0, false}, {FOOD, 1600, false}, {FOOD, 3200, false}, {FOOD, 4800, false}}},
    };
    // One host and one manager serve all cases, so the callbacks add up over the whole script.
    KyvSimulatedHost host(KyvSimulatedHost::Options{});
    KyvEngine engine(&host);
    KyvAISceneCallbackManager manager(&engine);
    int64_t origin = 1000000 * kMs;  // each case far from the others' history
    size_t expectedCallbacks = 0;
    for (const ScriptCase& c : cases) {
        // Forgets the scene sent last: the first case ends with FOOD sent, and the second expects
        // FOOD to go out again. The reports themselves survive a reset, which is why the origin
        // has to move as well.
        manager.reset();
        for (const Attempt& a : c.attempts) {
            EXPECT_EQ(manager.attemptCallback(a.scene, origin + a.atMs * kMs), a.sent)
                    << c.name << " at " << a.atMs << " ms";
            // Over all cases the script expects 8 sends. The total also catches a callback that
            // went out although attemptCallback returned false.
            expectedCallbacks += a.sent ? 1 : 0;
        }
        // 100 s further on, far beyond the 3 s windows and the longest case of 4.8 s.
        origin += 100000 * kMs;
    }
    EXPECT_EQ(host.callbacks().size(), expectedCallbacks);
    EXPECT_EQ(manager.getLastScene(), KYV_AI_SCENE_NONE);  // the last case sent NONE
}

// The camera's timestamps may lie anywhere in int64: the windows around them
// are held at the limits, so reports at the very ends are debounced as the
// exact times say.
TEST(KyvAISceneCallbackManagerTest, AttemptCallback_WhenTimestampsLieAtTheInt64Limits_DebouncesWithoutWrapping) {
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    // A plain sum such as kMax plus 3 s would overflow, which is undefined for signed integers,
    // and kMin minus 3 s likewise.
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    const KyvSceneIndex_e FOOD = KYV_AI_SCENE_FOOD, TEXT = KYV_AI_SCENE_TEXT, NIGHT = KYV_AI_SCENE_NIGHT,
                          NONE = KYV_AI_SCENE_NONE;
    struct LimitAttempt {
        KyvSceneIndex_e scene;
        int64_t ts;
        bool sent;
    };
    const std::vector<std::vector<LimitAttempt>> cases = {
            // Before the first send's interval: nothing goes.
            {{FOOD, kMin, false}, {FOOD, kMin + kMs, false}, {FOOD, kMin + 2 * kMs, false}},
            // Three hits at the top end send; no later time is past the interval.
            {{FOOD, kMax - 2 * kMs, false}, {FOOD, kMax - kMs, false}, {FOOD, kMax, true}, {TEXT, kMax, false}},
            // A night report near the top end blocks NONE for its interval.
            {{NIGHT, kMax - kMs, false}, {NONE, kMax, false}, {NONE, kMax, false}},
    };
    // Every case gets a new manager: at the ends of the range there is no room to move the origin
    // away from earlier reports.
    for (size_t i = 0; i < cases.size(); ++i) {
        KyvSimulatedHost host(KyvSimulatedHost::Options{});
        KyvEngine engine(&host);
        KyvAISceneCallbackManager manager(&engine);
        for (const LimitAttempt& a : cases[i]) {
            // These cases have no names, so the index and the raw timestamp identify a failure.
            EXPECT_EQ(manager.attemptCallback(a.scene, a.ts), a.sent) << "case " << i << " at " << a.ts;
        }
    }
}

TEST(KyvAISceneCallbackManagerTest, Reset_WhenASceneWasSent_ForgetsItButSendsTheSameSceneAgainAtOnce) {
    KyvSimulatedHost host(KyvSimulatedHost::Options{});
    KyvEngine engine(&host);
    KyvAISceneCallbackManager manager(&engine);
    const int64_t t = 5000000 * kMs;
    manager.attemptCallback(KYV_AI_SCENE_MOON, t);
    manager.attemptCallback(KYV_AI_SCENE_MOON, t + 1 * kMs);
    // Asserted, because the checks after the reset mean nothing unless a scene was sent before it.
    ASSERT_TRUE(manager.attemptCallback(KYV_AI_SCENE_MOON, t + 2 * kMs));
    EXPECT_EQ(manager.getLastScene(), KYV_AI_SCENE_MOON);
    manager.reset();
    EXPECT_EQ(manager.getLastScene(), KYV_AI_SCENE_NONE);
    // The history stays: one more report makes three hits.
    EXPECT_TRUE(manager.attemptCallback(KYV_AI_SCENE_MOON, t + 3 * kMs));
}

// An engine whose host comes and goes.
class SwitchingEngine : public KyvCallbackEngineIntf {
public:
    // Reads the pointer at each call, so a test can give the engine a host later on. The host is
    // not owned and is null at first.
    KyvAbstractServicesIntf* getHost() const override { return host; }
    KyvAbstractServicesIntf* host = nullptr;
};

// The first three reports run without a host. The send still counts: the return value is true and
// the last scene is FOOD, so a host that appears afterwards does not get FOOD again 1 ms later.
TEST(KyvAISceneCallbackManagerTest, AttemptCallback_WhenTheCallbackCannotBePosted_CountsTheSceneAsSent) {
    KyvSimulatedHost host(KyvSimulatedHost::Options{});
    SwitchingEngine engine;
    KyvAISceneCallbackManager manager(&engine);
    test::LogCollector logs(0, "KyvAISceneCallbackManager");
    const int64_t t = 11000000 * kMs;
    manager.attemptCallback(KYV_AI_SCENE_FOOD, t);
    manager.attemptCallback(KYV_AI_SCENE_FOOD, t + 1 * kMs);
    EXPECT_TRUE(manager.attemptCallback(KYV_AI_SCENE_FOOD, t + 2 * kMs));  // no host: nothing arrives
    EXPECT_EQ(manager.getLastScene(), KYV_AI_SCENE_FOOD);
    // The lost callback leaves no line in the collector.
    EXPECT_TRUE(logs.lines().empty());
    engine.host = &host;
    // The scene and the interval were taken by the send that did not arrive.
    EXPECT_FALSE(manager.attemptCallback(KYV_AI_SCENE_FOOD, t + 3 * kMs));
    EXPECT_FALSE(manager.attemptCallback(KYV_AI_SCENE_TEXT, t + 2500 * kMs));
    EXPECT_TRUE(host.callbacks().empty());
}

// A host that reports a scene again from inside the AI-scene callback.
class ReportingHost : public KyvSimulatedHost {
public:
    ReportingHost() : KyvSimulatedHost(Options{}) {}
    // The base class records the callback first, so callbacks() includes it before the nested
    // report starts. Without a manager set, the host only records.
    void onCallback(std::string json) override {
        KyvSimulatedHost::onCallback(json);
        if (mManager != nullptr) mManager->attemptCallback(KYV_AI_SCENE_TEXT, mNextTs);
    }
    // Set after construction, because the engine that holds the manager needs the host first.
    KyvAISceneCallbackManager* mManager = nullptr;
    int64_t mNextTs = 0;
};

// The nested report enters the manager while the outer attemptCallback is still sending. A
// non-recursive lock held across the callback would block here for good.
TEST(KyvAISceneCallbackManagerTest, AttemptCallback_WhenHostReportsFromItsCallback_DoesNotDeadlock) {
    ReportingHost host;
    KyvEngine engine(&host);
    KyvAISceneCallbackManager& manager = engine.getAISceneCallbackManager();
    host.mManager = &manager;
    const int64_t t = 9000000 * kMs;
    // The nested TEXT report comes 1 ms after the FOOD send and is the first of its scene, so it
    // sends nothing. That ends the recursion and leaves one callback, with FOOD as the last scene.
    host.mNextTs = t + 3 * kMs;
    manager.attemptCallback(KYV_AI_SCENE_FOOD, t);
    manager.attemptCallback(KYV_AI_SCENE_FOOD, t + 1 * kMs);
    EXPECT_TRUE(manager.attemptCallback(KYV_AI_SCENE_FOOD, t + 2 * kMs));
    EXPECT_EQ(host.callbacks().size(), 1u);
    EXPECT_EQ(manager.getLastScene(), KYV_AI_SCENE_FOOD);
}

// Both engines get the same scene at the same times. With shared state, the second engine's
// reports would be repeats of a scene already sent. One callback per host also shows that each
// engine calls its own host.
TEST(KyvAISceneCallbackManagerTest, AttemptCallback_WhenTwoEnginesReportTheSameScenes_EachDebouncesItsOwn) {
    KyvSimulatedHost firstHost(KyvSimulatedHost::Options{});
    KyvSimulatedHost secondHost(KyvSimulatedHost::Options{});
    KyvEngine first(&firstHost);
    KyvEngine second(&secondHost);
    const int64_t t = 7000000 * kMs;
    for (KyvEngine* engine : {&first, &second}) {
        KyvAISceneCallbackManager& manager = engine->getAISceneCallbackManager();
        manager.attemptCallback(KYV_AI_SCENE_PET_STILL, t);
        manager.attemptCallback(KYV_AI_SCENE_PET_STILL, t + 1 * kMs);
        // The streamed 1 or 2 names the engine that failed.
        EXPECT_TRUE(manager.attemptCallback(KYV_AI_SCENE_PET_STILL, t + 2 * kMs)) << (engine == &first ? 1 : 2);
        EXPECT_EQ(manager.getLastScene(), KYV_AI_SCENE_PET_STILL);
    }
    EXPECT_EQ(firstHost.callbacks().size(), 1u);
    EXPECT_EQ(secondHost.callbacks().size(), 1u);
}

// Uses the fixture's engine, since the reset has to come from a real init, start and stop, not
// from a direct call to the manager.
TEST(KyvAISceneCallbackManagerTest, Stop_WhenASceneWasSent_ResetsTheEnginesDebouncer) {
    test::EngineFixtureBase f;
    ASSERT_EQ(f.init(), 0);
    ASSERT_EQ(f.start(), 0);
    KyvAISceneCallbackManager& manager = f.mEngine->getAISceneCallbackManager();
    const int64_t t = 3000000 * kMs;
    manager.attemptCallback(KYV_AI_SCENE_MACRO, t);
    manager.attemptCallback(KYV_AI_SCENE_MACRO, t + 1 * kMs);
    ASSERT_TRUE(manager.attemptCallback(KYV_AI_SCENE_MACRO, t + 2 * kMs));
    ASSERT_EQ(f.mEngine->stop(), 0);
    // Read between stop and deinit, so the reset is shown to come from the stop; the reference
    // belongs to the engine, which is still there.
    EXPECT_EQ(manager.getLastScene(), KYV_AI_SCENE_NONE);
    EXPECT_EQ(f.mEngine->deinit(), 0);
}

}  // namespace
}  // namespace kyv
