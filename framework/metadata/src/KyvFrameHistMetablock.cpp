// KyvFrameHistMetablock: writing the frame-history block from the history's nodes and the configuration.
#include "KyvFrameHistMetablock.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <utility>

#include "KyvAlgParametersBase.h"
#include "KyvCameraTags.h"
#include "KyvConfig.h"
#include "KyvDebugGlobals.h"
#include "KyvFaceUtils.h"
#include "KyvFrameHist.h"
#include "KyvPackedText.h"
#include "KyvPixelFrameData.h"
#include "KyvRect.h"
#include "KyvUtils.h"

// Serialises frame history and analysis settings into mData, to which the add methods append, so
// the order of calls is the order of the bytes. For each usable history node, addFrameHist writes
// the full-frame records, an optional preview record, the request and result metadata and two
// timestamps. addAnalysis writes three algorithm lists from the configuration. A list starts with
// a one-byte count and an optional value with a one-byte flag, so null entries are dropped before
// their list's count is written.
#define LOG_TAG "KyvFrameHistMetablock"
#include "KyvLog.h"

namespace kyv {

namespace {
constexpr size_t kReservedResultBytes = 17;

template <typename T>
void frameHistMetablockPut(std::vector<uint8_t>& out, T value) {
    // writePacked also keeps a running byte count; it is discarded here because the size of the
    // output vector already gives the position.
    size_t ignored = 0;
    KyvUtils::writePacked(out, ignored, value);
}

// A present flag and the value read as T (0 bytes when absent or of another type).
template <typename T>
void putEntry(KyvPackedRecord& record, const KyvCameraMetadata& metadata, uint32_t tag) {
    T value{};
    bool present = false;
    if (metadata.exists(tag)) {
        const int rc = metadata.get(tag, value);
        // Both statuses count as a successful read. With any other status the entry is recorded as
        // absent, even though the tag exists.
        present = rc == KYV_METADATA_OK || rc == KYV_METADATA_ARRAY_ENTRY;
    }
    record.put<uint8_t>(present ? 1 : 0);
    // An absent entry still takes its full width, which keeps the later fields at fixed offsets: a
    // missing int64_t is a zero flag and eight zero bytes, 9 bytes in all. The flag is what tells
    // a missing value from a real zero.
    record.put<T>(present ? value : T{});
}

// The fields common to request and result records (offsets 0 to 78).
void putCommonEntries(KyvPackedRecord& record, const KyvCameraMetadata& m, const std::string& cameraId) {
    record.putCameraId(cameraId);
    const uint32_t tag = static_cast<uint32_t>(m.getRequestTag());
    // The tag is stored as two words: its upper half left in place without the top bit, then its
    // lower 16 bits. Tag 0x00030007 gives 0x00030000 and 7; a tag of -1 gives 0x7FFF0000 and
    // 65535.
    record.put<uint32_t>(tag & 0x7FFF0000u);
    record.put<uint32_t>(tag & 0xFFFFu);
    putEntry<uint8_t>(record, m, ANDROID_CONTROL_AF_MODE);
    putEntry<uint8_t>(record, m, ANDROID_CONTROL_AE_MODE);
    putEntry<uint8_t>(record, m, ANDROID_CONTROL_AE_LOCK);
    putEntry<uint8_t>(record, m, ANDROID_CONTROL_AWB_MODE);
    putEntry<uint8_t>(record, m, ANDROID_CONTROL_AWB_LOCK);
    putEntry<uint8_t>(record, m, ANDROID_CONTROL_AE_ANTIBANDING_MODE);
    putEntry<int32_t>(record, m, ANDROID_CONTROL_POST_RAW_SENSITIVITY_BOOST);
    putEntry<uint8_t>(record, m, ANDROID_EDGE_MODE);
    putEntry<uint8_t>(record, m, ANDROID_NOISE_REDUCTION_MODE);
    putEntry<int64_t>(record, m, ANDROID_SENSOR_EXPOSURE_TIME);
    putEntry<int64_t>(record, m, ANDROID_SENSOR_FRAME_DURATION);
    putEntry<int32_t>(record, m, ANDROID_SENSOR_SENSITIVITY);
    putEntry<uint8_t>(record, m, ANDROID_STATISTICS_FACE_DETECT_MODE);
    Kyv_Rect_t crop{};
    // When the tag exists but the rectangle cannot be read, the flag and all four edges are
    // written as 0, whatever crop holds by then.
    const bool cropPresent = m.exists(ANDROID_SCALER_CROP_REGION) && m.getRectEntry(ANDROID_SCALER_CROP_REGION, crop);
    record.put<uint8_t>(cropPresent ? 1 : 0);
    record.put<int32_t>(cropPresent ? crop.left : 0);
    record.put<int32_t>(cropPresent ? crop.top : 0);
    // The far edges as the metadata reads them (held at the int32 limits).
    record.put<int32_t>(cropPresent ? crop.right : 0);
    record.put<int32_t>(cropPresent ? crop.bottom : 0);
}

// Counts are stored in one byte, so an unlimited count would wrap: 256 entries would be announced
// as 0 while their records still followed.
size_t clampCount(size_t n) { return std::min(n, KyvFrameHistMetablock::kMaxCount); }

// The size of the last block written: the next one reserves about that much,
// so that its buffer is not grown by doubling (a copy into fresh memory at
// each step).
std::atomic<size_t> sLastBlockSize{0};

}  // namespace

KyvFrameHistMetablock::KyvFrameHistMetablock(std::shared_ptr<KyvFaceUtils> faceUtils)
    : mFaceUtils(std::move(faceUtils)) {}

// Dereferences frame without a check; addFrameHist filters out null full frames and tests the
// preview before calling.
void KyvFrameHistMetablock::addFrameRecord(const std::string& cameraId, const sp<KyvPixelFrameData>& frame) {
    size_t ignored = 0;
    KyvPackedRecord record(mData, ignored);
    record.putCameraId(cameraId);
    record.put<int64_t>(frame->getTimestamp());
    record.put<uint64_t>(static_cast<uint64_t>(frame->getFrameNumber()));
}

void KyvFrameHistMetablock::addFrameHist(const std::vector<sp<KyvFrameHistNode>>& nodes) {
    // Only nodes with frame data write anything: the count says how many
    // did, and a byte holds at most 255 of them.
    std::vector<sp<KyvFrameData_t>> frames;
    for (const sp<KyvFrameHistNode>& node : nodes) {
        // Nodes are taken in list order, so once the limit is reached the later ones are left out.
        if (frames.size() == kMaxCount) break;
        if (node == nullptr || node->mFrameData == nullptr || node->mFrameData->getData() == nullptr) continue;
        frames.push_back(node->mFrameData->getData());
    }
    const size_t sizeHint = sLastBlockSize.load(std::memory_order_relaxed);
    // Reserves an eighth more than the last block: after one of 8,000 bytes, room for 9,000 more.
    // Relaxed ordering is enough because the hint affects allocation, not content.
    mData.reserve(mData.size() + sizeHint + sizeHint / 8);
    // mData may already hold bytes from earlier calls, so the block's size is measured from here.
    const size_t start = mData.size();
    frameHistMetablockPut<uint8_t>(mData, static_cast<uint8_t>(frames.size()));
    for (const sp<KyvFrameData_t>& frame : frames) {
        std::vector<std::pair<std::string, sp<KyvPixelFrameData>>> full;
        // Gathers the usable entries from a copy of the map first, so the count byte and the
        // records after it come from the same list.
        for (const auto& entry : frame->mFullFrames.copy()) {
            if (entry.second != nullptr) full.emplace_back(entry.first, entry.second);
        }
        if (full.size() > kMaxCount) full.resize(kMaxCount);
        frameHistMetablockPut<uint8_t>(mData, static_cast<uint8_t>(full.size()));
        for (const auto& entry : full) addFrameRecord(entry.first, entry.second);

        const sp<KyvPixelFrameData> preview = frame->getPreviewFrame();
        frameHistMetablockPut<uint8_t>(mData, preview != nullptr ? 1 : 0);
        if (preview != nullptr) addFrameRecord(preview->getCameraId(), preview);

        addRequest(frame);
        addResult(frame);
        frameHistMetablockPut<int64_t>(mData, frame->mTimestamp.load());
        // Written even without a preview, as 0, unlike the preview record above, which is left out
        // entirely when its flag is 0.
        frameHistMetablockPut<int64_t>(mData, preview != nullptr ? preview->getTimestamp() : 0);
    }
    sLastBlockSize.store(mData.size() - start, std::memory_order_relaxed);
}

// Writes a count byte, then one record per camera. Null metadata is skipped and entries past the
// limit are dropped while collecting, so the count matches the records that follow.
void KyvFrameHistMetablock::addRequest(const sp<KyvFrameData_t>& frame) {
    std::vector<std::pair<std::string, std::shared_ptr<KyvCameraMetadata>>> entries;
    for (const auto& entry : frame->mCaptureRequests.copy()) {
        if (entry.second != nullptr && entries.size() < kMaxCount) entries.emplace_back(entry.first, entry.second);
    }
    frameHistMetablockPut<uint8_t>(mData, static_cast<uint8_t>(entries.size()));
    for (const auto& entry : entries) addRequestEntry(entry.second, entry.first);
}

void KyvFrameHistMetablock::addResult(const sp<KyvFrameData_t>& frame) {
    std::vector<std::pair<std::string, std::shared_ptr<KyvCameraMetadata>>> entries;
    for (const auto& entry : frame->mCaptureResults.copy()) {
        if (entry.second != nullptr && entries.size() < kMaxCount) entries.emplace_back(entry.first, entry.second);
    }
    frameHistMetablockPut<uint8_t>(mData, static_cast<uint8_t>(entries.size()));
    for (const auto& entry : entries) addResultEntry(entry.second, entry.first);
}

void KyvFrameHistMetablock::addRequestEntry(const std::shared_ptr<KyvCameraMetadata>& metadata,
                                            const std::string& cameraId) {
    const KyvCameraMetadata empty;
    // Null metadata is read as an empty object, so the record keeps its full length with its
    // entries marked absent.
    const KyvCameraMetadata& m = metadata != nullptr ? *metadata : empty;
    size_t ignored = 0;
    KyvPackedRecord record(mData, ignored);
    putCommonEntries(record, m, cameraId);
    putEntry<uint8_t>(record, m, ANDROID_JPEG_QUALITY);
    putEntry<uint8_t>(record, m, ANDROID_JPEG_THUMBNAIL_QUALITY);
}

void KyvFrameHistMetablock::addResultEntry(const std::shared_ptr<KyvCameraMetadata>& metadata,
                                           const std::string& cameraId) {
    const KyvCameraMetadata empty;
    const KyvCameraMetadata& m = metadata != nullptr ? *metadata : empty;
    {
        // The enclosing block ends the record's lifetime before addFaces appends to the same
        // mData; the face list has to follow the complete record.
        size_t ignored = 0;
        KyvPackedRecord record(mData, ignored);  // written whole before the faces
        putCommonEntries(record, m, cameraId);
        putEntry<uint8_t>(record, m, ANDROID_CONTROL_AF_STATE);
        putEntry<uint8_t>(record, m, ANDROID_CONTROL_AE_STATE);
        putEntry<uint8_t>(record, m, ANDROID_CONTROL_AWB_STATE);
        putEntry<uint8_t>(record, m, ANDROID_FLASH_STATE);
        putEntry<uint8_t>(record, m, ANDROID_LENS_STATE);
        putEntry<int64_t>(record, m, ANDROID_SENSOR_TIMESTAMP);
        putEntry<int64_t>(record, m, ANDROID_SYNC_FRAME_NUMBER);
        const uint8_t reserved[kReservedResultBytes] = {};
        record.putArray(reserved, kReservedResultBytes);
    }
    // The timestamp lookup serves the log line alone, so it is skipped unless the log bit is set.
    if ((gKyvLogDD.load() & KYV_LOGDD_FRAME_RECORDS) != 0) {
        int64_t sensorTs = 0;
        m.get(ANDROID_SENSOR_TIMESTAMP, sensorTs);
        KYV_LOGD("%s: addFaces meta for frame TS(%" PRId64 ")", __func__, sensorTs);
    }
    addFaces(metadata);
}

void KyvFrameHistMetablock::addFaces(const std::shared_ptr<KyvCameraMetadata>& metadata) {
    KyvFaceList faces;
    // Without face utilities or metadata the list stays null and a count of 0 is written, so the
    // count byte is present in either case.
    if (mFaceUtils != nullptr && metadata != nullptr) faces = mFaceUtils->getFullFrameFaces(
            std::shared_ptr<const KyvCameraMetadata>(metadata));
    const size_t count = faces != nullptr ? clampCount(faces->size()) : 0;
    frameHistMetablockPut<uint8_t>(mData, static_cast<uint8_t>(count));
    for (size_t i = 0; i < count; ++i) {
        const camera_face_t& f = (*faces)[i];
        // The order of these values is the order in the block, so inserting or moving one changes
        // the format for readers. A face takes 23 x 4 = 92 bytes; two faces with their count byte
        // take 185.
        const int32_t values[23] = {f.score,        f.id,          f.rect[0],      f.rect[1],       f.rect[2],
                                    f.rect[3],      f.left_eye[0], f.left_eye[1],  f.right_eye[0],  f.right_eye[1],
                                    f.mouth[0],     f.mouth[1],    f.blink_detected, f.leye_blink,  f.reye_blink,
                                    f.smile_degree, f.smile_score, f.gaze_angle,   f.left_right_gaze, f.top_bottom_gaze,
                                    f.updown_dir,   f.leftright_dir, f.roll_dir};
        size_t ignored = 0;
        KyvUtils::writePacked(mData, ignored, values, 23);
        KYV_LOGDD(KYV_LOGDD_FRAME_RECORDS,
                  "%s: faceid %d blinkDetected %d leyeBlink %d reyeBlink %d smileDegree %d smileScore %d facescore %d "
                  "gazeAngle %d leftRightGaze %d topBottomGaze %d updownDir %d leftrightDir %d rollDir %d ",
                  __func__, f.id, f.blink_detected, f.leye_blink, f.reye_blink, f.smile_degree, f.smile_score, f.score,
                  f.gaze_angle, f.left_right_gaze, f.top_bottom_gaze, f.updown_dir, f.leftright_dir, f.roll_dir);
    }
}

void KyvFrameHistMetablock::addAnalysis(const std::shared_ptr<KyvConfig>& config) {
    using List = std::vector<std::shared_ptr<const KyvAlgParametersBase>>;
    // The index fixes the order in the block: foreground analysis, background analysis, preview
    // processing. A null config leaves all three empty and writes three zero counts.
    List lists[3];
    if (config != nullptr) {
        config->getFgAnalysisParameters(lists[0], false);
        config->getBgAnalysisParameters(lists[1], false);
        config->getPreviewProcessParameters(lists[2], false);
    }
    for (List& list : lists) {
        // Nulls go before counting, since the loop below dereferences each entry; the remaining
        // ones keep their order.
        list.erase(std::remove(list.begin(), list.end(), nullptr), list.end());
        const size_t count = clampCount(list.size());
        frameHistMetablockPut<uint8_t>(mData, static_cast<uint8_t>(count));
        for (size_t i = 0; i < count; ++i) {
            // An entry is 5 bytes, a 4-byte id and a flag that turns any nonzero mode into 1, so a
            // list of two takes 11 bytes with its count.
            frameHistMetablockPut<int32_t>(mData, static_cast<int32_t>(list[i]->algorithmId));
            frameHistMetablockPut<uint8_t>(mData, list[i]->activeMode.load() != 0 ? 1 : 0);
        }
    }
}

}  // namespace kyv
