// KyvMetaHistoryMetablock: assembling, enciphering and sealing the metadata-history blob.
#include "KyvMetaHistoryMetablock.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <map>
#include <string>
#include <utility>

#include "KyvCrc32.h"
#include "KyvDebugGlobals.h"
#include "KyvLtStatsQueue.h"
#include "KyvMetaHistoryRecords.h"
#include "KyvMetaJson.h"
#include "KyvProfiler.h"
#include "KyvSensorQueue.h"

#define LOG_TAG "KyvMetaHistoryMetablock"
#include "KyvLog.h"

namespace kyv {

namespace {

constexpr uint32_t kLogTiming = KyvLtStatsQueue::kLogMetaHistoryTiming;
constexpr const char* kStopWatch = "APP6-Meta-History";
constexpr const char* kClassName = "KyvMetaHistoryMetablock";

// Count markers of the sensor sections by sensor type; types not listed are
// left out of the layout. A plain table: nothing to destroy at exit while a
// snapshot thread may still be building a blob.
struct SensorMarker {
    int32_t type;
    const char* marker;
};
constexpr SensorMarker kSensorMarkers[] = {{KYV_SENSOR_TYPE_ACCELEROMETER, "ACCEL_COUNT_MARKER"},
                                           {KYV_SENSOR_TYPE_MAGNETIC_FIELD, "MAGFIELD_COUNT_MARKER"},
                                           {KYV_SENSOR_TYPE_GYROSCOPE, "GYRO_COUNT_MARKER"},
                                           {KYV_SENSOR_TYPE_ROTATION_VECTOR, "ROTVECT_COUNT_MARKER"},
                                           {KYV_SENSOR_TYPE_GAME_ROTATION_VECTOR, "GAMEVECT_COUNT_MARKER"}};

const char* sensorMarker(int32_t type) {
    for (const SensorMarker& entry : kSensorMarkers) {
        if (entry.type == type) return entry.marker;
    }
    return nullptr;
}

int countOf(const std::map<std::string, int>& counts, const std::string& marker) {
    const auto it = counts.find(marker);
    return it != counts.end() ? it->second : 0;
}

// The size of the last blob built, frame dumps left out: the next capture's
// is usually alike.
std::atomic<size_t> sLastBlobSize{0};

}  // namespace

// The layout text is enciphered only so that it cannot be read at a glance:
// the parameters are the snapshot time, which the same JPEG carries in its
// 0x7114 maker note, so anyone holding the picture can decipher it. This is
// obfuscation, not protection. The parameters and the two fallback constants
// (used when the snapshot time is 0 or -1) live here only and are never logged.
KyvSecureDataParams_t KyvMetaHistoryMetablock::cipherParams(int64_t snapshotTime) {
    constexpr uint64_t kFallbackParam0 = 0x6B79764D65746148ull;
    constexpr uint64_t kFallbackParam1 = 0x6973746F72793031ull;
    KyvSecureDataParams_t params;
    if (snapshotTime != 0 && snapshotTime != -1) {
        params.param0 = static_cast<uint64_t>(snapshotTime);
        params.param1 = static_cast<uint64_t>(snapshotTime);
    } else {
        params.param0 = kFallbackParam0;
        params.param1 = kFallbackParam1;
    }
    return params;
}

KyvMetaHistoryMetablock::KyvMetaHistoryMetablock() { KYV_LOGDD(KyvLtStatsQueue::kLogMetaHistory, "%s", kClassName); }

KyvMetaHistoryMetablock::~KyvMetaHistoryMetablock() {
    KYV_LOGDD(KyvLtStatsQueue::kLogMetaHistory, "%s", "~KyvMetaHistoryMetablock");
}

bool KyvMetaHistoryMetablock::allocateCipherBuffer(size_t size, std::vector<uint8_t>& buffer) {
    if (size > buffer.max_size()) return false;
    buffer.resize(size);
    return true;
}

void KyvMetaHistoryMetablock::construct(int64_t snapshotTime, int64_t baseTimestamp, KyvLtStatsQueue& statsQueue,
                                        KyvSensorQueue& sensorQueue) {
    construct(snapshotTime, baseTimestamp, statsQueue, sensorQueue, {});
}

void KyvMetaHistoryMetablock::construct(int64_t snapshotTime, int64_t baseTimestamp, KyvLtStatsQueue& statsQueue,
                                        KyvSensorQueue& sensorQueue,
                                        const std::vector<sp<KyvPixelFrameData>>& frames) {
    KyvProfiler profiler;
    profiler.startClock(kStopWatch);
    mData.clear();
    mSize = 0;

    // The sections are written straight into the blob, in blob order, after
    // the header and a gap as long as the layout text before its markers are
    // replaced; the enciphered layout then takes its place and the gap is
    // closed (one move within the buffer). The buffer is reserved at the
    // previous blob's size, so that it is not grown by doubling: each growth
    // is a copy into fresh pages.
    std::string layout = compactMetaJson();
    const size_t gap = layout.size();
    const size_t sizeHint = sLastBlobSize.load(std::memory_order_relaxed);
    mData.reserve(std::max(KyvMetaHistoryHeader::kSize + gap + KyvMetaHistoryFooter::kSize, sizeHint + sizeHint / 8));
    KyvMetaHistoryHeader header;
    size_t written = 0;
    header.writePackedData(mData, written);
    mData.resize(KyvMetaHistoryHeader::kSize + gap);

    // Section starts in the buffer while the gap is open (moved with the body below).
    size_t offsets[10] = {};
    const size_t bodyStart = mData.size();
    size_t bodyBytes = 0;
    // The lines come in the order of the layout's making: the statistics
    // queue, its record and face counts, then the sensor queue.
    statsQueue.printQueue();
    offsets[2] = mData.size();
    KyvUtils::writePacked(mData, bodyBytes, static_cast<int64_t>(baseTimestamp));
    offsets[3] = mData.size();
    const std::map<int32_t, int32_t> sensorCounts = sensorQueue.writePackedData(mData, bodyBytes);
    offsets[4] = mData.size();
    const int metaCount = statsQueue.writePackedData(mData, bodyBytes);
    offsets[5] = mData.size();
    const int faceCount = statsQueue.writePackedDataFaces(mData, bodyBytes);
    sensorQueue.printQueue();
    offsets[6] = mData.size();
    const std::map<std::string, int> rawCounts = statsQueue.writePackedDataRawMV(mData, bodyBytes);
    offsets[7] = mData.size();
    const std::map<std::string, int> filteredCounts = statsQueue.writePackedDataFilteredMV(mData, bodyBytes);
    offsets[8] = mData.size();
    const std::vector<int> dumpSizes = statsQueue.writePackedDataPixelFrameData(
            mData, bodyBytes, statsQueue.getDebugOptions(), frames, true);
    offsets[9] = mData.size();

    replaceMarker(layout, "META_COUNT_MARKER", std::to_string(metaCount));
    replaceMarker(layout, "FACES_COUNT_MARKER", std::to_string(faceCount));
    for (const auto& [type, count] : sensorCounts) {
        if (const char* marker = sensorMarker(type)) replaceMarker(layout, marker, std::to_string(count));
    }
    for (const char* marker :
         {"SCENETYPE_COUNT_MARKER", "CONFIDENCE_COUNT_MARKER", "HITS_COUNT_MARKER", "SAMPLES_COUNT_MARKER"}) {
        replaceMarker(layout, marker, std::to_string(KyvLtStatsNode_t::kSceneClassCount));
    }
    // Each count marker before the "NUM_" marker that contains it, so that
    // its first occurrence is the section's own count.
    replaceMarker(layout, KyvLtStatsNode_t::rawMVCountMarker,
                  std::to_string(countOf(rawCounts, KyvLtStatsNode_t::rawMVCountMarker)));
    replaceMarker(layout, KyvLtStatsNode_t::numRawMVCountMarker,
                  std::to_string(countOf(rawCounts, KyvLtStatsNode_t::numRawMVCountMarker)));
    replaceMarker(layout, KyvLtStatsNode_t::filteredMVCountMarker,
                  std::to_string(countOf(filteredCounts, KyvLtStatsNode_t::filteredMVCountMarker)));
    replaceMarker(layout, KyvLtStatsNode_t::numFilteredMVCountMarker,
                  std::to_string(countOf(filteredCounts, KyvLtStatsNode_t::numFilteredMVCountMarker)));
    replaceMarker(layout, KyvLtStatsNode_t::frameDumpMarker, std::to_string(dumpSizes.size()));

    // A layout a reader cannot decipher is worse than none: without the
    // cipher buffer no blob is written.
    std::vector<uint8_t> json;
    if (!allocateCipherBuffer(layout.size(), json) || json.size() < layout.size()) {
        KYV_LOGE("%s: Failure: unable to encrypt JSON; using plain-text.", __func__);
        KYV_LOGE("%s: no metadata-history blob written", __func__);
        std::vector<uint8_t>().swap(mData);
        profiler.stopClock(kStopWatch);
        return;
    }
    const KyvSecureDataParams_t params = cipherParams(snapshotTime);
    KyvUtils::encrypt(&params, reinterpret_cast<const unsigned char*>(layout.data()), json.data(),
                      static_cast<int>(layout.size()));
    json.resize(layout.size());

    // The layout into the gap: the body moves by the difference.
    const auto gapEnd = mData.begin() + static_cast<std::ptrdiff_t>(bodyStart);
    const auto jsonEnd = mData.begin() + static_cast<std::ptrdiff_t>(KyvMetaHistoryHeader::kSize + json.size());
    if (json.size() < gap) {
        mData.erase(jsonEnd, gapEnd);
    } else if (json.size() > gap) {
        mData.insert(gapEnd, json.size() - gap, 0);
    }
    std::copy(json.begin(), json.end(), mData.begin() + static_cast<std::ptrdiff_t>(KyvMetaHistoryHeader::kSize));
    offsets[0] = 0;
    offsets[1] = KyvMetaHistoryHeader::kSize;
    for (size_t i = 2; i < 10; ++i) offsets[i] = offsets[i] - bodyStart + KyvMetaHistoryHeader::kSize + json.size();

    KyvMetaHistoryFooter footer;
    footer.writePackedData(mData, written);
    mSize = mData.size();
    // The sizes known now: words 4 and 5 of the header written before.
    header.words[4] = static_cast<uint32_t>(mSize);
    header.words[5] = static_cast<uint32_t>(json.size());
    for (size_t word = 4; word < 6; ++word) KyvMetaHistoryHeader::storeLe(mData.data() + 4 * word, header.words[word]);
    // Frame dumps (debug only) stay out of the hint: a capture with dumps
    // would otherwise make the next ones reserve their size.
    sLastBlobSize.store(mSize - (offsets[9] - offsets[8]), std::memory_order_relaxed);

    const uint32_t crc = ssh_crc32(mData.data(), mData.size());
    KyvMetaHistoryHeader::writeCrc(mData.data(), crc);
    KyvMetaHistoryFooter::writeCrc(mData.data() + offsets[9], crc);

    if ((gKyvLogDD.load() & KyvLtStatsQueue::kLogMetaHistory) != 0) {
        char text[768];
        std::snprintf(text, sizeof(text),
                      "OFFSETS:\n- header:  0x%zx\n- JSON:    0x%zx\n- base ts: 0x%zx\n- sensor:  0x%zx\n"
                      "- meta:    0x%zx\n- faces:   0x%zx\n- text:   0x%zx\n- text:   0x%zx\n- bin:   0x%zx\n"
                      "- footer:  0x%zx\n- END:     0x%zx\nCRC = 0x%08x\nHeader: Total Size = %u, JSON Size = %u\n"
                      "Total: %zu (hex=0x%zx) bytes\n",
                      offsets[0], offsets[1], offsets[2], offsets[3], offsets[4], offsets[5], offsets[6], offsets[7],
                      offsets[8], offsets[9], mSize, crc, header.words[4], header.words[5], mSize, mSize);
        KYV_LOGE("%s", text);
    }
    profiler.stopClock(kStopWatch);
    if ((gKyvLogDD.load() & kLogTiming) != 0) profiler.logStopWatch();
}

}  // namespace kyv
