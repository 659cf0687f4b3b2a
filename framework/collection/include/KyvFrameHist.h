// KyvFrameHist: the history of frame records, oldest first, with timestamp pairing across cameras and frame queries.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KyvFrameData.h"
#include "KyvFrameDataEngineIntf.h"
#include "KyvPoolAllocator.h"
#include "RefBase.h"
#include "StrongPointer.h"
#include "camera_face_t.h"

namespace kyv {

// One entry of the history.
class KyvConfig;
class KyvFaceUtils;
class KyvFrameHistMetablock;

class KyvFrameHistNode : public RefBase {
public:
    explicit KyvFrameHistNode(sp<KyvFrameData> frameData) : mFrameData(std::move(frameData)) {}
    KyvFrameHistNode(const KyvFrameHistNode&) = delete;
    KyvFrameHistNode& operator=(const KyvFrameHistNode&) = delete;

    const sp<KyvFrameData> mFrameData;

protected:
    ~KyvFrameHistNode() override = default;
};

// The history proper: sizing, the dual-instance counter, lookups and the
// timestamp pairing used by the frame-record assembler.
//
// Every public operation may be called from any thread and takes the history
// mutex for its whole work; the ..._locked operations expect it held. Lock
// order: the history mutex, then a record's own locks, one at a time. The
// configuration is read before the mutex is taken, and inside it only to read
// the key stream. Records leaving the history are released after the mutex.
class KyvFrameHistBase {
public:
    static constexpr uint32_t kIndexNone = 0xFFFFFFFF;

    // engine: not owned, may be null; it outlives the history.
    explicit KyvFrameHistBase(KyvFrameDataEngineIntf* engine);
    ~KyvFrameHistBase();
    KyvFrameHistBase(const KyvFrameHistBase&) = delete;
    KyvFrameHistBase& operator=(const KyvFrameHistBase&) = delete;

    // ---- Sizing and dual counter.
    // Raises the maximum number of records (never lowers it, never trims).
    void setFrameHistMaxSize(int32_t size);
    uint32_t getFrameHistMaxSize() const;
    // Replaces the pairing threshold while it is at least 1; once a value
    // below 1 is stored it stays.
    void setTimeStampFrameMatchingThreshold(int64_t ns);
    int64_t getTimeStampFrameMatchingThreshold() const;
    void addDualInstance();
    void removeDualInstance();  // never below 0
    void flushDualInstances();
    bool isDualActive() const;

    // One copy of the node list, oldest first, taken under the mutex: a
    // reader that walks it sees every node once although the ring adds and
    // drops nodes meanwhile.
    std::vector<sp<KyvFrameHistNode>> copyNodes() const;

    // ---- Lookups ("with the mask": the record exists and its processed
    // events hold every bit of mask).
    size_t size() const;
    bool getItemWithFrameId(uint32_t id, sp<KyvFrameData>& out) const;
    // By key or alternate timestamp.
    bool getItemWithTimestamp(int64_t ts, sp<KyvFrameData>& out) const;
    void getItemWithIndex(uint64_t index, sp<KyvFrameData>& out) const;
    int64_t getLatestTimestamp() const;
    uint32_t getIndex(uint64_t frameId) const;
    uint32_t getIndex(int64_t ts) const;
    // Newest to oldest over records with the mask, skipping skip of them: the
    // frame id (low 32 bits) of the next one and its index; 0 and -1 when none.
    uint32_t findValidFrameData(uint32_t mask, int32_t skip, int32_t& index) const;
    // The record with the mask nearest in key timestamp to time (the newer on a tie).
    sp<KyvFrameData> nearestToTime(int64_t time, uint32_t mask) const;
    sp<KyvFrameData> findValidRecentFrameData(uint32_t mask) const;
    // At most n (at least one) newest records with the mask, newest first.
    std::vector<sp<KyvFrameData>> findValidRecentFrameData(uint32_t mask, int32_t n) const;
    // The same into a list the caller keeps (emptied first): a reader that
    // asks frame after frame allocates only while the list grows.
    void findValidRecentFrameData(uint32_t mask, int32_t n, std::vector<sp<KyvFrameData>>& out) const;
    sp<KyvFrameData> findValidRecentAeConvergedFrameData(uint32_t mask, const std::string& cameraId) const;
    sp<KyvFrameData> findValidRecentFrameDataWithFaces(uint32_t mask, const std::string& cameraId) const;

    // ---- Timestamp pairing: the key timestamp of the record that new data
    // of cameraId belongs to, or 0.
    // Same camera, exact timestamps.
    int64_t searchTsForThisCameraId(const std::string& cameraId, int64_t ts) const;
    // The other camera's frame of the same moment, within the threshold.
    int64_t searchTsFromOtherCameraId(const std::string& cameraId, int64_t ts, int64_t exposure) const;
    // Without streaming, by the capture's tag (jobBits = tag & 0x7FFF0000,
    // instanceBits = tag & 0xFFFF).
    int64_t searchTsByMatchingTagsWithoutStreaming(const std::string& cameraId, int64_t ts, int64_t exposure,
                                                   int32_t jobBits, int32_t instanceBits) const;

protected:
    // From the small-block pool: the list of nodes a trim removes is made
    // once a frame.
    using NodeList = std::vector<sp<KyvFrameHistNode>, KyvPoolAllocator<sp<KyvFrameHistNode>>>;

    // What a search needs of the configuration, read before the mutex.
    struct SearchContext {
        std::string keyStream;
    };
    // Null when the context was read; without engine or configuration, the
    // error line's format ("%s: missing engine" / "%s: missing configuration").
    const char* getSearchContext(SearchContext& context) const;
    bool matchTsForThisCameraId_locked(const sp<KyvFrameHistNode>& node, const SearchContext& context,
                                       const std::string& cameraId, int64_t ts) const;
    bool matchTsFromOtherCameraId_locked(const sp<KyvFrameHistNode>& node, const SearchContext& context,
                                         const std::string& cameraId, int64_t ts, int64_t exposure,
                                         int64_t& matched) const;
    bool isClose_locked(int64_t a, int64_t b) const;
    // Moves the oldest nodes beyond mHistSize into removed (released by the caller after the mutex).
    void trim_locked(NodeList& removed);

    // mLock guards mNodes, mHistSize, mDualInstances and mTsMatchThreshold.
    NodeList mNodes;  // oldest first
    uint32_t mHistSize = 1;
    mutable std::mutex mLock;
    KyvFrameDataEngineIntf* const mEngine;  // not owned, may be null
    int32_t mDualInstances = 0;
    int64_t mTsMatchThreshold = 10000000;
};

// The engine's history: maintenance and the queries of later stages.
class KyvFrameHist : public KyvFrameHistBase {
public:
    explicit KyvFrameHist(KyvFrameDataEngineIntf* engine);
    ~KyvFrameHist();

    // Appends a record, then drops the oldest while more than the maximum are held.
    void addFrameData(const sp<KyvFrameData>& frame);
    void removeOldestItems(uint32_t n);
    void performMaintenanceCount() {}
    // Empties the full-frame entries of timestamp ts in the record of that key
    // or alternate timestamp.
    void removeFullFrame(int64_t ts);
    // Clears bit 0x4 or 0x10 (by the frames' stream type) in every record
    // holding a full frame of cameraId; the frames stay. Returns 0.
    int32_t flushFullFrame(const std::string& cameraId);
    // Clears bit 0x1 in every record holding a preview. Returns 0.
    int32_t flushPreview();
    void printFrameHistQueue() const;

    sp<KyvFrameData> findValidRecentTouchRoiFrameData(uint32_t mask, int64_t ts) const;
    // The largest-area preview face of the newest record with mask 0x8.
    bool getLatestFrameBiggestPreviewFace(camera_face_t& face) const;
    bool releaseProcessBuffersWithFrameId(uint32_t id) const;

    // The frame-history block of a capture: every node, oldest first, written
    // under the history mutex (faces read through faceUtils, which may be
    // null), then the configuration's algorithm lists, read after the mutex
    // is released (the configuration is never read under it).
    std::shared_ptr<KyvFrameHistMetablock> getFrameHistMetaData(const std::shared_ptr<KyvFaceUtils>& faceUtils,
                                                                const std::shared_ptr<KyvConfig>& config) const;

private:
    void removeOldestItem_locked(NodeList& removed);
    void performMaintenanceId_locked(uint32_t id, NodeList& removed);
};

}  // namespace kyv
