// QuorinRelightingWrapperCore: models, handle, light, detection and processing of the relighting engine.
#include "QuorinRelightingWrapperCore.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include <unistd.h>

#include "KyvRegularFile.h"
#include "QuorinFaceppRelightingLoader.h"

// Wraps one engine handle and the state that goes into its calls: rotation, light and the face
// list. init loads two models, fetches the function table and creates the handle; after that each
// frame takes its rotation and light first, then detection and relighting. In preview, detection
// and relighting are separate calls that meet in the face list, while a capture does both in one
// go. One mutex covers the engine calls and this state, and two atomic flags tell whether the
// engine can be used.
#define LOG_TAG "KYV_QuorinRelighting"
#include "KyvLog.h"

namespace kyv {

namespace {

constexpr size_t kModelAlignment = 16;
// _mg_human_effects_get_api_impl(table, size, major, minor, version).
constexpr int32_t kApiMajor = 1;
constexpr int32_t kApiMinor = 0;
constexpr int32_t kApiVersion = 155;
constexpr int32_t kInitLevel = 3;

// Turns a buffer whose allocation left no data into null, so callers have a single failure to
// test.
sp<KyvAdvBuffer> modelBuffer(int64_t size) {
    auto buffer = sp<KyvAdvBuffer>::make(KYV_BUFFER_TYPE_HEAP, static_cast<size_t>(size), kModelAlignment);
    return buffer->getData() != nullptr ? buffer : nullptr;
}

}  // namespace

// Only stores the sources; nothing is opened or read before init. A descriptor of -1 or a size
// below 1 makes the load use the path instead.
QuorinRelightingWrapperCore::QuorinRelightingWrapperCore(std::string cameraId, int32_t faceModelFd,
                                                         int32_t faceModelOffset, int32_t faceModelSize,
                                                         int32_t relightModelFd, int32_t relightModelOffset,
                                                         int32_t relightModelSize, std::string faceModelPath,
                                                         std::string relightModelPath, std::string cachePath)
    : mCameraId(std::move(cameraId)),
      mFaceModelFd(faceModelFd),
      mFaceModelOffset(faceModelOffset),
      mFaceModelSize(faceModelSize),
      mRelightModelFd(relightModelFd),
      mRelightModelOffset(relightModelOffset),
      mRelightModelSize(relightModelSize),
      mFaceModelPath(std::move(faceModelPath)),
      mRelightModelPath(std::move(relightModelPath)),
      mCachePath(std::move(cachePath)) {}

QuorinRelightingWrapperCore::~QuorinRelightingWrapperCore() {
    std::lock_guard<std::mutex> lock(mLock);
    // releaseHandle is a pointer in mApi, which is filled only once the API has loaded, hence the
    // flag tests. The model buffers are members and are freed after this body, so they outlive the
    // handle.
    if (mApiLoaded.load() && mHandleCreated.load() && mHandle != nullptr) {
        mApi.releaseHandle(&mHandle);
    }
    mHandle = nullptr;
    mHandleCreated.store(false);
}

sp<KyvAdvBuffer> QuorinRelightingWrapperCore::loadModel(int32_t fd, int32_t offset, int32_t size, const char* key) {
    if (size < 1) {
        KYV_LOGE("%s: model size %d refused", __func__, size);
        return nullptr;
    }
    // A negative offset is a seek that cannot land where asked.
    if (offset < 0 || lseek(fd, offset, SEEK_SET) != static_cast<off_t>(offset)) {
        KYV_LOGE("%s: Seek error", __func__);
        return nullptr;
    }
    // The descriptor and the size come from outside: only a regular file is
    // read (a device would fill any size asked for, a pipe never end), and a
    // range that runs past its end would read short, so nothing is
    // allocated for either.
    const KyvRegularFile::Refusal_e range = KyvRegularFile::checkRange(fd, offset, size);
    // A wrong kind of file is logged with the key and the reason; other refusals, such as a range
    // past the end, share the plain read error.
    if (range == KyvRegularFile::KYV_FILE_NOT_REGULAR || range == KyvRegularFile::KYV_FILE_CANNOT_OPEN) {
        KYV_LOGE("%s: %s=%d refused: %s", __func__, key, fd, KyvRegularFile::refusalText(range));
        return nullptr;
    }
    if (range != KyvRegularFile::KYV_FILE_OK) {
        KYV_LOGE("%s: Read error", __func__);
        return nullptr;
    }
    sp<KyvAdvBuffer> buffer = modelBuffer(size);
    if (buffer == nullptr) return nullptr;
    size_t done = 0;
    // read may deliver less than asked: for a size of 1000 it can return 600 and then 400. It
    // continues from the position set by the seek above, so nothing in between may move it. An
    // interrupted call is repeated; end of file or another error ends the loop and the count check
    // below refuses the short model.
    while (done < static_cast<size_t>(size)) {
        const ssize_t n = read(fd, buffer->getData() + done, static_cast<size_t>(size) - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    if (done != static_cast<size_t>(size)) {
        KYV_LOGE("%s: Read error", __func__);
        return nullptr;
    }
    return buffer;
}

sp<KyvAdvBuffer> QuorinRelightingWrapperCore::loadModel(const std::string& path, int32_t* size, const char* key) {
    KyvRegularFile file;
    const KyvRegularFile::Refusal_e opened = KyvRegularFile::open(path, file);
    // A missing file is the ordinary absence of a model (the load's own line
    // reports it); anything else at the path is refused by name.
    if (opened == KyvRegularFile::KYV_FILE_NOT_REGULAR) {
        KYV_LOGE("%s: %s=%s refused: %s", __func__, key, path.c_str(), KyvRegularFile::refusalText(opened));
    }
    if (opened != KyvRegularFile::KYV_FILE_OK) return nullptr;
    const int64_t length = file.size();
    // The whole file, however large: only a size the 32-bit size field
    // cannot hold, or an empty file, is refused.
    if (length < 1 || length > std::numeric_limits<int32_t>::max()) {
        KYV_LOGE("%s: model %s of %lld bytes refused", __func__, path.c_str(), static_cast<long long>(length));
        return nullptr;
    }
    sp<KyvAdvBuffer> buffer = modelBuffer(length);
    if (buffer == nullptr) return nullptr;
    if (!file.readAt(0, buffer->getData(), static_cast<size_t>(length))) {
        KYV_LOGE("%s: Read error", __func__);
        return nullptr;
    }
    // Written only on success. The caller passes its size member, which the engine is later given
    // together with the buffer.
    if (size != nullptr) *size = static_cast<int32_t>(length);
    return buffer;
}

// Holds mLock for the whole load, so other locked methods wait meanwhile. mInitEnded is set after
// a failure too, otherwise waitUntilInitialized would never return.
int32_t QuorinRelightingWrapperCore::init(MGHUMAbility ability) {
    std::lock_guard<std::mutex> lock(mLock);
    const int32_t result = loadAPILocked(ability);
    mInitEnded = true;
    mInitCond.notify_all();
    return result;
}

// Returning means that init has ended, not that it succeeded; isReady tells the difference. Blocks
// for as long as init has not been called.
void QuorinRelightingWrapperCore::waitUntilInitialized() const {
    std::unique_lock<std::mutex> lock(mLock);
    mInitCond.wait(lock, [this] { return mInitEnded; });
}

// The caller holds mLock. A second call on a ready core returns OK without loading again, and a
// failed load can be tried again.
int32_t QuorinRelightingWrapperCore::loadAPILocked(MGHUMAbility ability) {
    // Its lines carry the name of the operation that loads the engine.
    static constexpr const char* kLoadApi = "loadAPI";
    if (isReady()) return MG_HUM_OK;
    // Refusals name the application's keys: the face model is the capture
    // or the preview model by the ability.
    const bool capture = ability == MG_HUM_ABILITY_CAPTURE;
    // size is a reference to the member, so a load by path replaces it with the file's length:
    // descriptor -1 and a file of 5000 bytes leave the member at 5000. A load by descriptor keeps
    // the configured size.
    auto load = [this](int32_t fd, int32_t offset, int32_t& size, const std::string& path, const char* fdKey,
                       const char* pathKey) {
        if (fd == -1 || size < 1) return loadModel(path, &size, pathKey);
        return loadModel(fd, offset, size, fdKey);
    };
    mFaceModel = load(mFaceModelFd, mFaceModelOffset, mFaceModelSize, mFaceModelPath,
                      capture ? "captureModelFd" : "previewModelFd", capture ? "captureModelPath" : "previewModelPath");
    mRelightModel = load(mRelightModelFd, mRelightModelOffset, mRelightModelSize, mRelightModelPath,
                         "relightModelFd", "relightModelPath");
    if (mFaceModel == nullptr || mRelightModel == nullptr) {
        KYV_LOGE("%s: Relighting model load fail", kLoadApi);
        return MG_HUM_FAILED;
    }
    // The pointers set below lead to members, the buffers and the path string, so they stay valid
    // while this object holds the handle.
    std::memset(&mCreate, 0, sizeof(mCreate));
    mCreate.one = 1;
    mCreate.ability = ability;
    mCreate.faceModel = mFaceModel->getData();
    mCreate.faceModelSize = mFaceModelSize;
    mCreate.cachePath = mCachePath.c_str();
    mCreate.relightModel = mRelightModel->getData();
    mCreate.relightModelSize = mRelightModelSize;

    FaceppRelightingFunctionTable* table = FaceppRelightingLib::get();
    if (table == nullptr) return MG_HUM_FAILED;
    const int32_t api = table->getApi(&mApi, static_cast<int32_t>(sizeof(MGHUMApi)), kApiMajor, kApiMinor,
                                      kApiVersion);
    if (api != MG_HUM_OK) {
        KYV_LOGE("%s relighting API load fail: %d", kLoadApi, api);
        return api;
    }
    // Set only after getApi has succeeded, since the calls through mApi need its function
    // pointers.
    mApiLoaded.store(true);
    mApi.init(kInitLevel);
    const int32_t created = mApi.createHandle(&mHandle, &mCreate);
    if (created != MG_HUM_OK) KYV_LOGE("%s relighting create_handle fail: %d", kLoadApi, created);
    // Stored after mHandle has been written, so a thread that sees the flag as true also sees the
    // handle.
    mHandleCreated.store(created == MG_HUM_OK);
    return created;
}

// Takes no lock, so it can be asked during init and also by methods that already hold mLock.
bool QuorinRelightingWrapperCore::isReady() const { return mApiLoaded.load() && mHandleCreated.load(); }

// Turns the orientation the other way round: 90 becomes 270 through the default case and 270
// becomes 90, while 0 and 180 stay. Any other value, such as 45, also gives 270.
int32_t QuorinRelightingWrapperCore::getImageRotation(int32_t orientation) {
    switch (orientation) {
        case 0: return 0;
        case 180: return 180;
        case 270: return 90;
        default: return 270;
    }
}

// Stored only; the next image built for detection or relighting picks it up.
void QuorinRelightingWrapperCore::updateCameraParams(int32_t orientation) {
    std::lock_guard<std::mutex> lock(mLock);
    mRotation = getImageRotation(orientation);
}

int32_t QuorinRelightingWrapperCore::getDevicePosition(const std::string& cameraId) const {
    if (cameraId.empty()) KYV_LOGE("%s cameraId null", __func__);
    return 0;
}

void QuorinRelightingWrapperCore::updateDevicePosition(const std::string& cameraId) {
    const int32_t position = getDevicePosition(cameraId);
    std::lock_guard<std::mutex> lock(mLock);
    mDevicePosition = position;
}

int32_t QuorinRelightingWrapperCore::updateConfig(MGHUMLightType type, int32_t width, int32_t height) {
    std::lock_guard<std::mutex> lock(mLock);
    // setLight needs both the function table and the handle. mLight is kept after the call because
    // fillInputLocked copies it into every relighting input.
    if (!isReady()) return MG_HUM_FAILED;
    std::memset(&mLight, 0, sizeof(mLight));
    mLight.lightType = type;
    mLight.width = static_cast<uint32_t>(width);
    mLight.height = static_cast<uint32_t>(height);
    mLight.scale = 1.0f;
    mLight.devicePosition = static_cast<uint32_t>(mDevicePosition);
    return mApi.setLight(mHandle, &mLight);
}

// Describes the frame's planes without copying pixels, so the frame must stay alive while the
// image is used. If the frame or a plane is missing, everything but the rotation stays zero.
MGHUMImage QuorinRelightingWrapperCore::makeImage(const sp<KyvPixelFrameData>& frame, int32_t rotation) {
    MGHUMImage image;
    std::memset(&image, 0, sizeof(image));
    image.rotation = static_cast<uint32_t>(rotation);
    if (frame == nullptr || frame->getLumaBuffer() == nullptr || frame->getChromaBuffer() == nullptr) return image;
    // Widened before multiplying so that the plane sizes are computed in 64 bits. A stride of 1024
    // and a height of 480 give 491520 luma bytes and half of that, 245760, for chroma.
    const auto stride = static_cast<uint64_t>(frame->getStride());
    const auto height = static_cast<uint64_t>(frame->getHeight());
    image.luma = frame->getLumaBuffer()->getData();
    image.lumaSize = stride * height;
    image.width = static_cast<uint32_t>(frame->getWidth());
    image.height = static_cast<uint32_t>(frame->getHeight());
    // A stride equal to the width is passed as 0: 1920 for a width of 1920 gives 0, while 2048 is
    // passed as 2048.
    image.stride = frame->getStride() == frame->getWidth() ? 0 : static_cast<uint32_t>(frame->getStride());
    image.chroma = frame->getChromaBuffer()->getData();
    image.chromaSize = stride * height / 2;
    return image;
}

int32_t QuorinRelightingWrapperCore::faceCountLocked() const {
    // The vendor writes the count: never trust more records than the list holds.
    return std::clamp(mFaces.count, 0, MG_HUM_MAX_FACES);
}

// The caller holds mLock. The result goes into mFaces, replacing the list that relighting and the
// face queries read.
int32_t QuorinRelightingWrapperCore::detectLocked(const MGHUMImage& image, uint8_t* outA, uint8_t* outB) {
    if (!isReady()) return MG_HUM_FAILED;
    const int32_t result = mApi.detect(mHandle, &image, outA, &mFaces, outB);
    if (result != MG_HUM_OK) {
        // Bridges short dropouts: the first kKeptFailedDetections failures in a row only raise the
        // counter and leave the face count alone, and the next one sets it to 0. The counter stops
        // there, so further failures keep clearing the count until a success resets it.
        if (mFailedDetections >= kKeptFailedDetections) {
            mFaces.count = 0;
        } else {
            ++mFailedDetections;
        }
    } else {
        mFailedDetections = 0;
        mFaces.count = faceCountLocked();
    }
    return result;
}

// Runs on the detection thread in preview. Both byte arrays are scratch space for the engine call
// and are discarded; what remains is the face list.
int32_t QuorinRelightingWrapperCore::detectPreviewImage(const sp<KyvPixelFrameData>& frame) {
    if (frame == nullptr) return MG_HUM_INVALID_ARGUMENT;
    std::lock_guard<std::mutex> lock(mLock);
    const MGHUMImage image = makeImage(frame, mRotation);
    uint8_t outA[kDetectionBytes] = {};
    uint8_t outB[kDetectionBytes] = {};
    return detectLocked(image, outA, outB);
}

// The input points at mFaces instead of copying it, so it must be used while the caller still
// holds mLock. The light is copied by the size of the destination field.
void QuorinRelightingWrapperCore::fillInputLocked(const MGHUMImage& image, MGHUMInput* input) {
    std::memset(input, 0, sizeof(*input));
    input->image = image;
    input->faces = &mFaces;
    std::memcpy(input->light, &mLight, sizeof(input->light));
}

// The output image gets the input's rotation. Both output structures are locals, valid just for
// this call.
int32_t QuorinRelightingWrapperCore::processImageLocked(MGHUMInput& input, const sp<KyvPixelFrameData>& out) {
    MGHUMImage outImage = makeImage(out, static_cast<int32_t>(input.image.rotation));
    MGHUMOutput output;
    std::memset(&output, 0, sizeof(output));
    output.image = &outImage;
    return mApi.process(mHandle, &input, &output);
}

// Runs no detection of its own: it relights with the faces left by the latest detectPreviewImage.
int32_t QuorinRelightingWrapperCore::processPreviewImage(const sp<KyvPixelFrameData>& in,
                                                         const sp<KyvPixelFrameData>& out) {
    if (in == nullptr || out == nullptr) return MG_HUM_INVALID_ARGUMENT;
    int32_t result = MG_HUM_FAILED;
    {
        std::lock_guard<std::mutex> lock(mLock);
        if (isReady()) {
            MGHUMInput input;
            fillInputLocked(makeImage(in, mRotation), &input);
            result = processImageLocked(input, out);
        }
    }
    // Also covers an engine that is not ready, as result starts out as failed. The copy runs after
    // the lock is released, so it does not hold up detection.
    if (result != MG_HUM_OK) out->copyBuffers(in);
    return result;
}

// Detection and relighting share one hold of the lock, so the faces and detection bytes belong to
// this very image. A failed detection skips the relighting and its code is returned. The output is
// not filled on failure; that is left to the caller.
int32_t QuorinRelightingWrapperCore::processCaptureImage(const sp<KyvPixelFrameData>& in,
                                                         const sp<KyvPixelFrameData>& out) {
    if (in == nullptr || out == nullptr) return MG_HUM_INVALID_ARGUMENT;
    std::lock_guard<std::mutex> lock(mLock);
    if (!isReady()) return MG_HUM_FAILED;
    const MGHUMImage image = makeImage(in, mRotation);
    uint8_t outA[kDetectionBytes] = {};
    uint8_t outB[kCaptureDetectionBytes] = {};
    int32_t result = detectLocked(image, outA, outB);
    if (result == MG_HUM_OK) {
        MGHUMInput input;
        fillInputLocked(image, &input);
        // Copies as many bytes as the input field holds, so kCaptureDetectionBytes must not be
        // smaller than that field.
        std::memcpy(input.detection, outB, sizeof(input.detection));
        result = processImageLocked(input, out);
    }
    // Called after failures as well, so each capture that reached the engine is ended.
    mApi.endCapture(mHandle);
    return result;
}

// Returns whether there is a face at all; without one, rect is left untouched. rect may be null
// when only the answer matters.
bool QuorinRelightingWrapperCore::getLargestDetectedFace(MGHUMRect* rect) const {
    std::lock_guard<std::mutex> lock(mLock);
    const int32_t count = faceCountLocked();
    // Starting at -1 lets a face of zero area still be chosen.
    int64_t largest = -1;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t* r = mFaces.faces[k].rect;
        // 64-bit product, as 50000 x 50000 would not fit in 32 bits. On equal areas the first face
        // wins: 100x100, 80x150 and 120x100 give 10000, 12000 and 12000, so the second is taken.
        const int64_t area = int64_t{r[2]} * r[3];
        if (area > largest) {
            largest = area;
            if (rect != nullptr) *rect = MGHUMRect{r[0], r[1], r[2], r[3]};
        }
    }
    return count > 0;
}

// A snapshot: a detection on the other thread may change the count as soon as the lock is
// released.
int32_t QuorinRelightingWrapperCore::getFaceCount() const {
    std::lock_guard<std::mutex> lock(mLock);
    return faceCountLocked();
}

}  // namespace kyv
