// JobBlock: creation and release of a job's state.
#include "JobBlock.h"

#define LOG_TAG "JobBlock"
#include "KyvLog.h"

namespace kyv {

JobBlock::JobBlock(const JobId_t& id, const std::string& description) : mJobId(id), mDescription(description) {
    KYV_LOGD("%s: jobId=%s", "JobBlock", mJobId.toString().c_str());
}

JobBlock::~JobBlock() {
    KYV_LOGD("%s: jobId=%s", "~JobBlock", mJobId.toString().c_str());
}

}  // namespace kyv
