// JobBlock: creation and release of a job's state, and the count of the frames it makes.
#include "JobBlock.h"

#define LOG_TAG "JobBlock"
#include "KyvLog.h"

namespace kyv {

JobBlock::JobBlock(const JobId_t& id, const std::string& description) : mJobId(id), mDescription(description) {
    KYV_LOGD("%s: jobId=%s", "JobBlock", mJobId.toString().c_str());
}

bool JobBlock::takeFrame(int64_t bytes) {
    if (bytes < 0 || mFramesMade >= kMaxFrames || bytes > kMaxFrameBytes - mFrameBytes) return false;
    ++mFramesMade;
    mFrameBytes += bytes;
    return true;
}

JobBlock::~JobBlock() {
    KYV_LOGD("%s: jobId=%s", "~JobBlock", mJobId.toString().c_str());
}

}  // namespace kyv
