// PostProc: the background engine's job executor (algorithm map, runs, frame stages, client outputs).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "BgDebugParams.h"
#include "JobDescriptionRecords.h"
#include "KyvPixelFrameData.h"
#include "PostProcClientIntf.h"
#include "RefBase.h"

namespace kyv {

class AlgorithmBase;
class JobBlock;
class KyvVendorData;
class PostProcThread;
struct JobId_t;

// Runs jobs one at a time on the worker thread: parses the description,
// builds the algorithms in "sequence" order, runs each (prepare, process,
// vendor data, client outputs) and hands the job back to the worker once.
// cancelCurrentJob and haltSync may come from any thread; everything else
// runs on the worker.
class PostProc {
public:
    using AlgorithmMap = std::map<int32_t, std::shared_ptr<AlgorithmBase>>;

    // Largest description read, deepest JSON nesting accepted.
    static constexpr size_t kMaxDescriptionBytes = 1u << 20;
    static constexpr int kMaxDescriptionDepth = 16;
    // Largest NV12 frame a description may ask for (bytes of both planes).
    static constexpr int64_t kMaxFrameBytes = int64_t{256} << 20;
    // Largest metadata file read back to merge the engine's own.
    static constexpr size_t kMaxMetadataFileBytes = 1u << 20;
    // Thumbnails must encode below this size.
    static constexpr int32_t kMaxThumbnailBytes = 0x10000;

    // thread is borrowed; it owns this executor.
    explicit PostProc(PostProcThread* thread);
    ~PostProc();
    PostProc(const PostProc&) = delete;
    PostProc& operator=(const PostProc&) = delete;

    // Runs one job to its completion; its final status.
    int32_t processJob(const sp<JobBlock>& job);
    // Flags the current job canceled when id names it; 0.
    int32_t processJobCancel(JobId_t& id);
    // Any thread. Flag the current job canceled.
    void haltSync();
    void cancelCurrentJob();

    int32_t processAlgorithm(const sp<JobBlock>& job, const std::shared_ptr<AlgorithmBase>& algorithm);
    int32_t finalizeJob(const sp<JobBlock>& job);
    // The runnable algorithms by "sequence". status is 0, or the failure of
    // an algorithm's init, which ends the reading. Without bindWrappers the
    // elements are only read (readElement): no plug-in is set up.
    AlgorithmMap parseJsonAlgorithms(const sp<JobBlock>& job, const rapidjson::Value& algorithms, int32_t& status,
                                     bool bindWrappers = true);
    // Any thread. Parses a description (size and depth bounded) and checks
    // its root: 0 with document set, or 6 after the line naming the fault.
    static int32_t parseDescription(const std::string& text, rapidjson::Document& document);

    // ---- Frame stages (the algorithms call them from prepare).
    int32_t getInputFrames(const sp<JobBlock>& job, std::vector<std::shared_ptr<AlgorithmInput>> inputs,
                           std::vector<sp<KyvPixelFrameData>>& primary, std::vector<sp<KyvPixelFrameData>>& aux);
    int32_t getInputFramesFromMap(JobBlock& job, const std::shared_ptr<AlgorithmInput>& input,
                                  std::vector<sp<KyvPixelFrameData>>& frames, PostProcFrameMap& frameMap);
    int32_t getOutputFrames(const sp<JobBlock>& job, std::vector<std::shared_ptr<AlgorithmOutput>> outputs,
                            std::vector<sp<KyvPixelFrameData>>& primary, std::vector<sp<KyvPixelFrameData>>& aux);
    int32_t getOutputFramesFromMap(JobBlock& job, const std::shared_ptr<AlgorithmOutput>& output,
                                   std::vector<sp<KyvPixelFrameData>>& frames, PostProcFrameMap& frameMap);
    int32_t finalizeClientOutput(const sp<JobBlock>& job, std::vector<std::shared_ptr<AlgorithmOutput>> outputs);
    int32_t finalizeClientImageOutputs(const sp<JobBlock>& job, int32_t ioSequence,
                                       const std::shared_ptr<AlgorithmOutput>& output);
    int32_t finalizeClientJpegOutputs(const sp<JobBlock>& job, int32_t ioSequence,
                                      const std::shared_ptr<AlgorithmOutput>& output);
    int32_t finalizeMetadataForJpeg(const std::string& kind, IOFile& file, int64_t jobNum);

    const BgDebugParams& getDebugParams() const { return mDebugParams; }
    // The engine's resolved file root; empty when none is set.
    std::string getFileRoot() const;

private:
    sp<JobBlock> currentJob() const;
    void setCurrentJob(const sp<JobBlock>& job);
    // Ends a job with status: the worker's completion, then the algorithms,
    // the current job and the vendor data are dropped.
    int32_t completeJob(const sp<JobBlock>& job, int32_t status, AlgorithmMap& algorithms);
    // The geometry of an NV12 input or output: 0, or 12 when missing or unusable.
    static int32_t checkGeometry(const std::shared_ptr<FormatInfo_u>& format, Kyv_buffer2DParams_t& params);
    // Reads one input frame file; caller names the stage in the log lines.
    int32_t readInputFile(const char* caller, const SourceFile& file, const Kyv_buffer2DParams_t& params,
                          sp<KyvPixelFrameData>& out);
    // The informational JSON of one client output.
    static std::string outputInfo(const sp<JobBlock>& job, int32_t ioSequence, const sp<KyvPixelFrameData>& frame);

    PostProcThread* const mThread;
    mutable std::mutex mCurrentJobLock;  // leaf lock; guards mCurrentJob
    sp<JobBlock> mCurrentJob;
    BgDebugParams mDebugParams;
    std::shared_ptr<KyvVendorData> mVendorData;  // worker thread only
};

}  // namespace kyv
