// Tests of the caching front and its thread: passes into the simulated host's cache directory, refused and failed passes, the wait, stops, frames cached as a request collects them.
#include "KyvCacheFrames.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KyvCaptureTestSupport.h"
#include "KyvEngine.h"
#include "KyvFrameData.h"
#include "KyvInstanceIdentifierBase.h"
#include "KyvSimulatedHost.h"
#include "KyvStatus.h"
#include "KyvScopedTestDir.h"
#include "KyvTestFrames.h"
#include "Kyv_request_t.h"

namespace kyv {
namespace {

constexpr int64_t kLongWaitNs = 60LL * 1000 * 1000 * 1000;  // only a broken pass makes a test wait

std::vector<uint8_t> lumaOf(const sp<KyvPixelFrameData>& frame) {
    const sp<KyvAdvBuffer> luma = frame->getLumaBuffer();
    return std::vector<uint8_t>(luma->getData(), luma->getData() + luma->getSize());
}

// A record of camera "0" whose luma bytes tell the record apart.
sp<KyvFrameData_t> record(int index) {
    const int64_t ts = 1000 + index;
    auto frame = sp<KyvFrameData_t>::make("0");
    frame->mTimestamp.store(ts);
    sp<KyvPixelFrameData> full = test::makeNv12Frame(24, 8, 24, [index](int32_t x, int32_t y, bool chroma) {
        return static_cast<uint8_t>(chroma ? 128 : index * 40 + x + y);
    });
    full->setCameraId("0");
    full->setTimestamp(ts);
    frame->mFullFrames.set("0", full);
    return frame;
}

// The result a pass reported, for the test thread.
class CallbackProbe {
public:
    KyvCacheThread::Callback callback() {
        return [this](bool cached) {
            std::lock_guard<std::mutex> lock(mLock);
            mResults.push_back(cached);
        };
    }
    std::vector<bool> results() {
        std::lock_guard<std::mutex> lock(mLock);
        return mResults;
    }

private:
    std::mutex mLock;
    std::vector<bool> mResults;
};

class KyvCacheFramesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mHost.isValid());
        for (int i = 0; i < 3; ++i) mRecords.push_back(record(i));
    }
    std::string cacheDir() { return mEngine.getCacheDir(); }

    KyvSimulatedHost mHost{KyvSimulatedHost::Options{}};
    KyvEngine mEngine{&mHost};
    std::shared_ptr<KyvInstanceIdentifierBase> mIdentifier =
            std::make_shared<KyvInstanceIdentifierBase>("sm", "1", 0x50000, 1, 3);
    std::vector<sp<KyvFrameData_t>> mRecords;
};

TEST_F(KyvCacheFramesTest, StartCache_ThenUnCacheFrames_MovesThePixelsThroughTheCacheDirectory) {
    KyvCacheFrames front(&mEngine);
    CallbackProbe probe;
    std::vector<std::vector<uint8_t>> pixels;
    for (const auto& r : mRecords) pixels.push_back(lumaOf(r->getFullFrame("0")));

    ASSERT_EQ(front.startCache(mRecords, mIdentifier, probe.callback()), KYV_OK);
    EXPECT_EQ(front.getThread()->waitForCacheFrames(mRecords, kLongWaitNs), KYV_OK);

    EXPECT_EQ(probe.results(), std::vector<bool>{true});
    const std::vector<std::string> files = test::listDirectory(cacheDir());
    EXPECT_EQ(files.size(), mRecords.size());
    for (const std::string& name : files) EXPECT_EQ(name.rfind(mIdentifier->toString() + "_0_", 0), 0u) << name;
    for (const auto& r : mRecords) {
        EXPECT_EQ(r->getFullFrame("0")->getCacheState(), KYV_CACHE_STATE_CACHED);
        EXPECT_FALSE(r->getFullFrame("0")->hasBuffers());
    }

    EXPECT_EQ(front.unCacheFrames(mRecords, mIdentifier), KYV_OK);
    EXPECT_TRUE(test::listDirectory(cacheDir()).empty());
    for (size_t i = 0; i < mRecords.size(); ++i) EXPECT_EQ(lumaOf(mRecords[i]->getFullFrame("0")), pixels[i]) << i;
}

// The callback runs while the pass still counts as running: a second start
// then is refused, and one after the pass ended is taken.
TEST_F(KyvCacheFramesTest, StartCache_WhileAPassRuns_RefusesAndAcceptsOnceItEnded) {
    KyvCacheFrames front(&mEngine);
    std::mutex lock;
    std::condition_variable changed;
    bool inCallback = false;
    bool release = false;
    ASSERT_EQ(front.startCache({mRecords[0]}, mIdentifier,
                               [&](bool) {
                                   std::unique_lock<std::mutex> guard(lock);
                                   inCallback = true;
                                   changed.notify_all();
                                   changed.wait(guard, [&] { return release; });
                               }),
              KYV_OK);
    {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return inCallback; });
    }
    EXPECT_TRUE(front.getThread()->isBusy());
    EXPECT_EQ(front.startCache({mRecords[1]}, mIdentifier, nullptr), KYV_FAILED);
    {
        std::lock_guard<std::mutex> guard(lock);
        release = true;
        changed.notify_all();
    }
    EXPECT_EQ(front.getThread()->waitForCacheFrames({}, kLongWaitNs), KYV_OK);
    EXPECT_EQ(front.startCache({mRecords[1]}, mIdentifier, nullptr), KYV_OK);
    EXPECT_EQ(front.getThread()->waitForCacheFrames({}, kLongWaitNs), KYV_OK);
    EXPECT_EQ(mRecords[1]->getFullFrame("0")->getCacheState(), KYV_CACHE_STATE_CACHED);
    EXPECT_EQ(mRecords[2]->getFullFrame("0")->getCacheState(), KYV_CACHE_STATE_NONE);
}

// A pass that cannot write a record (its file name is taken) or has no
// engine reports false, and leaves every record with its buffers and no
// file of its own behind; the wait then answers KYV_FAILED, as before any pass.
TEST_F(KyvCacheFramesTest, StartCache_WhenThePassFails_ReportsFalseAndLeavesTheRecordsAsTheyWere) {
    struct Case {
        const char* what;
        bool withEngine;
    };
    const Case cases[] = {{"second record's file taken", true}, {"no engine", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KyvCacheFrames front(c.withEngine ? &mEngine : nullptr);
        EXPECT_EQ(front.getThread()->waitForCacheFrames({}, 0), KYV_FAILED);  // nothing started yet
        const std::string blocker = cacheDir() + "/" + mIdentifier->toString() + "_0_1001_0.kyvframe";
        std::ofstream(blocker) << "taken";
        CallbackProbe probe;
        std::vector<sp<KyvPixelFrameData>> before;
        for (const auto& r : mRecords) before.push_back(r->getFullFrame("0"));

        ASSERT_EQ(front.startCache(mRecords, mIdentifier, probe.callback()), KYV_OK);
        EXPECT_EQ(front.getThread()->waitForCacheFrames(mRecords, kLongWaitNs), KYV_FAILED);

        EXPECT_EQ(probe.results(), std::vector<bool>{false});
        EXPECT_FALSE(front.getThread()->isCached());
        EXPECT_EQ(test::listDirectory(cacheDir()), std::vector<std::string>{blocker.substr(blocker.rfind('/') + 1)});
        for (size_t i = 0; i < mRecords.size(); ++i) {
            const sp<KyvPixelFrameData> frame = mRecords[i]->getFullFrame("0");
            ASSERT_NE(frame, nullptr) << i;
            EXPECT_TRUE(frame->hasBuffers()) << i;
            EXPECT_NE(frame->getCacheState(), KYV_CACHE_STATE_CACHING) << i;
            EXPECT_NE(frame->getCacheState(), KYV_CACHE_STATE_CACHED) << i;
            EXPECT_EQ(lumaOf(frame), lumaOf(before[i])) << i;
        }
        std::remove(blocker.c_str());
    }
}

// A thread whose start fails as the system may fail it.
class UnstartableCacheThread : public KyvCacheThread {
public:
    using KyvCacheThread::KyvCacheThread;

protected:
    int runThread(const std::string&) override { return -EAGAIN; }
};

TEST_F(KyvCacheFramesTest, Start_WhenTheThreadCannotStart_RefusesAndStaysIdle) {
    auto thread = sp<UnstartableCacheThread>::make(&mEngine);
    CallbackProbe probe;
    EXPECT_EQ(thread->start(mRecords, mIdentifier, probe.callback()), KYV_FAILED);
    EXPECT_FALSE(thread->isBusy());
    EXPECT_EQ(thread->waitForCacheFrames({}, 0), KYV_FAILED);
    EXPECT_EQ(thread->start(mRecords, mIdentifier, probe.callback()), KYV_FAILED);  // not "already started"
    EXPECT_TRUE(probe.results().empty());
    for (const auto& r : mRecords) EXPECT_EQ(r->getFullFrame("0")->getCacheState(), KYV_CACHE_STATE_NONE);
}

// A stop asked before the next record ends the pass there: nothing is
// written and the records lose their caching mark.
TEST_F(KyvCacheFramesTest, CacheFrames_WhenStopped_WritesNothingAndUnmarksTheRecords) {
    auto thread = sp<KyvCacheThread>::make(&mEngine);
    for (const auto& r : mRecords) r->markCachePending(true);
    thread->stop();

    EXPECT_EQ(thread->cacheFrames(mRecords, mIdentifier), KYV_CANCELED);

    EXPECT_TRUE(test::listDirectory(cacheDir()).empty());
    for (const auto& r : mRecords) {
        EXPECT_EQ(r->getFullFrame("0")->getCacheState(), KYV_CACHE_STATE_NONE);
        EXPECT_TRUE(r->getFullFrame("0")->hasBuffers());
    }
}

// A front that goes while its pass runs waits for the pass, which leaves no
// file behind whether it had finished or was stopped.
TEST_F(KyvCacheFramesTest, Destructor_WhileAPassRuns_LeavesNoFileOnceTheRecordsGo) {
    for (int i = 3; i < 12; ++i) mRecords.push_back(record(i));
    {
        KyvCacheFrames front(&mEngine);
        ASSERT_EQ(front.startCache(mRecords, mIdentifier, nullptr), KYV_OK);
    }
    for (const auto& r : mRecords) EXPECT_NE(r->getFullFrame("0")->getCacheState(), KYV_CACHE_STATE_CACHING);
    mRecords.clear();
    EXPECT_TRUE(test::listDirectory(cacheDir()).empty());
}

TEST_F(KyvCacheFramesTest, UnCacheFrames_WhenAFileIsLost_ReturnsTheFailureAndLeavesLaterRecordsCached) {
    KyvCacheFrames front(&mEngine);
    ASSERT_EQ(front.startCache(mRecords, mIdentifier, nullptr), KYV_OK);
    ASSERT_EQ(front.getThread()->waitForCacheFrames(mRecords, kLongWaitNs), KYV_OK);
    ASSERT_EQ(std::remove(mRecords[1]->getFullFrame("0")->getCacheFilePath().c_str()), 0);

    EXPECT_EQ(front.unCacheFrames(mRecords, mIdentifier), -ENOENT);
    EXPECT_EQ(mRecords[0]->getFullFrame("0")->getCacheState(), KYV_CACHE_STATE_RESTORED);
    EXPECT_EQ(mRecords[2]->getFullFrame("0")->getCacheState(), KYV_CACHE_STATE_CACHED);
}


// A test state machine whose streaming cache the test sets.
class StreamingStateMachine : public test::TestStateMachine {
public:
    StreamingStateMachine(KyvSequence* sequence, Kyv_BgProcessTarget_e target, bool streaming)
        : TestStateMachine(1, sequence, true, target) {
        setStreamingCacheEnabled(streaming);
    }
};

// Only a state machine bound for a busy background thread with the
// streaming cache has a collected frame cached at once, by a front it keeps;
// a record with an empty full-frame entry is then refused.
TEST_F(KyvCacheFramesTest, AddFrameToRequest_ByTargetStreamingAndLoad_CachesOnlyStreamedBackgroundFrames) {
    struct Case {
        const char* what;
        Kyv_BgProcessTarget_e target;
        bool streaming;
        bool busy;
        bool cached;
    };
    const Case cases[] = {
            {"background, streaming, busy", KYV_BG_PROCESS_BG_THREAD, true, true, true},
            {"service, streaming, busy", KYV_BG_PROCESS_BG_SERVICE, true, true, true},
            {"foreground", KYV_BG_PROCESS_NORMAL, true, true, false},
            {"no streaming cache", KYV_BG_PROCESS_BG_THREAD, false, true, false},
            {"threads not busy", KYV_BG_PROCESS_BG_THREAD, true, false, false},
    };
    test::FakeCaptureManager manager;
    manager.engine = &mEngine;
    Kyv_sequenceParams_t params;
    params.jobId = 0x60000;
    auto sequence = sp<KyvSequence>::make(&manager, params, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        manager.bgProcessingRequired.store(c.busy);
        auto sm = sp<StreamingStateMachine>::make(sequence.get(), c.target, c.streaming);
        auto request = sp<Kyv_request_t>::make();
        request->valid = true;
        request->numFrame = 1;
        const sp<KyvFrameData_t> ringRecord = record(0);
        const sp<KyvPixelFrameData> ringFrame = ringRecord->getFullFrame("0");

        request->addFrameToRequest(ringRecord, sm);
        request->addFrameToRequest(ringRecord, sm);  // the same timestamp again: ignored

        ASSERT_EQ(request->frames.size(), 1u);
        EXPECT_TRUE(request->completed);
        EXPECT_EQ(ringRecord->getFullFrame("0").get(), ringFrame.get());  // the ring's record is not touched
        const auto fronts = sm->core().getCacheFramesList();
        ASSERT_EQ(fronts.size(), c.cached ? 1u : 0u);
        if (c.cached) {
            EXPECT_EQ(fronts[0]->getThread()->waitForCacheFrames({}, kLongWaitNs), KYV_OK);
        }
        const sp<KyvPixelFrameData> held = request->frames[0]->getFullFrame("0");
        EXPECT_EQ(held->getCacheState(), c.cached ? KYV_CACHE_STATE_CACHED : KYV_CACHE_STATE_NONE);

        if (c.cached) {
            const sp<KyvFrameData_t> empty = record(1);
            empty->mFullFrames.set("1", nullptr);
            request->addFrameToRequest(empty, sm);
            EXPECT_EQ(request->frames.size(), 1u);
            EXPECT_EQ(sm->core().getCacheFramesList().size(), 1u);
        }
    }
}

TEST_F(KyvCacheFramesTest, DirtyCandidates_WhenSetThenCleared_MarksEveryFullFrameOfTheInstance) {
    KyvCacheThread::dirtyCandidates(mRecords, 3, true);
    for (const auto& r : mRecords) EXPECT_TRUE(r->isDirty(3));
    EXPECT_FALSE(mRecords[0]->isDirty(4));
    KyvCacheThread::dirtyCandidates(mRecords, 3, false);
    for (const auto& r : mRecords) EXPECT_FALSE(r->isDirty(3));
}

}  // namespace
}  // namespace kyv
