// KyvFrameDataCreate: the frame-record assembler.
#define LOG_TAG "KyvFrameData"

#include "KyvFrameDataCreate.h"

#include <cinttypes>

#include "KyvCameraTags.h"
#include "KyvFrameHist.h"
#include "KyvLog.h"
#include "KyvStatus.h"

namespace kyv {

namespace {

// Bit of gKyvLogDD that turns on the buffer dumps in updateFullFrame and updatePreviewBuffer, as
// well as the frame-number and key-timestamp messages in updateMetadata.
constexpr uint32_t kLogFrameMemory = KYV_LOGDD_FRAME_MEMORY;
constexpr uint32_t kLogMetadataDump = KYV_LOGDD_METADATA_DUMP;
// Returned by updateMetadata when the result has no sensor timestamp. onRingBufferUpdate reads the
// same tag earlier and answers KYV_ERR_INVALID, so on that path the missing stamp is caught before
// a record is looked up or created.
constexpr int32_t kErrNoTimestamp = -61;

// Both the plain success status and the array-entry status count as a good read; null metadata or
// another status gives false. After false, treat `out` as unspecified: updateMetadata sets its
// frame number back to 0 for that reason.
bool frameDataCreateReadInt64(const std::shared_ptr<KyvCameraMetadata>& meta, uint32_t tag, int64_t& out) {
    if (!meta) return false;
    const int rc = meta->get<int64_t>(tag, out);
    return rc == KYV_METADATA_OK || rc == KYV_METADATA_ARRAY_ENTRY;
}

// A request tag names no capture job when its job part is 0x7FFF or its
// instance part 0xFFFF (-1 is both).
bool isUntagged(int32_t tag) {
    // The cast makes the masks work on plain bits, so -1 becomes 0xFFFFFFFF and fails both tests.
    // 0x00030002 (job part 3, instance part 2) is tagged, while 0x0003FFFF is untagged through its
    // low half alone. The top bit is masked off and plays no part.
    const uint32_t word = static_cast<uint32_t>(tag);
    return (word & 0x7FFF0000u) == 0x7FFF0000u || (word & 0xFFFFu) == 0xFFFFu;
}

}  // namespace

// The engine pointer is stored unchecked. A null engine is accepted here and turns into an error
// code, a false or a 0 in the methods that need it.
KyvFrameDataCreate::KyvFrameDataCreate(KyvFrameDataEngineIntf* engine) : mEngine(engine) {}

// Checks the inputs, looks for a history record that belongs to the same moment, then merges the
// full frame, the metadata and the preview into it and tests whether it is complete. A result of 0
// means the parts were merged or were already there; it doesn't tell whether the completed record
// could be posted, because checkAndProcessCompletedFrame returns nothing.
int32_t KyvFrameDataCreate::onRingBufferUpdate(const std::string& cameraId, const sp<KyvPixelFrameData>& fullFrame,
                                               const sp<KyvPixelFrameData>& previewFrame,
                                               const std::shared_ptr<KyvCameraMetadata>& request,
                                               const std::shared_ptr<KyvCameraMetadata>& result) {
    if (mEngine == nullptr) {
        KYV_LOGE("%s: missing engine", __func__);
        return KYV_ERR_NOT_OPEN;
    }
    std::shared_ptr<KyvFrameHist> hist = mEngine->getFrameHist();
    if (!hist) {
        KYV_LOGE("%s: missing frame history", __func__);
        return KYV_ERR_NOT_OPEN;
    }
    if (!request) {
        KYV_LOGE("%s: missing request data", __func__);
        return KYV_ERR_INVALID;
    }
    if (!result) {
        KYV_LOGE("%s: missing result data", __func__);
        return KYV_ERR_INVALID;
    }
    // Placed after the null checks because both objects are dereferenced here.
    if ((gKyvLogDD.load(std::memory_order_relaxed) & kLogMetadataDump) != 0) {
        result->DEBUG_logInfo();
        request->DEBUG_logInfo();
    }
    // One of the two frames is enough. When both arrive, the full frame supplies the timestamp
    // used for matching.
    if (!fullFrame && !previewFrame) return KYV_ERR_INVALID;
    const sp<KyvPixelFrameData>& pixelFrame = fullFrame ? fullFrame : previewFrame;

    // Only the presence of the stamp is tested here; matching uses the pixel frame's own
    // timestamp. Testing it this early keeps a result without a stamp from adding a record that
    // updateMetadata would then refuse to fill.
    int64_t resultTs = 0;
    if (!frameDataCreateReadInt64(result, ANDROID_SENSOR_TIMESTAMP, resultTs)) {
        KYV_LOGE("%s timestamp bad", __func__);
        return KYV_ERR_INVALID;
    }
    // Needed by the searches that reach beyond this camera's own frames, so a result without it is
    // refused before the history is touched.
    int64_t exposure = 0;
    if (!frameDataCreateReadInt64(result, ANDROID_SENSOR_EXPOSURE_TIME, exposure)) {
        KYV_LOGE("%s exposure time bad", __func__);
        return KYV_ERR_INVALID;
    }
    std::shared_ptr<KyvCollectionConfigIntf> config = mEngine->getCollectionConfig();
    if (!config) {
        KYV_LOGE("%s: missing configuration", __func__);
        return KYV_ERR_NOT_OPEN;
    }
    const int64_t frameTs = pixelFrame->getTimestamp();
    KYV_LOGDD(KYV_LOGDD_FRAME_RECORDS, "%s: [%s] timestamp = %" PRId64, __func__, cameraId.c_str(), frameTs);

    // Held from the search to the end of the merge. Otherwise two callbacks for the same moment
    // could both find no match and add two records. findOrAddFrame and
    // checkAndProcessCompletedFrame take mRecordLock inside this lock, so code that needs both
    // must take mUpdateLock first.
    std::lock_guard<std::mutex> update(mUpdateLock);
    const int32_t tag = request->getRequestTag();
    // 0 stands for "no match" and makes findOrAddFrame create a record. A tagged preview without a
    // full frame, outside ZSL mode, skips both searches and keeps this 0.
    int64_t keyTs = 0;
    // Without a usable tag, frames can be paired by time alone. This camera's own entries are
    // tried first, and the other cameras are searched only if that gives 0.
    if (config->isZSLStreamMode() || isUntagged(tag)) {
        keyTs = hist->searchTsForThisCameraId(cameraId, frameTs);
        if (keyTs == 0) keyTs = hist->searchTsFromOtherCameraId(cameraId, frameTs, exposure);
    } else if (fullFrame) {
        // The tag is split in place, without a shift: 0x00030002 is passed as 0x00030000 for the
        // job part and 2 for the instance part.
        keyTs = hist->searchTsByMatchingTagsWithoutStreaming(cameraId, frameTs, exposure,
                                                             static_cast<int32_t>(tag & 0x7FFF0000),
                                                             static_cast<int32_t>(tag & 0xFFFF));
    }

    sp<KyvFrameData> record;
    if (findOrAddFrame(keyTs, record) != 0 || !record) {
        KYV_LOGE("%s: Missing frame data", __func__);
        return KYV_ERR_INVALID;
    }
    // The full frame goes in before the metadata. For a camera other than the key stream the first
    // nonzero number and timestamp stay, so the frame's own values win over those in the result.
    // On failure the record stays in the history without this update's metadata.
    if (fullFrame) {
        const int32_t rc = updateFullFrame(cameraId, fullFrame, record);
        if (rc != 0) {
            KYV_LOGE("%s: unable to update full frame %d", __func__, rc);
            return rc;
        }
    }
    const int32_t rc = updateMetadata(cameraId, request, result, record);
    if (rc != 0) return rc;
    // Runs after the other two merges because it overwrites the main frame number and timestamp
    // with the preview's. Its return value isn't needed: preview and record are known to be set,
    // and a preview that is already present counts as success.
    if (previewFrame) updatePreviewBuffer(previewFrame, record);
    // Must come last, since it decides from the event bits that the merges above have set.
    checkAndProcessCompletedFrame(record);
    record->DEBUG_logInfo((gKyvLogDD.load(std::memory_order_relaxed) & KYV_LOGDD_FRAME_RECORDS) == 0);
    return 0;
}

// Builds a record and fills in what is known at creation time: ground truths, location, model
// results and orientation. Frames, metadata and timestamps are added later by the update methods.
// `out` is assigned only on success, so after an error it still holds what the caller passed in.
int32_t KyvFrameDataCreate::newFrame(sp<KyvFrameData>& out) {
    if (mEngine == nullptr) {
        KYV_LOGE("%s missing engine", __func__);
        return KYV_ERR_DATA_MISSING;
    }
    std::shared_ptr<KyvCollectionConfigIntf> config = mEngine->getCollectionConfig();
    if (!config) {
        KYV_LOGE("%s missing config", __func__);
        return KYV_ERR_DATA_MISSING;
    }
    sp<KyvFrameData> frame = sp<KyvFrameData>::make(config->getKeyStream());
    const sp<KyvFrameData_t>& record = frame->getData();
    if (!record) {
        KYV_LOGE("%s NewFrame allocation failed!", __func__);
        return KYV_ERR_NO_MEMORY;
    }
    record->mAnalysisData = sp<Kyv_Analysis_t>::make();
    if (!record->mAnalysisData) {
        KYV_LOGE("%s NewFrame allocation failed due to Analysis data", __func__);
        return KYV_ERR_NO_MEMORY;
    }
    record->setGroundTruths(config->getMLrnGroundTruths());
    record->setLocation(config->getLocation());
    record->setModelResults(mEngine->getAllModelResults());
    // Copied only when the engine reports an orientation; otherwise the uninitialised-looking
    // local is never read and the record keeps its own default.
    Kyv_orientation_t orientation;
    if (mEngine->getSensorOrientation(orientation)) record->setOrientation(orientation);
    out = frame;
    return 0;
}

// A nonzero key must name an existing record: if the history no longer has it, the call fails
// instead of creating a replacement. Key 0 creates a record and adds it to the history.
// mRecordLock is a plain std::mutex, so don't call this with the lock already held.
int32_t KyvFrameDataCreate::findOrAddFrame(int64_t keyTimestamp, sp<KyvFrameData>& out) {
    std::lock_guard<std::mutex> lock(mRecordLock);
    std::shared_ptr<KyvFrameHist> hist = mEngine != nullptr ? mEngine->getFrameHist() : nullptr;
    if (!hist) {
        KYV_LOGE("%s: missing frame history", __func__);
        return KYV_ERR_NOT_OPEN;
    }
    if (keyTimestamp != 0) {
        KYV_LOGDD(KYV_LOGDD_FRAME_RECORDS, "%s: updating existing entry (ts=%" PRId64 ")", __func__, keyTimestamp);
        if (!hist->getItemWithTimestamp(keyTimestamp, out)) {
            KYV_LOGE("%s: unable to get frame data from hist (ts=%" PRId64 ")", __func__, keyTimestamp);
            return KYV_ERR_INVALID;
        }
        return 0;
    }
    KYV_LOGDD(KYV_LOGDD_FRAME_RECORDS, "%s: creating new entry (ts=%" PRId64 ")", __func__, static_cast<int64_t>(0));
    // newFrame leaves `out` alone when it fails, so it is cleared here to keep the caller from
    // using an older record by mistake.
    if (newFrame(out) != 0 || !out) {
        out.clear();
        KYV_LOGE("%s: unable to create frame data for hist (ts=%" PRId64 ")", __func__, static_cast<int64_t>(0));
        return KYV_ERR_NO_MEMORY;
    }
    // The record enters the history before a frame number or timestamp has been written to it;
    // applyTimestamps supplies them during the merge that follows.
    hist->addFrameData(out);
    if ((gKyvLogDD.load(std::memory_order_relaxed) & KYV_LOGDD_FRAME_RECORDS) != 0) {
        KYV_LOGD("%s: history size=%zu", __func__, hist->size());
        hist->printFrameHistQueue();
    }
    return 0;
}

// The key stream owns the main number and timestamp; another stream only fills them while they are
// 0 and keeps its own time in mAltTimestamp. Say the other stream brings 118/4990 first: the main
// pair becomes 118/4990, then the key stream's 120/5000 replaces it. In the reverse order the main
// pair stays 120/5000 and only mAltTimestamp becomes 4990.
void KyvFrameDataCreate::applyTimestamps(const sp<KyvFrameData_t>& record, bool keyStream, uint64_t frameNumber,
                                         int64_t timestamp) {
    if (keyStream) {
        record->mFrameId.store(frameNumber);
        record->mTimestamp.store(timestamp);
        return;
    }
    // 0 means "not set yet". The exchange stores the new value only if the field still holds 0, in
    // one atomic step. On failure it writes the current value into the local variable, which is
    // not used again.
    uint64_t noFrameId = 0;
    record->mFrameId.compare_exchange_strong(noFrameId, frameNumber);
    int64_t noTimestamp = 0;
    record->mTimestamp.compare_exchange_strong(noTimestamp, timestamp);
    record->mAltTimestamp.store(timestamp);
}

// Stores one full frame per camera in the record, updates the stamps, and sets the event bit that
// checkAndProcessCompletedFrame later tests.
int32_t KyvFrameDataCreate::updateFullFrame(const std::string& cameraId, const sp<KyvPixelFrameData>& frame,
                                            const sp<KyvFrameData>& record) {
    if (!frame || !record || !record->getData()) {
        KYV_LOGE("%s: missing frame or record", __func__);
        return KYV_ERR_INVALID;
    }
    const sp<KyvFrameData_t>& data = record->getData();
    if ((gKyvLogDD.load(std::memory_order_relaxed) & kLogFrameMemory) != 0) {
        if (sp<KyvAdvBuffer> luma = frame->getLumaBuffer()) {
            KYV_LOGE("%s: MEM FRAME HIST ts=%" PRId64 " addr=%p type=%d sf=%d fn=%" PRIu64
                     " d(%d,%d) stride=%d capacity=%zu",
                     __func__, frame->getTimestamp(), static_cast<void*>(luma->getData()), frame->getFrameType(),
                     frame->getStreamType(), static_cast<uint64_t>(frame->getFrameNumber()), frame->getWidth(),
                     frame->getHeight(), frame->getStride(), frame->getBufferSize());
        }
    }
    // The first full frame of a camera stays. A repeat returns 0 before applyTimestamps, so it
    // changes neither the stored frame nor the stamps.
    if (data->getFullFrame(cameraId)) return 0;
    if (mEngine == nullptr) {
        KYV_LOGE("%s: missing engine", __func__);
        return KYV_ERR_NOT_OPEN;
    }
    std::shared_ptr<KyvCollectionConfigIntf> config = mEngine->getCollectionConfig();
    if (!config) {
        KYV_LOGE("%s: missing configuration", __func__);
        return KYV_ERR_NOT_OPEN;
    }
    applyTimestamps(data, cameraId == config->getKeyStream(), static_cast<uint64_t>(frame->getFrameNumber()),
                    frame->getTimestamp());
    // The record keeps this holder and not the frame object that was passed in.
    sp<KyvPixelFrameData> holder = KyvPixelFrameData::createHolderCopyOfPixelFrameData(frame);
    if (!holder) {
        KYV_LOGE("%s: [%s] unable to hold full frame", __func__, cameraId.c_str());
        return KYV_ERR_NO_MEMORY;
    }
    data->mFullFrames.set(cameraId, holder);
    // The bit is set after the frame is stored, so it doesn't announce a frame that isn't there. A
    // stream that is neither AUX nor COLOR keeps its stored frame but sets no bit; this is logged
    // and still returns 0.
    const Kyv_streamType_e type = config->getStreamTypeFromId(cameraId);
    if (type == KYV_STREAM_TYPE_AUX) {
        record->setProcessedEvents(KYV_FRAME_EVENT_ALT_FULL);
    } else if (type == KYV_STREAM_TYPE_COLOR) {
        record->setProcessedEvents(KYV_FRAME_EVENT_KEY_FULL);
    } else {
        KYV_LOGE("%s: [%s] unsupported stream type %d", __func__, cameraId.c_str(), static_cast<int>(type));
    }
    return 0;
}

// Stores the request and result of one camera, derives zoom and faces from the result, and then
// sets the result bits. onRingBufferUpdate hands a nonzero return straight to its caller.
int32_t KyvFrameDataCreate::updateMetadata(const std::string& cameraId,
                                           const std::shared_ptr<KyvCameraMetadata>& request,
                                           const std::shared_ptr<KyvCameraMetadata>& result,
                                           const sp<KyvFrameData>& record) {
    if (!request || !result || !record || !record->getData()) {
        KYV_LOGE("%s: missing metadata or record", __func__);
        return KYV_ERR_INVALID;
    }
    const sp<KyvFrameData_t>& data = record->getData();
    // Finding either half is enough to treat this camera as done, so a repeated result can't
    // replace the metadata, the zoom or the faces.
    if (data->mCaptureResults.contains(cameraId) || data->mCaptureRequests.contains(cameraId)) return 0;
    // The frame number is optional and falls back to 0. The timestamp below is required, and
    // without it nothing is written to the record.
    int64_t frameNumber = 0;
    if (!frameDataCreateReadInt64(result, ANDROID_SYNC_FRAME_NUMBER, frameNumber)) {
        KYV_LOGDD(kLogFrameMemory, "%s: Frame number missing in capture result", __func__);
        frameNumber = 0;
    }
    int64_t timestamp = 0;
    if (!frameDataCreateReadInt64(result, ANDROID_SENSOR_TIMESTAMP, timestamp)) {
        KYV_LOGE("%s: Timestamp missing in capture result", __func__);
        return kErrNoTimestamp;
    }
    std::shared_ptr<KyvCollectionConfigIntf> config = mEngine != nullptr ? mEngine->getCollectionConfig() : nullptr;
    if (!config) {
        KYV_LOGE("%s: missing configuration", __func__);
        return KYV_ERR_NOT_OPEN;
    }
    KYV_LOGDD(kLogFrameMemory, "%s: [%s] updating key timestamp %" PRId64, __func__, cameraId.c_str(), timestamp);
    // For the key stream this overwrites the values that updateFullFrame may have stored just
    // before; for another stream it leaves nonzero main values alone.
    applyTimestamps(data, cameraId == config->getKeyStream(), static_cast<uint64_t>(frameNumber), timestamp);
    data->mCaptureResults.set(cameraId, result);
    data->mCaptureRequests.set(cameraId, request);

    // Zoom is stored together with its validity flag, so a result without usable rectangles still
    // writes a defined pair: false and 1.0.
    derived_metadata derived;
    getZoomRatioByCaptureResult(mEngine, result, derived);
    data->setZoom(derived.zoomValid, derived.zoomRatio);
    // The preview faces go into the record straight from the face list
    // (what getFacePreviewCoordinates gathers, without its copy).
    const std::shared_ptr<std::vector<camera_face_t>> faces = mEngine->getPreviewFrameFaces(result);
    // A null list and an empty list are treated alike: the record is marked as having no valid
    // preview faces.
    if (faces != nullptr && !faces->empty()) {
        data->addPreviewFaces(*faces);
    } else {
        data->setPreviewFacesInvalid();
    }

    // The general result bit is set for whatever stream type delivered the metadata; the
    // side-specific bit below depends on the type, and an unsupported type gets only the general
    // one.
    record->setProcessedEvents(KYV_FRAME_EVENT_RESULT);
    const Kyv_streamType_e type = config->getStreamTypeFromId(cameraId);
    if (type == KYV_STREAM_TYPE_AUX) {
        record->setProcessedEvents(KYV_FRAME_EVENT_ALT_RESULT);
    } else if (type == KYV_STREAM_TYPE_COLOR) {
        record->setProcessedEvents(KYV_FRAME_EVENT_KEY_RESULT);
    } else {
        KYV_LOGE("%s: [%s] unsupported camera type %d", __func__, cameraId.c_str(), static_cast<int>(type));
    }
    return 0;
}

// Adds the preview if the record has none yet and makes its number and timestamp the record's main
// ones.
int32_t KyvFrameDataCreate::updatePreviewBuffer(const sp<KyvPixelFrameData>& preview,
                                                const sp<KyvFrameData>& record) {
    if (!preview || !record || !record->getData()) {
        KYV_LOGE("%s: missing preview or record", __func__);
        return KYV_ERR_INVALID;
    }
    if ((gKyvLogDD.load(std::memory_order_relaxed) & kLogFrameMemory) != 0) preview->DEBUG_logInfo(false);
    const sp<KyvFrameData_t>& data = record->getData();
    // Test and store are one call, and the first preview wins. A later one returns 0 without
    // touching the stamps or the event bits.
    if (!data->setPreviewFrameIfAbsent(preview)) return 0;
    // Unconditional, unlike applyTimestamps for a stream other than the key stream: the preview's
    // values replace what was there. checkAndProcessCompletedFrame later uses this timestamp as
    // its history key.
    data->mFrameId.store(static_cast<uint64_t>(preview->getFrameNumber()));
    data->mTimestamp.store(preview->getTimestamp());
    record->setProcessedEvents(KYV_FRAME_EVENT_PREVIEW);
    // The preview frame itself is marked too, so its other holders can tell that a record has
    // taken it.
    preview->setProcessedEvents(KYV_PIXEL_EVENT_IN_RECORD);
    return 0;
}

// Computes zoom as the active sensor width divided by the crop width; heights are not considered.
// The defaults are written first, so each early return leaves zoomValid false and zoomRatio 1.0.
void KyvFrameDataCreate::getZoomRatioByCaptureResult(KyvFrameDataEngineIntf* engine,
                                                     const std::shared_ptr<KyvCameraMetadata>& result,
                                                     derived_metadata& derived) {
    derived.zoomValid = false;
    derived.zoomRatio = 1.0f;
    if (engine == nullptr) {
        KYV_LOGE("%s KyvEngine is nullptr", __func__);
        return;
    }
    std::shared_ptr<KyvCollectionConfigIntf> config = engine->getCollectionConfig();
    std::shared_ptr<KyvCameraMetadata> characteristics =
            config ? config->getSessionCameraCharacteristics() : nullptr;
    Kyv_Rect_t crop;
    Kyv_Rect_t active;
    if (!result || !characteristics || !result->getRectEntry(ANDROID_SCALER_CROP_REGION, crop) ||
        !characteristics->getRectEntry(ANDROID_SENSOR_INFO_ACTIVE_ARRAY_SIZE, active)) {
        return;
    }
    // Rules out a division by zero and a ratio built from an empty or negative width.
    if (crop.width < 1 || active.width < 1) return;
    derived.zoomValid = true;
    // An active width of 4000 with a crop of 2000 gives 2.0. Equal widths yield exactly 1.0
    // without dividing.
    derived.zoomRatio = crop.width == active.width
                                ? 1.0f
                                : static_cast<float>(active.width) / static_cast<float>(crop.width);
}

// Appends the faces to derived.faces without clearing it, so a reused struct also keeps its
// earlier faces. When there are none, only the flag changes; read the list only if
// previewFacesValid is true.
void KyvFrameDataCreate::getFacePreviewCoordinates(KyvFrameDataEngineIntf* engine,
                                                   const std::shared_ptr<KyvCameraMetadata>& result,
                                                   derived_metadata& derived) {
    if (engine == nullptr) {
        KYV_LOGE("%s KyvEngine is nullptr", __func__);
        derived.previewFacesValid = false;
        return;
    }
    std::shared_ptr<std::vector<camera_face_t>> faces = engine->getPreviewFrameFaces(result);
    if (!faces || faces->empty()) {
        derived.previewFacesValid = false;
        return;
    }
    derived.previewFacesValid = true;
    derived.faces.insert(derived.faces.end(), faces->begin(), faces->end());
}

// Acts on the event bits gathered so far: posts a complete record to the ring buffer, asks for
// scene classification, and inserts the statistics node. It runs after each successful merge, and
// a failed step returns early, which also skips the steps below it. It takes mRecordLock, so the
// caller must not hold that lock.
void KyvFrameDataCreate::checkAndProcessCompletedFrame(const sp<KyvFrameData>& record) {
    if (!record || !record->getData()) return;
    std::lock_guard<std::mutex> lock(mRecordLock);
    const uint32_t events = record->getProcessedEvents();
    if (mEngine == nullptr) {
        KYV_LOGE("%s: missing engine", __func__);
        return;
    }
    std::shared_ptr<KyvCollectionConfigIntf> config = mEngine->getCollectionConfig();
    if (!config) {
        KYV_LOGE("%s: missing configuration", __func__);
        return;
    }
    // Comparing with the whole mask requires every bit of the key set or every bit of the
    // alternative set; a plain nonzero test would already pass with one part present.
    if ((events & KYV_FRAME_COMPLETE_KEY) == KYV_FRAME_COMPLETE_KEY ||
        (events & KYV_FRAME_COMPLETE_ALT) == KYV_FRAME_COMPLETE_ALT) {
        if (!mEngine->postFrameDataToRingBuffer(record)) {
            KYV_LOGW("%s: missing KYV ringbuffer, omit processing", __func__);
            return;
        }
    }
    if ((events & KYV_FRAME_CLASSIFY_KEY) == KYV_FRAME_CLASSIFY_KEY ||
        (events & KYV_FRAME_CLASSIFY_ALT) == KYV_FRAME_CLASSIFY_ALT) {
        std::shared_ptr<KyvFrameHist> hist = mEngine->getFrameHist();
        if (!hist || !mEngine->hasFgAnalysis()) {
            KYV_LOGW("%s: missing history or FG analysis, omit processing", __func__);
            return;
        }
        // The classifier request carries only this timestamp, not the record, so the history is
        // first checked for an entry under that key. inHist serves just this check.
        const int64_t key = record->getData()->mTimestamp.load();
        sp<KyvFrameData> inHist;
        if (!hist->getItemWithTimestamp(key, inHist)) {
            KYV_LOGW("%s: missing KYV hist, omit processing", __func__);
            return;
        }
        mEngine->postUpdateSceneClassifier(key);
    }
    // The statistics node is made once per record, by whichever assembler
    // claims the bit first.
    if ((record->getProcessedEvents() & KYV_FRAME_LT_STATS_DUE) == KYV_FRAME_LT_STATS_DUE &&
        record->claimProcessedEvents(KYV_FRAME_EVENT_LT_STATS)) {
        mEngine->insertLtStatsNode(config->getKeyStream(), record);
    }
}

// A missing engine and a missing history give the same KYV_ERR_NOT_OPEN; otherwise the history's
// own status is returned.
int32_t KyvFrameDataCreate::flushFullFrame(const std::string& cameraId) {
    std::shared_ptr<KyvFrameHist> hist = mEngine != nullptr ? mEngine->getFrameHist() : nullptr;
    if (!hist) {
        KYV_LOGE("%s: missing frame history", __func__);
        return KYV_ERR_NOT_OPEN;
    }
    return hist->flushFullFrame(cameraId);
}

int32_t KyvFrameDataCreate::flushPreview() {
    std::shared_ptr<KyvFrameHist> hist = mEngine != nullptr ? mEngine->getFrameHist() : nullptr;
    if (!hist) {
        KYV_LOGE("%s: missing frame history", __func__);
        return KYV_ERR_NOT_OPEN;
    }
    return hist->flushPreview();
}

// False also covers a missing engine or history, so it doesn't prove that the frame was dropped.
bool KyvFrameDataCreate::frameIsInHist(int64_t ts) {
    std::shared_ptr<KyvFrameHist> hist = mEngine != nullptr ? mEngine->getFrameHist() : nullptr;
    if (!hist) return false;
    return hist->getIndex(ts) != KyvFrameHistBase::kIndexNone;
}

// The frame number is tried first and the timestamp only if that finds nothing; either match is
// enough. Keep the types apart: the number is unsigned and the timestamp signed.
bool KyvFrameDataCreate::frameIsInHist(uint64_t frameId, int64_t ts) {
    std::shared_ptr<KyvFrameHist> hist = mEngine != nullptr ? mEngine->getFrameHist() : nullptr;
    if (!hist) return false;
    if (hist->getIndex(frameId) != KyvFrameHistBase::kIndexNone) return true;
    return hist->getIndex(ts) != KyvFrameHistBase::kIndexNone;
}

// Returns 0 for a missing engine or history, the same value that onRingBufferUpdate reads as "no
// match". Only the log tells the cases apart.
int64_t KyvFrameDataCreate::searchTsForThisCameraId(const std::string& cameraId, int64_t ts) {
    if (mEngine == nullptr) {
        KYV_LOGE("%s: missing engine", __func__);
        return 0;
    }
    std::shared_ptr<KyvFrameHist> hist = mEngine->getFrameHist();
    if (!hist) {
        KYV_LOGE("%s: missing frame history", __func__);
        return 0;
    }
    return hist->searchTsForThisCameraId(cameraId, ts);
}

// Counterpart for the other cameras, with the exposure time as an extra input to the match. Here
// too, 0 stands for a missing engine or history.
int64_t KyvFrameDataCreate::searchTsFromOtherCameraId(const std::string& cameraId, int64_t ts, int64_t exposure) {
    if (mEngine == nullptr) {
        KYV_LOGE("%s: missing engine", __func__);
        return 0;
    }
    std::shared_ptr<KyvFrameHist> hist = mEngine->getFrameHist();
    if (!hist) {
        KYV_LOGE("%s: missing frame history", __func__);
        return 0;
    }
    return hist->searchTsFromOtherCameraId(cameraId, ts, exposure);
}

}  // namespace kyv
