// Test support of the background engine: the recording client, the gate, job files and descriptions.
#include "PostProcTestSupport.h"

#include <chrono>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

#include <rapidjson/document.h>

namespace kyv {
namespace test {

namespace {
// Drives jobs through a PostProcEngine and records what comes back, and builds the JSON
// descriptions and NV12 files those jobs read. EngineFixture::submit hands over a description;
// RecordingClient's callbacks store the results under its lock, and a test blocks in
// waitForCompletions before it reads copies through completed() or placeholderRequests(). Gate
// holds a hook inside a callback until the test opens it. The JSON builders nest as plain strings:
// inputs and outputs go into an ElementSpec, elementJson writes it and descriptionJson wraps the
// list. Each wait ends after kWaitLimit, so a missing callback fails a test instead of hanging it.
constexpr auto kWaitLimit = std::chrono::seconds(60);
}  // namespace

void RecordingClient::onJobComplete(JobId_t id, int32_t status, std::string info, PostProcFrameMap& frames,
                                    PostProcFrameMap& auxFrames, PostProcJpegMap& jpegs) {
    CompletedJob job;
    job.id = id;
    job.status = status;
    job.info = std::move(info);
    // Copies the map entries, not the pixels: the recorded job shares the frames and keeps them
    // alive after the callback.
    job.frames.insert(frames.begin(), frames.end());
    job.auxFrames.insert(auxFrames.begin(), auxFrames.end());
    for (const auto& item : jpegs) {
        // Null entries are left out, so a test that counts job.jpegs counts pictures that exist.
        if (item.second != nullptr) job.jpegs[item.first] = *item.second;
    }
    // Runs before the lock is taken, so a hook may block on a Gate or call completed() without a
    // deadlock. Until it returns, waitForCompletions does not count this job.
    if (onComplete) onComplete(job);
    std::lock_guard<std::mutex> lock(mLock);
    mCompleted.push_back(job);
    mCondition.notify_all();
}

// Takes an id, creates an empty file named after it, records the request and answers with both.
// The first id is 101, so an "app6" request gets "placeholder-101-app6" in the client's directory.
PostProcPlaceholder_t RecordingClient::requestPlaceholderFile(std::string requester, std::string kind, int64_t,
                                                              uint32_t size, uint32_t, uint32_t, uint32_t,
                                                              int64_t jobNum) {
    if (onPlaceholder) onPlaceholder(kind);
    PostProcPlaceholder_t placeholder;
    {
        std::lock_guard<std::mutex> lock(mLock);
        // Only the counter needs the lock here; the file is created outside it.
        placeholder.id = ++mNextId;
    }
    placeholder.path = mDirectory + "/placeholder-" + std::to_string(placeholder.id) + "-" + kind;
    const int fd = ::open(placeholder.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
    std::lock_guard<std::mutex> lock(mLock);
    mRequests.push_back(PlaceholderRequest{requester, kind, size, jobNum, placeholder.path});
    return placeholder;
}

// Counts from the client's creation, so jobs that finished before the call count too.
bool RecordingClient::waitForCompletions(size_t count) {
    std::unique_lock<std::mutex> lock(mLock);
    return mCondition.wait_for(lock, kWaitLimit, [&] { return mCompleted.size() >= count; });
}

// Returns a copy made under the lock, so the caller can read it while the worker records more
// jobs.
std::vector<CompletedJob> RecordingClient::completed() {
    std::lock_guard<std::mutex> lock(mLock);
    return mCompleted;
}

std::vector<PlaceholderRequest> RecordingClient::placeholderRequests() {
    std::lock_guard<std::mutex> lock(mLock);
    return mRequests;
}

// The flag is not reset: later waits return at once, and opening before the hook arrives loses
// nothing.
void Gate::open() {
    std::lock_guard<std::mutex> lock(mLock);
    mOpen = true;
    mCondition.notify_all();
}

bool Gate::waitOpen() {
    std::unique_lock<std::mutex> lock(mLock);
    return mCondition.wait_for(lock, kWaitLimit, [&] { return mOpen; });
}

// A test calls waitArrived() to know the hook is inside, does its work, then calls open(). If
// open() does not come, the hook goes on after the limit.
void Gate::arriveAndWait() {
    {
        // This scope must end before waitOpen(), which locks the same non-recursive mutex.
        std::lock_guard<std::mutex> lock(mLock);
        mArrived = true;
        mCondition.notify_all();
    }
    waitOpen();
}

bool Gate::waitArrived() {
    std::unique_lock<std::mutex> lock(mLock);
    return mCondition.wait_for(lock, kWaitLimit, [&] { return mArrived; });
}

// Counts the padding in both planes and rounds the chroma rows up for odd heights. 64x48 with
// stride 64 gives 3072 + 1536 = 4608 bytes.
int64_t nv12FileBytes(int32_t width, int32_t height, int32_t stride) {
    (void)width;
    return int64_t{stride} * height + int64_t{stride} * ((height + 1) / 2);
}

bool writeNv12File(const std::string& path, int32_t width, int32_t height, int32_t stride, int32_t seed) {
    // Fills both planes with 128; the loop below overwrites the luma rows, so the chroma keeps it.
    std::string bytes(static_cast<size_t>(nv12FileBytes(width, height, stride)), static_cast<char>(128));
    for (int32_t y = 0; y < height; ++y) {
        // Runs to the stride, so padding bytes carry the pattern too.
        for (int32_t x = 0; x < stride; ++x) {
            bytes[static_cast<size_t>(y) * stride + x] = static_cast<char>((x * 3 + y * 5 + seed) & 0xFF);
        }
    }
    return writeBytes(path, bytes);
}

// A failed open also makes the write do nothing, so the one check of the stream covers both.
bool writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

// A file that cannot be opened reads as an empty string.
std::string readBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

namespace {
std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const auto& item : items) text += (text.empty() ? "" : ",") + item;
    return text;
}
// {1, 2} becomes [{"ioSequence":1},{"ioSequence":2}].
std::string sequences(const std::vector<int32_t>& ioSequences) {
    std::vector<std::string> items;
    for (int32_t n : ioSequences) items.push_back("{\"ioSequence\":" + std::to_string(n) + "}");
    return "[" + joined(items) + "]";
}
}  // namespace

// boost, parameters and extra go in as raw text. That lets a test write malformed members, but
// boost and extra must be empty or start with a comma.
std::string elementJson(const ElementSpec& spec) {
    return "{\"algorithm\":\"" + spec.algorithm + "\",\"sequence\":" + std::to_string(spec.sequence) +
           ",\"sensor\":\"imx-test\",\"id\":" + std::to_string(spec.id) + ",\"version\":\"00.00.000\"" + spec.boost +
           ",\"parameters\":" + spec.parameters + ",\"inputs\":[" + joined(spec.inputs) + "],\"outputs\":[" +
           joined(spec.outputs) + "]" + spec.extra + "}";
}

// Keeps the order of the list, whatever the sequence numbers say; an empty list gives an empty
// array.
std::string descriptionJson(const std::vector<ElementSpec>& elements) {
    std::vector<std::string> items;
    for (const auto& element : elements) items.push_back(elementJson(element));
    return "{\"control\":{},\"algorithms\":[" + joined(items) + "]}";
}

// Members without enclosing braces, for splicing into an object. The chroma offset is stride *
// height, 3072 for 64x48, which matches the layout writeNv12File writes.
std::string nv12Json(int32_t width, int32_t height, int32_t stride) {
    return "\"format\":\"nv12\",\"nv12\":{\"width\":" + std::to_string(width) +
           ",\"height\":" + std::to_string(height) + ",\"luma-offset\":0,\"luma-stride\":" + std::to_string(stride) +
           ",\"chroma-offset\":" + std::to_string(int64_t{stride} * height) +
           ",\"chroma-stride\":" + std::to_string(stride) + "}";
}

std::string fileInput(const std::vector<std::pair<int32_t, std::string>>& files, int32_t width, int32_t height,
                      int32_t stride, int32_t imagerIndex) {
    std::vector<std::string> entries;
    for (const auto& file : files) {
        std::string quoted = "\"";
        for (char c : file.second) {
            // A zero byte becomes an escape, so a path with one inside still makes a valid JSON
            // string.
            if (c == '\0') {
                quoted += "\\u0000";
            } else if (c == '"' || c == '\\') {
                quoted += std::string("\\") + c;
            } else {
                quoted += c;
            }
        }
        quoted += "\"";
        entries.push_back("{\"ioSequence\":" + std::to_string(file.first) +
                          ",\"compression\":\"none\",\"encryption\":\"none\",\"id\":0,\"path\":" + quoted + "}");
    }
    return "{\"imagerIndex\":" + std::to_string(imagerIndex) + "," + nv12Json(width, height, stride) +
           ",\"count\":" + std::to_string(files.size()) + ",\"source\":\"file\",\"file\":[" + joined(entries) + "]}";
}

// The width doubles as the stride: pool frames are described without padding.
std::string poolInput(const std::vector<int32_t>& ioSequences, int32_t width, int32_t height, int32_t imagerIndex) {
    return "{\"imagerIndex\":" + std::to_string(imagerIndex) + "," + nv12Json(width, height, width) +
           ",\"count\":" + std::to_string(ioSequences.size()) +
           ",\"source\":\"buffer-pool\",\"buffer-pool\":" + sequences(ioSequences) + "}";
}

std::string poolOutput(const std::vector<int32_t>& ioSequences, int32_t width, int32_t height) {
    return "{\"imagerIndex\":0," + nv12Json(width, height, width) +
           ",\"count\":1,\"target\":\"buffer-pool\",\"buffer-pool\":" + sequences(ioSequences) + "}";
}

std::string clientNv12Output(const std::vector<int32_t>& ioSequences, int32_t width, int32_t height,
                             int32_t imagerIndex) {
    return "{\"imagerIndex\":" + std::to_string(imagerIndex) + "," + nv12Json(width, height, width) +
           ",\"count\":1,\"target\":\"client\",\"client\":" + sequences(ioSequences) + "}";
}

// metadata follows thumbHeight directly, so it must bring its own leading comma.
std::string clientJpegOutput(const std::vector<int32_t>& ioSequences, int32_t quality, int32_t thumbWidth,
                             int32_t thumbHeight, const std::string& metadata, const std::string& timestampKey,
                             int64_t timestamp) {
    return "{\"imagerIndex\":0,\"format\":\"jpeg\",\"jpeg\":{\"maxSize\":0,\"quality\":" + std::to_string(quality) +
           ",\"" + timestampKey + "\":" + std::to_string(timestamp) + ",\"thumbWidth\":" + std::to_string(thumbWidth) +
           ",\"thumbHeight\":" + std::to_string(thumbHeight) + metadata +
           "},\"count\":1,\"target\":\"client\",\"client\":" + sequences(ioSequences) + "}";
}

// The path is not escaped here, unlike in fileInput, so it must hold no quotes or backslashes.
std::string fileReference(uint64_t id, const std::string& path) {
    return "{\"compression\":\"none\",\"encryption\":\"none\",\"id\":" + std::to_string(id) + ",\"path\":\"" + path +
           "\"}";
}

// {"nv12Buffers":[{"algorithms":[8,19]}]} gives {{8, 19}}. Unreadable info or a missing key gives
// an empty list; a key that is present must hold an array of objects with "algorithms".
std::vector<std::vector<int32_t>> infoAlgorithms(const std::string& info, const char* key) {
    std::vector<std::vector<int32_t>> out;
    rapidjson::Document document;
    document.Parse(info.c_str(), info.size());
    if (document.HasParseError() || !document.IsObject() || !document.HasMember(key)) return out;
    for (const auto& item : document[key].GetArray()) {
        std::vector<int32_t> ids;
        for (const auto& id : item["algorithms"].GetArray()) ids.push_back(id.GetInt());
        out.push_back(ids);
    }
    return out;
}

EngineFixture::EngineFixture(const std::string& root) : client(std::make_shared<RecordingClient>(root)) {
    engine.initialize("test", nullptr, 0);
    engine.setClient(client);
    engine.setFileRoot(root);
}

// Shuts the engine down while the client member still exists: members are destroyed in reverse
// order, so the client goes before the engine.
EngineFixture::~EngineFixture() {
    engine.deinitialize();
}

// The result arrives later through the client; the returned id is the one submitted.
JobId_t EngineFixture::submit(int64_t jobNum, const std::string& description, int32_t priority) {
    JobId_t id;
    id.clientId = 1;
    id.jobNum = jobNum;
    id.taskNum = 1;
    id.priority = priority;
    engine.processJob(id, description);
    return id;
}

}  // namespace test
}  // namespace kyv
