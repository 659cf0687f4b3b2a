// JobBlock: the state of one background job, shared by the worker, the executor and the job's algorithms.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>

#include "JobId_t.h"
#include "JpegCollection_t.h"
#include "KyvPixelFrameData.h"
#include "PostProcClientIntf.h"
#include "RefBase.h"

namespace kyv {

// Everything but mCanceled is used by the worker thread only (the client
// reads the three client maps during onJobComplete, on that thread).
// mCanceled is set by service threads (cancel, halt) and read by the worker
// between algorithms.
class JobBlock : public RefBase {
public:
    using FrameMap = PostProcFrameMap;
    using InfoMap = std::unordered_map<int32_t, std::string>;

    // Most frames, and bytes of frames, one job may make for mFrames and
    // mAuxFrames (files read, buffer-pool outputs): a description within its
    // size may list thousands of frames of up to 256 MiB each; past these the
    // job fails instead of taking every byte of memory.
    static constexpr int32_t kMaxFrames = 256;
    static constexpr int64_t kMaxFrameBytes = int64_t{1} << 30;

    JobBlock(const JobId_t& id, const std::string& description);
    JobBlock(const JobBlock&) = delete;
    JobBlock& operator=(const JobBlock&) = delete;

    // Worker thread. Counts one more frame of bytes (0 or more) made for the
    // job; false, counting nothing, when it would pass kMaxFrames or
    // kMaxFrameBytes.
    bool takeFrame(int64_t bytes);

    const JobId_t mJobId;
    const std::string mDescription;
    std::list<int32_t> mAlgorithms;  // ids run so far, in run order
    FrameMap mFrames;                // primary frames by ioSequence (files read, buffer-pool outputs)
    FrameMap mAuxFrames;             // the same for any other imager
    int32_t mFramesMade = 0;         // frames counted by takeFrame, and their bytes
    int64_t mFrameBytes = 0;
    FrameMap mClientFrames;
    InfoMap mClientFramesInfo;
    FrameMap mClientAuxFrames;
    InfoMap mClientAuxFramesInfo;
    PostProcJpegMap mClientJpegs;
    InfoMap mClientJpegsInfo;
    int32_t mProgressCurrent = 0;
    int32_t mProgressTotal = 0;
    std::atomic<bool> mCanceled{false};
    int32_t mStatus = 0;
    std::string mInfo;

protected:
    ~JobBlock() override;
};

}  // namespace kyv
