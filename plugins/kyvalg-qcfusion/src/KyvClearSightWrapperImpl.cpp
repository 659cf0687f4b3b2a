// KyvClearSightWrapperImpl: pairing, registration and fusion steps of the colour/mono fusion plug-in, its Out parameters and block.
#include "KyvClearSightWrapperImpl.h"

#include <algorithm>
#include <ctime>

#include "KyvClearSightGoodRegion.h"
#include "KyvTime.h"
#include "KyvUtils.h"
#include "KyvVendorData.h"

#define LOG_TAG "KyvClearSightWrapper"
#include "KyvLog.h"

namespace kyv {

namespace {

constexpr int32_t kDebugIndex = 4;
// Block offsets written by the wrapper (the tuning part is the block's own).
constexpr size_t kStatusOffset = 0;
constexpr size_t kExposureOffset = 4;
constexpr size_t kIsoOffset = 8;
constexpr size_t kBrightnessOffset = 12;
constexpr size_t kSmoothingOffset = 16;
constexpr size_t kSharpnessOffset = 20;
constexpr size_t kRegionOffset = 24;
constexpr size_t kTimeOffset = 40;
constexpr size_t kFusionOffset = 44;
// The single status byte at 44 puts this count and the next two at 45, 49 and 53, off four-byte
// alignment. putI32 writes byte by byte, so that does no harm.
constexpr size_t kMinInputsOffset = 45;
constexpr size_t kColourCountOffset = 49;
constexpr size_t kMonoCountOffset = 53;

// Processor time (clock ticks of 1 us), as the wrapper base keeps it.
int64_t processorClock() { return static_cast<int64_t>(std::clock()); }

// Gives null for a missing frame as well as for a missing plane, so callers can test both with one
// comparison.
uint8_t* lumaOf(const sp<KyvPixelFrameData>& f) {
    return f != nullptr && f->getLumaBuffer() != nullptr ? f->getLumaBuffer()->getData() : nullptr;
}

uint8_t* chromaOf(const sp<KyvPixelFrameData>& f) {
    return f != nullptr && f->getChromaBuffer() != nullptr ? f->getChromaBuffer()->getData() : nullptr;
}

}  // namespace

// The reference pair needs no separate target, so its registered slots name its own frames. For
// other pairs the constructor borrows the scratch frame, and allocates one of the reference
// geometry if none is given.
KyvClearSightWrapperImpl::ImagePairs::ImagePairs(const sp<KyvPixelFrameData>& colour,
                                                 const sp<KyvPixelFrameData>& mono,
                                                 const Kyv_buffer2DParams_t& geometry, bool reference,
                                                 const sp<KyvPixelFrameData>& scratch)
    : mColour(colour), mMono(mono) {
    if (reference) {
        mRegisteredColour = colour;
        mRegisteredMono = mono;
        return;
    }
    sp<KyvPixelFrameData> slot = scratch;
    if (slot == nullptr) slot = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, geometry);
    // Both slots name the same frame, so it can hold one registered picture at a time.
    // registerImages has to copy the colour result out before it starts on the mono frame.
    mRegisteredColour = slot;
    mRegisteredMono = slot;
}

KyvClearSightWrapperImpl::KyvClearSightWrapperImpl(KyvAlgWrapperParent* parent,
                                                   const sp<KyvClearSightInterface>& interface)
    : KyvClearSightWrapper(parent, interface) {
    KYV_LOGAD(kDebugIndex, "%s: E", "KyvClearSightWrapperImpl");
    mMinInputFrames = 1;
    mMinOutputFrames = 1;
    mAlgStatusMeta.statusName = "ClearSight";
    setLogTag(LOG_TAG);
    KYV_LOGAD(kDebugIndex, "%s: X", "KyvClearSightWrapperImpl");
}

KyvClearSightWrapperImpl::~KyvClearSightWrapperImpl() {
    KYV_LOGAD(kDebugIndex, "%s", "~KyvClearSightWrapperImpl");
    // This raw pointer looks into mPairs, so it is cleared before the pairs are freed.
    mReferencePair = nullptr;
    mPairs.clear();
    mEngine.reset();  // its destructor releases the inner object
    mMetablock.reset();
    mInterface.clear();
}

int32_t KyvClearSightWrapperImpl::getMemRequired() { return 0; }

const char* KyvClearSightWrapperImpl::translateAlgSpecificError(uint32_t code) {
    return KyvAlgorithmWrapperBase::translateAlgSpecificError(code);
}

// Does nothing while there is no block, so callers need no check of their own. prepare creates the
// block.
void KyvClearSightWrapperImpl::setMetablockStatus(int32_t status) {
    if (mMetablock) mMetablock->putI32(kStatusOffset, status);
}

// The buffers are checked and mapped before the size and planes are looked at, and the && chain
// stops at the first failure. The stride must match exactly, not just suffice, because
// registerImages passes one stride for every plane.
bool KyvClearSightWrapperImpl::hasReferenceGeometry(const sp<KyvPixelFrameData>& frame) const {
    return frame != nullptr && frame->checkAndMapBuffers() == 0 && frame->getWidth() == mReferenceGeometry.width &&
           frame->getHeight() == mReferenceGeometry.height && frame->getStride() == mReferenceGeometry.stride &&
           frame->getColorSpace() == mReferenceGeometry.colorSpace && lumaOf(frame) != nullptr &&
           chromaOf(frame) != nullptr;
}

KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvClearSightWrapperImpl::prepare() {
    KYV_LOGAD(kDebugIndex, "%s: E", "prepare");
    if (isCanceled()) {
        KYV_LOGD("%s: algorithm canceled", "prepare");
        return KYV_ALG_CANCELLED;
    }
    const size_t minimum = static_cast<size_t>(mMinInputFrames);
    // Both lists must reach the minimum, but they need not be equally long.
    if (mInputFrames.size() < minimum || mAltInputFrames.size() < minimum) {
        KYV_LOGE("%s: No input images", "prepare");
        setMetablockStatus(1);
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    const sp<KyvClearSightParams> in = mInterface ? mInterface->getInParams() : sp<KyvClearSightParams>();
    mMetablock = std::make_shared<KyvClearSightMetablock>(in.get());
    const sp<KyvPixelFrameData> first = mInputFrames[0];
    if (first == nullptr) {
        KYV_LOGE("%s: Reference frame is null", "prepare");
        setMetablockStatus(1);
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    first->checkAndMapBuffers();
    // The first colour frame sets the size, stride and colour space for the whole run. Later
    // frames are measured against it in registerImages, and the scratch frame is created from it.
    mReferenceGeometry = first->get2DParams();
    KYV_LOGD("%s: number for input frames %zu alt input size %zu", "prepare", mInputFrames.size(),
             mAltInputFrames.size());
    // One scratch frame serves the whole burst, so the extra memory does not grow with the number
    // of pairs. It is allocated for a single pair too, although that pair does not use it.
    const sp<KyvPixelFrameData> scratch = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, mReferenceGeometry);
    if (scratch == nullptr) {
        KYV_LOGE("%s: unable to create scratch buffer", "prepare");
        setMetablockStatus(1);
        return KYV_ALG_NO_MEMORY;
    }
    // Pairs frames by index and stops at the shorter list: 5 colour and 4 mono frames give 4
    // pairs, and the fifth colour frame is left out.
    for (size_t i = 0; i < mInputFrames.size() && i < mAltInputFrames.size(); ++i) {
        const sp<KyvPixelFrameData>& colour = mInputFrames[i];
        const sp<KyvPixelFrameData>& mono = mAltInputFrames[i];
        // A missing frame drops its pair and the burst goes on with one fewer. If the first mono
        // frame is missing, mReferencePair stays null, and registerImages then refuses the run
        // even if later pairs exist.
        if (colour == nullptr || mono == nullptr) {
            KYV_LOGE("%s: input frame is null (%d)", "prepare", static_cast<int>(i));
            continue;
        }
        mPairs.push_back(std::make_unique<ImagePairs>(colour, mono, mReferenceGeometry, i == 0, scratch));
        // The pointer stays valid while mPairs grows: a reallocation moves the unique_ptrs, not
        // the pairs they own.
        if (i == 0) mReferencePair = mPairs.back().get();
    }
    mMetablock->putI32(kMinInputsOffset, mMinInputFrames);
    // The block gets the lengths of the input lists, not the number of pairs formed. With 5 colour
    // and 4 mono frames it records 5 and 4, and skipped null frames still count.
    mMetablock->putI32(kColourCountOffset, static_cast<int32_t>(mInputFrames.size()));
    mMetablock->putI32(kMonoCountOffset, static_cast<int32_t>(mAltInputFrames.size()));
    KYV_LOGAD(kDebugIndex, "%s: X", "prepare");
    return KYV_ALG_SUCCESS;
}

KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvClearSightWrapperImpl::process() {
    KYV_LOGAD(kDebugIndex, "%s: E", "process");
    if (isCanceled()) {
        KYV_LOGD("%s: algorithm canceled", "process");
        return KYV_ALG_CANCELLED;
    }
    // The separate empty test keeps index 0 valid whatever mMinOutputFrames holds.
    if (mOutputFrames.empty() || mOutputFrames.size() < static_cast<size_t>(mMinOutputFrames) ||
        mOutputFrames[0] == nullptr) {
        KYV_LOGE("%s: missing output frame data", "process");
        setMetablockStatus(2);
        return KYV_ALG_INVALID_INPUT;
    }
    // std::clock counts the processor time of the process, not elapsed time. Time spent waiting is
    // left out, and work done by several threads at once can add up to more than the wall clock
    // shows.
    mProcStart = processorClock();
    Kyv_algStatus_t r = registerImages();
    // Fusion runs only after a successful registration, because it reads the registered slots and
    // the records which that step leaves in the pairs.
    if (r == KYV_ALG_SUCCESS) r = processImages();
    // A cancellation inside either step also arrives here, so KYV_ALG_CANCELLED is logged, written
    // to the block and kept as the last vendor result like a failure code.
    if (r != KYV_ALG_SUCCESS) {
        KYV_LOGE("%s: Error (%d)", "process", r);
        setMetablockStatus(r);
        mAlgStatusMeta.lastVendorResult = r;
        return r;
    }
    mAlgStatusMeta.inputFramesGiven = static_cast<int32_t>(mInputFrames.size());
    mAlgStatusMeta.inputFramesRequired = mMinInputFrames;
    mProcEnd = processorClock();
    // Turns microsecond ticks into whole milliseconds, dropping the fraction: 12345 ticks give
    // 12.345 and are stored as 12.
    mProcessingTime = static_cast<uint32_t>(static_cast<double>(mProcEnd - mProcStart) / 1000.0);
    KYV_LOGD("Time to process %s is: %d", mName.c_str(), static_cast<int>(mProcessingTime));
    const sp<KyvClearSightOutParams> out = mInterface ? mInterface->getOutParams() : sp<KyvClearSightOutParams>();
    if (out != nullptr) {
        // Replaces the value processImages stored, which was taken before this run's time was
        // known.
        out->time = static_cast<int32_t>(mProcessingTime);
        KYV_LOGD("%s: KyvClearSightOutParams: KyvClearSightParams: status=%d, Good roi (%d,%d) (%d,%d), fusionStatus=%d",
                 "DEBUG_logInfo", out->status, out->goodRoi.x, out->goodRoi.y, out->goodRoi.width, out->goodRoi.height,
                 out->fusionStatus);
        // These results are copied here rather than in processImages because the time is final
        // only now. The region is the inset one, so block and Out parameters agree.
        if (mMetablock) {
            mMetablock->putI32(kRegionOffset, out->goodRoi.x);
            mMetablock->putI32(kRegionOffset + 4, out->goodRoi.y);
            mMetablock->putI32(kRegionOffset + 8, out->goodRoi.width);
            mMetablock->putI32(kRegionOffset + 12, out->goodRoi.height);
            mMetablock->putI32(kTimeOffset, out->time);
            mMetablock->putU8(kFusionOffset, out->fusionStatus);
        }
    }
    setMetablockStatus(0);
    KYV_LOGAD(kDebugIndex, "%s: X", "process");
    return KYV_ALG_SUCCESS;
}

KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvClearSightWrapperImpl::registerImages() {
    if (mReferencePair == nullptr) {
        KYV_LOGE("%s: No reference images", "registerImages");
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    // mPairs can be shorter than the input lists that prepare checked, since pairs with a null
    // frame were skipped.
    if (mPairs.size() < static_cast<size_t>(mMinInputFrames)) {
        KYV_LOGE("%s: Not enough input buffers", "registerImages");
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    // Every plane is read and written at the reference geometry: a frame of
    // another geometry is refused, not read past its end.
    for (size_t i = 0; i < mPairs.size(); ++i) {
        const ImagePairs& p = *mPairs[i];
        if (!hasReferenceGeometry(p.mColour) || !hasReferenceGeometry(p.mMono) ||
            !hasReferenceGeometry(p.mRegisteredColour) || !hasReferenceGeometry(p.mRegisteredMono)) {
            KYV_LOGE("%s: pair %d differs from the reference geometry %dx%d stride %d", "registerImages",
                     static_cast<int>(i), mReferenceGeometry.width, mReferenceGeometry.height,
                     mReferenceGeometry.stride);
            return KYV_ALG_FRAME_COUNT_MISMATCH;
        }
    }
    const int32_t w = mReferenceGeometry.width, h = mReferenceGeometry.height, s = mReferenceGeometry.stride;
    // With two or more pairs, pair 0 is the fixed target: it is not registered, and its records
    // are still zero when fusion receives them. A lone pair starts at index 0 instead and is
    // registered against itself, in place, so that its records also go through the call.
    const size_t first = mPairs.size() >= 2 ? 1 : 0;
    for (size_t i = first; i < mPairs.size(); ++i) {
        ImagePairs& p = *mPairs[i];
        // The frame and slot members are references into the pair, so assigning to step.registered
        // below changes the pair itself. Copies here would leave the pair pointing at the scratch
        // frame.
        struct Step {
            sp<KyvPixelFrameData>& frame;
            sp<KyvPixelFrameData>& registered;
            const sp<KyvPixelFrameData>& reference;
            float* record;
            const char* message;
        } steps[] = {
            {p.mColour, p.mRegisteredColour, mReferencePair->mColour, p.mColourRecord, "%s: Registration failed: color %d"},
            {p.mMono, p.mRegisteredMono, mReferencePair->mMono, p.mMonoRecord, "%s: Registration failed: mono %d"},
        };
        for (Step& step : steps) {
            // The reference supplies only its luma plane, while the frame being registered
            // supplies luma and chroma and both are written to the slot. Every stride passed is
            // the reference stride, which is why the geometry check has to come first.
            if (!clearsight_Uj9y4IUePe(lumaOf(step.reference), lumaOf(step.frame), chromaOf(step.frame), w, h, s, s, s,
                                       lumaOf(step.registered), chromaOf(step.registered), s, s, step.record)) {
                KYV_LOGE(step.message, "registerImages", static_cast<int>(i));
                return KYV_ALG_INVALID_INPUT;
            }
            // Leaving here skips the copy back, so the slot may still name the scratch frame. That
            // is acceptable because process does not go on to fusion after a cancellation.
            if (isCanceled()) return KYV_ALG_CANCELLED;
            // Registered in place (single pair) or copied back from the scratch frame.
            if (step.registered != step.frame) {
                // Overwrites the input frame with its registered picture and frees the scratch
                // frame for the next step. Without this copy the mono step would overwrite the
                // colour result.
                step.frame->copyBuffers(lumaOf(step.registered), chromaOf(step.registered));
            }
            // From here the slot names the pair's own frame. If it kept naming the scratch frame,
            // fusion would read the last registered picture for every pair.
            step.registered = step.frame;
        }
        KYV_LOGAD(kDebugIndex, "%s: color metadata %.2f %.2f %.2f %.2f %.2f %.2f", "registerImages",
                  p.mColourRecord[0], p.mColourRecord[1], p.mColourRecord[2], p.mColourRecord[3], p.mColourRecord[4],
                  p.mColourRecord[5]);
        KYV_LOGAD(kDebugIndex, "%s: mono metadata %.2f %.2f %.2f %.2f %.2f %.2f", "registerImages", p.mMonoRecord[0],
                  p.mMonoRecord[1], p.mMonoRecord[2], p.mMonoRecord[3], p.mMonoRecord[4], p.mMonoRecord[5]);
    }
    return KYV_ALG_SUCCESS;
}

KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvClearSightWrapperImpl::processImages() {
    constexpr const char* kName = "processImages";
    // Repeats the checks of registerImages because this method is public too and can be called by
    // itself.
    if (mReferencePair == nullptr) {
        KYV_LOGE("%s: No reference images", kName);
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    if (mPairs.size() < static_cast<size_t>(mMinInputFrames)) {
        KYV_LOGE("%s: Not enough input buffers", kName);
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    if (mOutputFrames.size() < static_cast<size_t>(mMinOutputFrames)) {
        KYV_LOGE("%s: Not enough output buffers, has=%zu requires=%d", kName, mOutputFrames.size(), mMinOutputFrames);
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    const sp<KyvPixelFrameData> output = mOutputFrames[0];
    // The engine writes the reference size at the output's stride.
    if (output == nullptr || output->checkAndMapBuffers() != 0 || output->getWidth() < mReferenceGeometry.width ||
        output->getHeight() < mReferenceGeometry.height || lumaOf(output) == nullptr || chromaOf(output) == nullptr) {
        KYV_LOGE("%s: output smaller than the reference %dx%d", kName, mReferenceGeometry.width,
                 mReferenceGeometry.height);
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    const sp<KyvClearSightParams> in = mInterface ? mInterface->getInParams() : sp<KyvClearSightParams>();
    const sp<KyvClearSightOutParams> out = mInterface ? mInterface->getOutParams() : sp<KyvClearSightOutParams>();
    // Both parameter objects are required here, whereas process merely skips its reporting when
    // the Out parameters are missing.
    if (in == nullptr || out == nullptr) {
        KYV_LOGE("%s: parameters null", kName);
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    // Written before the engine is created, so the block shows the input values even when the
    // engine cannot start.
    if (mMetablock) {
        mMetablock->putI32(kExposureOffset, in->monoExpoTimeMs);
        mMetablock->putI32(kIsoOffset, in->monoISO);
        mMetablock->putF32(kBrightnessOffset, in->brIntensity);
        mMetablock->putF32(kSmoothingOffset, in->smoothingIntensity);
        mMetablock->putF32(kSharpnessOffset, in->nonFusionSharpness);
    }
    const size_t n = mPairs.size();
    // These arrays are members, as the engine is, so the pointers given to it do not dangle once
    // this method returns. There is no array for mono chroma, as the engine is given only mono
    // luma.
    mColourLuma.assign(n, nullptr);
    mColourChroma.assign(n, nullptr);
    mMonoLuma.assign(n, nullptr);
    mColourRecords.assign(n, nullptr);
    mMonoRecords.assign(n, nullptr);
    // Index k means the same pair in all five arrays, and entry 0 is the reference pair.
    for (size_t k = 0; k < n; ++k) {
        ImagePairs& p = *mPairs[k];
        mColourLuma[k] = lumaOf(p.mRegisteredColour);
        mColourChroma[k] = chromaOf(p.mRegisteredColour);
        mMonoLuma[k] = lumaOf(p.mRegisteredMono);
        mColourRecords[k] = p.mColourRecord;
        mMonoRecords[k] = p.mMonoRecord;
    }
    const int32_t w = mReferenceGeometry.width, h = mReferenceGeometry.height, s = mReferenceGeometry.stride;
    const uint8_t* calibration = nullptr;
    int32_t calibrationSize = 0;
    // Calibration is optional: without it the engine receives a null pointer and size 0.
    if (in->calibrationData != nullptr && in->calibrationData->getData() != nullptr) {
        calibration = in->calibrationData->getData();
        calibrationSize = static_cast<int32_t>(in->calibrationData->getSize());
    }
    KYV_LOGAD(kDebugIndex, "%s: Instantiate Clearsight", kName);
    KYV_LOGAD(kDebugIndex, "%s: ... numImagePairs=%d", kName, static_cast<int>(n));
    KYV_LOGAD(kDebugIndex, "%s: ... color addr(%p,%p) dim(%d,%d), stride(Y=%d,UV=%d) metacolor(%p)", kName,
              static_cast<void*>(mColourLuma[0]), static_cast<void*>(mColourChroma[0]), w, h, s, s,
              static_cast<void*>(mColourRecords[0]));
    KYV_LOGAD(kDebugIndex, "%s: ... mono addr(%p) dim(%d,%d), stride(Y=%d,UV=n/a), metamono(%p)", kName,
              static_cast<void*>(mMonoLuma[0]), w, h, s, static_cast<void*>(mMonoRecords[0]));
    // The calibration need not end in a NUL: at most its size is printed.
    const char* calibrationText = calibration != nullptr ? reinterpret_cast<const char*>(calibration) : "";
    KYV_LOGAD(kDebugIndex, "%s: ... OTP calibration size=%d, data=\"%.*s\"", kName, calibrationSize,
              calibration != nullptr ? calibrationSize : 0, calibrationText);
    KYV_LOGAD(kDebugIndex,
              "%s: ... exp time(ms)=%d, iso=%d, brIntensity=%.2f, smoothingIntensity=%.2f isVerticallyAlignedSensor=%d "
              "nonFusionSharpness=%.2f",
              kName, in->monoExpoTimeMs, in->monoISO, in->brIntensity, in->smoothingIntensity, 1,
              in->nonFusionSharpness);
    // Releases an earlier engine first. The assignment below would destroy it only after the new
    // one had been built, so both would exist at once.
    mEngine.reset();
    // Colour and mono share one width, height and stride, which registerImages has verified. The
    // literal true is the vertically aligned sensor flag that the log line above prints as 1.
    mEngine = std::make_unique<qrcp::ClearSightProcess>(
            static_cast<int>(n), mColourLuma.data(), mColourChroma.data(), w, h, s, s, mColourRecords.data(),
            mMonoLuma.data(), w, h, s, mMonoRecords.data(), calibration, calibrationSize, in->monoExpoTimeMs,
            in->monoISO, in->brIntensity, in->smoothingIntensity, true, in->nonFusionSharpness);
    // A constructor has no return value, so a null inner object is the sign that creation failed.
    if (mEngine->mEngine == nullptr) {
        KYV_LOGE("%s: algorithm not able to instantiate", kName);
        return KYV_ALG_INVALID_INPUT;
    }
    if (isCanceled()) return KYV_ALG_CANCELLED;
    KYV_LOGAD(kDebugIndex, "%s: Instantiate Clearsight Successful", kName);

    // The output may have a stride of its own, and may be larger than the reference, so the input
    // stride must not be used for it.
    const int32_t os = output->getStride();
    KYV_LOGAD(kDebugIndex, "%s: Pre-Clearsight process", kName);
    KYV_LOGAD(kDebugIndex, "%s: ... dest luma addr(%p)", kName, static_cast<void*>(lumaOf(output)));
    KYV_LOGAD(kDebugIndex, "%s: ... dest chroma addr(%p)", kName, static_cast<void*>(chromaOf(output)));
    KYV_LOGAD(kDebugIndex, "%s: ... luma stride (%d)", kName, os);
    KYV_LOGAD(kDebugIndex, "%s: ... chroma stride (%d)", kName, os);
    // Starting from zero keeps the result defined if the call leaves the region unset: the inset
    // then gives position (4,4) and size 0 by 0.
    unsigned gx = 0, gy = 0, gw = 0, gh = 0;
    const bool ret = qrcp::ClearSightProcess::_w992DfTESf(mEngine->mEngine, lumaOf(output), chromaOf(output), w, h, os,
                                                         os, gx, gy, gw, gh);
    // The fuse call says whether the output holds a picture; the status is the
    // engine's own report of how it made it.
    const bool fused = ret;
    const bool fusionStatus = qrcp::ClearSightProcess::_cPEGM4QdbQ(mEngine->mEngine);
    KYV_LOGAD(kDebugIndex, "%s: Post-Clearsight process ret=%d", kName, ret ? 1 : 0);
    KYV_LOGAD(kDebugIndex, "%s: ... good ROI X,Y (%d,%d)", kName, static_cast<int>(gx), static_cast<int>(gy));
    KYV_LOGAD(kDebugIndex, "%s: ... good ROI W,H (%d,%d)", kName, static_cast<int>(gw), static_cast<int>(gh));
    KYV_LOGAD(kDebugIndex, "%s: ... fusionStatus %d", kName, fusionStatus ? 1 : 0);
    // A cancellation at this point leaves the Out parameters untouched, although the output planes
    // may already have been written.
    if (isCanceled()) return KYV_ALG_CANCELLED;

    // A region of 4000x3000 at (0,0) becomes 3996x2996 at (4,4).
    out->goodRoi = kyvClearSightInsetRegion(gx, gy, gw, gh);
    // A fuse call that returns false is reported through status 2, not through this method's
    // result. The engine's own report is kept apart in fusionStatus.
    out->status = fused ? 0 : 2;
    out->fusionStatus = fusionStatus ? 1 : 0;
    out->time = static_cast<int32_t>(mProcessingTime);
    // Padding and cropping need a picture, so an output that was not fused keeps its crop
    // settings.
    if (fused) {
        // The last two values are the right and bottom edges, one past the last pixel: x 4 and
        // width 3996 give a right edge of 4000.
        const Kyv_Rect_t rect{out->goodRoi.x, out->goodRoi.y, out->goodRoi.width, out->goodRoi.height,
                               out->goodRoi.x + out->goodRoi.width, out->goodRoi.y + out->goodRoi.height};
        KyvUtils::pixelPadFrame(output, rect);
        output->setCropRegion(rect);
        output->setCropSet(true);
    }
    return KYV_ALG_SUCCESS;
}

void KyvClearSightWrapperImpl::metaDataTuningParams(Kyv_QCClearSight_t* config,
                                                    Kyv_qc_clearsight_dynamicParameters_t row, std::string keyStream) {
    // Needs the block made by prepare and does nothing without it. keyStream is passed on as the
    // camera id that picks the parameter set.
    if (!mMetablock) return;
    mMetablock->addTuningParams(config, row, std::move(keyStream), KyvAlgorithmWrapperBase::algorithmVersion);
}

std::shared_ptr<KyvVendorData> KyvClearSightWrapperImpl::getVendorData() {
    if (!mMetablock) {
        KYV_LOGE("%s: mMetablock is null", "getVendorData");
        return nullptr;
    }
    auto vendorData = std::make_shared<KyvVendorData>();
    // Hands over shared ownership of the same block, not a copy, so the block can outlive this
    // wrapper. Later writes would still show in it, so the tuning values and status have to be in
    // place before this call.
    vendorData->add(std::shared_ptr<const KyvMetablock>(mMetablock));
    return vendorData;
}

// Returns the wrapper as its base type, so a caller that finds this function by its plain name
// needs only the KyvClearSightWrapper interface.
extern "C" KYV_ALG_EXPORT sp<KyvClearSightWrapper> makeKyvClearSightWrapper(
        KyvAlgWrapperParent* parent, const sp<KyvClearSightInterface>& interface) {
    return sp<KyvClearSightWrapper>(sp<KyvClearSightWrapperImpl>::make(parent, interface));
}

}  // namespace kyv
