// KyvSimulatedHost: the recorded host services and the simulated camera.
#include "KyvSimulatedHost.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "KyvAuxiliaryDataBase.h"
#include "KyvCameraTags.h"
#include "KyvEngine.h"
#include "KyvExposureModel.h"
#include "KyvFaceFinder.h"
#include "KyvFocusScene.h"
#include "KyvJpegVendorData.h"
#include "KyvUtils.h"
#include "KyvPreviewHandlerThread.h"
#include "KyvProperties.h"
#include "KyvStatus.h"
#include "KyvSimulatedEyes.h"
#include "KyvTime.h"
#include "KyvVendorData.h"
#include "KyvVendorDataReader.h"
#include "sys/system_properties.h"

// Plays the camera and the host services for an engine. playInstant renders a preview and a full
// frame, pairs them with request and result metadata and hands them over; the engine's calls back
// are recorded and steer what comes next. Full-frame requests wait in a queue under mLock until a
// later instant takes them, while reprocess requests are matched with buffers queued back earlier
// and answered on a thread of their own under mReprocessLock. openSession must store the engine
// before those answers can reach it, and closeSession clears it. record takes mLock itself, so a
// caller must not hold it.
#define LOG_TAG "KyvSimulatedHost"
#include "KyvLog.h"

namespace kyv {

namespace {

// Appends value, first letting the oldest entry go when most are kept: the
// storage, reserved for most entries, is never made again.
template <typename T>
void keepNewest(std::vector<T>& kept, T value, size_t most) {
    // The limit must be at least 1: with 0 an empty vector would reach erase(begin()). Erasing the
    // front moves the remaining entries down one place, so the vector stays in arrival order at a
    // cost that grows with its size.
    if (kept.size() >= most) kept.erase(kept.begin());
    kept.push_back(std::move(value));
}

// The platform tags have to stay distinct, because the table built in the constructor maps vendor
// ids to them and two ids on one value could no longer be told apart in the metadata.
constexpr uint32_t kLuxPlatformTag = 0x80000100u;
constexpr uint32_t kSensorNamePlatformTag = 0x80000200u;
constexpr uint32_t kIso100GainPlatformTag = 0x80000300u;
constexpr uint32_t kUnitGainIsoPlatformTag = 0x80000400u;
// The ISO limits serve twice: makeOwnCharacteristics reports them as the sensor's range and
// appliedExposure clamps manual values to them, so a change here moves both together.
constexpr int32_t kMinIso = 50;
constexpr int32_t kMaxIso = 3200;
// The boost is in percent: 100 leaves the gain as it is, and 800 multiplies it by eight, since
// playInstant divides it by 100.
constexpr int32_t kMinBoost = 100;
constexpr int32_t kMaxBoost = 800;
// Manual exposure times are held between 0.1 ms and 1 s. As with the ISO, the same limits are
// reported in the characteristics.
constexpr int64_t kMinExposureNs = 100000;
constexpr int64_t kMaxExposureNs = 1000000000;
// The auto exposure lengthens the time up to this value, about 33.3 ms, and reaches the rest of
// the needed exposure by gain. It is a double so that std::min in appliedExposure can take it
// together with the computed total.
constexpr double kMaxAutoExposureNs = 33333333.0;
// Platform tags of the ZSL-crop and zoom-region vendor tags.
constexpr uint32_t kZslCropLevelPlatformTag = 0x80000700u;
constexpr uint32_t kZslCropEnablePlatformTag = 0x80000701u;
constexpr uint32_t kSnapshotCropPlatformTag = 0x80000702u;
constexpr uint32_t kActiveArrayRegionPlatformTag = 0x80000703u;
constexpr uint8_t kZslCropLevelFull = 2;
// Platform tags of the ISP post-processing (CPP) tables the camera offers.
constexpr uint32_t kCppCapabilityPlatformTag = 0x80000800u;
constexpr uint32_t kCppSupportPlatformTag = 0x80000801u;
// Each table name followed by its id and a comma, as the device lists them:
// the stabiliser's (two versions) and ClearSight's sharpening and noise
// reduction overrides name these tables.
constexpr const char kCppCapability[] = "mPS-V04:4,mPS-V05:5,qCS-V01:1,";
// The amplitude of the hand shake in full-frame pixels. subPixelShiftOf multiplies a sine and a
// cosine by it, so a frame moves by at most 1.5 pixels along either axis.
constexpr double kMaxShakePixels = 1.5;
// Platform tags of the vendor tags the camera writes only when an option
// names them (this base + the vendor id).
constexpr uint32_t kOverrideVendorPlatformTagBase = 0x80001000u;
// Platform tags of the codeaurora face vendor tags (vendor ids 6 .. 11).
constexpr uint32_t kFaceVendorPlatformTagBase = 0x80000500u;
constexpr uint8_t kFaceDetectModeFull = 2;
constexpr uint8_t kAeStateLocked = 3;
constexpr uint8_t kAfStateFocusedLocked = 4;
constexpr int32_t kStreamFormatNv12 = 35;
constexpr uint8_t kTimestampSourceRealtime = 1;  // boot time
constexpr uint8_t kAeModeOff = 0;
constexpr uint8_t kAeModeOn = 1;
constexpr uint8_t kAfModeOff = 0;
constexpr uint8_t kAfModeContinuousPicture = 4;
constexpr uint8_t kEdgeModeFast = 1;
constexpr uint8_t kNoiseReductionModeFast = 1;
constexpr uint8_t kLensStationary = 0;
constexpr uint8_t kLensMoving = 1;

// The camera modes a capture with settings runs with: what it sets, else the
// streaming defaults.
struct CaptureModes {
    uint8_t aeMode;
    uint8_t afMode;
    uint8_t edgeMode;
    uint8_t noiseReductionMode;
};

// A capture with the focus off at a set distance (diopters).
bool focusedAtDistance(const Kyv_CaptureRequest_t& settings) {
    // The mode must be set to off explicitly. A distance sent while the mode is unset or automatic
    // does not blur the picture and is left out of the result, although makeRequestMetadata still
    // writes it into the request.
    return settings.afModeSet != 0 && settings.afMode == kAfModeOff && settings.focusDistanceSet != 0;
}

// A value is read only when its own Set flag is on, so what an unset field holds does not matter.
// An unset AE mode counts as on, which is why appliedExposure ignores manual times and gains in a
// request that does not turn AE off.
CaptureModes modesOf(const Kyv_CaptureRequest_t& settings) {
    return CaptureModes{settings.aeModeSet != 0 ? settings.aeMode : kAeModeOn,
                        settings.afModeSet != 0 ? settings.afMode : kAfModeContinuousPicture,
                        settings.edgeModeSet != 0 ? settings.edgeMode : kEdgeModeFast,
                        settings.noiseReductionModeSet != 0 ? settings.noiseReductionMode : kNoiseReductionModeFast};
}

// Shared by the request and the result metadata, so both report the same four modes for one frame.
void writeModes(KyvCameraMetadata& meta, const CaptureModes& modes) {
    meta.update<uint8_t>(ANDROID_CONTROL_AE_MODE, {modes.aeMode});
    meta.update<uint8_t>(ANDROID_CONTROL_AF_MODE, {modes.afMode});
    meta.update<uint8_t>(ANDROID_EDGE_MODE, {modes.edgeMode});
    meta.update<uint8_t>(ANDROID_NOISE_REDUCTION_MODE, {modes.noiseReductionMode});
}

// Keeps letters, digits, '-' and '_' of a caller's text for a file name.
std::string fileSafe(const std::string& text) {
    std::string out;
    for (char c : text) {
        // Dots and slashes are dropped along with other characters, so the text can neither add a
        // folder to the path nor an extension of its own: "../my pic" becomes "mypic".
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '_';
        if (keep) out.push_back(c);
        // Tested after the append, so the name ends at exactly 32 kept characters; dropped
        // characters do not count towards the limit.
        if (out.size() >= 32) break;
    }
    // A text with no character to keep, an empty one included, still gives a usable name part.
    return out.empty() ? std::string("data") : out;
}

// One plane of a frame seen shifted by (dx, dy) of its own pixels:
// out(x, y) = in(x + dx, y + dy), bilinear, edges clamped. interleave is 2
// for the NV12 chroma plane (U and V shift alike).
void shiftPlane(uint8_t* plane, int32_t stride, int32_t columns, int32_t rows, int32_t interleave, double dx,
                double dy) {
    // The plane is rewritten in place, so the pixels are read from a copy; otherwise rows and
    // columns already shifted would feed the ones after them. The copy spans stride times rows, so
    // the plane must be readable to the end of its last row's stride.
    const std::vector<uint8_t> source(plane, plane + static_cast<size_t>(stride) * rows);
    // floor, not a cast, keeps the fractions in 0..1 for negative shifts too. For dx = -0.75, ix
    // is -1 and fx is 0.25: output pixel 10 mixes 0.75 of pixel 9 with 0.25 of pixel 10, which is
    // the picture at 9.25.
    const int32_t ix = static_cast<int32_t>(std::floor(dx));
    const int32_t iy = static_cast<int32_t>(std::floor(dy));
    const double fx = dx - ix;
    const double fy = dy - iy;
    for (int32_t y = 0; y < rows; ++y) {
        // Rows past the edge repeat the border row, so a shifted frame shows no gap. The columns
        // below are held the same way.
        const int32_t y0 = std::clamp(y + iy, 0, rows - 1);
        const int32_t y1 = std::clamp(y + iy + 1, 0, rows - 1);
        const uint8_t* r0 = source.data() + static_cast<size_t>(y0) * stride;
        const uint8_t* r1 = source.data() + static_cast<size_t>(y1) * stride;
        uint8_t* out = plane + static_cast<size_t>(y) * stride;
        for (int32_t x = 0; x < columns; ++x) {
            const int32_t x0 = std::clamp(x + ix, 0, columns - 1);
            const int32_t x1 = std::clamp(x + ix + 1, 0, columns - 1);
            // Columns count pixels, not bytes. With interleave 2, column x begins at byte 2x and k
            // picks U or V, so the two components are not mixed with each other.
            for (int32_t k = 0; k < interleave; ++k) {
                const double top = r0[x0 * interleave + k] * (1.0 - fx) + r0[x1 * interleave + k] * fx;
                const double bottom = r1[x0 * interleave + k] * (1.0 - fx) + r1[x1 * interleave + k] * fx;
                // The four weights add up to 1, so the rounded mean stays within 0..255 and the
                // cast loses nothing.
                out[x * interleave + k] = static_cast<uint8_t>(std::lround(top * (1.0 - fy) + bottom * fy));
            }
        }
    }
}

// Returns an empty string when no directory can be made. The constructor then skips what needs
// one, and isValid reports the host as unusable.
std::string makePrivateDir() {
    std::error_code error;
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) base = "/tmp";
    std::string pattern = (base / "kyv-host-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    // mkdtemp writes the chosen name over the six X characters, so it needs a writable,
    // NUL-terminated buffer rather than the string itself.
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) return {};
    return std::string(buffer.data());
}

// The property that names the folder of the engine's debug dumps (a phone's
// vendor folder when unset).
constexpr const char* kDumpDirProperty = "debug.kyv.dump.dir";

// With Options::smile, the face smiles from this frame on.
constexpr int64_t kSmileFromFrame = 30;

// The largest face the project's face finder sees in the source's picture
// at width x height, with its eyes when both are found (the landmarks stay
// 0 otherwise). False when it sees none or cannot run (one log line).
bool findPictureFace(const KyvFrameSource& source, int32_t width, int32_t height, camera_face_t& face) {
    // The luma pointer below points into this frame, so the frame has to stay in scope until both
    // searches are done.
    const sp<KyvPixelFrameData> still = source.renderStill(width, height);
    if (still == nullptr) return false;
    const uint8_t* luma = static_cast<const uint8_t*>(still->getLumaBuffer()->getData());
    const int32_t stride = still->getStride();
    KyvFaceFinder finder;
    // A cascade that cannot be loaded is not an error for the host: the picture then counts as one
    // without a face, and capture results report none.
    if (finder.loadDefault() != KYV_OK) {
        KYV_LOGW("%s: no face cascade; the picture's capture results report no face", __func__);
        return false;
    }
    std::vector<Kyv_Rect_t> faces;
    if (finder.find(luma, stride, width, height, 1, &faces) != KYV_OK || faces.empty()) {
        KYV_LOGI("%s: no face in the picture; its capture results report none", __func__);
        return false;
    }
    // The first box is used alone; the boxes after it are ignored even when the picture holds more
    // faces.
    const Kyv_Rect_t& box = faces.front();
    face.rect[0] = box.left;
    face.rect[1] = box.top;
    face.rect[2] = box.right;
    face.rect[3] = box.bottom;
    std::vector<Kyv_Rect_t> eyes;
    // Exactly two eyes are needed, since one alone could not be given to a side. In other cases
    // the landmarks stay as they were, and faceOf then keeps the eye places boxFace derives from
    // the box.
    if (finder.loadEyesDefault() == KYV_OK && finder.findEyes(luma, stride, width, height, box, &eyes) == KYV_OK &&
        eyes.size() == 2) {
        // Seen from the camera: the subject's right eye on the picture's left.
        face.right_eye[0] = (eyes[0].left + eyes[0].right) / 2;
        face.right_eye[1] = (eyes[0].top + eyes[0].bottom) / 2;
        face.left_eye[0] = (eyes[1].left + eyes[1].right) / 2;
        face.left_eye[1] = (eyes[1].top + eyes[1].bottom) / 2;
    }
    KYV_LOGI("%s: face %d,%d,%d,%d, eyes %zu", __func__, box.left, box.top, box.right, box.bottom, eyes.size());
    return true;
}

}  // namespace

// The initialisers after mOptions read it, so it must stay declared before them in the class:
// members are initialised in the order of their declaration, whatever the order of this list.
KyvSimulatedHost::KyvSimulatedHost(Options options)
    : mOptions(std::move(options)),
      mSource(mOptions.jpegPath.empty() ? std::make_unique<KyvFrameSource>()
                                        : std::make_unique<KyvFrameSource>(mOptions.jpegPath)),
      mStereo(makeStereoSource(mOptions)),
      mPreviewPool(mOptions.previewWidth, mOptions.previewHeight),
      mAltPreviewPool(mOptions.previewWidth, mOptions.previewHeight),
      mWorkDir(makePrivateDir()) {
    mCalls.reserve(kKeptCalls);
    mSceneModes.reserve(kKeptCalls);
    mSceneProperties.reserve(kKeptCalls);
    // The table is filled through this pointer and stored in mVendorTags once it is complete. The
    // metadata made later refer to that table, so entries belong here, before the hand-over.
    auto table = std::make_shared<KyvVendorTagTable>();
    addStereoVendorTags(*table);
    (*table)[KYV_VENDOR_TAG_LUX] = kLuxPlatformTag;
    (*table)[KYV_VENDOR_TAG_SENSOR_NAME] = kSensorNamePlatformTag;
    (*table)[KYV_VENDOR_TAG_ISO100_GAIN] = kIso100GainPlatformTag;
    (*table)[KYV_VENDOR_TAG_UNIT_GAIN_ISO] = kUnitGainIsoPlatformTag;
    // The loop relies on the face tags having consecutive ids. An id's platform tag is the base
    // plus the id, so id 6 gets 0x80000506 and id 11 gets 0x8000050B.
    for (int32_t id = KYV_VENDOR_TAG_BLINK_DETECTED; id <= KYV_VENDOR_TAG_GAZE_DIRECTION; ++id) {
        (*table)[id] = kFaceVendorPlatformTagBase + static_cast<uint32_t>(id);
    }
    (*table)[KYV_VENDOR_TAG_ZSL_CROP_SUPPORTED_LEVEL] = kZslCropLevelPlatformTag;
    (*table)[KYV_VENDOR_TAG_ZSL_CROP_ENABLE] = kZslCropEnablePlatformTag;
    (*table)[KYV_VENDOR_TAG_SNAPSHOT_CROP_REGION] = kSnapshotCropPlatformTag;
    (*table)[KYV_VENDOR_TAG_ACTIVE_ARRAY_REGION] = kActiveArrayRegionPlatformTag;
    (*table)[KYV_VENDOR_TAG_CPP_CAPABILITY] = kCppCapabilityPlatformTag;
    (*table)[KYV_VENDOR_TAG_CPP_SUPPORT] = kCppSupportPlatformTag;
    // A vendor tag the camera does not write gets a platform tag once an
    // option names it.
    for (const auto* values : {&mOptions.resultValues, &mOptions.characteristicValues}) {
        for (const KyvMetadataOverride& value : *values) {
            // The count check keeps the tags entered above and makes an id named twice, or in both
            // lists, harmless: the second finds the entry of the first. Vendor id 40, if not yet
            // known, would get 0x80001028.
            if (value.vendor && table->count(value.vendorId) == 0) {
                (*table)[value.vendorId] = kOverrideVendorPlatformTagBase + static_cast<uint32_t>(value.vendorId);
            }
        }
    }
    mVendorTags = std::move(table);
    // Another scene text, the empty one included, leaves the source's own scene in place. setScene
    // also gets the preview width.
    if (mOptions.scene == "static" || mOptions.scene == "moving") {
        mSource->setScene(mOptions.scene == "static" ? KyvFrameSource::Scene::kStatic : KyvFrameSource::Scene::kMoving,
                          mOptions.previewWidth);
    }
    // Construction goes on without a directory. The later steps test mWorkDir again, and isValid
    // is where a caller learns of it.
    if (mWorkDir.empty()) KYV_LOGE("%s: private directory could not be made", __func__);
    std::error_code error;
    if (!mWorkDir.empty()) std::filesystem::create_directories(mWorkDir + "/cache", error);
    // The engine's debug dumps (the frame dumps a document switches on) go
    // below the host's own folder, unless the environment names a folder.
    if (!mWorkDir.empty() && KyvProperties::get(kDumpDirProperty).empty()) {
        // The path is kept in mDumpDir only once the property was set, so that the destructor can
        // tell a value of this host's from one set elsewhere.
        const std::string dumps = mWorkDir + "/dumps";
        std::filesystem::create_directories(dumps, error);
        if (__system_property_set(kDumpDirProperty, dumps.c_str()) == 0) {
            mDumpDir = dumps;
        } else {
            KYV_LOGE("%s: %s %s is too long for a property", __func__, kDumpDirProperty, dumps.c_str());
        }
    }
    if (mOptions.bgService && !mWorkDir.empty()) mBgService = std::make_unique<KyvSimulatedBgService>(mWorkDir);
    // A face of the picture's own, unless a face box or the textured square
    // of a scene holds it.
    if (!mOptions.jpegPath.empty() && mSource->isValid() && (mOptions.stereo.empty() || monoOverPicture()) &&
        mOptions.scene.empty() && (mOptions.face.width <= 0 || mOptions.face.height <= 0)) {
        // Searched and found are kept apart: hasFace is false only when a search ran and found
        // nothing. With a face box, a scene or no picture there is no search, and results carry
        // the face that faceOf works out.
        mPictureFaceSearched = true;
        mPictureFaceFound = findPictureFace(*mSource, mOptions.fullWidth, mOptions.fullHeight, mPictureFace);
    }
}

// The order matters. The stream thread is stopped first so that no further instant reaches the
// engine, then the background service and the reprocess thread end, and the work directory goes
// last because the reprocess thread writes its JPEG files there.
KyvSimulatedHost::~KyvSimulatedHost() {
    stopStreaming();
    mBgService.reset();
    std::thread reprocess;
    {
        std::lock_guard<std::mutex> lock(mReprocessLock);
        // Set under the lock together with the swap, so onReprocessRequest can no longer start a
        // thread after this point. Jobs still queued are left unanswered, since the loop tests the
        // stop flag before it takes one.
        mReprocessStop = true;
        std::swap(reprocess, mReprocessThread);
    }
    mReprocessCondition.notify_all();
    // Joined after the lock is released: the loop has to take mReprocessLock again to see the stop
    // flag and return.
    if (reprocess.joinable()) reprocess.join();
    // The property is cleared only while it still names this host's folder. A value set by someone
    // else in the meantime stays.
    if (!mDumpDir.empty() && KyvProperties::get(kDumpDirProperty) == mDumpDir) {
        android::forgetSystemProperty(kDumpDirProperty);
    }
    if (!mWorkDir.empty()) {
        std::error_code error;
        std::filesystem::remove_all(mWorkDir, error);
    }
}

bool KyvSimulatedHost::isValid() const {
    // A second camera counts only if the options ask for one: the host is valid without mStereo as
    // long as the stereo option is empty.
    return mSource->isValid() && !mWorkDir.empty() && (mOptions.stereo.empty() || mStereo != nullptr);
}

const std::string& KyvSimulatedHost::pictureError() const {
    return mSource->error();
}

bool KyvSimulatedHost::hasFace() const {
    // True also when no search was made, because faceOf then has a face box, a scene square or its
    // moving square to report.
    return !mPictureFaceSearched || mPictureFaceFound;
}

std::shared_ptr<KyvCameraMetadata> KyvSimulatedHost::makeCharacteristics() const {
    return makeCharacteristics(mOptions.cameraId);
}

// Builds the camera's own values, without those named by the options, so that overrideErrors can
// apply the options itself and collect what does not fit.
std::shared_ptr<KyvCameraMetadata> KyvSimulatedHost::makeOwnCharacteristics(const std::string& cameraId) const {
    auto meta = std::make_shared<KyvCameraMetadata>();
    meta->setVendorTagTable(mVendorTags);
    // The sensor name is a byte array, so its ending NUL has to be listed. The capability table
    // below gets its NUL through std::end, which takes in the terminator of the literal.
    meta->update<uint8_t>(KYV_VENDOR_TAG_SENSOR_NAME, {'m', 'a', 'i', 'n', '\0'});
    meta->update<int32_t>(ANDROID_SENSOR_INFO_ACTIVE_ARRAY_SIZE, {0, 0, mOptions.fullWidth, mOptions.fullHeight});
    meta->update<int32_t>(ANDROID_SENSOR_INFO_SENSITIVITY_RANGE, {kMinIso, kMaxIso});
    meta->update<int64_t>(ANDROID_SENSOR_INFO_EXPOSURE_TIME_RANGE, {kMinExposureNs, kMaxExposureNs});
    meta->update<int32_t>(ANDROID_CONTROL_POST_RAW_SENSITIVITY_BOOST_RANGE, {kMinBoost, kMaxBoost});
    meta->update<int32_t>(KYV_VENDOR_TAG_UNIT_GAIN_ISO, {KyvExposureModel::kUnitGainIso});
    meta->update<int32_t>(ANDROID_STATISTICS_INFO_MAX_FACE_COUNT, {10});
    meta->update<uint8_t>(ANDROID_SENSOR_INFO_TIMESTAMP_SOURCE, {kTimestampSourceRealtime});
    meta->update<uint8_t>(KYV_VENDOR_TAG_ZSL_CROP_SUPPORTED_LEVEL, {kZslCropLevelFull});
    meta->update<uint8_t>(KYV_VENDOR_TAG_CPP_CAPABILITY,
                          std::vector<uint8_t>(std::begin(kCppCapability), std::end(kCppCapability)));
    meta->update<uint8_t>(KYV_VENDOR_TAG_CPP_SUPPORT, {1});
    if (mStereo != nullptr) addStereoCharacteristics(*meta, cameraId);
    return meta;
}

// Meant to run last, after the stereo entries where there are some, so that an option's value
// replaces what the camera wrote. The lines applyAll returns are dropped here; overrideErrors
// gathers the same ones for the user.
void KyvSimulatedHost::applyResultValues(KyvCameraMetadata& result) const {
    KyvMetadataOverride::applyAll(mOptions.resultValues, result);
}

// A dry run of the options: they are applied to a result and to characteristics made just for
// this, and the messages are collected with the name of the option in front. Nothing reaches the
// engine, and the host's state stays as it is.
std::vector<std::string> KyvSimulatedHost::overrideErrors() const {
    std::vector<std::string> errors;
    const auto add = [&errors](const char* option, const std::vector<std::string>& found) {
        for (const std::string& line : found) errors.push_back(std::string(option) + " " + line);
    };
    // A streamed frame's result, the face's entries in it, as the engine
    // gets it (a stereo host's second camera adds its lens entries).
    const std::shared_ptr<KyvCameraMetadata> result = makeCaptureResult(0, 1, -1);
    if (mStereo != nullptr) addStereoEntries(*result, kAltCameraId);
    add("--result", KyvMetadataOverride::applyAll(mOptions.resultValues, *result));
    const std::shared_ptr<KyvCameraMetadata> characteristics = makeOwnCharacteristics(mOptions.cameraId);
    add("--characteristic", KyvMetadataOverride::applyAll(mOptions.characteristicValues, *characteristics));
    // Calibration values change the second camera's calibration text, so without that camera the
    // option as a whole is one error. With it, each key that matches no line gets an error of its
    // own.
    if (!mOptions.calibrationValues.empty() && mStereo == nullptr) {
        errors.push_back("--calibration: only with a second camera (--stereo or --mono)");
    } else if (!mOptions.calibrationValues.empty()) {
        std::vector<std::string> missing;
        KyvCalibrationOverride::applyAll(mOptions.calibrationValues, stereoCalibrationText(), missing);
        for (const std::string& key : missing) errors.push_back("--calibration " + key + ": no such calibration line");
    }
    return errors;
}

std::string KyvSimulatedHost::sensorInfoJson() {
    return R"({"SensorInfo":{"sensorIds":["0","1"],"sensorNames":["main0","tele0"]}})";
}

// The mono option changes the name of the second sensor only; the ids stay 0 and 1.
std::string KyvSimulatedHost::sensorInfo() const {
    if (!mOptions.mono) return sensorInfoJson();
    return R"({"SensorInfo":{"sensorIds":["0","1"],"sensorNames":["main0","mono0"]}})";
}

// ---------------------------------------------------------------- camera

std::pair<int, int> KyvSimulatedHost::openSession(KyvEngine* engine) {
    // Stored before the streams open, since answerForFramework reads the pointer on the reprocess
    // thread and answers KYV_ERR_NOT_STARTED while it is null.
    mEngine.store(engine);
    int open = engine->streamOpen(0, mOptions.cameraId, mOptions.fullWidth, mOptions.fullHeight,
                                  mOptions.fullFrameBuffers, 3, KYV_STREAM_TYPE_COLOR, kStreamFormatNv12,
                                  KYV_STREAM_MODE_ZSL);
    // The second camera's streams are opened only after the first one succeeded, so the status
    // reported is that of the first failure.
    if (mStereo != nullptr && open == KYV_OK) open = openStereoSession(engine);
    sp<KyvPreviewHandlerThread> preview = engine->getPreviewHandlerThread();
    if (preview == nullptr) return {open, KYV_ERR_NOT_STARTED};
    int previewInit =
            preview->PreviewInit(mOptions.previewWidth, mOptions.previewHeight, 0, KYV_PREVIEW_CHANNEL_1, true);
    if (mStereo != nullptr) {
        // The second camera's preview: the engine pairs it with the key
        // preview of the same instant (the dual-camera preview algorithms
        // take it as their alternate input); the app shows only the key one.
        const int altInit =
                preview->PreviewInit(mOptions.previewWidth, mOptions.previewHeight, 0, KYV_PREVIEW_CHANNEL_2, false);
        // The key channel's error wins; the second channel's status shows only when the first was
        // opened.
        if (previewInit == KYV_OK) previewInit = altInit;
    }
    return {open, previewInit};
}

std::pair<int, int> KyvSimulatedHost::closeSession(KyvEngine* engine) {
    // The framework answers end with the session.
    waitForReprocessIdle();
    // Cleared only after the wait above, so the queued framework answers still find their engine.
    // One that starts later reads null and is recorded as not started.
    mEngine.store(nullptr);
    sp<KyvPreviewHandlerThread> preview = engine->getPreviewHandlerThread();
    int previewDeinit = KYV_ERR_NOT_STARTED;
    if (preview != nullptr) {
        // The second channel goes before the key one, the reverse of openSession. Without a second
        // camera this counts as KYV_OK, so that the key channel's status is what is returned.
        previewDeinit = mStereo != nullptr ? preview->PreviewDeinit(KYV_PREVIEW_CHANNEL_2) : KYV_OK;
        const int keyDeinit = preview->PreviewDeinit(KYV_PREVIEW_CHANNEL_1);
        if (previewDeinit == KYV_OK) previewDeinit = keyDeinit;
    }
    // The auxiliary stream's status is not reported: the pair returned covers the previews and the
    // colour stream.
    if (mStereo != nullptr) engine->streamClose(1, kAltCameraId, KYV_STREAM_TYPE_AUX);
    const int close = engine->streamClose(0, mOptions.cameraId, KYV_STREAM_TYPE_COLOR);
    return {previewDeinit, close};
}

// Joins bits 16 to 30 of the job id with the low 16 bits of the instance: job id 0x00120000 and
// instance 3 give 0x00120003. Bit 31 is masked off, so a tag is never negative and cannot be
// mistaken for the -1 that stands for no identifier. The job id's low 16 bits are lost.
int32_t KyvSimulatedHost::requestTagOf(const KyvInstanceIdentifierBase* identifier) {
    if (identifier == nullptr) return -1;
    return static_cast<int32_t>((static_cast<uint32_t>(identifier->getJobId()) & 0x7FFF0000u) |
                                (static_cast<uint32_t>(identifier->getInstance()) & 0xFFFFu));
}

// Builds the result from the frame number and the settings rather than from stored camera state,
// so the same arguments give the same exposure, crop and face boxes. Only the face and blink
// switches are read live. Streamed frames, framework reprocesses and the check of the options all
// go through here.
std::shared_ptr<KyvCameraMetadata> KyvSimulatedHost::makeCaptureResult(int64_t timestamp, int64_t frameNumber,
                                                                int32_t tag,
                                                                const Kyv_CaptureRequest_t& settings) const {
    auto meta = std::make_shared<KyvCameraMetadata>();
    meta->setVendorTagTable(mVendorTags);
    meta->setRequestTag(tag);
    // The first ten frames report a camera still searching, with a moving lens; from frame 11 on
    // it has converged. The frame number alone decides, so a change of the settings does not start
    // the search again.
    const bool settled = frameNumber > 10;
    const CaptureModes modes = modesOf(settings);
    // The values reported are those after clamping, the same ones playInstant renders with, and
    // not the raw request. An ISO asked above the range shows up as 3200.
    const Applied applied = appliedExposure(settings, frameNumber);
    meta->update<int64_t>(ANDROID_SENSOR_TIMESTAMP, {timestamp});
    meta->update<int64_t>(ANDROID_SYNC_FRAME_NUMBER, {frameNumber});
    meta->update<int64_t>(ANDROID_SENSOR_EXPOSURE_TIME, {applied.exposureTime});
    meta->update<int64_t>(ANDROID_SENSOR_FRAME_DURATION, {mOptions.frameIntervalNs});
    meta->update<int32_t>(ANDROID_SENSOR_SENSITIVITY, {applied.sensitivity});
    meta->update<int32_t>(ANDROID_CONTROL_POST_RAW_SENSITIVITY_BOOST, {applied.boost});
    meta->update<float>(KYV_VENDOR_TAG_ISO100_GAIN, {100.0f / static_cast<float>(KyvExposureModel::kUnitGainIso)});
    writeModes(*meta, modes);
    meta->update<uint8_t>(ANDROID_LENS_STATE, {settled ? kLensStationary : kLensMoving});
    // The crop the frame was taken with, as a camera reports it: the one
    // asked, else the app's zoom (the whole active array unzoomed).
    const Kyv_Rect_t scalerCrop = settings.cropRegionSet != 0 ? settings.cropRegion : zoomCropRegion();
    meta->update<int32_t>(ANDROID_SCALER_CROP_REGION,
                          {scalerCrop.left, scalerCrop.top, scalerCrop.width, scalerCrop.height});
    if (focusedAtDistance(settings)) meta->update<float>(ANDROID_LENS_FOCUS_DISTANCE, {settings.focusDistance});
    // A request that locks the exposure is a capture after the touch: the
    // lock is on at once; the exposure is held, and the focus locked, from
    // the first frame whose exposure has converged.
    const bool lockAsked = settings.aeLockSet != 0 && settings.aeLock != 0;
    const bool aeLocked = lockAsked && settled;
    // Without the lock the state is 1, searching, up to frame 10 and 2, converged, after it. The
    // locked state needs both the request's lock and a settled exposure, so a lock asked at frame
    // 5 reads as searching with AE_LOCK already on.
    meta->update<uint8_t>(ANDROID_CONTROL_AE_STATE,
                          {static_cast<uint8_t>(aeLocked ? kAeStateLocked : (settled ? 2 : 1))});
    meta->update<uint8_t>(ANDROID_CONTROL_AE_LOCK, {static_cast<uint8_t>(lockAsked ? 1 : 0)});
    meta->update<uint8_t>(ANDROID_CONTROL_AF_STATE,
                          {static_cast<uint8_t>(aeLocked ? kAfStateFocusedLocked : (settled ? 2 : 1))});
    // The two crop tags appear only for a real zoom. They describe the crop within the full array,
    // so a reader needs both to work out the factor.
    if (mOptions.zoomRatio > 1.0f) {
        const Kyv_Rect_t crop = zoomCropRegion();
        meta->update<int32_t>(KYV_VENDOR_TAG_SNAPSHOT_CROP_REGION, {crop.left, crop.top, crop.width, crop.height});
        meta->update<int32_t>(KYV_VENDOR_TAG_ACTIVE_ARRAY_REGION, {0, 0, mOptions.fullWidth, mOptions.fullHeight});
    }
    // The lux goes through a cycle of 20 frames: the term added to 1 grows from 0 to 19 /
    // kReferenceLux and falls back, so successive results differ slightly and repeatably.
    meta->update<float>(KYV_VENDOR_TAG_LUX,
                        {mOptions.lux * (1.0f + static_cast<float>(frameNumber % 20) / KyvExposureModel::kReferenceLux)});
    // One face that follows the moving square of the picture, laid out as
    // the camera reports faces: full detect mode, rectangles (left, top,
    // right, bottom), scores, ids, landmarks (left eye, right eye, mouth) and
    // the codeaurora blink, smile and gaze tags.
    if (!mStreamFaces.load() || !hasFace()) {
        meta->update<uint8_t>(ANDROID_STATISTICS_FACE_DETECT_MODE, {0});
        return meta;
    }
    // Each entry holds the faces' values one face after the other.
    std::vector<int32_t> rects, ids, landmarks, gazeDirections;
    std::vector<uint8_t> scores, blinkDetected, blinkDegrees, smileDegrees, smileConfidences, gazeAngles;
    // The lists are parallel, with a fixed number of values per face: four for a rectangle, six
    // for landmarks, two blink degrees, three gaze directions and one in the others. Two faces
    // thus give 8 rectangle and 12 landmark values, and a reader finds face i by multiplying.
    for (const camera_face_t& face : facesOf(frameNumber)) {
        rects.insert(rects.end(), {face.rect[0], face.rect[1], face.rect[2], face.rect[3]});
        scores.push_back(static_cast<uint8_t>(face.score));
        ids.push_back(face.id);
        landmarks.insert(landmarks.end(), {face.left_eye[0], face.left_eye[1], face.right_eye[0], face.right_eye[1],
                                           face.mouth[0], face.mouth[1]});
        blinkDetected.push_back(static_cast<uint8_t>(face.blink_detected));
        blinkDegrees.insert(blinkDegrees.end(),
                            {static_cast<uint8_t>(face.leye_blink), static_cast<uint8_t>(face.reye_blink)});
        smileDegrees.push_back(static_cast<uint8_t>(face.smile_degree));
        smileConfidences.push_back(static_cast<uint8_t>(face.smile_score));
        // The tag holds bytes, so a negative angle is stored modulo 256: the -5 of boxFace becomes
        // 251, and a reader has to take it back as a signed byte.
        gazeAngles.push_back(static_cast<uint8_t>(face.gaze_angle));
        gazeDirections.insert(gazeDirections.end(), {face.updown_dir, face.leftright_dir, face.roll_dir});
    }
    meta->update<uint8_t>(ANDROID_STATISTICS_FACE_DETECT_MODE, {kFaceDetectModeFull});
    meta->update<int32_t>(ANDROID_STATISTICS_FACE_RECTANGLES, rects);
    meta->update<uint8_t>(ANDROID_STATISTICS_FACE_SCORES, scores);
    meta->update<int32_t>(ANDROID_STATISTICS_FACE_IDS, ids);
    meta->update<int32_t>(ANDROID_STATISTICS_FACE_LANDMARKS, landmarks);
    meta->update<uint8_t>(KYV_VENDOR_TAG_BLINK_DETECTED, blinkDetected);
    meta->update<uint8_t>(KYV_VENDOR_TAG_BLINK_DEGREE, blinkDegrees);
    meta->update<uint8_t>(KYV_VENDOR_TAG_SMILE_DEGREE, smileDegrees);
    meta->update<uint8_t>(KYV_VENDOR_TAG_SMILE_CONFIDENCE, smileConfidences);
    meta->update<uint8_t>(KYV_VENDOR_TAG_GAZE_ANGLE, gazeAngles);
    meta->update<int32_t>(KYV_VENDOR_TAG_GAZE_DIRECTION, gazeDirections);
    return meta;
}

// The shake depends on the frame number alone, so a frame can be rendered again with the same
// shift. Frame 0 moves by 0 across and about 1.32 down (1.5 x cos 0.5). The unlike steps of the
// sine and the cosine keep the two axes from moving in step.
std::pair<double, double> KyvSimulatedHost::subPixelShiftOf(int64_t frameNumber) {
    const double n = static_cast<double>(frameNumber);
    return {kMaxShakePixels * std::sin(2.39996 * n), kMaxShakePixels * std::cos(1.61803 * n + 0.5)};
}

// A ratio below 1 counts as 1, which gives the whole array. Callers read left, top, width and
// height; right and bottom are not set here.
Kyv_Rect_t KyvSimulatedHost::zoomCropRegion() const {
    const float zoom = std::max(mOptions.zoomRatio, 1.0f);
    // Sizes and offsets are made even because NV12 has one chroma sample for two pixels each way.
    // For 4000 x 3000 at zoom 3, the width 1333 becomes 1332 and the height is 1000, which puts
    // the crop at 1334, 1000.
    const int32_t width = static_cast<int32_t>(static_cast<float>(mOptions.fullWidth) / zoom) & ~1;
    const int32_t height = static_cast<int32_t>(static_cast<float>(mOptions.fullHeight) / zoom) & ~1;
    Kyv_Rect_t crop;
    crop.left = ((mOptions.fullWidth - width) / 2) & ~1;
    crop.top = ((mOptions.fullHeight - height) / 2) & ~1;
    crop.width = width;
    crop.height = height;
    return crop;
}

// Later choices replace earlier ones: the moving square, then the scene's textured square, then
// the face found in the picture, then the box given by option.
camera_face_t KyvSimulatedHost::faceOf(int64_t frameNumber) const {
    int32_t side = mOptions.fullHeight / 6;
    // The square goes across in 97 steps and starts again. At 4000 x 3000 the side is 500, so
    // frame 10 has left = 10 x 3500 / 97 = 360 and top = 1250, and frame 97 is back at 0.
    int32_t left = static_cast<int32_t>((frameNumber % 97) * (mOptions.fullWidth - side) / 97);
    int32_t top = mOptions.fullHeight / 2 - side / 2;
    const KyvFrameSource::Square square = mSource->texturedSquare(mOptions.fullWidth, mOptions.fullHeight, frameNumber);
    if (square.side > 0) {
        side = square.side;
        left = square.left;
        top = square.top;
    }
    // Kept apart from the width because the square cases have one side, while a face found in the
    // picture or a given box may be taller than it is wide.
    int32_t sideY = side;
    if (mPictureFaceFound) {
        left = mPictureFace.rect[0];
        top = mPictureFace.rect[1];
        side = mPictureFace.rect[2] - mPictureFace.rect[0];
        sideY = mPictureFace.rect[3] - mPictureFace.rect[1];
    }
    if (mOptions.face.width > 0 && mOptions.face.height > 0) {
        left = mOptions.face.left;
        top = mOptions.face.top;
        side = mOptions.face.width;
        sideY = mOptions.face.height;
    }
    camera_face_t face = boxFace(left, top, side, sideY, 1, frameNumber);
    // The eyes found in the picture replace those worked out from the box. A zero x means they
    // were not found. The constructor skips the search when a box is given by option, so a
    // picture's eyes do not end up in that box.
    if (mPictureFaceFound && mPictureFace.left_eye[0] > 0) {
        std::copy(std::begin(mPictureFace.left_eye), std::end(mPictureFace.left_eye), std::begin(face.left_eye));
        std::copy(std::begin(mPictureFace.right_eye), std::end(mPictureFace.right_eye), std::begin(face.right_eye));
    }
    return face;
}

// The first face is faceOf's, with id 1, and the option's further boxes follow with ids from 2
// until kMaxFaces is reached; boxes beyond that are ignored. Eye painting and the result metadata
// both use this list, so painted eyes and reported landmarks agree.
std::vector<camera_face_t> KyvSimulatedHost::facesOf(int64_t frameNumber) const {
    std::vector<camera_face_t> faces{faceOf(frameNumber)};
    for (const Kyv_Rect_t& box : mOptions.moreFaces) {
        if (faces.size() >= kMaxFaces) break;
        // Taken from the size before the append, so the second face gets id 2. The line below then
        // gives it score 91, the third 92, and so on.
        const int32_t id = static_cast<int32_t>(faces.size()) + 1;
        camera_face_t face = boxFace(box.left, box.top, box.width, box.height, id, frameNumber);
        // The camera is surer of each face than of the one before: the
        // faces' scores differ, as a picture's faces' do.
        face.score += id - 1;
        faces.push_back(face);
    }
    return faces;
}

// Derives the whole face from its box. A box at 100, 200 of 400 x 300 puts the left eye at 400,
// 300, the right eye at 200, 300 and the mouth at 300, 425.
camera_face_t KyvSimulatedHost::boxFace(int32_t left, int32_t top, int32_t width, int32_t height, int32_t id,
                                        int64_t frameNumber) const {
    // The box of --face may lie anywhere in 32 bits: the far edges and the
    // landmarks are taken in 64 bits and held at the int32 limits.
    const int64_t x = left;
    const int64_t y = top;
    const int64_t w = width;
    const int64_t h = height;
    camera_face_t face;
    face.rect[0] = left;
    face.rect[1] = top;
    face.rect[2] = kyvInt32Saturated(x + w);
    face.rect[3] = kyvInt32Saturated(y + h);
    face.score = 90;
    face.id = id;
    // Seen from the camera: the subject's left eye on the picture's right.
    face.left_eye[0] = kyvInt32Saturated(x + w * 3 / 4);
    face.left_eye[1] = kyvInt32Saturated(y + h / 3);
    face.right_eye[0] = kyvInt32Saturated(x + w / 4);
    face.right_eye[1] = kyvInt32Saturated(y + h / 3);
    face.mouth[0] = kyvInt32Saturated(x + w / 2);
    face.mouth[1] = kyvInt32Saturated(y + h * 3 / 4);
    // With the smile option the degree is 10 up to frame 29 and 90 from frame 30 on, a single
    // clear change. Without it the degree climbs from 0 to 99 and starts again.
    face.smile_degree = mOptions.smile ? (frameNumber >= kSmileFromFrame ? 90 : 10)
                                       : static_cast<int32_t>(frameNumber % 100);
    face.smile_score = 80;
    face.gaze_angle = -5;
    face.leye_blink = 10;
    face.reye_blink = 12;
    // A blink is three values that belong together: the detected flag and both eyes' degrees at
    // 100, over the open-eye values set above.
    if (mBlinking.load()) {
        face.blink_detected = 1;
        face.leye_blink = face.reye_blink = 100;
    }
    return face;
}

KyvSimulatedHost::Applied KyvSimulatedHost::appliedExposure(const Kyv_CaptureRequest_t& settings,
                                                            int64_t frameNumber) const {
    // The automatic values are computed first and manual ones replace them field by field, so a
    // request that sets only the time keeps the automatic ISO.
    Applied out;
    const bool manual = modesOf(settings).aeMode == kAeModeOff;
    // The auto exposure: the time x gain of the scene's lux, the time up to
    // a frame interval, the rest as gain; a small wobble from frame to frame
    // (at most 1.75 % in time and 1.5 % in ISO: what is reported stays what
    // the exposure model renders, in a bright scene too, where the ISO is
    // 100).
    const double total = KyvExposureModel::autoExposureTotal(mOptions.lux);
    // The ratio of total to time is the gain still needed. If the total is four times the cap, the
    // time is the cap and the ISO is 4 x kUnitGainIso; if the total lies below the cap, the ratio
    // is 1 and the ISO is the unit gain's.
    const double time = std::min(total, kMaxAutoExposureNs);
    const int32_t autoIso = static_cast<int32_t>(std::lround(KyvExposureModel::kUnitGainIso * total / time));
    out.exposureTime = static_cast<int64_t>(time * (1.0 + 0.0025 * static_cast<double>(frameNumber % 8)));
    // Integer arithmetic: an ISO of 400 with frame number modulo 16 at 5 gains 400 x 5 / 1000 = 2
    // and becomes 402. The wobble may pass the top of the range, hence the std::min.
    out.sensitivity =
            std::min(kMaxIso, autoIso + static_cast<int32_t>(autoIso * static_cast<int64_t>(frameNumber % 16) / 1000));
    out.boost = kMinBoost;
    if (manual && settings.exposureTimeSet != 0) {
        out.exposureTime = std::clamp(settings.exposureTime, kMinExposureNs, kMaxExposureNs);
    }
    if (manual && settings.sensitivitySet != 0) out.sensitivity = std::clamp(settings.sensitivity, kMinIso, kMaxIso);
    if (manual && settings.postRawSensitivityBoostSet != 0) {
        out.boost = std::clamp(settings.postRawSensitivityBoost, kMinBoost, kMaxBoost);
    }
    // The boost alone does not make a frame manual. playInstant uses this flag to choose between
    // the exposure model and the plain picture, and to let a long exposure stretch the frame's
    // duration.
    out.manual = manual && (settings.exposureTimeSet != 0 || settings.sensitivitySet != 0);
    return out;
}

// Picks the scene in a fixed order: the focused still, the stereo source's left view, then the
// ordinary source, which is the one drawn for the frame number.
sp<KyvPixelFrameData> KyvSimulatedHost::renderFullFrame(const Kyv_CaptureRequest_t& settings,
                                                       int64_t frameNumber) const {
    // A frame asked with the focus off at a distance shows the four-plane
    // scene through a lens focused there: the still picture, each plane
    // blurred by its distance from focus.
    sp<KyvPixelFrameData> full =
            focusedAtDistance(settings)
                    ? focusedStill(mOptions.fullWidth, mOptions.fullHeight, settings.focusDistance, 1.0, frameNumber)
            : mStereo != nullptr && !monoOverPicture() ? mStereo->renderLeft(mOptions.fullWidth, mOptions.fullHeight)
                                                       : mSource->render(mOptions.fullWidth, mOptions.fullHeight,
                                                                         frameNumber);
    // The shake is for a zoomed single camera. It is written into the frame's own pixels, which a
    // focused still allows because focusedStill hands out a copy and not the kept render.
    if (full != nullptr && mStereo == nullptr && mOptions.zoomRatio > 1.0f) {
        const auto [dx, dy] = subPixelShiftOf(frameNumber);
        full->checkAndMapBuffers();
        shiftPlane(full->getLumaBuffer()->getData(), full->getStride(), mOptions.fullWidth, mOptions.fullHeight, 1, dx,
                   dy);
        // A chroma plane has half the columns and rows, so it moves by half the shift: 1.5 luma
        // pixels are 0.75 chroma pixels. With the full shift the colours would slide off the edges
        // they belong to.
        shiftPlane(full->getChromaBuffer()->getData(), full->getStride(), mOptions.fullWidth / 2,
                   mOptions.fullHeight / 2, 2, dx / 2.0, dy / 2.0);
    }
    return full;
}

// Follows the same choice of scene as renderFullFrame but checks the stereo source first, so a
// stereo preview stays unfocused even when the request sets a distance.
sp<KyvPixelFrameData> KyvSimulatedHost::renderPreview(const Kyv_CaptureRequest_t& settings,
                                                     int64_t frameNumber) const {
    if (mStereo != nullptr && !monoOverPicture()) {
        return mStereo->renderLeft(mOptions.previewWidth, mOptions.previewHeight);
    }
    if (!focusedAtDistance(settings)) return mSource->render(mOptions.previewWidth, mOptions.previewHeight, frameNumber);
    // The preview is read out of the same exposure as the full frame: the
    // lens's focus blurs it alike, in the preview's own pixels.
    if (mOptions.fullWidth <= 0) return nullptr;
    // The scale turns a blur measured in full-frame pixels into preview pixels: a preview 1000
    // wide of a frame 4000 wide gets 0.25, so a blur of 8 pixels becomes 2.
    return focusedStill(mOptions.previewWidth, mOptions.previewHeight, settings.focusDistance,
                        static_cast<double>(mOptions.previewWidth) / mOptions.fullWidth, frameNumber);
}

// A small cache in which a render is made once per key, however many threads ask. With added
// given, the new render is handed to the caller, who must pass it to makeFocusedRender; until then
// those who wait on the future are blocked, and if it is dropped their get() throws.
std::shared_future<sp<KyvPixelFrameData>> KyvSimulatedHost::focusedRender(
        int32_t width, int32_t height, float focusDiopters, double pixelScale,
        std::vector<std::shared_ptr<FocusedRender>>* added) const {
    // Keyed by the bits of the distance and the scale: a NaN distance is a
    // key like any other.
    uint32_t distanceBits = 0;
    uint64_t scaleBits = 0;
    // Comparing floats directly would make a NaN unequal to itself, so it would miss the cache
    // each time. By bits it matches, at the price that 0.0 and -0.0 are two keys.
    std::memcpy(&distanceBits, &focusDiopters, sizeof(distanceBits));
    std::memcpy(&scaleBits, &pixelScale, sizeof(scaleBits));
    const FocusedKey key{width, height, distanceBits, scaleBits};
    auto render = std::make_shared<FocusedRender>();
    std::shared_future<sp<KyvPixelFrameData>> made;
    {
        std::lock_guard<std::mutex> lock(mFocusedLock);
        const auto found = std::find_if(mFocused.begin(), mFocused.end(),
                                        [&key](const auto& entry) { return entry.first == key; });
        // The render found may still be in progress. The caller gets its future and waits in get()
        // instead of starting the same work again.
        if (found != mFocused.end()) return found->second;
        render->width = width;
        render->height = height;
        render->focusDiopters = focusDiopters;
        render->pixelScale = pixelScale;
        made = render->made.get_future().share();
        // The entry kept longest goes first, however recently it was used. A thread already
        // holding its shared future can still read the frame after the entry is gone.
        if (mFocused.size() >= kKeptFocusedRenders) mFocused.pop_front();
        mFocused.emplace_back(key, made);
    }
    if (added != nullptr) {
        added->push_back(render);
    } else {
        // Rendered after the lock is released, so a request for another distance need not wait for
        // this one. The future is in the cache by now, so an equal request finds it.
        makeFocusedRender(*render);
    }
    return made;
}

void KyvSimulatedHost::makeFocusedRender(FocusedRender& render) const {
    const sp<KyvPixelFrameData> still = mStereo != nullptr && !monoOverPicture()
                                                ? mStereo->renderLeft(render.width, render.height)
                                                : mSource->renderStill(render.width, render.height);
    // The promise takes a value once, and a second call for the same render would throw. A failed
    // still is published as null rather than left open, so waiting threads go on; the null stays
    // cached for that key until it is pushed out.
    render.made.set_value(still != nullptr ? KyvFocusScene::render(still, render.focusDiopters, render.pixelScale)
                                           : nullptr);
}

// Starts the slow blur renders ahead of the frames that need them. focusedStill later finds the
// futures in the cache and waits only for what is left to do.
void KyvSimulatedHost::prepareFocusedRenders(const std::vector<Kyv_CaptureRequest_t>& requests) const {
    std::vector<std::shared_ptr<FocusedRender>> added;
    for (const Kyv_CaptureRequest_t& settings : requests) {
        if (!focusedAtDistance(settings)) continue;
        focusedRender(mOptions.fullWidth, mOptions.fullHeight, settings.focusDistance, 1.0, &added);
        // A stereo pair's preview shows the left view as it is (renderPreview).
        if ((mStereo == nullptr || monoOverPicture()) && mOptions.fullWidth > 0) {
            focusedRender(mOptions.previewWidth, mOptions.previewHeight, settings.focusDistance,
                          static_cast<double>(mOptions.previewWidth) / mOptions.fullWidth, &added);
        }
    }
    if (added.empty()) return;
    // The shared pointers move into the task, so the renders live until it has fulfilled them even
    // if the cache has let their entries go. They are made one after the other on a single thread.
    std::future<void> worker = std::async(std::launch::async, [this, added = std::move(added)] {
        for (const std::shared_ptr<FocusedRender>& render : added) makeFocusedRender(*render);
    });
    std::lock_guard<std::mutex> lock(mFocusedLock);
    // The future of a std::async task waits for the task when it is destroyed. Keeping it in a
    // member lets this call return at once, and only futures already ready are removed here, so
    // the clean-up does not block.
    mFocusedWorkers.erase(std::remove_if(mFocusedWorkers.begin(), mFocusedWorkers.end(),
                                         [](const std::future<void>& done) {
                                             return done.wait_for(std::chrono::seconds(0)) ==
                                                    std::future_status::ready;
                                         }),
                          mFocusedWorkers.end());
    mFocusedWorkers.push_back(std::move(worker));
}

sp<KyvPixelFrameData> KyvSimulatedHost::focusedStill(int32_t width, int32_t height, float focusDiopters,
                                                     double pixelScale, int64_t frameNumber) const {
    // Waits here if the background render is not finished, so the first frame at a new distance
    // may take longer than those after it.
    const sp<KyvPixelFrameData> kept = focusedRender(width, height, focusDiopters, pixelScale, nullptr).get();
    if (kept == nullptr) return nullptr;
    // The kept render is shared by frames of the same distance, while a frame is later stamped,
    // shifted and painted on. Each caller therefore gets a copy of its own.
    sp<KyvPixelFrameData> frame = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, 0, KYV_COLOR_SPACE_NV12,
                                                                    frameNumber, width, height, width);
    if (frame == nullptr || frame->checkAndMapBuffers() != 0 || frame->copyBuffers(kept) != 0) return nullptr;
    return frame;
}

// Writes what was asked, unclamped, and only the fields whose Set flag is on. makeCaptureResult
// reports what was applied, so the two can differ for values out of range.
std::shared_ptr<KyvCameraMetadata> KyvSimulatedHost::makeRequestMetadata(int32_t tag,
                                                                         const Kyv_CaptureRequest_t& settings,
                                                                         bool zslCrop) const {
    auto request = std::make_shared<KyvCameraMetadata>();
    request->setVendorTagTable(mVendorTags);
    request->setRequestTag(tag);
    writeModes(*request, modesOf(settings));
    if (settings.aeLockSet != 0) request->update<uint8_t>(ANDROID_CONTROL_AE_LOCK, {settings.aeLock});
    if (zslCrop) request->update<uint8_t>(KYV_VENDOR_TAG_ZSL_CROP_ENABLE, {1});
    // Every request carries its scaler crop, as the camera's do: the one
    // asked, else the app's zoom (the whole active array unzoomed).
    const Kyv_Rect_t crop = settings.cropRegionSet != 0 ? settings.cropRegion : zoomCropRegion();
    request->update<int32_t>(ANDROID_SCALER_CROP_REGION, {crop.left, crop.top, crop.width, crop.height});
    if (settings.exposureTimeSet != 0) request->update<int64_t>(ANDROID_SENSOR_EXPOSURE_TIME, {settings.exposureTime});
    if (settings.sensitivitySet != 0) request->update<int32_t>(ANDROID_SENSOR_SENSITIVITY, {settings.sensitivity});
    if (settings.postRawSensitivityBoostSet != 0) {
        request->update<int32_t>(ANDROID_CONTROL_POST_RAW_SENSITIVITY_BOOST, {settings.postRawSensitivityBoost});
    }
    if (settings.focusDistanceSet != 0) request->update<float>(ANDROID_LENS_FOCUS_DISTANCE, {settings.focusDistance});
    return request;
}

KyvSimulatedHost::FrameResult KyvSimulatedHost::stepFrame(KyvEngine* engine) { return playInstant(engine, {}); }

// Plays one instant from start to end: settings, pictures, preview, full frame, then metadata. If
// a second camera is there, it follows with the same timestamp and frame number, by which its
// frames belong to the same instant.
KyvSimulatedHost::FrameResult KyvSimulatedHost::playInstant(KyvEngine* engine,
                                                            const std::function<void()>& beforeFrame) {
    FrameResult out;
    // Taken once, before the callback and the rendering, and used for the preview, the full frame
    // and the result, so the three can be matched by equal timestamps.
    out.timestamp = systemTime(SYSTEM_TIME_BOOTTIME);
    // Runs with no lock held, so the callback may call the host. A full-frame request it brings
    // about is queued before the queue is read below and can be served by this very frame.
    if (beforeFrame) beforeFrame();
    int32_t tag = -1;
    Kyv_CaptureRequest_t settings;
    bool zslCrop = false;
    {
        std::lock_guard<std::mutex> lock(mLock);
        out.frameNumber = ++mFrameNumber;
        PendingRequest pending;
        // A waiting request for this camera gives the frame its tag and settings; otherwise the
        // frame is a streamed one with the stream's own. One request is served per instant, so a
        // burst of three needs three instants.
        if (takePending(mOptions.cameraId, pending)) {
            tag = pending.tag;
            settings = pending.settings;
            out.requestedFrames = 1;
        } else {
            tag = mStreamTag;
            settings = streamedSettings_locked(mOptions.cameraId);
        }
        // The camera supports the image processor's ZSL crop in full (level
        // 2): its frames go through it, but for a request that turns it off.
        zslCrop = settings.zslCropSet == 0 || settings.zslCrop != 0;
    }
    sp<KyvPixelFrameData> preview = renderPreview(settings, out.frameNumber);
    sp<KyvPixelFrameData> full = renderFullFrame(settings, out.frameNumber);
    // A manual capture, or any frame of a wide-range scene, goes through the
    // sensor's exposure model; the auto exposure of a plain scene renders
    // the source as it is.
    const Applied applied = appliedExposure(settings, out.frameNumber);
    // A manual exposure longer than the frame interval stretches the instant: at 33 ms per frame,
    // an exposure of 500 ms makes streamLoop wait 500 ms before the next.
    out.durationNs = std::max(mOptions.frameIntervalNs, applied.manual ? applied.exposureTime : int64_t{0});
    if (preview != nullptr && full != nullptr && (applied.manual || mOptions.wideRange)) {
        const KyvExposureModel::Scene scene{mOptions.lux, mOptions.wideRange};
        KyvExposureModel::Exposure exposure;
        exposure.manual = applied.manual;
        exposure.seed = static_cast<uint64_t>(out.frameNumber);
        exposure.timeNs = applied.manual ? static_cast<double>(applied.exposureTime)
                                         : KyvExposureModel::autoExposureTotal(mOptions.lux);
        // ISO and boost multiply: twice the unit gain ISO at a boost of 200 gives 2 x 2 = 4. The
        // automatic case carries the whole exposure in its time, so its gain is 1.
        exposure.gain = applied.manual ? applied.sensitivity / static_cast<double>(KyvExposureModel::kUnitGainIso) *
                                                 applied.boost / 100.0
                                       : 1.0;
        preview = KyvExposureModel::render(preview, scene, exposure);
        full = KyvExposureModel::render(full, scene, exposure);
    }
    // Without both pictures the engine gets neither frame nor metadata. The frame number and the
    // request taken are used up all the same, and the result is returned but not added to
    // mFrameResults.
    if (preview == nullptr || full == nullptr) {
        out.previewStatus = out.fullFrameStatus = out.resultStatus = KYV_NO_MEMORY;
        return out;
    }
    // The eyes are painted after the exposure model has run, so it does not alter their colours.
    // The flash look needs a requested frame with both edge and noise reduction set to high
    // quality; the preview stays without painted eyes.
    if (mOptions.redEye && mStreamFaces.load() && hasFace()) {
        const bool flash = out.requestedFrames != 0 && settings.edgeModeSet != 0 &&
                           settings.edgeMode == ANDROID_EDGE_MODE_HIGH_QUALITY && settings.noiseReductionModeSet != 0 &&
                           settings.noiseReductionMode == ANDROID_NOISE_REDUCTION_MODE_HIGH_QUALITY;
        for (const camera_face_t& face : facesOf(out.frameNumber)) kyvPaintEyes(full, face, flash);
    }
    {
        // The lock is held while the painter runs, so setFramePainter returns only when the old
        // painter is no longer in use. The painter itself must not call setFramePainter, which
        // would wait for its own lock.
        std::lock_guard<std::mutex> lock(mPainterLock);
        if (mPainter) {
            mPainter(preview);
            mPainter(full);
        }
    }
    // The same timestamp and frame number go on both frames before the engine sees either; the
    // metadata below carries the same pair.
    for (const sp<KyvPixelFrameData>& frame : {preview, full}) {
        frame->setTimestamp(out.timestamp);
        frame->setFrameNumber(out.frameNumber);
        frame->setStreamType(KYV_STREAM_TYPE_COLOR);
        frame->setElapsedRealtimeNs(elapsedRealtimeNano());
    }
    // A camera's frames carry its id, as the device's buffers do: the engine
    // finds a frame's capture result and faces by it, and counts the
    // stream's buffers it holds by it.
    full->setCameraId(mOptions.cameraId);
    // Asked before the engine gets the frame. If too many earlier buffers are still held, the full
    // frame is left out and reported as KYV_NO_MEMORY, but the preview and the metadata still go
    // out, as after a dropped frame.
    const bool bufferFree = takeStreamBuffer(full);
    sp<KyvPreviewHandlerThread> previewThread = engine->getPreviewHandlerThread();
    sp<Kyv_preview_bufferinfo_t> previewBuffer = mPreviewPool.acquire(preview, out.timestamp);
    bool previewOut = false;
    if (previewThread == nullptr) {
        out.previewStatus = KYV_ERR_NOT_STARTED;
    } else if (previewBuffer == nullptr) {
        out.previewStatus = KYV_NO_MEMORY;
    } else {
        out.previewStatus = previewThread->PreviewFrameAvailable(KYV_PREVIEW_CHANNEL_1, previewBuffer, previewOut, 1.0f);
        out.previewShown = previewOut;
        // A displayed timestamp of 0 means the engine named none, and the preview then counts as
        // shown with its own time.
        out.previewShownTimestamp =
                previewBuffer->displayedTimestamp != 0 ? previewBuffer->displayedTimestamp : out.timestamp;
    }
    previewBuffer.clear();  // the engine's frames keep it while they need it
    out.fullFrameStatus = bufferFree ? engine->streamProcessImage(0, mOptions.cameraId, mOptions.fullWidth,
                                                                  mOptions.fullHeight, KYV_STREAM_TYPE_COLOR,
                                                                  kStreamFormatNv12, out.timestamp, full)
                                     : KYV_NO_MEMORY;
    std::shared_ptr<KyvCameraMetadata> request = makeRequestMetadata(tag, settings, zslCrop);
    std::shared_ptr<KyvCameraMetadata> result = makeCaptureResult(out.timestamp, out.frameNumber, tag, settings);
    if (mStereo != nullptr) addStereoEntries(*result, mOptions.cameraId);
    // After the stereo entries, so that an option can replace those too.
    applyResultValues(*result);
    out.resultStatus = engine->ringBufferPostOnCaptureCompleted(mOptions.cameraId, request, result);
    if (mStereo != nullptr) out.altPreviewStatus = stepAltCamera(engine, out.timestamp, out.frameNumber);
    // Taken only now: the host's callbacks lock mLock themselves, so an engine that called back
    // during the calls above would hang if it were held.
    std::lock_guard<std::mutex> lock(mLock);
    mFrameResults.push_back(out);
    return out;
}

// Small delays are caught up and large ones are not. With 30 ms frames, a start 2 ms late keeps
// the grid and the next falls 30 ms after the due time; a start 10 ms late passes the 3 ms limit
// and the next falls 30 ms after the actual start. This avoids a burst of short frames after a
// stall.
int64_t KyvSimulatedHost::nextStreamInstantNs(int64_t dueNs, int64_t startedNs, int64_t durationNs) {
    if (startedNs - dueNs > durationNs / 10) return startedNs + durationNs;
    return dueNs + durationNs;
}

void KyvSimulatedHost::streamLoop(KyvEngine* engine, const std::function<void()>& beforeEachFrame) {
    using Clock = std::chrono::steady_clock;
    const auto sinceEpochNs = [](Clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    };
    Clock::time_point due = Clock::now();
    std::unique_lock<std::mutex> lock(mStreamLock);
    while (mStreaming) {
        // The lock is free while an instant plays, so stopStreaming can set the flag meanwhile. It
        // is held again for the test of mStreaming.
        lock.unlock();
        const Clock::time_point started = Clock::now();
        const FrameResult result = playInstant(engine, beforeEachFrame);
        lock.lock();
        const int64_t nextNs = nextStreamInstantNs(sinceEpochNs(due), sinceEpochNs(started), result.durationNs);
        due = Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(nextNs)));
        // Ends early when stopStreaming clears the flag. If the due time is already past, it
        // returns at once and the next instant follows directly.
        mStreamCondition.wait_until(lock, due, [this] { return !mStreaming; });
    }
}

// A second call while streaming does nothing, and its callback is dropped. The thread keeps the
// bare engine pointer, so the engine must live until stopStreaming has returned.
void KyvSimulatedHost::startStreaming(KyvEngine* engine, std::function<void()> beforeEachFrame) {
    std::lock_guard<std::mutex> lock(mStreamLock);
    if (mStreaming) return;
    mStreaming = true;
    mStreamThread = std::thread(&KyvSimulatedHost::streamLoop, this, engine, std::move(beforeEachFrame));
}

// The thread is moved out under the lock and joined without it, because the loop needs the lock to
// see the flag. A repeated call finds nothing to join. It must not be called from the callback run
// before each frame, which is on the thread being joined.
void KyvSimulatedHost::stopStreaming() {
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(mStreamLock);
        mStreaming = false;
        std::swap(thread, mStreamThread);
    }
    mStreamCondition.notify_all();
    if (thread.joinable()) thread.join();
}

// The caller must hold mLock. A camera that was not configured gets default settings, and the
// stream locks are laid over a copy, so turning them off brings the configured values back.
Kyv_CaptureRequest_t KyvSimulatedHost::streamedSettings_locked(const std::string& cameraId) const {
    const auto configured = mStreamSettings.find(cameraId);
    Kyv_CaptureRequest_t settings = configured != mStreamSettings.end() ? configured->second : Kyv_CaptureRequest_t{};
    if (mStreamLocks) {
        settings.aeLockSet = settings.aeLock = 1;
        settings.awbLockSet = settings.awbLock = 1;
    }
    return settings;
}

Kyv_CaptureRequest_t KyvSimulatedHost::streamedSettings(const std::string& cameraId) const {
    std::lock_guard<std::mutex> lock(mLock);
    return streamedSettings_locked(cameraId);
}

void KyvSimulatedHost::setStreamedLocks(bool locked) {
    std::lock_guard<std::mutex> lock(mLock);
    mStreamLocks = locked;
}

// Applies to frames that serve no request; a requested frame carries the tag of its request.
void KyvSimulatedHost::setStreamedFrameTag(int32_t tag) {
    std::lock_guard<std::mutex> lock(mLock);
    mStreamTag = tag;
}

// Models a camera with a fixed number of full-frame buffers. Weak references show which of them
// somebody still holds; the freed ones are removed first, so the list's size is the number in use.
bool KyvSimulatedHost::takeStreamBuffer(const sp<KyvPixelFrameData>& full) {
    std::lock_guard<std::mutex> lock(mLock);
    mStreamBuffers.erase(std::remove_if(mStreamBuffers.begin(), mStreamBuffers.end(),
                                        [](const wp<KyvAdvBuffer>& buffer) { return buffer.promote() == nullptr; }),
                         mStreamBuffers.end());
    const int32_t held = static_cast<int32_t>(mStreamBuffers.size());
    // Counted before the new buffer is added, so the peak is the number of earlier frames still
    // held when a new one was due.
    mPeakFullFrameBuffersHeld = std::max(mPeakFullFrameBuffersHeld, held);
    if (held >= mOptions.fullFrameBuffers) {
        ++mFullFrameStalls;
        return false;
    }
    // The luma buffer is watched instead of the frame object, so a buffer kept after its frame
    // object is gone still counts as held.
    mStreamBuffers.emplace_back(full->getLumaBuffer());
    return true;
}

int64_t KyvSimulatedHost::fullFrameStalls() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mFullFrameStalls;
}

int32_t KyvSimulatedHost::peakFullFrameBuffersHeld() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mPeakFullFrameBuffersHeld;
}

int32_t KyvSimulatedHost::fullFrameBuffersHeld() const {
    std::lock_guard<std::mutex> lock(mLock);
    // Counts the live references without removing the dead ones, since this method is const;
    // takeStreamBuffer clears them at the next frame.
    return static_cast<int32_t>(std::count_if(mStreamBuffers.begin(), mStreamBuffers.end(),
                                              [](const wp<KyvAdvBuffer>& buffer) { return buffer.promote() != nullptr; }));
}

std::vector<KyvSimulatedHost::FrameResult> KyvSimulatedHost::frameResults() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mFrameResults;
}

// ---------------------------------------------------------------- record

void KyvSimulatedHost::record(int32_t slot, const char* operation, std::string detail) {
    std::lock_guard<std::mutex> lock(mLock);
    // Looked up by its text: a new key is made only for a new operation.
    const auto counted = mCallCounts.find(std::string_view(operation));
    if (counted != mCallCounts.end()) {
        ++counted->second;
    } else {
        mCallCounts.emplace(operation, 1);
    }
    KeptCall call{mNextOrder++, slot, operation, std::move(detail)};
    if (mCalls.size() < kKeptCalls) {
        mCalls.push_back(std::move(call));
        return;
    }
    // The oldest call's place takes the new one; a short detail is copied
    // into the storage its string already has.
    mCalls[mFirstCall] = std::move(call);
    // mFirstCall points at the oldest kept call. Once a new one has taken that place, the next in
    // the ring is the oldest, and after the last place it wraps to 0.
    mFirstCall = (mFirstCall + 1) % kKeptCalls;
    ++mDroppedCalls;
}

std::vector<KyvSimulatedHost::Call> KyvSimulatedHost::calls() const {
    std::lock_guard<std::mutex> lock(mLock);
    std::vector<Call> out;
    out.reserve(mCalls.size());
    for (size_t i = 0; i < mCalls.size(); ++i) {
        // Starts at the oldest call and wraps around, so the copy is in the order of recording.
        // With 4 places and mFirstCall at 1, the places are read 1, 2, 3, 0.
        const KeptCall& call = mCalls[(mFirstCall + i) % mCalls.size()];
        out.push_back(Call{call.order, call.slot, call.operation, call.detail});
    }
    return out;
}

size_t KyvSimulatedHost::droppedCalls() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mDroppedCalls;
}

std::map<std::string, size_t> KyvSimulatedHost::callCounts() const {
    std::lock_guard<std::mutex> lock(mLock);
    return std::map<std::string, size_t>(mCallCounts.begin(), mCallCounts.end());
}

std::vector<std::string> KyvSimulatedHost::callbacks() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mCallbacks;
}

std::vector<int32_t> KyvSimulatedHost::sceneModes() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mSceneModes;
}

std::vector<std::shared_ptr<KyvScenePropertyBase>> KyvSimulatedHost::sceneProperties() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mSceneProperties;
}

size_t KyvSimulatedHost::countCalls(const std::string& operation) const {
    std::lock_guard<std::mutex> lock(mLock);
    // The total since the start, including calls whose details the ring has overwritten, so it can
    // be larger than the number of matching entries in calls().
    const auto found = mCallCounts.find(operation);
    return found != mCallCounts.end() ? found->second : 0;
}

size_t KyvSimulatedHost::pendingFullFrameRequests() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mPending.size();
}

// ---------------------------------------------------------------- host services

void KyvSimulatedHost::onFullFrameConfig(std::string cameraId, Kyv_skipPattern_e skipPattern,
                                         const Kyv_CaptureRequest_t& request) {
    record(2, "onFullFrameConfig", cameraId + " skip=" + std::to_string(skipPattern));
    std::lock_guard<std::mutex> lock(mLock);
    // Replaces the camera's earlier configuration. Frames that serve no request use it from the
    // next instant that reads the settings.
    mStreamSettings[cameraId] = request;
}

void KyvSimulatedHost::onFullFrameRequest(std::string cameraId, std::shared_ptr<KyvInstanceIdentifierBase> identifier,
                                          Kyv_skipPattern_e, std::vector<Kyv_CaptureRequest_t>& requests) {
    // All the frames of one call share this tag, which ties their results to the asking instance.
    const int32_t tag = requestTagOf(identifier.get());
    record(3, "onFullFrameRequest", cameraId + " frames=" + std::to_string(requests.size()));
    // The key camera's renders of the requests' focus distances start now
    // (the second camera shows its view unfocused).
    if (!isStereo() || cameraId == mOptions.cameraId) prepareFocusedRenders(requests);
    std::lock_guard<std::mutex> lock(mLock);
    for (const Kyv_CaptureRequest_t& request : requests) {
        // Noted before the dropping rules, so fullFrameRequestSettings also lists requests that
        // will not get a frame.
        mFullFrameRequests.push_back(request);
        if (mDropManual && request.aeModeSet != 0 && request.aeMode == kAeModeOff) continue;
        // The first requests are lost until the option's number is reached, counted over the
        // host's life: with 2 and a burst of 5, the first two vanish and three are queued. Manual
        // requests dropped above are not part of this count.
        if (mDroppedRequests < mOptions.droppedRequests) {
            ++mDroppedRequests;
            continue;
        }
        mPending.push_back(PendingRequest{cameraId, tag, request});
    }
}

std::vector<Kyv_CaptureRequest_t> KyvSimulatedHost::fullFrameRequestSettings() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mFullFrameRequests;
}

// An atomic switch read while a frame is made. A change in the middle of an instant may therefore
// take effect between the painting of the eyes and the result's face entries.
void KyvSimulatedHost::setStreamFaces(bool faces) { mStreamFaces.store(faces); }

void KyvSimulatedHost::setFramePainter(FramePainter painter) {
    std::lock_guard<std::mutex> lock(mPainterLock);
    mPainter = std::move(painter);
}

void KyvSimulatedHost::setBlinking(bool blinking) { mBlinking.store(blinking); }

int32_t KyvSimulatedHost::droppedRequests() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mDroppedRequests;
}

void KyvSimulatedHost::setDropManualRequests(bool drop) {
    std::lock_guard<std::mutex> lock(mLock);
    mDropManual = drop;
}

// Copies what it needs out of the response, because the copy is kept and passed on after the call.
// -1 in type or instance stands for a response without an identifier.
void KyvSimulatedHost::onCaptureResponse(Kyv_captureResponse_t& response) {
    CaptureResponse received;
    received.jobId = response.jobId;
    received.event = response.event;
    received.scene = response.sceneType;
    received.type = response.identifier != nullptr ? response.identifier->getType() : -1;
    received.instance = response.identifier != nullptr ? response.identifier->getInstance() : -1;
    record(4, "onCaptureResponse",
           "job=" + std::to_string(response.jobId) + " event=0x" + [&] {
               char text[16];
               std::snprintf(text, sizeof(text), "%x", response.event);
               return std::string(text);
           }());
    std::function<void(const CaptureResponse&)> listener;
    {
        std::lock_guard<std::mutex> lock(mLock);
        mCaptureResponses.push_back(received);
        // The listener is copied under the lock and called outside it, so it may call the host's
        // other methods or even replace itself. One call of the old listener can still follow its
        // replacement.
        listener = mCaptureResponseListener;
    }
    if (listener) listener(received);
}

std::vector<KyvSimulatedHost::CaptureResponse> KyvSimulatedHost::captureResponses() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mCaptureResponses;
}

void KyvSimulatedHost::setCaptureResponseListener(std::function<void(const CaptureResponse&)> listener) {
    std::lock_guard<std::mutex> lock(mLock);
    mCaptureResponseListener = std::move(listener);
}

void KyvSimulatedHost::onSceneMode(int32_t sceneMode) {
    {
        std::lock_guard<std::mutex> lock(mLock);
        keepNewest(mSceneModes, sceneMode, kKeptCalls);
    }
    record(5, "onSceneMode", std::to_string(sceneMode));
}

// Turns the engine's request into a job that owns its data, pairs it with an input buffer and
// leaves it to the reprocess thread. The buffer must have been queued through queueReprocessBuffer
// beforehand.
void KyvSimulatedHost::onReprocessRequest(std::string cameraId, std::shared_ptr<KyvInstanceIdentifierBase> identifier,
                                          int32_t request, Kyv_reprocess_target_e target, Kyv_shotSlot_e slot,
                                          const KyvCameraMetadata* requestMetadata,
                                          const Kyv_CaptureRequest_t* captureRequest,
                                          std::shared_ptr<KyvVendorData> vendorData) {
    record(6, "onReprocessRequest",
           cameraId + " request=" + std::to_string(request) + " target=" + std::to_string(target) +
                   " slot=" + std::to_string(slot));
    ReprocessJob job;
    job.cameraId = cameraId;
    job.target = target;
    // The settings and the identifier are copied because the job is answered on another thread,
    // after the caller's objects may be gone.
    if (captureRequest != nullptr) job.settings = *captureRequest;
    job.vendorData = std::move(vendorData);
    if (identifier != nullptr) job.identifier = std::make_shared<const KyvInstanceIdentifierBase>(*identifier);
    // A final picture for the app is noted here with its job id and the ids of its vendor data
    // blocks, even if no input turns up below and no picture is made.
    if (target == KYV_REPROCESS_TARGET_APP) {
        FinalRequest final;
        final.jobId = identifier != nullptr ? static_cast<uint32_t>(identifier->getJobId()) : 0;
        if (job.vendorData != nullptr) {
            final.blockIds = blockIdsOfApp6(job.vendorData->renderInto(KyvVendorData::KYV_VENDOR_DATA_APP6));
        }
        std::lock_guard<std::mutex> lock(mLock);
        mFinalRequests.push_back(std::move(final));
    }
    if (requestMetadata != nullptr) {
        requestMetadata->get(ANDROID_SENSOR_TIMESTAMP, job.timestamp);
        job.tag = requestMetadata->getRequestTag();
    }
    // A reprocess for the framework is a capture made for the asking state
    // machine: tagged for it, as the host tags the frames it requests.
    if (target == KYV_REPROCESS_TARGET_KYV && identifier != nullptr) job.tag = requestTagOf(identifier.get());
    {
        std::lock_guard<std::mutex> lock(mReprocessLock);
        mReprocessSettings.push_back(job.settings);
        auto inputs = mNextInputs.find(cameraId);
        // Without an input the job is dropped with a log line. The settings noted above stay on
        // record, so they may list more requests than were answered.
        if (inputs == mNextInputs.end() || inputs->second.empty()) {
            KYV_LOGE("%s: [%s] no reprocess input queued", __func__, cameraId.c_str());
            return;
        }
        // First in, first out within one camera: the buffer queued earliest goes with the earliest
        // request, so both calls have to come in the same order.
        job.input = inputs->second.front();
        inputs->second.pop_front();
        // The request metadata's time wins; the buffer's own is used when the metadata is absent
        // or gave none.
        if (job.timestamp == 0) job.timestamp = job.input->getTimestamp();
        mReprocessJobs.push_back(std::move(job));
        // The thread starts with the first job that has an input. The stop flag is checked too, so
        // that none is started once the destructor has taken the thread away.
        if (!mReprocessThread.joinable() && !mReprocessStop) {
            mReprocessThread = std::thread(&KyvSimulatedHost::reprocessLoop, this);
        }
    }
    mReprocessCondition.notify_all();
}

void KyvSimulatedHost::reprocessLoop() {
    std::unique_lock<std::mutex> lock(mReprocessLock);
    for (;;) {
        mReprocessCondition.wait(lock, [this] { return mReprocessStop || !mReprocessJobs.empty(); });
        // Stopping goes before work left in the queue.
        if (mReprocessStop) return;
        ReprocessJob job = std::move(mReprocessJobs.front());
        mReprocessJobs.pop_front();
        // Set before the lock is released. Otherwise waitForReprocessIdle could see an empty queue
        // while the last job is still being answered and return too soon.
        mReprocessBusy = true;
        // Both answers take mReprocessLock themselves to store what they made, so it has to be
        // free here.
        lock.unlock();
        if (job.target == KYV_REPROCESS_TARGET_KYV) {
            answerForFramework(job);
        } else {
            answerForApp(job);
        }
        job = ReprocessJob{};  // frames and vendor data go before the lock
        lock.lock();
        mReprocessBusy = false;
        // The waiting for idle and for jobs share one condition, hence notify_all: a single
        // wake-up could reach the wrong waiter.
        mReprocessCondition.notify_all();
    }
}

void KyvSimulatedHost::waitForReprocessIdle() {
    std::unique_lock<std::mutex> lock(mReprocessLock);
    // Must not be reached from the reprocess thread, for example out of an engine call made by
    // answerForFramework: the busy flag would stay set and the wait would not end.
    mReprocessCondition.wait(lock, [this] { return mReprocessStop || (mReprocessJobs.empty() && !mReprocessBusy); });
}

// Makes the finished picture: crop, scale, encode, add vendor data, write. A step that fails
// before there is a JPEG records the reason and ends the job, while vendor data that cannot be
// placed costs only that data.
void KyvSimulatedHost::answerForApp(const ReprocessJob& job) {
    sp<KyvPixelFrameData> picture = job.input;
    const Kyv_CaptureRequest_t& settings = job.settings;
    const int32_t width = picture->getWidth();
    const int32_t height = picture->getHeight();
    Kyv_Rect_t crop{0, 0, width, height, width, height};
    if (settings.finalCropRegionSet != 0 && settings.finalCropRegion.width > 0 && settings.finalCropRegion.height > 0) {
        crop = settings.finalCropRegion;
    }
    // The output takes the crop's size unless a scaler region gives another, so cropping alone
    // does not scale.
    int32_t outWidth = crop.width;
    int32_t outHeight = crop.height;
    if (settings.scalerRegionSet != 0 && settings.scalerRegion.width > 0 && settings.scalerRegion.height > 0) {
        outWidth = settings.scalerRegion.width;
        outHeight = settings.scalerRegion.height;
    }
    // When crop and output both equal the input, the frame is encoded directly, without a copy.
    if (crop.left != 0 || crop.top != 0 || crop.width != width || crop.height != height || outWidth != width ||
        outHeight != height) {
        // The output is rounded down to even sizes for NV12, with a stride equal to the width: an
        // asked 1921 x 1081 becomes 1920 x 1080.
        sp<KyvPixelFrameData> scaled = KyvPixelFrameData::createInternal(
                KYV_BUFFER_TYPE_HEAP, 0, KYV_COLOR_SPACE_NV12, 0, outWidth & ~1, outHeight & ~1, outWidth & ~1);
        if (scaled == nullptr || !KyvUtils::cropScale420(picture, crop, scaled)) {
            record(6, "reprocessAnswer", job.cameraId + " APP refused: crop " + crop.toString2());
            return;
        }
        picture = scaled;
    }
    // A quality that is unset or outside 1..100 falls back to 95.
    const int32_t quality = settings.jpegQualitySet != 0 && settings.jpegQuality >= 1 && settings.jpegQuality <= 100
                                    ? settings.jpegQuality
                                    : 95;
    sp<KyvAdvBuffer> jpeg;
    int32_t size = 0;
    if (!KyvUtils::jpegEncodeToBuffer(picture, quality, job.timestamp, jpeg, size, false) || jpeg == nullptr ||
        size <= 0) {
        record(6, "reprocessAnswer", job.cameraId + " APP refused: encoding failed");
        return;
    }
    std::vector<uint8_t> bytes(jpeg->getData(), jpeg->getData() + size);
    if (job.vendorData) {
        std::vector<uint8_t> withVendorData;
        const int status = jpegInsertVendorData(bytes.data(), bytes.size(), *job.vendorData, withVendorData);
        // A picture the vendor data does not fit in is written without it.
        if (status == 0) {
            bytes.swap(withVendorData);
        } else {
            KYV_LOGE("%s: [%s] vendor data not placed, status=%d", __func__, job.cameraId.c_str(), status);
        }
    }
    // An empty path means the file could not be written; the record below is made in both cases
    // and then ends without a path.
    const std::string path = writeJpeg(bytes.data(), bytes.size(), "reprocess", job.identifier);
    record(6, "reprocessAnswer",
           job.cameraId + " APP " + std::to_string(picture->getWidth()) + "x" + std::to_string(picture->getHeight()) +
                   " q=" + std::to_string(quality) + " " + path);
}

// Hands the reprocessed buffer back as if the camera had just taken it: the image goes into the
// colour stream, then matching request and result metadata follow. The buffer keeps the camera id
// it was given when it was lent.
void KyvSimulatedHost::answerForFramework(const ReprocessJob& job) {
    ReprocessReturn out;
    out.cameraId = job.cameraId;
    out.timestamp = job.timestamp;
    out.tag = job.tag;
    out.reprocessFlag = true;
    auto request = std::make_shared<KyvCameraMetadata>();
    request->setVendorTagTable(mVendorTags);
    request->setRequestTag(job.tag);
    // The mark by which the metadata can be told from that of an ordinary capture.
    request->setReprocess(true);
    if (job.settings.edgeModeSet != 0) {
        request->update<uint8_t>(ANDROID_EDGE_MODE, {job.settings.edgeMode});
        out.edgeMode = job.settings.edgeMode;
    }
    if (job.settings.noiseReductionModeSet != 0) {
        request->update<uint8_t>(ANDROID_NOISE_REDUCTION_MODE, {job.settings.noiseReductionMode});
        out.noiseReductionMode = job.settings.noiseReductionMode;
    }
    int64_t frameNumber = 0;
    {
        std::lock_guard<std::mutex> lock(mLock);
        // Drawn from the same counter as the streamed frames, so the numbers do not clash, while
        // the timestamp stays that of the original capture.
        frameNumber = ++mFrameNumber;
    }
    const sp<KyvPixelFrameData>& frame = job.input;
    frame->setTimestamp(job.timestamp);
    frame->setFrameNumber(frameNumber);
    frame->setStreamType(KYV_STREAM_TYPE_COLOR);
    // Read once into a local, so the null check and both calls below see the same pointer even if
    // closeSession clears the member in between.
    KyvEngine* engine = mEngine.load();
    if (engine == nullptr) {
        out.fullFrameStatus = out.resultStatus = KYV_ERR_NOT_STARTED;
    } else {
        out.fullFrameStatus = engine->streamProcessImage(0, job.cameraId, frame->getWidth(), frame->getHeight(),
                                                         KYV_STREAM_TYPE_COLOR, kStreamFormatNv12, job.timestamp,
                                                         frame);
        // Built from the job's settings and the new frame number, so exposure wobble and face
        // position follow that number and not the original frame's.
        const std::shared_ptr<KyvCameraMetadata> result =
                makeCaptureResult(job.timestamp, frameNumber, job.tag, job.settings);
        applyResultValues(*result);
        out.resultStatus = engine->ringBufferPostOnCaptureCompleted(job.cameraId, request, result);
    }
    record(6, "reprocessAnswer",
           job.cameraId + " KYV ts=" + std::to_string(job.timestamp) + " status=" +
                   std::to_string(out.fullFrameStatus) + "/" + std::to_string(out.resultStatus));
    std::lock_guard<std::mutex> lock(mReprocessLock);
    mReprocessReturns.push_back(out);
}

// Returns the path, or an empty string when there is no directory, no data or the write fails. The
// number in the name comes from the counter saveToFile also uses, so names do not repeat within
// the directory.
std::string KyvSimulatedHost::writeJpeg(const uint8_t* data, size_t size, const char* stem,
                                        std::shared_ptr<const KyvInstanceIdentifierBase> identifier) {
    if (mWorkDir.empty() || data == nullptr || size == 0) return std::string();
    int64_t id = 0;
    {
        std::lock_guard<std::mutex> lock(mLock);
        id = mNextFileId++;
    }
    const std::string path = mWorkDir + "/" + stem + "-" + std::to_string(id) + ".jpg";
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!file) return std::string();
    std::lock_guard<std::mutex> lock(mReprocessLock);
    mJpegFiles.push_back(path);
    // Pictures without an identifier get no entry, so pictureIdentifier returns null for them just
    // as for an unknown path.
    if (identifier != nullptr) mPictureIdentifiers[path] = std::move(identifier);
    return path;
}

std::vector<std::string> KyvSimulatedHost::jpegFiles() const {
    std::lock_guard<std::mutex> lock(mReprocessLock);
    return mJpegFiles;
}

std::shared_ptr<const KyvInstanceIdentifierBase> KyvSimulatedHost::pictureIdentifier(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mReprocessLock);
    const auto found = mPictureIdentifiers.find(path);
    return found != mPictureIdentifiers.end() ? found->second : nullptr;
}

std::vector<uint32_t> KyvSimulatedHost::blockIdsOfApp6(const std::vector<uint8_t>& app6) {
    std::vector<uint32_t> ids;
    std::vector<KyvVendorDataReader::Kyv_metablock_t> blocks;
    // Data that cannot be parsed gives an empty list, the same as data without blocks.
    if (KyvVendorDataReader::parseApp6(app6.data(), app6.size(), blocks) == 0) {
        for (const auto& block : blocks) ids.push_back(block.id);
    }
    return ids;
}

std::vector<uint32_t> KyvSimulatedHost::blockIdsOfJpeg(const uint8_t* jpeg, size_t size) {
    // The APP6 segments (marker, length, payload) up to the start of the scan.
    std::vector<uint8_t> app6;
    // Starts after the two bytes of the start-of-image marker. Each step needs four readable
    // bytes, the marker and its length, so a short or empty buffer ends the loop at once.
    size_t pos = 2;
    while (pos + 4 <= size && jpeg[pos] == 0xFF) {
        const uint8_t marker = jpeg[pos + 1];
        // 0xDA starts the scan, where compressed data follows instead of segments, and 0xD9 ends
        // the image.
        if (marker == 0xDA || marker == 0xD9) break;
        // The length is big-endian and counts its own two bytes but not the marker: 0x01 0x00 is
        // 256, and the next segment begins 258 bytes further on. A length below 2, or one that
        // runs past the end, stops the walk.
        const size_t length = (static_cast<size_t>(jpeg[pos + 2]) << 8) | jpeg[pos + 3];
        if (length < 2 || pos + 2 + length > size) break;
        // Copied with marker and length, since the parser takes whole segments. Vendor data split
        // over several APP6 segments is joined here in file order.
        if (marker == 0xE6) app6.insert(app6.end(), jpeg + pos, jpeg + pos + 2 + length);
        pos += 2 + length;
    }
    return blockIdsOfApp6(app6);
}

std::vector<KyvSimulatedHost::FinalRequest> KyvSimulatedHost::finalRequests() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mFinalRequests;
}

std::vector<KyvSimulatedHost::ReprocessReturn> KyvSimulatedHost::reprocessReturns() const {
    std::lock_guard<std::mutex> lock(mReprocessLock);
    return mReprocessReturns;
}

std::vector<Kyv_CaptureRequest_t> KyvSimulatedHost::reprocessRequestSettings() const {
    std::lock_guard<std::mutex> lock(mReprocessLock);
    return mReprocessSettings;
}

void KyvSimulatedHost::onTransferToJMS(std::shared_ptr<KyvInstanceIdentifierBase> identifier, std::string json) {
    // The text moves into the job, so the calls below read job.json; the parameter no longer holds
    // it.
    JobDescription job{identifier != nullptr ? identifier->toString() : std::string("-"), std::move(json)};
    record(7, "onTransferToJMS", job.instance + " " + std::to_string(job.json.size()) + " bytes");
    std::function<void(const JobDescription&)> listener;
    {
        std::lock_guard<std::mutex> lock(mLock);
        mJobDescriptions.push_back(job);
        listener = mJobDescriptionListener;
    }
    // Called without the lock and before the background service gets the job, so a listener knows
    // the description before the service can act on it.
    if (listener) listener(job);
    if (mBgService != nullptr) mBgService->submit(identifier, job.json);
}

std::vector<KyvSimulatedHost::JobDescription> KyvSimulatedHost::jobDescriptions() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mJobDescriptions;
}

void KyvSimulatedHost::setJobDescriptionListener(std::function<void(const JobDescription&)> listener) {
    std::lock_guard<std::mutex> lock(mLock);
    mJobDescriptionListener = std::move(listener);
}

// The lock is taken once for the whole batch and released before record. A batch larger than the
// limit leaves its last kKeptCalls entries.
void KyvSimulatedHost::onSceneProperties(std::vector<std::shared_ptr<KyvScenePropertyBase>>& properties) {
    {
        std::lock_guard<std::mutex> lock(mLock);
        for (const std::shared_ptr<KyvScenePropertyBase>& property : properties) {
            keepNewest(mSceneProperties, property, kKeptCalls);
        }
    }
    record(8, "onSceneProperties", std::to_string(properties.size()));
}

void KyvSimulatedHost::onAuxiliaryData(std::vector<std::shared_ptr<KyvAuxiliaryDataBase>>& items, int32_t count) {
    std::string names;
    for (const auto& item : items) names += " " + (item != nullptr ? item->getName() : std::string("(none)"));
    record(9, "onAuxiliaryData", std::to_string(items.size()) + " items, " + std::to_string(count) + ":" + names);
    std::lock_guard<std::mutex> lock(mLock);
    mAuxiliaryItems.insert(mAuxiliaryItems.end(), items.begin(), items.end());
    // Trimmed after the whole batch is in, so the newest items stay and the oldest are counted as
    // dropped.
    while (mAuxiliaryItems.size() > kKeptAuxiliaryItems) {
        mAuxiliaryItems.pop_front();
        ++mDroppedAuxiliaryItems;
    }
}

void KyvSimulatedHost::onOutputBuffer(std::shared_ptr<KyvInstanceIdentifierBase> identifier, int32_t outputType,
                                      sp<KyvAdvBuffer> jpeg, int64_t size, const KyvCameraMetadata*, int64_t) {
    std::string path;
    // The size comes from the caller, so it is checked against the buffer before use; the test for
    // a positive value comes first, as a negative one would turn huge in the unsigned comparison.
    // A refused buffer is still recorded, with no path.
    if (jpeg != nullptr && jpeg->getData() != nullptr && size > 0 && static_cast<uint64_t>(size) <= jpeg->getSize()) {
        path = writeJpeg(jpeg->getData(), static_cast<size_t>(size), "output",
                         identifier != nullptr ? std::make_shared<const KyvInstanceIdentifierBase>(*identifier)
                                               : nullptr);
        // A picture encoded by the engine: its vendor data went into its APP6 segments.
        FinalRequest final;
        final.jobId = identifier != nullptr ? static_cast<uint32_t>(identifier->getJobId()) : 0;
        final.blockIds = blockIdsOfJpeg(jpeg->getData(), static_cast<size_t>(size));
        // Locked only here, because writeJpeg above takes mLock for its file number.
        std::lock_guard<std::mutex> lock(mLock);
        mFinalRequests.push_back(std::move(final));
    }
    record(10, "onOutputBuffer", "type=" + std::to_string(outputType) + " size=" + std::to_string(size) + " " + path);
}

void KyvSimulatedHost::onCallback(std::string json) {
    // Recorded first, from a copy, because the text is moved into the list afterwards.
    record(11, "onCallback", json);
    std::lock_guard<std::mutex> lock(mLock);
    mCallbacks.push_back(std::move(json));
}

// Lends the engine a frame of the full size and remembers it by a number. The engine gives it back
// through queueReprocessBuffer, or simply lets it go.
int32_t KyvSimulatedHost::dequeueReprocessBuffer(const std::string& cameraId, sp<KyvPixelFrameData>* frame) {
    if (frame == nullptr) {
        record(12, "dequeueReprocessBuffer", cameraId + " refused: no out pointer");
        return KYV_INVALID_OPERATION;
    }
    *frame = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, 0, KYV_COLOR_SPACE_NV12, 0, mOptions.fullWidth,
                                               mOptions.fullHeight, mOptions.fullWidth);
    if (*frame == nullptr) {
        record(12, "dequeueReprocessBuffer", cameraId + " refused: no memory");
        return KYV_NO_MEMORY;
    }
    (*frame)->setCameraId(cameraId);
    {
        std::lock_guard<std::mutex> lock(mReprocessLock);
        // A running number stored in the frame's native handle. It serves as a key for mLent and
        // is not the address of anything, so it must not be dereferenced.
        const uintptr_t handle = mNextHandle++;
        (*frame)->setNativeImageHandle(reinterpret_cast<void*>(handle));
        // A weak reference, so the host does not keep alive a frame the engine has dropped;
        // lentReprocessBuffers then removes the entry.
        mLent[handle] = wp<KyvPixelFrameData>(*frame);
    }
    record(12, "dequeueReprocessBuffer", cameraId);
    return KYV_OK;
}

int32_t KyvSimulatedHost::queueReprocessBuffer(const std::string& cameraId, KyvPixelFrameData* frame) {
    if (frame == nullptr) {
        record(13, "queueReprocessBuffer", cameraId + " refused: no frame");
        return KYV_INVALID_OPERATION;
    }
    bool taken = false;
    {
        std::lock_guard<std::mutex> lock(mReprocessLock);
        auto lent = mLent.find(reinterpret_cast<uintptr_t>(frame->getNativeImageHandle()));
        // The number alone is not enough: the entry must also refer to this very frame, so another
        // frame carrying the same handle is refused. Only the addresses are compared, which needs
        // no strong reference.
        if (lent != mLent.end() && lent->second.unsafe_get() == frame) {
            // The caller holds the frame, so the weak reference still promotes.
            mNextInputs[cameraId].push_back(lent->second.promote());
            // Once queued, the frame no longer counts as lent, and queueing it a second time is
            // refused.
            mLent.erase(lent);
            taken = true;
        }
    }
    if (!taken) {
        record(13, "queueReprocessBuffer", cameraId + " refused: not a buffer this host lent");
        return KYV_FAILED;
    }
    record(13, "queueReprocessBuffer", cameraId + " ts=" + std::to_string(frame->getTimestamp()));
    return KYV_OK;
}

int32_t KyvSimulatedHost::lentReprocessBuffers() const {
    // Declared before the guard and so destroyed after it. If the engine lets a frame go
    // meanwhile, the last reference is this one, and the frame is freed without mReprocessLock
    // held.
    std::vector<sp<KyvPixelFrameData>> alive;  // dropped after the lock
    std::lock_guard<std::mutex> lock(mReprocessLock);
    for (auto lent = mLent.begin(); lent != mLent.end();) {
        sp<KyvPixelFrameData> frame = lent->second.promote();
        if (frame == nullptr) {
            // erase returns the entry after the removed one, so the loop steps on by itself only
            // for live frames.
            lent = mLent.erase(lent);  // dropped by the engine: back in the pool
            continue;
        }
        alive.push_back(std::move(frame));
        ++lent;
    }
    return static_cast<int32_t>(alive.size());
}

std::string KyvSimulatedHost::getCacheDir() {
    record(15, "getCacheDir", "");
    return mWorkDir.empty() ? std::string() : mWorkDir + "/cache";
}

std::string KyvSimulatedHost::getRegion() {
    record(16, "getRegion", mOptions.region);
    return mOptions.region;
}

// Gives the caller an id and a path with an empty file behind it. The data pointer is not read
// here; size, dimensions, stride and value only go into the record. On refusal a default-made info
// comes back.
Kyv_fileInfo_t KyvSimulatedHost::saveToFile(std::string name, std::string format, const void*, int32_t size,
                                            int32_t width, int32_t height, int32_t stride, int64_t value) {
    Kyv_fileInfo_t info;
    if (mWorkDir.empty()) {
        record(17, "saveToFile", name + " refused: no directory");
        return info;
    }
    {
        std::lock_guard<std::mutex> lock(mLock);
        info.id = mNextFileId++;
    }
    // The host names the file: its id, then the caller's texts reduced to safe characters.
    info.path = mWorkDir + "/file-" + std::to_string(info.id) + "-" + fileSafe(name) + "." + fileSafe(format);
    // Created at once, so a path that cannot be written is refused here and not when it is first
    // used.
    std::ofstream placeholder(info.path, std::ios::binary | std::ios::trunc);
    if (!placeholder) {
        record(17, "saveToFile", name + " refused: cannot create");
        return Kyv_fileInfo_t{};
    }
    record(17, "saveToFile",
           info.path + " size=" + std::to_string(size) + " " + std::to_string(width) + "x" +
                   std::to_string(height) + "/" + std::to_string(stride) + " value=" + std::to_string(value));
    return info;
}

}  // namespace kyv
