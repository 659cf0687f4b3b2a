// KyvArcsoftSuperNightWrapper: merges a burst of eight dark frames through the super-night library.
//
// Runs on the owner's processing thread (the super-night adapter's
// snapshot-process thread or the background engine's worker). init reserves
// the library's memory pool and creates its handle; process fills the
// library's input record with the eight frames and their EVs, its
// parameter record from the In parameters, merges into the first output
// frame and writes the Out parameters.
#include "KyvArcsoftSuperNightWrapper.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ArcsoftSuperNightLoaders.h"
#include "KyvAlgorithmIds.h"
#include "KyvProperties.h"
#include "KyvSaturatedMath.h"
#include "KyvTime.h"
#include "KyvUtils.h"

// Drives one merge through two function tables, the night library's and its base library's. init
// builds three things on top of each other, the memory block, the manager over it and the handle
// over that, and the destructor takes them down in reverse. prepare and process both go through
// checkFrameCounts, so process does not depend on prepare having run, but it does need the handle
// from init. process rotates mInputFrames in place, so a second run on the same list would hand
// over another order. Cancel is asked at the entry of both calls and again from within the merge.
#define LOG_TAG "KyvArcsoftSuperNightWrapper"
#include "KyvLog.h"

namespace kyv {

namespace {

constexpr const char* kProcessClock = "KyvArcsoftSuperNightWrapper-process";

// Clears the whole record first, so planes and pitches past the second stay zero. Both planes take
// the frame's one stride. The plane pointers are borrowed, so the frame must stay alive and mapped
// while the record is in use. Nothing is tested for null here: process calls planesMapped before
// it.
void describe(const sp<KyvPixelFrameData>& frame, ASVLOFFSCREEN& d) {
    d = ASVLOFFSCREEN{};
    d.u32PixelArrayFormat = 0x802;
    d.i32Width = frame->getWidth();
    d.i32Height = frame->getHeight();
    d.ppu8Plane[0] = frame->getLumaBuffer()->getData();
    d.ppu8Plane[1] = frame->getChromaBuffer()->getData();
    d.pi32Pitch[0] = frame->getStride();
    d.pi32Pitch[1] = frame->getStride();
}

// The frame itself must not be null. Each buffer is tested before its data, so a frame without a
// chroma plane gives false instead of a null access.
bool planesMapped(const sp<KyvPixelFrameData>& frame) {
    return frame->getLumaBuffer() != nullptr && frame->getLumaBuffer()->getData() != nullptr &&
           frame->getChromaBuffer() != nullptr && frame->getChromaBuffer()->getData() != nullptr;
}

// A dump switch: missing or empty reads as "0", the text converted by atoi.
int propertyNumber(const char* key) {
    // atoi gives 0 for text that does not start with a number, so "on" leaves a dump off while "1"
    // turns it on.
    const std::string value = KyvProperties::get(key);
    return std::atoi(value.empty() ? "0" : value.c_str());
}

}  // namespace

// These are fixed values; the version the loaded library reports only reaches the log, in init.
const uint32_t KyvArcsoftSuperNightWrapper::algorithmID = KYV_ALGO_SUPER_NIGHT;
const char* const KyvArcsoftSuperNightWrapper::algorithmName = "SuperNight";
const char* const KyvArcsoftSuperNightWrapper::algorithmVersion = "00.00.000";
const char* const KyvArcsoftSuperNightWrapper::interfaceName = "KyvSuperNightInterface";
const char* const KyvArcsoftSuperNightWrapper::interfaceVersion = "00.00.000";

KyvArcsoftSuperNightWrapper::KyvArcsoftSuperNightWrapper(KyvAlgWrapperParent* parent,
                                                         sp<KyvSuperNightInterface> interface)
    : KyvAlgorithmWrapper(parent, interface, algorithmID, algorithmName, algorithmVersion),
      mSuperNightInterface(interface) {
    // For the inputs checkFrameCounts demands exactly kFrames, so nine frames are refused as seven
    // are; only the output count is a true minimum.
    mMinInputFrames = kFrames;
    mMinOutputFrames = 1;
    setLogTag(LOG_TAG);
    mProfiler.startClock("session");
    // Construction still completes without an interface: init then takes the rear mode, and
    // checkFrameCounts refuses the job later.
    if (mSuperNightInterface == nullptr) KYV_LOGE("%s: SuperNight Init fail by mInterface null", __func__);
}

// The handle goes first because it was created over the manager, and the manager before the block
// it lives in. Each step tests its own member, so a wrapper whose init never ran or failed
// releases nothing here.
KyvArcsoftSuperNightWrapper::~KyvArcsoftSuperNightWrapper() {
    ArcsoftSuperNightFnTable* night = ArcsoftSuperNightLib::get();
    ArcsoftBaseFnTable* base = ArcsoftBaseLib::get();
    if (mHandle != nullptr && night != nullptr) {
        night->ARC_SN_Uninit(&mHandle);
        mHandle = nullptr;
    }
    if (mMemoryManager != nullptr && base != nullptr) {
        base->MMemMgrDestroy(mMemoryManager);
        mMemoryManager = nullptr;
    }
    if (mMemoryBlock != nullptr && base != nullptr) {
        base->MMemFree(nullptr, mMemoryBlock);
        mMemoryBlock = nullptr;
    }
    mProfiler.stopClock("session");
    if (kyvAlgorithmDebugEnabled(11)) mProfiler.logStopWatch();
    mSuperNightInterface.clear();
}

// Any failure returns KYV_ALG_FRAME_COUNT_MISMATCH, whatever its cause; the cause itself is only
// in the log line. With a missing library, for example, code is KYV_ALG_OBJECT_MISSING and the
// line ends in 1, yet the caller gets the count mismatch. Call it once per wrapper, as it assigns
// the members without looking at what they held.
KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvArcsoftSuperNightWrapper::init() {
    KYV_LOGAD(kDebugIndex, "%s: E", __func__);
    const KyvArcsoftSuperNightInParams* in =
            mSuperNightInterface != nullptr ? mSuperNightInterface->getInParams().get() : nullptr;
    // Only cameraID 1 selects the front mode; any other value, or no In parameters, means rear.
    // The mode is bound to the handle, so a cameraID changed after init has no effect on it.
    const int32_t mode = in != nullptr && in->cameraID == 1 ? ARC_SN_MODE_FRONT : ARC_SN_MODE_REAR;
    long code = 0;
    // Both tables are fetched before either is tested, so when both libraries are missing both
    // loaders report it.
    ArcsoftSuperNightFnTable* night = ArcsoftSuperNightLib::get();
    ArcsoftBaseFnTable* base = ArcsoftBaseLib::get();
    if (night == nullptr || base == nullptr) {
        code = KYV_ALG_OBJECT_MISSING;
    } else if ((mMemoryBlock = base->MMemAlloc(nullptr, kMemoryPoolBytes)) == nullptr) {
        KYV_LOGE("%s: No memory", __func__);
        code = KYV_ALG_NO_MEMORY;
    } else if ((mMemoryManager = base->MMemMgrCreate(mMemoryBlock, kMemoryPoolBytes)) == nullptr) {
        base->MMemFree(nullptr, mMemoryBlock);
        // Cleared so that the destructor does not free the block a second time.
        mMemoryBlock = nullptr;
        KYV_LOGE("%s: construct memory mgr fails", __func__);
        code = KYV_ALG_NO_MEMORY;
    } else {
        const MRESULT result = night->ARC_SN_Init(mode, &mHandle, mMemoryManager);
        if (result != MOK) {
            // A null handle is what makes prepare and process refuse after a failed init, and what
            // keeps the destructor from calling ARC_SN_Uninit.
            mHandle = nullptr;
            // The manager is destroyed while the block under it still exists; the other order
            // would leave it working on freed memory.
            base->MMemMgrDestroy(mMemoryManager);
            base->MMemFree(nullptr, mMemoryBlock);
            mMemoryManager = nullptr;
            mMemoryBlock = nullptr;
            code = result;
        }
    }
    if (code != 0) {
        KYV_LOGE("%s: SuperNight Init fail to create handle %ld", __func__, code);
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    // night cannot be null here, since a missing table has set code and returned above. The
    // version is only logged: a null record or string does not fail init.
    const ARC_SN_Version* version = night->ARC_SN_GetVersion();
    if (version != nullptr) {
        KYV_LOGAD(kDebugIndex, "%s: SuperNight lib Version: %s BuildData: %s", __func__,
                  version->Version != nullptr ? version->Version : "", version->BuildDate != nullptr ? version->BuildDate : "");
    }
    KYV_LOGAD(kDebugIndex, "%s: X", __func__);
    return KYV_ALG_SUCCESS;
}

// Counts only, and changes nothing; a null entry among the eight frames passes here and is caught
// in process. operation is the caller's name for the log, as in "prepare: Too few input buffers
// 7". process relies on success here to dereference the interface and its In parameters without a
// test of its own.
KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvArcsoftSuperNightWrapper::checkFrameCounts(const char* operation) const {
    // The library reads as many descriptors and EVs as the record's count
    // words say: exactly eight frames with one EV each are filled.
    if (mInputFrames.size() != static_cast<size_t>(kFrames)) {
        KYV_LOGE("%s: Too few input buffers %zu", operation, mInputFrames.size());
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    const KyvArcsoftSuperNightInParams* in =
            mSuperNightInterface != nullptr ? mSuperNightInterface->getInParams().get() : nullptr;
    if (in == nullptr || in->frameEv.size() != static_cast<size_t>(kFrames)) {
        // Missing In parameters are logged as 0 values, the same as an empty list.
        KYV_LOGE("%s: EV list holds %zu values for %d frames", operation, in != nullptr ? in->frameEv.size() : 0,
                 kFrames);
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    if (mOutputFrames.size() < static_cast<size_t>(mMinOutputFrames)) {
        KYV_LOGE("%s: No output images", operation);
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    return KYV_ALG_SUCCESS;
}

// Cancel is looked at first, so a cancelled wrapper without a handle reports KYV_ALG_CANCELLED and
// not KYV_ALG_OBJECT_MISSING.
KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvArcsoftSuperNightWrapper::prepare() {
    KYV_LOGAD(kDebugIndex, "%s: E", __func__);
    if (isCanceled()) {
        KYV_LOGD("%s: algorithm canceled", __func__);
        return KYV_ALG_CANCELLED;
    }
    if (mHandle == nullptr) return KYV_ALG_OBJECT_MISSING;
    const Kyv_algStatus_t status = checkFrameCounts(__func__);
    if (status != KYV_ALG_SUCCESS) return status;
    KYV_LOGAD(kDebugIndex, "%s: X", __func__);
    return KYV_ALG_SUCCESS;
}

// Static so that it fits the library's plain function pointer; self is the wrapper that process
// put into the cancel record. A 1 asks the library to stop.
int32_t KyvArcsoftSuperNightWrapper::cancelRequested(void* self) {
    return static_cast<KyvArcsoftSuperNightWrapper*>(self)->isCanceled() ? 1 : 0;
}

// Cancel, handle and counts are tested before anything is touched, so those refusals leave the
// frame order as it was. A null or unmapped frame is found only after the rotation. The Out
// parameters are written only after a successful merge, so every earlier return leaves them
// unchanged.
KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvArcsoftSuperNightWrapper::process() {
    KYV_LOGAD(kDebugIndex, "%s: E", __func__);
    if (isCanceled()) {
        KYV_LOGD("%s: algorithm canceled", __func__);
        return KYV_ALG_CANCELLED;
    }
    ArcsoftSuperNightFnTable* night = ArcsoftSuperNightLib::get();
    if (mHandle == nullptr || night == nullptr) return KYV_ALG_OBJECT_MISSING;
    const Kyv_algStatus_t counts = checkFrameCounts(__func__);
    if (counts != KYV_ALG_SUCCESS) return counts;
    const KyvArcsoftSuperNightInParams& in = *mSuperNightInterface->getInParams();
    in.DEBUG_logInfo();
    mProfiler.startClock(kProcessClock);
    // Taken before the dumps and the mapping, so the reported time includes them.
    const int64_t start = systemTime(SYSTEM_TIME_MONOTONIC);

    ARC_SN_PARAM param{};
    param.i32Brightness = in.curveBrightness;
    param.i32Contrast = in.curveContrast;
    param.i32Sharpness = in.sharpness;
    // The lux comes from the job description as any float: one beyond the
    // library's int is held at its limit rather than left undefined.
    param.i32Lux = kyvInt32FromDouble(in.luxAvg);
    param.fTotalGain = in.totalGain;
    param.i32DeviceID = in.deviceID;
    // Logs the lux as the job gave it, which can differ from the int in param.
    KYV_LOGAD(kDebugIndex, "%s brightness:%d contrast:%d sharpness:%d lux:%.2fgain:%.2f devID:%d", __func__,
              param.i32Brightness, param.i32Contrast, param.i32Sharpness, static_cast<double>(in.luxAvg),
              static_cast<double>(param.fTotalGain), param.i32DeviceID);

    ARC_SN_INPUTINFO input{};
    const int32_t count = static_cast<int32_t>(mInputFrames.size());
    input.lType = 2;
    input.lLastIndex = count - 1;
    input.lImgNum = count;

    // The library takes the first frame fourth: a, b, c, d ... goes as
    // b, c, d, a ...; the EVs keep their order.
    std::swap(mInputFrames[0], mInputFrames[1]);
    // Step by step: a b c d becomes b a c d, then b c a d, then b c d a. Frames five to eight are
    // not moved.
    std::swap(mInputFrames[1], mInputFrames[2]);
    std::swap(mInputFrames[2], mInputFrames[3]);

    const int yuvDump = propertyNumber("debug.camera.supernight.yuvDump");
    const int jpgDump = propertyNumber("debug.camera.supernight.jpgDump");
    char name[128];
    // Even two floats of the largest size fit: 26 + 47 + 5 + 47 characters and the terminator make
    // 126 of 128.
    std::snprintf(name, sizeof(name), "SuperNight_ALG_INPUT_gain_%f_lux_%f", static_cast<double>(in.totalGain),
                  static_cast<double>(in.luxAvg));
    KYV_LOGAD(kDebugIndex, "%s yuvDumpEnable %d jpgDumpEnable:%d fName:%s", __func__, yuvDump, jpgDump, name);
    // Comes after the rotation, so the files follow the order the library sees.
    if (yuvDump != 0) KyvUtils::dumpPixelFrameDataToFile(name, mInputFrames);
    if (jpgDump != 0) KyvUtils::jpegEncodeToFile(name, nullptr, mInputFrames, true, false);

    for (int32_t i = 0; i < kFrames; ++i) {
        const sp<KyvPixelFrameData>& frame = mInputFrames[i];
        if (frame == nullptr) {
            KYV_LOGE("%s: Input frame is null", __func__);
            return KYV_ALG_FRAME_COUNT_MISMATCH;
        }
        // Mapping has to come before planesMapped, which reads the data pointers and decides
        // whether the frame can be used.
        frame->checkAndMapBuffers();
        if (!planesMapped(frame)) {
            KYV_LOGE("%s: Input frame Y or UV is null", __func__);
            return KYV_ALG_FRAME_COUNT_MISMATCH;
        }
        describe(frame, input.InputImages[i]);
        input.fEV[i] = static_cast<float>(in.frameEv[i]);
        KYV_LOGAD(kDebugIndex, "%s frame ID :%d EV %f total frames:%d", __func__, i, static_cast<double>(input.fEV[i]),
                  count);
    }
    // The local strong pointer keeps the output frame alive through the merge; further output
    // frames are not used.
    const sp<KyvPixelFrameData> output = mOutputFrames.empty() ? nullptr : mOutputFrames[0];
    if (output == nullptr) {
        KYV_LOGE("%s: Output frame is null", __func__);
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    output->checkAndMapBuffers();
    if (!planesMapped(output)) {
        KYV_LOGE("%s: Output frame is null", __func__);
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    ASVLOFFSCREEN out{};
    describe(output, out);

    ARC_SN_CANCEL_CHECK cancelCheck{&KyvArcsoftSuperNightWrapper::cancelRequested, this};
    const MRESULT result = night->ARC_SN_Process(mHandle, &input, &out, &param, &cancelCheck);
    // Tested before the general error, because this code also differs from MOK and would otherwise
    // be logged as an error and returned as KYV_ALG_INVALID_INPUT. The output may be partly
    // written by then.
    if (result == MERR_USER_CANCEL) {
        // The library stopped within the merge on the owner's cancel.
        KYV_LOGD("%s: algorithm canceled", __func__);
        return KYV_ALG_CANCELLED;
    }
    if (result != MOK) {
        KYV_LOGE("%s: SuperNight Process error :%ld", __func__, static_cast<long>(result));
        return KYV_ALG_INVALID_INPUT;
    }
    mProfiler.stopClock(kProcessClock);
    // The run's time on the wrapper's clock (the process clock of the
    // platform layer, injectable in tests).
    mProcessingTime = static_cast<uint32_t>(ns2ms(systemTime(SYSTEM_TIME_MONOTONIC) - start));
    KyvArcsoftSuperNightOutParams* o = mSuperNightInterface->getOutParams().get();
    // The Out object is optional: without it the merge still counts as a success.
    if (o != nullptr) {
        // The rotation moves only the first four entries, so this is still the last frame of the
        // job.
        const sp<KyvPixelFrameData>& last = mInputFrames[kFrames - 1];
        o->valid = 1;
        o->status = 0;
        o->time = static_cast<int32_t>(mProcessingTime);
        o->reserved0 = 0;
        o->reserved1 = 0;
        o->primaryImageWidth = last->getWidth();
        o->primaryImageHeight = last->getHeight();
        o->secondImageWidth = last->getWidth();
        o->secondImageHeight = last->getHeight();
        o->goodRoiLeft = 0;
        o->goodRoiTop = 0;
        o->goodRoiWidth = output->getWidth();
        o->goodRoiHeight = output->getHeight();
        o->DEBUG_logInfo();
    }
    KYV_LOGAD(kDebugIndex, "%s: X", __func__);
    return KYV_ALG_SUCCESS;
}

std::shared_ptr<KyvVendorData> KyvArcsoftSuperNightWrapper::getVendorData() { return nullptr; }

int32_t KyvArcsoftSuperNightWrapper::getMemRequired() { return 0; }

}  // namespace kyv
