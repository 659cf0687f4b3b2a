// Tests of the frame history: sizing, pairing of timestamps across cameras and by tag, full-frame and preview flushes, queries.
#include "KyvFrameHist.h"

#include <climits>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "KyvCameraMetadata.h"
#include "KyvCameraTags.h"
#include "KyvCollectionTestSupport.h"
#include "KyvLogCollector.h"

namespace kyv {
namespace {

using test::FakeEngine;
using test::LogCollector;
using test::makeFrame;
using test::makeRequest;
using test::makeResult;

constexpr int64_t kMs = 1000000;
constexpr int64_t kTs = 9000 * kMs;

// The history of an engine with a key and an alternate stream, pairing
// timestamps within 10 ms.
std::shared_ptr<KyvFrameHist> pairingHist(FakeEngine& engine) {
    engine.config().addStream("0", KYV_STREAM_TYPE_COLOR);
    engine.config().addStream("2", KYV_STREAM_TYPE_AUX);
    std::shared_ptr<KyvFrameHist> hist = engine.hist();
    hist->setFrameHistMaxSize(30);
    hist->setTimeStampFrameMatchingThreshold(10 * kMs);
    return hist;
}

class KyvFrameHistTest : public ::testing::Test {
protected:
    void SetUp() override {
        mEngine.config().addStream("0", KYV_STREAM_TYPE_COLOR);
        mEngine.config().addStream("2", KYV_STREAM_TYPE_AUX);
        mHist = mEngine.hist();
        mHist->setFrameHistMaxSize(30);
    }

    // A record of the key stream at ts with the given bits and, optionally,
    // a full frame of cameraId taken at frameTs.
    sp<KyvFrameData> add(int64_t ts, uint32_t events, const std::string& cameraId = "", int64_t frameTs = 0,
                         Kyv_streamType_e type = KYV_STREAM_TYPE_COLOR) {
        sp<KyvFrameData> frame = sp<KyvFrameData>::make("0");
        frame->getData()->mTimestamp.store(ts);
        frame->getData()->mFrameId.store(static_cast<uint64_t>(ts / kMs));
        frame->setProcessedEvents(events);
        if (!cameraId.empty()) frame->getData()->mFullFrames.set(cameraId, makeFrame("", frameTs, 1, type));
        mHist->addFrameData(frame);
        return frame;
    }

    FakeEngine mEngine;
    std::shared_ptr<KyvFrameHist> mHist;
};

TEST_F(KyvFrameHistTest, AddFrameData_WhenBeyondMaxSize_DropsOldestAndSizeIsNeverLowered) {
    wp<KyvFrameData> first = add(kTs, 0xC);
    for (int i = 1; i <= 30; ++i) add(kTs + i * 33 * kMs, 0xC);
    EXPECT_EQ(mHist->size(), 30u);
    EXPECT_FALSE(first.promote());
    EXPECT_EQ(mHist->getIndex(kTs + 33 * kMs), 0u);

    mHist->setFrameHistMaxSize(20);
    EXPECT_EQ(mHist->getFrameHistMaxSize(), 30u);
    EXPECT_EQ(mHist->size(), 30u);
}

TEST_F(KyvFrameHistTest, SetTimeStampFrameMatchingThreshold_WhenZeroStored_StaysAndPairingNeedsEqualTimes) {
    add(kTs, 0xC, "0", kTs);
    mHist->setTimeStampFrameMatchingThreshold(0);
    mHist->setTimeStampFrameMatchingThreshold(5 * kMs);
    EXPECT_EQ(mHist->getTimeStampFrameMatchingThreshold(), 0);
    EXPECT_EQ(mHist->searchTsFromOtherCameraId("2", kTs + 1000, 10 * kMs), 0);
    EXPECT_EQ(mHist->searchTsFromOtherCameraId("2", kTs, 10 * kMs), kTs);
}

TEST_F(KyvFrameHistTest, SearchTsFromOtherCameraId_WhenSeveralRecordsAreClose_NearestWinsAndTiesGoToTheOlder) {
    // Key timestamps far apart; their key-stream full frames 3 ms and 2 ms from the searched time.
    add(kTs, 0xC, "0", kTs + 97 * kMs);
    add(kTs + 50 * kMs, 0xC, "0", kTs + 102 * kMs);
    EXPECT_EQ(mHist->searchTsFromOtherCameraId("2", kTs + 100 * kMs, 10 * kMs), kTs + 50 * kMs);

    add(kTs + 60 * kMs, 0xC, "0", kTs + 202 * kMs);
    add(kTs + 70 * kMs, 0xC, "0", kTs + 198 * kMs);
    EXPECT_EQ(mHist->searchTsFromOtherCameraId("2", kTs + 200 * kMs, 10 * kMs), kTs + 60 * kMs);

    // A record found through its own key timestamp.
    EXPECT_EQ(mHist->searchTsFromOtherCameraId("2", kTs + 1 * kMs, 10 * kMs), kTs);
    // Beyond the threshold nothing pairs.
    EXPECT_EQ(mHist->searchTsFromOtherCameraId("2", kTs + 400 * kMs, 10 * kMs), 0);
}

// Two frames of one camera can come closer together than the threshold: the
// newer never joins the record of the older, whose frame it would displace.
TEST_F(KyvFrameHistTest, SearchTsFromOtherCameraId_WhenTheRecordHoldsThisCamerasFrame_DoesNotPairThere) {
    struct Case {
        const char* name;
        const char* heldCamera;  // the camera whose frame the record at kTs holds
        bool heldAsResult;       // held as a capture result, else as a full frame
        const char* searching;
        int64_t expected;
    };
    const Case cases[] = {
            {"other camera's result", "0", true, "2", kTs},
            {"other camera's full frame", "0", false, "2", kTs},
            {"key stream's result, key stream's next frame", "0", true, "0", 0},
            {"key stream's full frame, key stream's next frame", "0", false, "0", 0},
            {"alternate stream's result, its next frame", "2", true, "2", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeEngine engine;
        std::shared_ptr<KyvFrameHist> hist = pairingHist(engine);
        sp<KyvFrameData> frame = sp<KyvFrameData>::make("0");
        frame->getData()->mTimestamp.store(kTs);
        if (c.heldAsResult) {
            frame->getData()->mCaptureResults.set(c.heldCamera, makeResult(kTs, 10 * kMs));
        } else {
            frame->getData()->mFullFrames.set(c.heldCamera, makeFrame("", kTs, 1, KYV_STREAM_TYPE_COLOR));
        }
        hist->addFrameData(frame);

        EXPECT_EQ(hist->searchTsFromOtherCameraId(c.searching, kTs + 6 * kMs, 10 * kMs), c.expected);
    }
}

// The other camera's result pairs by the end of its exposure too; its
// timestamp and exposure time are the camera's, so the ends are held at the
// int64 limits rather than wrapped.
TEST_F(KyvFrameHistTest, SearchTsFromOtherCameraId_WhenExposureEndsLieBeyondInt64_PairsByTheHeldEnds) {
    constexpr int64_t kMax = INT64_MAX;
    constexpr int64_t kMin = INT64_MIN;
    struct Case {
        const char* name;
        int64_t resultTs, resultExposure, searchTs, searchExposure;
        int64_t expected;
    };
    const Case cases[] = {
            {"both ends beyond the limit", kTs, kMax, kTs + 50 * kMs, kMax, kTs},
            {"one end beyond the limit", kTs, kMax, kTs + 50 * kMs, 10 * kMs, 0},
            {"the result's end below the limit", kMin, kMin, kTs + 50 * kMs, kMin, 0},
            {"the searched end below the limit", kTs, 10 * kMs, kMin, kMin, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeEngine engine;
        std::shared_ptr<KyvFrameHist> hist = pairingHist(engine);
        sp<KyvFrameData> frame = sp<KyvFrameData>::make("0");
        frame->getData()->mTimestamp.store(kTs);
        frame->getData()->mCaptureResults.set("0", makeResult(c.resultTs, c.resultExposure));
        hist->addFrameData(frame);
        EXPECT_EQ(hist->searchTsFromOtherCameraId("2", c.searchTs, c.searchExposure), c.expected);

        // A record's log line takes the same ends, and their difference.
        sp<KyvFrameData> logged = sp<KyvFrameData>::make("0");
        logged->getData()->mCaptureResults.set("0", makeResult(c.resultTs, c.resultExposure));
        logged->getData()->mCaptureResults.set("2", makeResult(c.searchTs, c.searchExposure));
        logged->DEBUG_logInfo(false);
    }
}

TEST_F(KyvFrameHistTest, SearchTsForThisCameraId_ByKeyFullFrameOrResult_FindsTheOldestMatchingRecord) {
    // Records 10 ms apart: the first with a full frame of camera 2 taken
    // 3 ms after its key, the second with a result of camera 2 whose sensor
    // timestamp lies 4 ms after its key, the third with a result of two
    // sensor timestamps (read as its first, with the platform's warning).
    add(kTs, 0x1, "2", kTs + 3 * kMs, KYV_STREAM_TYPE_AUX);
    sp<KyvFrameData> second = add(kTs + 10 * kMs, 0x1);
    auto result = std::make_shared<KyvCameraMetadata>();
    result->update<int64_t>(ANDROID_SENSOR_TIMESTAMP, {kTs + 14 * kMs});
    second->getData()->mCaptureResults.set("2", result);
    sp<KyvFrameData> third = add(kTs + 20 * kMs, 0x1);
    auto twoValues = std::make_shared<KyvCameraMetadata>();
    twoValues->update<int64_t>(ANDROID_SENSOR_TIMESTAMP, {kTs + 23 * kMs, kTs + 24 * kMs});
    third->getData()->mCaptureResults.set("2", twoValues);
    struct Case {
        const char* camera;
        int64_t ts;
        int64_t key;
    };
    const Case cases[] = {
        {"2", kTs + 10 * kMs, kTs + 10 * kMs},  // a key, whichever camera asks
        {"2", kTs + 3 * kMs, kTs},              // the full frame of that camera
        {"0", kTs + 3 * kMs, 0},                // not another camera's
        {"2", kTs + 14 * kMs, kTs + 10 * kMs},  // the result's sensor timestamp
        {"0", kTs + 14 * kMs, 0},
        {"2", kTs + 23 * kMs, kTs + 20 * kMs},  // the first of several
        {"2", kTs + 24 * kMs, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mHist->searchTsForThisCameraId(c.camera, c.ts), c.key) << c.camera << " " << c.ts;
    }
    // A later record with the same key timestamp as an older result: the older wins.
    add(kTs + 14 * kMs, 0x1);
    EXPECT_EQ(mHist->searchTsForThisCameraId("2", kTs + 14 * kMs), kTs + 10 * kMs);
    // A result changed in place is read as it is now.
    result->update<int64_t>(ANDROID_SENSOR_TIMESTAMP, {kTs + 15 * kMs});
    EXPECT_EQ(mHist->searchTsForThisCameraId("2", kTs + 15 * kMs), kTs + 10 * kMs);
}

TEST_F(KyvFrameHistTest, SearchTsForThisCameraId_WhenOnlyThePreviewMatches_MatchesForTheKeyStreamOnly) {
    sp<KyvFrameData> frame = add(kTs, 0x1);
    frame->getData()->setPreviewFrameIfAbsent(makeFrame("", kTs + 5, 1, KYV_STREAM_TYPE_COLOR));
    EXPECT_EQ(mHist->searchTsForThisCameraId("0", kTs + 5), kTs);
    EXPECT_EQ(mHist->searchTsForThisCameraId("2", kTs + 5), 0);
    // The other-camera search looks at the preview only for the alternate stream.
    EXPECT_EQ(mHist->searchTsFromOtherCameraId("2", kTs + 5 + 20 * kMs, 0), 0);
    mHist->setTimeStampFrameMatchingThreshold(30 * kMs);
    EXPECT_EQ(mHist->searchTsFromOtherCameraId("0", kTs + 5 + 20 * kMs, 0), kTs);
}

// Without an engine, the same-camera search's per-record test reports it
// once for each record; the other-camera search reports it once itself.
TEST(KyvFrameHistNoEngineTest, Searches_WhenTheEngineIsMissing_ReportItAsThePairingTestsSay) {
    KyvFrameHist hist(nullptr);
    hist.setFrameHistMaxSize(4);
    {
        LogCollector lines(ANDROID_LOG_ERROR, "KyvFrameHist");
        EXPECT_EQ(hist.searchTsForThisCameraId("0", kTs), 0);
        EXPECT_TRUE(lines.lines().empty()) << ::testing::PrintToString(lines.lines());
    }
    for (int i = 0; i < 2; ++i) {
        sp<KyvFrameData> frame = sp<KyvFrameData>::make("0");
        frame->getData()->mTimestamp.store(kTs + i * kMs);
        hist.addFrameData(frame);
    }
    struct Case {
        const char* search;
        std::string line;
        size_t count;
    };
    const Case cases[] = {
        {"this camera", "KyvFrameHist: matchTsForThisCameraId_locked: missing engine", 2u},
        {"other camera", "KyvFrameHist: searchTsFromOtherCameraId: missing engine", 1u},
    };
    for (const Case& c : cases) {
        LogCollector lines(ANDROID_LOG_ERROR, "KyvFrameHist");
        const int64_t key = std::string(c.search) == "this camera" ? hist.searchTsForThisCameraId("0", kTs)
                                                                    : hist.searchTsFromOtherCameraId("2", kTs, 0);
        EXPECT_EQ(key, 0) << c.search;
        EXPECT_EQ(lines.count(c.line), c.count) << c.search;
        EXPECT_EQ(lines.lines().size(), c.count) << c.search << ::testing::PrintToString(lines.lines());
    }
}

TEST_F(KyvFrameHistTest, SearchTsByMatchingTagsWithoutStreaming_WhenCandidatesVary_LaterMatchWinsElseFallback) {
    const int32_t tag = 0x00070002;
    const auto addTagged = [&](int64_t ts, int32_t resultTag) {
        sp<KyvFrameData> frame = add(ts, 0xE, "0", ts);
        frame->getData()->mCaptureRequests.set("0", makeRequest(resultTag));
        frame->getData()->mCaptureResults.set("0", makeResult(ts, 10 * kMs, 1, resultTag));
        return frame;
    };
    // No candidate: the timestamp itself when a record has it as key, else 0.
    add(kTs, 0x0);
    EXPECT_EQ(mHist->searchTsByMatchingTagsWithoutStreaming("2", kTs, 10 * kMs, 0x00070000, 0x2), kTs);
    EXPECT_EQ(mHist->searchTsByMatchingTagsWithoutStreaming("2", kTs + 1, 10 * kMs, 0x00070000, 0x2), 0);

    addTagged(kTs + 100 * kMs, 0x00080002);  // another job
    EXPECT_EQ(mHist->searchTsByMatchingTagsWithoutStreaming("2", kTs + 101 * kMs, 10 * kMs, 0x00070000, 0x2), 0);
    addTagged(kTs + 102 * kMs, tag);
    addTagged(kTs + 104 * kMs, tag);
    EXPECT_EQ(mHist->searchTsByMatchingTagsWithoutStreaming("2", kTs + 103 * kMs, 10 * kMs, 0x00070000, 0x2),
              kTs + 104 * kMs);
}

TEST_F(KyvFrameHistTest, RemoveAndFlush_WhenFramesAndPreviewsAreGivenBack_EmptyEntriesOrClearBitsOnly) {
    sp<KyvFrameData> key = add(kTs, 0xF, "0", kTs);
    sp<KyvFrameData> alt = add(kTs + 33 * kMs, 0x3F, "2", kTs + 33 * kMs, KYV_STREAM_TYPE_AUX);
    sp<KyvFrameData> odd = add(kTs + 66 * kMs, 0xC, "5", kTs + 66 * kMs, static_cast<Kyv_streamType_e>(5));
    key->getData()->setPreviewFrameIfAbsent(makeFrame("", kTs, 1, KYV_STREAM_TYPE_COLOR));

    mHist->removeFullFrame(kTs);
    EXPECT_TRUE(key->getData()->mFullFrames.contains("0"));
    EXPECT_FALSE(key->getData()->getFullFrame("0"));

    EXPECT_EQ(mHist->flushFullFrame("2"), 0);
    EXPECT_EQ(alt->getProcessedEvents(), 0x2Fu);
    EXPECT_TRUE(alt->getData()->getFullFrame("2"));  // the frame stays

    LogCollector log;
    EXPECT_EQ(mHist->flushFullFrame("5"), 0);
    EXPECT_EQ(odd->getProcessedEvents(), 0xCu);
    EXPECT_EQ(log.countContaining("trying to clear unsupported full frame type"), 1u);

    EXPECT_EQ(mHist->flushPreview(), 0);
    EXPECT_EQ(key->getProcessedEvents(), 0xEu);
    EXPECT_EQ(alt->getProcessedEvents(), 0x2Fu);  // no preview held
}

TEST_F(KyvFrameHistTest, Queries_WhenRecordsCarryMasks_FindTheNewestOrNearest) {
    add(kTs, 0xC);
    add(kTs + 10 * kMs, 0xF);
    add(kTs + 20 * kMs, 0x4);
    add(kTs + 30 * kMs, 0xE);

    EXPECT_EQ(mHist->findValidRecentFrameData(0xC)->getData()->mTimestamp.load(), kTs + 30 * kMs);
    EXPECT_EQ(mHist->findValidRecentFrameData(0xC, 0).size(), 1u);
    const auto recent = mHist->findValidRecentFrameData(0xC, 5);
    ASSERT_EQ(recent.size(), 3u);
    EXPECT_EQ(recent[2]->getData()->mTimestamp.load(), kTs);
    // Equal distance to two records: the newer.
    EXPECT_EQ(mHist->nearestToTime(kTs + 20 * kMs, 0xC)->getData()->mTimestamp.load(), kTs + 30 * kMs);
    int32_t index = 0;
    EXPECT_EQ(mHist->findValidFrameData(0xC, 1, index), static_cast<uint32_t>((kTs + 10 * kMs) / kMs));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(mHist->findValidFrameData(0x100, 0, index), 0u);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(mHist->getLatestTimestamp(), kTs + 30 * kMs);
}

TEST_F(KyvFrameHistTest, FindValidRecentFrameData_IntoAKeptList_HoldsOnlyTheLatestQuerysRecords) {
    add(kTs, 0xC);
    add(kTs + 10 * kMs, 0xF);
    add(kTs + 20 * kMs, 0x4);
    add(kTs + 30 * kMs, 0xE);
    // One list reused query after query, as a per-frame reader keeps it: a
    // shorter answer must not keep the tail of a longer one before it.
    struct Case {
        uint32_t mask;
        int32_t n;
        std::vector<int64_t> expectedMs;  // newest first, from kTs
    } cases[] = {
            {0xC, 5, {30, 10, 0}},
            {0xC, 2, {30, 10}},
            {0x1, 5, {10}},
            {0x100, 3, {}},
            {0x4, 0, {30}},
            {0x4, 9, {30, 20, 10, 0}},
    };
    std::vector<sp<KyvFrameData>> kept;
    for (const Case& c : cases) {
        mHist->findValidRecentFrameData(c.mask, c.n, kept);
        std::vector<int64_t> gotMs;
        for (const sp<KyvFrameData>& record : kept) gotMs.push_back((record->getData()->mTimestamp.load() - kTs) / kMs);
        EXPECT_EQ(gotMs, c.expectedMs) << "mask 0x" << std::hex << c.mask << std::dec << " n " << c.n;
        EXPECT_EQ(mHist->findValidRecentFrameData(c.mask, c.n).size(), c.expectedMs.size());
    }
}

TEST_F(KyvFrameHistTest, GetLatestFrameBiggestPreviewFace_WhenCornersAreExtreme_PicksLargestAreaWithoutOverflow) {
    sp<KyvFrameData> frame = add(kTs, 0x8);
    camera_face_t small;
    small.id = 1;
    small.rect[2] = 10;
    small.rect[3] = 10;
    camera_face_t big;
    big.id = 2;
    big.rect[2] = 100;
    big.rect[3] = 100;
    camera_face_t hostile;  // corners that overflow 32-bit arithmetic
    hostile.id = 3;
    hostile.rect[0] = INT32_MIN;
    hostile.rect[2] = INT32_MAX;
    hostile.rect[1] = 0;
    hostile.rect[3] = -1;
    frame->getData()->addPreviewFaces({small, hostile, big});
    camera_face_t face;
    ASSERT_TRUE(mHist->getLatestFrameBiggestPreviewFace(face));
    EXPECT_EQ(face.id, 2);

    frame->getData()->setPreviewFacesInvalid();
    face.id = 0;
    EXPECT_FALSE(mHist->getLatestFrameBiggestPreviewFace(face));
    EXPECT_EQ(face.id, 0);
}

TEST_F(KyvFrameHistTest, DualInstances_WhenRemovedMoreThanAdded_StayAtZero) {
    mHist->removeDualInstance();
    EXPECT_FALSE(mHist->isDualActive());
    mHist->addDualInstance();
    EXPECT_TRUE(mHist->isDualActive());
    mHist->flushDualInstances();
    EXPECT_FALSE(mHist->isDualActive());
}

TEST_F(KyvFrameHistTest, FindValidRecentTouchRoiFrameData_WhenTouchedRecordsExist_TakesNewestNotAfterTs) {
    sp<KyvFrameData> older = add(kTs, 0x1);
    sp<KyvFrameData> newer = add(kTs + 33 * kMs, 0x1);
    add(kTs + 66 * kMs, 0x1);
    older->getData()->setRefocusPos(Kyv_Refocus_Pos_t{1, 10, 20, 100, 100});
    newer->getData()->setRefocusPos(Kyv_Refocus_Pos_t{1, 30, 40, 100, 100});
    EXPECT_EQ(mHist->findValidRecentTouchRoiFrameData(0x1, 0).get(), newer.get());
    EXPECT_EQ(mHist->findValidRecentTouchRoiFrameData(0x1, kTs + 10 * kMs).get(), older.get());
}

}  // namespace
}  // namespace kyv
