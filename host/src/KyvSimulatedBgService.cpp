// KyvSimulatedBgService: submitting the host's jobs, placeholder files, and the final JPEGs of finished jobs.
#include "KyvSimulatedBgService.h"

#include <atomic>
#include <fstream>

#include <fcntl.h>
#include <turbojpeg.h>
#include <unistd.h>

#include "KyvInstanceIdentifierBase.h"
#include "KyvJpegVendorData.h"
#include "KyvVendorData.h"
#include "KyvVendorDataReader.h"
#include "PostProcEngine.h"

// Runs post-processing jobs through a PostProcEngine and keeps their outcome for the host to wait
// on and read. submit passes a job on; the engine calls back into Client, which supplies empty
// files for metadata and, when a job completes, writes its JPEGs with that metadata put in. Each
// completed job ends in record, which adds a Result under the lock and wakes the threads in
// waitForJobs. Placeholder files and pictures share one directory, which is also the root for the
// engine's files and for reading the metadata back.
#define LOG_TAG "KyvSimulatedBgService"
#include "KyvLog.h"

namespace kyv {

namespace {

// Largest metadata file read back into a picture.
constexpr size_t kMaxMetadataBytes = 1u << 20;

// Width and height of a JPEG; false when the header cannot be read.
bool jpegSize(const std::vector<uint8_t>& jpeg, int32_t& width, int32_t& height) {
    tjhandle handle = tjInitDecompress();
    if (handle == nullptr) return false;
    int w = 0;
    int h = 0;
    int subsampling = 0;
    int colorspace = 0;
    const bool ok = tjDecompressHeader3(handle, jpeg.data(), static_cast<unsigned long>(jpeg.size()), &w, &h,
                                        &subsampling, &colorspace) == 0;
    tjDestroy(handle);
    width = w;
    height = h;
    return ok;
}

}  // namespace

// Receives the engine's callbacks. It holds a plain pointer to the service, so the service has to
// outlive every callback.
class KyvSimulatedBgService::Client : public PostProcClientIntf {
public:
    explicit Client(KyvSimulatedBgService* service) : mService(service) {}

    void onJobProgress(JobId_t, int32_t, int32_t) override {}

    void onJobComplete(JobId_t id, int32_t status, std::string info, PostProcFrameMap& frames, PostProcFrameMap&,
                       PostProcJpegMap& jpegs) override {
        Result result;
        result.jobId = static_cast<uint32_t>(id.jobNum);
        result.status = status;
        result.nv12Frames = static_cast<int32_t>(frames.size());
        result.info = std::move(info);
        for (const auto& item : jpegs) {
            // Entries without a picture are neither written nor counted in jpegs.
            if (item.second == nullptr || item.second->jpeg == nullptr) continue;
            ++result.jpegs;
            const std::string path = writePicture(id.jobNum, item.first, *item.second);
            // The result names only the first picture that could be written, though all of them
            // are saved.
            if (result.jpegPath.empty() && !path.empty()) {
                result.jpegPath = path;
                // The size is read from the finished file, so it describes the picture as stored,
                // after the metadata went in.
                std::ifstream in(path, std::ios::binary);
                const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                jpegSize(bytes, result.width, result.height);
            }
        }
        // Recording comes last, so a thread woken by waitForJobs finds the files already written
        // and closed.
        mService->record(result);
    }

    PostProcPlaceholder_t requestPlaceholderFile(std::string, std::string kind, int64_t, uint32_t, uint32_t, uint32_t,
                                                 uint32_t, int64_t jobNum) override {
        PostProcPlaceholder_t placeholder;
        // The counter is atomic and raised before use, so ids start at 1 and concurrent requests
        // get different ones. For job 7 and kind "exif" the first file is named "bg-7-1-exif".
        placeholder.id = ++mNextId;
        // Only three known kinds go into the file name; anything else becomes "meta", so the text
        // passed in cannot shape the path.
        const std::string path = mService->mDirectory + "/bg-" + std::to_string(jobNum) + "-" +
                                 std::to_string(placeholder.id) + "-" + (kind == "exif" || kind == "makernote" ||
                                                                                 kind == "app6"
                                                                         ? kind
                                                                         : std::string("meta"));
        // O_EXCL makes the call fail if the name exists, so a file already there is not taken
        // over. The descriptor is closed at once, as only the path is handed on.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) return PostProcPlaceholder_t{};
        ::close(fd);
        placeholder.path = path;
        return placeholder;
    }

private:
    // The picture with the job's metadata files after SOI; its path, empty on failure.
    std::string writePicture(int64_t jobNum, int32_t ioSequence, const JpegCollection_t& collection) {
        KyvVendorData metadata;
        const std::pair<const IOFile*, int> files[] = {{&collection.exif, KyvVendorData::KYV_VENDOR_DATA_EXIF},
                                                       {&collection.makernote, KyvVendorData::KYV_VENDOR_DATA_MAKERNOTE},
                                                       {&collection.app6, KyvVendorData::KYV_VENDOR_DATA_APP6}};
        for (const auto& [file, kind] : files) {
            if (file->path.empty()) continue;
            std::string bytes;
            // Reading goes through mFiles, whose root the constructor set to the service's
            // directory. A file that cannot be read costs only its own metadata; the loop goes on
            // with the next.
            const KyvConfinedDir::Rule_e rule = mService->mFiles.readAll(file->path, kMaxMetadataBytes, bytes);
            if (rule != KyvConfinedDir::KYV_PATH_OK) {
                KYV_LOGW("%s: metadata file \"%s\" not read: %s", __func__, file->path.c_str(),
                         KyvConfinedDir::ruleText(rule));
                continue;
            }
            if (KyvVendorDataReader::addRendering(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), kind,
                                                  metadata) != 0) {
                KYV_LOGW("%s: metadata file \"%s\" holds no rendering of its kind", __func__, file->path.c_str());
            }
        }
        const uint8_t* jpeg = collection.jpeg->getData();
        std::vector<uint8_t> picture;
        // The picture matters more than its metadata: if the insertion fails, the JPEG is written
        // as the engine made it.
        if (jpegInsertVendorData(jpeg, collection.jpeg->getSize(), metadata, picture) != 0) {
            KYV_LOGW("%s: metadata does not fit the picture; written without it", __func__);
            picture.assign(jpeg, jpeg + collection.jpeg->getSize());
        }
        const std::string path = mService->mDirectory + "/bgjob-" + std::to_string(jobNum) + "-" +
                                 std::to_string(ioSequence) + ".jpg";
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(picture.data()), static_cast<std::streamsize>(picture.size()));
        // The stream also tests false if the file could not be opened, so both failures give an
        // empty path.
        return out ? path : std::string();
    }

    KyvSimulatedBgService* const mService;
    std::atomic<uint64_t> mNextId{0};
};

KyvSimulatedBgService::KyvSimulatedBgService(const std::string& directory)
    : mDirectory(directory), mEngine(std::make_unique<PostProcEngine>()) {
    mFiles.setRoot(directory);
    mClient = std::make_shared<Client>(this);
    mEngine->initialize("KyvSimulatedBgService", nullptr, 0);
    mEngine->setClient(mClient);
    if (mEngine->setFileRoot(directory) != 0) KYV_LOGE("%s: no file root \"%s\"", __func__, directory.c_str());
}

KyvSimulatedBgService::~KyvSimulatedBgService() {
    // The engine is shut down here in the body, while the results, lock and condition that record
    // uses still exist; members are destroyed only afterwards.
    mEngine->deinitialize();
    mEngine.reset();
}

// A missing identifier still submits the job, with number 0, task 0 and an empty comment. The
// number is cut to 32 bits, as in onJobComplete, so the result's jobId can be matched with the
// job.
void KyvSimulatedBgService::submit(const std::shared_ptr<KyvInstanceIdentifierBase>& identifier,
                                   const std::string& description) {
    JobId_t id;
    id.clientId = 1;
    id.jobNum = identifier != nullptr ? static_cast<uint32_t>(identifier->getJobId()) : 0;
    id.taskNum = identifier != nullptr ? identifier->getInstance() : 0;
    id.comment = identifier != nullptr ? identifier->toString() : std::string();
    mEngine->processJob(id, description);
}

void KyvSimulatedBgService::record(const Result& result) {
    std::lock_guard<std::mutex> lock(mLock);
    mResults.push_back(result);
    // All waiters are woken because each may be waiting for a different count.
    mCondition.notify_all();
}

std::vector<KyvSimulatedBgService::Result> KyvSimulatedBgService::results() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mResults;
}

bool KyvSimulatedBgService::waitForJobs(size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> lock(mLock);
    // The count covers all results recorded so far, not just those after the call, so a count
    // already reached returns true at once. False means the limit passed first.
    return mCondition.wait_for(lock, limit, [&] { return mResults.size() >= count; });
}

}  // namespace kyv
