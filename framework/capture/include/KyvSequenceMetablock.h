// KyvSequenceMetablock: the APP6 sequence block (id 0x8000002) that describes one capture job.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "KyvAlgorithmIds.h"
#include "KyvMetablock.h"

namespace kyv {

// The block is built once per job on the snapshot management thread: made
// empty, filled by init, rendered by constructMetaData. Once rendered it is
// not changed, and any thread may read it.
//
// Layout (little-endian): job id (4), instance (4), scene type low byte, face
// attribute low byte, 0, touch-down ns (8), touch-up ns (8), 0xFFFF (0 in a
// block nothing was gathered for), zoom
// ratio (float), lux (float), dual capable, dual active, stream type of the
// camera id; then the camera id and the alternate stream id, each as a length
// byte (characters + 1) and the text with its zero byte; then the
// foreground-analysis, long-term-analysis, background-analysis and preview
// lists, each a count byte and 5-byte records; then the state-machine count
// byte and per state machine its name (length byte, text, zero byte), type
// (4), instance (4), a record count byte and its records.
//
// Lengths and counts are single bytes: a text longer than kMaxTextLength is
// cut to that length and a list longer than kMaxRecords to that many entries,
// each with one log line, so that getSize() always equals the bytes written.
class KyvSequenceMetablock : public KyvMetablock {
public:
    static constexpr uint32_t kBlockId = 0x8000002;
    static constexpr size_t kHeaderSize = 40;
    static constexpr size_t kMaxTextLength = 254;
    static constexpr size_t kMaxRecords = 255;

    // One algorithm: its id and one flag (enabled, or active).
    struct AlgAnalysis {
        Kyv_algorithms_e algorithmId{};
        bool enabled = false;
    };

    // One state machine of the job and the adapters of its chain.
    struct StateMachineEntry {
        std::string name;
        int32_t type = 0;
        int32_t instance = 0;
        std::vector<AlgAnalysis> records;
    };

    // Everything the block records besides the job id and the instance.
    struct Contents {
        uint32_t sceneType = 0;
        int32_t faceAttribute = 0;
        int64_t touchDownNs = 0;
        int64_t touchUpNs = 0;
        float zoomRatio = 0.0f;
        float lux = 0.0f;  // average of the recent frames, 0 when none
        bool dualCapable = false;
        bool dualActive = false;
        uint8_t streamType = 0;  // Kyv_streamType_e of cameraId
        std::string cameraId;
        std::string alternateStream;
        std::vector<AlgAnalysis> fgAlgorithms;
        std::vector<AlgAnalysis> ltAlgorithms;
        std::vector<AlgAnalysis> bgAlgorithms;
        std::vector<AlgAnalysis> previewAlgorithms;
        std::vector<StateMachineEntry> stateMachines;
    };

    // An empty block: zero header, empty texts and lists (49 bytes once rendered).
    KyvSequenceMetablock(uint32_t jobId, uint32_t instanceId);
    ~KyvSequenceMetablock() override;

    // Snapshot management thread, before constructMetaData. Takes the
    // contents, bounding texts and lists, and sizes the block.
    void init(Contents contents);
    // Snapshot management thread, once. Renders the bytes.
    void constructMetaData();

    size_t getSize() const override { return mSize; }
    uint32_t getId() const override { return kBlockId; }
    // Null before constructMetaData.
    const uint8_t* getData() const override { return mData.empty() ? nullptr : mData.data(); }

private:
    uint32_t mJobId;
    uint32_t mInstanceId;
    Contents mContents;
    bool mGathered = false;  // init ran: the header carries the 0xFFFF marker
    std::vector<uint8_t> mData;
    size_t mSize = 0;
};

}  // namespace kyv
