// Tests of KyvReprocessFilterBase and Kyv_reprocess_request_t: building requests, matching reprocessed entries, completion.
#include "KyvReprocessFilterBase.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "KyvCameraTags.h"
#include "KyvCaptureTestSupport.h"
#include "KyvDebugGlobals.h"
#include "KyvLogCollector.h"
#include "KyvReprocessEngineIntf.h"
#include "KyvScopedDebugMask.h"
#include "KyvSequence.h"
#include "android/log.h"

namespace kyv {
namespace {

using Entry = KyvRingBufferThread::Kyv_ringBuffer_entry_t;

// Stands in where a test needs a non-null engine: constructSimpleRequest returns nullptr without
// one. It has neither host nor configuration, so it suits filter code that uses neither.
class NoEngine : public KyvReprocessEngineIntf {
public:
    KyvAbstractServicesIntf* getHost() const override { return nullptr; }
    std::shared_ptr<KyvConfig> getConfig() const override { return nullptr; }
    bool hasCaptureManager() const override { return false; }
    bool postReprocessFinalCompleted(const sp<KyvStateMachineBase>&) override { return false; }
};

// A reprocessed entry of camera "0": tag, edge and noise-reduction modes as given.
std::shared_ptr<Entry> makeEntry(const std::string& camera, int64_t ts, int32_t tag, int edge = -1, int nr = -1) {
    auto entry = std::make_shared<Entry>();
    entry->cameraId = camera;
    entry->timestamp = ts;
    entry->fullFrame = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, 0, KYV_COLOR_SPACE_NV12, 0, 16, 16, 16);
    // The frame carries the timestamp as well as the entry, because frames that come back from
    // getAllFrames are told apart by fullFrame->getTimestamp().
    entry->fullFrame->setTimestamp(ts);
    entry->request = std::make_shared<KyvCameraMetadata>();
    entry->request->setRequestTag(tag);
    entry->request->setReprocess(true);
    // A negative mode leaves the key out of the request metadata altogether, which differs from
    // storing some value. The row "edge expected, entry without edge mode" depends on that.
    if (edge >= 0) entry->request->update<uint8_t>(ANDROID_EDGE_MODE, {static_cast<uint8_t>(edge)});
    if (nr >= 0) entry->request->update<uint8_t>(ANDROID_NOISE_REDUCTION_MODE, {static_cast<uint8_t>(nr)});
    // The result may be empty but must exist: matchReprocessTimestamp refuses an entry whose
    // result is null.
    entry->result = std::make_shared<KyvCameraMetadata>();
    return entry;
}

// Gives the tests a state machine of instance 5 in a sequence with job id 0x30000, for the filters
// under test to take their identity from.
class KyvReprocessFilterBaseTest : public ::testing::Test {
protected:
    KyvReprocessFilterBaseTest() {
        Kyv_sequenceParams_t params;
        params.jobId = 0x30000;
        mSequence = sp<KyvSequence>::make(&mManager, params, 0);
        mSm = sp<test::TestStateMachine>::make(5, mSequence.get());
    }

    // Declaration order matters. The sequence gets the address of mManager and the state machine a
    // raw pointer to the sequence, so destruction in reverse order takes the state machine first
    // and the manager after both of its users.
    test::FakeCaptureManager mManager;
    NoEngine mEngine;
    sp<KyvSequence> mSequence;
    sp<test::TestStateMachine> mSm;
};

// The filter type 7 comes from the filter's constructor, the frame count 2 from the fourth
// argument, and the job and instance from the state machine. Without the tagged flag the request
// is still built, but both identity fields stay marked invalid.
TEST_F(KyvReprocessFilterBaseTest, ConstructSimpleRequest_WhenTagged_TakesJobAndInstanceOfTheStateMachine) {
    KyvReprocessFilterBase filter(mSm.get(), &mEngine, 7);
    auto tagged = filter.constructSimpleRequest("0", true, 123, 2, true, 2, false, 0);
    auto untagged = filter.constructSimpleRequest("0", false, 123, 2, false, 0, false, 0);

    ASSERT_NE(tagged, nullptr);
    EXPECT_TRUE(tagged->valid);
    EXPECT_EQ(tagged->filterType, 7);
    EXPECT_EQ(tagged->numFrame, 2);
    EXPECT_TRUE(tagged->jobIdValid);
    EXPECT_EQ(tagged->jobId, static_cast<uint32_t>(mSm->getInstanceIdentifier()->getJobId()));
    EXPECT_TRUE(tagged->instanceIdValid);
    EXPECT_EQ(tagged->instanceId, 5);
    EXPECT_TRUE(tagged->timestamps.empty());  // the timestamp argument is not kept
    EXPECT_EQ(tagged->frameType, 2);
    EXPECT_EQ(tagged->colorSpace, 1);
    ASSERT_NE(untagged, nullptr);
    EXPECT_FALSE(untagged->jobIdValid);
    EXPECT_FALSE(untagged->instanceIdValid);
}

TEST_F(KyvReprocessFilterBaseTest, ConstructSimpleRequest_WithoutEngine_IsEmptyWithItsLine) {
    KyvReprocessFilterBase filter(mSm.get(), nullptr, 7);
    // The collector must exist before the call whose output it checks. Comparing the whole vector
    // also proves that the failure logs one error line and no second one.
    test::LogCollector log(ANDROID_LOG_ERROR, "KyvReprocessFilterBase");

    EXPECT_EQ(filter.constructSimpleRequest("0", true, 0, 1, false, 0, false, 0), nullptr);
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"constructSimpleRequest: missing engine"}));
}

TEST_F(KyvReprocessFilterBaseTest, MatchReprocessSignature_ComparesCameraTagModesAndTimestamps) {
    const uint32_t job = static_cast<uint32_t>(mSm->getInstanceIdentifier()->getJobId());
    // The tag holds the job in bits 16 to 30 and the instance in the low bits: job 0x30000 with
    // instance 5 gives 0x30005. Masking out bit 31 keeps the tag non-negative, so it can't collide
    // with the -1 that the untagged entries use. Adding 1 gives instance 6 of the same job.
    const int32_t ownTag = static_cast<int32_t>((job & 0x7FFF0000u) | 5u);
    struct Case {
        const char* what;
        bool tagged;
        bool checkEdge;
        std::list<int64_t> timestamps;
        std::shared_ptr<Entry> entry;
        bool matched;
    };
    // The rows around a mismatch differ in one property, so a wrong result points at one
    // comparison. Entry tags matter just for a tagged request, and the edge mode just when
    // checkEdge is set: the first row matches although its entry has no edge mode.
    const Case cases[] = {
            {"untagged request, untagged entry", false, false, {}, makeEntry("0", 10, -1), true},
            {"tagged request, untagged entry", true, false, {}, makeEntry("0", 10, -1), false},
            {"tagged request, own tag", true, false, {}, makeEntry("0", 10, ownTag), true},
            {"tagged request, other instance", true, false, {}, makeEntry("0", 10, ownTag + 1), false},
            {"other camera", false, false, {}, makeEntry("1", 10, -1), false},
            {"edge 2 expected, entry asked 1", false, true, {}, makeEntry("0", 10, -1, 1), false},
            {"edge 2 expected, entry asked 2", false, true, {}, makeEntry("0", 10, -1, 2), true},
            {"edge expected, entry without edge mode", false, true, {}, makeEntry("0", 10, -1), false},
            {"timestamp listed", false, false, {10, 20}, makeEntry("0", 20, -1), true},
            {"timestamp not listed", false, false, {10, 20}, makeEntry("0", 30, -1), false},
    };
    for (const Case& c : cases) {
        KyvReprocessFilterBase filter(mSm.get(), &mEngine, 1);
        auto request = filter.constructSimpleRequest("0", c.tagged, 0, 1, c.checkEdge, 2, false, 0);
        // The list is filled by hand because constructSimpleRequest drops its timestamp argument.
        // An empty list accepts the entry's timestamp whatever it is, while {10, 20} accepts 20
        // and refuses 30.
        request->timestamps = c.timestamps;
        // Access through the const row would give a const pointer; the copy is a non-const
        // shared_ptr to the same entry.
        auto entry = c.entry;
        EXPECT_EQ(filter.matchReprocessSignature(request, entry), c.matched) << c.what;
    }
}

TEST_F(KyvReprocessFilterBaseTest, MatchReprocessAlgorithms_WhenEdgeDiffers_LogsActualAndExpected) {
    // The mismatch is reported at debug priority, so the reprocess debug mask is set before the
    // call is made.
    test::ScopedDebugMask mask(KYV_LOGDD_REPROCESS);
    KyvReprocessFilterBase filter(mSm.get(), &mEngine, 1);
    auto request = filter.constructSimpleRequest("0", false, 0, 1, true, 2, false, 0);
    test::LogCollector log(ANDROID_LOG_DEBUG, "KyvReprocessFilterBase");

    EXPECT_FALSE(filter.matchReprocessAlgorithms(request, makeEntry("0", 10, -1, 1)));
    // The value from the entry, 1, comes first and the one the request expects, 2, second.
    // Swapping them would make the log mislead whoever reads it.
    EXPECT_TRUE(log.contains("KyvReprocessFilterBase: matchReprocessAlgorithms: [0] edge mode mismatch 1 to 2"));
}

TEST_F(KyvReprocessFilterBaseTest, MatchTests_WithMissingParts_RefuseWithTheirLines) {
    KyvReprocessFilterBase filter(mSm.get(), &mEngine, 1);
    auto request = filter.constructSimpleRequest("0", false, 0, 1, false, 0, false, 0);
    // A default-constructed request has not been through constructSimpleRequest and counts as
    // invalid, which is a different refusal from a null request.
    auto invalid = std::make_shared<Kyv_reprocess_request_t>();
    auto noRequestMeta = makeEntry("0", 10, -1);
    noRequestMeta->request.reset();
    auto noResult = makeEntry("0", 10, -1);
    noResult->result.reset();
    test::LogCollector log(ANDROID_LOG_ERROR, "KyvReprocessFilterBase");

    EXPECT_FALSE(filter.matchReprocessCameraId(nullptr, makeEntry("0", 10, -1)));
    EXPECT_FALSE(filter.matchReprocessTag(invalid, makeEntry("0", 10, -1)));
    EXPECT_FALSE(filter.matchReprocessTimestamp(request, nullptr));
    EXPECT_FALSE(filter.matchReprocessAlgorithms(request, noRequestMeta));
    EXPECT_FALSE(filter.matchReprocessTimestamp(request, noResult));
    // Both arguments are null, yet the expected line names the request, so the request is checked
    // before the entry.
    EXPECT_FALSE(filter.matchSimpleRequest(nullptr, nullptr));
    EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                      "matchReprocessCameraId: missing reprocess request",
                                      "matchReprocessTag: invalid filter request",
                                      "matchReprocessTimestamp: missing ringbuffer entry",
                                      "matchReprocessAlgorithms: missing reprocess capture request",
                                      "matchReprocessTimestamp: missing reprocess capture result",
                                      "matchSimpleRequest: missing request",
                              }));
}

// Two requests that need 2 and 3 frames share one filter. Frames are added through the requests
// themselves, and the filter sees them because it holds the same objects.
TEST_F(KyvReprocessFilterBaseTest, AddFrame_CompletesAtTheFrameCountAndKeepsDuplicates) {
    KyvReprocessFilterBase filter(mSm.get(), &mEngine, 1);
    EXPECT_TRUE(filter.checkReprocessFiltersCompleted());  // no requests
    EXPECT_TRUE(filter.areReprocessFiltersFramesEmpty());
    auto first = filter.constructSimpleRequest("0", false, 0, 2, false, 0, false, 0);
    auto second = filter.constructSimpleRequest("0", false, 0, 3, false, 0, false, 0);
    filter.addReprocess(first);
    std::vector<std::shared_ptr<Kyv_reprocess_request_t>> more{second};
    filter.addReprocess(more);

    auto entry = makeEntry("0", 10, -1);
    first->addFrame(entry);
    EXPECT_FALSE(first->isCompleted());
    first->addFrame(entry);  // the same entry twice gives two frame sets
    EXPECT_TRUE(first->isCompleted());
    // The first request has its 2 frames but the second has 0 of 3, and one open request keeps the
    // whole filter incomplete. For the emptiness check below, one request with frames is enough to
    // make it false.
    EXPECT_FALSE(filter.checkReprocessFiltersCompleted());
    EXPECT_FALSE(filter.areReprocessFiltersFramesEmpty());
    for (int64_t ts : {20, 30, 40}) second->addFrame(makeEntry("0", ts, -1));
    EXPECT_TRUE(filter.checkReprocessFiltersCompleted());

    const auto all = filter.getAllFrames();
    // Frames come request by request in the order the requests were added: 10, 10, 20, 30, 40. The
    // duplicate is counted, hence 2 + 3 = 5.
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0].fullFrame->getTimestamp(), 10);
    EXPECT_EQ(all[4].fullFrame->getTimestamp(), 40);
    EXPECT_TRUE(second->findFrame(30));
    // The lookup covers one request's own frame sets: timestamp 10 belongs to the first request,
    // so the second doesn't find it.
    EXPECT_FALSE(second->findFrame(10));
    // The frame sets keep the entry's frame after the entry is gone.
    const KyvPixelFrameData* frame = entry->fullFrame.get();
    entry.reset();
    EXPECT_EQ(first->frameSets[0].fullFrame.get(), frame);
}

// A count of 0 doesn't make a request complete from the start. After one frame the size is 1
// against a count of 0, so completion can't require the two to be equal.
TEST_F(KyvReprocessFilterBaseTest, AddFrame_WithFrameCountZero_CompletesWithTheFirstFrame) {
    KyvReprocessFilterBase filter(mSm.get(), &mEngine, 1);
    auto request = filter.constructSimpleRequest("0", false, 0, 0, false, 0, false, 0);
    filter.addReprocess(request);
    EXPECT_FALSE(filter.checkReprocessFiltersCompleted());  // the check runs when a frame is added
    request->addFrame(makeEntry("0", 10, -1));
    EXPECT_TRUE(filter.checkReprocessFiltersCompleted());
}

}  // namespace
}  // namespace kyv
