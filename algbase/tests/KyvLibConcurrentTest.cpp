// Concurrent first use of a library container loads the library once (process-wide state: own executable).
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "KyvLibLoader.h"
#include "KyvTestMergeWrapper.h"

namespace kyv {
namespace {

std::atomic<int> gLoaderRuns{0};
std::mutex gGateLock;
std::condition_variable gGateCond;
bool gLoaderEntered = false;
bool gLoaderReleased = false;

// Loads the test module, but first waits until the test lets it finish, so
// that the other threads arrive while the first load is under way.
int32_t slowLoader(KyvTestMergeFunctionTable_t* table) {
    ++gLoaderRuns;
    {
        std::unique_lock<std::mutex> lock(gGateLock);
        gLoaderEntered = true;
        gGateCond.notify_all();
        gGateCond.wait(lock, [] { return gLoaderReleased; });
    }
    void* handle = KyvLibLoader::openLibrary("KyvConcurrentLib", "slowLoader", KYV_TEST_MERGE_PLUGIN);
    if (handle == nullptr) return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    return KyvLibLoader::loadSymbol("KyvConcurrentLib", "slowLoader", handle, "makeKyvTestMergeWrapper",
                                    table->makeKyvTestMergeWrapper)
                   ? KyvLibLoader::KYV_LIB_LOAD_OK
                   : KyvLibLoader::KYV_LIB_LOAD_FAILED;
}

using SlowLib = KyvLibLoader::KyvLibContainer<KyvTestMergeFunctionTable_t, &slowLoader>;

TEST(KyvLibConcurrentTest, Get_WhenManyThreadsAskFirst_LoadsOnceAndAllShareTheTable) {
    constexpr int kThreads = 8;
    std::vector<KyvTestMergeFunctionTable_t*> tables(kThreads, nullptr);
    std::vector<std::thread> threads;
    threads.emplace_back([&] { tables[0] = SlowLib::get(); });
    {
        std::unique_lock<std::mutex> lock(gGateLock);
        gGateCond.wait(lock, [] { return gLoaderEntered; });
    }
    for (int i = 1; i < kThreads; ++i) threads.emplace_back([&tables, i] { tables[i] = SlowLib::get(); });
    {
        std::lock_guard<std::mutex> lock(gGateLock);
        gLoaderReleased = true;
        gGateCond.notify_all();
    }
    for (auto& t : threads) t.join();

    EXPECT_EQ(gLoaderRuns.load(), 1);
    ASSERT_NE(tables[0], nullptr);
    EXPECT_NE(tables[0]->makeKyvTestMergeWrapper, nullptr);
    for (int i = 1; i < kThreads; ++i) EXPECT_EQ(tables[i], tables[0]) << "thread " << i;
}

}  // namespace
}  // namespace kyv
