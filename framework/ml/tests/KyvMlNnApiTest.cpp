// Tests of the runtime binding: the registry and the binding's use of the runtime's entry points (a table of fakes).
#include "KyvMlNnApiSnpe.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KyvLogCollector.h"
#include "KyvStatus.h"
#include "android/log.h"

namespace kyv {
namespace {

using test::LogCollector;

// What the fake runtime answers and what it saw.
struct FakeRuntime {
    static inline bool loadSucceeds = true;
    // Any status other than 0 makes the binding's execute return false. KYV_INVALID_OPERATION also
    // brings an error line, KYV_CANCELED does not.
    static inline int32_t executeStatus = 0;
    static inline bool hasResults = true;
    static inline std::atomic<int> loads{0};
    static inline std::atomic<int> unloads{0};
    // Networks alive now: a successful load adds one, unload takes one away. reset() leaves this
    // count alone, so a handle leaked by one test still shows in a later test's check for 0.
    static inline std::atomic<int> handles{0};
    static inline std::string lastType;
    static inline std::vector<void*> cancelled;  // the handles cancel was called with

    static void* load(const char*, const char*, const char*, const char* type, std::vector<std::string>,
                      std::vector<unsigned long>, int, int, bool, int, bool) {
        // Counted before loadSucceeds is looked at, so a refused load raises loads but not
        // handles.
        ++loads;
        lastType = type;
        if (!loadSucceeds) return nullptr;
        ++handles;
        // A heap int gives each live network its own non-null address. unload must delete it as an
        // int, and exactly once.
        return new int(7);
    }
    static void setLogging(void*, bool) {}
    static int32_t execute(void*, std::vector<sp<KyvAdvBuffer>>, std::vector<sp<KyvAdvBuffer>>, int, int, int, int,
                           int, const std::vector<std::string>&, float) {
        return executeStatus;
    }
    // Makes a new record on each call and keeps no pointer to it, so the receiver has to free it.
    // The binding hands it on as a shared_ptr.
    static Kyv_Model_Results_t* getResults(void*) {
        if (!hasResults) return nullptr;
        auto* record = new Kyv_Model_Results_t();
        Kyv_Model_Results_t::Kyv_Model_Result_t entry;
        entry.label = "7";
        entry.score = 0.75f;
        record->results.push_back(entry);
        return record;
    }
    // Records the address only and frees nothing; a later unload may leave it dangling, so tests
    // compare these pointers but do not read through them.
    static void cancel(void* handle) { cancelled.push_back(handle); }
    static void unload(void* handle) {
        ++unloads;
        --handles;
        delete static_cast<int*>(handle);
    }
    // The members are static and outlive a test, so a test using the fake calls this first, before
    // it sets any answer of its own.
    static void reset() {
        loadSucceeds = true;
        executeStatus = 0;
        hasResults = true;
        loads = 0;
        unloads = 0;
        cancelled.clear();
    }
    // Tests hold the returned table in a local declared before the binding. Locals are destroyed
    // in reverse order, so the table is still there when the binding's destructor releases its
    // network.
    static KyvMlNnApiSnpeWrapperFuncTable_t table() {
        KyvMlNnApiSnpeWrapperFuncTable_t t;
        t.load = &FakeRuntime::load;
        t.setLogging = &FakeRuntime::setLogging;
        t.execute = &FakeRuntime::execute;
        t.getResults = &FakeRuntime::getResults;
        t.unload = &FakeRuntime::unload;
        t.cancel = &FakeRuntime::cancel;
        return t;
    }
};

// The paths need not exist: the fake reads nothing but the type, "classifier".
bool loadNetwork(KyvMlNnApiBase& binding) {
    return binding.load("/m/model.dlc", "/m/labels.txt", "", "classifier", {"predictions_1/Softmax"}, {299, 299, 3}, 0,
                        4, false, KYV_ML_BUF_STRATEGY_DEFAULT, false);
}

// Empty buffer lists are enough, since the fake's execute ignores its arguments and answers
// executeStatus.
bool run(KyvMlNnApiBase& binding) {
    return binding.execute({}, {}, 299, 299, 0, 0, 299, {"predictions_1/Softmax:0"}, 0.5f);
}

TEST(KyvMlNnApiTest, CreateUnique_AnswersOnlyTheRegisteredInterfaceAndVersion) {
    // The first row is the registered pair. The second changes only the version, the others only
    // the interface, ending with the bare number 9.
    const struct {
        KyvMlModelExecApi_e api;
        const char* version;
        bool exists;
    } cases[] = {{KYV_ML_EXEC_API_SNPE, "1.25.1", true},
                 {KYV_ML_EXEC_API_SNPE, "1.40", false},
                 {KYV_ML_EXEC_API_ANDROID, "1.25.1", false},
                 {KYV_ML_EXEC_API_UNKNOWN, "1.25.1", false},
                 {static_cast<KyvMlModelExecApi_e>(9), "1.25.1", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.api) + c.version);
        const std::unique_ptr<KyvMlNnApiBase> binding = KyvMlNnApiBase::create_unique(c.api, c.version);
        EXPECT_EQ(binding != nullptr, c.exists);
        if (binding != nullptr) {
            EXPECT_EQ(binding->getVersion(), "1.25.1");
            EXPECT_FALSE(binding->isLoaded());
        }
    }
}

TEST(KyvMlNnApiTest, Load_ReportsANetworkThatDidNotLoad) {
    FakeRuntime::reset();
    const KyvMlNnApiSnpeWrapperFuncTable_t table = FakeRuntime::table();
    KyvMlNnApiSnpe binding(&table);
    FakeRuntime::loadSucceeds = false;
    EXPECT_FALSE(loadNetwork(binding));
    EXPECT_FALSE(binding.isLoaded());
    // Created after the failed load, so the exact comparison below concerns the run alone.
    LogCollector errors(ANDROID_LOG_ERROR);
    EXPECT_FALSE(run(binding));
    EXPECT_EQ(errors.lines(), std::vector<std::string>{
                                      "KyvMlNnApiBase: isDlLibraryValid_locked: NN library snpe, version 1.25.1, "
                                      "not in memory"});
    EXPECT_EQ(binding.getResults(), nullptr);
}

TEST(KyvMlNnApiTest, Execute_AnswersTheRuntimesStatusAndResultsAreTakenOver) {
    FakeRuntime::reset();
    const KyvMlNnApiSnpeWrapperFuncTable_t table = FakeRuntime::table();
    {
        // The inner scope ends the binding before the handle count is checked.
        KyvMlNnApiSnpe binding(&table);
        ASSERT_TRUE(loadNetwork(binding));
        EXPECT_EQ(FakeRuntime::lastType, "classifier");
        EXPECT_TRUE(run(binding));
        const std::shared_ptr<Kyv_Model_Results_t> results = binding.getResults();
        ASSERT_NE(results, nullptr);
        EXPECT_EQ(results->results.at(0).label, "7");

        FakeRuntime::executeStatus = KYV_INVALID_OPERATION;
        LogCollector errors(ANDROID_LOG_ERROR);
        EXPECT_FALSE(run(binding));
        EXPECT_EQ(errors.lines(),
                  std::vector<std::string>{"KyvMlNnApiSnpe: execute: runtime execution failure: 2"});
        FakeRuntime::hasResults = false;
        EXPECT_EQ(binding.getResults(), nullptr);

        // Loading again releases the network held before.
        ASSERT_TRUE(loadNetwork(binding));
        // The second load released the first handle, making 1; the explicit unload makes 2, and
        // the repeated one must leave it there.
        EXPECT_EQ(FakeRuntime::unloads.load(), 1);
        binding.unload();
        binding.unload();
        EXPECT_EQ(FakeRuntime::unloads.load(), 2) << "a second unload does nothing";
        {
            // executeStatus is still KYV_INVALID_OPERATION here, so a run that reached the runtime
            // would log a failure. Silence shows it was stopped earlier.
            LogCollector quiet(ANDROID_LOG_WARN);
            EXPECT_FALSE(run(binding));
            EXPECT_TRUE(quiet.lines().empty()) << "a run after unload is refused without an error line";
        }
        ASSERT_TRUE(loadNetwork(binding));
        FakeRuntime::executeStatus = 0;
        EXPECT_TRUE(run(binding)) << "a network loaded again runs";
    }
    // Three loads made three handles: one went on replacement, one on unload, and the last in the
    // destructor.
    EXPECT_EQ(FakeRuntime::handles.load(), 0) << "the binding releases its network when it goes";
}

// A cancel reaches the runtime with the network loaded now, and only while
// one is loaded; a runtime that cannot cancel is not asked. A cancelled run
// is refused without a line: the wrapper reports it.
TEST(KyvMlNnApiTest, Cancel_ReachesOnlyTheLoadedNetwork_AndACancelledRunIsNoFailure) {
    FakeRuntime::reset();
    const KyvMlNnApiSnpeWrapperFuncTable_t table = FakeRuntime::table();
    KyvMlNnApiSnpe binding(&table);
    binding.cancel();
    EXPECT_TRUE(FakeRuntime::cancelled.empty()) << "no network yet";
    ASSERT_TRUE(loadNetwork(binding));
    ASSERT_TRUE(loadNetwork(binding)) << "the second network replaces the first";
    binding.cancel();
    ASSERT_EQ(FakeRuntime::cancelled.size(), 1u);
    EXPECT_NE(FakeRuntime::cancelled[0], nullptr);
    FakeRuntime::executeStatus = KYV_CANCELED;
    // Listens at every priority under the tag that an execution failure is logged with, so an
    // empty list shows that KYV_CANCELED skips that line.
    LogCollector lines(ANDROID_LOG_VERBOSE, "KyvMlNnApiSnpe");
    EXPECT_FALSE(run(binding));
    EXPECT_TRUE(lines.lines().empty());
    binding.unload();
    binding.cancel();
    EXPECT_EQ(FakeRuntime::cancelled.size(), 1u) << "the network was released";

    // A separate table, so clearing its cancel entry does not touch the one the first binding
    // uses.
    KyvMlNnApiSnpeWrapperFuncTable_t without = FakeRuntime::table();
    without.cancel = nullptr;
    KyvMlNnApiSnpe older(&without);
    ASSERT_TRUE(loadNetwork(older));
    older.cancel();
    EXPECT_EQ(FakeRuntime::cancelled.size(), 1u);
}

// Without the runtime library (not on this test's library path) a binding
// on the process's table loads nothing, and a run is refused for want of a
// network before the library is looked for.
TEST(KyvMlNnApiTest, WithoutTheRuntimeLibrary_LoadIsRefusedAndRunsFindNoNetwork) {
    // Checked first because the refusals expected below hold only when the library cannot be
    // found.
    ASSERT_EQ(KyvMlNnApiSnpe::libraryTable(), nullptr) << "the runtime library is on this test's library path";
    KyvMlNnApiSnpe binding;
    LogCollector errors(ANDROID_LOG_ERROR);
    EXPECT_FALSE(loadNetwork(binding));
    EXPECT_EQ(errors.takeMessages(), std::vector<std::string>{"load: unable to access SNPE wrapper"});
    EXPECT_FALSE(run(binding));
    EXPECT_EQ(errors.takeMessages(),
              std::vector<std::string>{"isDlLibraryValid_locked: NN library snpe, version 1.25.1, not in memory"});
    // No messages are taken between this call and the comparison after setLogging, so the two
    // calls together may log just one error line.
    EXPECT_EQ(binding.getResults(), nullptr);
    // Returns nothing that the test checks; the error line is the evidence that the call was
    // refused.
    binding.setLogging(true);
    EXPECT_EQ(errors.takeMessages(),
              std::vector<std::string>{"isDlLibraryValid_locked: NN library snpe, version 1.25.1, not in memory"});
}

}  // namespace
}  // namespace kyv
