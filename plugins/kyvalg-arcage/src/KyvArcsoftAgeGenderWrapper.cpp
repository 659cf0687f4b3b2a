// KyvArcsoftAgeGenderWrapper: faces and frame to the estimator's records, its answer into the Out parameters.
#include "KyvArcsoftAgeGenderWrapper.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "ArcSoftAgeGenderPreview.h"
#include "KyvPixelFrameData.h"

#define LOG_TAG "KyvArcsoftAgeGenderWrapper"
#include "KyvLog.h"

namespace kyv {
namespace {

constexpr int32_t kMaxFaces = Kyv_age_gender_t::kMaxFaces;

// Runs in the constructor's initialiser list, so every link of the chain to the configuration is
// checked before it is followed, and a gap gives the plug-in's standard id.
uint32_t configAlgorithmId(const sp<KyvArcsoftAgeGenderInterface>& interface) {
    if (interface == nullptr || interface->getInParams() == nullptr || interface->getInParams()->mConfig == nullptr) {
        return KYV_ALGO_AGE_GENDER;
    }
    return static_cast<uint32_t>(interface->getInParams()->mConfig->algorithmId);
}

std::shared_ptr<const Kyv_BeautyShotConfig_Vndr3_t> configOf(const sp<KyvArcsoftAgeGenderInterface>& interface) {
    return interface != nullptr && interface->getInParams() != nullptr ? interface->getInParams()->mConfig
                                                                       : nullptr;
}

}  // namespace

// Delegates with an estimator that takes its tables from libraryTables; the other constructor
// accepts an estimator with any table source.
KyvArcsoftAgeGenderWrapper::KyvArcsoftAgeGenderWrapper(KyvAlgWrapperParent* parent,
                                                       sp<KyvArcsoftAgeGenderInterface> interface)
    : KyvArcsoftAgeGenderWrapper(parent, interface, std::make_unique<ArcSoftAgeGenderPreview>()) {}

KyvArcsoftAgeGenderWrapper::KyvArcsoftAgeGenderWrapper(KyvAlgWrapperParent* parent,
                                                       sp<KyvArcsoftAgeGenderInterface> interface,
                                                       std::unique_ptr<ArcSoftAgeGenderPreview> estimator)
    : KyvAlgorithmWrapper(parent, interface, configAlgorithmId(interface), "Kyv_AgeGender_Wrapper", "00.00.000"),
      mAgeGenderInterface(interface),
      mConfig(configOf(interface)),
      mEstimator(std::move(estimator)) {
    // One frame goes in and none comes out, since the answer travels in the Out parameters.
    // process compares its input count with this value.
    mMinInputFrames = 1;
    mMinOutputFrames = 0;
    setLogTag(LOG_TAG);
}

KyvArcsoftAgeGenderWrapper::~KyvArcsoftAgeGenderWrapper() { cleanup(); }

// Destroying the estimator releases its engine. After this, process returns
// KYV_ALG_OBJECT_MISSING, and a further call has nothing to do.
void KyvArcsoftAgeGenderWrapper::cleanup() { mEstimator.reset(); }

bool KyvArcsoftAgeGenderWrapper::beautyModeAuto() const {
    return mConfig != nullptr && mConfig->beautyParams.mode.load() == kBeautyModeAuto;
}

// The sign matters only in the middle range: 46 gives 3 and -46 gives 2, while 45 and -45 both
// give 1, and 136 and -136 both give 4.
int32_t KyvArcsoftAgeGenderWrapper::orientationCode(int32_t roll) {
    // In 64 bits: the camera's roll may be INT32_MIN, whose magnitude no int32 holds.
    const int64_t magnitude = std::abs(static_cast<int64_t>(roll));
    if (magnitude <= 45) return 1;
    if (magnitude <= 135) return roll > 0 ? 3 : 2;
    return 4;
}

KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvArcsoftAgeGenderWrapper::prepare() {
    return beautyModeAuto() ? KYV_ALG_SUCCESS : KYV_ALG_FRAME_COUNT_MISMATCH;
}

KyvAlgorithmWrapperBase::Kyv_algStatus_t KyvArcsoftAgeGenderWrapper::process() {
    if (mEstimator == nullptr) return KYV_ALG_OBJECT_MISSING;
    // Asked again although prepare has checked it, because the mode is an atomic that may change
    // between the two calls, and process may be called on its own.
    if (!beautyModeAuto()) return KYV_ALG_FRAME_COUNT_MISMATCH;
    if (mInputFrames.empty() || static_cast<int32_t>(mInputFrames.size()) != mMinInputFrames) {
        KYV_LOGE("%s Error: input frame number %zu", __func__, mInputFrames.size());
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    const sp<KyvPixelFrameData>& frame = mInputFrames[0];
    if (frame == nullptr) {
        KYV_LOGE("%s Error: pixelFrame is nullptr", __func__);
        return KYV_ALG_FRAME_COUNT_MISMATCH;
    }
    const sp<KyvArcsoftAgeGenderInParams> in = mAgeGenderInterface->getInParams();
    const sp<KyvArcsoftAgeGenderOutParams> out = mAgeGenderInterface->getOutParams();
    if (in == nullptr || out == nullptr) return KYV_ALG_OBJECT_MISSING;

    // Must come before the plane addresses are taken below.
    frame->checkAndMapBuffers();
    const sp<KyvAdvBuffer> luma = frame->getLumaBuffer();
    const sp<KyvAdvBuffer> chroma = frame->getChromaBuffer();
    const int32_t width = frame->getWidth();
    const int32_t height = frame->getHeight();
    const int32_t stride = frame->getStride();
    // An engine serves one frame geometry. A change of width, height or stride releases it and
    // init below builds a new one; sizes 64x48, 64x48, 32x24 make two set-ups and one release.
    // With an unchanged size init finds the engine and returns at once.
    if (width != mWidth || height != mHeight || stride != mStride) {
        mEstimator->uninit();
        mWidth = width;
        mHeight = height;
        mStride = stride;
    }
    mEstimator->init();  // a failed set-up is tried again on the next run

    Kyv_age_gender_t estimate;
    // Faces beyond kMaxFaces are dropped from the end of the list, so seven faces give a count of
    // 5.
    const int32_t n = std::min(static_cast<int32_t>(in->mFaces.size()), kMaxFaces);
    // The estimator's face record only points at these two arrays, so they must live until
    // detectAGender has returned.
    MRECT rects[kMaxFaces] = {};
    int32_t orients[kMaxFaces] = {};
    estimate.count = n;
    for (int32_t i = 0; i < n; ++i) {
        const camera_face_t& face = in->mFaces[static_cast<size_t>(i)];
        rects[i] = {face.rect[0], face.rect[1], face.rect[2], face.rect[3]};
        orients[i] = orientationCode(face.roll_dir);
        // Orientation and smile degree come from the camera's face, so they are reported even when
        // the estimation fails.
        estimate.orientation[i] = orients[i];
        estimate.smileDegree[i] = face.smile_degree;
    }
    ASVLOFFSCREEN image{};
    // The chroma order the frame really has: the host's preview is NV12.
    image.u32PixelArrayFormat = frame->getColorSpace() == KYV_COLOR_SPACE_NV12 ? ASVL_PAF_NV12 : ASVL_PAF_NV21;
    image.i32Width = width;
    image.i32Height = height;
    image.ppu8Plane[0] = luma != nullptr ? luma->getData() : nullptr;
    image.ppu8Plane[1] = chroma != nullptr ? chroma->getData() : nullptr;
    image.pi32Pitch[0] = stride;
    image.pi32Pitch[1] = stride;
    ASAE_FACEINPUT faces{rects, orients, n};
    // Starts with null arrays and a count of 0, which the checks below rely on if the estimator
    // leaves a field unset.
    ASAE_AGEGENDERRESULT result{nullptr, nullptr, 0};
    KYV_LOGAD(kDebugIndex, "%s: arcsoft detect age/gender (input #faces=%zu)", __func__, static_cast<size_t>(n));
    if (mEstimator->detectAGender(&image, &faces, &result) == MOK) {
        // Keeps the copy within the faces asked for, whatever count the library reports. One
        // answer for three faces fills face 0 and leaves faces 1 and 2 at age 0 and gender 0.
        const int32_t answered = std::clamp(result.resultCount, 0, n);
        for (int32_t i = 0; i < answered; ++i) {
            if (result.ages != nullptr) estimate.age[i] = result.ages[i];
            if (result.genders != nullptr) estimate.gender[i] = result.genders[i];
        }
    }
    // Stored after a failed estimation too: the ages of 0 then make needUpdate ask for a new
    // estimate.
    mEstimator->saveResult(&estimate);
    out->mAgeGender = estimate;
    // Says that a run has finished, not that a face was answered; it is 1 even without the
    // libraries.
    out->mValid = 1;
    KYV_LOGAD(kDebugIndex, "%s: result=%s ", __func__, estimate.toString().c_str());
    return KYV_ALG_SUCCESS;
}

}  // namespace kyv
