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

#define LOG_TAG "KyvLtStatsQueue"
#include "KyvLog.h"

namespace kyv {

namespace {

constexpr uint32_t kLog = KyvLtStatsQueue::kLogMetaHistory;

template <typename T>
void put(std::vector<uint8_t>& out, size_t& byteCount, T value) {
    KyvUtils::writePacked(out, byteCount, value);
}

void writeMetadataRecord(std::vector<uint8_t>& out, size_t& n, const KyvLtStatsNode_t& node) {
    put<int64_t>(out, n, node.timestamp);
    writePackedString(out, n, node.cameraId);
    put<uint16_t>(out, n, node.faceScene ? 1 : 0);

    // Scene classes: four arrays of nine, one value per key in key order.
    uint16_t classes[4][KyvLtStatsNode_t::kSceneClassCount] = {};
    for (size_t k = 0; k < KyvLtStatsNode_t::kSceneClassCount; ++k) {
        const int32_t key = KyvLtStatsNode_t::kSceneClassKeys[k];
        classes[0][k] = static_cast<uint16_t>(key & 0xFFFF);
        const auto it = std::find_if(node.scenes.begin(), node.scenes.end(),
                                     [key](const KyvScenePropertyScene_t& s) { return s.sceneMode == key; });
        if (it == node.scenes.end()) continue;
        classes[1][k] = static_cast<uint16_t>(it->confidence);
        classes[2][k] = static_cast<uint16_t>(it->hits);
        classes[3][k] = static_cast<uint16_t>(it->samples);
    }
    for (const auto& array : classes) KyvUtils::writePacked(out, n, array, KyvLtStatsNode_t::kSceneClassCount);

    put<uint16_t>(out, n, node.derived.zoomValid ? 1 : 0);
    put<float>(out, n, node.derived.zoomRatio);
    put<uint16_t>(out, n, node.derived.previewFacesValid ? 1 : 0);
    // One byte: a record with more faces says 255.
    put<uint8_t>(out, n, static_cast<uint8_t>(std::min(node.derived.faces.size(), KyvLtStatsQueue::kMaxByteCount)));

    put<float>(out, n, node.orientation.azimuth);
    put<float>(out, n, node.orientation.pitch);
    put<float>(out, n, node.orientation.roll);
    put<uint16_t>(out, n, static_cast<uint16_t>(node.orientation.cameraOrientation));

    const Kyv_Location_t& loc = node.location;
    put<uint8_t>(out, n, loc.valid ? 1 : 0);
    writePackedString(out, n, loc.provider);
    put<double>(out, n, loc.latitude);
    put<double>(out, n, loc.longitude);
    put<float>(out, n, loc.accuracy);
    put<double>(out, n, loc.altitude);
    put<float>(out, n, loc.altitudeAccuracy);
    put<float>(out, n, loc.speed);
    put<float>(out, n, loc.speedAccuracy);
    put<float>(out, n, loc.bearing);
    put<float>(out, n, loc.bearingAccuracy);

    // Analysis. The motion spread and the blur detection are not measured by
    // the analysis of this build: their fields stay 0.
    Kyv_motionScores_t motion;
    Kyv_camMotionType_t cam;
    int32_t feScore = 0;
    float sobel = 0.0f, faces = 0.0f, bestShot = 0.0f;
    int32_t blinked = 0;
    if (node.analysis != nullptr) {
        feScore = node.analysis->mFrameScore.load();
        sobel = node.analysis->mSobelScore.load();
        faces = node.analysis->mFaceScore.load();
        bestShot = node.analysis->mBestShotScore.load();
        blinked = node.analysis->mBlinked.load();
        motion = node.analysis->getMotionScores();
        cam = node.analysis->getCamMotion();
    }
    put<int32_t>(out, n, feScore);
    put<float>(out, n, sobel);
    put<float>(out, n, faces);
    put<float>(out, n, bestShot);
    put<int32_t>(out, n, blinked);
    put<float>(out, n, motion.valid != 0 ? motion.score : 0.0f);
    put<float>(out, n, motion.valid != 0 ? motion.frameError : 0.0f);
    for (int i = 0; i < 4; ++i) put<float>(out, n, 0.0f);  // mean, deviation, minimum, maximum motion
    put<int64_t>(out, n, cam.timeStampNs);
    put<uint64_t>(out, n, static_cast<uint64_t>(cam.frameId));
    put<uint8_t>(out, n, static_cast<uint8_t>(cam.camMotionMode));
    put<uint8_t>(out, n, static_cast<uint8_t>(cam.noMotionCount));
    put<uint8_t>(out, n, static_cast<uint8_t>(cam.intentMotionCount));
    put<uint8_t>(out, n, static_cast<uint8_t>(cam.unintentMotionCount));
    put<uint8_t>(out, n, static_cast<uint8_t>(cam.anyMotionCount));
    put<float>(out, n, 0.0f);     // blur detection coefficient
    put<float>(out, n, 0.0f);     // ... sub-coefficient
    put<uint16_t>(out, n, 0);     // ... detected

    put<int32_t>(out, n, node.touch.type);
    put<int64_t>(out, n, node.touch.touchDownTs);
    put<int64_t>(out, n, node.touch.touchUpTs);
    put<int64_t>(out, n, node.touch.touchDuration);
    put<int32_t>(out, n, node.swFlash.enable);
    put<int64_t>(out, n, node.swFlash.timestamp);
    put<uint16_t>(out, n, static_cast<uint16_t>(node.refocus.valid));
    put<int32_t>(out, n, node.refocus.x);
    put<int32_t>(out, n, node.refocus.y);
    put<int32_t>(out, n, node.refocus.width);
    put<int32_t>(out, n, node.refocus.height);

    std::string truths;
    for (size_t i = 0; i < node.groundTruths.size(); ++i) truths += (i == 0 ? "" : ",") + node.groundTruths[i];
    writePackedString(out, n, truths);

    const Kyv_ltStatsResult_t& r = node.result;
    const uint8_t bytes[] = {r.abMode,  r.aeLock,   r.aeMode,   r.aeState,  r.afMode,    r.afState,
                             r.awbLock, r.awbMode,  r.awbState, r.edgeMode, r.flashMode, r.flashState};
    KyvUtils::writePacked(out, n, bytes, sizeof(bytes));
    put<float>(out, n, r.lensFocusDistance);
    KyvUtils::writePacked(out, n, r.lensFocusRange, 2);
    put<uint8_t>(out, n, r.lensState);
    put<uint8_t>(out, n, r.nrMode);
    put<int64_t>(out, n, r.expTime);
    put<int64_t>(out, n, r.frameDuration);
    put<int32_t>(out, n, r.sensitivity);
}

void writeFaceRecord(std::vector<uint8_t>& out, size_t& n, int64_t timestamp, const camera_face_t& f) {
    put<int64_t>(out, n, timestamp);
    put<int8_t>(out, n, static_cast<int8_t>(f.id));
    for (int32_t v : f.rect) put<int16_t>(out, n, static_cast<int16_t>(v));
    put<int8_t>(out, n, static_cast<int8_t>(f.score));
    for (int32_t v : f.left_eye) put<int16_t>(out, n, static_cast<int16_t>(v));
    for (int32_t v : f.right_eye) put<int16_t>(out, n, static_cast<int16_t>(v));
    for (int32_t v : f.mouth) put<int16_t>(out, n, static_cast<int16_t>(v));
    const int32_t tail[] = {f.smile_degree,  f.smile_score, f.blink_detected,  f.gaze_angle,
                            f.updown_dir,    f.leftright_dir, f.roll_dir,      f.left_right_gaze,
                            f.top_bottom_gaze, f.leye_blink, f.reye_blink};
    for (int32_t v : tail) put<int8_t>(out, n, static_cast<int8_t>(v));
}

// The vectors a field's buffer really holds: at most numBlocks pairs, at most
// the buffer's size in 4-byte pairs.
size_t storedVectorCount(const Kyv_motionVectorField_t& field) {
    if (field.valid == 0 || field.vectors == nullptr || field.vectors->getData() == nullptr || field.numBlocks <= 0) {
        return 0;
    }
    return std::min(static_cast<size_t>(field.numBlocks), field.vectors->getSize() / (2 * sizeof(int16_t)));
}

// A frame's data for a dump record: its JPEG (bounded to capacity) or its
// luma bytes then chroma bytes. False when no data is obtained.
bool frameDumpData(const sp<KyvPixelFrameData>& frame, bool jpeg, bool colour, std::vector<uint8_t>& data,
                   const std::string*& format) {
    const sp<KyvAdvBuffer> luma = frame->getLumaBuffer();
    if (luma == nullptr || luma->getData() == nullptr) return false;
    const sp<KyvAdvBuffer> chroma = frame->getChromaBuffer();
    const int32_t width = frame->getWidth();
    const int32_t height = frame->getHeight();
    if (width <= 0 || height <= 0) return false;
    if (!jpeg) {
        format = &KyvLtStatsNode_t::binDataFormatYUV420;
        data.assign(luma->getData(), luma->getData() + luma->getSize());
        if (chroma != nullptr && chroma->getData() != nullptr) {
            data.insert(data.end(), chroma->getData(), chroma->getData() + chroma->getSize());
        }
        return true;
    }
    format = &KyvLtStatsNode_t::binDataFormatJPEG;
    const bool grey = !colour || chroma == nullptr || chroma->getData() == nullptr ||
                      frame->getColorSpace() == KYV_COLOR_SPACE_Y8;
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    data.resize(colour ? pixels * 3 / 2 : pixels);
    size_t written = 0;
    const int32_t stride = frame->getStride() > 0 ? frame->getStride() : width;
    int32_t chromaStride = stride;
    if (!grey) {
        int32_t w = 0, h = 0, s = 0;
        chroma->get2DParams(w, h, s);
        if (s > 0) chromaStride = s;
    }
    const int rc = KyvUtils::jpegEncodePlanes(
            luma->getData(), stride, grey ? nullptr : chroma->getData(), chromaStride, data.data(), data.size(), width,
            height, grey ? static_cast<int32_t>(KYV_COLOR_SPACE_Y8) : frame->getColorSpace(),
            KyvLtStatsQueue::kDumpJpegQuality, 0, written);
    if (rc != 0 || written == 0) {
        KYV_LOGW("%s: frame ts=%" PRId64 " %dx%d: JPEG does not fit %zu bytes, no dump", "writePackedDataPixelFrameData",
                 frame->getTimestamp(), width, height, data.size());
        return false;
    }
    data.resize(written);
    return true;
}

void writeFrameDump(std::vector<uint8_t>& out, size_t& n, const char* label, const sp<KyvPixelFrameData>& frame,
                    const std::string& format, const std::vector<uint8_t>& data) {
    writePackedString(out, n, label);
    put<int64_t>(out, n, frame->getTimestamp());
    put<int64_t>(out, n, frame->getFrameNumber());
    put<int32_t>(out, n, frame->getWidth());
    put<int32_t>(out, n, frame->getHeight());
    writePackedString(out, n, format);
    put<int32_t>(out, n, static_cast<int32_t>(data.size()));
    writePackedString(out, n, KyvLtStatsNode_t::binDataStartMaker);
    KyvUtils::writePacked(out, n, data.data(), data.size());
    writePackedString(out, n, KyvLtStatsNode_t::binDataEndMaker);
}

}  // namespace

KyvLtStatsQueue::KyvLtStatsQueue(int32_t maxSize) : KyvQueueBase<KyvLtStatsNode_t>(maxSize) {
    KYV_LOGDD(kLog, "%s: queue-max-size=%d", __func__, maxSize);
}

KyvLtStatsQueue::~KyvLtStatsQueue() { KYV_LOGDD(kLog, "%s", "~KyvLtStatsQueue"); }

void KyvLtStatsQueue::insert(KyvLtStatsNode_t node) {
    // Records that leave (and their frames) are released outside the mutex.
    // A full queue drops one per insert: that one needs no list (no
    // allocation per frame); more only after the maximum shrank.
    KyvLtStatsNode_t oldest;
    std::vector<KyvLtStatsNode_t> dropped;
    {
        std::lock_guard<std::mutex> lock(mQueueLock);
        mQueue.insert(mQueue.begin(), std::move(node));
        if (mQueue.size() > maxSize()) {
            oldest = std::move(mQueue.back());
            mQueue.pop_back();
        }
        while (!mQueue.empty() && mQueue.size() > maxSize()) {
            dropped.push_back(std::move(mQueue.back()));
            mQueue.pop_back();
        }
        trim_locked();
    }
}

void KyvLtStatsQueue::remove(const KyvLtStatsNode_t& node) {
    KyvLtStatsNode_t removed;
    std::lock_guard<std::mutex> lock(mQueueLock);
    const auto it = std::find_if(mQueue.begin(), mQueue.end(),
                                 [&node](const KyvLtStatsNode_t& n) { return n.timestamp == node.timestamp; });
    if (it == mQueue.end()) return;
    removed = std::move(*it);
    mQueue.erase(it);
}

bool KyvLtStatsQueue::isExist(const KyvLtStatsNode_t& node) {
    std::lock_guard<std::mutex> lock(mQueueLock);
    return std::any_of(mQueue.begin(), mQueue.end(),
                       [&node](const KyvLtStatsNode_t& n) { return n.timestamp == node.timestamp; });
}

void KyvLtStatsQueue::printQueue() {
    if ((gKyvLogDD.load() & kLog) == 0) return;
    KYV_LOGD("%s: queue-size=%d", __func__, static_cast<int>(size()));
}

void KyvLtStatsQueue::setDebugOptions(int options) {
    std::lock_guard<std::mutex> lock(mQueueLock);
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
    for (KyvLtStatsNode_t& node : mQueue) node.rawFrame.clear();
}

void KyvLtStatsQueue::trim_locked() {
    if (mRawFrameOption >= 0 && static_cast<size_t>(mRawFrameOption) < mQueue.size()) {
        mQueue[static_cast<size_t>(mRawFrameOption)].rawFrame.clear();
    }
}

std::vector<KyvLtStatsNode_t> KyvLtStatsQueue::snapshot() const {
    std::lock_guard<std::mutex> lock(mQueueLock);
    return mQueue;
}

int KyvLtStatsQueue::writePackedData(std::vector<uint8_t>& out, size_t& byteCount) {
    int count = 0;
    {
        std::lock_guard<std::mutex> lock(mQueueLock);
        for (const KyvLtStatsNode_t& node : mQueue) {
            writeMetadataRecord(out, byteCount, node);
            ++count;
        }
    }
    KYV_LOGDD(kLog, "%s: metaCount=%d", __func__, count);
    return count;
}

int KyvLtStatsQueue::writePackedDataFaces(std::vector<uint8_t>& out, size_t& byteCount) {
    int count = 0;
    {
        std::lock_guard<std::mutex> lock(mQueueLock);
        for (const KyvLtStatsNode_t& node : mQueue) {
            const size_t faces = std::min(node.derived.faces.size(), kMaxFacesPerRecord);
            for (size_t i = 0; i < faces; ++i) {
                writeFaceRecord(out, byteCount, node.timestamp, node.derived.faces[i]);
                ++count;
            }
        }
    }
    KYV_LOGDD(kLog, "%s: facesCount=%d", __func__, count);
    return count;
}

std::map<std::string, int> KyvLtStatsQueue::writeMotionVectors(std::vector<uint8_t>& out, size_t& byteCount,
                                                               bool filtered, const std::string& countMarker,
                                                               const std::string& numMarker) {
    int records = 0;
    int oldestVectors = 0;
    {
        std::lock_guard<std::mutex> lock(mQueueLock);
        for (size_t i = 0; i < mQueue.size(); ++i) {
            const KyvLtStatsNode_t& node = mQueue[i];
            if (node.analysis == nullptr) continue;
            const Kyv_motionScores_t scores = node.analysis->getMotionScores();
            if (scores.valid == 0) continue;
            const Kyv_motionVectorField_t& field = filtered ? scores.filtered : scores.raw;
            // The count written is what the buffer holds, never more.
            const size_t vectors = storedVectorCount(field);
            if (vectors == 0) continue;
            put<int64_t>(out, byteCount, node.timestamp);
            put<int16_t>(out, byteCount, static_cast<int16_t>(field.width));
            put<int16_t>(out, byteCount, static_cast<int16_t>(field.height));
            put<int32_t>(out, byteCount, static_cast<int32_t>(vectors));
            put<int16_t>(out, byteCount, static_cast<int16_t>(field.columns));
            put<int16_t>(out, byteCount, static_cast<int16_t>(field.rows));
            // The buffer's bytes may sit at any alignment: copied out a chunk at a time.
            const auto* pairs = reinterpret_cast<const uint8_t*>(field.vectors->getData());
            int16_t chunk[256];
            for (size_t v = 0; v < vectors * 2;) {
                const size_t n = std::min(vectors * 2 - v, sizeof(chunk) / sizeof(chunk[0]));
                std::memcpy(chunk, pairs + v * sizeof(int16_t), n * sizeof(int16_t));
                KyvUtils::writePacked(out, byteCount, chunk, n);
                v += n;
            }
            ++records;
            if (i + 1 == mQueue.size()) oldestVectors = static_cast<int>(vectors);
        }
    }
    KYV_LOGDD(kLog, "%s: number vectors=%d", filtered ? "writePackedDataFilteredMV" : "writePackedDataRawMV",
              oldestVectors);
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

std::vector<int> KyvLtStatsQueue::writePackedDataPixelFrameData(std::vector<uint8_t>& out, size_t& byteCount,
                                                                int nodeCount,
                                                                const std::vector<sp<KyvPixelFrameData>>& extraFrames,
                                                                bool jpeg) {
    // The frames are taken under the mutex and encoded after it, so that the
    // inserters never wait for an encoder.
    std::vector<sp<KyvPixelFrameData>> recordFrames;
    {
        std::lock_guard<std::mutex> lock(mQueueLock);
        const size_t n = nodeCount > 0 ? std::min(static_cast<size_t>(nodeCount), mQueue.size()) : 0;
        for (size_t i = 0; i < n; ++i) {
            if (mQueue[i].rawFrame != nullptr) recordFrames.push_back(mQueue[i].rawFrame);
        }
    }
    std::vector<int> sizes;
    std::vector<uint8_t> data;
    auto dump = [&](const char* label, const sp<KyvPixelFrameData>& frame, bool colour) {
        if (frame == nullptr) return;
        const std::string* format = nullptr;
        data.clear();
        if (!frameDumpData(frame, jpeg, colour, data, format)) return;
        writeFrameDump(out, byteCount, label, frame, *format, data);
        sizes.push_back(static_cast<int>(data.size()));
        KYV_LOGDD(kLog, "%s: numNodes=%zu, byteCount=%zu", "writePackedDataPixelFrameData", sizes.size(), byteCount);
    };
    for (const sp<KyvPixelFrameData>& frame : recordFrames) dump("Dft", frame, false);
    for (const sp<KyvPixelFrameData>& frame : extraFrames) dump("Aux", frame, true);
    return sizes;
}

}  // namespace kyv
