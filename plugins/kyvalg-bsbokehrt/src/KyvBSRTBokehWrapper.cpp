// KyvBSRTBokehWrapper: the lux floor, the disparity of the preview pair, the subject at the centre and the render.
#include "KyvBSRTBokehWrapper.h"

#include <algorithm>

#include "KyvStereoBokeh.h"
#include "KyvStereoMatcher.h"

// Turns one preview frame pair into either a rendered bokeh or a plain copy of the main frame.
// Processing tests the record, the frames, the lux, the disparity and the centre match in turn,
// and renders only when all of them hold. Every exit after the frame check runs through one
// closure, which copies if needed and stores the depth status under the lock. The status check
// compares that stored value with the one it last handed out.
#define LOG_TAG "KyvBSRTBokehWrapper"
#include "KyvLog.h"

namespace kyv {

namespace {

// The square spans 2 * 4 + 1 = 9 map pixels a side, so at most 81 matches are looked at.
constexpr int32_t kSubjectSquare = 4;  // half side of the centre square, map pixels
constexpr float kMaxRadius = 24.0f;

// Borrows the frame's mapped planes without owning them, so the frame must outlive the view. A
// null frame, a failed mapping or a missing luma plane gives a default view; a missing chroma
// plane gives a null chroma pointer only.
Kyv_stereoImage_t viewOf(const sp<KyvPixelFrameData>& frame) {
    Kyv_stereoImage_t view;
    if (frame == nullptr || frame->checkAndMapBuffers() != 0 || frame->getLumaBuffer() == nullptr) return view;
    view.luma = frame->getLumaBuffer()->getData();
    view.lumaStride = frame->getStride();
    view.chroma = frame->getChromaBuffer() != nullptr ? frame->getChromaBuffer()->getData() : nullptr;
    view.chromaStride = frame->getStride();
    view.width = frame->getWidth();
    view.height = frame->getHeight();
    return view;
}

// Runs while the base class is still being constructed, so it uses only its argument and accepts a
// null interface, parameters or record.
uint32_t algorithmIdOf(const sp<KyvBSRTBokehInterface>& interface) {
    const sp<KyvBSRTBokehInParams> in = interface ? interface->getInParams() : nullptr;
    return in != nullptr && in->mConfig != nullptr ? static_cast<uint32_t>(in->mConfig->algorithmId)
                                                   : static_cast<uint32_t>(KYV_ALGO_RT_BOKEH_BS);
}

}  // namespace

KyvBSRTBokehWrapper::KyvBSRTBokehWrapper(KyvAlgWrapperParent* parent, sp<KyvBSRTBokehInterface> interface)
    : KyvAlgorithmWrapper(parent, interface, algorithmIdOf(interface), "KyvBSRTBokeh", "00.00.000") {
    mMinInputFrames = 1;
    mMinOutputFrames = 1;
    setLogTag(LOG_TAG);
}

KyvBSRTBokehWrapper::~KyvBSRTBokehWrapper() { mInterface.clear(); }

KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvBSRTBokehWrapper::prepare() {
    const sp<KyvBSRTBokehInParams> in = mInterface ? mInterface->getInParams() : nullptr;
    return in != nullptr && in->mConfig != nullptr ? KYV_ALG_SUCCESS : KYV_ALG_OBJECT_MISSING;
}

KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvBSRTBokehWrapper::process() {
    const sp<KyvBSRTBokehInParams> in = mInterface ? mInterface->getInParams() : nullptr;
    if (in == nullptr || in->mConfig == nullptr) return KYV_ALG_OBJECT_MISSING;
    if (mInputFrames.empty() || mAltInputFrames.empty() || mOutputFrames.empty() || mInputFrames[0] == nullptr ||
        mAltInputFrames[0] == nullptr || mOutputFrames[0] == nullptr) {
        KYV_LOGE("%s: Not enough frames: %zu %zu %zu", "process", mInputFrames.size(), mAltInputFrames.size(),
                 mOutputFrames.size());
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    const sp<KyvPixelFrameData>& main = mInputFrames[0];
    const sp<KyvPixelFrameData>& output = mOutputFrames[0];
    // Copies before publishing the status, and takes the lock only for the two status fields. When
    // output and main are the same frame the pixels are already in place. A failed copy is logged
    // but does not change the status or the caller's result.
    auto finish = [&](DEPTH_ERROR_TYPE status, bool rendered) {
        if (!rendered && output != main && output->copyBuffers(main) != 0) {
            KYV_LOGE("%s: failed to copy the preview frame", "process");
        }
        setActiveFrameProcessing(rendered);
        std::lock_guard<std::mutex> guard(mStatusLock);
        mStatus = status;
        mHasStatus = true;
    };
    // The floor itself counts as bright enough: with a floor of 20, lux 19 is copied and lux 20
    // goes on to matching.
    if (mLux < in->mConfig->lowLightLux) {
        finish(KYV_DEPTH_TOO_DARK, false);
        return KYV_ALG_SUCCESS;
    }
    const Kyv_stereoImage_t primary = viewOf(main);
    const Kyv_stereoImage_t second = viewOf(mAltInputFrames[0]);
    Kyv_stereoParams_t params;
    params.maxWorkingSide = kWorkingSide;
    params.levels = kLevels;
    Kyv_disparityMap_t map;
    if (KyvStereoMatcher::compute(primary, second, Kyv_stereoAlignment_t{}, params, map) != KYV_STEREO_OK) {
        finish(KYV_DEPTH_NO_VALID_SUBJECT, false);
        return KYV_ALG_INVALID_INPUT;
    }
    // The subject is what the centre square holds; without a kept match
    // there, there is none.
    const int32_t cx = map.width / 2, cy = map.height / 2;
    int32_t kept = 0;
    // For a 240 x 180 map the centre is (120, 90), so x runs over 116..124 and y over 86..94. The
    // clamps keep the square inside maps smaller than that.
    for (int32_t y = std::max(0, cy - kSubjectSquare); y <= std::min(map.height - 1, cy + kSubjectSquare); ++y) {
        for (int32_t x = std::max(0, cx - kSubjectSquare); x <= std::min(map.width - 1, cx + kSubjectSquare); ++x) {
            kept += map.valid[static_cast<size_t>(y) * map.width + x];
        }
    }
    if (kept == 0) {
        finish(KYV_DEPTH_NO_VALID_SUBJECT, false);
        return KYV_ALG_SUCCESS;
    }
    Kyv_bokehParams_t bokeh;
    // The focus point is in pixels of the full frame, unlike the square above, which is in map
    // pixels.
    bokeh.focusX = main->getWidth() / 2;
    bokeh.focusY = main->getHeight() / 2;
    // Tenths become a factor: 10 gives 1.0 and 5 gives 0.5. Zero or less means the default 1.0,
    // not an absence of blur.
    bokeh.strength = in->mConfig->blurStrength > 0 ? static_cast<float>(in->mConfig->blurStrength) / 10.0f : 1.0f;
    bokeh.maxRadius = kMaxRadius;
    bokeh.workingSide = std::min(512, std::max(main->getWidth(), main->getHeight()));
    Kyv_stereoTarget_t target;
    const Kyv_stereoImage_t out = viewOf(output);
    target.luma = const_cast<uint8_t*>(out.luma);
    target.lumaStride = out.lumaStride;
    target.chroma = const_cast<uint8_t*>(out.chroma);
    target.chromaStride = out.chromaStride;
    target.width = out.width;
    target.height = out.height;
    // Rendering in place is refused before the renderer is called. After a failed render the copy
    // replaces whatever was drawn; the status stays valid because a subject was found, and only
    // the result code tells of the failure.
    if (output == main || KyvStereoBokeh::render(primary, map, bokeh, target) != KYV_STEREO_OK) {
        finish(KYV_DEPTH_SCENE_VALID, false);
        return KYV_ALG_INVALID_INPUT;
    }
    finish(KYV_DEPTH_SCENE_VALID, true);
    return KYV_ALG_SUCCESS;
}

bool KyvBSRTBokehWrapper::checkDepthErrorChanged(DEPTH_ERROR_TYPE& type) {
    std::lock_guard<std::mutex> guard(mStatusLock);
    // The reported flag lets the first status through even when it equals the initial value of
    // mReported. Only the latest status is compared, so a change that reverts between two calls
    // goes unreported, and type is left untouched on false.
    if (!mHasStatus || (mHasReported && mReported == mStatus)) return false;
    mReported = mStatus;
    mHasReported = true;
    type = mStatus;
    return true;
}

}  // namespace kyv
