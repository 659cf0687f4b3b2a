// KyvSimulatedHost: the second camera of a stereo host (views, lens entries, scale/crop blob, calibration).
#include "KyvSimulatedHost.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "KyvCameraTags.h"
#include "KyvConfig.h"
#include "KyvEngine.h"
#include "KyvPreviewHandlerThread.h"
#include "KyvStatus.h"
#include "KyvTime.h"

// Gives the simulated host its second camera: the picture source of a stereo pair, lens entries
// for both cameras and the frames the engine receives for the second one. openStereoSession opens
// the second stream and hands over the calibration; stepAltCamera then feeds that stream one frame
// at a time, as a preview, a full-size image and a capture result that share one timestamp.
// Characteristics and calibration are generated first and then overlaid with the values from the
// options. The pending requests and auxiliary items are shared state under mLock, while rendering
// and engine calls here run outside it.
#define LOG_TAG "KyvSimulatedHost"
#include "KyvLog.h"

namespace kyv {

namespace {

// Platform tags of the stereo vendor tags, a range of their own (the main
// camera's tags take 0x80000100 to 0x80000801).
constexpr uint32_t kScaleCropBlobPlatformTag = 0x80000900u;
constexpr uint32_t kDacPlatformTag = 0x80000901u;
// Index 0 in the lens section, so the OR leaves the section's own value.
constexpr uint32_t kLensAperture = KYV_CAMERA_SECTION_LENS | 0x00;
// Names the stream both when it is opened and with each full-size image, so the two calls have to
// use the same id.
constexpr int32_t kAltStreamId = 1;
constexpr int32_t kStreamFormatNv12 = 35;
constexpr int32_t kHostBuffers = 8;
constexpr uint32_t kSyntheticSeed = 7;
// Lower bound for the halved sensitivity in stepAltCamera.
constexpr int32_t kMonoMinIso = 50;

// Per camera: focal length (mm), aperture (f-number), hyperfocal distance (m), lens position.
struct Lens {
    float focalLength;
    float aperture;
    float hyperfocal;
    float dac;
};

// An id other than kAltCameraId gets the main lens, with no error for an unknown one. hyperfocal
// goes into the characteristics, the other three fields into the capture results.
Lens lensOf(const std::string& cameraId) {
    return cameraId == KyvSimulatedHost::kAltCameraId ? Lens{3.5f, 2.4f, 1.9f, 288.0f}
                                                      : Lens{4.2f, 1.8f, 2.6f, 412.5f};
}

}  // namespace

// Null has two meanings: no pair was asked for (options.stereo is empty, nothing is logged), or
// the pair is unknown or unreadable (an error is logged). A caller that must tell them apart has
// to look at options.stereo too.
std::unique_ptr<KyvStereoPairSource> KyvSimulatedHost::makeStereoSource(const Options& options) {
    std::unique_ptr<KyvStereoPairSource> source;
    if (options.stereo == "synthetic") {
        source = KyvStereoPairSource::synthetic(options.fullWidth, options.fullHeight, kSyntheticSeed);
    } else if (options.stereo == "motorcycle") {
        source = KyvStereoPairSource::motorcycle();
    } else if (!options.stereo.empty()) {
        KYV_LOGE("%s: unknown stereo pair \"%s\"", __func__, options.stereo.c_str());
        return nullptr;
    }
    // A source can exist without usable pictures, so both kinds are checked here. With an empty
    // option the source is still null and simply passes through.
    if (source != nullptr && !source->isValid()) {
        KYV_LOGE("%s: the %s pair could not be read", __func__, options.stereo.c_str());
        return nullptr;
    }
    return source;
}

// Maps the two vendor tags written by addStereoEntries. An entry already in the table under the
// same key is replaced.
void KyvSimulatedHost::addStereoVendorTags(KyvVendorTagTable& table) {
    table[KYV_VENDOR_TAG_SCALE_CROP_ROTATION_REPROCESS_BLOB] = kScaleCropBlobPlatformTag;
    table[KYV_VENDOR_TAG_CONTROL_DAC_INFO] = kDacPlatformTag;
}

// The overrides go in last, so a configured value replaces the generated one. They are not split
// by camera: the same list is applied whichever id is asked for.
std::shared_ptr<KyvCameraMetadata> KyvSimulatedHost::makeCharacteristics(const std::string& cameraId) const {
    std::shared_ptr<KyvCameraMetadata> meta = makeOwnCharacteristics(cameraId);
    KyvMetadataOverride::applyAll(mOptions.characteristicValues, *meta);
    return meta;
}

// Describes the camera this host is not running as: a host on kAltCameraId reports "0", and a host
// on another id reports kAltCameraId. Without a stereo pair the map is empty.
std::map<std::string, std::shared_ptr<KyvCameraMetadata>> KyvSimulatedHost::makeOtherCameraCharacteristics() const {
    std::map<std::string, std::shared_ptr<KyvCameraMetadata>> cameras;
    if (mStereo == nullptr) return cameras;
    const std::string other = mOptions.cameraId == kAltCameraId ? "0" : kAltCameraId;
    cameras.emplace(other, makeCharacteristics(other));
    return cameras;
}

// Both cameras report the same active array, the full frame from the options; only the hyperfocal
// distance depends on the id.
void KyvSimulatedHost::addStereoCharacteristics(KyvCameraMetadata& characteristics,
                                                const std::string& cameraId) const {
    characteristics.update<float>(ANDROID_LENS_INFO_HYPERFOCAL_DISTANCE, {lensOf(cameraId).hyperfocal});
    characteristics.update<int32_t>(ANDROID_SENSOR_INFO_ACTIVE_ARRAY_SIZE,
                                    {0, 0, mOptions.fullWidth, mOptions.fullHeight});
}

// The blob holds 41 integers, 164 bytes: four stages of 1 + 2 * 4 integers make 36, and five more
// follow. Between the cameras it differs only in the focal-length ratio.
void KyvSimulatedHost::addStereoEntries(KyvCameraMetadata& result, const std::string& cameraId) const {
    const Lens lens = lensOf(cameraId);
    result.update<float>(ANDROID_LENS_FOCAL_LENGTH, {lens.focalLength});
    result.update<float>(kLensAperture, {lens.aperture});
    result.update<float>(KYV_VENDOR_TAG_CONTROL_DAC_INFO, {lens.dac});
    // Layout 1: per stage (sensor, CAMIF, ISP, CPP) a stream id, the crop and
    // the ROI map (the whole frame), then the focal-length ratio, mirror/flip,
    // rotation and two further values.
    std::vector<int32_t> ints;
    for (int32_t stage = 0; stage < 4; ++stage) {
        ints.push_back(stage);
        for (int32_t rect = 0; rect < 2; ++rect) {
            ints.insert(ints.end(), {0, 0, mOptions.fullWidth, mOptions.fullHeight});
        }
    }
    // Relative to the main lens: 3.5 / 4.2 is about 0.833 for the second camera, and the main
    // camera is 1.0 by definition.
    const float ratio = cameraId == kAltCameraId ? lensOf(kAltCameraId).focalLength / lensOf("0").focalLength : 1.0f;
    int32_t ratioBits = 0;
    // The float travels as its bit pattern inside the integer array; a plain conversion would cut
    // 0.833 down to 0.
    std::memcpy(&ratioBits, &ratio, sizeof(ratioBits));
    ints.insert(ints.end(), {ratioBits, 0, 0, 0, 0});
    std::vector<uint8_t> bytes(ints.size() * sizeof(int32_t));
    // Written low byte first whatever the byte order of the machine: 1280 (0x500) becomes 00 05 00
    // 00.
    for (size_t i = 0; i < ints.size(); ++i) {
        const auto value = static_cast<uint32_t>(ints[i]);
        for (size_t b = 0; b < 4; ++b) bytes[4 * i + b] = static_cast<uint8_t>(value >> (8 * b));
    }
    result.update<uint8_t>(KYV_VENDOR_TAG_SCALE_CROP_ROTATION_REPROCESS_BLOB, bytes);
}

// Describes two parallel cameras 10 mm apart: identity rotation and no principal point offset. The
// order of the lines matters, because calibrationBytesOf picks the first eleven by position; a
// line inserted among them would push another out of the raw block. The ratio 0.83 is the rounded
// 3.5 / 4.2 of lensOf.
std::string KyvSimulatedHost::stereoCalibrationText() {
    return "Calibration OTP format version = 0x4\n"
           "Main Native Sensor Resolution width = 4208 px\n"
           "Main Native Sensor Resolution height = 3120 px\n"
           "Main Calibration Resolution width = 1280 px\n"
           "Main Calibration Resolution height = 960 px\n"
           "Main Focal length ratio = 1.0\n"
           "Aux Native Sensor Resolution width = 1600 px\n"
           "Aux Native Sensor Resolution height = 1200 px\n"
           "Aux Calibration Resolution width = 1280 px\n"
           "Aux Calibration Resolution height = 960 px\n"
           "Aux Focal length ratio = 0.83\n"
           "Relative Rotation matrix [0] through [8] = 1, 0, 0, 0, 1, 0, 0, 0, 1\n"
           "Relative Geometric surface parameters [0] through [31] = 0\n"
           "Relative Principal point X axis offset (ox) = 0.0\n"
           "Relative Principal point Y axis offset (oy) = 0.0\n"
           "Relative position flag = 0\n"
           "Baseline distance = 10.0 mm\n"
           "Main sensor mirror and flip setting = 0\n"
           "Aux sensor mirror and flip setting = 0\n"
           "Module orientation during calibration = 0\n"
           "Rotation flag = 0\n"
           "Main Normalized Focal length = 1.0 px\n"
           "Aux Normalized Focal length = 0.83 px\n"
           "Dewarp Version = 1\n"
           "Dewarp Coefficient 0 = 0.0\n"
           "Dewarp Coefficient 1 = 0.0\n"
           "Dewarp Coefficient 2 = 0.0\n"
           "Dewarp Coefficient 3 = 0.0\n"
           "Dewarp Coefficient 4 = 0.0\n"
           "Dewarp Focal Length = 4.2 mm\n";
}

// Uses the built-in text without the overrides, unlike the block that openStereoSession builds.
std::string KyvSimulatedHost::stereoCalibrationBytes() { return calibrationBytesOf(stereoCalibrationText()); }

// applyAll needs a list for missing; its content is dropped here, so a caller learns nothing from
// it.
std::string KyvSimulatedHost::calibrationText() const {
    std::vector<std::string> missing;
    return KyvCalibrationOverride::applyAll(mOptions.calibrationValues, stereoCalibrationText(), missing);
}

std::string KyvSimulatedHost::calibrationBytesOf(const std::string& text) {
    // The module's raw block: its geometry lines (sizes, principal point
    // offsets, which side the second camera is on), well under 1 KiB.
    std::string bytes;
    size_t start = 0;
    for (int line = 0; start < text.size(); ++line) {
        const size_t end = text.find('\n', start);
        // The + 1 takes the newline along, so that the kept lines stay separate once they are
        // joined.
        const std::string entry = text.substr(start, end - start + 1);
        start = end + 1;
        if (line < 11 || entry.rfind("Relative Principal point", 0) == 0 ||
            entry.rfind("Relative position flag", 0) == 0) {
            bytes += entry;
        }
    }
    return bytes;
}

// The result is that of streamOpen alone. The calibration is set even if the open failed, and is
// skipped silently when the engine has no config.
int KyvSimulatedHost::openStereoSession(KyvEngine* engine) {
    const int open = engine->streamOpen(kAltStreamId, kAltCameraId, mOptions.fullWidth, mOptions.fullHeight,
                                        kHostBuffers, 3, KYV_STREAM_TYPE_AUX,
                                        static_cast<Kyv_streamFormat_e>(kStreamFormatNv12), KYV_STREAM_MODE_ZSL);
    if (const std::shared_ptr<KyvConfig> config = engine->getConfig()) {
        const std::string text = calibrationText();
        // Derived from the overridden text, not from the built-in one, so that the raw block and
        // the text passed with it agree.
        const std::string bytes = calibrationBytesOf(text);
        config->setSystemCameraCalibration(reinterpret_cast<const uint8_t*>(bytes.data()),
                                           static_cast<int32_t>(bytes.size()), text, false);
    }
    return open;
}

// The caller must hold mLock, since mPending is changed here without taking it. With a stereo pair
// the first request for cameraId is taken and those of the other camera stay queued; without one
// the id is ignored and the first request is taken. On false, out is untouched.
bool KyvSimulatedHost::takePending(const std::string& cameraId, PendingRequest& out) {
    for (auto it = mPending.begin(); it != mPending.end(); ++it) {
        if (mStereo != nullptr && it->cameraId != cameraId) continue;
        // Copied before the erase, which destroys the element.
        out = *it;
        mPending.erase(it);
        return true;
    }
    return false;
}

// The picture comes either from the host's own source, which takes the frame number, or from the
// right view of the pair, which does not. The result can be null, so callers check it.
sp<KyvPixelFrameData> KyvSimulatedHost::renderAltView(int32_t width, int32_t height, int64_t frameNumber) const {
    sp<KyvPixelFrameData> view = monoOverPicture() ? mSource->renderStill(width, height, frameNumber)
                                                   : mStereo->renderRight(width, height);
    if (view != nullptr && mOptions.mono && view->getChromaBuffer() != nullptr) {
        // A monochrome sensor: the view's luma, neutral chroma.
        std::memset(view->getChromaBuffer()->getData(), 128, view->getChromaBuffer()->getSize());
    }
    return view;
}

// Uses a pending request for the second camera if there is one, otherwise the streaming settings.
// The returned status is that of the preview only; the results of the later engine calls are not
// part of it.
int KyvSimulatedHost::stepAltCamera(KyvEngine* engine, int64_t timestamp, int64_t frameNumber) {
    int32_t tag = -1;
    Kyv_CaptureRequest_t settings;
    {
        // Held only while the request is chosen: rendering under the lock would keep
        // auxiliaryItems and its other users waiting.
        std::lock_guard<std::mutex> lock(mLock);
        PendingRequest pending;
        if (takePending(kAltCameraId, pending)) {
            tag = pending.tag;
            settings = pending.settings;
        } else {
            tag = mStreamTag;
            settings = streamedSettings_locked(kAltCameraId);
        }
    }
    // The preview first, at the key preview's timestamp: the engine pairs
    // the two, and processes the pair once both are in.
    int previewStatus = KYV_NO_MEMORY;
    const sp<KyvPixelFrameData> preview = renderAltView(mOptions.previewWidth, mOptions.previewHeight, frameNumber);
    // If no view was rendered or the pool gave no buffer, previewStatus keeps KYV_NO_MEMORY,
    // unless the preview thread is absent, which is reported instead.
    sp<Kyv_preview_bufferinfo_t> previewBuffer =
            preview != nullptr ? mAltPreviewPool.acquire(preview, timestamp) : nullptr;
    const sp<KyvPreviewHandlerThread> previewThread = engine->getPreviewHandlerThread();
    if (previewThread == nullptr) {
        previewStatus = KYV_ERR_NOT_STARTED;
    } else if (previewBuffer != nullptr) {
        bool shown = false;  // channel 2 is not displayed
        previewStatus = previewThread->PreviewFrameAvailable(KYV_PREVIEW_CHANNEL_2, previewBuffer, shown, 1.0f);
    }
    previewBuffer.clear();  // the engine's frames keep it while they need it
    sp<KyvPixelFrameData> full = renderAltView(mOptions.fullWidth, mOptions.fullHeight, frameNumber);
    // Without a full-size image no capture result is posted either, so the engine gets no metadata
    // for an image that was not sent.
    if (full == nullptr) return previewStatus;
    full->setTimestamp(timestamp);
    full->setFrameNumber(frameNumber);
    full->setStreamType(KYV_STREAM_TYPE_AUX);
    full->setElapsedRealtimeNs(elapsedRealtimeNano());
    engine->streamProcessImage(kAltStreamId, kAltCameraId, mOptions.fullWidth, mOptions.fullHeight,
                               KYV_STREAM_TYPE_AUX, static_cast<Kyv_streamFormat_e>(kStreamFormatNv12), timestamp,
                               full);
    auto request = std::make_shared<KyvCameraMetadata>();
    request->setVendorTagTable(mVendorTags);
    request->setRequestTag(tag);
    // Only settings marked as set enter the request. Zero is a valid mode, so the flag has to be
    // tested and not the value.
    if (settings.edgeModeSet != 0) request->update<uint8_t>(ANDROID_EDGE_MODE, {settings.edgeMode});
    if (settings.noiseReductionModeSet != 0) {
        request->update<uint8_t>(ANDROID_NOISE_REDUCTION_MODE, {settings.noiseReductionMode});
    }
    if (settings.aeLockSet != 0) request->update<uint8_t>(ANDROID_CONTROL_AE_LOCK, {settings.aeLock});
    std::shared_ptr<KyvCameraMetadata> result = makeCaptureResult(timestamp, frameNumber, tag, settings);
    addStereoEntries(*result, kAltCameraId);
    if (mOptions.mono) {
        // Without a colour filter the sensor gathers about twice the light:
        // the same exposure time at half the sensitivity.
        int32_t iso = 0;
        if (result->get(ANDROID_SENSOR_SENSITIVITY, iso) == KYV_METADATA_OK) {
            // ISO 400 becomes 200, while 80 would become 40 and is raised to 50.
            result->update<int32_t>(ANDROID_SENSOR_SENSITIVITY, {std::max(kMonoMinIso, iso / 2)});
        }
    }
    // Runs after the stereo entries and the halved sensitivity, so that neither overwrites what it
    // writes.
    applyResultValues(*result);
    engine->ringBufferPostOnCaptureCompleted(kAltCameraId, request, result);
    return previewStatus;
}

// Returns a copy made under the lock, so the caller can walk it while the host's list changes; the
// shared pointers keep the items alive.
std::vector<std::shared_ptr<KyvAuxiliaryDataBase>> KyvSimulatedHost::auxiliaryItems() const {
    std::lock_guard<std::mutex> lock(mLock);
    return std::vector<std::shared_ptr<KyvAuxiliaryDataBase>>(mAuxiliaryItems.begin(), mAuxiliaryItems.end());
}

size_t KyvSimulatedHost::droppedAuxiliaryItems() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mDroppedAuxiliaryItems;
}

}  // namespace kyv
