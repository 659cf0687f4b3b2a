// Tests of the background analysis scheduler on its thread with test adapters on the manual clock: periods, enable and disable (also before the adapters exist), failures, the result store and the factory.
#include "KyvBgAnalysis.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "Kyv_MorphoBokeh_config_t.h"

#include "KyvAlgConfigBase.h"
#include "KyvBGAnalysisThread.h"
#include "KyvLogCollector.h"
#include "KyvScopedDebugMask.h"
#include "KyvScopedManualClock.h"
#include "KyvStatus.h"
#include "Kyv_AISD_config_t.h"
#include "Kyv_BG_FA_config_t.h"
#include "Kyv_FPP_SceneDetectResults_t.h"
#include "Kyv_OfflineFaceDetectResults_Vndr1_t.h"
#include "Kyv_SSAICam_results_t.h"
#include "android/log.h"

namespace kyv {
namespace {

// The result object the test adapters write and the tests read back. It is a type of its own so
// that copyResults can tell by a cast whether it was given the right object.
class TestResults : public KyvAlgResultsBase {
public:
    TestResults(uint32_t id, int32_t value) : KyvAlgResultsBase(id, "test"), mValue(value), mCopy(value) {}
    // Two fields written one after the other: a reader must never see them differ.
    int32_t mValue;
    int32_t mCopy;
};

// Runs count the process calls; the period of run n is periods[n-1] (the
// last one repeats); each successful run copies its number into the stored
// result.
class TestAdapter : public KyvAlgConfigBase {
public:
    // The list of periods must hold at least one entry, because getNextScheduledCall indexes it
    // without a check. Only disable() is called here, so an adapter made with enabled set relies
    // on the base class to start enabled.
    TestAdapter(KyvAlgOwnerIntf* owner, Kyv_algorithms_e id, std::vector<int32_t> periods, bool enabled)
        : KyvAlgConfigBase(owner, id, "test adapter", nullptr), mPeriods(std::move(periods)) {
        if (!enabled) disable();
    }
    // Tests change this status between runs to make a run fail before process() is reached, so a
    // failed run isn't counted in mRuns.
    int32_t prepare() override { return mPrepareStatus.load(); }
    // A failed run reports its failure (the scheduler then copies nothing).
    int32_t updateResults(bool failed) override { return failed ? KYV_FAILED : KYV_OK; }
    int32_t process() override {
        ++mRuns;
        return KYV_OK;
    }
    int32_t getNextScheduledCall() override {
        const size_t run = static_cast<size_t>(mRuns.load());
        // With periods {0, 0, -1}, run 1 answers periods[0] = 0, run 2 periods[1] = 0 and run 3
        // periods[2] = -1; a run 4 would stay on the last entry. Before the first counted run, for
        // instance when prepare has failed, the first period is used, since run - 1 would wrap
        // around in size_t.
        return mPeriods[run == 0 ? 0 : std::min(run, mPeriods.size()) - 1];
    }
    int32_t copyResults(std::shared_ptr<KyvAlgResultsBase>& dst) override {
        auto* results = dynamic_cast<TestResults*>(dst.get());
        // The cast gives null both for an empty pointer and for a result of another type, so
        // neither is written to.
        if (results == nullptr) return KYV_OBJECT_MISSING;
        results->mValid = true;
        results->mValue = mRuns.load();
        results->mCopy = mRuns.load();
        return KYV_OK;
    }

    // Both are atomic because the scheduler's thread uses them in its runs while the test's thread
    // reads the count and sets the status.
    std::atomic<int32_t> mRuns{0};
    std::atomic<int32_t> mPrepareStatus{KYV_OK};

private:
    const std::vector<int32_t> mPeriods;
};

// One test adapter per entry, built by the analysis' factory.
struct AdapterSpec {
    // The id names the adapter and its parameter row. The result id is kept apart from it so that
    // a test can store a result under a different id than its adapter's.
    Kyv_algorithms_e id;
    std::vector<int32_t> periods;
    bool enabled;
    uint32_t resultId;  // the stored result's algorithm id
};

// Replaces the two hooks through which the scheduler gets its work: getParameters lists the rows,
// and getAlgConfig turns a row into an adapter and its result. Scheduling itself stays that of
// KyvBgAnalysis.
class TestAnalysis : public KyvBgAnalysis {
public:
    TestAnalysis(KyvBGAnalysisThread* thread, std::vector<AdapterSpec> specs)
        : KyvBgAnalysis(nullptr, thread), mSpecs(std::move(specs)) {}
    void getParameters(ParameterList& parameters) override {
        // A row carries nothing but the id; getAlgConfig finds the remaining settings again in
        // mSpecs by that id.
        for (const AdapterSpec& spec : mSpecs) parameters.push_back(std::make_shared<KyvAlgParametersBase>(spec.id));
    }
    sp<KyvAlgConfigBase> getAlgConfig(const std::shared_ptr<const KyvAlgParametersBase>& params,
                                      std::shared_ptr<KyvAlgResultsBase>& result) override {
        for (const AdapterSpec& spec : mSpecs) {
            // The first spec with the id is taken, so ids should be unique within a rig. An id
            // without a spec falls through to a null adapter and leaves result untouched.
            if (spec.id != params->algorithmId) continue;
            result = std::make_shared<TestResults>(spec.resultId, 0);
            return sp<TestAdapter>::make(this, spec.id, spec.periods, spec.enabled);
        }
        return nullptr;
    }

private:
    const std::vector<AdapterSpec> mSpecs;
};

// The background thread over a TestAnalysis, on the manual clock.
class BgRig {
public:
    // The lambda holds its own copy of the specs, because the thread calls it after this
    // constructor's argument may be gone, and calls it again on a later start. Each start thus
    // builds fresh adapters from the same settings.
    explicit BgRig(std::vector<AdapterSpec> specs)
        : mThread(sp<KyvBGAnalysisThread>::make(
                  static_cast<KyvAnalysisEngineIntf*>(nullptr), 0,
                  [specs](KyvEngine*, KyvBGAnalysisThread* thread) -> sp<KyvBgAnalysis> {
                      return sp<TestAnalysis>::make(thread, specs);
                  })) {
        mThread->init();
    }
    // The thread is stopped in the destructor's body, before any member is destroyed.
    ~BgRig() { mThread->deinit(); }
    // The start is only posted, so the wait is needed before a test may look at adapters or
    // counts. Runs that are due at once have finished when it returns.
    void start() {
        mThread->postkWhatStartProcess();
        mThread->waitForIdle();
    }
    // Moves the manual clock and lets the thread work off what became due, so tests neither sleep
    // nor depend on real time.
    void advanceMs(int64_t ms) {
        mClock.advanceMs(ms);
        mThread->waitForIdle();
    }
    // Usable only after start() and for an id in the specs: the analysis and the adapter are
    // dereferenced without a check. The static cast holds because TestAnalysis builds nothing but
    // TestAdapter.
    TestAdapter& adapter(Kyv_algorithms_e id) {
        return static_cast<TestAdapter&>(*mThread->getAnalysis()->getAlgorithm(id));
    }
    int32_t runs(Kyv_algorithms_e id) { return adapter(id).mRuns.load(); }

    // Declared before the thread on purpose: members are constructed in this order and destroyed
    // in reverse, so the manual clock is in place for the thread's whole life.
    test::ScopedManualClock mClock;
    sp<KyvBGAnalysisThread> mThread;
};

// Two ids to tell the adapters apart. Under a rig both lead to a TestAdapter, whatever the real
// factory builds for them.
constexpr Kyv_algorithms_e kA = KYV_ALGO_BARCODE;
constexpr Kyv_algorithms_e kB = KYV_ALGO_AI_SCENE;

TEST(KyvBgAnalysisTest, Start_WithEachAdaptersPeriod_RunsItOnItsOwnCadence) {
    struct Case {
        const char* name;
        std::vector<int32_t> periods;
        std::vector<int64_t> advancesMs;
        std::vector<int32_t> runs;  // after the start, then after each advance
    };
    // In the 100 ms row the clock goes 99, 100, 200, 450, 550. The step of 250 gives one run at
    // 450 and not two, as missed periods aren't made up, and the next one is due at 550. In the
    // fifty-minute row the first step of 1000 would reveal a delay that had wrapped to a negative
    // number; the second reaches exactly 3000000 ms.
    const Case cases[] = {
            {"once per start", {-1}, {1000, 60000}, {1, 1, 1}},
            // A late run counts its period from when it ran.
            {"every 100 ms", {100}, {99, 1, 100, 250, 100}, {1, 1, 2, 3, 4, 5}},
            {"period 0 runs again at once", {0, 0, -1}, {1000}, {3, 3}},
            // 3,000,000 ms is 3e9 us: beyond 32 bits, still a long wait.
            {"a period of fifty minutes", {3000000}, {1000, 2999000}, {1, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BgRig rig({{kA, c.periods, true, kA}});
        rig.start();
        // The count right after the start is the first expected value, so each list in runs is one
        // longer than its advances.
        std::vector<int32_t> runs{rig.runs(kA)};
        for (int64_t ms : c.advancesMs) {
            rig.advanceMs(ms);
            runs.push_back(rig.runs(kA));
        }
        EXPECT_EQ(runs, c.runs);
    }
}

TEST(KyvBgAnalysisTest, ScheduledRun_WithOrWithoutTheDetailBit_WritesTheTracesOnlyUnderIt) {
    struct Case {
        const char* name;
        uint32_t mask;
        size_t traces;  // each of "Prepare Algorithm", "Process Algorithm" and "Process Algorithm Done"
    };
    const Case cases[] = {{"mask clear", 0, 0}, {"detail bit", 0x400, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The mask and the collector are set up before the rig so that they cover the first run,
        // which happens inside start().
        test::ScopedDebugMask mask(c.mask);
        test::LogCollector log(ANDROID_LOG_DEBUG, "KyvBgAnalysis");
        BgRig rig({{kA, {100}, true, kA}});
        rig.start();
        const std::vector<std::string> messages = log.messages();
        // Whole messages are compared, because "Process Algorithm" is also the beginning of
        // "Process Algorithm Done" and a search for the text would count both.
        auto count = [&messages](const std::string& text) {
            return static_cast<size_t>(std::count(messages.begin(), messages.end(), text));
        };
        // The result update and the next schedule are written without condition.
        EXPECT_EQ(count("processAlgorithm: Update Algorithm results"), 1u);
        EXPECT_EQ(count("processAlgorithmQueue: Scheduling next alg=" + std::to_string(kA) + " with delay 100"), 1u);
        EXPECT_EQ(count("processAlgorithm: Prepare Algorithm"), c.traces);
        EXPECT_EQ(count("processAlgorithm: Process Algorithm"), c.traces);
        EXPECT_EQ(count("processAlgorithm: Process Algorithm Done"), c.traces);
    }
}

TEST(KyvBgAnalysisTest, Start_AgainAfterStop_RebuildsAndRunsOncePerStart) {
    BgRig rig({{kA, {-1}, true, kA}, {kB, {50}, false, kB}});
    rig.start();
    EXPECT_EQ(rig.runs(kA), 1);
    EXPECT_EQ(rig.runs(kB), 0);  // created disabled
    // Holding the first adapter keeps it alive, so the new one can't be given the same address and
    // the comparison below is meaningful.
    const sp<KyvAlgConfigBase> first = rig.mThread->getAlgorithm(kA);
    // The stop is not waited for; the start posted right after it is handled in turn, and start()
    // waits for both.
    rig.mThread->postkWhatStopProcess();
    rig.start();
    EXPECT_NE(rig.mThread->getAlgorithm(kA), first);
    // The new adapter counts from zero, so 1 means one run for this start and not a total over
    // both.
    EXPECT_EQ(rig.runs(kA), 1);
    EXPECT_EQ(rig.mThread->getAnalysis()->getState(), KyvBgAnalysis::KYV_BG_STATE_READY);
}

TEST(KyvBgAnalysisTest, EnableAndDisable_WhileRunning_StartOrEndTheCycleOnce) {
    BgRig rig({{kA, {100}, true, kA}, {kB, {100}, false, kB}});
    rig.start();
    // Enabling an enabled adapter schedules nothing more.
    rig.mThread->enableAlgorithmAnalysis(kA);
    // A second message posted by the needless enable would show here as a third run.
    rig.advanceMs(100);
    EXPECT_EQ(rig.runs(kA), 2);
    // A disabled one runs at once once enabled.
    rig.mThread->enableAlgorithmAnalysis(kB);
    // The clock stands still, so the run seen next can only come from a message posted without
    // delay.
    rig.mThread->waitForIdle();
    EXPECT_EQ(rig.runs(kB), 1);
    EXPECT_TRUE(rig.mThread->isAlgorithmEnabled(kB));
    // Disabling drops the next message and posts no further one.
    rig.mThread->disableAlgorithmAnalysis(kA);
    // Ten periods pass, enough for a message that was left in the queue, or posted afterwards, to
    // show itself.
    rig.advanceMs(1000);
    EXPECT_EQ(rig.runs(kA), 2);
    EXPECT_FALSE(rig.mThread->isAlgorithmEnabled(kA));
    // Disabled and enabled again before its message ran: still one cycle.
    rig.mThread->disableAlgorithmAnalysis(kB);
    rig.mThread->enableAlgorithmAnalysis(kB);
    const int32_t before = rig.runs(kB);
    rig.advanceMs(100);
    // If the message from before the disable had survived beside the new one, two runs would be
    // added here.
    EXPECT_EQ(rig.runs(kB), before + 1);
}

// The thread is initialised but not started, so there is no adapter yet to take the request. It
// has to be remembered and must win over the state the adapter is created with. The period of -1
// allows at most one run, which makes the count a plain yes or no.
TEST(KyvBgAnalysisTest, EnableOrDisable_BeforeTheAdaptersExist_AppliesOnceTheyAreBuilt) {
    struct Case {
        const char* name;
        bool createdEnabled;
        bool request;
        int32_t runs;
    };
    const Case cases[] = {{"enable of a disabled adapter", false, true, 1},
                          {"disable of an enabled adapter", true, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BgRig rig({{kB, {-1}, c.createdEnabled, kB}});
        if (c.request) {
            rig.mThread->enableAlgorithmAnalysis(kB);
        } else {
            rig.mThread->disableAlgorithmAnalysis(kB);
        }
        rig.start();
        EXPECT_EQ(rig.runs(kB), c.runs);
        EXPECT_EQ(rig.mThread->isAlgorithmEnabled(kB), c.request);
    }
}

// Shows that a failure costs only the run itself: the stored result stays as it was, and the next
// call is still scheduled by the adapter's period.
TEST(KyvBgAnalysisTest, ScheduledRun_WhenTheAdapterFails_KeepsTheResultAndTheSchedule) {
    BgRig rig({{kA, {100}, true, kA}});
    rig.start();
    // A value no run can store, so a callback that isn't called would be noticed.
    int32_t value = -1;
    ASSERT_TRUE(rig.mThread->readAlgResult(kA, [&](KyvAlgResultsBase& r) { value = static_cast<TestResults&>(r).mValue; }));
    EXPECT_EQ(value, 1);
    // From here prepare fails, and the two periods below pass without a call of process(); the run
    // count stays at 1.
    rig.adapter(kA).mPrepareStatus.store(KYV_FAILED);
    rig.advanceMs(100);
    rig.advanceMs(100);
    rig.mThread->readAlgResult(kA, [&](KyvAlgResultsBase& r) { value = static_cast<TestResults&>(r).mValue; });
    EXPECT_EQ(value, 1);  // not updated
    rig.adapter(kA).mPrepareStatus.store(KYV_OK);
    rig.advanceMs(100);
    rig.mThread->readAlgResult(kA, [&](KyvAlgResultsBase& r) { value = static_cast<TestResults&>(r).mValue; });
    // The count went from 1 to 2 although three periods passed, since the failed ones never
    // reached process(). That this run took place at all shows the schedule went on.
    EXPECT_EQ(value, 2);  // the third run after two failed ones
}

TEST(KyvBgAnalysisTest, Lookups_ByAlgorithmId_FindTheStoredResultsAndAdapters) {
    // The background face analysis keeps its result under 37.
    BgRig rig({{KYV_ALGO_BG_FACE_ANALYSIS, {-1}, true, KYV_ALGO_OFFLINE_FACE_DETECT}});
    rig.start();
    EXPECT_EQ(rig.mThread->getAlgResult(KYV_ALGO_BG_FACE_ANALYSIS), nullptr);
    ASSERT_NE(rig.mThread->getAlgResult(KYV_ALGO_OFFLINE_FACE_DETECT), nullptr);
    // The result object exists from the build on, but the copy after a run looks for a result
    // under the adapter's id. It finds none, so TestResults is not marked valid.
    EXPECT_FALSE(rig.mThread->getAlgResult(KYV_ALGO_OFFLINE_FACE_DETECT)->mValid);  // no copy without a match
    EXPECT_EQ(rig.mThread->getAlgorithm(kA), nullptr);
    EXPECT_NE(rig.mThread->getAlgorithm(KYV_ALGO_BG_FACE_ANALYSIS), nullptr);
}

// Here the real factory is called with plain base rows that lack the record type their algorithm
// needs. The adapter is refused with a log line, yet the out parameter may already hold a result,
// so a caller must judge by the returned adapter and not by the result.
TEST(KyvBgAnalysisTest, GetAlgConfig_OfRowsWithoutTheirRecord_BuildsTheResultOnly) {
    struct Case {
        Kyv_algorithms_e id;
        const char* line;
        uint32_t resultId;  // kNone: no result object
        const char* resultName;
    };
    // A marker outside the ids used here; 0 can't serve, since the AI-scene placeholder really has
    // id 0.
    constexpr uint32_t kNone = 0xFFFFFFFFu;
    const Case cases[] = {
            {KYV_ALGO_BARCODE, "Failed to cast alg pointer to Kyv_barcodeDecodeConfig_Zxing_t", KYV_ALGO_BARCODE,
             "Zxing barcode interface"},
            {KYV_ALGO_AGE_GENDER, "Failed to cast alg pointer to Kyv_BeautyShotConfig_Vndr3_t", KYV_ALGO_AGE_GENDER,
             "Arcsoft age gender interface"},
            {KYV_ALGO_BG_FACE_ANALYSIS, "Failed to cast alg pointer to Kyv_BG_FA_config_t",
             KYV_ALGO_OFFLINE_FACE_DETECT, "Offline-facedetect-interface"},
            // An AI-scene row without its record keeps a placeholder.
            {KYV_ALGO_AI_SCENE, "Failed to cast alg config pointer to Kyv_AISD_config_t", 0, ""},
            {KYV_ALGO_NONE, "Unsupport Algorithm Configuration (0x0)", kNone, nullptr}};
    // Neither an engine nor a thread is needed, as only the factory and prepare are called
    // directly.
    auto analysis = sp<KyvBgAnalysis>::make(nullptr, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        test::LogCollector logs;
        std::shared_ptr<KyvAlgResultsBase> result;
        EXPECT_EQ(analysis->getAlgConfig(std::make_shared<KyvAlgParametersBase>(c.id), result), nullptr);
        if (c.resultId == kNone) {
            EXPECT_EQ(result, nullptr);
        } else {
            ASSERT_NE(result, nullptr);
            EXPECT_EQ(result->mAlgorithmId, c.resultId);
            EXPECT_EQ(result->mName, c.resultName);
        }
        EXPECT_EQ(logs.countContaining(c.line), 1u);
    }
    // An analysis whose prepare is given these rows builds none of them.
    test::LogCollector logs;
    std::vector<std::shared_ptr<const KyvAlgParametersBase>> rows;
    for (const Case& c : cases) rows.push_back(std::make_shared<KyvAlgParametersBase>(c.id));
    analysis->prepare(rows);
    // One line for each of the five rows, so one refused row doesn't keep prepare from trying the
    // rest.
    EXPECT_EQ(logs.countContaining("prepare: Error instantiating algorithm and results"), std::size(cases));
    // The barcode row did produce a result object in the factory, but without an adapter it isn't
    // kept in the store.
    EXPECT_EQ(analysis->getAlgResultsObj(KYV_ALGO_BARCODE), nullptr);
}

TEST(KyvBgAnalysisTest, GetAlgConfig_OfThePreviewSegmentation_AlwaysBuildsItWithAnEmptyPlaceholder) {
    auto analysis = sp<KyvBgAnalysis>::make(nullptr, nullptr);
    // The same adapter is expected from a plain base row and from the algorithm's own record; a
    // missing record is not an error for this one, and nothing is logged at the collected levels.
    const std::shared_ptr<const KyvAlgParametersBase> records[] = {
            std::make_shared<KyvAlgParametersBase>(KYV_ALGO_MORPHO_BOKEH_SEGMENTATION),
            std::make_shared<Kyv_MorphoBokeh_config_t>(KYV_ALGO_MORPHO_BOKEH_SEGMENTATION)};
    for (const auto& record : records) {
        test::LogCollector logs(ANDROID_LOG_WARN);
        std::shared_ptr<KyvAlgResultsBase> result;
        const sp<KyvAlgConfigBase> bokeh = analysis->getAlgConfig(record, result);
        ASSERT_NE(bokeh, nullptr);
        // Disabled until the app's event.
        EXPECT_FALSE(bokeh->isEnabled());
        ASSERT_NE(result, nullptr);
        const KyvAlgResultsBase& placeholder = *result;
        // The exact type is compared, because a derived result would also pass a cast to the base.
        EXPECT_EQ(typeid(placeholder), typeid(KyvAlgResultsBase));
        EXPECT_EQ(result->mAlgorithmId, 0u);
        EXPECT_EQ(result->mName, "");
        EXPECT_TRUE(logs.lines().empty());
    }
}

// The result belongs to offline face detection in both type and id while the adapter keeps its own
// id, so a lookup by the adapter's id doesn't find this result.
TEST(KyvBgAnalysisTest, GetAlgConfig_OfTheBackgroundFaceAnalysis_StoresAnOfflineFaceResult) {
    auto analysis = sp<KyvBgAnalysis>::make(nullptr, nullptr);
    std::shared_ptr<KyvAlgResultsBase> result;
    const sp<KyvAlgConfigBase> faces = analysis->getAlgConfig(std::make_shared<Kyv_BG_FA_config_t>(), result);
    ASSERT_NE(faces, nullptr);
    EXPECT_EQ(faces->getAlgorithmId(), KYV_ALGO_BG_FACE_ANALYSIS);
    ASSERT_NE(std::dynamic_pointer_cast<Kyv_OfflineFaceDetectResults_Vndr1_t>(result), nullptr);
    EXPECT_EQ(result->mAlgorithmId, static_cast<uint32_t>(KYV_ALGO_OFFLINE_FACE_DETECT));
    EXPECT_EQ(result->mName, "Offline-facedetect-interface");
}

// The records are all of the base type and differ only in their vendor field, so that field alone
// decides which adapter and result are built. An unknown vendor such as 7 gives neither, and does
// so without a log line.
TEST(KyvBgAnalysisTest, GetAlgConfig_OfAnAiSceneRecord_BuildsTheAdapterOfItsVendor) {
    struct Case {
        int32_t vendor;
        bool built;
        const char* resultName;  // the vendor's result object
    };
    const Case cases[] = {{Kyv_AISD_config_t::KYV_AISD_VENDOR_BASE, true, "AISD Base Results"},
                          {Kyv_AISD_config_t::KYV_AISD_VENDOR_SAMSUNG, true, "Kyv SS AICamera"},
                          {Kyv_AISD_config_t::KYV_AISD_VENDOR_FACEPP, true, "Kyv Facepp AISD"},
                          {7, false, nullptr}};
    auto analysis = sp<KyvBgAnalysis>::make(nullptr, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vendor);
        auto record = std::make_shared<Kyv_AISD_config_t>();
        record->vendor = c.vendor;
        test::LogCollector logs;
        std::shared_ptr<KyvAlgResultsBase> result;
        sp<KyvAlgConfigBase> adapter = analysis->getAlgConfig(record, result);
        if (!c.built) {
            EXPECT_EQ(adapter, nullptr);
            EXPECT_EQ(result, nullptr);
            EXPECT_TRUE(logs.lines().empty());
            continue;
        }
        ASSERT_NE(adapter, nullptr);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(adapter->getAlgorithmId(), KYV_ALGO_AI_SCENE);
        EXPECT_EQ(result->mAlgorithmId, static_cast<uint32_t>(KYV_ALGO_AI_SCENE));
        EXPECT_EQ(result->mName, c.resultName);
        switch (c.vendor) {
            case Kyv_AISD_config_t::KYV_AISD_VENDOR_SAMSUNG:
                EXPECT_NE(std::dynamic_pointer_cast<Kyv_SSAICam_results_t>(result), nullptr);
                break;
            case Kyv_AISD_config_t::KYV_AISD_VENDOR_FACEPP:
                EXPECT_NE(std::dynamic_pointer_cast<Kyv_FPP_SceneDetectResults_t>(result), nullptr);
                break;
            default: break;
        }
        // Nothing is copied into the store's object.
        result->mValid = true;
        EXPECT_EQ(adapter->copyResults(result), KYV_OK);
        EXPECT_EQ(result->mName, c.resultName);
        EXPECT_TRUE(result->mValid);
    }
}

// A stress run: one thread switches kB and reads kA's result while the test's thread keeps
// restarting the analysis, which replaces adapters and results under those calls.
TEST(KyvBgAnalysisTest, EnableDisable_FromAnotherThreadDuringStarts_AndResultReads_StayConsistent) {
    BgRig rig({{kA, {20}, true, kA}, {kB, {10}, false, kB}});
    std::atomic<bool> done{false};
    std::thread events([&] {
        bool on = true;
        while (!done.load()) {
            if (on) {
                rig.mThread->enableAlgorithmAnalysis(kB);
            } else {
                rig.mThread->disableAlgorithmAnalysis(kB);
            }
            on = !on;
            // The answer depends on timing and is dropped; the call is here to overlap with the
            // rebuilds.
            rig.mThread->isAlgorithmEnabled(kB);
            // Whether a result was found is ignored too. What counts is that the callback sees
            // mValue and mCopy from the same run, which a read in the middle of copyResults would
            // break.
            rig.mThread->readAlgResult(kA, [](KyvAlgResultsBase& r) {
                const auto& results = static_cast<TestResults&>(r);
                EXPECT_EQ(results.mValue, results.mCopy);
            });
        }
    });
    for (int i = 0; i < 50; ++i) {
        rig.mThread->postkWhatStartProcess();
        // 15 ms lies between the two periods: kB, when enabled, comes due again after 10, while
        // kA's next run at 20 is cut off by the following start.
        rig.advanceMs(15);
    }
    done.store(true);
    // The thread uses rig and done by reference, so it must end before either goes out of scope; a
    // std::thread destroyed while joinable would also end the program.
    events.join();
    rig.mThread->waitForIdle();
    EXPECT_NE(rig.mThread->getAlgorithm(kB), nullptr);
}

}  // namespace
}  // namespace kyv
