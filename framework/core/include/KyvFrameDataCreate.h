// KyvFrameDataCreate: the frame-record assembler that merges frames and capture metadata into one record per timestamp.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "KyvCameraMetadata.h"
#include "KyvFrameData.h"
#include "KyvFrameDataEngineIntf.h"
#include "KyvPixelFrameData.h"
#include "RefBase.h"
#include "StrongPointer.h"

namespace kyv {

// Decides to which record a completed ring entry belongs (its key
// timestamp), creates records that do not exist yet, merges full frames,
// capture requests and results and the preview into them, sets their
// processed-events bits and hands complete records on: to the ring-buffer
// thread, to the foreground analysis for scene classification and to the
// long-term statistics queue.
//
// Three instances exist per engine start (ring-buffer thread, preview
// pipeline, foreground analysis). Each instance may be called from any
// thread; its update lock makes one onRingBufferUpdate atomic against the
// instance's other updates and its record lock serialises record creation
// against completion checks. Lock order: update lock, record lock, then the
// frame history's mutex and the records' own locks. The instances share no
// lock; records they share are safe through their own atomics and locks.
class KyvFrameDataCreate : public RefBase {
public:
    // engine: not owned, may be null; it outlives the assembler.
    explicit KyvFrameDataCreate(KyvFrameDataEngineIntf* engine);
    KyvFrameDataCreate(const KyvFrameDataCreate&) = delete;
    KyvFrameDataCreate& operator=(const KyvFrameDataCreate&) = delete;

    // One completed ring entry that is not a reprocess entry; either frame may
    // be null, not both. 0; -19 without engine, frame history or
    // configuration; -22 for missing metadata, frames, timestamp or exposure
    // time, or when no record can be found or made; -61 for a result without
    // sensor timestamp.
    int32_t onRingBufferUpdate(const std::string& cameraId, const sp<KyvPixelFrameData>& fullFrame,
                               const sp<KyvPixelFrameData>& previewFrame,
                               const std::shared_ptr<KyvCameraMetadata>& request,
                               const std::shared_ptr<KyvCameraMetadata>& result);

    // An empty record for the key stream with its analysis and the values of
    // this moment. 0, or -32 without engine or configuration.
    int32_t newFrame(sp<KyvFrameData>& out);
    // The history's record of keyTimestamp, or for 0 a new record already
    // added to the history. 0, -22 (not in the history) or -12 (not made).
    int32_t findOrAddFrame(int64_t keyTimestamp, sp<KyvFrameData>& out);
    // Merge one piece into a record; a piece the record holds already for
    // that camera id is ignored.
    int32_t updateFullFrame(const std::string& cameraId, const sp<KyvPixelFrameData>& frame,
                            const sp<KyvFrameData>& record);
    int32_t updateMetadata(const std::string& cameraId, const std::shared_ptr<KyvCameraMetadata>& request,
                           const std::shared_ptr<KyvCameraMetadata>& result, const sp<KyvFrameData>& record);
    int32_t updatePreviewBuffer(const sp<KyvPixelFrameData>& preview, const sp<KyvFrameData>& record);
    // Hands the record on according to its processed events.
    void checkAndProcessCompletedFrame(const sp<KyvFrameData>& record);

    // Zoom ratio and preview faces of a capture result, into derived.
    static void getZoomRatioByCaptureResult(KyvFrameDataEngineIntf* engine,
                                            const std::shared_ptr<KyvCameraMetadata>& result,
                                            derived_metadata& derived);
    static void getFacePreviewCoordinates(KyvFrameDataEngineIntf* engine,
                                          const std::shared_ptr<KyvCameraMetadata>& result,
                                          derived_metadata& derived);

    // Forwarded to the frame history; -19 without one.
    int32_t flushFullFrame(const std::string& cameraId);
    int32_t flushPreview();
    bool frameIsInHist(int64_t ts);
    bool frameIsInHist(uint64_t frameId, int64_t ts);
    int64_t searchTsForThisCameraId(const std::string& cameraId, int64_t ts);
    int64_t searchTsFromOtherCameraId(const std::string& cameraId, int64_t ts, int64_t exposure);

protected:
    ~KyvFrameDataCreate() override = default;

private:
    // Sets the record's frame number and timestamps from a piece of cameraId.
    static void applyTimestamps(const sp<KyvFrameData_t>& record, bool keyStream, uint64_t frameNumber,
                                int64_t timestamp);

    KyvFrameDataEngineIntf* const mEngine;  // not owned, may be null
    std::mutex mRecordLock;  // record lookup and creation, completion checks
    std::mutex mUpdateLock;  // one update at a time; taken before mRecordLock
};

}  // namespace kyv
