// Tests of KyvRequestFilterRec: the red-eye request finds the frame the flash filter of its job asked for.
#include "KyvRequestFilterRec.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "KyvRequestFilterFlash.h"
#include "KyvRequestFilterTestSupport.h"

namespace kyv {
namespace {

using test::FilterJob;

// Tag of the flash instance, not of the red-eye instance that does the matching. The red-eye
// filter has to look for this one.
constexpr int32_t kFlashTag = static_cast<int32_t>(FilterJob::kJobId | FilterJob::kInstance);

// The red-eye request takes one frame from the stream, oldest first, and issues no capture request
// of its own, because the flash filter has already asked for the frame.
TEST(RequestFilterRec, ConstructRequest_WhenBuilt_AsksOneStreamedFrameAscending) {
    FilterJob job(KYV_CAPTURE_RED_EYE);
    sp<KyvRequestFilterRec> filter = sp<KyvRequestFilterRec>::make(job.owner.get(), job.config(), KYV_FILTER_RED_EYE);
    ASSERT_EQ(filter->constructRequest(256, {100, 200}), 0);
    ASSERT_EQ(filter->getRequests().size(), 1u);
    const sp<Kyv_request_t>& r = filter->getRequests()[0];
    EXPECT_EQ(r->id, 256u);
    EXPECT_EQ(r->numFrame, 1);
    EXPECT_TRUE(r->collectFromStreaming && r->afFocused && r->afLensNotMoving && r->aeConverged);
    EXPECT_FALSE(r->descendingSearch || r->postFramesRequired || r->captureRequest);
    EXPECT_EQ(filter->getSkipPattern(), KYV_SKIP_PATTERN_NO_SKIP);
    // Without owner and configuration the same call answers 8 instead of building a request.
    EXPECT_EQ(sp<KyvRequestFilterRec>::make(nullptr, nullptr, 256)->constructRequest(256, {100, 200}), 8);
}

// flashBuilt says whether a flash request exists in the job before the red-eye filter matches; tag
// and timestamp describe the frame offered.
struct RecMatchCase {
    const char* name;
    bool flashBuilt;
    int32_t tag;
    int64_t timestamp;
    bool matched;
};

class RecMatchTest : public ::testing::TestWithParam<RecMatchCase> {};

// A frame matches only if the job has a flash request, the tag is that request's and the time lies
// in the window.
TEST_P(RecMatchTest, MatchFilterSignature_WhenFrameOffered_MatchesOnlyTheFlashFrameOfItsJob) {
    const RecMatchCase& c = GetParam();
    FilterJob job(KYV_CAPTURE_FLASH);
    if (c.flashBuilt) {
        // This pointer ends with the block. The red-eye filter gets nothing from it directly; the
        // two share only the job's sequence and configuration.
        sp<KyvRequestFilterFlash> flash = sp<KyvRequestFilterFlash>::make(job.owner.get(), job.config(), 4);
        ASSERT_NE(flash->constructFlashRequest(4, {0, 0}), nullptr);
    }
    // The red-eye state machine is another instance of the same job.
    sp<test::FilterOwner> redEye = sp<test::FilterOwner>::make(KYV_CAPTURE_RED_EYE, 9, job.sequence.get());
    sp<KyvRequestFilterRec> filter = sp<KyvRequestFilterRec>::make(redEye.get(), job.config(), 256);
    // The window is 1000 to 2000, so the table's 1500 lies inside and 2500 outside.
    ASSERT_EQ(filter->constructRequest(256, {1000, 2000}), 0);
    test::ResultSpec spec;
    spec.timestamp = c.timestamp;
    spec.tag = c.tag;
    EXPECT_EQ(filter->matchFilterSignature(filter->getRequests()[0],
                                           test::makeFrame("0", spec, test::taggedRequest(c.tag))),
              c.matched);
}

// Each refused case changes one thing from FlashFrame. OwnInstanceTag carries instance 9, the
// red-eye machine's own, and is still refused.
INSTANTIATE_TEST_SUITE_P(Matching, RecMatchTest,
                         ::testing::Values(RecMatchCase{"FlashFrame", true, kFlashTag, 1500, true},
                                           RecMatchCase{"Untagged", true, -1, 1500, false},
                                           RecMatchCase{"OwnInstanceTag", true,
                                                        static_cast<int32_t>(FilterJob::kJobId | 9), 1500, false},
                                           RecMatchCase{"OutsideWindow", true, kFlashTag, 2500, false},
                                           RecMatchCase{"NoFlashRequest", false, kFlashTag, 1500, false}),
                         [](const ::testing::TestParamInfo<RecMatchCase>& info) {
                             // gtest appends this to the test name, so the names in the table must
                             // be unique and made of letters, digits or underscores.
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace kyv
