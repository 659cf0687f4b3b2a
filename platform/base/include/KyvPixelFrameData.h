// KyvPixelFrameData: one image (luma and chroma planes) with its geometry, identity and state.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "KyvAdvBuffer.h"
#include "KyvBufferTypes.h"
#include "KyvPixelProcessField.h"
#include "KyvRect.h"
#include "RefBase.h"

namespace kyv {

// A frame is held by sp<KyvPixelFrameData> and travels between threads: every
// getter and setter may be called from any thread. Plain values are atomics;
// texts, the crop record, the dirty marks and the planes are guarded by the
// frame's own mutex (taken before mRBT_Mutex, never held while calling out).
// Pixel work (copies, re-sampling, caching) holds a lock of the shared planes
// and no lock of the frame.
//
// Planes: colour spaces 1 to 3 have a luma plane of stride x height bytes and
// a chroma plane of stride x ((height + 1) / 2) bytes; Y8 (4) has luma only.
// Frames made by createInternal own pooled memory; createInternalFromExternal
// wraps the application's planes without copying; a holder copy shares the
// planes of its source (and their chroma state) but has its own identity and
// processed-events mask.
//
// Chroma down-sampling (CDS): a down-sampled chroma plane holds the 4:2:0
// chroma halved once more in each direction ((cw + 1) / 2 pairs by
// (ch + 1) / 2 rows, at the frame's stride, from the start of the plane);
// upsampleChromaIfNeeded restores the full 4:2:0 chroma (bilinear).
//
// Caching: cacheBuffers writes the pixels to a private file and returns a new
// frame in the cached state that holds no buffers; uncacheBuffers on that
// frame reads them back and removes the file.
class KyvPixelFrameData : public RefBase {
public:
    using Kyv_buffer2DParams_t = ::kyv::Kyv_buffer2DParams_t;
    using Kyv_frameFileInfo_t = ::kyv::Kyv_frameFileInfo_t;

    // ---- Creation (any thread). Each returns null, with one log line, for
    // a size of 0 or below, a stride below the width (NV12/NV21: below the
    // width rounded up to even; I420: half the stride below (width + 1) / 2),
    // an unknown colour space or when memory is short.

    // A frame with new planes of the given geometry (contents undefined).
    static sp<KyvPixelFrameData> createInternal(KyvBufferType_e type,
                                                const Kyv_buffer2DParams_t& params);
    // The same; frameId becomes the frame number.
    static sp<KyvPixelFrameData> createInternal(KyvBufferType_e type, int32_t frameType,
                                                int32_t colorSpace, int64_t frameId,
                                                int32_t width, int32_t height, int32_t stride);
    // A frame over the application's planes (not copied, not owned; they must
    // outlive the frame and its holder copies). chroma may be null only for Y8.
    // owner, when given, is the object that keeps the planes valid: the frame
    // and its holder copies hold it until the last of them goes.
    static sp<KyvPixelFrameData> createInternalFromExternal(
            KyvBufferType_e type, int32_t frameType, int32_t colorSpace, int64_t frameId,
            uint8_t* luma, uint8_t* chroma, int32_t width, int32_t height, int32_t stride,
            int64_t timestamp, const sp<RefBase>& owner = nullptr);
    // A frame in the cached state whose pixels lie in file (left in place);
    // uncacheBuffers() reads them. Null when the file is missing or too short.
    static sp<KyvPixelFrameData> createInternalFromFile(KyvBufferType_e type,
                                                        const Kyv_buffer2DParams_t& params,
                                                        const Kyv_frameFileInfo_t& file);
    // A new frame over the same planes as source, with a copy of its values
    // and its own processed-events mask (starting with source's bits).
    static sp<KyvPixelFrameData> createHolderCopyOfPixelFrameData(
            const sp<KyvPixelFrameData>& source);

    // ---- Geometry.
    Kyv_buffer2DParams_t get2DParams() const { return mParams; }
    int32_t getFrameType() const { return mParams.frameType; }
    int32_t getColorSpace() const { return mParams.colorSpace; }
    int32_t getWidth() const { return mParams.width; }
    int32_t getHeight() const { return mParams.height; }
    int32_t getStride() const { return mParams.stride; }
    KyvBufferType_e getBufferType() const { return mBufferType; }
    // Bytes of each plane for a geometry (0 for an invalid one).
    static size_t getLumaSize(const Kyv_buffer2DParams_t& params);
    static size_t getChromaSize(const Kyv_buffer2DParams_t& params);
    // Bytes of luma plus chroma of this frame.
    size_t getBufferSize() const;

    // ---- Planes.
    // Makes the planes ready for CPU access. 0, or -ENOENT when the frame
    // holds no buffers (a cached frame not yet restored).
    int checkAndMapBuffers();
    bool hasBuffers() const;
    // The plane buffers (2D parameters set); null when absent.
    sp<KyvAdvBuffer> getLumaBuffer() const;
    sp<KyvAdvBuffer> getChromaBuffer() const;
    // Copies source's pixels (width x height of each plane, row by row across
    // different strides) and its chroma down-sampled state into this frame.
    // 0; -EINVAL for a missing source, a different width, height or plane
    // layout; -ENOENT when either frame holds no buffers.
    int copyBuffers(const sp<KyvPixelFrameData>& source);
    // Copies raw planes of this frame's geometry; sourceStride 0 means this
    // frame's stride. chroma may be null only for Y8. 0 or -EINVAL/-ENOENT.
    int copyBuffers(const uint8_t* luma, const uint8_t* chroma, int32_t sourceStride = 0);

    // ---- Identity and values.
    int64_t getTimestamp() const { return mTimestamp.load(std::memory_order_relaxed); }
    void setTimestamp(int64_t ns) { mTimestamp.store(ns, std::memory_order_relaxed); }
    // True when |timestamp - this frame's| <= tolerance.
    bool isSameTimeStamp(int64_t timestamp, int64_t tolerance = 0) const;
    // Frame number (the frame id of the preview pipeline).
    int64_t getFrameNumber() const { return mFrameNumber.load(std::memory_order_relaxed); }
    void setFrameNumber(int64_t number) { mFrameNumber.store(number, std::memory_order_relaxed); }
    int64_t getFrameId() const { return getFrameNumber(); }
    void setFrameId(int64_t id) { setFrameNumber(id); }
    // Boot-time clock (elapsedRealtimeNano) when the frame was made.
    int64_t getElapsedRealtimeNs() const { return mElapsedRealtimeNs.load(std::memory_order_relaxed); }
    void setElapsedRealtimeNs(int64_t ns) { mElapsedRealtimeNs.store(ns, std::memory_order_relaxed); }
    // Camera id; a frame holding pixels counts as live for its camera
    // (mRingBufTrackCnt).
    std::string getCameraId() const;
    void setCameraId(const std::string& cameraId);
    int32_t getStreamType() const { return mStreamType.load(std::memory_order_relaxed); }
    void setStreamType(int32_t type) { mStreamType.store(type, std::memory_order_relaxed); }
    // Output slot; -1 until set.
    int32_t getOutputSlot() const { return mOutputSlot.load(std::memory_order_relaxed); }
    void setOutputSlot(int32_t slot) { mOutputSlot.store(slot, std::memory_order_relaxed); }
    // Buffer (sequence) id; -1 until set.
    int32_t getBufferId() const { return mBufferId.load(std::memory_order_relaxed); }
    void setBufferId(int32_t id) { mBufferId.store(id, std::memory_order_relaxed); }
    std::string getName() const;
    void setName(const std::string& name);
    float getZoomRatio() const { return mZoomRatio.load(std::memory_order_relaxed); }
    void setZoomRatio(float ratio) { mZoomRatio.store(ratio, std::memory_order_relaxed); }
    // Crop record and whether it was set.
    Kyv_Rect_t getCropRegion() const;
    void setCropRegion(const Kyv_Rect_t& crop);
    bool isCropSet() const { return mCropSet.load(std::memory_order_relaxed); }
    void setCropSet(bool set) { mCropSet.store(set, std::memory_order_relaxed); }
    bool isZslCrop() const { return mZslCrop.load(std::memory_order_relaxed); }
    void setZslCrop(bool zslCrop) { mZslCrop.store(zslCrop, std::memory_order_relaxed); }
    // The part of the frame the final picture covers: the crop region when it
    // has a size, else the whole frame.
    Kyv_Rect_t getRegionOfInterest() const;
    // Handle of the host's image behind this frame; null when none.
    void* getNativeImageHandle() const { return mNativeImage.load(std::memory_order_acquire); }
    void setNativeImageHandle(void* handle) { mNativeImage.store(handle, std::memory_order_release); }
    // Result of the last algorithm that wrote the frame (1 success, 2
    // conditional failure); 0 until set.
    int32_t getFrameStatus() const { return mFrameStatus.load(std::memory_order_relaxed); }
    void setFrameStatus(int32_t status) { mFrameStatus.store(status, std::memory_order_relaxed); }
    // Takes over source's per-frame values: timestamp, frame number, boot
    // time, camera id, stream type, name, zoom, crop record and flags, CDS mode
    // and CDS-required flag. Pixels, buffer id, image handle, processed events
    // and dirty marks stay.
    void transferMetaData(const sp<KyvPixelFrameData>& source);

    // ---- Processed events (one atomic mask).
    uint32_t getProcessedEvents() const { return mProcessedEvents.load(std::memory_order_acquire); }
    // ORs bits into the mask.
    void setProcessedEvents(uint32_t bits) { mProcessedEvents.fetch_or(bits, std::memory_order_acq_rel); }
    void clearProcessedEvents(uint32_t bits) { mProcessedEvents.fetch_and(~bits, std::memory_order_acq_rel); }
    // Replaces the whole mask.
    void setProcessedEventsMask(uint32_t mask) { mProcessedEvents.store(mask, std::memory_order_release); }
    // Sets bits in one atomic step; true when none of them was set before, so
    // exactly one of several racing callers wins.
    bool claimProcessedEvents(uint32_t bits) {
        return (mProcessedEvents.fetch_or(bits, std::memory_order_acq_rel) & bits) == 0;
    }

    // ---- Discarded flag (work on this frame is to be abandoned).
    bool isDiscarded() const { return mDiscarded.load(std::memory_order_acquire); }
    void setDiscarded(bool discarded) { mDiscarded.store(discarded, std::memory_order_release); }

    // ---- Dirty mark per state-machine instance.
    void setDirty(bool dirty, int32_t instanceId);
    bool isDirty(int32_t instanceId) const;

    // ---- Per-frame pixel-process data (one shared record).
    // Any thread. The record of this frame; frames that share it see each
    // other's requests.
    std::shared_ptr<KyvPixelProcessField> getPixelProcessField() const;
    // Any thread. Takes over from's record (one reference for both frames),
    // so that what one adds reaches the other.
    void sharePixelProcessField(const KyvPixelFrameData& from);

    // ---- Chroma down-sampling.
    bool getCdsMode() const { return mCdsMode.load(std::memory_order_relaxed); }
    void setCdsMode(bool cdsMode) { mCdsMode.store(cdsMode, std::memory_order_relaxed); }
    // Whether the chroma plane now holds down-sampled chroma (shared with
    // holder copies, as the pixels are). Set by whoever down-sampled it (the
    // camera) or by the functions below.
    bool isChromaDownsampled() const;
    void setChromaDownsampled(bool downsampled);
    // Whether the frame must leave in down-sampled form.
    bool isChromaDownsampleRequired() const { return mCdsRequired.load(std::memory_order_relaxed); }
    void setChromaDownsampleRequired(bool required) { mCdsRequired.store(required, std::memory_order_relaxed); }
    // Restores full chroma when it is down-sampled. 0 (also when nothing was
    // to do or for Y8), -ENOENT without buffers, -ENOMEM.
    int upsampleChromaIfNeeded();
    // Down-samples the chroma when that is required and not yet done. 0,
    // -ENOENT without buffers, -ENOMEM.
    int downsampleChromaIfNeeded();

    // ---- Caching to a file.
    // Writes frame's planes to a new file "<directory>/<text>_<camera id>_
    // <timestamp>_<frame number>.kyvframe" (created exclusively, mode 0600)
    // and returns a frame in the cached state carrying frame's values; frame
    // itself is not changed. Null (and no file left) when frame is missing or
    // holds no buffers, the directory is empty or relative, the file exists
    // or cannot be written.
    static sp<KyvPixelFrameData> cacheBuffers(const sp<KyvPixelFrameData>& frame,
                                              const std::string& directory,
                                              const std::string& text);
    // Reads a cached frame's pixels back into new buffers and removes the file
    // it wrote (a file given to createInternalFromFile stays). 0 (also for a
    // frame that holds its buffers already); -ENOENT without buffers or file,
    // -EIO for a short or unreadable file, -ENOMEM; the frame stays cached on
    // failure.
    int uncacheBuffers();
    Kyv_cacheState_e getCacheState() const { return mCacheState.load(std::memory_order_acquire); }
    // Any thread. Marks a frame that holds its buffers as waiting for a
    // caching pass (KYV_CACHE_STATE_CACHING), or takes the mark back
    // (KYV_CACHE_STATE_NONE). False, nothing changed, for a frame without
    // buffers, or when the frame is not in the state the change starts from.
    // Meant for a private holder copy: every holder of the frame sees the mark.
    bool setCachePending(bool pending);
    // The file holding a cached frame's pixels; empty when none.
    std::string getCacheFilePath() const;

    // Logs the frame's values (verbose: buffers and states too).
    void DEBUG_logInfo(bool verbose) const;

    // ---- Live frames per camera: frames holding pixels, by camera id (a
    // holder copy shares its source's count). Guarded by mRBT_Mutex.
    static std::mutex mRBT_Mutex;
    static std::map<std::string, int16_t> mRingBufTrackCnt;
    // Any thread; takes mRBT_Mutex.
    static int16_t getRingBufTrackCnt(const std::string& cameraId);
    // Any thread; takes mRBT_Mutex. Sets the count to 0; frames alive now no
    // longer count down when they go.
    static void resetRingBufTrackCnt(const std::string& cameraId);

    KyvPixelFrameData(const KyvPixelFrameData&) = delete;
    KyvPixelFrameData& operator=(const KyvPixelFrameData&) = delete;

protected:
    ~KyvPixelFrameData() override;

private:
    struct CreateKey {};
    struct Planes;
    struct TrackToken;
    struct CacheFile;

public:
    // Used by the create functions only (the key cannot be named outside).
    KyvPixelFrameData(CreateKey, KyvBufferType_e type, const Kyv_buffer2DParams_t& params);

private:
    static bool validateParams(const char* caller, const Kyv_buffer2DParams_t& params);
    static std::shared_ptr<Planes> allocatePlanes(KyvBufferType_e type,
                                                  const Kyv_buffer2DParams_t& params);
    std::shared_ptr<Planes> planes() const;
    void setPlanes(std::shared_ptr<Planes> planes);
    void copyValuesFrom(const KyvPixelFrameData& source);
    // Called with mLock held; returns the token it replaced (drop it unlocked).
    std::shared_ptr<TrackToken> refreshTrackTokenLocked();

    const KyvBufferType_e mBufferType;
    const Kyv_buffer2DParams_t mParams;

    std::atomic<int64_t> mTimestamp{0};
    std::atomic<int64_t> mFrameNumber{0};
    std::atomic<int64_t> mElapsedRealtimeNs{0};
    std::atomic<int32_t> mStreamType{0};
    std::atomic<int32_t> mOutputSlot{-1};
    std::atomic<int32_t> mBufferId{-1};
    std::atomic<float> mZoomRatio{1.0f};
    std::atomic<bool> mCropSet{false};
    std::atomic<bool> mZslCrop{false};
    std::atomic<void*> mNativeImage{nullptr};
    std::atomic<int32_t> mFrameStatus{0};
    std::atomic<uint32_t> mProcessedEvents{0};
    std::atomic<bool> mDiscarded{false};
    std::atomic<bool> mCdsMode{false};
    std::atomic<bool> mCdsRequired{false};
    std::atomic<Kyv_cacheState_e> mCacheState{KYV_CACHE_STATE_NONE};

    // Lock order: mRestoreLock, then mLock, then mRBT_Mutex.
    std::mutex mRestoreLock;  // serialises uncacheBuffers
    mutable std::mutex mLock;  // guards the members below
    std::shared_ptr<Planes> mPlanes;
    std::shared_ptr<TrackToken> mTrackToken;
    std::unique_ptr<CacheFile> mCache;
    bool mCachedChromaDownsampled = false;  // chroma state of the pixels in the file
    std::string mCameraId;
    std::string mName;
    Kyv_Rect_t mCrop;
    std::set<int32_t> mDirtyInstances;
    // Made with the frame from the small-block pool (frames are made on every
    // frame instant); replaced only by sharePixelProcessField; guarded by mLock.
    std::shared_ptr<KyvPixelProcessField> mPixelProcessField;
};

}  // namespace kyv
