// Test support of the background engine: a recording client, job files and main-library-style descriptions.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "PostProcEngine.h"

namespace kyv {
namespace test {

// One onJobComplete as the client saw it (frames and JPEGs copied out).
struct CompletedJob {
    JobId_t id;
    int32_t status = -1;
    std::string info;
    std::map<int32_t, sp<KyvPixelFrameData>> frames;
    std::map<int32_t, sp<KyvPixelFrameData>> auxFrames;
    std::map<int32_t, JpegCollection_t> jpegs;
};

// One requestPlaceholderFile.
struct PlaceholderRequest {
    std::string requester;
    std::string kind;
    uint32_t size = 0;
    int64_t jobNum = 0;
    std::string path;
};

// Records every callback; makes placeholder files in its directory. Hooks
// run on the worker thread inside the callback (tests that block a job or
// call back into the engine).
class RecordingClient : public PostProcClientIntf {
public:
    explicit RecordingClient(std::string directory) : mDirectory(std::move(directory)) {}

    void onJobProgress(JobId_t, int32_t, int32_t) override {}
    void onJobComplete(JobId_t id, int32_t status, std::string info, PostProcFrameMap& frames,
                       PostProcFrameMap& auxFrames, PostProcJpegMap& jpegs) override;
    PostProcPlaceholder_t requestPlaceholderFile(std::string requester, std::string kind, int64_t value, uint32_t size,
                                                 uint32_t arg0, uint32_t arg1, uint32_t arg2, int64_t jobNum) override;

    // Waits (bounded, 60 s) until count jobs completed; false when they did not.
    bool waitForCompletions(size_t count);
    std::vector<CompletedJob> completed();
    std::vector<PlaceholderRequest> placeholderRequests();

    std::function<void(const CompletedJob&)> onComplete;         // before recording
    std::function<void(const std::string& kind)> onPlaceholder;  // before answering

private:
    const std::string mDirectory;
    std::mutex mLock;
    std::condition_variable mCondition;
    std::vector<CompletedJob> mCompleted;
    std::vector<PlaceholderRequest> mRequests;
    uint64_t mNextId = 100;
};

// A latch a hook waits on until the test opens it (bounded, 60 s).
class Gate {
public:
    void open();
    bool waitOpen();
    // The hook's side: marks that it arrived, then waits for open().
    void arriveAndWait();
    bool waitArrived();

private:
    std::mutex mLock;
    std::condition_variable mCondition;
    bool mOpen = false;
    bool mArrived = false;
};

// Bytes of an NV12 frame file as the main library stores it (planes as stored).
int64_t nv12FileBytes(int32_t width, int32_t height, int32_t stride);
// Writes an NV12 frame file whose luma byte at (x, y) is (x * 3 + y * 5 + seed) & 0xFF, chroma 128.
bool writeNv12File(const std::string& path, int32_t width, int32_t height, int32_t stride, int32_t seed = 0);
// Writes bytes to path (created or replaced).
bool writeBytes(const std::string& path, const std::string& bytes);
std::string readBytes(const std::string& path);

// One element of a description as the main library writes it.
struct ElementSpec {
    std::string algorithm = "BlurFilter";
    int32_t id = 8;
    int32_t sequence = 0;
    std::string parameters = "{}";
    std::vector<std::string> inputs;                           // JSON objects
    std::vector<std::string> outputs;                          // JSON objects
    std::string boost = ",\"boost\":false,\"boostTimeMs\":0";  // the boost members as written
    std::string extra;                                         // further members, ",\"key\":value" form
};
std::string elementJson(const ElementSpec& spec);
// {"control":{},"algorithms":[...]}.
std::string descriptionJson(const std::vector<ElementSpec>& elements);

// Inputs and outputs in the main library's form.
std::string nv12Json(int32_t width, int32_t height, int32_t stride);
std::string fileInput(const std::vector<std::pair<int32_t, std::string>>& files, int32_t width, int32_t height,
                      int32_t stride, int32_t imagerIndex = 0);
std::string poolInput(const std::vector<int32_t>& ioSequences, int32_t width, int32_t height, int32_t imagerIndex = 0);
std::string poolOutput(const std::vector<int32_t>& ioSequences, int32_t width, int32_t height);
std::string clientNv12Output(const std::vector<int32_t>& ioSequences, int32_t width, int32_t height,
                             int32_t imagerIndex = 0);
// metadata: the members "exif", "makernote", "app6" already written (",\"app6\":{...}" form, may be empty).
std::string clientJpegOutput(const std::vector<int32_t>& ioSequences, int32_t quality, int32_t thumbWidth,
                             int32_t thumbHeight, const std::string& metadata = std::string(),
                             const std::string& timestampKey = "timestamp", int64_t timestamp = 1234);
// A file reference object.
std::string fileReference(uint64_t id, const std::string& path);

// The ids of the "algorithms" arrays of a job's info for one array key, in order.
std::vector<std::vector<int32_t>> infoAlgorithms(const std::string& info, const char* key);

// An engine with its worker, a recording client and the file root set.
struct EngineFixture {
    explicit EngineFixture(const std::string& root);
    ~EngineFixture();
    JobId_t submit(int64_t jobNum, const std::string& description, int32_t priority = 0);

    PostProcEngine engine;
    std::shared_ptr<RecordingClient> client;
};

}  // namespace test
}  // namespace kyv
