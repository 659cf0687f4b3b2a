// Tests of the machine-learning framework: the schedule test, the tick, loads and runs on workers, results readers, RPC jobs and the halt, with a test model on the manual clock.
#include "KyvMlFramework.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "KyvJoinableThread.h"
#include "KyvLogCollector.h"
#include "KyvMlEngineIntf.h"
#include "KyvMlFrameworkThread.h"
#include "KyvMlLog.h"
#include "KyvMlModelParameters.h"
#include "KyvMlUtils.h"
#include "KyvScopedManualClock.h"
#include "KyvSimulatedHost.h"
#include "KyvScopedDebugMask.h"
#include "KyvStatus.h"
#include "KyvThreadPriorities.h"
#include "android/log.h"
#include "utils/AndroidThreads.h"

namespace kyv {
namespace {

using test::LogCollector;
using test::ScopedManualClock;

constexpr int64_t kMs = 1000000;

class FakeMlEngine : public KyvMlEngineIntf {
public:
    KyvAbstractServicesIntf* getHost() const override { return host; }
    std::shared_ptr<KyvConfig> getConfig() const override { return nullptr; }
    std::shared_ptr<KyvFrameHist> getFrameHist() override { return nullptr; }
    bool getMlPreviewState(int32_t&) override { return false; }
    bool getSensorOrientation(Kyv_orientation_t&) override { return false; }
    KyvAbstractServicesIntf* host = nullptr;
};

// Records the framework's posts; workers' completions can be awaited.
class RecordingOwner : public KyvMlFrameworkOwnerIntf {
public:
    int postSchedulerTimer() override {
        std::lock_guard<std::mutex> lock(mLock);
        order.push_back("tick");
        return 0;
    }
    int postScheduleModel(const sp<KyvMlModelBase>& model, int32_t) override {
        std::lock_guard<std::mutex> lock(mLock);
        order.push_back("schm " + model->getName());
        scheduled.push_back(model);
        return 0;
    }
    int postWorkerThreadComplete(uint64_t id) override {
        {
            std::lock_guard<std::mutex> lock(mLock);
            completed.push_back(id);
            posters.push_back(KyvJoinableThread::currentId());
        }
        mCv.notify_all();
        return 0;
    }
    // Waits until n workers have posted their completion (no timing).
    std::vector<uint64_t> waitCompleted(size_t n) {
        std::unique_lock<std::mutex> lock(mLock);
        mCv.wait(lock, [&] { return completed.size() >= n; });
        return completed;
    }
    std::vector<std::string> takeOrder() {
        std::lock_guard<std::mutex> lock(mLock);
        std::vector<std::string> out;
        out.swap(order);
        return out;
    }

    std::mutex mLock;
    std::condition_variable mCv;
    std::vector<std::string> order;
    std::vector<sp<KyvMlModelBase>> scheduled;
    std::vector<uint64_t> completed;
    std::vector<uint64_t> posters;  // the thread that posted each completion
};

// Holds a model's load (a network that takes long to read) or run (a long
// network) until it is opened; the test waits until a load or run has
// entered it.
class LoadGate {
public:
    void pass() {
        std::unique_lock<std::mutex> lock(mLock);
        mEntered = true;
        mCv.notify_all();
        mCv.wait(lock, [this] { return mOpen; });
    }
    void waitEntered() {
        std::unique_lock<std::mutex> lock(mLock);
        mCv.wait(lock, [this] { return mEntered; });
    }
    void open() {
        std::lock_guard<std::mutex> lock(mLock);
        mOpen = true;
        mCv.notify_all();
    }

private:
    std::mutex mLock;
    std::condition_variable mCv;
    bool mEntered = false;
    bool mOpen = false;
};

// A model whose steps answer what the test sets; results are one entry
// carrying the run count.
class TestModel : public KyvMlModelBase {
public:
    TestModel(KyvMlFramework* framework, Kyv_algorithms_e id, const char* name, int32_t priority, int64_t periodNs)
        : KyvMlModelBase(framework, id, name, "01.00.000"), mPriority(priority), mPeriodNs(periodNs),
          mHolder(std::make_shared<KyvMlModelResultsBase>(id, name)) {}

    int32_t load(Kyv_Model_t&) override {
        std::lock_guard<std::mutex> lock(mModelLock);
        if (loadGate != nullptr) loadGate->pass();
        ops.push_back("load");
        setLastRun(kNeverRun);
        if (loadStatus == 0) setLoaded(true);
        return loadStatus;
    }
    int32_t configure(Kyv_Model_t& request) override {
        if (configureGate != nullptr) configureGate->pass();
        std::lock_guard<std::mutex> lock(mModelLock);
        ops.push_back("configure");
        if (request.periodMs == Kyv_Model_t::kPeriodOnce) setLastRun(kNeverRun);
        setRequest_locked(request);
        setConfigured(true);
        return 0;
    }
    // With a run gate, the run waits in it until a cancel opens it, then
    // notes its thread's priority and answers processStatus.
    int32_t process() override {
        if (runGate == nullptr) return KYV_OK;
        runGate->pass();
        priorityAtCancel = androidGetThreadPriority(0);
        return processStatus.load();
    }
    void cancelAsync() override {
        ++cancels;
        if (runGate != nullptr) runGate->open();
    }
    int32_t unload(Kyv_Model_t&) override {
        std::lock_guard<std::mutex> lock(mModelLock);
        ops.push_back("unload");
        if (!isLoaded()) return KYV_INVALID_OPERATION;
        ++unloads;
        setLoaded(false);
        setConfigured(false);
        return 0;
    }
    int64_t getPeriodNs() const override { return mPeriodNs; }
    int32_t getPriority() const override { return mPriority; }
    int32_t prepare() override { return prepareStatus.load(); }
    int32_t updateResults(KyvMlModelResultsValidity_e validity) override {
        Kyv_Model_Results_t copy;
        {
            std::lock_guard<std::mutex> lock(mModelLock);
            mHolder->mValid = validity == KYV_ML_RESULTS_VALID;
            if (mHolder->mValid) {
                Kyv_Model_Results_t::Kyv_Model_Result_t entry;
                entry.label = "run" + std::to_string(++runs);
                entry.score = 0.5f;
                mHolder->mResults.results = {entry};
            }
            copy = mHolder->mResults;
        }
        return postResults(copy, validity == KYV_ML_RESULTS_VALID);
    }
    int32_t copyResults(std::shared_ptr<KyvMlModelResultsBase>& target) override {
        if (target == nullptr) return KYV_OBJECT_MISSING;
        std::shared_ptr<KyvMlModelResultsBase> holder;
        {
            std::lock_guard<std::mutex> lock(mModelLock);
            holder = mHolder;
        }
        if (target->mAlgorithmId != holder->mAlgorithmId) return KYV_OBJECT_MISSING;
        *target = *holder;
        return 0;
    }
    // Model mutex taken and released: used by a host that calls back.
    bool modelLockFree() {
        std::unique_lock<std::mutex> lock(mModelLock, std::try_to_lock);
        return lock.owns_lock();
    }

    // Model mutex held: the load, configure and unload calls in their order.
    std::vector<std::string> takeOps() {
        std::lock_guard<std::mutex> lock(mModelLock);
        std::vector<std::string> out;
        out.swap(ops);
        return out;
    }

    std::atomic<int32_t> loadStatus{0};
    std::atomic<int32_t> prepareStatus{0};
    // Set before a load: the load waits inside it, model mutex held, until opened.
    LoadGate* loadGate = nullptr;
    // Set before a run: the run's process step waits inside it for a cancel.
    LoadGate* runGate = nullptr;
    // Set before a configure: it waits inside it (on the caller's thread,
    // framework lock held) until opened.
    LoadGate* configureGate = nullptr;
    std::atomic<int32_t> processStatus{0};
    std::atomic<int32_t> priorityAtCancel{-100};
    std::atomic<int> cancels{0};
    int runs = 0;
    int unloads = 0;
    std::vector<std::string> ops;

private:
    const int32_t mPriority;
    const int64_t mPeriodNs;
    std::shared_ptr<KyvMlModelResultsBase> mHolder;
};

// Builds TestModels from the parameters' algorithm id, priority and period.
class TestFramework : public KyvMlFramework {
public:
    using KyvMlFramework::KyvMlFramework;

protected:
    sp<KyvMlModelBase> buildModel(const std::shared_ptr<const KyvMlModelParametersBase>& params,
                                  std::shared_ptr<KyvMlModelResultsBase>& results) override {
        const char* names[] = {"M48", "M49", "M50", "M51"};
        const int index = params->algorithmId - KYV_ALGO_ML_INCEPTION;
        results = std::make_shared<KyvMlModelResultsBase>(params->algorithmId, names[index]);
        built.push_back(
                sp<TestModel>::make(this, params->algorithmId, names[index], params->priority, params->periodNs));
        return built.back();
    }

public:
    // Every model built, in build order.
    std::vector<sp<TestModel>> built;
};

std::shared_ptr<const KyvMlModelParametersBase> paramsOf(Kyv_algorithms_e id, int32_t priority,
                                                         int64_t periodNs = 100 * kMs) {
    std::shared_ptr<KyvMlModelParametersBase> params;
    switch (id) {
        case KYV_ALGO_ML_INCEPTION: params = std::make_shared<KyvMlModelInceptionParameters>(); break;
        case KYV_ALGO_ML_SSD_MOBILENET: params = std::make_shared<KyvMlModelSsdMobilenetParameters>(); break;
        case KYV_ALGO_ML_HANDS: params = std::make_shared<KyvMlModelHandsSsdParameters>(); break;
        default: params = std::make_shared<KyvMlModelGestureMV1Parameters>(); break;
    }
    params->priority = priority;
    params->periodNs = periodNs;
    return params;
}

Kyv_Model_t requestOf(Kyv_Model_e model, int32_t mode, int32_t periodMs, int32_t priority = -1) {
    Kyv_Model_t request;
    request.model = model;
    request.mode = mode;
    request.periodMs = periodMs;
    request.priority = priority;
    request.performance = -1;
    return request;
}

// A started framework over test models, the simulated host for callbacks.
struct Rig {
    explicit Rig(std::vector<std::shared_ptr<const KyvMlModelParametersBase>> params) {
        engine.host = &host;
        framework.init();
        framework.prepare(params);
        framework.start();
        owner.takeOrder();
    }
    ~Rig() {
        framework.stop();
        framework.haltFwSync();
    }
    sp<TestModel> model(Kyv_Model_e id) {
        // The heap lookup through a query keeps the test on the public contract.
        for (const auto& m : owner.scheduled) {
            if (m->getAlgorithmId() == kyvMlAlgorithmOfModel(id)) return sp<TestModel>(static_cast<TestModel*>(m.get()));
        }
        return nullptr;
    }
    // Loads and configures a model on the framework's own paths, joining the load worker.
    void loadAndConfigure(Kyv_Model_e id, int32_t mode, int32_t periodMs, int32_t priority = -1) {
        const size_t before = owner.completed.size();
        framework.threadedLoadModel(requestOf(id, 0, -1));
        const auto done = owner.waitCompleted(before + 1);
        framework.workerThreadComplete(done.back());
        Kyv_Model_t configure = requestOf(id, mode, periodMs, priority);
        framework.configureModel(configure);
    }
    // One tick; returns the names of the models moved to running, in posting order.
    std::vector<std::string> tick() {
        framework.schedulerTimer();
        std::vector<std::string> moved;
        for (const std::string& line : owner.takeOrder()) {
            if (line != "tick") moved.push_back(line.substr(5));
        }
        return moved;
    }
    // Runs every scheduled model to its end and joins its worker.
    void runScheduled() {
        std::vector<sp<KyvMlModelBase>> models;
        {
            std::lock_guard<std::mutex> lock(owner.mLock);
            models.swap(owner.scheduled);
        }
        for (const auto& m : models) {
            const size_t before = owner.completed.size();
            framework.scheduleModel(m);
            const auto done = owner.waitCompleted(before + 1);
            framework.workerThreadComplete(done.back());
            keep.push_back(m);
        }
    }

    ScopedManualClock clock;
    KyvSimulatedHost host{KyvSimulatedHost::Options{}};
    FakeMlEngine engine;
    RecordingOwner owner;
    TestFramework framework{&engine, &owner};
    std::vector<sp<KyvMlModelBase>> keep;
};

struct PeriodCase {
    const char* what;
    int32_t periodMs;
    int64_t lastRun;  // relative to now; INT64_MIN: never run
    int64_t delay;
    bool due;
};

TEST(KyvMlFrameworkTest, IsPeriodSatisfied_FollowsThePeriodRules) {
    const int64_t never = KyvMlModelBase::kNeverRun;
    const PeriodCase cases[] = {
        {"never run, own period", -1, never, 0, true},
        {"never run with a hold-off set", 100, never, 3000 * kMs, true},
        {"period 0 never runs", 0, never, 0, false},
        {"once: never run", -2, never, 0, true},
        {"once: ran before", -2, -10000 * kMs, 0, false},
        {"own period 100 ms, 100 ms ago", -1, -100 * kMs, 0, false},
        {"own period 100 ms, 101 ms ago", -1, -101 * kMs, 0, true},
        {"500 ms, 500 ms ago", 500, -500 * kMs, 0, false},
        {"500 ms, 501 ms ago", 500, -501 * kMs, 0, true},
        {"hold-off 3 s, exactly 3 s ago", 1, -3000 * kMs, 3000 * kMs, false},
        {"hold-off 3 s, just after", 1, -3000 * kMs - 1, 3000 * kMs, true},
        {"a large period in ms does not overflow 32 bits", 2147483647, -3000 * kMs, 0, false},
    };
    FakeMlEngine engine;
    TestFramework framework(&engine, nullptr);
    for (const PeriodCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto model = sp<TestModel>::make(&framework, KYV_ALGO_ML_INCEPTION, "M", 1, 100 * kMs);
        Kyv_Model_t request = requestOf(KYV_MODEL_IMAGE_CLASSIFICATION, 1, c.periodMs);
        model->configure(request);
        int64_t now = 50'000'000'000LL;
        model->setLastRun(c.lastRun == never ? never : now + c.lastRun);
        model->setSingleExecutionDelay(c.delay);
        EXPECT_EQ(model->isPeriodSatisfied(now), c.due);
    }
}

TEST(KyvMlFrameworkTest, SchedulerTimer_MovesDueModelsInPriorityOrder) {
    Rig rig({paramsOf(KYV_ALGO_ML_INCEPTION, 3), paramsOf(KYV_ALGO_ML_SSD_MOBILENET, 1),
             paramsOf(KYV_ALGO_ML_HANDS, 2), paramsOf(KYV_ALGO_ML_GESTURE, 0)});
    rig.loadAndConfigure(KYV_MODEL_IMAGE_CLASSIFICATION, 1, 200);     // priority 3 (own)
    rig.loadAndConfigure(KYV_MODEL_OBJECT_DETECTION, 1, 200, -1);     // priority 1 (own)
    rig.loadAndConfigure(KYV_MODEL_HAND_DETECTION, 0, 200);           // mode Off: never moved
    rig.framework.threadedLoadModel(requestOf(KYV_MODEL_GESTURE, 0, -1));  // loaded, not configured
    rig.framework.workerThreadComplete(rig.owner.waitCompleted(4).back());

    rig.framework.schedulerTimer();
    const std::vector<std::string> first = rig.owner.takeOrder();
    EXPECT_EQ(first, (std::vector<std::string>{"tick", "schm M49", "schm M48"}));
    EXPECT_TRUE(rig.framework.isModelRunning(KYV_MODEL_IMAGE_CLASSIFICATION));
    rig.runScheduled();
    EXPECT_FALSE(rig.framework.isModelRunning(KYV_MODEL_IMAGE_CLASSIFICATION));

    rig.clock.advanceMs(200);
    EXPECT_TRUE(rig.tick().empty()) << "200 ms is not past the period";
    rig.clock.advanceMs(1);
    EXPECT_EQ(rig.tick(), (std::vector<std::string>{"M49", "M48"}));
    rig.runScheduled();
}

TEST(KyvMlFrameworkTest, SchedulerTimer_WhenNotStarted_EndsTheTickChain) {
    Rig rig({paramsOf(KYV_ALGO_ML_INCEPTION, 3)});
    rig.framework.stop();
    LogCollector errors(ANDROID_LOG_ERROR);
    rig.framework.schedulerTimer();
    EXPECT_TRUE(rig.owner.takeOrder().empty());
    EXPECT_EQ(errors.lines(), std::vector<std::string>{"KyvMlFramework: schedulerTimer: ML framework not started"});
}

TEST(KyvMlFrameworkTest, Runs_PostResultsAndCacheValidOnes) {
    Rig rig({paramsOf(KYV_ALGO_ML_INCEPTION, 1)});
    rig.loadAndConfigure(KYV_MODEL_IMAGE_CLASSIFICATION, 1, -2);
    EXPECT_EQ(rig.tick(), std::vector<std::string>{"M48"});
    rig.runScheduled();
    const std::vector<std::string> callbacks = rig.host.callbacks();
    ASSERT_FALSE(callbacks.empty());
    EXPECT_NE(callbacks.back().find(R"("model":"INCEPTION","version":"","status":0)"), std::string::npos)
            << callbacks.back();
    EXPECT_EQ(rig.framework.getAllModelResults().size(), 1u);
    const auto first = rig.framework.getModelResults(KYV_ALGO_ML_INCEPTION, true);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->results.at(0).label, "run1");
    EXPECT_EQ(rig.framework.getModelResults(KYV_ALGO_ML_INCEPTION, true), nullptr) << "consumed";

    rig.clock.advanceMs(10000);
    EXPECT_TRUE(rig.tick().empty()) << "periodMs -2 runs once per configure";
    Kyv_Model_t again = requestOf(KYV_MODEL_IMAGE_CLASSIFICATION, 1, -2);
    rig.framework.configureModel(again);
    EXPECT_EQ(rig.tick(), std::vector<std::string>{"M48"});
}

// A load's and a run's worker are named by their thread's id: the id their
// begin line prints is the one the worker posts from its own thread, and the
// one its end line prints.
TEST(KyvMlFrameworkTest, Workers_AreNamedByTheirThreadsIdFromBeginToEnd) {
    Rig rig({paramsOf(KYV_ALGO_ML_INCEPTION, 1)});
    test::ScopedDebugMask mask(0, KYV_LOGML_STATE | KYV_LOGML_DETAIL);
    LogCollector log(ANDROID_LOG_DEBUG, "KyvMlFramework");
    rig.loadAndConfigure(KYV_MODEL_IMAGE_CLASSIFICATION, 1, -2);
    ASSERT_EQ(rig.tick(), std::vector<std::string>{"M48"});
    rig.runScheduled();
    std::vector<uint64_t> posted, posters;
    {
        std::lock_guard<std::mutex> lock(rig.owner.mLock);
        posted = rig.owner.completed;
        posters = rig.owner.posters;
    }
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted, posters);
    const auto hex = [](uint64_t id) {
        char text[24];
        std::snprintf(text, sizeof(text), "%llx", static_cast<unsigned long long>(id));
        return std::string(text);
    };
    EXPECT_EQ(log.count("KyvMlFramework: threadedLoadModel: begin thread=0x" + hex(posted[0])), 1u);
    EXPECT_EQ(log.count("KyvMlFramework: threadedExecuteModel: begin thread id=0x" + hex(posted[1])), 1u);
    EXPECT_EQ(log.countContaining("workerThreadComplete: end thread id=0x" + hex(posted[0])), posted[0] == posted[1] ? 2u : 1u);
    EXPECT_EQ(log.countContaining("workerThreadComplete: end thread id=0x" + hex(posted[1])), posted[0] == posted[1] ? 2u : 1u);
}

TEST(KyvMlFrameworkTest, FailedRun_PostsInvalidResultsAndReturnsTheModel) {
    Rig rig({paramsOf(KYV_ALGO_ML_INCEPTION, 1)});
    rig.loadAndConfigure(KYV_MODEL_IMAGE_CLASSIFICATION, 1, 100);
    rig.tick();
    rig.model(KYV_MODEL_IMAGE_CLASSIFICATION)->prepareStatus = KYV_FRAMES_MISSING;
    LogCollector errors(ANDROID_LOG_ERROR);
    rig.runScheduled();
    EXPECT_EQ(errors.lines(),
              std::vector<std::string>{"KyvMlFramework: executeModel: Model prepare failure 16 [M48]"});
    EXPECT_NE(rig.host.callbacks().back().find(R"("status":-1)"), std::string::npos);
    EXPECT_FALSE(rig.framework.isModelRunning(KYV_MODEL_IMAGE_CLASSIFICATION));
    EXPECT_EQ(rig.framework.workerCount(), 0u);
    EXPECT_EQ(rig.framework.getModelResults(KYV_ALGO_ML_INCEPTION, false), nullptr);
}

TEST(KyvMlFrameworkTest, Load_OfARunningModel_AnswersMinusOneWithoutLoading) {
    Rig rig({paramsOf(KYV_ALGO_ML_INCEPTION, 1)});
    rig.loadAndConfigure(KYV_MODEL_IMAGE_CLASSIFICATION, 1, 100);
    EXPECT_NE(rig.host.callbacks().back().find(R"("model":"INCEPTION","version":"01.00.000","status":0)"),
              std::string::npos);
    rig.tick();  // now running
    LogCollector warnings(ANDROID_LOG_WARN);
    rig.framework.threadedLoadModel(requestOf(KYV_MODEL_IMAGE_CLASSIFICATION, 0, -1));
    rig.framework.workerThreadComplete(rig.owner.waitCompleted(2).back());
    EXPECT_NE(rig.host.callbacks().back().find(R"("model":"INCEPTION","version":"","status":-1)"),
              std::string::npos);
    bool warned = false;
    for (const auto& line : warnings.lines()) warned |= line.find("model not found as available: 1") != std::string::npos;
    EXPECT_TRUE(warned);
    rig.runScheduled();
}

// Runs call on a thread of its own and answers whether it returned while
// the load held by gate still waits. The wait is bounded so that a call that
// waits for the load fails the test instead of hanging it: the gate is then
// opened and the call ends.
template <typename Call>
bool returnsWhileLoading(LoadGate& gate, Call call) {
    std::future<void> done = std::async(std::launch::async, call);
    if (done.wait_for(std::chrono::seconds(30)) == std::future_status::ready) return true;
    gate.open();
    return false;
}

TEST(KyvMlFrameworkTest, Load_RequestsDuringALoad_DoNotWaitForItAndApplyAfterItInOrder) {
    Rig rig({paramsOf(KYV_ALGO_ML_INCEPTION, 1), paramsOf(KYV_ALGO_ML_HANDS, 2)});
    const sp<TestModel> model = rig.framework.built.at(0);
    LoadGate gate;
    model->loadGate = &gate;
    rig.framework.threadedLoadModel(requestOf(KYV_MODEL_IMAGE_CLASSIFICATION, 0, -1));
    gate.waitEntered();

    LogCollector problems(ANDROID_LOG_WARN);
    Kyv_Model_t configure = requestOf(KYV_MODEL_IMAGE_CLASSIFICATION, 1, -2);
    EXPECT_TRUE(returnsWhileLoading(gate, [&] { rig.framework.configureModel(configure); })) << "configure waited";
    const Kyv_Model_t unload = requestOf(KYV_MODEL_IMAGE_CLASSIFICATION, 0, -1);
    EXPECT_TRUE(returnsWhileLoading(gate, [&] { rig.framework.unloadModel(unload); })) << "unload waited";
    EXPECT_TRUE(returnsWhileLoading(gate, [&] {
        EXPECT_FALSE(rig.framework.isModelLoaded(KYV_MODEL_IMAGE_CLASSIFICATION));
        EXPECT_TRUE(rig.tick().empty());
    })) << "a query or the tick waited";
    // Another model's requests are taken at once.
    rig.loadAndConfigure(KYV_MODEL_HAND_DETECTION, 1, 100);
    EXPECT_TRUE(rig.framework.isModelConfigured(KYV_MODEL_HAND_DETECTION));
    EXPECT_FALSE(rig.framework.isModelConfigured(KYV_MODEL_IMAGE_CLASSIFICATION)) << "kept for after the load";

    gate.open();
    rig.framework.workerThreadComplete(rig.owner.waitCompleted(2).back());
    EXPECT_EQ(model->takeOps(), (std::vector<std::string>{"load", "configure", "unload"}));
    EXPECT_FALSE(rig.framework.isModelLoaded(KYV_MODEL_IMAGE_CLASSIFICATION));
    for (const std::string& line : problems.lines()) {
        EXPECT_EQ(line, "KyvMlFramework: rectifyConfiguration: missing config") << "the rig has no configuration";
    }
    // The load answered before the requests kept for it were applied.
    bool loadAnswered = false;
    for (const std::string& callback : rig.host.callbacks()) {
        loadAnswered |= callback.find(R"("model":"INCEPTION","version":"01.00.000","status":0)") != std::string::npos;
    }
    EXPECT_TRUE(loadAnswered);
}

TEST(KyvMlFrameworkTest, Load_StopDuringALoad_IsTakenAtOnceAndTheHaltReachesStop) {
    Rig rig({paramsOf(KYV_ALGO_ML_INCEPTION, 1)});
    const sp<TestModel> model = rig.framework.built.at(0);
    LoadGate gate;
    model->loadGate = &gate;
    rig.framework.threadedLoadModel(requestOf(KYV_MODEL_IMAGE_CLASSIFICATION, 0, -1));
    gate.waitEntered();
    Kyv_Model_t configure = requestOf(KYV_MODEL_IMAGE_CLASSIFICATION, 1, 100);
    EXPECT_TRUE(returnsWhileLoading(gate, [&] { rig.framework.configureModel(configure); })) << "configure waited";

    LogCollector errors(ANDROID_LOG_ERROR);
    EXPECT_TRUE(returnsWhileLoading(gate, [&] { rig.framework.stop(); })) << "stop waited";
    EXPECT_EQ(rig.framework.getState(), KyvMlFramework::KYV_ML_STATE_STOP);
    // The halt sees STOP at once (it would give up on the manual clock,
    // which nobody moves here, only after its attempts), then joins the load.
    std::future<void> halt = std::async(std::launch::async, [&] { rig.framework.haltFwSync(); });
    gate.open();
    halt.get();
    EXPECT_TRUE(errors.lines().empty());
    EXPECT_EQ(model->takeOps(), (std::vector<std::string>{"load", "configure", "unload"}));
    EXPECT_EQ(rig.framework.workerCount(), 0u);
    EXPECT_FALSE(rig.framework.isModelLoaded(KYV_MODEL_IMAGE_CLASSIFICATION));
}

// A host that, inside the callback, asks the framework and the model for
// their locks: callbacks posted under either lock would deadlock or fail.
class ReenteringHost : public KyvSimulatedHost {
public:
    ReenteringHost() : KyvSimulatedHost(Options{}) {}
    void onCallback(std::string json) override {
        if (framework != nullptr) loadedSeen.push_back(framework->isModelLoaded(KYV_MODEL_IMAGE_CLASSIFICATION));
        if (model != nullptr) modelFree.push_back(model->modelLockFree());
        KyvSimulatedHost::onCallback(std::move(json));
    }
    KyvMlFramework* framework = nullptr;
    sp<TestModel> model;
    std::vector<bool> loadedSeen;
    std::vector<bool> modelFree;
};

TEST(KyvMlFrameworkTest, Callbacks_ArePostedWithNoFrameworkOrModelLockHeld) {
    ScopedManualClock clock;
    ReenteringHost host;
    FakeMlEngine engine;
    engine.host = &host;
    RecordingOwner owner;
    TestFramework framework(&engine, &owner);
    framework.init();
    framework.prepare({paramsOf(KYV_ALGO_ML_INCEPTION, 1)});
    framework.start();
    host.framework = &framework;
    framework.threadedLoadModel(requestOf(KYV_MODEL_IMAGE_CLASSIFICATION, 0, -1));
    framework.workerThreadComplete(owner.waitCompleted(1).back());
    EXPECT_EQ(host.loadedSeen, std::vector<bool>{true});
    Kyv_Model_t configure = requestOf(KYV_MODEL_IMAGE_CLASSIFICATION, 1, -2);
    framework.configureModel(configure);
    framework.schedulerTimer();
    ASSERT_EQ(owner.scheduled.size(), 1u);
    host.model = sp<TestModel>(static_cast<TestModel*>(owner.scheduled[0].get()));
    framework.scheduleModel(owner.scheduled[0]);
    framework.workerThreadComplete(owner.waitCompleted(2).back());
    EXPECT_EQ(host.modelFree, std::vector<bool>{true});
    host.framework = nullptr;
    host.model.clear();
    framework.stop();
    framework.haltFwSync();
}

TEST(KyvMlFrameworkTest, Halt_JoinsWorkersUnloadsModelsAndStartsNoMore) {
    Rig rig({paramsOf(KYV_ALGO_ML_INCEPTION, 1), paramsOf(KYV_ALGO_ML_HANDS, 2)});
    rig.loadAndConfigure(KYV_MODEL_IMAGE_CLASSIFICATION, 1, 100);
    rig.loadAndConfigure(KYV_MODEL_HAND_DETECTION, 1, 100);
    rig.tick();
    // A schm after stop leaves the model in the running list; the halt takes it back.
    rig.framework.stop();
    for (const auto& m : rig.owner.scheduled) EXPECT_EQ(rig.framework.scheduleModel(m), KYV_OK);
    rig.framework.haltFwSync();
    EXPECT_EQ(rig.framework.workerCount(), 0u);
    EXPECT_FALSE(rig.framework.isModelLoaded(KYV_MODEL_IMAGE_CLASSIFICATION));
    EXPECT_FALSE(rig.framework.isModelLoaded(KYV_MODEL_HAND_DETECTION));
    EXPECT_FALSE(rig.framework.isModelRunning(KYV_MODEL_HAND_DETECTION));

    // Once halting, a load starts no worker and the application hears -1.
    rig.framework.start();
    const size_t callbacks = rig.host.callbacks().size();
    rig.framework.threadedLoadModel(requestOf(KYV_MODEL_IMAGE_CLASSIFICATION, 0, -1));
    EXPECT_EQ(rig.framework.workerCount(), 0u);
    ASSERT_EQ(rig.host.callbacks().size(), callbacks + 1);
    EXPECT_NE(rig.host.callbacks().back().find(R"("status":-1)"), std::string::npos);
    rig.owner.scheduled.clear();
}

// The model-load-complete callbacks the host heard of, one string each.
std::vector<std::string> loadCallbacks(const KyvSimulatedHost& host) {
    std::vector<std::string> loads;
    for (const std::string& callback : host.callbacks()) {
        if (callback.find("model-load-complete") != std::string::npos) loads.push_back(callback);
    }
    return loads;
}

struct StoppedLoadCase {
    const char* what;
    bool halted;  // the halt has begun before the load reaches the framework
    std::vector<std::string> lines;
};

// A load that reaches the framework after its stop, before the halt (its
// worker finds the framework stopped) or once the halt has begun (no worker
// starts), is answered once with -1 and its line.
TEST(KyvMlFrameworkTest, Load_ThatMeetsTheStop_IsAnsweredMinusOneOnce) {
    const StoppedLoadCase cases[] = {
        {"stopped, not halted", false, {"KyvMlFramework: loadModel: ML framework not started"}},
        {"halted", true, {"KyvMlFramework: threadedLoadModel: framework halting, no worker started"}},
    };
    for (const StoppedLoadCase& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig({paramsOf(KYV_ALGO_ML_INCEPTION, 1)});
        rig.framework.stop();
        if (c.halted) rig.framework.haltFwSync();
        LogCollector problems(ANDROID_LOG_WARN);
        rig.framework.threadedLoadModel(requestOf(KYV_MODEL_IMAGE_CLASSIFICATION, 0, -1));
        if (!c.halted) rig.framework.workerThreadComplete(rig.owner.waitCompleted(1).back());
        EXPECT_EQ(rig.framework.workerCount(), 0u);
        EXPECT_EQ(loadCallbacks(rig.host),
                  std::vector<std::string>{
                          R"({"type":"MODEL_LOAD_COMPLETE","data":{"model-load-complete":{"model":"INCEPTION","version":"","status":-1}}})"});
        EXPECT_EQ(problems.lines(), c.lines);
        EXPECT_FALSE(rig.framework.isModelLoaded(KYV_MODEL_IMAGE_CLASSIFICATION));
    }
}

// A framework thread over test models.
class TestFrameworkThread : public KyvMlFrameworkThread {
public:
    explicit TestFrameworkThread(KyvMlEngineIntf* engine) : KyvMlFrameworkThread(engine, 0) {
        replaceFramework(std::make_unique<TestFramework>(engine, this));
    }
    TestFramework& framework() { return static_cast<TestFramework&>(*getFramework()); }
};

// The engine's stop posts the framework's stop, then hands over the model
// requests its event thread still had; the thread stops while a handler
// runs. The requests its stop drops, and a load posted once it has stopped,
// are refused with their lines, and every load is answered once.
TEST(KyvMlFrameworkTest, Thread_RequestsTheStopDrops_AreRefusedAndEveryLoadIsAnsweredOnce) {
    ScopedManualClock clock;
    KyvSimulatedHost host{KyvSimulatedHost::Options{}};
    FakeMlEngine engine;
    engine.host = &host;
    auto thread = sp<TestFrameworkThread>::make(&engine);
    TestFramework& framework = thread->framework();
    // Started before the thread: its first tick is refused, so no tick runs.
    framework.init();
    framework.prepare({paramsOf(KYV_ALGO_ML_INCEPTION, 1), paramsOf(KYV_ALGO_ML_HANDS, 2)});
    framework.start();
    ASSERT_EQ(thread->init(), 0);
    LoadGate gate;
    framework.built.at(0)->configureGate = &gate;
    ASSERT_EQ(thread->postConfigureModel(requestOf(KYV_MODEL_IMAGE_CLASSIFICATION, 1, 100)), 0);
    gate.waitEntered();

    LogCollector errors(ANDROID_LOG_ERROR);
    ASSERT_EQ(thread->postStopProcess(), 0);
    ASSERT_EQ(thread->postLoadModel(requestOf(KYV_MODEL_IMAGE_CLASSIFICATION, 0, -1)), 0);
    ASSERT_EQ(thread->postLoadModel(requestOf(KYV_MODEL_HAND_DETECTION, 0, -1)), 0);
    ASSERT_EQ(thread->postConfigureModel(requestOf(KYV_MODEL_HAND_DETECTION, 1, 100)), 0);
    ASSERT_EQ(thread->postUnloadModel(requestOf(KYV_MODEL_HAND_DETECTION, 0, -1)), 0);
    // The stop has begun (the thread no longer runs) before the handler ends:
    // everything behind it is dropped.
    std::thread stopper([&] { thread->deinit(); });
    while (thread->isRunning()) std::this_thread::yield();
    gate.open();
    stopper.join();
    EXPECT_NE(thread->postLoadModel(requestOf(KYV_MODEL_GESTURE, 0, -1)), 0);

    EXPECT_EQ(errors.lines(), (std::vector<std::string>{"KyvMlFramework: loadModel: ML framework not started",
                                                        "KyvMlFramework: loadModel: ML framework not started",
                                                        "KyvMlFramework: configureModel: ML framework not started",
                                                        "KyvMlFramework: unloadModel: ML framework not started",
                                                        "KyvMlFramework: loadModel: ML framework not started"}));
    std::vector<std::string> loads = loadCallbacks(host);
    ASSERT_EQ(loads.size(), 3u);
    const char* models[] = {"INCEPTION", "HANDSSSD", "GESTURE_MV1"};
    for (size_t i = 0; i < loads.size(); ++i) {
        EXPECT_NE(loads[i].find(std::string(R"("model":")") + models[i] + R"(","version":"","status":-1)"),
                  std::string::npos)
                << loads[i];
    }
    EXPECT_FALSE(framework.isModelLoaded(KYV_MODEL_HAND_DETECTION));
    // The stop's message went with the queue: the framework is stopped here.
    framework.stop();
    thread->haltThreadSync();
    EXPECT_EQ(framework.workerCount(), 0u);
}

struct HaltCase {
    const char* what;
    int32_t processStatus;  // what the run answers once the cancel reached it
    std::vector<std::string> errors;
};

// The halt does not wait for a run in flight to come to its end: it cancels
// it (one line), the run's worker ends, and nothing of that run reaches the
// host or the results cache, whatever the run answered.
TEST(KyvMlFrameworkTest, Halt_WhileARunIsInFlight_CancelsItAndNothingOfItIsDelivered) {
    const HaltCase cases[] = {
        {"the run ends at the cancel", KYV_CANCELED, {}},
        {"the run completes all the same", KYV_OK, {}},
        {"the run fails on its own", KYV_INVALID_OPERATION,
         {"KyvMlFramework: executeModel: Model process failure 2 [M48]"}},
    };
    for (const HaltCase& c : cases) {
        SCOPED_TRACE(c.what);
        test::ScopedDebugMask mask(0, KYV_LOGML_STATE);
        Rig rig({paramsOf(KYV_ALGO_ML_INCEPTION, 1)});
        rig.loadAndConfigure(KYV_MODEL_IMAGE_CLASSIFICATION, 1, 100);
        ASSERT_EQ(rig.tick(), std::vector<std::string>{"M48"});
        const sp<TestModel> model = rig.framework.built.at(0);
        LoadGate gate;
        model->runGate = &gate;
        model->processStatus = c.processStatus;
        const size_t callbacks = rig.host.callbacks().size();
        rig.framework.scheduleModel(rig.owner.scheduled.at(0));
        gate.waitEntered();

        rig.framework.stop();
        LogCollector logs(ANDROID_LOG_DEBUG);
        // Only the cancel lets the run out of its gate: the halt returning is
        // the run having ended.
        rig.framework.haltFwSync();
        std::vector<std::string> errors;
        size_t cancelled = 0;
        for (const LogCollector::Entry& line : logs.entries()) {
            if (line.priority >= ANDROID_LOG_ERROR) errors.push_back(line.tag + ": " + line.message);
            if (line.tag == "KyvMlFramework" && line.message == "haltFwSync: cancel running Model=M48(48)") {
                ++cancelled;
            }
        }
        EXPECT_EQ(model->cancels.load(), 1);
        EXPECT_EQ(rig.framework.workerCount(), 0u);
        EXPECT_EQ(rig.host.callbacks().size(), callbacks) << "nothing of the run was posted";
        EXPECT_EQ(rig.framework.getModelResults(KYV_ALGO_ML_INCEPTION, false), nullptr);
        EXPECT_FALSE(rig.framework.isModelLoaded(KYV_MODEL_IMAGE_CLASSIFICATION)) << "force-unloaded";
        EXPECT_EQ(errors, c.errors);
        EXPECT_EQ(cancelled, 1u);
        rig.owner.scheduled.clear();
    }
}

// A run started from the machine-learning thread's background priority is
// raised to the halting thread's priority before the cancel reaches it, so
// its way to the next layer boundary does not crawl beside a busy processor.
TEST(KyvMlFrameworkTest, Halt_RaisesARunInFlightToTheHaltingThreadsPriority) {
    const int32_t halting = androidGetThreadPriority(0);
    if (halting >= 19 || !test::mayRaisePriority(19, halting)) {
        GTEST_SKIP() << "this process may not raise a thread's priority";
    }

    Rig rig({paramsOf(KYV_ALGO_ML_INCEPTION, 1)});
    rig.loadAndConfigure(KYV_MODEL_IMAGE_CLASSIFICATION, 1, 100);
    ASSERT_EQ(rig.tick(), std::vector<std::string>{"M48"});
    const sp<TestModel> model = rig.framework.built.at(0);
    LoadGate gate;
    model->runGate = &gate;
    // The worker inherits the background priority of the thread starting it.
    std::thread mlThread([&] {
        androidSetThreadPriority(0, 19);
        rig.framework.scheduleModel(rig.owner.scheduled.at(0));
    });
    mlThread.join();
    gate.waitEntered();
    rig.framework.stop();
    rig.framework.haltFwSync();
    EXPECT_EQ(model->priorityAtCancel.load(), halting);
    rig.owner.scheduled.clear();
}

TEST(KyvMlFrameworkTest, Halt_WithoutStop_GivesUpAfterItsAttemptsAndTheDestructorJoins) {
    ScopedManualClock clock;
    FakeMlEngine engine;
    RecordingOwner owner;
    auto framework = std::make_unique<TestFramework>(&engine, &owner);
    framework->init();
    framework->prepare({paramsOf(KYV_ALGO_ML_INCEPTION, 1)});
    framework->start();
    std::atomic<bool> done{false};
    std::thread halter([&] {
        framework->haltFwSync();
        done = true;
    });
    // The halt waits on the process clock: move it until the halt returns.
    LogCollector errors(ANDROID_LOG_ERROR);
    while (!done) clock.advanceMs(5);
    halter.join();
    EXPECT_EQ(errors.lines(), std::vector<std::string>{
                                      "KyvMlFramework: haltFwSync: Did not reach STOP state: state=3, attempts=2000"});
    EXPECT_TRUE(framework->isModelEnabled(KYV_MODEL_IMAGE_CLASSIFICATION));
    framework.reset();
}

TEST(KyvMlFrameworkTest, Rpc_JobsQueueOldestFirstAndWaitsEndWithStatusOrTimeout) {
    Rig rig({paramsOf(KYV_ALGO_ML_INCEPTION, 1)});
    auto [request, first] = KyvMlUtils::buildRpcJob(KYV_MODEL_IMAGE_CLASSIFICATION, {}, {}, {});
    EXPECT_EQ(request.toString(), "{model=INCEPTION,mode=1,periodMs=-2,priority=3,performance=2,parameters=}");
    auto second = KyvMlUtils::buildRpcJob(KYV_MODEL_IMAGE_CLASSIFICATION, {}, {}, {}).second;
    rig.framework.rpcModel(request, first);
    rig.framework.rpcModel(request, second);
    EXPECT_TRUE(rig.framework.isModelConfigured(KYV_MODEL_IMAGE_CLASSIFICATION));
    EXPECT_EQ(rig.framework.getAlgorithmJob(KYV_ALGO_ML_INCEPTION).get(), first.get());
    EXPECT_EQ(rig.framework.getAlgorithmJob(KYV_ALGO_ML_INCEPTION).get(), second.get());
    EXPECT_EQ(rig.framework.getAlgorithmJob(KYV_ALGO_ML_INCEPTION), nullptr);

    first->complete(42);
    EXPECT_EQ(KyvMlUtils::waitRpcJob(first), 42);
    std::atomic<bool> done{false};
    int32_t waited = 0;
    std::thread waiter([&] {
        waited = KyvMlUtils::waitRpcJob(second);
        done = true;
    });
    while (!done) rig.clock.advanceMs(1000);
    waiter.join();
    EXPECT_EQ(waited, KYV_RESERVE_CACHE_FAILED);

    rig.framework.stop();
    LogCollector errors(ANDROID_LOG_ERROR);
    rig.framework.rpcModel(request, first);
    EXPECT_EQ(errors.lines(), std::vector<std::string>{"KyvMlFramework: rpcModel: ML framework not started"});
}

TEST(KyvMlFrameworkTest, Thread_DropsUnknownCodesAndUnknownWorkersAndReleasesDroppedRequests) {
    FakeMlEngine engine;
    auto thread = sp<KyvMlFrameworkThread>::make(&engine, 0);
    // Not started: posts fail and the request's text goes with the message.
    Kyv_Model_t request = requestOf(KYV_MODEL_GESTURE, 0, -1);
    request.parameters = std::string(4096, 'p');
    EXPECT_NE(thread->postLoadModel(request), 0);
    ASSERT_EQ(thread->init(), 0);
    LogCollector warnings(ANDROID_LOG_WARN);
    thread->onMessageReceived(sp<KyvMessage>::make(KyvFourCC("zzzz"), thread));
    auto complete = sp<KyvMessage>::make(KyvMlFrameworkThread::kWhatWorkerComplete, thread);
    complete->setInt64("threadId", 77);
    thread->onMessageReceived(complete);
    EXPECT_EQ(warnings.lines(),
              std::vector<std::string>{"KyvMlFramework: workerThreadComplete: unable to find threadId"});
    LogCollector errors(ANDROID_LOG_ERROR);
    EXPECT_FALSE(thread->isModelEnabled(KYV_MODEL_GESTURE));
    EXPECT_EQ(errors.lines(), std::vector<std::string>{"KyvMlFramework: isModelEnabled: model not found: 4"});
    // A request posted and dropped by the stop still frees its text.
    EXPECT_EQ(thread->postLoadModel(request), 0);
    thread->deinit();
    // The looper may have taken the load before the stop: its worker is
    // joined by the halt, as the engine stops the thread, so none outlives
    // the test.
    thread->getFramework()->stop();
    thread->haltThreadSync();
    EXPECT_EQ(thread->getFramework()->workerCount(), 0u);
}

// A framework thread whose worker, posting its end, holds a strong reference
// to it (as the post itself does) until the test has dropped its own, then
// drops it there: the thread object is destroyed on that worker.
class ReleasedOnWorkerThread : public KyvMlFrameworkThread {
public:
    struct Latches {
        std::promise<void> posting;
        std::promise<void> released;
        const std::shared_future<void> releasedSeen = released.get_future().share();
        std::promise<bool> destroyedHere;
    };
    ReleasedOnWorkerThread(KyvMlEngineIntf* engine, Latches& latches)
        : KyvMlFrameworkThread(engine, 0), mLatches(latches) {}
    int postWorkerThreadComplete(uint64_t workerId) override {
        Latches& latches = mLatches;  // this object goes below
        sp<KyvMlFrameworkThread> held(this);
        const wp<KyvMlFrameworkThread> watch(held);
        latches.posting.set_value();
        latches.releasedSeen.wait();
        const int status = KyvMlFrameworkThread::postWorkerThreadComplete(workerId);
        held.clear();
        latches.destroyedHere.set_value(watch.promote() == nullptr);
        return status;
    }

private:
    Latches& mLatches;
};

TEST(KyvMlFrameworkTest, Thread_ReleasedWhileAWorkerPostsItsEnd_IsDestroyedOnThatWorkerWhichIsStillJoined) {
    FakeMlEngine engine;
    ReleasedOnWorkerThread::Latches latches;
    auto thread = sp<ReleasedOnWorkerThread>::make(&engine, latches);
    ASSERT_EQ(thread->init(), 0);
    // Not started: the load's worker fails at once and posts its end.
    ASSERT_EQ(thread->postLoadModel(requestOf(KYV_MODEL_GESTURE, 0, -1)), 0);
    latches.posting.get_future().wait();
    thread->deinit();
    thread.clear();
    latches.released.set_value();
    EXPECT_TRUE(latches.destroyedHere.get_future().get());
    // The worker the destructor ran on cannot join itself; it must still be
    // joined (a thread left unjoined is what the thread checker reports).
    KyvJoinableThread::joinOrphans();
}

}  // namespace
}  // namespace kyv
