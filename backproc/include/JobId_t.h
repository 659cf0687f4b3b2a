// JobId_t: the identity the background service gives with every job and gets back in every callback.
#pragma once

#include <cstdint>
#include <string>

namespace kyv {

// Copied by value. jobNum is the key of job tracking; priority orders the job
// message (posted with priority -priority) and, when 1, raises a boosted
// algorithm's thread to -20; useFifo posts the job first-in-first-out.
struct JobId_t {
    int32_t clientId = 0;
    int64_t jobNum = 0;
    int64_t taskNum = 0;
    int32_t sourceId = 0;
    int32_t targetId = 0;
    int32_t priority = 0;
    bool useFifo = true;
    std::string comment;

    // "{clientId=..,jobNum=..,taskNum=..,sourceId=..,targetId=..,priority=..,useFifo=0|1,comment=..}".
    std::string toString() const;
    // The same job for a cancel: clientId, jobNum, taskNum, sourceId and targetId equal.
    bool sameJob(const JobId_t& other) const {
        return clientId == other.clientId && jobNum == other.jobNum && taskNum == other.taskNum &&
               sourceId == other.sourceId && targetId == other.targetId;
    }
};

}  // namespace kyv
