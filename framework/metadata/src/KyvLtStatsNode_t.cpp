// KyvLtStatsNode_t: building a statistics record from a frame record, and the debug texts of its parts.
#include "KyvLtStatsNode_t.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <memory>

#include "KyvCameraMetadata.h"
#include "KyvCameraTags.h"

namespace kyv {

// Builds a statistics record by copying values out of a frame record, and turns such a record into
// one line of debug text. The constructor takes the frame's own data first, then the camera
// settings from the capture result of the record's camera, and last the downscaled frame. Values
// that cannot be read keep their defaults, so a record is complete in form even when the frame has
// little to give. The text is put together from one helper per part, each adding to a string
// through a shared printf-style function. The strings below are the section markers and format
// names that go with packed records.
const std::string KyvLtStatsNode_t::rawMVCountMarker = "RAW_MOTION_VECTORS_COUNT_MARKER";
const std::string KyvLtStatsNode_t::numRawMVCountMarker = "NUM_RAW_MOTION_VECTORS_COUNT_MARKER";
const std::string KyvLtStatsNode_t::filteredMVCountMarker = "FILTERED_MOTION_VECTORS_COUNT_MARKER";
const std::string KyvLtStatsNode_t::numFilteredMVCountMarker = "NUM_FILTERED_MOTION_VECTORS_COUNT_MARKER";
const std::string KyvLtStatsNode_t::frameDumpMarker = "RAW_FRAME_DUMP_MARKER";
const std::string KyvLtStatsNode_t::binDataStartMaker = "KYV_BIN_DATA_START_MARKER";
const std::string KyvLtStatsNode_t::binDataEndMaker = "KYV_BIN_DATA_END_MARKER";
const std::string KyvLtStatsNode_t::binDataFormatBIN = "bin";
const std::string KyvLtStatsNode_t::binDataFormatJPEG = "jpg";
const std::string KyvLtStatsNode_t::binDataFormatYUV420 = "yuv";
const std::string KyvLtStatsNode_t::binDataFormatNV12 = "nv12";
const std::string KyvLtStatsNode_t::binDataFormatNV21 = "nv21";

// The order here is the column order of the scene arrays in the packed metadata record, so moving
// a key changes that layout.
const int32_t KyvLtStatsNode_t::kSceneClassKeys[kSceneClassCount] = {1, 2, 4, 8, 16, 32, 64, 128, 0x20000};

namespace {

// A single value of the entry, or the caller's default when it is absent or
// of another type (an array entry gives its first value).
template <typename T>
void readValue(const KyvCameraMetadata& metadata, uint32_t tag, T& out) {
    // The lookup writes to a local, so whatever a failed one leaves there does not reach the
    // caller's value.
    T value{};
    const int rc = metadata.get(tag, value);
    if (rc == KYV_METADATA_OK || rc == KYV_METADATA_ARRAY_ENTRY) out = value;
}

// Each field is read on its own and its type selects the type asked of the metadata. One missing
// tag leaves that field at its default and does not stop the rest.
Kyv_ltStatsResult_t readResult(const KyvCameraMetadata& metadata) {
    Kyv_ltStatsResult_t r;
    readValue(metadata, ANDROID_CONTROL_AE_ANTIBANDING_MODE, r.abMode);
    readValue(metadata, ANDROID_CONTROL_AE_LOCK, r.aeLock);
    readValue(metadata, ANDROID_CONTROL_AE_MODE, r.aeMode);
    readValue(metadata, ANDROID_CONTROL_AE_STATE, r.aeState);
    readValue(metadata, ANDROID_CONTROL_AF_MODE, r.afMode);
    readValue(metadata, ANDROID_CONTROL_AF_STATE, r.afState);
    readValue(metadata, ANDROID_CONTROL_AWB_LOCK, r.awbLock);
    readValue(metadata, ANDROID_CONTROL_AWB_MODE, r.awbMode);
    readValue(metadata, ANDROID_CONTROL_AWB_STATE, r.awbState);
    readValue(metadata, ANDROID_EDGE_MODE, r.edgeMode);
    readValue(metadata, ANDROID_FLASH_MODE, r.flashMode);
    readValue(metadata, ANDROID_FLASH_STATE, r.flashState);
    readValue(metadata, ANDROID_LENS_FOCUS_DISTANCE, r.lensFocusDistance);
    std::vector<float> range;
    // The two limits are replaced together or not at all: an entry with a single value leaves both
    // defaults in place.
    if (metadata.getVector(ANDROID_LENS_FOCUS_RANGE, range) == KYV_METADATA_OK && range.size() >= 2) {
        r.lensFocusRange[0] = range[0];
        r.lensFocusRange[1] = range[1];
    }
    readValue(metadata, ANDROID_LENS_STATE, r.lensState);
    readValue(metadata, ANDROID_NOISE_REDUCTION_MODE, r.nrMode);
    readValue(metadata, ANDROID_SENSOR_EXPOSURE_TIME, r.expTime);
    readValue(metadata, ANDROID_SENSOR_FRAME_DURATION, r.frameDuration);
    readValue(metadata, ANDROID_SENSOR_SENSITIVITY, r.sensitivity);
    return r;
}

// The attribute makes the compiler check the arguments against the format, which is parameter 2
// with its values starting at parameter 3. It stands on a separate declaration because GCC does
// not accept it in this place on a definition.
void append(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
void append(std::string& text, const char* format, ...) {
    // One call adds at most 255 characters, as vsnprintf cuts the rest and keeps a byte for the
    // NUL. Long texts are therefore built with several calls, and strings of open length are added
    // with += instead.
    char buffer[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    text += buffer;
}

}  // namespace

KyvLtStatsNode_t::KyvLtStatsNode_t(const std::string& id, const sp<KyvFrameData_t>& frame) : cameraId(id) {
    // A null frame gives a record that has only the camera id, with everything else at its
    // default.
    if (frame == nullptr) return;
    timestamp = frame->mTimestamp.load();
    faceScene = frame->getFaceScene();
    scenes = frame->getScenes();
    derived = frame->getDerivedMetadata();
    orientation = frame->getOrientation();
    location = frame->getLocation();
    // This takes the pointer, not the scores, so a later reader of the record sees the values the
    // analysis holds at that later time.
    analysis = frame->mAnalysisData;
    touch = frame->getTouchEvent();
    swFlash = frame->getSWFlashEvent();
    refocus = frame->getRefocusPos();
    groundTruths = frame->getGroundTruths();
    // The result is looked up for this record's camera only. The shared pointer keeps the metadata
    // alive while it is read, and without a result the settings keep their defaults.
    if (const std::shared_ptr<KyvCameraMetadata> metadata = frame->getCaptureResult(cameraId)) {
        result = readResult(*metadata);
    }
    // The record holds a strong reference to the pixel frame, so its memory stays in use until the
    // record goes or the reference is cleared.
    rawFrame = frame->getDownscaledFrame2();
}

// Without faces the text ends right after the count, as in
// "{zoomValid=1,zoomRatio=2.000,facesValid=1,faces=0}". Each face then adds its own braces inside
// the outer pair.
std::string toString(const derived_metadata& derived) {
    std::string text;
    append(text, "{zoomValid=%d,zoomRatio=%.3f,facesValid=%d,faces=%zu", derived.zoomValid ? 1 : 0,
           static_cast<double>(derived.zoomRatio), derived.previewFacesValid ? 1 : 0, derived.faces.size());
    for (const camera_face_t& face : derived.faces) text += ",{" + face.toString() + "}";
    text += "}";
    return text;
}

std::string toString(const Kyv_orientation_t& orientation) {
    std::string text;
    append(text, "{azimuth=%.2f,pitch=%.2f,roll=%.2f,camera=%d}", static_cast<double>(orientation.azimuth),
           static_cast<double>(orientation.pitch), static_cast<double>(orientation.roll),
           orientation.cameraOrientation);
    return text;
}

std::string toString(const Kyv_TouchEvent_t& touch) {
    std::string text;
    // PRId64 gives the right conversion for int64_t whether the platform defines it as long or
    // long long.
    append(text, "{type=%d,downTs=%" PRId64 ",upTs=%" PRId64 ",duration=%" PRId64 "}", touch.type, touch.touchDownTs,
           touch.touchUpTs, touch.touchDuration);
    return text;
}

std::string toString(const Kyv_SWFlashEvent_t& flash) {
    std::string text;
    append(text, "{enable=%d,ts=%" PRId64 "}", flash.enable, flash.timestamp);
    return text;
}

std::string toString(const Kyv_Refocus_Pos_t& refocus) {
    std::string text;
    append(text, "{valid=%d,x=%d,y=%d,w=%d,h=%d}", refocus.valid, refocus.x, refocus.y, refocus.width,
           refocus.height);
    return text;
}

// The parts follow one another as key=value pairs split by commas, with nested parts in braces.
std::string KyvLtStatsNode_t::toString() const {
    std::string text;
    append(text, "ts=%" PRId64 ",faceScene=%d", timestamp, faceScene ? 1 : 0);
    // The kyv:: prefix is needed: inside the class the member toString hides the free functions of
    // the same name.
    text += ",derived=" + kyv::toString(derived);
    text += ",orientation=" + kyv::toString(orientation);
    text += ",location=" + location.toString();
    // A record without an analysis prints empty braces, so the key is still there.
    text += ",analysis=" + (analysis != nullptr ? analysis->toString() : std::string("{}"));
    text += ",touch=" + kyv::toString(touch);
    text += ",sw-flash=" + kyv::toString(swFlash);
    text += ",refocus=" + kyv::toString(refocus);
    text += ",groundTruth=";
    // The comma goes before each label but the first, so "a" and "b" give "a,b" and an empty list
    // gives nothing after the equals sign.
    for (size_t i = 0; i < groundTruths.size(); ++i) text += (i == 0 ? "" : ",") + groundTruths[i];
    const Kyv_ltStatsResult_t& r = result;
    append(text,
           ",ab-mode=%u,ae-lock=%u,ae-mode=%u,ae-state=%u,af-mode=%u,af-state=%u,awb-lock=%u,awb-mode=%u,"
           "awb-state=%u,edge-mode=%u,flash-mode=%u,flash-state=%u",
           r.abMode, r.aeLock, r.aeMode, r.aeState, r.afMode, r.afState, r.awbLock, r.awbMode, r.awbState,
           r.edgeMode, r.flashMode, r.flashState);
    // The settings are split over two calls to keep each part within the 256-byte buffer of
    // append.
    append(text,
           ",lens-focus-distance=%.3f,lens-focus-range=%.3f/%.3f,lens-state=%u,nr-mode=%u,sens-exp-time=%" PRId64
           ",sens-frame-duration=%" PRId64 ",sens-sensitivity=%d",
           static_cast<double>(r.lensFocusDistance), static_cast<double>(r.lensFocusRange[0]),
           static_cast<double>(r.lensFocusRange[1]), r.lensState, r.nrMode, r.expTime, r.frameDuration,
           r.sensitivity);
    return text;
}

}  // namespace kyv
