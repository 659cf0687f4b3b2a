// KyvFlashEyesWrapper: the frame and settings checks, the faces' eye records, and the engine's run over the output frame.
#include "KyvFlashEyesWrapper.h"

#include <algorithm>
#include <cstdlib>

// Runs flash-eye correction in two steps over a single input and output frame. prepare checks the
// frames and settings, copies the input to the output, turns the collected faces into eye records
// and builds an engine that points at this object's face and buffer records. process lets that
// engine edit the output and then writes its chroma back. The two steps are tied by the stored
// prepare status: process runs the engine only after a fully successful prepare, and otherwise
// answers with a mismatch or a warning.
#define LOG_TAG "KyvFlashEyesWrapper"
#include "KyvAlgDebugIndex.h"
#include "KyvAlgorithmIds.h"
#include "KyvLog.h"
#include "KyvUtils.h"

namespace kyv {

namespace {

// The face orientation of a roll, in degrees.
int32_t orientationOf(int32_t roll) {
    // In 64 bits: the camera's roll may be INT32_MIN, whose magnitude no int32 holds.
    const int64_t magnitude = std::abs(static_cast<int64_t>(roll));
    // Both limits belong to the smaller turn: a roll of 45 gives 0 and 135 still counts as
    // sideways. For example, 60 gives 270, -60 gives 90, and 150 or -150 gives 180.
    if (magnitude <= 45) return 0;
    if (magnitude > 135) return 180;
    return roll > 0 ? 270 : 90;
}

}  // namespace

const uint32_t KyvFlashEyesWrapper::algorithmID = KYV_ALGO_FLASH_EYE;
const char* const KyvFlashEyesWrapper::algorithmName = "KyvFlashEyes";
const char* const KyvFlashEyesWrapper::algorithmVersion = "00.00.000";
const char* const KyvFlashEyesWrapper::statusName = "QuorinFlashEye";

// The base is initialised first and takes the interface as an lvalue; only afterwards is the
// parameter moved into the member, so both receive it.
KyvFlashEyesWrapper::KyvFlashEyesWrapper(KyvAlgWrapperParent* parent, sp<KyvFlashEyesInterface> interface)
    : KyvAlgorithmWrapper(parent, interface, algorithmID, algorithmName, algorithmVersion),
      mFlashEyesInterface(std::move(interface)) {
    KYV_LOGAD(KYV_LOGAD_FLASH_EYES, "%s: E", LOG_TAG);
    // prepare compares the frame counts with these for equality, so they are exact numbers and a
    // second frame is refused too.
    mMinInputFrames = 1;
    mMinOutputFrames = 1;
    mAlgStatusMeta.statusName = statusName;
    setLogTag(LOG_TAG);
    KYV_LOGAD(KYV_LOGAD_FLASH_EYES, "%s: X", LOG_TAG);
}

KyvFlashEyesWrapper::~KyvFlashEyesWrapper() {
    KYV_LOGAD(KYV_LOGAD_FLASH_EYES, "%s", "~KyvFlashEyesWrapper");
    mFlashEyesInterface.clear();
    // The engine holds raw pointers to mFrameFaces and mBuffers, which are declared after it and
    // would be destroyed before it; resetting it here ends its use of them first.
    mEngine.reset();
}

void KyvFlashEyesWrapper::addOfflineFDResult(const std::vector<camera_face_t>& faces) {
    // prepare converts this list into the engine's records, so faces must be added before it runs;
    // later ones do not reach that run.
    mFaces.insert(mFaces.end(), faces.begin(), faces.end());
}

bool KyvFlashEyesWrapper::settingsFit(const Kyv_FlashEyeCorrection_Config_t& config, int32_t width,
                                      int32_t height) const {
    // The square sides size every working buffer and the region: outside
    // [1, shorter side] they would reach past the frame or the buffers.
    const int32_t shorter = std::min(width, height);
    // The ratio test is written as a negation so that NaN, which fails every comparison, is
    // refused as well. On a 4000x3000 frame a side of 3000 passes and 3001 does not.
    if (config.maxROISide < 1 || config.maxROISide > shorter || config.minROISide < 1 ||
        config.minROISide > shorter || !(config.roiRatio >= 0.0f)) {
        KYV_LOGE("%s Error: settings max-roi-side %d min-roi-side %d roi-ratio %f do not fit a %dx%d frame",
                 "prepare", config.maxROISide, config.minROISide, static_cast<double>(config.roiRatio), width,
                 height);
        return false;
    }
    return true;
}

KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvFlashEyesWrapper::prepare() {
    KYV_LOGAD(KYV_LOGAD_FLASH_EYES, "%s: E", __func__);
    mAlgStatusMeta.inputFramesGiven = static_cast<int32_t>(mInputFrames.size());
    mAlgStatusMeta.inputFramesRequired = mMinInputFrames;
    if (isCanceled()) {
        KYV_LOGD("%s: algorithm canceled", __func__);
        return KYV_ALG_CANCELLED;
    }
    // The status stays a warning until the last step succeeds, so the early returns below make
    // process answer with a warning without setting anything themselves.
    mPrepareStatus = KYV_ALG_WARNING;
    // Stores the mismatch as well as returning it, so that process repeats the same answer. It
    // serves the failed checks on frames, configuration, settings and buffers alike.
    auto refuse = [this]() {
        mPrepareStatus = KYV_ALG_FRAME_COUNT_MISMATCH;
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    };
    if (mInputFrames.empty() || static_cast<int32_t>(mInputFrames.size()) != mMinInputFrames) {
        KYV_LOGE("%s Error: input frame number %zu", __func__, mInputFrames.size());
        return refuse();
    }
    const sp<KyvPixelFrameData>& input = mInputFrames.front();
    if (input == nullptr) {
        KYV_LOGE("%s Error: pixelFrame is nullptr", __func__);
        return refuse();
    }
    if (mOutputFrames.empty() || static_cast<int32_t>(mOutputFrames.size()) != mMinOutputFrames) {
        KYV_LOGE("%s Error: output frame number %zu", __func__, mOutputFrames.size());
        return refuse();
    }
    const sp<KyvPixelFrameData>& output = mOutputFrames.front();
    if (output == nullptr) {
        KYV_LOGE("%s Error: outputFrame is nullptr", __func__);
        return refuse();
    }
    const sp<KyvFlashEyesInParams> in = mFlashEyesInterface != nullptr ? mFlashEyesInterface->getInParams() : nullptr;
    const std::shared_ptr<const Kyv_FlashEyeCorrection_Config_t> config = in != nullptr ? in->mConfig : nullptr;
    if (config == nullptr) {
        KYV_LOGE("%s Error: no configuration", __func__);
        return refuse();
    }
    // Checked before the copy, so refused settings leave the output frame untouched.
    if (!settingsFit(*config, input->getWidth(), input->getHeight())) return refuse();

    if (config->debugDrawFaces) dumpInputFrames();
    // The copy comes before the face checks, so a picture with no usable face still ends up in the
    // output. The plane pointers are tested last, after both frames have been mapped.
    if (output->copyBuffers(input) != 0 || input->checkAndMapBuffers() != 0 || output->checkAndMapBuffers() != 0 ||
        output->getLumaBuffer() == nullptr || output->getChromaBuffer() == nullptr) {
        KYV_LOGE("%s Error: outputFrame is nullptr", __func__);
        return refuse();
    }
    KYV_LOGAD(KYV_LOGAD_FLASH_EYES, "%s: flashImage width:%d, height:%d, stride:%d", __func__, input->getWidth(),
              input->getHeight(), input->getStride());
    KYV_LOGAD(KYV_LOGAD_FLASH_EYES, "%s: Faces found is %d", __func__, static_cast<int32_t>(mFaces.size()));
    if (mFaces.empty()) {
        KYV_LOGE("%s: No offline detected face", __func__);
        return KYV_ALG_WARNING;
    }

    // A fresh record drops the eyes and results of an earlier prepare; leftover results would
    // shift the two-per-face positions that drawFaces reads.
    mFrameFaces = Kyv_frameFaces_t();
    // One orientation serves the whole frame. It comes from the first face given, even if that
    // face blinks and is skipped below.
    mFrameFaces.faceOrientation = orientationOf(mFaces.front().roll_dir);
    // The faces may come from a capture result: each value is held within the
    // frame widened by its own size on each side, so that the engine's sums
    // of edges, sides and eye offsets stay far inside int32. A real face's
    // values lie there and are kept as they are.
    const int64_t frameWidth = input->getWidth(), frameHeight = input->getHeight();
    // With a width of 4000 the kept range is -4000 to 8000, so an x of 9000 becomes 8000.
    auto nearX = [frameWidth](int32_t x) {
        return static_cast<int32_t>(std::clamp<int64_t>(x, -frameWidth, 2 * frameWidth));
    };
    auto nearY = [frameHeight](int32_t y) {
        return static_cast<int32_t>(std::clamp<int64_t>(y, -frameHeight, 2 * frameHeight));
    };
    for (const camera_face_t& face : mFaces) {
        if (face.blink_detected == 1) continue;
        Kyv_faceEyes_t eyes;
        eyes.top = nearY(face.rect[1]);
        eyes.left = nearX(face.rect[0]);
        // The rectangle holds left, top, right and bottom. Subtracting the two held edges bounds
        // the size to three frame widths.
        eyes.width = nearX(face.rect[2]) - eyes.left;
        eyes.height = nearY(face.rect[3]) - eyes.top;
        eyes.leftEyeX = nearX(face.left_eye[0]);
        eyes.leftEyeY = nearY(face.left_eye[1]);
        eyes.rightEyeX = nearX(face.right_eye[0]);
        eyes.rightEyeY = nearY(face.right_eye[1]);
        mFrameFaces.eyes.push_back(eyes);
    }
    KYV_LOGAD(KYV_LOGAD_FLASH_EYES, "%s: faceEyes size : %zu", __func__, mFrameFaces.eyes.size());
    if (mFrameFaces.eyes.empty()) {
        KYV_LOGAD(KYV_LOGAD_FLASH_EYES, "%s: all faces blink - no correction", __func__);
        return KYV_ALG_WARNING;
    }
    // Limits only what the engine processes: with a maximum of 2 and five open-eyed faces the
    // count is 2, while all five records stay for drawFaces.
    mFrameFaces.faceCount = std::min(config->maxNumFaces, static_cast<int32_t>(mFrameFaces.eyes.size()));

    // The engine edits the output frame, a copy of the input, in its own geometry.
    mBuffers.width = output->getWidth();
    mBuffers.height = output->getHeight();
    mBuffers.stride = output->getStride();
    // These are pointers into the output's planes, not copies, so the frame's buffers must stay in
    // place until process has finished.
    mBuffers.luma = output->getLumaBuffer()->getData();
    mBuffers.chroma = output->getChromaBuffer()->getData();
    // Any colour space other than NV12 is treated as having Cr first in each chroma pair.
    mBuffers.crFirst = output->getColorSpace() != KYV_COLOR_SPACE_NV12;
    mEngine = std::make_unique<QuorinFlashEyes>(config, &mFrameFaces, &mBuffers);
    KYV_LOGAD(KYV_LOGAD_FLASH_EYES, "%s: version: %s", __func__, QuorinFlashEyes::getVersion());
    // Must precede the engine's process, which works on the region planes made here.
    if (mEngine->roiSelectAndConvertTo444() != 0) {
        KYV_LOGE("%s: Allocation Error", __func__);
        mAlgStatusMeta.lastVendorResult = 1;
        // The prepare status is still a warning, so a later process call returns that rather than
        // the memory error.
        mFrameFaces.eyes.clear();
        mEngine.reset();
        return KYV_ALG_NO_MEMORY;
    }
    mPrepareStatus = KYV_ALG_SUCCESS;
    KYV_LOGAD(KYV_LOGAD_FLASH_EYES, "%s: X", __func__);
    return KYV_ALG_SUCCESS;
}

KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvFlashEyesWrapper::process() {
    KYV_LOGAD(KYV_LOGAD_FLASH_EYES, "%s: E", __func__);
    if (isCanceled()) {
        KYV_LOGD("%s: algorithm canceled", __func__);
        return KYV_ALG_CANCELLED;
    }
    if (mPrepareStatus == KYV_ALG_FRAME_COUNT_MISMATCH) {
        KYV_LOGE("%s: Prepare Status Input Parameters Failed", __func__);
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    if (mPrepareStatus != KYV_ALG_SUCCESS || mEngine == nullptr) {
        KYV_LOGW("%s: Prepare Status Warning", __func__);
        return KYV_ALG_WARNING;
    }
    const int32_t result = mEngine->process();
    mAlgStatusMeta.lastVendorResult = result;
    Kyv_algStatus_t status = KYV_ALG_SUCCESS;
    const sp<KyvPixelFrameData>& output = mOutputFrames.front();
    // When nothing was corrected, no face's luma was written back and the region's chroma is not
    // written either, so the output is still the plain copy.
    if (result != QuorinFlashEyes::kCorrected) {
        KYV_LOGW("%s: Algorithm Result Warning", __func__);
        // Faces accepted before a run ended early reached the frame's luma:
        // a warning leaves the unchanged copy of the input.
        if (result == QuorinFlashEyes::kNotAllocated) output->copyBuffers(mInputFrames.front());
        status = KYV_ALG_WARNING;
    } else {
        KYV_LOGAD(KYV_LOGAD_FLASH_EYES, "%s: Saving Processed Image", __func__);
        // Until this call the corrected chroma exists only in the engine's region planes; without
        // it only the luma would change.
        mEngine->convertColorsToSPu8();
    }
    // Polled after the output has been written, so a cancelled status here does not mean the frame
    // is unedited.
    if (isCanceled()) {
        KYV_LOGD("%s: algorithm canceled", __func__);
        return KYV_ALG_CANCELLED;
    }
    // Drawing waits until the engine is done, so the boxes cannot disturb detection.
    const sp<KyvFlashEyesInParams> in = mFlashEyesInterface->getInParams();
    if (in != nullptr && in->mConfig != nullptr && in->mConfig->debugDrawFaces) {
        drawFaces(output, result);
        dumpOutputFrames();
    }
    mAlgStatusMeta.inputFramesGiven = static_cast<int32_t>(mInputFrames.size());
    mAlgStatusMeta.inputFramesRequired = mMinInputFrames;
    KYV_LOGAD(KYV_LOGAD_FLASH_EYES, "%s: X", __func__);
    return status;
}

void KyvFlashEyesWrapper::drawFaces(const sp<KyvPixelFrameData>& output, int32_t engineResult) {
    KYV_LOGAD(KYV_LOGAD_FLASH_EYES, "%s: E", "DEBUG_drawFaceFEC");
    uint8_t* luma = output->getLumaBuffer()->getData();
    uint8_t* chroma = output->getChromaBuffer()->getData();
    const int32_t w = output->getWidth();
    const int32_t h = output->getHeight();
    const int32_t stride = output->getStride();
    auto box = [&](int32_t color, int32_t x, int32_t y, int32_t bw, int32_t bh, int32_t thickness) {
        uint8_t c0 = 0, c1 = 0, c2 = 0;
        KyvUtils::mapColor(color, c0, c1, c2);
        KyvUtils::drawBox_NV21(luma, chroma, x, y, bw, bh, thickness, w, h, stride, stride, c0, c1, c2);
    };
    // Every eye record; those past the processed faces have no results.
    for (size_t i = 0; i < mFrameFaces.eyes.size(); ++i) {
        const Kyv_faceEyes_t& e = mFrameFaces.eyes[i];
        box(0, e.left, e.top, e.width, e.height, 10);
        const size_t at = 2 * i;
        // Face i owns results 2i and 2i+1, so face 1 reads entries 2 and 3, and both eyes must be
        // 1 for the corrected colour. After engine result 1 the picture was restored, so no face
        // counts as corrected.
        const bool both = engineResult != 1 && at + 1 < mFrameFaces.results.size() &&
                          mFrameFaces.results[at] == 1 && mFrameFaces.results[at + 1] == 1;
        // Starting 10 pixels before the point centres the 20-pixel box on the eye: an x of 100
        // spans 90 to 110.
        box(both ? 3 : 2, e.leftEyeX - 10, e.leftEyeY - 10, 20, 20, 2);
        box(both ? 3 : 2, e.rightEyeX - 10, e.rightEyeY - 10, 20, 20, 2);
    }
    KYV_LOGAD(KYV_LOGAD_FLASH_EYES, "%s: X", "DEBUG_drawFaceFEC");
}

// The codes are the engine's run results, as stored in lastVendorResult.
const char* KyvFlashEyesWrapper::translateAlgSpecificError(uint32_t code) {
    switch (code) {
        case 0: return "AlgResult: OK";
        case 1: return "AlgResult: EYES_PROCESS";
        case 2: return "AlgResult: EYES_PROCESS_ALG";
        default: return "AlgResult: N/A";
    }
}

}  // namespace kyv
