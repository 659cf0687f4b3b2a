// Tests of the frame-record assembler: pairing pieces into records, the bits they set, hand-over and refused input.
#include "KyvFrameDataCreate.h"

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "KyvCollectionTestSupport.h"
#include "KyvStatus.h"

namespace kyv {
namespace {

using test::FakeEngine;
using test::makeFrame;
using test::makeRequest;
using test::makeResult;

// Five seconds in nanoseconds, the unit of the sensor timestamps; 1000000 added to it is one
// millisecond.
constexpr int64_t kTs = 5000000000;
constexpr int32_t kTag = 0x00030005;  // job 3, instance 5

class KyvFrameDataCreateTest : public ::testing::Test {
protected:
    // Camera "0" supplies the colour stream and camera "2" the auxiliary one, the pair most tests
    // combine into a record. The history gets room for 30 records, far more than the pairing tests
    // add.
    void SetUp() override {
        mEngine.config().addStream("0", KYV_STREAM_TYPE_COLOR);
        mEngine.config().addStream("2", KYV_STREAM_TYPE_AUX);
        mEngine.hist()->setFrameHistMaxSize(30);
        mCreate = sp<KyvFrameDataCreate>::make(&mEngine);
    }

    // The status of the lookup is dropped, so a caller has just the returned pointer to tell
    // whether a record was found.
    sp<KyvFrameData> recordAt(int64_t ts) {
        sp<KyvFrameData> frame;
        mEngine.hist()->getItemWithTimestamp(ts, frame);
        return frame;
    }

    // Declared before the assembler, which is given its address, so that it is destroyed after the
    // fixture has released its reference to the assembler.
    FakeEngine mEngine;
    sp<KyvFrameDataCreate> mCreate;
};

// The colour stream is enough to post a record, and the other camera's arrival posts the same
// record again with more bits set.
TEST_F(KyvFrameDataCreateTest, OnRingBufferUpdate_WhenBothCamerasOfOneInstantArrive_FillOneRecordPostedOnEveryUpdate) {
    ASSERT_EQ(mCreate->onRingBufferUpdate("0", makeFrame("", kTs, 7, KYV_STREAM_TYPE_COLOR), nullptr, makeRequest(),
                                          makeResult(kTs, 10000000, 7)),
              0);
    ASSERT_EQ(mEngine.posts().size(), 1u);
    // 0xE is made up of 0xA, which the metadata of camera "0" sets, and 0x4 for its full frame.
    EXPECT_EQ(mEngine.posts()[0].events, 0xEu);

    // The other camera, 1 ms later: paired within the matching threshold.
    ASSERT_EQ(mCreate->onRingBufferUpdate("2", makeFrame("", kTs + 1000000, 9, KYV_STREAM_TYPE_AUX), nullptr,
                                          makeRequest(), makeResult(kTs + 1000000, 10000000, 9)),
              0);
    // The second arrival joined the existing record instead of adding one.
    EXPECT_EQ(mEngine.hist()->size(), 1u);
    sp<KyvFrameData> record = recordAt(kTs);
    ASSERT_TRUE(record);
    // The auxiliary camera contributes 0x32, and 0x0E | 0x32 = 0x3E; bit 0x2 is common to both.
    EXPECT_EQ(record->getProcessedEvents(), 0x3Eu);
    EXPECT_EQ(record->getData()->mTimestamp.load(), kTs);
    // The record keeps the colour camera's timestamp and frame number 7. The other camera's time
    // goes to a field of its own, and its frame number 9 does not overwrite the 7.
    EXPECT_EQ(record->getData()->mAltTimestamp.load(), kTs + 1000000);
    EXPECT_EQ(record->getData()->mFrameId.load(), 7u);
    const auto posts = mEngine.posts();
    ASSERT_EQ(posts.size(), 2u);
    // Comparing addresses shows that the second post carries the very record stored in the
    // history, not a copy.
    EXPECT_EQ(posts[1].record, record.get());
}

TEST_F(KyvFrameDataCreateTest, OnRingBufferUpdate_WhenAlternateStreamComesBeforePreview_PostsOnlyWithThePreview) {
    ASSERT_EQ(mCreate->onRingBufferUpdate("2", makeFrame("", kTs + 1000000, 9, KYV_STREAM_TYPE_AUX), nullptr,
                                          makeRequest(), makeResult(kTs + 1000000)),
              0);
    // Until the colour camera reports, the record is found under the auxiliary camera's own
    // timestamp.
    EXPECT_EQ(recordAt(kTs + 1000000)->getProcessedEvents(), 0x32u);
    // The auxiliary frame and its metadata are not enough to hand the record on.
    EXPECT_TRUE(mEngine.posts().empty());

    sp<KyvPixelFrameData> preview = makeFrame("", kTs, 7, KYV_STREAM_TYPE_COLOR);
    ASSERT_EQ(mCreate->onRingBufferUpdate("0", nullptr, preview, makeRequest(), makeResult(kTs)), 0);
    sp<KyvFrameData> record = recordAt(kTs);
    ASSERT_TRUE(record);
    // The preview adds 0x1 and the metadata of camera "0" adds 0xA, so 0x32 | 0x0B = 0x3B. Bit 0x4
    // stays clear because no full frame came from that camera.
    EXPECT_EQ(record->getProcessedEvents(), 0x3Bu);
    EXPECT_EQ(record->getData()->getPreviewFrame().get(), preview.get());
    // The mark is set on the pixel frame itself, so code that holds just the frame can tell that a
    // record has taken it.
    EXPECT_NE(preview->getProcessedEvents() & KYV_PIXEL_EVENT_IN_RECORD, 0u);
    EXPECT_EQ(mEngine.posts().size(), 1u);
}

// A late key-stream frame followed closely by the next (here 4 ms apart,
// inside the 10 ms matching threshold): each keeps its own record and preview,
// and the other camera's frame of the second instant pairs with the second.
TEST_F(KyvFrameDataCreateTest, OnRingBufferUpdate_WhenTwoKeyFramesComeCloserThanTheThreshold_EachKeepsItsRecord) {
    constexpr int64_t kNext = kTs + 4000000;
    sp<KyvPixelFrameData> first = makeFrame("", kTs, 7, KYV_STREAM_TYPE_COLOR);
    sp<KyvPixelFrameData> second = makeFrame("", kNext, 8, KYV_STREAM_TYPE_COLOR);
    ASSERT_EQ(mCreate->onRingBufferUpdate("0", nullptr, first, makeRequest(), makeResult(kTs, 10000000, 7)), 0);
    ASSERT_EQ(mCreate->onRingBufferUpdate("0", nullptr, second, makeRequest(), makeResult(kNext, 10000000, 8)), 0);
    // This frame lies 5 ms after the first key frame and 1 ms after the second. Both are inside
    // the 10 ms threshold, so the threshold alone cannot decide which record gets it.
    ASSERT_EQ(mCreate->onRingBufferUpdate("2", makeFrame("", kNext + 1000000, 9, KYV_STREAM_TYPE_AUX), nullptr,
                                          makeRequest(), makeResult(kNext + 1000000, 10000000, 9)),
              0);

    EXPECT_EQ(mEngine.hist()->size(), 2u);
    sp<KyvFrameData> older = recordAt(kTs);
    sp<KyvFrameData> newer = recordAt(kNext);
    ASSERT_TRUE(older);
    ASSERT_TRUE(newer);
    // Different addresses rule out both lookups returning one shared record.
    EXPECT_NE(older.get(), newer.get());
    EXPECT_EQ(older->getData()->getPreviewFrame().get(), first.get());
    EXPECT_EQ(newer->getData()->getPreviewFrame().get(), second.get());
    EXPECT_EQ(newer->getData()->mAltTimestamp.load(), kNext + 1000000);
    // Zero means that no auxiliary frame was paired, so the frame went to the newer record and not
    // to both.
    EXPECT_EQ(older->getData()->mAltTimestamp.load(), 0);
}

TEST_F(KyvFrameDataCreateTest, OnRingBufferUpdate_WhenTaggedWithoutStreaming_PairsByTagOnly) {
    // Camera "2" was added in SetUp without a mode; adding it again as non-ZSL sets up the case
    // where the tag decides the pairing.
    mEngine.config().addStream("2", KYV_STREAM_TYPE_AUX, KYV_STREAM_MODE_NON_ZSL);
    ASSERT_EQ(mCreate->onRingBufferUpdate("0", makeFrame("", kTs, 7, KYV_STREAM_TYPE_COLOR), nullptr,
                                          makeRequest(kTag), makeResult(kTs, 10000000, 7, kTag)),
              0);
    // Same tag, exposure ending 2 ms later: the same record.
    ASSERT_EQ(mCreate->onRingBufferUpdate("2", makeFrame("", kTs + 2000000, 9, KYV_STREAM_TYPE_AUX), nullptr,
                                          makeRequest(kTag), makeResult(kTs + 2000000, 10000000, 9, kTag)),
              0);
    // Another job's capture of the same moment gets its own record.
    const int32_t otherTag = 0x00040005;
    // Job 4 with the same instance 5. The frame is just 3 ms from the first one and would fall
    // inside the time threshold, so the tag must be what keeps it apart.
    ASSERT_EQ(mCreate->onRingBufferUpdate("2", makeFrame("", kTs + 3000000, 10, KYV_STREAM_TYPE_AUX), nullptr,
                                          makeRequest(otherTag), makeResult(kTs + 3000000, 10000000, 10, otherTag)),
              0);
    EXPECT_EQ(mEngine.hist()->size(), 2u);
    EXPECT_EQ(recordAt(kTs)->getProcessedEvents(), 0x3Eu);
    // 0x32 is the auxiliary share alone: nothing from the colour camera was credited to the second
    // job's record.
    EXPECT_EQ(recordAt(kTs + 3000000)->getProcessedEvents(), 0x32u);
}

// Each case starts from valid input, and its function damages one thing through the references it
// receives, so a refusal can be traced to that one defect.
struct RefusedCase {
    const char* name;
    int32_t expected;
    std::function<void(FakeEngine&, sp<KyvPixelFrameData>&, std::shared_ptr<KyvCameraMetadata>&,
                       std::shared_ptr<KyvCameraMetadata>&)>
            spoil;
};

TEST_F(KyvFrameDataCreateTest, OnRingBufferUpdate_WhenInputIsMissingOrBad_RefusesWithStatusAndStoresNothing) {
    const std::vector<RefusedCase> cases = {
            {"no frame history", KYV_ERR_NOT_OPEN, [](FakeEngine& e, auto&, auto&, auto&) { e.dropHist(); }},
            {"no request", KYV_ERR_INVALID, [](FakeEngine&, auto&, auto& req, auto&) { req.reset(); }},
            {"no result", KYV_ERR_INVALID, [](FakeEngine&, auto&, auto&, auto& res) { res.reset(); }},
            {"no frames", KYV_ERR_INVALID, [](FakeEngine&, auto& full, auto&, auto&) { full.clear(); }},
            {"no timestamp", KYV_ERR_INVALID,
             [](FakeEngine&, auto&, auto&, auto& res) { res->erase(ANDROID_SENSOR_TIMESTAMP); }},
            {"no exposure", KYV_ERR_INVALID,
             [](FakeEngine&, auto&, auto&, auto& res) { res->erase(ANDROID_SENSOR_EXPOSURE_TIME); }},
    };
    for (const RefusedCase& c : cases) {
        // A fresh engine for every case, because a case may take the history away and the later
        // ones need it back.
        FakeEngine engine;
        engine.config().addStream("0", KYV_STREAM_TYPE_COLOR);
        // Taken before the input is spoiled, so the history can still be inspected after the
        // engine has dropped its own reference.
        std::shared_ptr<KyvFrameHist> hist = engine.hist();
        sp<KyvFrameDataCreate> create = sp<KyvFrameDataCreate>::make(&engine);
        sp<KyvPixelFrameData> full = makeFrame("", kTs, 1, KYV_STREAM_TYPE_COLOR);
        auto request = makeRequest();
        auto result = makeResult(kTs);
        c.spoil(engine, full, request, result);
        EXPECT_EQ(create->onRingBufferUpdate("0", full, nullptr, request, result), c.expected) << c.name;
        // A refusal must leave no half-filled record in the history and must not post one.
        EXPECT_EQ(hist->size(), 0u) << c.name;
        EXPECT_TRUE(engine.posts().empty()) << c.name;
    }
    // An assembler without an engine answers with the same status as one whose engine has no frame
    // history.
    sp<KyvFrameDataCreate> orphan = sp<KyvFrameDataCreate>::make(nullptr);
    EXPECT_EQ(orphan->onRingBufferUpdate("0", makeFrame("", kTs, 1, KYV_STREAM_TYPE_COLOR), nullptr, makeRequest(),
                                         makeResult(kTs)),
              KYV_ERR_NOT_OPEN);
}

// The two missing tags are treated differently: a record can do without a frame number, but not
// without a timestamp.
TEST_F(KyvFrameDataCreateTest, UpdateMetadata_WhenFrameNumberOrTimestampIsMissing_KeepsGoingOrRefuses) {
    sp<KyvFrameData> record;
    ASSERT_EQ(mCreate->newFrame(record), 0);
    auto noFrameNumber = makeResult(kTs);
    noFrameNumber->erase(ANDROID_SYNC_FRAME_NUMBER);
    EXPECT_EQ(mCreate->updateMetadata("0", makeRequest(), noFrameNumber, record), 0);
    EXPECT_EQ(record->getData()->mTimestamp.load(), kTs);
    // The frame number keeps its initial 0, while the timestamp and the metadata bits 0xA are set
    // as usual.
    EXPECT_EQ(record->getData()->mFrameId.load(), 0u);
    EXPECT_EQ(record->getProcessedEvents(), 0xAu);

    auto noTimestamp = makeResult(kTs);
    noTimestamp->erase(ANDROID_SENSOR_TIMESTAMP);
    // Uses the record that already holds camera "0", so the checks below can show that a refused
    // update neither stores its result nor changes the bits.
    EXPECT_EQ(mCreate->updateMetadata("2", makeRequest(), noTimestamp, record), -61);
    EXPECT_FALSE(record->getData()->getCaptureResult("2"));
    EXPECT_EQ(record->getProcessedEvents(), 0xAu);
}

// When no ratio can be derived, valid is false and the ratio stays at the neutral 1.0.
struct ZoomCase {
    int32_t cropWidth;
    bool valid;
    float ratio;
};

// The ratio is the width of the active array divided by the width of the crop: 4000 / 2000 = 2.0,
// and 4000 / 3000 is about 1.33. A crop width of 0 must be rejected before the division.
TEST_F(KyvFrameDataCreateTest, GetZoomRatioByCaptureResult_WhenCropAndActiveArrayGiven_DerivesRatio) {
    auto characteristics = std::make_shared<KyvCameraMetadata>();
    characteristics->update<int32_t>(ANDROID_SENSOR_INFO_ACTIVE_ARRAY_SIZE, {0, 0, 4000, 3000});
    mEngine.config().setCharacteristics(characteristics);
    for (const ZoomCase& c : {ZoomCase{4000, true, 1.0f}, ZoomCase{2000, true, 2.0f}, ZoomCase{3000, true, 4000.0f / 3000.0f},
                              ZoomCase{0, false, 1.0f}}) {
        auto result = makeResult(kTs);
        // The crop height is 1500 in every case. Against the array height of 3000 it would always
        // give 2.0, so the differing expectations show that the width is what counts.
        result->update<int32_t>(ANDROID_SCALER_CROP_REGION, {0, 0, c.cropWidth, 1500});
        derived_metadata derived;
        KyvFrameDataCreate::getZoomRatioByCaptureResult(&mEngine, result, derived);
        EXPECT_EQ(derived.zoomValid, c.valid) << c.cropWidth;
        EXPECT_FLOAT_EQ(derived.zoomRatio, c.ratio) << c.cropWidth;
    }
    // Without characteristics there is no active array to divide by, so the result is marked
    // invalid and the ratio stays at 1.0.
    mEngine.config().setCharacteristics(nullptr);
    derived_metadata derived;
    KyvFrameDataCreate::getZoomRatioByCaptureResult(&mEngine, makeResult(kTs), derived);
    EXPECT_FALSE(derived.zoomValid);
    EXPECT_FLOAT_EQ(derived.zoomRatio, 1.0f);
}

TEST_F(KyvFrameDataCreateTest, UpdateMetadata_WhenBothCamerasReportFaces_GathersFacesOfBoth) {
    auto faces = std::make_shared<std::vector<camera_face_t>>(1);
    (*faces)[0].id = 4;
    // The engine reports this one list for both cameras.
    mEngine.setPreviewFaces(faces);
    sp<KyvFrameData> record;
    ASSERT_EQ(mCreate->newFrame(record), 0);
    ASSERT_EQ(mCreate->updateMetadata("0", makeRequest(), makeResult(kTs), record), 0);
    ASSERT_EQ(mCreate->updateMetadata("2", makeRequest(), makeResult(kTs + 1000), record), 0);
    const derived_metadata derived = record->getData()->getDerivedMetadata();
    EXPECT_TRUE(derived.previewFacesValid);
    // One face from each camera makes two, although both carry id 4: the lists are joined without
    // dropping equal ids.
    EXPECT_EQ(derived.faces.size(), 2u);
}

// The events are the bits a record starts with; posts and classified are the numbers of hand-overs
// expected from a single check.
struct HandOnCase {
    uint32_t events;
    bool hasRing;
    bool hasFg;
    size_t posts;
    size_t classified;
};

// Completion and classification are separate decisions. 0x2000F satisfies both, whereas 0x20009
// lacks the bits of a complete colour stream and is classified without being posted. Taking away
// the ring stops both; taking away foreground analysis stops the classification.
TEST_F(KyvFrameDataCreateTest, CheckAndProcessCompletedFrame_WhenBitsAndComponentsVary_HandsOnAsTheyAllow) {
    const HandOnCase cases[] = {
            {0x0E, true, true, 1, 0},       // complete by the colour stream
            {0x32, true, true, 0, 0},       // alternate stream without preview
            {0x33, true, true, 1, 0},       // ... with it
            {0x20009, true, true, 0, 1},    // classification due, not complete
            {0x2000F, true, true, 1, 1},    // both
            {0x2000F, false, true, 0, 0},   // no ring: stops before classification
            {0x20009, true, false, 0, 0},   // no foreground analysis
    };
    for (const HandOnCase& c : cases) {
        FakeEngine engine;
        engine.config().addStream("0", KYV_STREAM_TYPE_COLOR);
        engine.setHasRing(c.hasRing);
        engine.setFgAnalysis(c.hasFg);
        sp<KyvFrameDataCreate> create = sp<KyvFrameDataCreate>::make(&engine);
        sp<KyvFrameData> record;
        // The timestamp and bits are filled in by hand below, so the check is exercised alone,
        // without the pairing that normally precedes it.
        ASSERT_EQ(create->findOrAddFrame(0, record), 0);
        record->getData()->mTimestamp.store(kTs);
        record->setProcessedEvents(c.events);
        create->checkAndProcessCompletedFrame(record);
        EXPECT_EQ(engine.posts().size(), c.posts) << std::hex << c.events;
        EXPECT_EQ(engine.classified().size(), c.classified) << std::hex << c.events;
    }
}

// The three assemblers (ring, preview, foreground analysis) check the same
// records at once; the statistics node is made once per record.
TEST_F(KyvFrameDataCreateTest, CheckAndProcessCompletedFrame_WhenThreeAssemblersRace_MakesOneStatisticsNodePerRecord) {
    mEngine.setHasLtQueue(true);
    mEngine.setFgAnalysis(true);
    constexpr int kRecords = 200;
    // The 30 set in SetUp would be too few for the 200 records this test adds.
    mEngine.hist()->setFrameHistMaxSize(kRecords);
    std::vector<sp<KyvFrameData>> records;
    for (int i = 0; i < kRecords; ++i) {
        sp<KyvFrameData> record;
        ASSERT_EQ(mCreate->findOrAddFrame(0, record), 0);
        // Timestamps one nanosecond apart keep the records distinct.
        record->getData()->mTimestamp.store(kTs + i);
        // Marks the statistics as due and nothing more, so the race is about which assembler makes
        // the node.
        record->setProcessedEvents(KYV_FRAME_LT_STATS_DUE);
        records.push_back(record);
    }
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int a = 0; a < 3; ++a) {
        threads.emplace_back([&] {
            // Each thread has its own assembler and they share just the engine and the records, so
            // a lock or flag inside one assembler could not keep the others from making a second
            // node.
            sp<KyvFrameDataCreate> assembler = sp<KyvFrameDataCreate>::make(&mEngine);
            // Spins without yielding, so the threads leave the loop close together and meet on the
            // same records.
            while (!go.load()) {
            }
            for (const auto& record : records) assembler->checkAndProcessCompletedFrame(record);
        });
    }
    go.store(true);
    for (auto& t : threads) t.join();
    // Three threads make 3 * 200 = 600 checks but must produce exactly 200 nodes. A larger count
    // means that two assemblers both took the same record as theirs.
    EXPECT_EQ(mEngine.ltStatsNodes(), kRecords);
    // The total alone could hide one record served twice and another missed, so the bit is checked
    // on every record.
    for (const auto& record : records) EXPECT_NE(record->getProcessedEvents() & KYV_FRAME_EVENT_LT_STATS, 0u);
}

}  // namespace
}  // namespace kyv
