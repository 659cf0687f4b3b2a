// Tests of a job's count of the frames it makes: both bounds, and a refusal that counts nothing.
#include "JobBlock.h"

#include <cstdint>

#include <gtest/gtest.h>

#include "JobId_t.h"

namespace kyv {
namespace {

// Each row sets both counters of a fresh job directly, asks takeFrame for one more frame, then
// checks the answer and both counters, so a refusal that still counts something fails its row.
TEST(JobBlockTest, TakeFrame_UpToEitherBound_CountsAndPastIt_RefusesCountingNothing) {
    constexpr int64_t kLimit = JobBlock::kMaxFrameBytes;
    const struct {
        const char* name;
        int32_t madeBefore;
        int64_t bytesBefore;
        // At kLimit - 100 counted bytes, 100 more lands exactly on the bound and is taken, while
        // 101 is refused. At kLimit, INT64_MAX more cannot even be summed in an int64_t, so that
        // row also guards the bound against overflow.
        int64_t asked;
        bool taken;
    } cases[] = {
            {"first frame", 0, 0, 4608, true},
            {"a frame of no bytes", 0, 0, 0, true},
            {"the last byte", 1, kLimit - 100, 100, true},
            {"one byte past", 1, kLimit - 100, 101, false},
            {"the largest request at the limit", 1, kLimit, INT64_MAX, false},
            {"negative bytes", 0, 0, -1, false},
            {"the last frame", JobBlock::kMaxFrames - 1, 0, 1, true},
            {"one frame past", JobBlock::kMaxFrames, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sp<JobBlock> job = sp<JobBlock>::make(JobId_t{}, "{}");
        job->mFramesMade = c.madeBefore;
        job->mFrameBytes = c.bytesBefore;
        EXPECT_EQ(job->takeFrame(c.asked), c.taken);
        EXPECT_EQ(job->mFramesMade, c.madeBefore + (c.taken ? 1 : 0));
        EXPECT_EQ(job->mFrameBytes, c.bytesBefore + (c.taken ? c.asked : 0));
    }
}

}  // namespace
}  // namespace kyv
