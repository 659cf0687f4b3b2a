// FNVfbEngineHAL: the VFB engine over the face finder and the skin retouch library.
#include "FNVfbEngineHAL.h"

#include <memory>
#include <string>
#include <vector>

#include "KyvFaceFinder.h"
#include "KyvSkinRetouch.h"
#include "KyvStatus.h"

#define LOG_TAG "FNVfbEngineHAL"
#include "KyvLog.h"

namespace {

constexpr uint32_t kMaxFaceSets = 6;
constexpr int32_t kMaxFaces = 10;

class VfbEngine final : public VFB_ENGINE {
public:
    VfbEngine(int32_t width, int32_t height, uint32_t flags, const char* tuning)
        : mWidth(width), mHeight(height), mResumed(width > 0), mFlags(flags), mTuning(tuning ? tuning : "") {}
    ~VfbEngine() = default;

    int32_t init() { return mFinder.loadDefault() == kyv::KYV_OK ? VFB_OK : VFB_FAIL; }

    int32_t Destroy() override {
        // Made by VfbEngineCreate, handed over through the C interface.
        std::unique_ptr<VfbEngine> owned(this);
        return VFB_OK;
    }

    int32_t SetConfig(const VFB_CONFIG* config) override {
        if (config == nullptr || config->faceSetCount > kMaxFaceSets ||
            (config->faceSetCount > 0 && config->faceSets == nullptr)) {
            return VFB_INVALID_ARG;
        }
        mConfig = *config;
        mFaceSets.assign(config->faceSets, config->faceSets + config->faceSetCount);
        mConfig.faceSets = nullptr;
        mConfigured = true;
        return VFB_OK;
    }

    int32_t Reserved2() override { return VFB_FAIL; }
    int32_t Reserved4() override { return VFB_FAIL; }

    int32_t Process(int32_t, const GT_IMAGE* image, void*, int32_t, int64_t inTimestamp,
                    int64_t* outTimestamp) override {
        if (!mResumed || !mConfigured) return VFB_FAIL;
        if (image == nullptr || image->luma == nullptr || image->chroma == nullptr || image->lumaPitch < image->width)
            return VFB_INVALID_ARG;
        if (image->format != VFB_FORMAT_NV21) return VFB_FMT_NOT_SUPPORTED;
        if (image->width != mWidth || image->height != mHeight) return VFB_BAD_IMAGE_SIZE;
        if (outTimestamp != nullptr) *outTimestamp = inTimestamp;
        if (mFaceSets.empty()) return VFB_OK;

        const int32_t stride = static_cast<int32_t>(image->lumaPitch);
        std::vector<kyv::Kyv_Rect_t> faces;
        if (mFinder.find(image->luma, stride, mWidth, mHeight, kMaxFaces, &faces) != kyv::KYV_OK) return VFB_FAIL;
        const VFB_FACE_SET& set = mFaceSets.front();
        for (const kyv::Kyv_Rect_t& face : faces) {
            kyv::KyvSkinRetouch::soften(image->luma, stride, mWidth, mHeight, face, set.smooth);
            kyv::KyvSkinRetouch::whiten(image->luma, stride, mWidth, mHeight, face, set.toning);
        }
        return VFB_OK;
    }

    int32_t Pause() override {
        mResumed = false;
        return VFB_OK;
    }

    int32_t Resume(int32_t width, int32_t height, uint32_t format) override {
        if (width < 1 || height < 1) return VFB_INVALID_ARG;
        if (format != VFB_FORMAT_NV21) return VFB_FMT_NOT_SUPPORTED;
        mWidth = width;
        mHeight = height;
        mResumed = true;
        return VFB_OK;
    }

private:
    int32_t mWidth;
    int32_t mHeight;
    bool mResumed;
    [[maybe_unused]] const uint32_t mFlags;  // stored, not used
    const std::string mTuning;  // stored, not used
    bool mConfigured = false;
    VFB_CONFIG mConfig{};
    std::vector<VFB_FACE_SET> mFaceSets;
    kyv::KyvFaceFinder mFinder;
};

}  // namespace

extern "C" int32_t VfbEngineCreate(int32_t width, int32_t height, uint32_t format, uint32_t flags,
                                   const char* tuning, VFB_ENGINE** engine) {
    if (engine == nullptr || width < 0 || height < 0 || (width == 0) != (height == 0)) return VFB_INVALID_ARG;
    if (width > 0 && format != VFB_FORMAT_NV21) return VFB_FMT_NOT_SUPPORTED;
    auto created = std::make_unique<VfbEngine>(width, height, flags, tuning);
    if (created->init() != VFB_OK) {
        KYV_LOGE("VfbEngineCreate: no face cascade");
        return VFB_FAIL;
    }
    *engine = created.release();  // owned by the caller until Destroy (method 0)
    return VFB_OK;
}

extern "C" const char* VfbEngineGetVersion() { return "kyv vfb 1.0.0"; }
