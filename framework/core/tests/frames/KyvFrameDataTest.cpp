// Tests of the frame record and its handle: the processed-events mask across threads, copies, full-frame release, the frame cache and the record's log line.
#include "KyvFrameData.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "KyvCameraTags.h"
#include "KyvCollectionTestSupport.h"
#include "KyvDebugGlobals.h"
#include "KyvLogCollector.h"
#include "KyvScopedDebugMask.h"
#include "KyvScopedTestDir.h"
#include "KyvTestFrames.h"

namespace kyv {
namespace {

using test::LogCollector;
using test::makeFrame;
using test::makeResult;

// Readers used to see 0 whenever a writer held the mask's lock; bits set
// before the race must stay visible and no writer's update may be lost.
TEST(KyvFrameDataTest, ProcessedEvents_WhenWritersAndReadersRace_NoReadMissesStableBitsAndNoUpdateIsLost) {
    sp<KyvFrameData> frame = sp<KyvFrameData>::make("0");
    // Set before any thread starts. The writers below work on bits 0x100 to 0x2000, so a reader
    // that misses this value has seen a mask that was never stored.
    frame->setProcessedEvents(KYV_FRAME_COMPLETE_KEY);
    constexpr int kWriters = 6;
    constexpr int kRounds = 20000;
    std::atomic<bool> go{false};
    std::atomic<int> badReads{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([&, w] {
            // One bit per writer: w = 0 gives 0x100 and w = 5 gives 0x2000. The six together make
            // the 0x3F00 of the last check, so a change to kWriters must change that number too.
            const uint32_t bit = 0x100u << w;
            // Threads wait here until all of them exist; without the gate the first writers could
            // finish before the last thread is created, and nothing would race.
            while (!go.load()) {
            }
            for (int i = 0; i < kRounds; ++i) {
                frame->setProcessedEvents(bit);
                // The last round (i = 19999) skips the reset, so each writer ends with its bit
                // set. If another thread's update overwrote that last set, the bit is missing from
                // the final mask.
                if (i + 1 < kRounds) frame->resetProcessedEvents(bit);
            }
        });
    }
    for (int r = 0; r < 2; ++r) {
        threads.emplace_back([&] {
            while (!go.load()) {
            }
            for (int i = 0; i < kRounds; ++i) {
                // The whole key is compared, so a mask that holds just a part of it counts as a
                // bad read as well.
                if ((frame->getProcessedEvents() & KYV_FRAME_COMPLETE_KEY) != KYV_FRAME_COMPLETE_KEY) ++badReads;
            }
        });
    }
    go.store(true);
    for (auto& t : threads) t.join();
    EXPECT_EQ(badReads.load(), 0);
    EXPECT_EQ(frame->getProcessedEvents(), KYV_FRAME_COMPLETE_KEY | 0x3F00u);
}

// A claim sets the bit and tells the caller whether it was the one to do so. A count of 2 would
// mean that testing and setting are two separate steps; 0 would mean that work guarded by the
// claim is never done. One race may not overlap at all, hence the 50 rounds.
TEST(KyvFrameDataTest, ClaimProcessedEvents_WhenManyThreadsClaimOneBit_ExactlyOneWins) {
    for (int round = 0; round < 50; ++round) {
        // Each round needs a fresh record: once a bit is claimed, later claims of it fail, and a
        // reused record would give no winner from the second round on.
        sp<KyvFrameData> frame = sp<KyvFrameData>::make("0");
        std::atomic<int> winners{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i) {
            threads.emplace_back([&] {
                if (frame->claimProcessedEvents(KYV_FRAME_EVENT_LT_STATS)) ++winners;
            });
        }
        for (auto& t : threads) t.join();
        // Checked after the joins, so the early return of a failed ASSERT leaves no thread running
        // with references to this round's locals.
        ASSERT_EQ(winners.load(), 1);
    }
}

TEST(KyvFrameDataTest, ProcessedEvents_WhenHandleHoldsNoRecord_ReadsZeroAndIgnoresChanges) {
    // The handle is built around a null record pointer. Setting bits through it must do nothing,
    // reading gives 0, and a claim must fail, so a caller does not start once-only work for a
    // record that is not there.
    sp<KyvFrameData> empty = sp<KyvFrameData>::make(sp<KyvFrameData_t>());
    empty->setProcessedEvents(0x1);
    EXPECT_EQ(empty->getProcessedEvents(), 0u);
    EXPECT_FALSE(empty->claimProcessedEvents(0x1));
}

TEST(KyvFrameDataTest, CopyConstructor_WhenCopied_SharesFramesAndAnalysisButOwnsItsMaps) {
    sp<KyvFrameData_t> source = sp<KyvFrameData_t>::make("0");
    source->mTimestamp.store(1000);
    source->mProcessedEvents.store(0xC);
    source->mAnalysisData = sp<Kyv_Analysis_t>::make();
    sp<KyvPixelFrameData> full = makeFrame("", 1000, 1, KYV_STREAM_TYPE_COLOR);
    source->mFullFrames.set("0", full);
    source->mCaptureResults.set("0", makeResult(1000));

    // The copy constructor copies the timestamp and the mask by value, while the frames and the
    // analysis data stay the same objects behind new references.
    sp<KyvFrameData_t> copy = sp<KyvFrameData_t>::make(*source);
    EXPECT_EQ(copy->mTimestamp.load(), 1000);
    EXPECT_EQ(copy->mProcessedEvents.load(), 0xCu);
    EXPECT_EQ(copy->getFullFrame("0").get(), full.get());

    // Written through the copy and read through the source: 77 on both sides shows one shared
    // analysis object, so a change made through either record is seen by both.
    copy->mAnalysisData->mFrameScore.store(77);
    EXPECT_EQ(source->mAnalysisData->mFrameScore.load(), 77);

    // Adding "1" to the copy and then emptying its full frames must leave the source with "0" and
    // without "1". That holds only if the copy has its own map and releasing drops references, not
    // the frames themselves.
    copy->mFullFrames.set("1", makeFrame("", 1001, 1, KYV_STREAM_TYPE_AUX));
    copy->releaseFullFrameRefs();
    EXPECT_FALSE(source->mFullFrames.contains("1"));
    EXPECT_EQ(source->getFullFrame("0").get(), full.get());
}

TEST(KyvFrameDataTest, ReleaseFullFrameRefs_WhenRecordHasPreviewAndMetadata_KeepsThem) {
    sp<KyvFrameData_t> record = sp<KyvFrameData_t>::make("0");
    sp<KyvPixelFrameData> preview = makeFrame("", 1000, 1, KYV_STREAM_TYPE_COLOR);
    // A weak pointer does not keep the frame alive. The strong one ends with the inner block,
    // which leaves the record as the holder, so a failed promote() later proves that the record
    // let go of the frame.
    wp<KyvPixelFrameData> full;
    {
        sp<KyvPixelFrameData> frame = makeFrame("", 1000, 1, KYV_STREAM_TYPE_COLOR);
        // The record's dirty answer for 7 comes from its full frames: it is true while this frame
        // is in the map and false after the release, although the preview and the metadata remain.
        frame->setDirty(true, 7);
        record->mFullFrames.set("0", frame);
        full = frame;
    }
    // Returns true because the record has no preview yet. The test needs this one stored, as it
    // later looks for the same pointer.
    ASSERT_TRUE(record->setPreviewFrameIfAbsent(preview));
    record->mCaptureResults.set("0", makeResult(1000));
    EXPECT_TRUE(record->isDirty(7));

    record->releaseFullFrameRefs();
    EXPECT_FALSE(full.promote());
    EXPECT_FALSE(record->isDirty(7));
    EXPECT_EQ(record->getPreviewFrame().get(), preview.get());
    EXPECT_TRUE(record->getCaptureResult("0"));
}

// ---- Frame cache

std::vector<uint8_t> lumaOf(const sp<KyvPixelFrameData>& frame) {
    // Call this for a frame that holds its luma buffer. The bytes are copied out, so the result
    // can be compared later with the luma of another frame object.
    const sp<KyvAdvBuffer> luma = frame->getLumaBuffer();
    return std::vector<uint8_t>(luma->getData(), luma->getData() + luma->getSize());
}

// A record with a patterned frame of camera "0" shared with the ring's
// record, and a frame of camera "1" that holds no buffers (already cached).
struct CacheFixture {
    // Declared first on purpose: members are built in order and destroyed in reverse, so the
    // directory exists before the constructor writes into it and outlives the frames whose files
    // it holds.
    test::ScopedTestDir dir;
    sp<KyvFrameData_t> ring = sp<KyvFrameData_t>::make("0");
    sp<KyvFrameData_t> record;
    sp<KyvPixelFrameData> shared;
    sp<KyvPixelFrameData> noBuffers;

    CacheFixture() {
        // Luma depends on both x and y, so shifted rows or columns show up in a comparison; x =
        // 10, y = 2 gives 76, and a sum above 255 wraps, so 272 is stored as 16. Chroma is a flat
        // 128.
        shared = test::makeNv12Frame(33, 17, 40, [](int32_t x, int32_t y, bool chroma) {
            return static_cast<uint8_t>(chroma ? 128 : x * 7 + y * 3);
        });
        shared->setCameraId("0");
        shared->setTimestamp(5000);
        ring->mTimestamp.store(5000);
        ring->mFullFrames.set("0", shared);
        // Copied after "0" is in the ring's map, so both records refer to the same frame object.
        // Frame "1" is added afterwards and is known to the copy alone.
        record = sp<KyvFrameData_t>::make(*ring);
        sp<KyvPixelFrameData> other = test::makeFlatFrame(9);
        other->setCameraId("1");
        noBuffers = KyvPixelFrameData::cacheBuffers(other, dir.path(), "other");
        record->mFullFrames.set("1", noBuffers);
    }
};

TEST(KyvFrameDataTest, CacheBuffers_ThenUncache_KeepsOnlyFramesWithBuffersAndRestoresTheirPixels) {
    CacheFixture f;
    ASSERT_FALSE(f.dir.path().empty());
    const std::vector<uint8_t> luma = lumaOf(f.shared);

    // Marking puts a different frame object, in the CACHING state, into this record's map. The
    // shared frame must not be marked itself, because the ring's record still uses it. Frame "1"
    // has no buffers to write and keeps its object.
    f.record->markCachePending(true);
    const sp<KyvPixelFrameData> pending = f.record->getFullFrame("0");
    EXPECT_EQ(pending->getCacheState(), KYV_CACHE_STATE_CACHING);
    EXPECT_EQ(f.ring->getFullFrame("0").get(), f.shared.get());  // the ring's record is not touched
    EXPECT_EQ(f.shared->getCacheState(), KYV_CACHE_STATE_NONE);
    EXPECT_EQ(f.record->getFullFrame("1").get(), f.noBuffers.get());

    // False means success here; the failing passes in the tests below expect true.
    EXPECT_FALSE(f.record->cacheBuffers(f.dir.path(), "job_1"));
    const sp<KyvPixelFrameData> cached = f.record->getFullFrame("0");
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(cached->getCacheState(), KYV_CACHE_STATE_CACHED);
    EXPECT_FALSE(cached->hasBuffers());
    // A frame that came into the pass without buffers is dropped from the record instead of being
    // written a second time.
    EXPECT_FALSE(f.record->mFullFrames.contains("1"));
    // rfind with position 0 tests for a prefix. The file name is built from the job name, the
    // camera id and the timestamp: "job_1", "0" and 5000 give "job_1_0_5000_", with a further part
    // after it.
    EXPECT_EQ(cached->getCacheFilePath().rfind(f.dir.path() + "/job_1_0_5000_", 0), 0u) << cached->getCacheFilePath();

    // Unlike cacheBuffers, this returns a number: 0 for success, or a negative errno value when a
    // file cannot be read back.
    EXPECT_EQ(f.record->uncacheBuffers(), 0);
    EXPECT_EQ(f.record->getFullFrame("0").get(), cached.get());  // the same object holds its buffers again
    EXPECT_EQ(cached->getCacheState(), KYV_CACHE_STATE_RESTORED);
    EXPECT_EQ(lumaOf(cached), luma);
    EXPECT_EQ(f.record->uncacheBuffers(), 0);  // nothing left to read
}

// A frame that cannot be written (its file name is taken) leaves the record
// with every frame it had, unmarked, and no file of the pass behind, whatever
// the order in which the frames were written.
TEST(KyvFrameDataTest, CacheBuffers_WhenAFrameCannotBeWritten_RestoresEveryFrameAndLeavesNoFile) {
    CacheFixture f;
    ASSERT_FALSE(f.dir.path().empty());
    sp<KyvPixelFrameData> second = test::makeFlatFrame(40);
    second->setCameraId("2");
    second->setTimestamp(5000);
    f.record->mFullFrames.set("2", second);
    // Both references to the frame without buffers are dropped, because a pass removes such a
    // frame and this test expects to find every frame again.
    f.noBuffers.clear();
    f.record->mFullFrames.erase("1");
    // Listed after the fixture's changes and before the blocker is made, so the two listings may
    // differ by the blocker alone.
    const std::vector<std::string> before = test::listDirectory(f.dir.path());
    // This is the name the pass will choose for camera "2" at timestamp 5000, so writing that
    // frame fails while the one of camera "0" can still be written.
    const std::string blocker = f.dir.file("job_1_2_5000_0.kyvframe");
    std::ofstream(blocker) << "taken";
    f.record->markCachePending(true);
    // The marked objects are held here so that they can be compared by pointer after the failed
    // pass; equal contents in a new object would not be enough.
    const sp<KyvPixelFrameData> pendingFirst = f.record->getFullFrame("0");
    const sp<KyvPixelFrameData> pendingSecond = f.record->getFullFrame("2");

    EXPECT_TRUE(f.record->cacheBuffers(f.dir.path(), "job_1"));

    EXPECT_EQ(f.record->getFullFrame("0").get(), pendingFirst.get());
    EXPECT_EQ(f.record->getFullFrame("2").get(), pendingSecond.get());
    for (const sp<KyvPixelFrameData>& frame : {pendingFirst, pendingSecond}) {
        // The failed pass must also undo the CACHING mark, otherwise the frames would look as if a
        // write were still under way.
        EXPECT_EQ(frame->getCacheState(), KYV_CACHE_STATE_NONE);
        EXPECT_TRUE(frame->hasBuffers());
    }
    std::vector<std::string> after = test::listDirectory(f.dir.path());
    // If "0" was written before "2" failed, its file must have been deleted again.
    EXPECT_EQ(after.size(), before.size() + 1) << "only the blocker is new";
    std::remove(blocker.c_str());
}

TEST(KyvFrameDataTest, UncacheBuffers_WhenACacheFileIsLost_ReturnsTheFailure) {
    CacheFixture f;
    ASSERT_FALSE(f.dir.path().empty());
    ASSERT_FALSE(f.record->cacheBuffers(f.dir.path(), "job_2"));
    // The file is deleted behind the record's back; the frame still carries its path and learns of
    // the loss when it tries to read.
    ASSERT_EQ(std::remove(f.record->getFullFrame("0")->getCacheFilePath().c_str()), 0);
    EXPECT_EQ(f.record->uncacheBuffers(), -ENOENT);
    // After the failure the frame stays in the record as CACHED. RESTORED would claim buffers that
    // were never read.
    EXPECT_EQ(f.record->getFullFrame("0")->getCacheState(), KYV_CACHE_STATE_CACHED);
}

// Caching a record's frames writes its lines under the frame cache's tag:
// the detail lines with mask 0x8000 only, the failures always.
TEST(KyvFrameDataTest, CacheAndUncache_LogUnderTheFrameCacheTag) {
    struct Case {
        const char* name;
        uint32_t mask;
        bool loseFile;
        std::vector<std::string> expected;
    };
    // The -2 in the last case is -ENOENT, the value uncacheBuffers returns for a lost file. With
    // the mask at 0 the failure line must appear alone, without the detail lines.
    const std::vector<Case> cases = {
            {"quiet pass", 0, false, {}},
            {"detail pass", KYV_LOGDD_FRAME_RECORDS, false,
             {"KyvCacheFrames: cacheBuffers: ts=5000 frameId=0", "KyvCacheFrames: uncacheBuffers: ts=5000 frameId=0"}},
            {"lost file, quiet", 0, true, {"KyvCacheFrames: uncacheBuffers: [0] failure uncaching frame, -2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CacheFixture f;
        ASSERT_FALSE(f.dir.path().empty());
        test::ScopedDebugMask mask(c.mask);
        // Created after the fixture, whose constructor caches a frame of its own; those lines must
        // not be among the collected ones.
        LogCollector log(ANDROID_LOG_DEBUG);
        ASSERT_FALSE(f.record->cacheBuffers(f.dir.path(), "job_3"));
        if (c.loseFile) {
            ASSERT_EQ(std::remove(f.record->getFullFrame("0")->getCacheFilePath().c_str()), 0);
        }
        f.record->uncacheBuffers();
        std::vector<std::string> lines;
        // The name uncacheBuffers contains "cacheBuffers", so one search finds the lines of both
        // directions. The order is kept, as the lists are compared whole.
        for (const std::string& line : log.lines()) {
            // The base library's pixel frames write their own lines.
            if (line.rfind("KyvPixelFrameData", 0) != 0 && line.find("cacheBuffers") != std::string::npos) {
                lines.push_back(line);
            }
        }
        EXPECT_EQ(lines, c.expected);
    }
    // A frame that cannot be written.
    CacheFixture f;
    ASSERT_FALSE(f.dir.path().empty());
    // The blocker takes the file name of frame "0", the one frame of this record that still has
    // buffers to write.
    const std::string blocker = f.dir.file("job_4_0_5000_0.kyvframe");
    std::ofstream(blocker) << "taken";
    LogCollector log(ANDROID_LOG_ERROR);
    EXPECT_TRUE(f.record->cacheBuffers(f.dir.path(), "job_4"));
    EXPECT_EQ(log.count("KyvCacheFrames: cacheBuffers: failure caching full frame ts=5000 frameId=0"), 1u);
    // The record's own tag must stay silent, so that one failure is reported once and under the
    // cache's tag. "KyvPixelFrameData:" does not contain the text searched for.
    EXPECT_EQ(log.countContaining("KyvFrameData:"), 0u);
    std::remove(blocker.c_str());
}

TEST(KyvFrameDataTest, DEBUG_logFaceInfo_LogsThePrefixAndTheFacesOfEachCaptureResult) {
    sp<KyvFrameData> frame = sp<KyvFrameData>::make("0");
    const sp<KyvFrameData_t>& record = frame->getData();
    record->mTimestamp.store(1000000000);
    std::shared_ptr<KyvCameraMetadata> withFaces = makeResult(1000000000);
    withFaces->update<uint8_t>(ANDROID_STATISTICS_FACE_SCORES, {90, 40});
    withFaces->update<int32_t>(ANDROID_STATISTICS_FACE_IDS, {7, 8});
    withFaces->update<int32_t>(ANDROID_STATISTICS_FACE_RECTANGLES, {1, 2, 30, 40});  // the second face has none
    record->mCaptureResults.set("0", withFaces);
    record->mCaptureResults.set("2", makeResult(1002000000));
    // The preview is 1 ms older than the record, so the log shows whether each time is taken from
    // the right place.
    sp<KyvPixelFrameData> preview = makeFrame("", 999000000, 1, KYV_STREAM_TYPE_COLOR);
    record->setPreviewFrameIfAbsent(preview);

    LogCollector log;
    record->DEBUG_logFaceInfo();

    // The prefix is expected twice because each of the two capture results gets its own, including
    // the result without faces.
    EXPECT_EQ(log.countContaining("key-ts=1000000000 p-ts=999000000 "), 2u);
    EXPECT_EQ(log.countContaining("DEBUG_logFaceInfo: faces=2"), 1u);
    EXPECT_EQ(log.countContaining("DEBUG_logFaceInfo: faces=0"), 1u);
    EXPECT_EQ(log.countContaining("face[0] score=90 id=7 rect=[1,2,30,40]"), 1u);
    // Scores and ids cover two faces but the rectangles cover one. The second face must still be
    // logged with its score and id, with no read beyond the four rectangle values.
    EXPECT_EQ(log.countContaining("face[1] score=40 id=8"), 1u);
}

// A tag of -1 stands for an untagged record; logged is the expected outcome for the pair of tag
// and onlyTagged.
struct LogCase {
    const char* name;
    int32_t tag;
    bool onlyTagged;
    bool logged;
};

class KyvFrameDataLogTest : public ::testing::TestWithParam<LogCase> {};

TEST_P(KyvFrameDataLogTest, DEBUG_logInfo_WhenRecordIsTaggedOrNot_LogsAsAsked) {
    const LogCase& c = GetParam();
    sp<KyvFrameData> frame = sp<KyvFrameData>::make("0");
    const sp<KyvFrameData_t>& record = frame->getData();
    record->mTimestamp.store(1000000000);
    // The exposures end at 1010 ms and 1011 ms, so the logged difference is 1 ms either way. The
    // text "1.000000" is also found inside "-1.000000", which keeps the check independent of the
    // map's order.
    record->mCaptureResults.set("0", makeResult(1000000000, 10000000, 1, c.tag));
    record->mCaptureResults.set("2", makeResult(1002000000, 9000000, 1, c.tag));
    EXPECT_EQ(record->isTagged(), c.tag != -1);

    LogCollector log;
    frame->DEBUG_logInfo(c.onlyTagged);
    EXPECT_EQ(log.countContaining("DEBUG_logInfo: key-ts=1000000000"), c.logged ? 1u : 0u) << c.name;
    if (c.logged) {
        // (1002 ms + 9 ms) - (1000 ms + 10 ms) between the two exposure ends,
        // signed by the map's order of the two results.
        EXPECT_EQ(log.countContaining("1.000000"), 1u) << c.name;
        EXPECT_EQ(log.countContaining(" d-sof="), 1u) << c.name;
        EXPECT_EQ(log.countContaining("(TAG=0x10002)"), c.tag != -1 ? 1u : 0u) << c.name;
    }
}

// The four cases cover each pairing of tagged and onlyTagged; an untagged record is left out of
// the log just when tagged ones are asked for. Test names come from the index, as GoogleTest
// accepts no spaces or commas in them.
INSTANTIATE_TEST_SUITE_P(Cases, KyvFrameDataLogTest,
                         ::testing::Values(LogCase{"untagged, all", -1, false, true},
                                           LogCase{"untagged, only tagged", -1, true, false},
                                           LogCase{"tagged, only tagged", 0x10002, true, true},
                                           LogCase{"tagged, all", 0x10002, false, true}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

}  // namespace
}  // namespace kyv
