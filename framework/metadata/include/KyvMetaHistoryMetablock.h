// KyvMetaHistoryMetablock: the metadata-history blob (0x8000008) of a capture: sensors, statistics records and frame dumps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "KyvMetablock.h"
#include "KyvPixelFrameData.h"
#include "KyvUtils.h"
#include "StrongPointer.h"

namespace kyv {

class KyvLtStatsQueue;
class KyvSensorQueue;

// Layout (little-endian, no padding): a 24-byte header (KyvMetaHistoryHeader),
// the layout text (gMetaJson without spaces and line feeds, its markers
// replaced by the counts, enciphered by KyvUtils::encrypt), the i64 base
// timestamp, the sensor records (types 1, 2, 4, 15, 11), the statistics
// records, their faces, the raw and filtered motion vectors, the frame dumps
// and a 4-byte footer. The header and footer carry the CRC-32 (ssh_crc32) of
// the whole blob computed while both CRC fields are 0.
//
// Built once by construct, on the thread that assembles a capture's vendor
// information; immutable after, when any thread may read it.
class KyvMetaHistoryMetablock : public KyvMetablock {
public:
    static constexpr uint32_t kId = 0x8000008;

    KyvMetaHistoryMetablock();
    ~KyvMetaHistoryMetablock() override;

    size_t getSize() const override { return mSize; }
    uint32_t getId() const override { return kId; }
    const uint8_t* getData() const override { return mSize == 0 ? nullptr : mData.data(); }

    // Builds the blob. snapshotTime: the system time of the snapshot (also
    // the capture's 0x7114 maker note), which selects the cipher of the
    // layout text; baseTimestamp: the camera session's base timestamp.
    // frames: extra frames to dump ("Aux"). The statistics queue's newest
    // raw frames (as many as its raw-frame option) are dumped as "Dft".
    // When the cipher buffer cannot be had no blob is written (size 0).
    void construct(int64_t snapshotTime, int64_t baseTimestamp, KyvLtStatsQueue& statsQueue,
                   KyvSensorQueue& sensorQueue);
    void construct(int64_t snapshotTime, int64_t baseTimestamp, KyvLtStatsQueue& statsQueue,
                   KyvSensorQueue& sensorQueue, const std::vector<sp<KyvPixelFrameData>>& frames);

    // The cipher parameters of a blob made at snapshotTime (readers decipher
    // with the same call). The one place that knows them.
    static KyvSecureDataParams_t cipherParams(int64_t snapshotTime);

protected:
    // The buffer the layout text is enciphered into; false when it cannot be
    // had (tests replace it to see that path).
    virtual bool allocateCipherBuffer(size_t size, std::vector<uint8_t>& buffer);

private:
    std::vector<uint8_t> mData;
    size_t mSize = 0;
};

}  // namespace kyv
