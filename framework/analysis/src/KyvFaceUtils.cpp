// KyvFaceUtils: the factory, the metadata readers and the conversions of face lists.
#include "KyvFaceUtils.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <memory>
#include <mutex>

#include "KyvCameraTags.h"
#include "KyvConfig.h"
#include "KyvDebugGlobals.h"
#include "KyvFrameData.h"
#include "KyvFrameHist.h"
#include "KyvMTKFaceDataParsing.h"
#include "KyvMetadataOnlyFaceUtil.h"
#include "KyvMetadataPlusOfflineFaceUtils.h"
#include "KyvOfflineOnlyFaceUtils.h"
#include "KyvPoolAllocator.h"
#include "Kyv_FaceUtils_config_t.h"

// Turns the face tags of a camera capture result into lists of camera_face_t and moves those lists
// between full-frame, preview and rotated coordinates. The factory checks the configuration, makes
// one of three derived kinds and sets the vendor platform, which later decides the vendor tags to
// read. A timestamp request goes through the engine's frame history to a capture result and then
// to the metadata form of the same request. Full-frame reading fills per-thread scratch lists,
// copies them into a recycled list and hands that out; preview and rotated reading start from that
// list. The transformations change the list they are given in place, so everyone holding it sees
// the result.
#define LOG_TAG "KyvFaceUtils"
#include "KyvLog.h"
#include "KyvSaturatedMath.h"

namespace kyv {

namespace {

// In this mode landmarks are read on every platform; MediaTek reads them in the other modes too.
constexpr uint8_t kFaceDetectModeFull = 2;
constexpr const char* kInstanceMetadataOnly = "metadata-only";
constexpr const char* kInstanceMetadataPlusOffline = "metadata-plus-offline";
// The instance names are matched exactly against the configured text, so the spelling here has to
// stay equal to what configurations contain.
constexpr const char* kInstanceOfflineOnly = "propogated-from-bg-offline";

// Both return codes count as a successful read. With any other code the callers give up and return
// null without using mode.
bool readFaceDetectMode(const KyvCameraMetadata& metadata, uint8_t& mode) {
    const int rc = metadata.get(ANDROID_STATISTICS_FACE_DETECT_MODE, mode);
    return rc == KYV_METADATA_OK || rc == KYV_METADATA_ARRAY_ENTRY;
}

// Face values from a capture result scaled by a ratio of sizes may leave the
// int32 range: held at its limit.
int32_t truncate(double value) { return kyvInt32FromDouble(value); }

// Removes faces whose rectangle has a negative side on the x (or y) axis,
// each logged with caller.
void removeOffFrame(const char* caller, std::vector<camera_face_t>& faces, bool xAxis) {
    // The rectangle is stored as left, top, right, bottom, so 0 and 2 are its x values and 1 and 3
    // its y values.
    const int first = xAxis ? 0 : 1;
    const int second = xAxis ? 2 : 3;
    faces.erase(std::remove_if(faces.begin(), faces.end(),
                               [&](const camera_face_t& face) {
                                   // One negative value is enough to remove the face: left -1 with
                                   // right 200 goes, while left 0 stays. Positions beyond the far
                                   // edge of the frame are not tested, as no frame size is known
                                   // here.
                                   if (face.rect[first] >= 0 && face.rect[second] >= 0) return false;
                                   KYV_LOGD("%s: throwing away face that is off of frame", caller);
                                   return true;
                               }),
                faces.end());
}

// Face values from a capture result moved by an offset may leave the int32
// range: held at its limit (a face moved below INT32_MIN is then removed as
// off the frame).
void shiftValues(const char* caller, std::vector<camera_face_t>& faces, int32_t offset, bool xAxis) {
    // Axis 0 is x and 1 is y, in the rectangle corners as well as in the eye and mouth points;
    // adding 2 reaches the opposite corner.
    const int axis = xAxis ? 0 : 1;
    // The sum is formed in 64 bits because two int32 values can overflow before the limit is
    // applied.
    auto shift = [offset](int32_t& value) { value = kyvInt32Saturated(static_cast<int64_t>(value) + offset); };
    for (camera_face_t& face : faces) {
        shift(face.rect[axis]);
        shift(face.rect[axis + 2]);
        shift(face.left_eye[axis]);
        shift(face.right_eye[axis]);
        shift(face.mouth[axis]);
    }
    // Runs after the move, and for any offset: even a shift by 0 drops faces that already had a
    // negative side on this axis.
    removeOffFrame(caller, faces, xAxis);
}

// The lists a face read fills from the metadata's tags; one per thread.
struct FaceTagScratch {
    // Holds one entry per face, so its length sets the number of faces in the resulting list; the
    // other lists are matched to it by index.
    std::vector<uint8_t> scores;
    std::vector<int32_t> rects;
    std::vector<int32_t> ids;
    std::vector<int32_t> landmarks;
    std::vector<uint8_t> blinkDetected;
    std::vector<uint8_t> blinkDegrees;
    std::vector<uint8_t> smileDegrees;
    std::vector<uint8_t> smileScores;
    std::vector<uint8_t> gazeAngles;
    std::vector<int32_t> directions;

    // A tag that is absent leaves its list untouched: each starts empty.
    void clearAllButScores() {
        // Scores stay out because the reader calls this after reading them, and clearing them
        // would lose the face count. Clearing keeps the capacity, which is the point of holding
        // the lists per thread. A list added to this struct has to be cleared here too, or a frame
        // lacking its tag would show values of an earlier frame.
        rects.clear();
        ids.clear();
        landmarks.clear();
        blinkDetected.clear();
        blinkDegrees.clear();
        smileDegrees.clear();
        smileScores.clear();
        gazeAngles.clear();
        directions.clear();
    }
};

// Face lists handed out by getFullFrameFaces, taken back when their last
// holder drops them (on whichever thread) and handed out again: a list read
// once a frame and dropped reuses the storage of an earlier one. A list is
// never handed out while anybody holds it, so callers still own what they get.
class FaceListRecycler : public std::enable_shared_from_this<FaceListRecycler> {
public:
    // Limits idle lists, not lists in use: with eight waiting, the next one returned is freed,
    // while make() can hand out any number.
    static constexpr size_t kKept = 8;

    // Reserving up front means take() never has to grow the vector. It runs inside a shared_ptr
    // deleter, where a failed allocation could not be reported.
    FaceListRecycler() { mFree.reserve(kKept); }

    // Must be owned by a shared_ptr, since make() calls shared_from_this(). Each list handed out
    // holds a reference as well, so a list dropped after this static is destroyed still finds a
    // living recycler.
    static const std::shared_ptr<FaceListRecycler>& instance() {
        static const std::shared_ptr<FaceListRecycler> sRecycler = std::make_shared<FaceListRecycler>();
        return sRecycler;
    }

    // Any thread. An empty list.
    KyvFaceList make() {
        // Stays null when nothing is waiting, so a new vector is allocated after the lock is
        // released.
        std::unique_ptr<std::vector<camera_face_t>> list;
        {
            std::lock_guard<std::mutex> lock(mLock);
            if (!mFree.empty()) {
                list = std::move(mFree.back());
                mFree.pop_back();
            }
        }
        if (list == nullptr) list = std::make_unique<std::vector<camera_face_t>>();
        // Done outside the lock, as the list belongs to this call alone by now. It removes the
        // faces of the previous holder but keeps their storage.
        list->clear();
        // The control block comes from the small-block pool; the deleter
        // brings the list back here.
        return KyvFaceList(list.release(), GiveBack{shared_from_this()}, KyvPoolAllocator<camera_face_t>());
    }

private:
    // Runs when the last reference goes, on that holder's thread. The free lists are plain
    // unique_ptrs without this deleter, so the recycler holds no reference to itself.
    struct GiveBack {
        std::shared_ptr<FaceListRecycler> owner;
        void operator()(std::vector<camera_face_t>* list) const {
            owner->take(std::unique_ptr<std::vector<camera_face_t>>(list));
        }
    };

    // Keeps the list unless kKept are kept already; a list let go of is freed after the lock.
    void take(std::unique_ptr<std::vector<camera_face_t>> list) {
        // Declared after the parameter comes into being and destroyed before it, the guard has
        // released the lock by the time a surplus list is freed.
        std::lock_guard<std::mutex> lock(mLock);
        if (mFree.size() < kKept) mFree.push_back(std::move(list));
    }

    std::mutex mLock;  // leaf lock; guards mFree
    std::vector<std::unique_ptr<std::vector<camera_face_t>>> mFree;
};

// The reference is meant for use within one read on the calling thread: the next read on that
// thread overwrites the contents, so values to keep must be copied out.
FaceTagScratch& faceTagScratch() {
    thread_local FaceTagScratch tScratch;
    return tScratch;
}

// Guards the scaling functions, which divide by the preview sides and, in one direction, by the
// smaller ratio. A zero side would make a ratio zero or infinite.
bool sizesAboveZero(const char* caller, int32_t pw, int32_t ph, int32_t fw, int32_t fh) {
    if (pw > 0 && ph > 0 && fw > 0 && fh > 0) return true;
    KYV_LOGE("%s: sizes must be above 0 (preview %dx%d, full %dx%d)", caller, pw, ph, fw, fh);
    return false;
}

}  // namespace

// The engine may be null here; the methods that need it test it before use, although the factory
// refuses a null engine.
KyvFaceUtils::KyvFaceUtils(KyvFaceUtilsEngineIntf* engine) : mEngine(engine) {}

KyvFaceUtils::~KyvFaceUtils() = default;

// ---------------------------------------------------------------- creation

bool KyvFaceUtils::engineHasValidFaceConfig(KyvFaceUtilsEngineIntf* engine,
                                            const std::shared_ptr<const KyvConfig>& config) {
    // Every failure logs its own reason and returns false, and each check makes the next one
    // possible, as the face configuration is reached through config.
    if (engine == nullptr) {
        KYV_LOGE("%s: engine pointer is null.", __func__);
        return false;
    }
    if (config == nullptr) {
        KYV_LOGE("%s: configuration is null.", __func__);
        return false;
    }
    const std::shared_ptr<Kyv_FaceUtils_config_t> face = config->getFaceUtilsConfig();
    if (face == nullptr) {
        KYV_LOGE("%s: face configuration is null.", __func__);
        return false;
    }
    // Accepts the same three names that createFaceUtils branches on. A new kind has to be added in
    // both places, or it is refused here or ends there with no object.
    if (face->instanceType != kInstanceMetadataOnly && face->instanceType != kInstanceMetadataPlusOffline &&
        face->instanceType != kInstanceOfflineOnly) {
        KYV_LOGE("%s: bad instance type.", __func__);
        return false;
    }
    // These are the names setVendorTagPlatform knows, so an object from the factory always has one
    // of the three platforms set.
    if (face->vendorTagPlatform != "codeaurora" && face->vendorTagPlatform != "quorin" &&
        face->vendorTagPlatform != "mediatek") {
        KYV_LOGE("%s: bad vendor tag platform.", __func__);
        return false;
    }
    return true;
}

std::shared_ptr<KyvFaceUtils> KyvFaceUtils::createFaceUtils(KyvFaceUtilsEngineIntf* engine,
                                                            const std::shared_ptr<const KyvConfig>& config) {
    // Has to come first: config and its face configuration are used below without further null
    // checks.
    if (!engineHasValidFaceConfig(engine, config)) return nullptr;
    const std::shared_ptr<Kyv_FaceUtils_config_t> face = config->getFaceUtilsConfig();
    std::shared_ptr<KyvFaceUtils> utils;
    if (face->instanceType == kInstanceMetadataOnly) {
        utils = std::make_shared<KyvMetadataOnlyFaceUtil>(engine);
    } else if (face->instanceType == kInstanceMetadataPlusOffline) {
        utils = std::make_shared<KyvMetadataPlusOfflineFaceUtils>(engine);
    } else if (face->instanceType == kInstanceOfflineOnly) {
        utils = std::make_shared<KyvOfflineOnlyFaceUtils>(engine);
    }
    if (utils == nullptr) {
        KYV_LOGE("%s: failed to create valid face utilities.", __func__);
        return nullptr;
    }
    // Set before the object is handed out, since the readers choose their vendor tags by platform.
    utils->setVendorTagPlatform(face->vendorTagPlatform);
    return utils;
}

void KyvFaceUtils::setVendorTagPlatform(const std::string& name) {
    if (name == "codeaurora") {
        mPlatform = KYV_FACE_PLATFORM_CODEAURORA;
        KYV_LOGD("%s: Face Utilities Vendor tags set to CODEAURORA.", __func__);
    } else if (name == "quorin") {
        mPlatform = KYV_FACE_PLATFORM_QUORIN;
        KYV_LOGD("%s: Face Utilities Vendor tags set to QUORIN.", __func__);
    } else if (name == "mediatek") {
        mPlatform = KYV_FACE_PLATFORM_MEDIATEK;
        KYV_LOGD("%s: Face Utilities Vendor tags set to MEDIATEK.", __func__);
    } else {
        // Leaves mPlatform as it was, so an unknown name after a known one keeps the earlier
        // platform.
        KYV_LOGD("%s: Face Utilities Vendor tags not set -- Assuming Offline-Only.", __func__);
    }
}

// ---------------------------------------------------------------- producers

bool KyvFaceUtils::resultOfTimestamp(const char* caller, int64_t timestamp,
                                     std::shared_ptr<const KyvCameraMetadata>& result) const {
    // Clears the caller's pointer first, so that a failure cannot leave an older result in it.
    result.reset();
    const std::shared_ptr<KyvFrameHist> hist = mEngine != nullptr ? mEngine->getFrameHist() : nullptr;
    sp<KyvFrameData> frame;
    if (hist == nullptr || !hist->getItemWithTimestamp(timestamp, frame) || frame == nullptr ||
        frame->getData() == nullptr) {
        KYV_LOGD("%s: failed to find valid frame in hist", caller);
        return false;
    }
    // A record without the session camera's result hands the metadata form
    // none, which says so itself.
    const std::shared_ptr<KyvConfig> config = mEngine->getConfig();
    // True with a null result is possible, when the engine has no configuration or the record has
    // no result for the session camera. False means that the frame itself was not found.
    if (config != nullptr) result = frame->getData()->getCaptureResult(config->getSessionCameraId());
    return true;
}

KyvFaceList KyvFaceUtils::getFullFrameFaces(int64_t timestamp) {
    std::shared_ptr<const KyvCameraMetadata> result;
    // A null list means the faces could not be read; an empty list means the read worked and there
    // were none. Callers should keep the two apart.
    if (!resultOfTimestamp(__func__, timestamp, result)) return nullptr;
    return getFullFrameFaces(result);
}

KyvFaceList KyvFaceUtils::getPreviewFrameFaces(int64_t timestamp) {
    std::shared_ptr<const KyvCameraMetadata> result;
    if (!resultOfTimestamp(__func__, timestamp, result)) return nullptr;
    return getPreviewFrameFaces(result);
}

KyvFaceList KyvFaceUtils::getFullFrameFaces(const std::shared_ptr<const KyvCameraMetadata>& metadata) {
    if (metadata == nullptr) {
        KYV_LOGD("%s: received nullptr as argument", __func__);
        return nullptr;
    }
    uint8_t mode = 0;
    // The mode has to be readable, but its value does not stop the read: mode 0 still goes on to
    // the scores, unlike in getAndroidMetadataFaces.
    if (!readFaceDetectMode(*metadata, mode)) {
        KYV_LOGD("%s: failed to retrieve android face detect mode", __func__);
        return nullptr;
    }
    // The tag values are read into this thread's scratch lists, whose storage
    // stays from one call to the next: reading a frame's faces allocates
    // nothing but the list handed out.
    FaceTagScratch& scratch = faceTagScratch();
    std::vector<uint8_t>& scores = scratch.scores;
    if (metadata->getVector(ANDROID_STATISTICS_FACE_SCORES, scores) != KYV_METADATA_OK) return nullptr;
    KyvFaceList faces = FaceListRecycler::instance()->make();
    // With no scores there are no faces, and the empty list is returned before the remaining tags
    // are read.
    if (scores.empty()) return faces;

    // Needed before the reads below, whose return codes are not checked: a tag that is absent
    // shows up as an empty list in the length tests of the loop.
    scratch.clearAllButScores();
    std::vector<int32_t>& rects = scratch.rects;
    std::vector<int32_t>& ids = scratch.ids;
    std::vector<int32_t>& landmarks = scratch.landmarks;
    metadata->getVector(ANDROID_STATISTICS_FACE_RECTANGLES, rects);
    metadata->getVector(ANDROID_STATISTICS_FACE_IDS, ids);
    const bool withLandmarks = mode == kFaceDetectModeFull || mPlatform == KYV_FACE_PLATFORM_MEDIATEK;
    if (withLandmarks) metadata->getVector(ANDROID_STATISTICS_FACE_LANDMARKS, landmarks);

    std::vector<uint8_t>& blinkDetected = scratch.blinkDetected;
    std::vector<uint8_t>& blinkDegrees = scratch.blinkDegrees;
    std::vector<uint8_t>& smileDegrees = scratch.smileDegrees;
    std::vector<uint8_t>& smileScores = scratch.smileScores;
    std::vector<uint8_t>& gazeAngles = scratch.gazeAngles;
    std::vector<int32_t>& directions = scratch.directions;
    switch (mPlatform) {
        case KYV_FACE_PLATFORM_MEDIATEK:
            blinkDegrees = KyvMTKFaceDataParsing::getBlinkDegrees(*metadata);
            smileDegrees = KyvMTKFaceDataParsing::getSmileDegrees(*metadata);
            // Derived from the blink degrees, so it must follow the line that fills them.
            blinkDetected = KyvMTKFaceDataParsing::getBlinkDetected(blinkDegrees);
            break;
        case KYV_FACE_PLATFORM_CODEAURORA:
            metadata->getVector(KYV_VENDOR_TAG_BLINK_DETECTED, blinkDetected);
            metadata->getVector(KYV_VENDOR_TAG_BLINK_DEGREE, blinkDegrees);
            metadata->getVector(KYV_VENDOR_TAG_SMILE_DEGREE, smileDegrees);
            metadata->getVector(KYV_VENDOR_TAG_SMILE_CONFIDENCE, smileScores);
            metadata->getVector(KYV_VENDOR_TAG_GAZE_ANGLE, gazeAngles);
            metadata->getVector(KYV_VENDOR_TAG_GAZE_DIRECTION, directions);
            break;
        case KYV_FACE_PLATFORM_QUORIN:
            metadata->getVector(KYV_VENDOR_TAG_MAKER_BLINK_DETECTED, blinkDetected);
            metadata->getVector(KYV_VENDOR_TAG_MAKER_BLINK_DEGREE, blinkDegrees);
            metadata->getVector(KYV_VENDOR_TAG_MAKER_SMILE_DEGREE, smileDegrees);
            metadata->getVector(KYV_VENDOR_TAG_MAKER_SMILE_CONFIDENCE, smileScores);
            metadata->getVector(KYV_VENDOR_TAG_MAKER_GAZE_ANGLE, gazeAngles);
            metadata->getVector(KYV_VENDOR_TAG_MAKER_GAZE_DIRECTION, directions);
            break;
    }

    // The list arrives empty, so this creates every face anew. A field whose tag is missing or too
    // short keeps its initial value and not one from an earlier frame.
    faces->resize(scores.size());
    for (size_t i = 0; i < scores.size(); ++i) {
        camera_face_t& face = (*faces)[i];
        // Each face needs its four values complete: with 7 values, face 0 passes (4 needed) and
        // face 1 does not (8 needed). The face stays in the list either way.
        if (rects.size() >= 4 * (i + 1)) {
            std::copy_n(&rects[4 * i], 4, face.rect);
        } else {
            KYV_LOGD("%s: Face rects missing", __func__);
        }
        face.score = scores[i];
        if (i < ids.size()) {
            face.id = ids[i];
        } else {
            KYV_LOGD("%s: Face ids missing", __func__);
        }
        if (withLandmarks) {
            // Six values per face, in the order left eye, right eye, mouth, each as x then y; face
            // 1 starts at index 6 and needs at least 12 values.
            if (landmarks.size() >= 6 * (i + 1)) {
                face.left_eye[0] = landmarks[6 * i];
                face.left_eye[1] = landmarks[6 * i + 1];
                face.right_eye[0] = landmarks[6 * i + 2];
                face.right_eye[1] = landmarks[6 * i + 3];
                face.mouth[0] = landmarks[6 * i + 4];
                face.mouth[1] = landmarks[6 * i + 5];
            } else {
                KYV_LOGD("%s: Error face landmarks is invalid", __func__);
            }
        }
        if (i < blinkDetected.size()) face.blink_detected = blinkDetected[i];
        // Blink degrees come in pairs, left then right: face 1 reads entries 2 and 3. A pair cut
        // short is skipped whole.
        if (2 * i + 1 < blinkDegrees.size()) {
            face.leye_blink = blinkDegrees[2 * i];
            face.reye_blink = blinkDegrees[2 * i + 1];
        }
        if (i < smileDegrees.size()) face.smile_degree = smileDegrees[i];
        if (i < smileScores.size()) face.smile_score = smileScores[i];
        // The tag is read as unsigned bytes but the angle is signed, so a byte of 246 becomes -10.
        if (i < gazeAngles.size()) face.gaze_angle = static_cast<int8_t>(gazeAngles[i]);
        // Three values per face. On MediaTek, or with no platform set, nothing fills this list, so
        // the directions keep their initial values.
        if (directions.size() >= 3 * (i + 1)) {
            if (mPlatform == KYV_FACE_PLATFORM_CODEAURORA) {
                face.updown_dir = directions[3 * i];
                face.leftright_dir = directions[3 * i + 1];
                face.roll_dir = directions[3 * i + 2];
            } else if (mPlatform == KYV_FACE_PLATFORM_QUORIN) {
                // On this platform the third value alone is taken over; up-down and left-right
                // keep their initial values.
                face.roll_dir = directions[3 * i + 2];
            }
        }
    }
    return faces;
}

KyvFaceList KyvFaceUtils::getPreviewFrameFaces(const std::shared_ptr<const KyvCameraMetadata>& metadata) {
    // The qualified name picks this class's own reader even if a derived class supplies another.
    // The list is newly handed out, so scaling it below changes nobody else's faces.
    KyvFaceList faces = KyvFaceUtils::getFullFrameFaces(metadata);
    if (faces == nullptr) return nullptr;
    int32_t previewWidth = -1;
    int32_t previewHeight = -1;
    // Without a usable preview size the full-frame list is dropped and null returned, so that full
    // coordinates are never passed on as preview ones.
    if (mEngine == nullptr || !mEngine->getPreviewSize(previewWidth, previewHeight) || previewWidth <= 0 ||
        previewHeight <= 0) {
        KYV_LOGD("%s: preview streaming dimension -1 invalid", __func__);
        return nullptr;
    }
    const std::shared_ptr<KyvConfig> config = mEngine->getConfig();
    const std::shared_ptr<KyvCameraMetadata> characteristics =
            config != nullptr ? config->getCameraCharacteristics(config->getSessionCameraId()) : nullptr;
    Kyv_Rect_t active;
    if (characteristics == nullptr || !characteristics->getRectEntry(ANDROID_SENSOR_INFO_ACTIVE_ARRAY_SIZE, active) ||
        active.width <= 0 || active.height <= 0) {
        KYV_LOGD("%s: bad read of sensor info active array size", __func__);
        return nullptr;
    }
    // The result can be ignored because all four sizes were found above 0. Faces left of or above
    // the preview's part of the frame are removed here, so the list can come back shorter.
    scaleFullFacesToPreview(faces, previewWidth, previewHeight, active.width, active.height);
    return faces;
}

KyvFaceList KyvFaceUtils::getRotatedFullFrameFaces(const sp<KyvPixelFrameData>& frame,
                                                   const std::shared_ptr<const KyvCameraMetadata>& metadata,
                                                   float angle) {
    // Starts from this class's own reader, as the preview form does. Angle 0, a null frame or an
    // empty list returns the faces unturned.
    KyvFaceList faces = KyvFaceUtils::getFullFrameFaces(metadata);
    if (faces != nullptr && !faces->empty() && angle != 0.0f && frame != nullptr) {
        const Kyv_point2D centre{frame->getWidth() / 2, frame->getHeight() / 2};
        KYV_LOGD("%s: rotating face features, angle: %f, center: %s", __func__, static_cast<double>(angle),
                 centre.toString().c_str());
        // Removal is off, so faces turned out of the frame stay and the list keeps its length and
        // order.
        rotateFaceFeatures(faces, angle, centre, false);
    }
    return faces;
}

std::vector<uint8_t> KyvFaceUtils::getQuorinSmileRatings(const std::shared_ptr<const KyvCameraMetadata>& metadata) {
    std::vector<uint8_t> ratings;
    if (metadata == nullptr) return ratings;
    // Serves all three platforms despite its name. Null metadata, an absent tag or no platform set
    // gives an empty list.
    switch (mPlatform) {
        case KYV_FACE_PLATFORM_MEDIATEK:
            return KyvMTKFaceDataParsing::getSmileDegrees(*metadata);
        case KYV_FACE_PLATFORM_CODEAURORA:
            metadata->getVector(KYV_VENDOR_TAG_SMILE_DEGREE, ratings);
            break;
        case KYV_FACE_PLATFORM_QUORIN:
            metadata->getVector(KYV_VENDOR_TAG_MAKER_SMILE_DEGREE, ratings);
            break;
    }
    return ratings;
}

std::vector<int32_t> KyvFaceUtils::getFaceIds(const std::shared_ptr<const KyvCameraMetadata>& metadata) {
    std::vector<int32_t> ids;
    // Null metadata and an absent tag look the same to the caller: an empty list.
    if (metadata != nullptr) metadata->getVector(ANDROID_STATISTICS_FACE_IDS, ids);
    return ids;
}

// This class stores no faces, so a list passed to either add method is simply let go.
void KyvFaceUtils::addPreviewFace(int64_t, KyvFaceList) {}

void KyvFaceUtils::addFullFrameFace(int64_t, KyvFaceList) {}

// Stricter than getFullFrameFaces: it reads Android tags alone, refuses mode 0, and returns null
// instead of an empty list when scores, rectangles or ids are missing or empty.
KyvFaceList KyvFaceUtils::getAndroidMetadataFaces(const std::shared_ptr<const KyvCameraMetadata>& metadata) {
    if (metadata == nullptr) {
        KYV_LOGD("%s: received nullptr metadata as argument", __func__);
        return nullptr;
    }
    uint8_t mode = 0;
    if (!readFaceDetectMode(*metadata, mode)) {
        KYV_LOGD("%s: failed to retrieve android face detect mode", __func__);
        return nullptr;
    }
    if (mode == 0) {
        KYV_LOGD("%s: face detect mode set to 'off' -- android.", __func__);
        return nullptr;
    }
    std::vector<uint8_t> scores;
    std::vector<int32_t> rects;
    std::vector<int32_t> ids;
    std::vector<int32_t> landmarks;
    if (metadata->getVector(ANDROID_STATISTICS_FACE_SCORES, scores) != KYV_METADATA_OK || scores.empty()) {
        KYV_LOGD("%s: failed to retrieve valid face scores", __func__);
        return nullptr;
    }
    if (metadata->getVector(ANDROID_STATISTICS_FACE_RECTANGLES, rects) != KYV_METADATA_OK || rects.empty()) {
        KYV_LOGD("%s: failed to retrieve valid face rects", __func__);
        return nullptr;
    }
    if (metadata->getVector(ANDROID_STATISTICS_FACE_IDS, ids) != KYV_METADATA_OK || ids.empty()) {
        KYV_LOGD("%s: failed to retrieve valid face ids", __func__);
        return nullptr;
    }
    const bool full = mode == kFaceDetectModeFull;
    // Landmarks are required in full mode and not read in the others, where the eye and mouth
    // fields keep their initial values.
    if (full && (metadata->getVector(ANDROID_STATISTICS_FACE_LANDMARKS, landmarks) != KYV_METADATA_OK ||
                 landmarks.empty())) {
        KYV_LOGD("%s: failed to retrieve valid face landmarks", __func__);
        return nullptr;
    }
    // Allocated afresh, not taken from the recycler, and sized by the scores.
    auto faces = std::make_shared<std::vector<camera_face_t>>(scores.size());
    for (size_t i = 0; i < scores.size(); ++i) {
        camera_face_t& face = (*faces)[i];
        face.score = scores[i];
        // The tests above guarantee non-empty lists, not one entry for each score, so every index
        // is still checked.
        if (rects.size() >= 4 * (i + 1)) std::copy_n(&rects[4 * i], 4, face.rect);
        if (i < ids.size()) face.id = ids[i];
        if (full && landmarks.size() >= 6 * (i + 1)) {
            face.left_eye[0] = landmarks[6 * i];
            face.left_eye[1] = landmarks[6 * i + 1];
            face.right_eye[0] = landmarks[6 * i + 2];
            face.right_eye[1] = landmarks[6 * i + 3];
            face.mouth[0] = landmarks[6 * i + 4];
            face.mouth[1] = landmarks[6 * i + 5];
        }
    }
    return faces;
}

// ---------------------------------------------------------------- transformations

bool KyvFaceUtils::scaleFullFacesToPreview(const KyvFaceList& faces, int32_t pw, int32_t ph, int32_t fw,
                                           int32_t fh) {
    if (!sizesAboveZero(__func__, pw, ph, fw, fh)) return false;
    if (faces == nullptr) return true;
    // The preview is treated as the centred part of the full frame with the preview's shape. The
    // smaller ratio is the scale, and the axis with the larger one has a margin cut off at both
    // ends.
    const double rx = static_cast<double>(fw) / pw;
    const double ry = static_cast<double>(fh) / ph;
    if (rx > ry) {
        // For full 4000x2000 and preview 1000x1000 the ratios are 4 and 2, so x moves by -(4000 -
        // 2*1000)/2 = -1000. A face whose left side was below 1000 turns negative and is removed.
        shiftValues(__func__, *faces, -truncate((fw - ry * pw) * 0.5), true);
    } else if (rx < ry) {
        shiftValues(__func__, *faces, -truncate((fh - rx * ph) * 0.5), false);
    }
    // The shift is in full-frame units and so has to come before the scaling. In the same example
    // the factor is 0.5: x 3000 becomes 2000, then 1000. Equal ratios reach this line without a
    // shift or a removal.
    scaleValues(faces, 1.0 / std::min(rx, ry));
    return true;
}

bool KyvFaceUtils::scalePreviewFacesToFull(const KyvFaceList& faces, int32_t pw, int32_t ph, int32_t fw,
                                           int32_t fh) {
    if (!sizesAboveZero(__func__, pw, ph, fw, fh)) return false;
    if (faces == nullptr) return true;
    const double rx = static_cast<double>(fw) / pw;
    const double ry = static_cast<double>(fh) / ph;
    // Reverses scaleFullFacesToPreview, so the order is reversed too: scale first, then add the
    // margin in full-frame units. With full 4000x2000 and preview 1000x1000, x 1000 becomes 2000,
    // then 3000. Faces removed on the way to the preview do not come back.
    scaleValues(faces, std::min(rx, ry));
    if (rx > ry) {
        shiftValues(__func__, *faces, truncate((fw - ry * pw) * 0.5), true);
    } else if (rx < ry) {
        shiftValues(__func__, *faces, truncate((fh - rx * ph) * 0.5), false);
    }
    return true;
}

void KyvFaceUtils::scaleValues(const KyvFaceList& faces, double factor) {
    // A negative factor leaves the faces untouched. Zero is accepted and moves every point to 0.
    if (factor < 0) {
        KYV_LOGD("%s: tried to scale face features by a negative number: %lf", __func__, factor);
        return;
    }
    if (faces == nullptr) return;
    auto scale = [factor](int32_t& value) { value = truncate(value * factor); };
    for (camera_face_t& face : *faces) {
        for (int32_t& value : face.rect) scale(value);
        for (int32_t& value : face.left_eye) scale(value);
        for (int32_t& value : face.right_eye) scale(value);
        for (int32_t& value : face.mouth) scale(value);
    }
}

void KyvFaceUtils::shiftXValues(const KyvFaceList& faces, int32_t dx) {
    // Besides moving the points this can shorten the list, as faces with a negative x side after
    // the move are erased.
    if (faces != nullptr) shiftValues(__func__, *faces, dx, true);
}

void KyvFaceUtils::shiftYValues(const KyvFaceList& faces, int32_t dy) {
    // Faces are judged on y alone here; a negative x side does not remove them.
    if (faces != nullptr) shiftValues(__func__, *faces, dy, false);
}

void KyvFaceUtils::rotateFaceFeatures(const KyvFaceList& faces, float angle, Kyv_point2D centre,
                                      bool removeOffFrame) {
    if (faces == nullptr) return;
    // The angle is given in degrees and turned into radians for sin and cos.
    const float a = static_cast<float>(angle / 180.0 * 3.1415927410125732);
    const float s = std::sin(a);
    const float c = std::cos(a);
    // Image y grows downwards, so dy is taken as centre minus y and subtracted again at the end; a
    // positive angle therefore turns counter-clockwise on screen. With centre (100,100) and 90
    // degrees, the point (150,100) has dx 50 and dy 0 and lands on (100,50). Both offsets are
    // taken before x is overwritten, as the new y needs the old x.
    auto turn = [&](int32_t& x, int32_t& y) {
        const float dx = static_cast<float>(static_cast<int64_t>(x) - centre.x);
        const float dy = static_cast<float>(static_cast<int64_t>(centre.y) - y);
        // The turned offset truncated, then added: a sum beyond int32 is held.
        x = kyvInt32FromDouble(static_cast<double>(centre.x) + kyvInt32FromDouble(c * dx - s * dy));
        y = kyvInt32FromDouble(static_cast<double>(centre.y) - kyvInt32FromDouble(s * dx + c * dy));

    };
    for (camera_face_t& face : *faces) {
        turn(face.left_eye[0], face.left_eye[1]);
        turn(face.right_eye[0], face.right_eye[1]);
        turn(face.mouth[0], face.mouth[1]);
        // The corners come from a capture result: centre and half sides in
        // 64 bits (each is an int32 again), the new corners held at the int32
        // limits.
        int32_t mx = static_cast<int32_t>((static_cast<int64_t>(face.rect[0]) + face.rect[2]) / 2);
        int32_t my = static_cast<int32_t>((static_cast<int64_t>(face.rect[1]) + face.rect[3]) / 2);
        const int64_t halfWidth = (static_cast<int64_t>(face.rect[2]) - face.rect[0]) / 2;
        const int64_t halfHeight = (static_cast<int64_t>(face.rect[3]) - face.rect[1]) / 2;
        // Only the middle of the rectangle turns; its sides stay parallel to the axes and keep
        // their lengths, without width and height changing places. A rectangle 10,20,30,60 has
        // middle (20,40) and half sides 10 and 20, which are put back around the turned middle.
        turn(mx, my);
        face.rect[0] = kyvInt32Saturated(mx - halfWidth);
        face.rect[2] = kyvInt32Saturated(mx + halfWidth);
        face.rect[1] = kyvInt32Saturated(my - halfHeight);
        face.rect[3] = kyvInt32Saturated(my + halfHeight);
    }
    if (removeOffFrame) {
        // The parameter of the same name hides the function, hence the namespace. The two calls
        // check y and then x, so a face negative on either axis goes.
        kyv::removeOffFrame(__func__, *faces, false);
        kyv::removeOffFrame(__func__, *faces, true);
    }
}

void KyvFaceUtils::inferFaceLandmarkPositions(const KyvFaceList& faces, int32_t orientation) {
    if (faces == nullptr) return;
    // The corners come from a capture result: the sides and the points in 64
    // bits, a point held at the int32 limits (only a face with a negative
    // side puts one outside its rectangle).
    auto at = [](int64_t x, int64_t y) { return Kyv_point2D{kyvInt32Saturated(x), kyvInt32Saturated(y)}; };
    for (camera_face_t& face : *faces) {
        const int64_t left = face.rect[0];
        const int64_t top = face.rect[1];
        const int64_t right = face.rect[2];
        const int64_t bottom = face.rect[3];
        const int64_t w = right - left;
        const int64_t h = bottom - top;
        Kyv_point2D leftEye;
        Kyv_point2D rightEye;
        Kyv_point2D mouth;
        // Places the points by fixed fractions of the rectangle, with no look at the image. For
        // 0,0,120,120 and orientation 0 the left eye is at (90,40), the right at (30,40) and the
        // mouth at (60,90); orientation 90 gives (40,30), (40,90) and (90,60).
        switch (orientation) {
            case 0:
                leftEye = at(right - w / 4, top + h / 3);
                rightEye = at(left + w / 4, top + h / 3);
                mouth = at(left + w / 2, bottom - h / 4);
                break;
            case 90:
                leftEye = at(left + w / 3, top + h / 4);
                rightEye = at(left + w / 3, bottom - h / 4);
                mouth = at(right - w / 4, top + h / 2);
                break;
            case 180:
                leftEye = at(left + w / 4, bottom - h / 3);
                rightEye = at(right - w / 4, bottom - h / 3);
                mouth = at(left + w / 2, top + h / 4);
                break;
            case 270:
                leftEye = at(right - w / 3, bottom - h / 4);
                rightEye = at(right - w / 3, top + h / 4);
                mouth = at(left + w / 4, top + h / 2);
                break;
            default:
                KYV_LOGD("%s: bad orientation", __func__);
                // Continues the loop over faces, so the assignments below are skipped and existing
                // landmarks stay. Only the four listed values are accepted: 360 or -90 ends here,
                // logged once per face.
                continue;
        }
        face.left_eye[0] = leftEye.x;
        face.left_eye[1] = leftEye.y;
        face.right_eye[0] = rightEye.x;
        face.right_eye[1] = rightEye.y;
        face.mouth[0] = mouth.x;
        face.mouth[1] = mouth.y;
    }
}

Kyv_faceAggregateRect_t KyvFaceUtils::getAggregateFaceRect(const KyvFaceList& faces) {
    Kyv_faceAggregateRect_t aggregate;
    if (faces == nullptr || faces->empty()) {
        KYV_LOGD("%s: faces was either null or no faces detected.", __func__);
        // No face leaves the aggregate at its initial values, with no separate sign of failure.
        return aggregate;
    }
    // Starting from the first face, not from the initial values, keeps those from entering the
    // minimum and maximum. Faces 10,10,50,50 and 30,5,90,40 give 10,5,90,50, so width 80 and
    // height 45.
    aggregate.left = faces->front().rect[0];
    aggregate.top = faces->front().rect[1];
    aggregate.right = faces->front().rect[2];
    aggregate.bottom = faces->front().rect[3];
    for (const camera_face_t& face : *faces) {
        aggregate.left = std::min(aggregate.left, face.rect[0]);
        aggregate.top = std::min(aggregate.top, face.rect[1]);
        aggregate.right = std::max(aggregate.right, face.rect[2]);
        aggregate.bottom = std::max(aggregate.bottom, face.rect[3]);
    }
    // Held at INT32_MAX for corners from a capture result wider apart.
    aggregate.width = kyvInt32Saturated(static_cast<int64_t>(aggregate.right) - aggregate.left);
    aggregate.height = kyvInt32Saturated(static_cast<int64_t>(aggregate.bottom) - aggregate.top);
    return aggregate;
}

void KyvFaceUtils::dumpFaceInfo(const KyvFaceList& faces) {
    // The flag is tested first, so with face logging off no text is built for any face. Relaxed
    // order is enough because the flag guards no other data.
    if ((gKyvLogDD.load(std::memory_order_relaxed) & KYV_LOGDD_FACE_UTILS) == 0 || faces == nullptr) return;
    KYV_LOGD("%s: Starting dump of faces:", __func__);
    for (const camera_face_t& face : *faces) KYV_LOGD("%s: face info: %s", __func__, face.toString().c_str());
}

}  // namespace kyv
