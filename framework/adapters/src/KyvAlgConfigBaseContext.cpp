// KyvAlgConfigBase: what an adapter asks of the engine's services (orientation, touch, live captures, faces of the input) and the parent callbacks it forwards there.
#include "KyvAlgConfigBase.h"

#include "KyvBGAnalysisThread.h"
#include "KyvCameraMetadata.h"
#include "KyvCallback.h"
#include "KyvCaptureManager.h"
#include "KyvConfig.h"
#include "KyvCameraTags.h"
#include "KyvDataCollector.h"
#include "KyvEngine.h"
#include "KyvFaceUtils.h"
#include "KyvFrameData.h"
#include "KyvFrameHist.h"
#include "KyvPreviewHandlerThread.h"
#include "KyvSnapshotManagementThread.h"
#include "KyvTouchROIQueue.h"
#include "KyvUtils.h"

// Gives adapters access to the engine's services without each one repeating the lookups. Most
// methods fetch the engine, then the service, log whichever is missing and answer with a neutral
// value or false. Frame-related queries go through the frame history by timestamp, and
// getMetaFromInput() joins history, face utilities and configuration to express faces in the input
// frame's coordinates. Results that other threads may still change are copied before they are
// returned.
#define LOG_TAG "KyvAlgConfig"
#include "KyvLog.h"

namespace kyv {

namespace {

// The adapter's engine; null after "%s: missing engine" with operation.
KyvEngine* engineOf(KyvAlgConfigBase& adapter, const char* operation) {
    KyvEngine* engine = adapter.getEngine();
    if (engine == nullptr) KYV_LOGE("%s: missing engine", operation);
    return engine;
}

}  // namespace

// Starts from the device orientation and replaces it with the one in the first input record's
// capture result, if there is one. It fails only without an engine or configuration, and then
// leaves orientation untouched.
bool KyvAlgConfigBase::getOrientation(int32_t& orientation) {
    KyvEngine* engine = engineOf(*this, __func__);
    const std::shared_ptr<KyvConfig> config = engine != nullptr ? engine->getConfig() : nullptr;
    if (config == nullptr) return false;
    orientation = config->getDeviceOrientation();
    const FrameDataList records = getInputFramesData();
    if (!records.empty() && records.front() != nullptr) {
        const auto result = records.front()->getCaptureResult(config->getSessionCameraId());
        if (result != nullptr) orientation = result->getOrientation();
    }
    return true;
}

// Stricter than the overload above: the orientation must come from the history entry with this
// frame's timestamp. There is no fallback to the device orientation, and on false the output keeps
// its old value.
bool KyvAlgConfigBase::getOrientation(const sp<KyvPixelFrameData>& frame, int32_t& orientation) {
    KyvEngine* engine = engineOf(*this, __func__);
    if (engine == nullptr || frame == nullptr) return false;
    const std::shared_ptr<KyvConfig> config = engine->getConfig();
    const std::shared_ptr<KyvFrameHist> history = engine->getFrameHist();
    sp<KyvFrameData> record;
    if (config == nullptr || history == nullptr || !history->getItemWithTimestamp(frame->getTimestamp(), record) ||
        record == nullptr || record->getData() == nullptr) {
        return false;
    }
    const auto result = record->getData()->getCaptureResult(config->getSessionCameraId());
    if (result == nullptr) return false;
    orientation = result->getOrientation();
    return true;
}

bool KyvAlgConfigBase::getLatestTouchEvent(Kyv_TEvent_t& event) {
    KyvEngine* engine = engineOf(*this, __func__);
    if (engine == nullptr) return false;
    const std::shared_ptr<KyvTouchROIQueue> queue = engine->getTouchROIQueue();
    if (queue == nullptr) {
        KYV_LOGE("%s: missing touch queue", __func__);
        return false;
    }
    return queue->getRecentTouchEvent(event);
}

camera_face_t KyvAlgConfigBase::getLargestCurrentFace() {
    camera_face_t face;
    // Each landmark is an x, y pair, and -2000, -2000 is the camera_face_t convention for one that
    // is not available. A face returned early, without engine or history, therefore shows no eyes
    // and no mouth.
    for (int32_t* point : {face.left_eye, face.right_eye, face.mouth}) point[0] = point[1] = -2000;
    KyvEngine* engine = engineOf(*this, __func__);
    if (engine == nullptr) return face;
    const std::shared_ptr<KyvFrameHist> history = engine->getFrameHist();
    if (history == nullptr) {
        KYV_LOGE("%s: missing history", __func__);
        return face;
    }
    history->getLatestFrameBiggestPreviewFace(face);
    return face;
}

// False covers both an idle capture manager and a missing service; only the log tells them apart.
bool KyvAlgConfigBase::isCaptureActive() {
    KyvEngine* engine = engineOf(*this, __func__);
    if (engine == nullptr) return false;
    const sp<KyvSnapshotManagementThread> snapshot = engine->getSnapshotManagementThread();
    if (snapshot == nullptr) {
        KYV_LOGE("%s: missing snapshot manager", __func__);
        return false;
    }
    const sp<KyvCaptureManager>& manager = snapshot->getCaptureManager();
    if (manager == nullptr) {
        KYV_LOGE("%s: missing capture manager", __func__);
        return false;
    }
    return manager->getNumSequences() != 0;
}

float KyvAlgConfigBase::getAveragedLux(int32_t count) {
    KyvEngine* engine = engineOf(*this, __func__);
    if (engine == nullptr) return -1.0f;
    if (!engine->hasSceneClassifier()) {
        KYV_LOGE("%s: missing scene classifier", __func__);
        return -1.0f;
    }
    // Starting at -1 lets callers tell "no frames" from a real reading. The bokeh adapter, for
    // one, turns it into 0 before use.
    float lux = -1.0f;
    engine->getRecentFramesAverageLux(lux, count);  // leaves lux as it is without frames
    return lux;
}

bool KyvAlgConfigBase::getAgeGenderResult(std::shared_ptr<Kyv_AgeGenderResults_t>& result) {
    // Cleared first, so that a failed call cannot leave the caller with an earlier estimate.
    result.reset();
    KyvEngine* engine = engineOf(*this, __func__);
    if (engine == nullptr) return false;
    if (engine->getBGAnalysisThread() == nullptr) {
        KYV_LOGE("%s: missing BG analysis", __func__);
        return false;
    }
    // A copy of the latest stored object, taken under the store's lock: the
    // next run may copy into the stored object meanwhile. Before the first
    // estimate the object is empty; the beauty plug-in then takes its
    // undetermined row.
    std::shared_ptr<Kyv_AgeGenderResults_t> copy;
    // The callback receives the stored object as its base type. If it is not an age/gender result
    // the cast gives null, copy stays empty and the call fails below just as if nothing had been
    // stored.
    engine->getBGAnalysisThread()->readAlgResult(KYV_ALGO_AGE_GENDER, [&copy](KyvAlgResultsBase& stored) {
        const auto* ageGender = dynamic_cast<const Kyv_AgeGenderResults_t*>(&stored);
        if (ageGender != nullptr) copy = std::make_shared<Kyv_AgeGenderResults_t>(*ageGender);
    });
    if (!copy) {
        KYV_LOGE("%s: missing age/gender alg result", __func__);
        return false;
    }
    result = std::move(copy);
    return true;
}

// Collects the faces and focus distance that belong to the first input frame. Every path returns
// true, including those that log an error, so the return value does not tell whether anything was
// found. Both outputs are left as they were when a step fails; callers should set them beforehand.
bool KyvAlgConfigBase::getMetaFromInput(std::vector<camera_face_t>& faces, float& focusDistance, bool androidFaces) {
    const FrameList inputs = selectInputFrames();
    if (inputs.empty()) {
        KYV_LOGE("%s Error: missing input frames", __func__);
        return true;
    }
    const sp<KyvPixelFrameData>& frame = inputs.front();
    if (frame == nullptr) {
        KYV_LOGE("%s Error: pixelFrame is nullptr", __func__);
        return true;
    }
    KyvEngine* engine = getEngine();
    if (engine == nullptr) {
        KYV_LOGE("%s Error: engine(%p) is invalid", __func__, static_cast<void*>(engine));
        return true;
    }
    const sp<KyvBGAnalysisThread> bgAnalysis = engine->getBGAnalysisThread();
    if (bgAnalysis == nullptr) {
        KYV_LOGE("%s Error: bgAnalysis(%p) missing", __func__, static_cast<void*>(bgAnalysis.get()));
        return true;
    }
    const std::shared_ptr<KyvFrameHist> history = engine->getFrameHist();
    if (history == nullptr) {
        KYV_LOGE("%s Error: getHist(%p) missing", __func__, static_cast<void*>(history.get()));
        return true;
    }
    const std::shared_ptr<KyvFaceUtils> faceUtils = engine->getFaceUtils();
    if (faceUtils == nullptr) {
        KYV_LOGE("%s Error: faceUtil(%p) missing", __func__, static_cast<void*>(faceUtils.get()));
        return true;
    }
    sp<KyvFrameData> record;
    // The history entry with the frame's own timestamp is preferred. If it is absent, a recent
    // entry that already has its key result stands in, so faces may come from a neighbouring
    // frame.
    if (!history->getItemWithTimestamp(frame->getTimestamp(), record) || record == nullptr) {
        record = history->findValidRecentFrameData(KYV_FRAME_EVENT_KEY_RESULT);
    }
    if (record == nullptr || record->getData() == nullptr) {
        KYV_LOGE("%s Error: frameData is nullptr", __func__);
        return true;
    }
    frame->checkAndMapBuffers();
    const int32_t width = frame->getWidth();
    const int32_t height = frame->getHeight();
    const std::shared_ptr<KyvConfig> config = engine->getConfig();
    if (config == nullptr) {
        KYV_LOGE("%s: missing config", __func__);
        return true;
    }
    const std::string keyStream = config->getKeyStream();

    // Shared by both attempts below, so the fallback reads faces from the same source, Android
    // metadata or full-frame faces, as the first try.
    auto readFaces = [&](const std::shared_ptr<const KyvCameraMetadata>& metadata) {
        return androidFaces ? KyvFaceUtils::getAndroidMetadataFaces(metadata) : faceUtils->getFullFrameFaces(metadata);
    };
    std::shared_ptr<const KyvCameraMetadata> metadata = record->getData()->getCaptureResult(keyStream);
    KyvFaceList found = metadata != nullptr ? readFaces(metadata) : nullptr;
    if (found == nullptr || found->empty()) {
        // The frame's own result shows no face: the newest result that does.
        const sp<KyvFrameData> withFaces =
                history->findValidRecentFrameDataWithFaces(KYV_FRAME_EVENT_KEY_RESULT, keyStream);
        if (withFaces != nullptr && withFaces->getData() != nullptr) {
            // The metadata is replaced together with the faces, because the crop region and focus
            // distance must come from the same result as the faces being mapped. When no entry
            // with faces exists, the frame's own metadata stays and still supplies the focus
            // distance.
            metadata = withFaces->getData()->getCaptureResult(keyStream);
            found = metadata != nullptr ? readFaces(metadata) : nullptr;
        }
    }
    if (metadata == nullptr) return true;
    // A failed mapping also skips the focus distance. Having no faces is not a failure, so the
    // distance is still read then.
    if (!mapFacesIntoFrame(found, *metadata, *config, keyStream, width, height, faces)) return true;
    metadata->get(ANDROID_LENS_FOCUS_DISTANCE, focusDistance);
    return true;
}

// Converts faces from sensor coordinates to a frame of width by height, using the result's crop
// region and the camera's active array. Without faces or a crop region there is nothing to map,
// and it returns true with the caller's list unchanged. False means that the active array is
// unknown or the conversion failed. On success the list is replaced, not extended.
bool KyvAlgConfigBase::mapFacesIntoFrame(const KyvFaceList& found, const KyvCameraMetadata& result,
                                         const KyvConfig& config, const std::string& keyStream, int32_t width,
                                         int32_t height, std::vector<camera_face_t>& faces) {
    Kyv_Rect_t crop;
    if (found == nullptr || found->empty() || !result.getRectEntry(ANDROID_SCALER_CROP_REGION, crop)) return true;
    const std::shared_ptr<KyvCameraMetadata> characteristics = config.getCameraCharacteristics(keyStream);
    Kyv_Rect_t active;
    if (characteristics == nullptr || !characteristics->getRectEntry(ANDROID_SENSOR_INFO_ACTIVE_ARRAY_SIZE, active)) {
        return false;
    }
    // Mapped on a copy: the caller's list never holds faces in sensor coordinates.
    std::vector<camera_face_t> mapped = *found;
    if (!KyvUtils::getFacesWithZoom(mapped, active, crop, width, height)) return false;
    faces = std::move(mapped);
    return true;
}

// Hands the status to the preview-handler thread object. Without an engine or that thread the
// status is dropped with a log line, and the caller is not told.
void KyvAlgConfigBase::postCallbackRTDepth(DEPTH_ERROR_TYPE status) {
    KyvEngine* engine = engineOf(*this, __func__);
    if (engine == nullptr) return;
    const sp<KyvPreviewHandlerThread> preview = engine->getPreviewHandlerThread();
    if (preview == nullptr) {
        KYV_LOGE("%s: missing preview", __func__);
        return;
    }
    preview->postCallbackRTDepth(status);
}

void KyvAlgConfigBase::postCallbackBestShotVideo(int64_t start, int64_t stop, int32_t jobId) {
    KyvEngine* engine = engineOf(*this, __func__);
    if (engine == nullptr) return;
    // The callback object is a temporary that lives only until post() returns.
    KyvCallbackBestShotVideo(engine, start, stop, jobId).post();
}

// Adds the records collected between t0 and t1 to the end of out. False means that the engine or
// collector is missing, with out and latest unchanged; an empty window still returns true.
bool KyvAlgConfigBase::getDataCollectorAnalysis(int64_t t0, int64_t t1, std::vector<KyvAnalysisData_t>& out,
                                                int64_t& latest) {
    KyvEngine* engine = engineOf(*this, __func__);
    if (engine == nullptr) return false;
    const std::shared_ptr<KyvDataCollector> collector = engine->getDataCollector();
    if (collector == nullptr) {
        KYV_LOGE("%s: missing data collector", __func__);
        return false;
    }
    // The collector's query fills a list of its own; the caller's records stay.
    std::vector<KyvAnalysisData_t> window;
    collector->getAnalysisDataQueue(t0, t1, window);
    out.insert(out.end(), window.begin(), window.end());
    // The test looks at the whole list, not just the new window. With two records already in out
    // and none found, latest is still updated; with an empty list it keeps its old value.
    if (!out.empty()) latest = collector->getLatestTimestamp();
    return true;
}

// Attaches a refocus position to the preview frame nearest to timestamp, so an exact match is not
// needed. False means that no engine, history, frame or frame data was available, and nothing is
// stored.
bool KyvAlgConfigBase::setRefocusPosition(int64_t timestamp, Kyv_Refocus_Pos_t position) {
    KyvEngine* engine = engineOf(*this, __func__);
    if (engine == nullptr) return false;
    const std::shared_ptr<KyvFrameHist> history = engine->getFrameHist();
    if (history == nullptr) {
        KYV_LOGE("%s: missing history", __func__);
        return false;
    }
    const sp<KyvFrameData> frame = history->nearestToTime(timestamp, KYV_FRAME_EVENT_PREVIEW);
    if (frame == nullptr) {
        KYV_LOGE("%s: missing frame for ts=%ld", __func__, static_cast<long>(timestamp));
        return false;
    }
    const sp<KyvFrameData_t>& data = frame->getData();
    if (data == nullptr) {
        KYV_LOGE("%s: missing frame data for ts=%ld", __func__, static_cast<long>(timestamp));
        return false;
    }
    // The position is a by-value copy, so marking it valid does not alter the caller's object. It
    // has to happen before the copy is handed to the frame data.
    position.valid = 1;
    data->setRefocusPos(position);
    return true;
}

}  // namespace kyv
