// FotonationBeautyShot: VFB engine creation, its configuration record and the resume/process/pause of a frame.
#include "FotonationBeautyShot.h"

#include <cstring>
#include <utility>

#include "FotonationBeautyShotLoader.h"
#include "KyvModes.h"

// Drives one engine through a frame. init adopts or creates the engine, setBeautyModeParam stores
// the mode and level, and processImages turns these into a configuration record, hands it over and
// runs the engine on the caller's planes. The record is built by the fill helpers from slot arrays
// of the shared configuration, so the slot order there and here must agree. Engine creation is
// serialised process-wide, capture runs are serialised across objects, and the object's own state
// sits behind mLock.
#define LOG_TAG "KYV_FotonationBeautyShot"
#include "KyvLog.h"

namespace kyv {

namespace {

using Record = Kyv_FNBeautyShotConfig_t;

constexpr int32_t kDebugIndex = 10;

// Capture engines are shared by every capture wrapper of an engine session,
// and captures run on two snapshot-process threads.
std::mutex& captureEngineLock() {
    // A function-local static is constructed on first use, and C++11 makes that construction
    // thread-safe. The lock must be shared by different objects, because two capture shots can
    // hold the same engine pointer while each has its own mLock.
    static std::mutex lock;
    return lock;
}

// Keeps the low eight bits without clamping: 100 stays 100, but 300 (0x12C) becomes 44 (0x2C).
// Configuration values for byte-wide fields therefore have to lie in 0..255.
uint8_t low(uint16_t value) { return static_cast<uint8_t>(value & 0xFF); }

// The image part of the record: the capture values in their slot order
// (skin smooth, use sharp, sharp face, sharp global, toning, toning type,
// smart light, smart color, color temp, denoise, deflash).
void fillCaptureImage(const uint16_t* v, VFB_CONFIG* record) {
    record->imageSkinSmooth = low(v[0]);
    // The one image value copied without low(), so it keeps its full 16 bits.
    record->imageUseSharp = v[1];
    record->imageSharpFace = low(v[2]);
    record->imageSharpGlobal = low(v[3]);
    record->imageToning = low(v[4]);
    record->imageToningType = low(v[5]);
    record->imageSmartLight = low(v[6]);
    record->imageSmartColor = low(v[7]);
    record->imageColorTemp = low(v[8]);
    record->imageDenoise = low(v[9]);
    record->imageDeflash = low(v[10]);
}

// ... the preview values (skin smooth, toning, toning type, smart light,
// smart color, color temp).
void fillPreviewImage(const uint16_t* v, VFB_CONFIG* record) {
    // The preview array is packed differently from the capture array: toning is slot 1 here and
    // slot 4 there. The sharpening, denoise and deflash fields are not written, so they keep the
    // zeros fillVfbConfig put in the record.
    record->imageSkinSmooth = low(v[0]);
    record->imageToning = low(v[1]);
    record->imageToningType = low(v[2]);
    record->imageSmartLight = low(v[3]);
    record->imageSmartColor = low(v[4]);
    record->imageColorTemp = low(v[5]);
}

// One face set: the fourteen capture face values, or the four preview ones.
void fillFaceSet(const uint16_t* v, bool capture, uint32_t number, VFB_FACE_SET* set) {
    std::memset(set, 0, sizeof(*set));
    set->valid = 1;
    set->setNumber = number;
    set->smooth = low(v[0]);
    set->toning = low(v[1]);
    set->slim = low(v[2]);
    set->eyeEnlarge = low(v[3]);
    // Preview arrays end after four values, so reading on would take slots that belong to
    // something else. The remaining effects stay zero from the memset above.
    if (!capture) return;
    set->eyeCircles = low(v[4]);
    set->eyeEnhance = low(v[5]);
    set->look3d = low(v[6]);
    set->spotRemove = low(v[7]);
    set->spotlightStrength = low(v[8]);
    set->spotlightDirection = low(v[9]);
    set->noseSlim = low(v[10]);
    set->lips = low(v[11]);
    set->teeth = low(v[12]);
    set->blush = low(v[13]);
}

}  // namespace

std::mutex FotonationBeautyShot::mStaticLock;

// Adding works like a bitwise OR here because 0x200 is in neither base value: 0x10 gives 0x210 and
// 0x90 gives 0x290.
uint32_t FotonationBeautyShot::previewFlags(const Kyv_FNBeautyShotConfig_t& config) {
    uint32_t flags = config.highQualityVideo ? kPreviewHighQualityVideoFlags : kPreviewFlags;
    if (config.highPrecisionPreview) flags += kPreviewHighPrecisionFlag;
    return flags;
}

// Builds the whole record from scratch, so nothing of an earlier mode or level survives. The mode
// picks the source table, and the data type picks the slots within it.
void FotonationBeautyShot::fillVfbConfig(const Kyv_FNBeautyShotConfig_t& config, DataType type, int32_t mode,
                                         int32_t levelIndex, VFB_CONFIG* record, FaceSets* sets) {
    std::memset(record, 0, sizeof(*record));
    // Clears all six sets, so that after a switch from Auto to a manual level sets 1 to 5 hold no
    // old values.
    std::memset(sets->data(), 0, sizeof(VFB_FACE_SET) * sets->size());
    const bool capture = type == CAPTURE;
    if (mode == KYV_MODE_AUTO) {
        if (capture) {
            fillCaptureImage(config.autoImageCapture.data(), record);
        } else {
            fillPreviewImage(config.autoImagePreview.data(), record);
        }
        for (int32_t k = 0; k < kFaceSets; ++k) {
            const Record::FaceRow& row = config.autoFaceRows[static_cast<size_t>(k)];
            // A row holds the capture face values from slot 0 and the preview ones from their own
            // offset. Index k = 0 yields set number 1 and k = 5 yields 6; number 0 is left to the
            // manual set.
            fillFaceSet(row.data() + (capture ? 0 : Record::KYV_FN_ROW_PREVIEW_FACE_SLOT), capture,
                        static_cast<uint32_t>(k + 1), &(*sets)[static_cast<size_t>(k)]);
        }
        record->faceSetCount = kFaceSets;
    } else {
        // The index is zero-based: 0 takes row 0 and 6 takes row 6, while -1 or 7 falls back to
        // row 4. The check also keeps the array access below in bounds.
        const int32_t row = (levelIndex >= 0 && levelIndex < Record::KYV_FN_LEVEL_COUNT) ? levelIndex : kFallbackRow;
        const Record::ManualLevel& level = config.manualLevels[static_cast<size_t>(row)];
        if (capture) {
            fillCaptureImage(level.data() + Record::KYV_FN_CAPTURE_IMAGE_SLOT, record);
            fillFaceSet(level.data() + Record::KYV_FN_CAPTURE_FACE_SLOT, true, 0, &(*sets)[0]);
        } else {
            fillPreviewImage(level.data() + Record::KYV_FN_PREVIEW_IMAGE_SLOT, record);
            fillFaceSet(level.data() + Record::KYV_FN_PREVIEW_FACE_SLOT, false, 0, &(*sets)[0]);
        }
        record->faceSetCount = 1;
    }
    // The record only points at the sets, so they must stay alive and in place as long as the
    // record is used. The shot keeps both as members for that reason.
    record->faceSets = sets->data();
}

// Describes the planes without copying pixels, so what the engine writes through the image lands
// in the caller's buffers. Both planes share one stride, since NV21 interleaves V and U at half
// width, which gives chroma rows as many bytes as luma rows.
void FotonationBeautyShot::convertImageData(const ZSLBuffers_t& buffers, GT_IMAGE& image) {
    std::memset(&image, 0, sizeof(image));
    image.format = VFB_FORMAT_NV21;
    image.width = buffers.width;
    image.height = buffers.height;
    image.lumaPitch = buffers.stride;
    image.luma = buffers.luma;
    image.chromaPitch = buffers.stride;
    image.chroma = buffers.chroma;
}

// Any dataType other than CAPTURE becomes PREVIEW, and with it the shot owns its engine.
FotonationBeautyShot::FotonationBeautyShot(int32_t dataType, std::shared_ptr<const Kyv_FNBeautyShotConfig_t> config)
    : mBeautyShotConfig(std::move(config)), mDataType(dataType == CAPTURE ? CAPTURE : PREVIEW) {
    KYV_LOGAD(kDebugIndex, "%s: E dataType %d ", "FotonationBeautyShot", mDataType);
}

FotonationBeautyShot::~FotonationBeautyShot() {
    KYV_LOGAD(kDebugIndex, "%s: E dataType %d ", "~FotonationBeautyShot", mDataType);
    std::lock_guard<std::mutex> lock(mLock);
    // A capture engine may still serve other wrappers, so this object only forgets its pointer.
    if (mDataType == PREVIEW) destroyEngineLocked();
    mEngine = nullptr;
}

void FotonationBeautyShot::destroyEngineLocked() {
    if (mEngine == nullptr) return;
    mEngine->Destroy();
    mEngine = nullptr;
}

// Takes mStaticLock before mLock, and holds both through the creation. The arguments matter only
// until there is an engine; after a failure mEngine stays null, so the next call tries again.
VFB_ENGINE* FotonationBeautyShot::init(int32_t width, int32_t height, const char* tuning, VFB_ENGINE* engine) {
    std::lock_guard<std::mutex> staticLock(mStaticLock);
    std::lock_guard<std::mutex> lock(mLock);
    if (mEngine != nullptr) return mEngine;
    // Adoption comes before the library lookup, so a capture with a given engine needs no function
    // table here.
    if (mDataType == CAPTURE && engine != nullptr) {
        mEngine = engine;
        return mEngine;
    }
    FotonationBeautyShotLibFunctionTable* table = FotonationBeautyShotLib::get();
    if (table == nullptr) {
        KYV_LOGE("%s: Error loading symbol 'VfbEngineCreate'", __func__);
        return nullptr;
    }
    VFB_ENGINE* created = nullptr;
    int32_t result = VFB_FAIL;
    if (mDataType == CAPTURE) {
        // No frame size is given at creation, because processImages passes each capture's size to
        // Resume. The configuration is not needed either, as the capture flags are fixed.
        result = table->VfbEngineCreate(0, 0, 0, kCaptureFlags, tuning, &created);
    } else {
        if (!mBeautyShotConfig) {
            KYV_LOGE("%s: mBeautyShotConfig is null", __func__);
            return nullptr;
        }
        result = table->VfbEngineCreate(width, height, VFB_FORMAT_NV21, previewFlags(*mBeautyShotConfig), tuning,
                                        &created);
    }
    // Both checks are needed: a good status with a null engine also counts as a failure, so
    // mEngine never takes a null as success.
    if (result != VFB_OK || created == nullptr) {
        KYV_LOGE("%s: Error creating VfbEngine, %d", __func__, result);
        return nullptr;
    }
    KYV_LOGAD(kDebugIndex, "%s: created VfbEngine %dx%d", __func__, width, height);
    mEngine = created;
    return mEngine;
}

void FotonationBeautyShot::setVfbConfig(int32_t levelIndex) {
    std::lock_guard<std::mutex> lock(mLock);
    setVfbConfigLocked(levelIndex);
}

// The caller must already hold mLock. std::mutex is not recursive, so processImages has to use
// this variant and not setVfbConfig. Without a configuration the engine is not called and keeps
// the settings it had.
void FotonationBeautyShot::setVfbConfigLocked(int32_t levelIndex) {
    if (mEngine == nullptr) return;
    if (!mBeautyShotConfig) {
        KYV_LOGE("%s: mBeautyShotConfig is null", __func__);
        return;
    }
    fillVfbConfig(*mBeautyShotConfig, mDataType, mMode, levelIndex, &mRecord, &mFaceSets);
    mEngine->SetConfig(&mRecord);
}

void FotonationBeautyShot::setBeautyModeParam(const Kyv_beauty_params_t* params) {
    if (params == nullptr) return;
    std::lock_guard<std::mutex> lock(mLock);
    // These are copies: a later change of the shared parameters reaches processImages only after
    // the next call of this method.
    mMode = params->mode.load();
    mLevel = params->level.load();
    mActive = params->active.load();
}

void FotonationBeautyShot::setFaceCount(int32_t count) {
    std::lock_guard<std::mutex> lock(mLock);
    mFaceCount = count;
}

int32_t FotonationBeautyShot::getFaceCount() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mFaceCount;
}

const char* FotonationBeautyShot::getVersion() {
    std::lock_guard<std::mutex> lock(mLock);
    FotonationBeautyShotLibFunctionTable* table = FotonationBeautyShotLib::get();
    return table != nullptr ? table->VfbEngineGetVersion() : "";
}

// Runs configuration, then resume (capture), process and pause (capture) under the locks. The
// pixels are read and written through in's planes; out only receives the timestamp.
int32_t FotonationBeautyShot::processImages(ZSLBuffers_t& in, ZSLBuffers_t& out) {
    std::unique_lock<std::mutex> captureLock(captureEngineLock(), std::defer_lock);
    // Taken before mLock, and held from the configuration to the pause. Otherwise another capture
    // on the same engine could replace the settings or pause it between these steps.
    if (mDataType == CAPTURE) captureLock.lock();
    std::lock_guard<std::mutex> lock(mLock);
    if (mEngine == nullptr) return kNoEngine;
    GT_IMAGE image;
    convertImageData(in, image);
    // Level 0 in mode ON leaves before any engine call, so the planes stay as they were. Auto
    // ignores the level and is not stopped here.
    if (mMode == KYV_MODE_ON && mLevel < 1) return kLevelZero;
    // Levels count from 1 and rows from 0: level 1 takes row 0, level 7 takes row 6, and level 8
    // gives index 7 and so row 4.
    setVfbConfigLocked(mLevel - 1);

    int32_t result = VFB_OK;
    if (mDataType == CAPTURE) {
        result = mEngine->Resume(in.width, in.height, VFB_FORMAT_NV21);
        // A failed resume is logged but does not end the run; process and pause still follow, and
        // the resume status is the one returned.
        if (result != VFB_OK) KYV_LOGE("facebeauty_Resume error =%d", result);
    }
    const int32_t processed =
            mEngine->Process(mFrameCounter, &image, nullptr, kAngle, in.inTimestamp, &out.outTimestamp);
    if (processed != VFB_OK) KYV_LOGE("facebeauty Process error =%d", processed);
    // Keeps the first failure: if resume succeeds, process fails and pause succeeds, the caller
    // gets the process status.
    if (result == VFB_OK) result = processed;
    if (mDataType == CAPTURE) {
        // A resume or process failure is not hidden by a pause that succeeds.
        const int32_t paused = mEngine->Pause();
        if (paused != VFB_OK) KYV_LOGE("facebeauty_Pause error =%d", paused);
        if (result == VFB_OK) result = paused;
    } else {
        // Advances once per preview frame that reached the engine, even if processing failed.
        // Captures leave it alone and so pass 0 each time.
        ++mFrameCounter;
    }
    return result;
}

}  // namespace kyv
