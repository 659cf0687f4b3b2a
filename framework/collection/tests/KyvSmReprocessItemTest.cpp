// Tests of KyvSmReprocessItem: reprocessed ring entries offered to a waiting state machine's reprocess filters.
#include "KyvSmReprocessItem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "KyvReprocessTestSupport.h"
#include "KyvSequence.h"
#include "KyvStatus.h"

namespace kyv {
namespace {

using Entry = KyvRingBufferThread::Kyv_ringBuffer_entry_t;

// Gives the entry and its full frame the same timestamp, so a test can later tell from a stored
// frame's own timestamp which entry it came from. The request is marked as reprocess, while the
// result is left as empty metadata.
std::shared_ptr<Entry> reprocessedEntry(int64_t ts) {
    auto entry = std::make_shared<Entry>();
    entry->cameraId = "0";
    entry->timestamp = ts;
    entry->fullFrame = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, 0, KYV_COLOR_SPACE_NV12, 0, 16, 16, 16);
    entry->fullFrame->setTimestamp(ts);
    entry->request = std::make_shared<KyvCameraMetadata>();
    entry->request->setReprocess(true);
    entry->result = std::make_shared<KyvCameraMetadata>();
    return entry;
}

class KyvSmReprocessItemTest : public ::testing::Test {
protected:
    // A filter of the state machine with one request for frames of camera "0".
    std::shared_ptr<KyvReprocessFilterBase> addFilter(unsigned frames, std::list<int64_t> timestamps) {
        // The filter gets raw pointers to the fixture's state machine and engine.
        auto filter = std::make_shared<KyvReprocessFilterBase>(mSm.get(), &mEngine, 1);
        auto request = filter->constructSimpleRequest("0", false, 0, frames, false, 0, false, 0);
        // An empty list lets the request take a frame of whatever timestamp; a filled one ties it
        // to those values. It is set before the filter reaches the state machine, because another
        // thread may read the list from then on.
        request->timestamps = std::move(timestamps);
        filter->addReprocess(request);
        mSm->core().addReprocessFilter(filter);
        return filter;
    }
    // The item is bound to the state machine held by mSm at this moment, so a test that replaces
    // mSm must do so before calling this. The callback counts completions and checks that it is
    // handed that same state machine.
    KyvSmReprocessItem makeItem() {
        return KyvSmReprocessItem(mSm, [this](const sp<KyvStateMachineBase>& sm) {
            EXPECT_EQ(sm.get(), mSm.get());
            ++mCompleted;
        });
    }

    // Declaration order matters from here on: the engine points to the host, the sequence to the
    // manager and the state machine to the sequence. Members are built in this order and destroyed
    // in reverse, so each target outlives its user.
    test::RecordingReprocessHost mHost;
    test::FakeReprocessEngine mEngine{&mHost, nullptr};
    test::FakeCaptureManager mManager;
    sp<KyvSequence> mSequence = sp<KyvSequence>::make(&mManager, Kyv_sequenceParams_t{}, 0);
    sp<test::FeatureStateMachine> mSm = sp<test::FeatureStateMachine>::make(KYV_CAPTURE_DEPTH_RENDER, 1,
                                                                            mSequence.get());
    int mCompleted = 0;
};

TEST_F(KyvSmReprocessItemTest, OfferReprocessEntry_FillsMatchingRequestsUntilEveryFilterIsComplete) {
    auto expected = addFilter(1, {10});
    auto any = addFilter(2, {});
    KyvSmReprocessItem item = makeItem();

    // Starts as the opposite of the expected answer, so the check proves that the call writes it.
    bool done = true;
    // Timestamp 10 suits both filters: the first is complete with 1 of 1 frames, the second holds
    // 1 of 2, so the item is not done.
    EXPECT_EQ(item.offerReprocessEntry("0", reprocessedEntry(10), done), 0);
    EXPECT_FALSE(done);
    EXPECT_EQ(mCompleted, 0);
    EXPECT_TRUE(expected->checkReprocessFiltersCompleted());
    EXPECT_EQ(any->getAllFrames().size(), 1u);

    // Timestamp 20 is not in the first filter's list but fills the second to 2 of 2, which
    // completes the item and fires the callback once.
    EXPECT_EQ(item.offerReprocessEntry("0", reprocessedEntry(20), done), 0);
    EXPECT_TRUE(done);
    EXPECT_EQ(mCompleted, 1);
    EXPECT_EQ(expected->getAllFrames().size(), 1u);  // complete filters take nothing more
    ASSERT_EQ(any->getAllFrames().size(), 2u);
    EXPECT_EQ(any->getAllFrames()[1].fullFrame->getTimestamp(), 20);
}

TEST_F(KyvSmReprocessItemTest, OfferReprocessEntry_ByStateMachine_CompletesAtOnceWhenCancelledOrWithoutFilters) {
    struct Case {
        const char* what;
        bool cancelled;
        bool withFilter;
    };
    for (const Case c : {Case{"cancelled", true, true}, Case{"no reprocess filters", false, false}}) {
        // A fresh state machine for each case keeps the cancel state and filter of the previous
        // one from leaking in.
        mSm = sp<test::FeatureStateMachine>::make(KYV_CAPTURE_DEPTH_RENDER, 1, mSequence.get());
        mCompleted = 0;
        std::shared_ptr<KyvReprocessFilterBase> filter = c.withFilter ? addFilter(1, {}) : nullptr;
        if (c.cancelled) mSm->setCancelState();
        KyvSmReprocessItem item = makeItem();

        bool done = false;
        EXPECT_EQ(item.offerReprocessEntry("0", reprocessedEntry(10), done), 0) << c.what;
        EXPECT_TRUE(done) << c.what;
        EXPECT_EQ(mCompleted, 1) << c.what;
        if (filter) {
            // The filter would have accepted timestamp 10, so its emptiness shows that
            // cancellation ended the wait before a frame was stored.
            EXPECT_TRUE(filter->areReprocessFiltersFramesEmpty()) << c.what;
        }
    }
}

TEST_F(KyvSmReprocessItemTest, OfferReprocessEntry_WithoutEntry_AnswersInvalidAndKeepsWaiting) {
    addFilter(1, {});
    KyvSmReprocessItem item = makeItem();
    bool done = true;
    // The filter still lacks its frame, so a missing entry must be reported as an error without
    // ending the wait or firing the callback.
    EXPECT_EQ(item.offerReprocessEntry("0", nullptr, done), KYV_ERR_INVALID);
    EXPECT_FALSE(done);
    EXPECT_EQ(mCompleted, 0);
    EXPECT_EQ(item.processReprocessWithFrameData("0", nullptr, reprocessedEntry(1)), KYV_ERR_INVALID);
}

TEST_F(KyvSmReprocessItemTest, IsReprocessExpectedTimeStamp_AnswersForTheListedTimestamps) {
    KyvSmReprocessItem item = makeItem();
    // The item is created before the filters are added, and its answers change with them: it looks
    // at the state machine's current filters and not at a copy taken on construction.
    EXPECT_FALSE(item.isReprocessExpectedTimeStamp(10));
    addFilter(2, {10, 30});
    // A request without timestamps accepts any frame but expects no particular one, so 20 is still
    // answered with false below.
    addFilter(1, {});
    EXPECT_TRUE(item.isReprocessExpectedTimeStamp(10));
    EXPECT_TRUE(item.isReprocessExpectedTimeStamp(30));
    EXPECT_FALSE(item.isReprocessExpectedTimeStamp(20));
    mSm->core().clearReprocessFilters();
    EXPECT_FALSE(item.isReprocessExpectedTimeStamp(10));
}

TEST_F(KyvSmReprocessItemTest, IsReprocessExpectedTimeStamp_WhileTheStateMachineReplacesItsFilters_ReadsWholeLists) {
    KyvSmReprocessItem item = makeItem();
    std::atomic<bool> stop{false};
    // The answer is ignored because it depends on whether a filter is present at that instant; the
    // loop exists to overlap reads with the changes below. The lambda refers to locals, so the
    // thread must be joined before they go, and nothing in between may return early.
    std::thread ring([&] {
        while (!stop.load()) item.isReprocessExpectedTimeStamp(10);
    });
    for (int i = 0; i < 200; ++i) {
        addFilter(1, {10});
        mSm->core().clearReprocessFilters();
    }
    stop = true;
    ring.join();
    // The last round ended with a clear and the reader has stopped, so the answer is now fixed.
    EXPECT_FALSE(item.isReprocessExpectedTimeStamp(10));
}

}  // namespace
}  // namespace kyv
