// Tests of KyvRequestFilterFlash: the tagged flash request, the reference tag it leaves and matching the captured frame.
#include "KyvRequestFilterFlash.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "KyvRequestFilterTestSupport.h"
#include "KyvScopedManualClock.h"

namespace kyv {
namespace {

using test::FilterJob;

// Follows a flash request from its construction to the frame that answers it. Building the request
// tags it with the job and its instance and leaves the same pair in the sequence as the reference
// tag. A frame then matches only if it carries that tag, job id and instance OR'ed into one
// number, and its request metadata shows both requested modes.
constexpr int32_t kFlashOwnTag = static_cast<int32_t>(FilterJob::kJobId | FilterJob::kInstance);

TEST(RequestFilterFlash, ConstructRequest_WhenBuilt_TagsRequestAndLeavesReferenceInSequence) {
    test::ScopedManualClock clock(ms2ns(7000));
    FilterJob job(KYV_CAPTURE_FLASH);
    sp<KyvRequestFilterFlash> filter = sp<KyvRequestFilterFlash>::make(job.owner.get(), job.config(), KYV_FILTER_FLASH);
    EXPECT_FALSE(job.sequence->isRefTagValid());
    // Read under the manual clock, so the filter sees the same time and the window can be checked
    // to the nanosecond.
    const int64_t now = job.config()->getCurrentTimeNanos();
    KyvCameraMetadata* unused = nullptr;
    // A null metadata pointer is accepted: the call still returns 0 and builds its one request.
    ASSERT_EQ(filter->constructRequest(unused), 0);
    ASSERT_EQ(filter->getRequests().size(), 1u);
    const sp<Kyv_request_t>& r = filter->getRequests()[0];
    EXPECT_EQ(r->id, 4u);
    EXPECT_EQ(r->timeLower, now);
    EXPECT_EQ(r->timeUpper, now + 3500000000);
    EXPECT_TRUE(r->postFramesRequired && r->jobIdValid && r->instanceIdValid);
    EXPECT_EQ(r->captureRequest->edgeMode, ANDROID_EDGE_MODE_HIGH_QUALITY);
    EXPECT_EQ(r->captureRequest->noiseReductionMode, ANDROID_NOISE_REDUCTION_MODE_HIGH_QUALITY);
    EXPECT_EQ(filter->getSkipPattern(), KYV_SKIP_PATTERN_NO_SKIP);

    uint32_t job_ = 0;
    uint32_t instance = 0;
    // The sequence hands the job id and the instance back separately, not OR'ed together as in a
    // frame's tag. Both variables start at 0 so that an untouched one would show.
    job.sequence->getFilterRefTag(job_, instance);
    EXPECT_TRUE(job.sequence->isRefTagValid());
    EXPECT_EQ(job_, FilterJob::kJobId);
    EXPECT_EQ(instance, static_cast<uint32_t>(FilterJob::kInstance));
}

TEST(RequestFilterFlash, ConstructRequest_WhenConfigurationMissing_ObjectMissing) {
    sp<KyvRequestFilterFlash> filter = sp<KyvRequestFilterFlash>::make(nullptr, nullptr, KYV_FILTER_FLASH);
    KyvCameraMetadata* unused = nullptr;
    // Unlike a null metadata pointer, a missing configuration is an error, and no request is left
    // behind.
    EXPECT_EQ(filter->constructRequest(unused), 8);
    EXPECT_TRUE(filter->getRequests().empty());
}

struct FlashMatchCase {
    const char* name;
    // Written to both the request metadata and the capture result of the frame, so the two never
    // disagree in these cases.
    int32_t tag;
    int edge;  // of the request metadata, -1 absent
    int nr;
    bool matched;
};

class FlashMatchTest : public ::testing::TestWithParam<FlashMatchCase> {};

TEST_P(FlashMatchTest, MatchFilterSignature_WhenFrameOffered_NeedsOwnTagAndRequestedModes) {
    const FlashMatchCase& c = GetParam();
    FilterJob job(KYV_CAPTURE_FLASH);
    sp<KyvRequestFilterFlash> filter = sp<KyvRequestFilterFlash>::make(job.owner.get(), job.config(), KYV_FILTER_FLASH);
    sp<Kyv_request_t> r = filter->constructFlashRequest(4, {0, 0});
    ASSERT_NE(r, nullptr);
    auto request = test::taggedRequest(c.tag);
    // -1 leaves the entry out altogether. An absent mode counts as a mismatch, not as a mode to
    // ignore.
    if (c.edge >= 0) request->update<uint8_t>(ANDROID_EDGE_MODE, {static_cast<uint8_t>(c.edge)});
    if (c.nr >= 0) request->update<uint8_t>(ANDROID_NOISE_REDUCTION_MODE, {static_cast<uint8_t>(c.nr)});
    test::ResultSpec spec;
    spec.tag = c.tag;
    EXPECT_EQ(filter->matchFilterSignature(r, test::makeFrame("0", spec, request)), c.matched);
}

// The tag and both modes must hold together: the own tag with edge mode 1 (fast) or noise
// reduction 4 (zero shutter lag) is refused, and so are the right modes with a tag that is one off
// or absent.
INSTANTIATE_TEST_SUITE_P(Matching, FlashMatchTest,
                         ::testing::Values(FlashMatchCase{"OwnHighQuality", kFlashOwnTag, 2, 2, true},
                                           FlashMatchCase{"OwnFastEdge", kFlashOwnTag, 1, 2, false},
                                           FlashMatchCase{"OwnZslNoiseReduction", kFlashOwnTag, 2, 4, false},
                                           FlashMatchCase{"OwnWithoutModes", kFlashOwnTag, -1, 2, false},
                                           FlashMatchCase{"OtherInstance", kFlashOwnTag + 1, 2, 2, false},
                                           FlashMatchCase{"Untagged", -1, 2, 2, false}),
                         [](const ::testing::TestParamInfo<FlashMatchCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace kyv
