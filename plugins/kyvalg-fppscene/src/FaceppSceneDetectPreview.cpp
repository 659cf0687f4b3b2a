// FaceppSceneDetectPreview: the process-wide model information, the checked model read, handle set-up and one classification.
#include "FaceppSceneDetectPreview.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "FaceppSceneDetectPreviewFunctionTable.h"

// Runs the Face++ scene classifier on single frames through a table of vendor function pointers.
// The model's descriptor, offset and size sit in one process-wide record with its own lock; the
// handle, the flags and the frame copy belong to the object and are guarded by mLock. init copies
// the model into memory, fetches the vendor table and creates the handle, and process refuses to
// work until both have succeeded. clear ends a run by giving the list back and dropping the frame
// copy, and deinit resets the flags so that init can start again.
#define LOG_TAG "FaceppSceneDetectPreview"
#include "KyvLog.h"

namespace kyv {
namespace {

// Stands for every failure of process; a status from the vendor shows up only in the log.
constexpr int32_t kDetectFailed = 17;
constexpr int32_t kNoModel = 2;
// Interface version asked of the library, and the value its set-up takes.
constexpr int32_t kApiMajor = 1;
constexpr int32_t kApiMinor = 9;
constexpr int32_t kApiPatch = 3;
constexpr int32_t kSetupLevel = 2;
constexpr const char* kRuntime = "snpe";

// The model's descriptor, offset and size, all -1 until the host sends them.
struct ModelInfo {
    std::mutex lock;
    int32_t fd = -1;
    int32_t offset = -1;
    int32_t size = -1;
};

// A function-local static is built on the first call, thread-safely, so the host may send its
// numbers at any moment without depending on the order of static initialisation.
ModelInfo& modelInfo() {
    static ModelInfo info;
    return info;
}

}  // namespace

// A deinit that ran earlier has left the flags false and the handle null, so the handle is not
// destroyed twice.
FaceppSceneDetectPreview::~FaceppSceneDetectPreview() { deinit(); }

void FaceppSceneDetectPreview::setModelInfo(int fd, int offset, int size) {
    ModelInfo& info = modelInfo();
    // The three values change together under the lock, so a reader cannot pair a new descriptor
    // with an old offset.
    std::lock_guard<std::mutex> lock(info.lock);
    info.fd = fd;
    info.offset = offset;
    info.size = size;
}

bool FaceppSceneDetectPreview::isReadyToInit() {
    ModelInfo& info = modelInfo();
    std::lock_guard<std::mutex> lock(info.lock);
    // Tests only for the unsent mark: an offset of -4 passes here and is turned down later by
    // loadModelFacepp.
    return info.fd != -1 && info.offset != -1 && info.size != -1;
}

sp<KyvAdvBuffer> FaceppSceneDetectPreview::loadModelFacepp() {
    int32_t fd = -1, offset = -1, size = -1;
    {
        // The values are copied out so that the file is read without this lock, and a slow read
        // does not hold up setModelInfo.
        ModelInfo& info = modelInfo();
        std::lock_guard<std::mutex> lock(info.lock);
        fd = info.fd;
        offset = info.offset;
        size = info.size;
    }
    if (fd < 0 || offset < 0 || size < 0) {
        KYV_LOGE("%s: Model file descriptors not yet available or invalid.", __func__);
        return nullptr;
    }
    // The three numbers come from outside: the range must lie inside a
    // regular file that can be read at an offset.
    struct stat st {};
    // fstat fails on a closed descriptor. A pipe passes it but has no size to check the range
    // against and cannot be read at an offset, hence the test for a regular file.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        KYV_LOGE("%s: model descriptor %d is not a readable file", __func__, fd);
        return nullptr;
    }
    if (size == 0) {
        KYV_LOGE("%s: empty model range at %d", __func__, offset);
        return nullptr;
    }
    // Added in 64 bits, because two large int values would overflow. In a file of 10 bytes, offset
    // 4 with size 6 ends exactly at 10 and is accepted, while size 7 gives 11 and is refused.
    if (static_cast<int64_t>(offset) + size > static_cast<int64_t>(st.st_size)) {
        KYV_LOGE("%s: model range %d+%d outside the file of %lld bytes", __func__, offset, size,
                 static_cast<long long>(st.st_size));
        return nullptr;
    }
    auto model = sp<KyvAdvBuffer>::make(KYV_BUFFER_TYPE_HEAP, static_cast<size_t>(size), 16);
    if (model->getData() == nullptr) {
        KYV_LOGE("%s: no memory for %d model bytes", __func__, size);
        return nullptr;
    }
    size_t done = 0;
    // pread may return fewer bytes than asked, so done advances the target and the file offset
    // together. With offset 6 and size 11, a first read of 4 bytes is followed by one for 7 bytes
    // at file offset 10.
    while (done < static_cast<size_t>(size)) {
        const ssize_t got = pread(fd, model->getData() + done, static_cast<size_t>(size) - done,
                                  static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        // Zero means the file ended early, for instance because it was shortened after the size
        // check; going on would loop forever.
        if (got <= 0) {
            KYV_LOGE("%s: Read error", __func__);
            return nullptr;
        }
        done += static_cast<size_t>(got);
    }
    return model;
}

bool FaceppSceneDetectPreview::isFullyInitialized() {
    std::lock_guard<std::mutex> lock(mLock);
    return mApiLoaded && mHandleCreated;
}

int32_t FaceppSceneDetectPreview::init(int ability, int fps, int dps, bool useSnpe, bool bindSmallCpu) {
    std::lock_guard<std::mutex> lock(mLock);
    // The flag is raised before the vendor steps, so 0 here says only that the model was read
    // earlier. Whether a handle exists is told by isFullyInitialized.
    if (mModelLoaded) return 0;
    // The bytes go when this returns: the library keeps what it needs while
    // it creates the handle.
    const sp<KyvAdvBuffer> model = loadModelFacepp();
    if (model == nullptr) {
        KYV_LOGD("%s: init fail", __func__);
        return kNoModel;
    }
    mConfig = MGSCHandleConfig{};
    mConfig.ability = ability;
    mConfig.useSnpe = useSnpe ? 1 : 0;
    mConfig.bindSmallCpu = bindSmallCpu ? 1 : 0;
    mConfig.fps = fps;
    mConfig.dps = dps;
    mConfig.model = model->getData();
    mConfig.modelSize = static_cast<int64_t>(model->getSize());
    mConfig.runtime = kRuntime;
    mModelLoaded = true;
    mApi = MGSCApi{};
    const FaceppSceneDetectPreviewFunctionTable* table = FaceppSceneDetectPreviewLib::get();
    if (table == nullptr || table->getApi == nullptr) {
        // The model bytes are freed when init returns, so the stored configuration must not keep
        // pointing at them. The later exits clear the pointer for the same reason.
        mConfig.model = nullptr;
        return KyvLibLoader::KYV_LIB_LOAD_FAILED;
    }
    const int32_t status = table->getApi(&mApi, sizeof(mApi), kApiMajor, kApiMinor, kApiPatch);
    if (status != 0) {
        mConfig.model = nullptr;
        return status;
    }
    mApiLoaded = true;
    mApi.setup(kSetupLevel);
    const int32_t created = mApi.create(&mHandle, &mConfig);
    mConfig.model = nullptr;
    if (created != 0) {
        KYV_LOGD("%s: create handle fail = %d", __func__, created);
        mHandle = nullptr;
        return created;
    }
    mHandleCreated = true;
    return 0;
}

int32_t FaceppSceneDetectPreview::process(const sp<KyvPixelFrameData>& frame, MGSCItems* items, int orientation) {
    std::lock_guard<std::mutex> lock(mLock);
    // The null test on frame has to stand before the call made on it. Refusals decided here log -1
    // in place of a vendor status.
    if (!mApiLoaded || !mHandleCreated || frame == nullptr || items == nullptr || frame->checkAndMapBuffers() != 0) {
        KYV_LOGD("%s: detect image fail = %d", __func__, -1);
        return kDetectFailed;
    }
    const sp<KyvAdvBuffer> luma = frame->getLumaBuffer();
    const sp<KyvAdvBuffer> chroma = frame->getChromaBuffer();
    if (luma == nullptr || chroma == nullptr || luma->getData() == nullptr || chroma->getData() == nullptr) {
        KYV_LOGD("%s: detect image fail = %d", __func__, -1);
        return kDetectFailed;
    }
    // One contiguous copy: the luma plane, the chroma plane right behind.
    const size_t lumaSize = luma->getSize();
    const size_t chromaSize = chroma->getSize();
    // The buffer is one byte larger than both planes, and image.length counts that byte too, so
    // the two sums must change together. Planes of 2073600 and 1036800 bytes give 3110401.
    mFrameCopy = sp<KyvAdvBuffer>::make(KYV_BUFFER_TYPE_SCRATCH, lumaSize + chromaSize + 1, 16);
    if (mFrameCopy->getData() == nullptr) {
        mFrameCopy.clear();
        KYV_LOGD("%s: detect image fail = %d", __func__, -1);
        return kDetectFailed;
    }
    std::memcpy(mFrameCopy->getData(), luma->getData(), lumaSize);
    std::memcpy(mFrameCopy->getData() + lumaSize, chroma->getData(), chromaSize);
    MGSCImage image{};
    image.data = mFrameCopy->getData();
    image.length = static_cast<int64_t>(lumaSize + chromaSize + 1);
    image.format = MG_SC_FORMAT_NV12;
    image.orientation = orientation;
    // The rows were copied with their padding, so the width is the stride; the visible width would
    // shift every row of a padded frame.
    image.width = frame->getStride();
    image.height = frame->getHeight();
    const int32_t status = mApi.classify(mHandle, &image, items);
    // The frame copy stays allocated on failure as well, so the caller still has to call clear,
    // with null for the list.
    if (status != 0) {
        KYV_LOGD("%s: detect image fail = %d", __func__, status);
        return kDetectFailed;
    }
    return 0;
}

void FaceppSceneDetectPreview::clear(MGSCItems* items) {
    std::lock_guard<std::mutex> lock(mLock);
    if (items != nullptr && mApiLoaded && mHandleCreated) mApi.release(mHandle, items);
    mFrameCopy.clear();
}

void FaceppSceneDetectPreview::deinit() {
    std::lock_guard<std::mutex> lock(mLock);
    // destroy needs the table that getApi filled, so the flags are tested before they are reset
    // below.
    if (mApiLoaded && mHandleCreated && mHandle != nullptr) mApi.destroy(&mHandle);
    mHandle = nullptr;
    mApiLoaded = false;
    mHandleCreated = false;
    mModelLoaded = false;
    mFrameCopy.clear();
}

}  // namespace kyv
