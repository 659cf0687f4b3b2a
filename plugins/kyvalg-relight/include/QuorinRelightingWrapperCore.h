// QuorinRelightingWrapperCore: the relighting engine over the human-effects library (models, handle, light, detection, processing).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "KyvAdvBuffer.h"
#include "KyvAlgExport.h"
#include "KyvPixelFrameData.h"
#include "MGHUMLightType.h"
#include "MegviiHum.h"

namespace kyv {

// One vendor handle with its models, the faces of the last successful
// detection and the light. Shared (std::shared_ptr) by the preview wrapper,
// its detection thread and its start-up thread, or by every capture wrapper
// of the process.
//
// Threads: any thread. mLock (a leaf lock) covers model loading, handle
// creation and release, and every use of the handle, the face list, the
// light configuration and the rotation: detection on the relighting thread
// and processing on the preview thread take turns, and neither ever sees the
// other's half-written face list. The readiness flags are atomic, so
// isReady() needs no lock.
class KYV_ALG_EXPORT QuorinRelightingWrapperCore {
public:
    // The faces of the last successful detection survive this many
    // consecutive failed detections; the next failure empties the list.
    static constexpr int32_t kKeptFailedDetections = 15;
    // Output record B of a capture detection, and the part of it the
    // processing input carries.
    static constexpr size_t kCaptureDetectionBytes = 160;
    static constexpr size_t kDetectionBytes = 72;

    // A model triple of fd -1, or a size below 1, reads the model from its
    // path instead.
    QuorinRelightingWrapperCore(std::string cameraId, int32_t faceModelFd, int32_t faceModelOffset,
                                int32_t faceModelSize, int32_t relightModelFd, int32_t relightModelOffset,
                                int32_t relightModelSize, std::string faceModelPath, std::string relightModelPath,
                                std::string cachePath);
    // Releases the vendor handle (entry 3) when one was made.
    ~QuorinRelightingWrapperCore();
    QuorinRelightingWrapperCore(const QuorinRelightingWrapperCore&) = delete;
    QuorinRelightingWrapperCore& operator=(const QuorinRelightingWrapperCore&) = delete;

    // Loads both models, gets the function table and creates the handle for
    // ability. The vendor's status: 0 when ready, 1 when a model did not
    // load or the library is missing, else the vendor's failure.
    int32_t init(MGHUMAbility ability);
    // Any thread but the one running init: returns once an init has ended
    // (tests and start-up waits).
    void waitUntilInitialized() const;
    bool isReady() const;

    // A model of size bytes at offset in an open file; null (logged) for a
    // size below 1, a seek or read failure, a descriptor that is not a
    // regular file (a pipe, a device), or a range that runs past the end of
    // the file: nothing is allocated then. key names the descriptor in the
    // refusal line.
    sp<KyvAdvBuffer> loadModel(int32_t fd, int32_t offset, int32_t size, const char* key = "descriptor");
    // A whole model file, whatever its size; *size receives its size. Null
    // (logged) when the file does not open or read, is not a regular file
    // (never opened then: a FIFO would block), is empty, or holds more bytes
    // than a 32-bit size counts. key names the path in the refusal line.
    sp<KyvAdvBuffer> loadModel(const std::string& path, int32_t* size, const char* key = "path");

    // Hands the light (type, frame size) to the handle (entry 8).
    int32_t updateConfig(MGHUMLightType type, int32_t width, int32_t height);
    // The vendor rotation for a device orientation in degrees: 0 -> 0,
    // 180 -> 180, 270 -> 90, any other -> 270.
    static int32_t getImageRotation(int32_t orientation);
    void updateCameraParams(int32_t orientation);
    // The device position of a camera (always 0; logged for an empty id).
    int32_t getDevicePosition(const std::string& cameraId) const;
    void updateDevicePosition(const std::string& cameraId);

    // Detection into the face list (preview: output records of 72 bytes).
    int32_t detectPreviewImage(const sp<KyvPixelFrameData>& frame);
    // Relights in into out with the faces found so far; on a failure out is
    // a copy of in.
    int32_t processPreviewImage(const sp<KyvPixelFrameData>& in, const sp<KyvPixelFrameData>& out);
    // Detects on in, then relights into out; the capture is ended (entry 6)
    // either way.
    int32_t processCaptureImage(const sp<KyvPixelFrameData>& in, const sp<KyvPixelFrameData>& out);

    // The largest of the detected faces (the first wins a tie); false when
    // there is none.
    bool getLargestDetectedFace(MGHUMRect* rect) const;
    // Faces in the list (0 to MG_HUM_MAX_FACES, whatever the vendor wrote).
    int32_t getFaceCount() const;

    // The image record of a frame (planes, sizes, stride 0 when it equals
    // the width) with a rotation.
    static MGHUMImage makeImage(const sp<KyvPixelFrameData>& frame, int32_t rotation);

private:
    int32_t loadAPILocked(MGHUMAbility ability);
    int32_t detectLocked(const MGHUMImage& image, uint8_t* outA, uint8_t* outB);
    int32_t processImageLocked(MGHUMInput& input, const sp<KyvPixelFrameData>& out);
    void fillInputLocked(const MGHUMImage& image, MGHUMInput* input);
    int32_t faceCountLocked() const;

    const std::string mCameraId;
    int32_t mFailedDetections = 0;
    int32_t mFaceModelFd;
    int32_t mFaceModelOffset;
    int32_t mFaceModelSize;
    int32_t mRelightModelFd;
    int32_t mRelightModelOffset;
    int32_t mRelightModelSize;
    const std::string mFaceModelPath;
    const std::string mRelightModelPath;
    const std::string mCachePath;
    std::atomic<bool> mApiLoaded{false};
    std::atomic<bool> mHandleCreated{false};

    mutable std::mutex mLock;  // guards everything below
    mutable std::condition_variable mInitCond;
    bool mInitEnded = false;
    MGHUMApi mApi{};
    MGHUMHandle mHandle = nullptr;
    sp<KyvAdvBuffer> mFaceModel;     // kept while the handle lives
    sp<KyvAdvBuffer> mRelightModel;
    MGHUMFaceList mFaces{};
    MGHUMLightConfig mLight{};
    int32_t mRotation = 0;
    int32_t mDevicePosition = 0;
    MGHUMCreateRecord mCreate{};
};

}  // namespace kyv
