// KyvFrameHistMetablock: the frame-history block (0x8000004) of a capture: frames, metadata and faces of every history node.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KyvCameraMetadata.h"
#include "KyvFrameData.h"
#include "KyvMetablock.h"
#include "StrongPointer.h"

namespace kyv {

class KyvConfig;
class KyvFaceUtils;
class KyvFrameHistNode;
class KyvPixelFrameData;

// Layout, little-endian, no padding (the block is built once, on the thread
// that assembles a capture's vendor information, and is immutable after):
//   u8 node count (the nodes written below: those holding frame data, at
//      most 255, oldest first), then per node:
//     u8 F, F full-frame records (24 bytes: camera id in 8 bytes NUL-padded,
//        i64 sensor timestamp, u64 frame number); u8 preview flag and, when 1,
//        one such record of the preview frame;
//     u8 R, R request records (83 bytes); u8 S, S times a result record
//        (124 bytes) followed by u8 face count and 92-byte face records;
//     i64 key timestamp, i64 preview timestamp;
//   three algorithm lists (foreground analysis, background analysis, preview
//   processing): u8 count, then i32 algorithm id and u8 active per algorithm.
// A metadata value is a u8 present flag and the value (0 bytes when absent).
class KyvFrameHistMetablock : public KyvMetablock {
public:
    static constexpr uint32_t kId = 0x8000004;
    static constexpr size_t kFrameRecordSize = 24;
    static constexpr size_t kRequestRecordSize = 83;
    static constexpr size_t kResultRecordSize = 124;
    static constexpr size_t kFaceRecordSize = 92;
    static constexpr size_t kMaxCount = 255;

    // faceUtils: reads the faces of capture results; may be null (no faces).
    explicit KyvFrameHistMetablock(std::shared_ptr<KyvFaceUtils> faceUtils);

    size_t getSize() const override { return mData.size(); }
    uint32_t getId() const override { return kId; }
    const uint8_t* getData() const override { return mData.empty() ? nullptr : mData.data(); }

    // Appends the node count and the nodes (oldest first).
    void addFrameHist(const std::vector<sp<KyvFrameHistNode>>& nodes);
    // Appends the three algorithm lists of the configuration (null: three empty lists).
    void addAnalysis(const std::shared_ptr<KyvConfig>& config);
    // The request or result count and records of one frame record.
    void addRequest(const sp<KyvFrameData_t>& frame);
    void addResult(const sp<KyvFrameData_t>& frame);
    // One request or result record (the result followed by its faces).
    void addRequestEntry(const std::shared_ptr<KyvCameraMetadata>& metadata, const std::string& cameraId);
    void addResultEntry(const std::shared_ptr<KyvCameraMetadata>& metadata, const std::string& cameraId);
    // The face count and face records of a capture result.
    void addFaces(const std::shared_ptr<KyvCameraMetadata>& metadata);

private:
    void addFrameRecord(const std::string& cameraId, const sp<KyvPixelFrameData>& frame);

    const std::shared_ptr<KyvFaceUtils> mFaceUtils;
    std::vector<uint8_t> mData;
};

}  // namespace kyv
