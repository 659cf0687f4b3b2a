// KyvSimulatedBgService: the application's background service on the simulated host: a background engine fed with the host's job descriptions.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "JobId_t.h"
#include "KyvConfinedDir.h"

namespace kyv {

class KyvInstanceIdentifierBase;
class PostProcEngine;

// Owns one PostProcEngine whose file root is the host's private directory
// (where the host's placeholder files lie). Each job description handed
// over is submitted with jobNum = the identifier's job id. When a job ends,
// each JPEG output is written into the directory as
// "bgjob-<jobNum>-<ioSequence>.jpg" with its metadata files (EXIF and maker
// notes in one APP1 segment, then the APP6 segments) right after SOI.
// Any thread may call any function.
class KyvSimulatedBgService {
public:
    // One finished job as the service received it.
    struct Result {
        uint32_t jobId = 0;
        int32_t status = -1;
        int32_t jpegs = 0;
        int32_t nv12Frames = 0;
        std::string info;      // the job's informational JSON
        std::string jpegPath;  // the first JPEG written; empty when none
        int32_t width = 0;     // its size
        int32_t height = 0;
    };

    explicit KyvSimulatedBgService(const std::string& directory);
    ~KyvSimulatedBgService();
    KyvSimulatedBgService(const KyvSimulatedBgService&) = delete;
    KyvSimulatedBgService& operator=(const KyvSimulatedBgService&) = delete;

    void submit(const std::shared_ptr<KyvInstanceIdentifierBase>& identifier, const std::string& description);
    std::vector<Result> results() const;
    // Waits until count jobs ended or limit passed; true when they did.
    bool waitForJobs(size_t count, std::chrono::milliseconds limit) const;

private:
    class Client;
    void record(const Result& result);

    const std::string mDirectory;
    KyvConfinedDir mFiles;  // the same root as the engine's: metadata files are read through it
    std::unique_ptr<PostProcEngine> mEngine;
    std::shared_ptr<Client> mClient;
    mutable std::mutex mLock;  // guards mResults; leaf lock
    mutable std::condition_variable mCondition;
    std::vector<Result> mResults;
};

}  // namespace kyv
