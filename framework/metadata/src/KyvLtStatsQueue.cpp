// KyvLtStatsQueue: insertion with the raw-frame option, and the packed metadata, face, motion-vector and frame-dump sections.
#include "KyvLtStatsQueue.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <memory>
#include <utility>

#include "KyvAdvBuffer.h"
#include "KyvBufferTypes.h"
#include "KyvPackedText.h"
#include "KyvUtils.h"

// Keeps a bounded list of statistics records under a mutex, with the latest insertion at index 0,
// and writes them out as packed sections. Insertion drops records from the back and then clears
// the raw frame at one configured position, so pixel memory is held only for the front part of the
// list. The section writers append to the caller's vector, advance the caller's byte count and
// return how much they wrote. Metadata, faces and motion vectors are written with the mutex held,
// while frame dumps only collect references under it and encode afterwards.
#define LOG_TAG "KyvLtStatsQueue"
#include "KyvLog.h"

namespace kyv {

namespace {

template <typename T>
void ltStatsQueuePut(std::vector<uint8_t>& out, size_t& byteCount, T value) {
    KyvUtils::writePacked(out, byteCount, value);
}

// The order and width of these writes are the record's layout, so a reader must follow the same
// sequence. Every field is written even when the node has no data for it. Only the camera id, the
// location provider and the joined labels vary in length.
void writeMetadataRecord(KyvPackedRecord& record, const KyvLtStatsNode_t& node) {
    record.put<int64_t>(node.timestamp);
    record.putString(node.cameraId);
    record.put<uint16_t>(node.faceScene ? 1 : 0);

    // Scene classes: four arrays of nine, one value per key in key order.
    uint16_t classes[4][KyvLtStatsNode_t::kSceneClassCount] = {};
    for (size_t k = 0; k < KyvLtStatsNode_t::kSceneClassCount; ++k) {
        const int32_t key = KyvLtStatsNode_t::kSceneClassKeys[k];
        classes[0][k] = static_cast<uint16_t>(key & 0xFFFF);
        // The first scene with this key is used, and later duplicates are ignored. When there is
        // none, the key is still written and its confidence, hits and samples stay 0.
        const auto it = std::find_if(node.scenes.begin(), node.scenes.end(),
                                     [key](const KyvScenePropertyScene_t& s) { return s.sceneMode == key; });
        if (it == node.scenes.end()) continue;
        classes[1][k] = static_cast<uint16_t>(it->confidence);
        classes[2][k] = static_cast<uint16_t>(it->hits);
        classes[3][k] = static_cast<uint16_t>(it->samples);
    }
    // The arrays go out whole, one after another: nine keys, nine confidences, nine hits, nine
    // samples, 36 values in all.
    for (const auto& array : classes) record.putArray(array, KyvLtStatsNode_t::kSceneClassCount);

    record.put<uint16_t>(node.derived.zoomValid ? 1 : 0);
    record.put<float>(node.derived.zoomRatio);
    record.put<uint16_t>(node.derived.previewFacesValid ? 1 : 0);
    // One byte: a record with more faces says 255.
    record.put<uint8_t>(static_cast<uint8_t>(std::min(node.derived.faces.size(), KyvLtStatsQueue::kMaxByteCount)));

    record.put<float>(node.orientation.azimuth);
    record.put<float>(node.orientation.pitch);
    record.put<float>(node.orientation.roll);
    record.put<uint16_t>(static_cast<uint16_t>(node.orientation.cameraOrientation));

    const Kyv_Location_t& loc = node.location;
    record.put<uint8_t>(loc.valid ? 1 : 0);
    record.putString(loc.provider);
    record.put<double>(loc.latitude);
    record.put<double>(loc.longitude);
    record.put<float>(loc.accuracy);
    record.put<double>(loc.altitude);
    record.put<float>(loc.altitudeAccuracy);
    record.put<float>(loc.speed);
    record.put<float>(loc.speedAccuracy);
    record.put<float>(loc.bearing);
    record.put<float>(loc.bearingAccuracy);

    // Analysis. The motion spread and the blur detection are not measured by
    // the analysis of this build: their fields stay 0.
    Kyv_motionScores_t motion;
    Kyv_camMotionType_t cam;
    int32_t feScore = 0;
    float sobel = 0.0f, faces = 0.0f, bestShot = 0.0f;
    int32_t blinked = 0;
    // The values go through locals, so a record without an analysis writes the same fields from
    // their initial values and the layout does not change.
    if (node.analysis != nullptr) {
        feScore = node.analysis->mFrameScore.load();
        sobel = node.analysis->mSobelScore.load();
        faces = node.analysis->mFaceScore.load();
        bestShot = node.analysis->mBestShotScore.load();
        blinked = node.analysis->mBlinked.load();
        motion = node.analysis->getMotionScores();
        cam = node.analysis->getCamMotion();
    }
    record.put<int32_t>(feScore);
    record.put<float>(sobel);
    record.put<float>(faces);
    record.put<float>(bestShot);
    record.put<int32_t>(blinked);
    record.put<float>(motion.score);
    record.put<float>(motion.frameError);
    for (int i = 0; i < 4; ++i) record.put<float>(0.0f);  // mean, deviation, minimum, maximum motion
    record.put<int64_t>(cam.timeStampNs);
    record.put<uint64_t>(static_cast<uint64_t>(cam.frameId));
    record.put<uint8_t>(static_cast<uint8_t>(cam.camMotionMode));
    record.put<uint8_t>(static_cast<uint8_t>(cam.noMotionCount));
    record.put<uint8_t>(static_cast<uint8_t>(cam.intentMotionCount));
    record.put<uint8_t>(static_cast<uint8_t>(cam.unintentMotionCount));
    record.put<uint8_t>(static_cast<uint8_t>(cam.anyMotionCount));
    record.put<float>(0.0f);  // blur detection coefficient
    record.put<float>(0.0f);  // ... sub-coefficient
    record.put<uint16_t>(0);  // ... detected

    record.put<int32_t>(node.touch.type);
    record.put<int64_t>(node.touch.touchDownTs);
    record.put<int64_t>(node.touch.touchUpTs);
    record.put<int64_t>(node.touch.touchDuration);
    record.put<int32_t>(node.swFlash.enable);
    record.put<int64_t>(node.swFlash.timestamp);
    record.put<uint16_t>(static_cast<uint16_t>(node.refocus.valid));
    record.put<int32_t>(node.refocus.x);
    record.put<int32_t>(node.refocus.y);
    record.put<int32_t>(node.refocus.width);
    record.put<int32_t>(node.refocus.height);

    // The labels joined by ",", then the NUL.
    for (size_t i = 0; i < node.groundTruths.size(); ++i) {
        if (i != 0) record.put<uint8_t>(',');
        record.putChars(node.groundTruths[i]);
    }
    // The terminator is written for an empty list too, which then takes just this one byte. Labels
    // "a" and "b" give the four bytes a, comma, b, NUL.
    record.put<uint8_t>(0);

    const Kyv_ltStatsResult_t& r = node.result;
    // The elements are one byte each, so sizeof below is also the number of elements, which is 12.
    // Their order is part of the layout.
    const uint8_t bytes[] = {r.abMode,  r.aeLock,   r.aeMode,   r.aeState,  r.afMode,    r.afState,
                             r.awbLock, r.awbMode,  r.awbState, r.edgeMode, r.flashMode, r.flashState};
    record.putArray(bytes, sizeof(bytes));
    record.put<float>(r.lensFocusDistance);
    record.putArray(r.lensFocusRange, 2);
    record.put<uint8_t>(r.lensState);
    record.put<uint8_t>(r.nrMode);
    record.put<int64_t>(r.expTime);
    record.put<int64_t>(r.frameDuration);
    record.put<int32_t>(r.sensitivity);
}

// Each face repeats the timestamp of its record, which is what ties it to the metadata written in
// another section. Coordinates are narrowed to 16 bits and the other values to 8.
void writeFaceRecord(KyvPackedRecord& record, int64_t timestamp, const camera_face_t& f) {
    record.put<int64_t>(timestamp);
    record.put<int8_t>(static_cast<int8_t>(f.id));
    for (int32_t v : f.rect) record.put<int16_t>(static_cast<int16_t>(v));
    record.put<int8_t>(static_cast<int8_t>(f.score));
    for (int32_t v : f.left_eye) record.put<int16_t>(static_cast<int16_t>(v));
    for (int32_t v : f.right_eye) record.put<int16_t>(static_cast<int16_t>(v));
    for (int32_t v : f.mouth) record.put<int16_t>(static_cast<int16_t>(v));
    const int32_t tail[] = {f.smile_degree,  f.smile_score, f.blink_detected,  f.gaze_angle,
                            f.updown_dir,    f.leftright_dir, f.roll_dir,      f.left_right_gaze,
                            f.top_bottom_gaze, f.leye_blink, f.reye_blink};
    // Only values from -128 to 127 come through this cast unchanged.
    for (int32_t v : tail) record.put<int8_t>(static_cast<int8_t>(v));
}

// The vectors a field's buffer really holds: at most numBlocks pairs, at most
// the buffer's size in 4-byte pairs.
size_t storedVectorCount(const Kyv_motionVectorField_t& field) {
    // A block count of zero or less must be caught here, before the cast below would turn a
    // negative one into a huge size.
    if (field.valid == 0 || field.vectors == nullptr || field.vectors->getData() == nullptr || field.numBlocks <= 0) {
        return 0;
    }
    // A 400-byte buffer holds 400 / 4 = 100 pairs, so a block count of 120 gives 100 and one of 80
    // gives 80. The division leaves out an incomplete pair at the end.
    return std::min(static_cast<size_t>(field.numBlocks), field.vectors->getSize() / (2 * sizeof(int16_t)));
}

// A frame's data for a dump record: its JPEG (bounded to capacity) or its
// luma bytes then chroma bytes. False when no data is obtained.
bool frameDumpData(const sp<KyvPixelFrameData>& frame, bool jpeg, bool colour, std::vector<uint8_t>& data,
                   const std::string*& format) {
    // The local references keep the planes alive until the copy or the encoding is done.
    const sp<KyvAdvBuffer> luma = frame->getLumaBuffer();
    if (luma == nullptr || luma->getData() == nullptr) return false;
    const sp<KyvAdvBuffer> chroma = frame->getChromaBuffer();
    const int32_t width = frame->getWidth();
    const int32_t height = frame->getHeight();
    // Both must be positive before they are cast and multiplied for the buffer size below.
    if (width <= 0 || height <= 0) return false;
    if (!jpeg) {
        format = &KyvLtStatsNode_t::binDataFormatYUV420;
        // The buffers are copied in full as they lie in memory, without a look at width or stride.
        data.assign(luma->getData(), luma->getData() + luma->getSize());
        // Without chroma the luma alone still counts as a successful dump.
        if (chroma != nullptr && chroma->getData() != nullptr) {
            data.insert(data.end(), chroma->getData(), chroma->getData() + chroma->getSize());
        }
        return true;
    }
    format = &KyvLtStatsNode_t::binDataFormatJPEG;
    // Luma alone is encoded when the caller wants no colour, when there is no chroma data, or when
    // the frame itself is Y8.
    const bool grey = !colour || chroma == nullptr || chroma->getData() == nullptr ||
                      frame->getColorSpace() == KYV_COLOR_SPACE_Y8;
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    // This size is the limit given to the encoder. A 640 x 480 frame gets 460800 bytes with colour
    // asked for and 307200 without.
    data.resize(colour ? pixels * 3 / 2 : pixels);
    size_t written = 0;
    // A stride of zero or less means the frame gives none, and rows are then taken as exactly one
    // width apart.
    const int32_t stride = frame->getStride() > 0 ? frame->getStride() : width;
    int32_t chromaStride = stride;
    if (!grey) {
        int32_t w = 0, h = 0, s = 0;
        // The chroma plane may have a stride of its own. If it reports none, the luma stride stays
        // in use.
        chroma->get2DParams(w, h, s);
        if (s > 0) chromaStride = s;
    }
    const int rc = KyvUtils::jpegEncodePlanes(
            luma->getData(), stride, grey ? nullptr : chroma->getData(), chromaStride, data.data(), data.size(), width,
            height, grey ? static_cast<int32_t>(KYV_COLOR_SPACE_Y8) : frame->getColorSpace(),
            KyvLtStatsQueue::kDumpJpegQuality, 0, written);
    // On failure the buffer still has its full size, so callers must not use its contents after a
    // false return.
    if (rc != 0 || written == 0) return false;
    // Cut down to the encoded bytes, because the caller writes the vector's size as the length of
    // the data.
    data.resize(written);
    return true;
}

// The length is written before the start marker, so a reader knows how many bytes lie between the
// two markers and need not search them for the end marker. The label tells which group a frame
// came from.
void writeFrameDump(std::vector<uint8_t>& out, size_t& n, const char* label, const sp<KyvPixelFrameData>& frame,
                    const std::string& format, const std::vector<uint8_t>& data) {
    writePackedString(out, n, label);
    ltStatsQueuePut<int64_t>(out, n, frame->getTimestamp());
    ltStatsQueuePut<int64_t>(out, n, frame->getFrameNumber());
    ltStatsQueuePut<int32_t>(out, n, frame->getWidth());
    ltStatsQueuePut<int32_t>(out, n, frame->getHeight());
    writePackedString(out, n, format);
    ltStatsQueuePut<int32_t>(out, n, static_cast<int32_t>(data.size()));
    writePackedString(out, n, KyvLtStatsNode_t::binDataStartMaker);
    KyvUtils::writePacked(out, n, data.data(), data.size());
    writePackedString(out, n, KyvLtStatsNode_t::binDataEndMaker);
}

}  // namespace

KyvLtStatsQueue::KyvLtStatsQueue(int32_t maxSize) : KyvQueueBase<KyvLtStatsNode_t>(maxSize) {
    KYV_LOGDD(KyvLtStatsQueue::kLogMetaHistory, "%s: queue-max-size=%d", __func__, maxSize);
}

KyvLtStatsQueue::~KyvLtStatsQueue() { KYV_LOGDD(KyvLtStatsQueue::kLogMetaHistory, "%s", "~KyvLtStatsQueue"); }

// The node is taken by value and moved into the list, so the records themselves are not copied
// under the mutex.
void KyvLtStatsQueue::insert(KyvLtStatsNode_t node) {
    // Records that leave (and their frames) are released outside the mutex.
    // A full queue drops one per insert: that one needs no list (no
    // allocation per frame); more only after the maximum shrank.
    KyvLtStatsNode_t oldest;
    std::vector<KyvLtStatsNode_t> dropped;
    {
        std::lock_guard<std::mutex> lock(mQueueLock);
        // The front is the latest record and the back the oldest. Trimming and frame dumps both
        // count positions from this end.
        mQueue.insert(mQueue.begin(), std::move(node));
        // With a maximum of 3 and a full queue, the size goes from 3 to 4 and one record leaves
        // here. If the maximum has since dropped to 1, the loop below takes out two more.
        if (mQueue.size() > maxSize()) {
            oldest = std::move(mQueue.back());
            mQueue.pop_back();
        }
        while (!mQueue.empty() && mQueue.size() > maxSize()) {
            dropped.push_back(std::move(mQueue.back()));
            mQueue.pop_back();
        }
        // This comes after the insertion and the drops, since it works by position and the new
        // record has moved the others back by one.
        trim_locked();
    }
}

void KyvLtStatsQueue::remove(const KyvLtStatsNode_t& node) {
    // Declared before the lock, so it is destroyed after the mutex is released, and the record's
    // frame is let go outside it.
    KyvLtStatsNode_t removed;
    std::lock_guard<std::mutex> lock(mQueueLock);
    // Records are matched by timestamp alone, not by camera id. Among equal timestamps the one
    // nearest the front is removed and the others stay.
    const auto it = std::find_if(mQueue.begin(), mQueue.end(),
                                 [&node](const KyvLtStatsNode_t& n) { return n.timestamp == node.timestamp; });
    if (it == mQueue.end()) return;
    removed = std::move(*it);
    mQueue.erase(it);
}

// Uses the same test as remove, so true means that a record with this timestamp is in the queue,
// whatever its other fields hold.
bool KyvLtStatsQueue::isExist(const KyvLtStatsNode_t& node) {
    std::lock_guard<std::mutex> lock(mQueueLock);
    return std::any_of(mQueue.begin(), mQueue.end(),
                       [&node](const KyvLtStatsNode_t& n) { return n.timestamp == node.timestamp; });
}

void KyvLtStatsQueue::printQueue() {
    // The flag is tested first, so the size is not asked for when this log is off.
    if ((gKyvLogDD.load() & KyvLtStatsQueue::kLogMetaHistory) == 0) return;
    KYV_LOGD("%s: queue-size=%d", __func__, static_cast<int>(size()));
}

void KyvLtStatsQueue::setDebugOptions(int options) {
    std::lock_guard<std::mutex> lock(mQueueLock);
    // Only the number is stored here. It takes effect at the next insertion or trim call, and no
    // frame is released by this call itself.
    mRawFrameOption = options;
}

int KyvLtStatsQueue::getDebugOptions() const {
    std::lock_guard<std::mutex> lock(mQueueLock);
    return mRawFrameOption;
}

void KyvLtStatsQueue::trimQueue() { trimRawPixelFrameData(); }

void KyvLtStatsQueue::trimRawPixelFrameData() {
    std::lock_guard<std::mutex> lock(mQueueLock);
    trim_locked();
}

void KyvLtStatsQueue::flushRawPixelFrameData() {
    std::lock_guard<std::mutex> lock(mQueueLock);
    // The records stay in the queue and lose only their frames. A frame that someone else still
    // references lives on.
    for (KyvLtStatsNode_t& node : mQueue) node.rawFrame.clear();
}

// The caller must hold mQueueLock. Only one position is cleared: with option 3, positions 0 to 2
// keep their frames and the record that reaches position 3 loses its own. Since each insertion
// moves records back by one, this catches them one by one while the option stays the same. A
// negative option turns it off, and 0 clears the frame of the newest record at once.
void KyvLtStatsQueue::trim_locked() {
    if (mRawFrameOption >= 0 && static_cast<size_t>(mRawFrameOption) < mQueue.size()) {
        mQueue[static_cast<size_t>(mRawFrameOption)].rawFrame.clear();
    }
}

// The caller gets its own list and can walk it without the lock. Frames and analyses are not
// duplicated: the copies point to the same objects.
std::vector<KyvLtStatsNode_t> KyvLtStatsQueue::snapshot() const {
    std::lock_guard<std::mutex> lock(mQueueLock);
    return mQueue;
}

// The number of records is returned and not written to the output, so the caller has to pass it on
// for a reader to know how many follow.
int KyvLtStatsQueue::writePackedData(std::vector<uint8_t>& out, size_t& byteCount) {
    int count = 0;
    {
        std::lock_guard<std::mutex> lock(mQueueLock);
        KyvPackedRecord record(out, byteCount);
        for (const KyvLtStatsNode_t& node : mQueue) {
            writeMetadataRecord(record, node);
            ++count;
        }
    }
    KYV_LOGDD(KyvLtStatsQueue::kLogMetaHistory, "%s: metaCount=%d", __func__, count);
    return count;
}

int KyvLtStatsQueue::writePackedDataFaces(std::vector<uint8_t>& out, size_t& byteCount) {
    int count = 0;
    {
        std::lock_guard<std::mutex> lock(mQueueLock);
        KyvPackedRecord record(out, byteCount);
        for (const KyvLtStatsNode_t& node : mQueue) {
            // Faces beyond the limit are left out. The returned count covers the faces written
            // over all records.
            const size_t faces = std::min(node.derived.faces.size(), kMaxFacesPerRecord);
            for (size_t i = 0; i < faces; ++i) {
                writeFaceRecord(record, node.timestamp, node.derived.faces[i]);
                ++count;
            }
        }
    }
    KYV_LOGDD(KyvLtStatsQueue::kLogMetaHistory, "%s: facesCount=%d", __func__, count);
    return count;
}

// Writes one record per node that has usable vectors, from either the raw or the filtered field.
// The result gives two numbers under the caller's markers: the records written, and the vectors of
// the oldest node.
std::map<std::string, int> KyvLtStatsQueue::writeMotionVectors(std::vector<uint8_t>& out, size_t& byteCount,
                                                               bool filtered, const std::string& countMarker,
                                                               const std::string& numMarker) {
    int records = 0;
    int oldestVectors = 0;
    {
        std::lock_guard<std::mutex> lock(mQueueLock);
        KyvPackedRecord record(out, byteCount);
        for (size_t i = 0; i < mQueue.size(); ++i) {
            const KyvLtStatsNode_t& node = mQueue[i];
            if (node.analysis == nullptr) continue;
            // This is a local copy, and the field reference below points into it, so it has to
            // live until the vectors are written.
            const Kyv_motionScores_t scores = node.analysis->getMotionScores();
            if (scores.valid == 0) continue;
            const Kyv_motionVectorField_t& field = filtered ? scores.filtered : scores.raw;
            // The count written is what the buffer holds, never more.
            const size_t vectors = storedVectorCount(field);
            // Tested before the first write, so a node without vectors leaves no partial record
            // and is not counted.
            if (vectors == 0) continue;
            record.put<int64_t>(node.timestamp);
            record.put<int16_t>(static_cast<int16_t>(field.width));
            record.put<int16_t>(static_cast<int16_t>(field.height));
            record.put<int32_t>(static_cast<int32_t>(vectors));
            record.put<int16_t>(static_cast<int16_t>(field.columns));
            record.put<int16_t>(static_cast<int16_t>(field.rows));
            // The buffer's bytes may sit at any alignment: copied out a chunk at a time.
            const auto* pairs = reinterpret_cast<const uint8_t*>(field.vectors->getData());
            int16_t chunk[256];
            // The loop counts 16-bit values, two per vector, and moves on inside its body by the
            // chunk just written. For 300 vectors that is 600 values, in chunks of 256, 256 and
            // 88.
            for (size_t v = 0; v < vectors * 2;) {
                const size_t n = std::min(vectors * 2 - v, sizeof(chunk) / sizeof(chunk[0]));
                std::memcpy(chunk, pairs + v * sizeof(int16_t), n * sizeof(int16_t));
                record.putArray(chunk, n);
                v += n;
            }
            ++records;
            // The last index is the oldest node. If that one was skipped above, the number stays 0
            // even when newer nodes had vectors.
            if (i + 1 == mQueue.size()) oldestVectors = static_cast<int>(vectors);
        }
    }
    KYV_LOGDD(KyvLtStatsQueue::kLogMetaHistory, "%s: number vectors=%d",
              filtered ? "writePackedDataFilteredMV" : "writePackedDataRawMV", oldestVectors);
    return {{countMarker, records}, {numMarker, oldestVectors}};
}

std::map<std::string, int> KyvLtStatsQueue::writePackedDataRawMV(std::vector<uint8_t>& out, size_t& byteCount) {
    return writeMotionVectors(out, byteCount, false, KyvLtStatsNode_t::rawMVCountMarker,
                              KyvLtStatsNode_t::numRawMVCountMarker);
}

std::map<std::string, int> KyvLtStatsQueue::writePackedDataFilteredMV(std::vector<uint8_t>& out, size_t& byteCount) {
    return writeMotionVectors(out, byteCount, true, KyvLtStatsNode_t::filteredMVCountMarker,
                              KyvLtStatsNode_t::numFilteredMVCountMarker);
}

// Returns the data size of each dump in the order written, the queue's frames first and then the
// extra ones. A frame that gives no data is missing from both the output and the sizes, so
// positions in the result need not match those in extraFrames.
std::vector<int> KyvLtStatsQueue::writePackedDataPixelFrameData(std::vector<uint8_t>& out, size_t& byteCount,
                                                                int nodeCount,
                                                                const std::vector<sp<KyvPixelFrameData>>& extraFrames,
                                                                bool jpeg) {
    // The frames are taken under the mutex and encoded after it, so that the
    // inserters never wait for an encoder.
    std::vector<sp<KyvPixelFrameData>> recordFrames;
    {
        std::lock_guard<std::mutex> lock(mQueueLock);
        // A count of zero or less takes no records, and the test comes before the cast to an
        // unsigned type. Asking for 5 with 3 in the queue looks at 3.
        const size_t n = nodeCount > 0 ? std::min(static_cast<size_t>(nodeCount), mQueue.size()) : 0;
        for (size_t i = 0; i < n; ++i) {
            // The extra reference keeps the frame alive for the encoder if a trim or flush clears
            // the node's own meanwhile. Nodes without a frame are passed over and not made up for
            // by later ones.
            if (mQueue[i].rawFrame != nullptr) recordFrames.push_back(mQueue[i].rawFrame);
        }
    }
    std::vector<int> sizes;
    // One buffer serves all the dumps and is cleared before each, so its memory can be used again.
    std::vector<uint8_t> data;
    auto dump = [&](const char* label, const sp<KyvPixelFrameData>& frame, bool colour) {
        if (frame == nullptr) return;
        // Set by frameDumpData before it returns true, so it may be dereferenced only after that
        // check.
        const std::string* format = nullptr;
        data.clear();
        if (!frameDumpData(frame, jpeg, colour, data, format)) return;
        writeFrameDump(out, byteCount, label, frame, *format, data);
        sizes.push_back(static_cast<int>(data.size()));
        KYV_LOGDD(KyvLtStatsQueue::kLogMetaHistory, "%s: numNodes=%zu, byteCount=%zu", "writePackedDataPixelFrameData",
                  sizes.size(), byteCount);
    };
    // For JPEG, false means that the queue's frames are encoded from luma alone, while the extra
    // frames keep their colour. For uncompressed data the flag has no effect, and chroma is added
    // wherever it exists.
    for (const sp<KyvPixelFrameData>& frame : recordFrames) dump("Dft", frame, false);
    for (const sp<KyvPixelFrameData>& frame : extraFrames) dump("Aux", frame, true);
    return sizes;
}

}  // namespace kyv
