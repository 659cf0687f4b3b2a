// KyvFrameData and KyvFrameData_t: the reference-counted record of one sensor timestamp and its handle.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KyvAlgWrapperParent.h"
#include "KyvCameraMetadata.h"
#include "KyvCopyableAtomic.h"
#include "KyvFrameDataRecords.h"
#include "KyvPixelFrameData.h"
#include "KyvScenePropertyScene_t.h"
#include "KyvSyncMap.h"
#include "Kyv_Analysis_t.h"
#include "Kyv_Location_t.h"
#include "RefBase.h"
#include "StrongPointer.h"

namespace kyv {

// Processed-events bits of a record.
enum Kyv_processedEvents_e : uint32_t {
    KYV_FRAME_EVENT_PREVIEW = 0x1,           // preview frame stored
    KYV_FRAME_EVENT_RESULT = 0x2,            // a capture result stored (any camera id)
    KYV_FRAME_EVENT_KEY_FULL = 0x4,          // full frame of the colour stream (type 2)
    KYV_FRAME_EVENT_KEY_RESULT = 0x8,        // capture result of the colour stream
    KYV_FRAME_EVENT_ALT_FULL = 0x10,         // full frame of the alternate stream (type 3)
    KYV_FRAME_EVENT_ALT_RESULT = 0x20,       // capture result of the alternate stream
    KYV_FRAME_EVENT_FG_ANALYSED = 0x20000,   // the foreground analysis handled the preview
    KYV_FRAME_EVENT_FG_VALID = 0x40000,      // ... and produced valid analysis data
    KYV_FRAME_EVENT_CLASSIFIED = 0x100000,   // the scene classifier classified the frame
    KYV_FRAME_EVENT_LT_STATS = 0x200000,     // a long-term statistics node was made
};

// Combinations with a fixed meaning.
constexpr uint32_t KYV_FRAME_COMPLETE_KEY = 0xC;        // colour-stream full frame and result
constexpr uint32_t KYV_FRAME_COMPLETE_ALT = 0x31;       // preview, alternate full frame and result
constexpr uint32_t KYV_FRAME_COMPLETE_DUAL = 0x3C;      // both cameras' full frames and results
constexpr uint32_t KYV_FRAME_CLASSIFY_KEY = 0x20009;
constexpr uint32_t KYV_FRAME_CLASSIFY_ALT = 0x20021;
constexpr uint32_t KYV_FRAME_LT_STATS_DUE = 0x120009;

// Bit set on a preview pixel frame once a record has taken it.
constexpr uint32_t KYV_PIXEL_EVENT_IN_RECORD = 0x40;

// The record of one sensor timestamp: the full frames, capture requests and
// results of every camera id that exposed at that instant, the preview frame,
// the analysis and the values current when it was made.
//
// Threads: records travel between the camera threads, the ring-buffer thread,
// the analysis threads and the state machines. Every member may be used from
// any thread: the identity values and the processed-events mask are atomics;
// the three maps carry their own mutexes; the refocus position has its own;
// every other value is guarded by the record's leaf mutex and read as a copy.
// No operation holds two of these locks at once.
struct KyvFrameData_t : public RefBase {
    using FrameMap = KyvSyncMap<std::string, sp<KyvPixelFrameData>>;
    using MetadataMap = KyvSyncMap<std::string, std::shared_ptr<KyvCameraMetadata>>;

    explicit KyvFrameData_t(const std::string& cameraId);
    // A private copy: own maps and locks; the pixel frames, metadata and the
    // analysis record are shared, not duplicated.
    KyvFrameData_t(const KyvFrameData_t& other);
    KyvFrameData_t& operator=(const KyvFrameData_t&) = delete;

    // ---- Identity.
    KyvCopyableAtomic<int64_t> mTimestamp{0};     // key timestamp, ns
    KyvCopyableAtomic<int64_t> mAltTimestamp{0};  // latest timestamp merged from another camera id
    KyvCopyableAtomic<uint64_t> mFrameId{0};      // camera frame number
    // Processed-events mask (Kyv_processedEvents_e); change it through KyvFrameData.
    KyvCopyableAtomic<uint32_t> mProcessedEvents{0};

    // ---- Per camera id.
    FrameMap mFullFrames;
    MetadataMap mCaptureResults;
    MetadataMap mCaptureRequests;

    // The full frame of cameraId; null when absent.
    sp<KyvPixelFrameData> getFullFrame(const std::string& cameraId) const;
    std::shared_ptr<KyvCameraMetadata> getCaptureResult(const std::string& cameraId) const;
    std::shared_ptr<KyvCameraMetadata> getCaptureRequest(const std::string& cameraId) const;
    // Timestamps without taking a reference to the frame or result: of the
    // full frame of cameraId; of its capture result's sensor timestamp entry
    // while that holds one value (see KyvCameraMetadata::getSensorTimestamp).
    // False when absent.
    bool readFullFrameTimestamp(const std::string& cameraId, int64_t& ts) const;
    bool readResultSensorTimestamp(const std::string& cameraId, int64_t& ts) const;
    // The master sensor name in the capture result of the camera id the
    // record was made for; empty without that result or name.
    std::string getMasterSensorName() const;
    // Any thread. Logs at debug priority, for every camera id with a capture
    // result, "key-ts=<ts> [p-ts=<preview ts>] " and then the result's faces.
    void DEBUG_logFaceInfo() const;

    // ---- Frames of this instant.
    sp<KyvPixelFrameData> getPreviewFrame() const;
    // The preview frame's timestamp; false without a preview frame.
    bool readPreviewTimestamp(int64_t& ts) const;
    // Stores preview unless the record has one; true when stored.
    bool setPreviewFrameIfAbsent(const sp<KyvPixelFrameData>& preview);
    sp<KyvPixelFrameData> getDownscaledFrame() const;
    void setDownscaledFrame(const sp<KyvPixelFrameData>& frame);
    sp<KyvPixelFrameData> getDownscaledFrame2() const;
    void setDownscaledFrame2(const sp<KyvPixelFrameData>& frame);

    // ---- Values of this instant.
    Kyv_orientation_t getOrientation() const;
    void setOrientation(const Kyv_orientation_t& orientation);
    Kyv_Location_t getLocation() const;
    void setLocation(const Kyv_Location_t& location);
    Kyv_TouchEvent_t getTouchEvent() const;
    void setTouchEvent(const Kyv_TouchEvent_t& touch);
    Kyv_SWFlashEvent_t getSWFlashEvent() const;
    void setSWFlashEvent(const Kyv_SWFlashEvent_t& flash);
    std::vector<KyvScenePropertyScene_t> getScenes() const;
    void addScene(const KyvScenePropertyScene_t& scene);
    derived_metadata getDerivedMetadata() const;
    // Any thread. The preview faces of getDerivedMetadata() copied into out,
    // whose storage is reused (for readers that run once a frame).
    void copyPreviewFaces(std::vector<camera_face_t>& out) const;
    void setZoom(bool valid, float ratio);
    // Appends faces and marks the preview faces valid; an empty list marks them invalid.
    void addPreviewFaces(const std::vector<camera_face_t>& faces);
    void setPreviewFacesInvalid();
    bool getFaceScene() const { return mFaceScene.load(); }
    void setFaceScene(bool faceScene) { mFaceScene.store(faceScene); }
    std::vector<std::string> getGroundTruths() const;
    void setGroundTruths(std::vector<std::string> truths);
    std::vector<std::shared_ptr<Kyv_Model_Results_t>> getModelResults() const;
    void setModelResults(std::vector<std::shared_ptr<Kyv_Model_Results_t>> results);
    // Touch or refocus region (its own mutex); "valid" marks touch-ROI data.
    Kyv_Refocus_Pos_t getRefocusPos() const;
    void setRefocusPos(const Kyv_Refocus_Pos_t& position);
    bool hasTouchRoi() const { return getRefocusPos().valid != 0; }

    // ---- Operations.
    // Drops every full frame; the preview and the metadata stay.
    void releaseFullFrameRefs();

    // ---- Frame cache (the caching thread and the background snapshot
    // process thread; the map changes under its own lock, files are written
    // and read with no lock held).
    // pending: replaces every full frame that holds buffers by a holder copy
    // marked as waiting for a caching pass, so that readers see the pass
    // coming while the frames shared with other records stay as they were.
    // Not pending: takes that mark back from the frames that carry it.
    void markCachePending(bool pending);
    // Writes every full frame that holds buffers to a file in directory
    // (named after text) and keeps the cached forms in their place; frames
    // without buffers leave the record. false on success; true on failure,
    // when the record holds again the frames it had, unmarked.
    bool cacheBuffers(const std::string& directory, const std::string& text);
    // Reads every cached full frame back. 0, or the first failure (the
    // frames not yet read stay cached).
    int uncacheBuffers();
    // True when a capture result carries a request tag other than -1.
    bool isTagged() const;
    // True when a full frame is marked dirty for instanceId (the preview is not looked at).
    bool isDirty(int32_t instanceId) const;

protected:
    ~KyvFrameData_t() override;

    // The members follow in the record's order; the leaf lock mLock guards
    // those from mPreviewFrame to mModelResults but for the analysis
    // reference, the refocus position (its own lock) and the face-scene flag.
private:
    mutable std::mutex mLock;
    sp<KyvPixelFrameData> mPreviewFrame;
    sp<KyvPixelFrameData> mDownscaledFrame;
    sp<KyvPixelFrameData> mDownscaledFrame2;
    Kyv_orientation_t mOrientation;
    Kyv_Location_t mLocation;
    Kyv_TouchEvent_t mTouch;
    Kyv_SWFlashEvent_t mSWFlash;
    std::vector<KyvScenePropertyScene_t> mScenes;

public:
    // Set by the assembler before the record is published; never replaced.
    sp<Kyv_Analysis_t> mAnalysisData;

private:
    derived_metadata mDerived;
    mutable std::mutex mRefocusLock;  // leaf lock over mRefocusPos
    Kyv_Refocus_Pos_t mRefocusPos{0, 0, 0, -1, -1};
    KyvCopyableAtomic<bool> mFaceScene{false};
    std::vector<std::string> mGroundTruths;
    std::vector<std::shared_ptr<Kyv_Model_Results_t>> mModelResults;

public:
    const std::string mCameraId;  // the key stream's camera id when made
};

// The handle that is stored (frame history) and passed between threads: it
// owns one record and changes its processed-events mask.
//
// The mask is one atomic word: reads never fail or wait, and every change is
// a single atomic operation, so no update is lost between threads and a stage
// can claim a bit exactly once (claimProcessedEvents).
class KyvFrameData : public RefBase {
public:
    // A new, empty record for cameraId.
    explicit KyvFrameData(const std::string& cameraId);
    // Wraps an existing record (may be null).
    explicit KyvFrameData(sp<KyvFrameData_t> data);
    KyvFrameData(const KyvFrameData&) = delete;
    KyvFrameData& operator=(const KyvFrameData&) = delete;

    // Any thread. The record; null when the handle holds none.
    const sp<KyvFrameData_t>& getData() const { return mData; }

    // Any thread. ORs bits into the mask / clears them.
    void setProcessedEvents(uint32_t bits);
    void resetProcessedEvents(uint32_t bits);
    // Any thread. The mask; 0 when the handle holds no record.
    uint32_t getProcessedEvents() const;
    // Any thread. Sets bits in one atomic step; true when none of them was set
    // before, so exactly one of several racing callers wins.
    bool claimProcessedEvents(uint32_t bits);

    // Any thread. One debug line describing the record; with onlyTagged, only
    // for records holding a tagged capture result.
    void DEBUG_logInfo(bool onlyTagged) const;

protected:
    ~KyvFrameData() override = default;

private:
    const sp<KyvFrameData_t> mData;
};

}  // namespace kyv
