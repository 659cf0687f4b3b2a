// Tests of KyvRequestFilterNormalOnDemand: per-camera requests, the window, the vendor setting and matching by tag.
#include "KyvRequestFilterNormalOnDemand.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "KyvRequestFilterTestSupport.h"
#include "KyvScopedManualClock.h"

namespace kyv {
namespace {

using test::FilterJob;

// Job id and instance ORed into one value, the form in which a frame's tag is compared. The match
// table uses it as the tag that must be accepted, and this value plus 1 as a neighbour that must
// be refused.
constexpr int32_t kOwnTag = static_cast<int32_t>(FilterJob::kJobId | FilterJob::kInstance);

class OnDemandTest : public ::testing::Test {
protected:
    // Varies only the arguments these tests care about. The fixed 3 comes back as the id of each
    // request built, and the other flags stay the same in every case.
    int32_t build(std::vector<std::string> cameraIds, uint32_t numFrames, bool collectFromStreaming = false,
                  std::pair<std::string, uint8_t> vendorTag = {"CDS_MODE", 0}) {
        return filter->constructRequest(std::move(cameraIds), numFrames, 3, false, false, false, false, false, true,
                                        true, collectFromStreaming, false, std::move(vendorTag));
    }
    // Call it after build(): the frame lies 1000 ns past the clock, so it falls inside a window
    // that opens at the time of the build. Result and capture request carry the same tag.
    sp<KyvFrameData> frame(int32_t tag, bool withFullFrame = true) {
        test::ResultSpec spec;
        spec.timestamp = clock.now() + 1000;
        spec.tag = tag;
        return test::makeFrame("0", spec, test::taggedRequest(tag), withFullFrame);
    }

    // Members are constructed in this order and destroyed in reverse. The clock must stand at 5000
    // ms before the job and filter exist, and the filter holds a raw pointer to the job's owner,
    // so it has to go first.
    test::ScopedManualClock clock{ms2ns(5000)};
    FilterJob job{KYV_CAPTURE_NORMAL_ON_DEMAND};
    sp<KyvRequestFilterNormalOnDemand> filter =
            sp<KyvRequestFilterNormalOnDemand>::make(job.owner.get(), job.config(), KYV_FILTER_ON_DEMAND);
};

TEST_F(OnDemandTest, ConstructRequest_WhenTwoCameras_OneTaggedRequestEachWithSameIdAndWindow) {
    // Read before the build and compared for equality below, which holds only while the clock
    // stands still between the two calls.
    const int64_t now = job.config()->getCurrentTimeNanos();
    ASSERT_EQ(build({"0", "2"}, 3), 0);
    ASSERT_EQ(filter->getRequests().size(), 2u);
    for (const auto& r : filter->getRequests()) {
        EXPECT_EQ(r->id, 3u);
        EXPECT_EQ(r->timeLower, now);
        EXPECT_EQ(r->timeUpper, now + 5300000000);  // 5 s and 100 ms per frame
        EXPECT_TRUE(r->postFramesRequired && r->jobIdValid && r->instanceIdValid);
        ASSERT_TRUE(r->captureRequest);
        EXPECT_STREQ(r->captureRequest->vendorTagName, "CDS_MODE");
        EXPECT_FALSE(r->captureRequest->needPreview);
        EXPECT_EQ(r->captureRequest->jobId, FilterJob::kJobId);
    }
    // Requests keep the order of the camera ids passed in.
    EXPECT_EQ(filter->getRequests()[0]->cameraId, "0");
    EXPECT_EQ(filter->getRequests()[1]->cameraId, "2");
}

// An empty camera list is not an error: the answer is 0, as for a successful build, and no request
// is added.
TEST_F(OnDemandTest, ConstructRequest_WhenNoCameraIds_AddsNothing) {
    EXPECT_EQ(build({}, 1), 0);
    EXPECT_TRUE(filter->getRequests().empty());
}

// A vendor name of the given length. If kept is false the stored name must be empty, not cut to
// fifty characters.
struct VendorNameCase {
    const char* name;
    size_t length;
    bool kept;
};

class OnDemandVendorNameTest : public OnDemandTest, public ::testing::WithParamInterface<VendorNameCase> {};

TEST_P(OnDemandVendorNameTest, ConstructRequest_WhenVendorNameGiven_KeepsAtMostFiftyCharacters) {
    const std::string name(GetParam().length, 'v');
    ASSERT_EQ(build({"0"}, 1, false, {name, 7}), 0);
    ASSERT_EQ(filter->getRequests().size(), 1u);
    const Kyv_CaptureRequest_t& capture = *filter->getRequests()[0]->captureRequest;
    EXPECT_EQ(std::string(capture.vendorTagName), GetParam().kept ? name : std::string());
    // The value is stored even when its name was too long and dropped.
    EXPECT_EQ(capture.vendorTagValue, 7);
}

// 50 and 51 sit on either side of the limit. For the empty name, kept and dropped look the same.
INSTANTIATE_TEST_SUITE_P(VendorNames, OnDemandVendorNameTest,
                         ::testing::Values(VendorNameCase{"Empty", 0, true}, VendorNameCase{"Fifty", 50, true},
                                           VendorNameCase{"FiftyOne", 51, false},
                                           VendorNameCase{"Long", 200, false}),
                         [](const ::testing::TestParamInfo<VendorNameCase>& info) {
                             return std::string(info.param.name);
                         });

struct OnDemandMatchCase {
    const char* name;
    bool collectFromStreaming;
    int32_t tag;
    bool withFullFrame;
    bool matched;
};

class OnDemandMatchTest : public OnDemandTest, public ::testing::WithParamInterface<OnDemandMatchCase> {};

// Without streaming a frame needs both the filter's own tag and a full frame. With
// collectFromStreaming the tag no longer decides: -1 and 0x00060001 both match.
TEST_P(OnDemandMatchTest, MatchFilterSignature_WhenFrameOffered_MatchesOwnCaptureOrStreamCriteria) {
    const OnDemandMatchCase& c = GetParam();
    ASSERT_EQ(build({"0"}, 1, c.collectFromStreaming), 0);
    EXPECT_EQ(filter->matchFilterSignature(filter->getRequests()[0], frame(c.tag, c.withFullFrame)), c.matched);
}

INSTANTIATE_TEST_SUITE_P(
        Matching, OnDemandMatchTest,
        ::testing::Values(OnDemandMatchCase{"OwnCapture", false, kOwnTag, true, true},
                          OnDemandMatchCase{"OtherInstance", false, kOwnTag + 1, true, false},
                          OnDemandMatchCase{"Untagged", false, -1, true, false},
                          OnDemandMatchCase{"NoFullFrame", false, kOwnTag, false, false},
                          OnDemandMatchCase{"StreamingUntagged", true, -1, true, true},
                          OnDemandMatchCase{"StreamingTaggedToo", true, 0x00060001, true, true}),
        [](const ::testing::TestParamInfo<OnDemandMatchCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kyv
