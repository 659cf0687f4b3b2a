// KyvLtStatsQueue: the long-term statistics records of recent preview frames and their packed sections.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "KyvDebugGlobals.h"
#include "KyvLtStatsNode_t.h"
#include "KyvPixelFrameData.h"
#include "KyvQueueBase.h"
#include "StrongPointer.h"

namespace kyv {

// Created by the engine's start (75 records) and dropped by its stop.
// Inserters: the frame-record assembler and the scene classifier, each on its
// own thread (a record is inserted once, by whichever claims the frame's
// statistics bit). Reader: the metadata-history blob, built on the thread
// that assembles a capture's vendor information. Every operation takes the
// queue mutex (a leaf) for its whole walk; frames are encoded after it is
// released, from references taken under it.
class KyvLtStatsQueue : public KyvQueueBase<KyvLtStatsNode_t> {
public:
    // Detail-log bits: the queue and the blob's sections; the blob's build time.
    static constexpr uint32_t kLogMetaHistory = 0x1000000;
    static constexpr uint32_t kLogMetaHistoryTiming = 0x400000;
    // Quality of the frame dumps' JPEG encoding.
    static constexpr int32_t kDumpJpegQuality = 95;
    // A count written as one unsigned byte stops here.
    static constexpr size_t kMaxByteCount = 255;
    // Preview faces written per record at most.
    static constexpr size_t kMaxFacesPerRecord = 4;

    explicit KyvLtStatsQueue(int32_t maxSize);
    ~KyvLtStatsQueue() override;

    // Any thread. Puts a copy in front, drops the oldest beyond the maximum,
    // then releases the raw frame of the record at index = raw-frame option.
    void insert(KyvLtStatsNode_t node) override;
    // Any thread. Removes the first (newest) record with node's timestamp.
    void remove(const KyvLtStatsNode_t& node) override;
    bool isExist(const KyvLtStatsNode_t& node) override;
    void printQueue() override;

    // Any thread. The number of newest records that keep their raw frame; from
    // the next insertion on, each insertion releases the raw frame of the
    // record at this index. Records further back keep theirs until they leave.
    void setDebugOptions(int options);
    int getDebugOptions() const;
    // Any thread. The last step of insert alone (trimQueue is the same).
    void trimQueue();
    void trimRawPixelFrameData();
    // Any thread. Releases the raw frame of every record.
    void flushRawPixelFrameData();
    // Any thread. A copy of the records, newest first (tests and debug).
    std::vector<KyvLtStatsNode_t> snapshot() const;

    // Packed sections of the metadata-history blob, newest record first, all
    // values little-endian; each appends to out and adds the bytes it wrote to
    // byteCount.
    // "Metadata Data" records; returns their number.
    int writePackedData(std::vector<uint8_t>& out, size_t& byteCount);
    // "Metadata Faces" records (the first four preview faces of each record);
    // returns their number.
    int writePackedDataFaces(std::vector<uint8_t>& out, size_t& byteCount);
    // Motion-vector records of the records whose analysis holds such vectors.
    // The map holds the number of records under the section's count marker
    // and, under its "NUM_" marker, the vector count of the oldest record's
    // motion-vector record (0 when it has none).
    std::map<std::string, int> writePackedDataRawMV(std::vector<uint8_t>& out, size_t& byteCount);
    std::map<std::string, int> writePackedDataFilteredMV(std::vector<uint8_t>& out, size_t& byteCount);
    // Frame-dump records: the raw frames of the nodeCount newest records that
    // hold one ("Dft"), then every extra frame ("Aux"). With jpeg, each is
    // encoded (quality 95, "Dft" from its luma only into width x height bytes,
    // "Aux" in colour into width x height x 3/2 bytes); a frame whose JPEG does
    // not fit writes no record. Without jpeg the luma bytes then the chroma
    // bytes are written. Returns the data size of each record written.
    std::vector<int> writePackedDataPixelFrameData(std::vector<uint8_t>& out, size_t& byteCount, int nodeCount,
                                                   const std::vector<sp<KyvPixelFrameData>>& extraFrames,
                                                   bool jpeg);

private:
    // Under mQueueLock: drops the raw frame of the record at the option's index.
    void trim_locked();
    std::map<std::string, int> writeMotionVectors(std::vector<uint8_t>& out, size_t& byteCount, bool filtered,
                                                  const std::string& countMarker, const std::string& numMarker);

    int mRawFrameOption = 0;  // under mQueueLock
};

}  // namespace kyv
