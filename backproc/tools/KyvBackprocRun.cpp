// kyv-backproc-run: runs one background job description against a directory and prints what the client received.
//
//   kyv-backproc-run --root DIR --job FILE [--wait-seconds N]
//
// The job's files (its inputs, the metadata files it names) must lie below
// DIR. The client makes its placeholder files in DIR and writes each JPEG
// output there as "job-<jobNum>-<ioSequence>.jpg", its thumbnail beside it as
// "job-<jobNum>-<ioSequence>-thumbnail.jpg". Prints "job status=S", then per
// JPEG "jpeg path=P size=WxH" and "thumbnail path=P", and "nv12 id=N
// size=WxH" per frame.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <rapidjson/document.h>

#include "KyvRegularFile.h"
#include "PostProcEngine.h"

namespace {

using namespace kyv;

// Larger than the engine's own limit on a description, so that a long one
// meets the engine's refusal; a bound all the same on what is read.
constexpr size_t kMaxJobFileBytes = size_t{4} << 20;

struct Picture {
    int32_t id = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// The id, width and height of each element of one array of the job's informational JSON.
std::map<int32_t, Picture> picturesOf(const std::string& info, const char* key) {
    std::map<int32_t, Picture> out;
    rapidjson::Document document;
    document.Parse(info.c_str(), info.size());
    if (document.HasParseError() || !document.IsObject()) return out;
    auto list = document.FindMember(key);
    if (list == document.MemberEnd() || !list->value.IsArray()) return out;
    for (const auto& item : list->value.GetArray()) {
        if (!item.IsObject() || !item.HasMember("id") || !item["id"].IsInt()) continue;
        Picture picture;
        picture.id = item["id"].GetInt();
        if (item.HasMember("width") && item["width"].IsInt()) picture.width = item["width"].GetInt();
        if (item.HasMember("height") && item["height"].IsInt()) picture.height = item["height"].GetInt();
        out[picture.id] = picture;
    }
    return out;
}

class RunClient : public PostProcClientIntf {
public:
    explicit RunClient(std::string root) : mRoot(std::move(root)) {}

    void onJobProgress(JobId_t, int32_t, int32_t) override {}

    void onJobComplete(JobId_t id, int32_t status, std::string info, PostProcFrameMap& frames, PostProcFrameMap&,
                       PostProcJpegMap& jpegs) override {
        std::ostringstream out;
        out << "job status=" << status << "\n";
        const auto pictures = picturesOf(info, "jpegBuffers");
        for (const auto& item : jpegs) {
            const std::string path =
                    mRoot + "/job-" + std::to_string(id.jobNum) + "-" + std::to_string(item.first) + ".jpg";
            const auto& jpeg = item.second != nullptr ? item.second->jpeg : nullptr;
            if (jpeg == nullptr) continue;
            std::ofstream file(path, std::ios::binary | std::ios::trunc);
            file.write(reinterpret_cast<const char*>(jpeg->getData()), static_cast<std::streamsize>(jpeg->getSize()));
            const auto picture = pictures.find(item.first);
            const int32_t width = picture != pictures.end() ? picture->second.width : 0;
            const int32_t height = picture != pictures.end() ? picture->second.height : 0;
            out << "jpeg path=" << path << " size=" << width << "x" << height << (file ? "" : " (not written)") << "\n";
            const auto& thumbnail = item.second->jpegThumbnail;
            if (thumbnail == nullptr) continue;
            const std::string thumbnailPath = path.substr(0, path.size() - 4) + "-thumbnail.jpg";
            std::ofstream thumbnailFile(thumbnailPath, std::ios::binary | std::ios::trunc);
            thumbnailFile.write(reinterpret_cast<const char*>(thumbnail->getData()),
                                static_cast<std::streamsize>(thumbnail->getSize()));
            out << "thumbnail path=" << thumbnailPath << (thumbnailFile ? "" : " (not written)") << "\n";
        }
        for (const auto& item : frames) {
            if (item.second == nullptr) continue;
            out << "nv12 id=" << item.first << " size=" << item.second->getWidth() << "x" << item.second->getHeight()
                << "\n";
        }
        std::lock_guard<std::mutex> lock(mLock);
        mReport = out.str();
        mStatus = status;
        mDone = true;
        mCondition.notify_all();
    }

    PostProcPlaceholder_t requestPlaceholderFile(std::string, std::string kind, int64_t, uint32_t, uint32_t, uint32_t,
                                                 uint32_t, int64_t jobNum) override {
        PostProcPlaceholder_t placeholder;
        std::lock_guard<std::mutex> lock(mLock);
        placeholder.id = ++mNextId;
        placeholder.path =
                mRoot + "/job-" + std::to_string(jobNum) + "-" + kind + "-" + std::to_string(placeholder.id) + ".bin";
        const int fd = ::open(placeholder.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) return PostProcPlaceholder_t{};
        ::close(fd);
        return placeholder;
    }

    // Waits up to seconds for the job's end; false when it did not come.
    bool wait(int seconds, std::string& report, int32_t& status) {
        std::unique_lock<std::mutex> lock(mLock);
        if (!mCondition.wait_for(lock, std::chrono::seconds(seconds), [this] { return mDone; })) return false;
        report = mReport;
        status = mStatus;
        return true;
    }

private:
    const std::string mRoot;
    std::mutex mLock;
    std::condition_variable mCondition;
    bool mDone = false;
    int32_t mStatus = -1;
    std::string mReport;
    uint64_t mNextId = 0;
};

int usage(const char* program) {
    std::fprintf(stderr, "usage: %s --root DIR --job FILE [--wait-seconds N]\n", program);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string root;
    std::string jobFile;
    int waitSeconds = 120;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--root") {
            root = argv[i + 1];
        } else if (key == "--job") {
            jobFile = argv[i + 1];
        } else if (key == "--wait-seconds") {
            waitSeconds = std::atoi(argv[i + 1]);
        } else {
            return usage(argv[0]);
        }
    }
    if (root.empty() || jobFile.empty() || argc % 2 == 0 || waitSeconds <= 0) return usage(argv[0]);
    // A regular file only (a FIFO is refused, not waited on), read no
    // further than the longest description the engine takes.
    std::string text;
    const kyv::KyvRegularFile::Refusal_e refusal = kyv::KyvRegularFile::readAll(jobFile, kMaxJobFileBytes, text);
    if (refusal != kyv::KyvRegularFile::KYV_FILE_OK) {
        std::fprintf(stderr, "cannot read %s: %s\n", jobFile.c_str(), kyv::KyvRegularFile::refusalText(refusal));
        return 2;
    }

    kyv::PostProcEngine engine;
    engine.initialize("kyv-backproc-run", nullptr, 0);
    if (engine.setFileRoot(root) != 0) {
        std::fprintf(stderr, "bad --root %s: not an existing absolute directory\n", root.c_str());
        return 2;
    }
    auto client = std::make_shared<RunClient>(engine.getFileRoot().getRoot());
    engine.setClient(client);
    kyv::JobId_t id;
    id.jobNum = 1;
    id.comment = "kyv-backproc-run";
    engine.processJob(id, text);
    std::string report;
    int32_t status = -1;
    const bool done = client->wait(waitSeconds, report, status);
    engine.deinitialize();
    if (!done) {
        std::printf("job status=timeout\n");
        return 1;
    }
    std::fputs(report.c_str(), stdout);
    return status == 0 ? 0 : 1;
}
