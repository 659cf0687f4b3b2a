// qrcp::DualCameraDDMEffects: effects of the depth-map library over the stereo core's bokeh render.
#include "DualCameraDDMEffects.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "DualCameraDDMBackgroundEffects.h"
#include "KyvStereoBokeh.h"

namespace qrcp {

// The vendor effects object: the ROI's view of the primary and its depth as a
// disparity map (depth levels in map pixels).
class DualCameraEffects {
public:
    // Points into the caller's primary planes without copying them, so those must stay alive as
    // long as effects are rendered.
    kyv::Kyv_stereoImage_t roi;
    // Holds its own copy of the depth under the ROI, so the caller's depth buffer is not read
    // after construction.
    kyv::Kyv_disparityMap_t map;
    float brightness = 0.0f;
    kyv::Kyv_stereoCancel_t cancel;  // the running render's check, none between renders
};

namespace {

// Radius, in primary pixels, of the farthest blur at intensity 1: a 25th of
// the longest side of the ROI.
constexpr float kRadiusShare = 1.0f / 25.0f;

// Serves both the refocus render and the focus masks, so that the same focus point and intensity
// select the same band in each. The map is at least 1 wide, which keeps mapScale finite.
kyv::Kyv_bokehParams_t bokehParams(const DualCameraEffects& e, int focusX, int focusY, float intensity) {
    kyv::Kyv_bokehParams_t p;
    p.focusX = focusX;
    p.focusY = focusY;
    // A full step of depth (255) at intensity 1 gives the farthest blur; the
    // depth steps are map pixels of the render.
    const float mapScale = static_cast<float>(e.roi.width) / static_cast<float>(e.map.width);
    const float longest = static_cast<float>(std::max(e.roi.width, e.roi.height));
    // The cap of 64 is reached once the longest side is 1600 pixels.
    p.maxRadius = std::min(64.0f, longest * kRadiusShare);
    // For an ROI 2000 wide over a map 500 wide, mapScale is 4 and maxRadius is 64, so full
    // intensity gives 64 / (255 * 4), about 0.063. Intensities outside 0 to 1 are clamped here.
    p.strength = std::clamp(intensity, 0.0f, 1.0f) * p.maxRadius / (255.0f * mapScale);
    return p;
}

}  // namespace

DualCameraDDMEffects::DualCameraDDMEffects(const uint8_t* primaryY, const uint8_t* primaryVU,
                                           int width, int height, int strideY, int strideVU,
                                           const uint8_t* depthY, int depthWidth, int depthHeight,
                                           int depthStride, int roiX, int roiY, int roiWidth,
                                           int roiHeight, int outWidth, int outHeight, float brightness)
    : mPrimaryY(primaryY), mPrimaryVU(primaryVU), mWidth(width), mHeight(height), mStrideY(strideY),
      mStrideVU(strideVU), mDepthY(depthY), mDepthWidth(depthWidth), mDepthHeight(depthHeight),
      mDepthStride(depthStride), mRoiX(roiX), mRoiY(roiY), mRoiWidth(roiWidth), mRoiHeight(roiHeight),
      mOutWidth(outWidth), mOutHeight(outHeight), mBrightness(brightness) {
    // Runs in the body because it reads the members set above. On failure it returns null and
    // leaves the reason in mStatus and mMessage, and later renders then fail with their own
    // message instead of touching the pointer.
    mEffects = _kW7tcPL7jz(*this, mStatus, mMessage);
}

DualCameraDDMEffects::~DualCameraDDMEffects() { _nmMkwDL9CQ(mEffects); }

// Makes the caller's cancel check available for the length of one call by storing it in the shared
// effects object. The check and mMessage belong to the object, so only one render may run on it at
// a time.
int DualCameraDDMEffects::renderEffect(EffectType effect, int focusX, int focusY, float intensity,
                                       uint8_t* dstY, uint8_t* dstVU, int strideY, int strideVU,
                                       uint8_t* alpha, bool (*cancelRequested)(void* context),
                                       void* cancelContext) {
    if (mEffects != nullptr) mEffects->cancel = kyv::Kyv_stereoCancel_t{cancelRequested, cancelContext};
    // A non-null alpha selects the variant that also writes the focus mask.
    const int rc = alpha != nullptr ? _kpvUScvK9u(mEffects, effect, focusX, focusY, intensity, dstY, dstVU, strideY,
                                                  strideVU, alpha, mMessage)
                                    : _kpvUScvK8u(mEffects, effect, focusX, focusY, intensity, dstY, dstVU, strideY,
                                                  strideVU, mMessage);
    // Cleared after success and failure alike, so that no later call can reach a context the
    // caller has since released.
    if (mEffects != nullptr) mEffects->cancel = kyv::Kyv_stereoCancel_t{};
    return rc;
}

// Needs no effects object, so it answers even when construction failed.
bool DualCameraDDMEffects::getEffectDescription(EffectType effect, std::string& name,
                                                std::string& description) const {
    return _ySf5prRkfD(effect, name, description);
}

// Checks the inputs, then builds the object that the render methods work on. The caller owns the
// result and must give it back to _nmMkwDL9CQ.
DualCameraEffects* DualCameraDDMEffects::_kW7tcPL7jz(const DualCameraDDMEffects& f, int& status,
                                                     std::string& message) {
    // Failure is assumed until the end, so each early return needs to set only its message.
    status = 1;
    if (f.mPrimaryY == nullptr || f.mPrimaryVU == nullptr || f.mWidth < 8 || f.mHeight < 8 ||
        f.mStrideY < f.mWidth || f.mStrideVU < f.mWidth) {
        message = "Invalid primary image";
        return nullptr;
    }
    if (f.mDepthY == nullptr || f.mDepthWidth < 1 || f.mDepthHeight < 1 || f.mDepthStride < f.mDepthWidth) {
        message = "Invalid depth map";
        return nullptr;
    }
    // The far edge is compared by subtraction because roiX + roiWidth could overflow for large
    // arguments. An ROI wider than the picture makes the difference negative and is refused too.
    // The output must have the ROI's size since nothing here scales.
    if (f.mRoiX < 0 || f.mRoiY < 0 || f.mRoiWidth < 8 || f.mRoiHeight < 8 || f.mRoiX > f.mWidth - f.mRoiWidth ||
        f.mRoiY > f.mHeight - f.mRoiHeight || f.mOutWidth != f.mRoiWidth || f.mOutHeight != f.mRoiHeight) {
        message = "Invalid ROI";
        return nullptr;
    }
    auto effects = std::make_unique<DualCameraEffects>();
    // The ROI, even-aligned, and the part of the depth map under it.
    const int x0 = f.mRoiX & ~1, y0 = f.mRoiY & ~1;
    effects->roi.luma = f.mPrimaryY + static_cast<size_t>(y0) * f.mStrideY + x0;
    effects->roi.lumaStride = f.mStrideY;
    // The column offset is x0 and not x0 / 2, because each of the x0 / 2 pairs skipped takes two
    // bytes.
    effects->roi.chroma = f.mPrimaryVU + static_cast<size_t>(y0 / 2) * f.mStrideVU + x0;
    effects->roi.chromaStride = f.mStrideVU;
    effects->roi.width = f.mRoiWidth & ~1;
    effects->roi.height = f.mRoiHeight & ~1;
    const double sx = static_cast<double>(f.mDepthWidth) / f.mWidth;
    const double sy = static_cast<double>(f.mDepthHeight) / f.mHeight;
    // The ROI is carried over to the depth map by the ratio of the sizes. With a primary 4000
    // wide, a depth map 1000 wide and an ROI of 2000 at column 1000, mx0 is 250 and mw is 500.
    const int mx0 = std::min(f.mDepthWidth - 1, static_cast<int>(x0 * sx));
    const int my0 = std::min(f.mDepthHeight - 1, static_cast<int>(y0 * sy));
    // mx0 is at most the last column, so the upper bound is at least 1 and the part taken is never
    // empty nor past the edge of the map.
    const int mw = std::clamp(static_cast<int>(effects->roi.width * sx + 0.5), 1, f.mDepthWidth - mx0);
    const int mh = std::clamp(static_cast<int>(effects->roi.height * sy + 0.5), 1, f.mDepthHeight - my0);
    kyv::Kyv_disparityMap_t& map = effects->map;
    map.width = mw;
    map.height = mh;
    map.levels = 256;
    map.factor = 1;
    map.disparityQ4.resize(static_cast<size_t>(mw) * mh);
    // The depth map carries no validity of its own, so each of its pixels counts as valid.
    map.valid.assign(map.disparityQ4.size(), 1);
    map.depth.resize(map.disparityQ4.size());
    for (int y = 0; y < mh; ++y) {
        const uint8_t* row = f.mDepthY + static_cast<size_t>(my0 + y) * f.mDepthStride + mx0;
        for (int x = 0; x < mw; ++x) {
            map.depth[static_cast<size_t>(y) * mw + x] = row[x];
            // Disparity is stored in sixteenths, and the largest value, 255 * 16 = 4080, fits 16
            // bits.
            map.disparityQ4[static_cast<size_t>(y) * mw + x] = static_cast<uint16_t>(row[x] * 16);
        }
    }
    effects->brightness = f.mBrightness;
    status = 0;
    message.clear();
    // Held by the unique_ptr up to here, so an allocation that throws while the map is filled does
    // not leak the object.
    return effects.release();
}

// Renders first and adds the mask only on success, so alpha is untouched when an error is
// returned. The mask is written for INPUT as well.
int DualCameraDDMEffects::_kpvUScvK9u(DualCameraEffects* effects, EffectType effect, int focusX, int focusY,
                                      float intensity, uint8_t* dstY, uint8_t* dstVU, int strideY,
                                      int strideVU, uint8_t* alpha, std::string& message) {
    const int rc = _kpvUScvK8u(effects, effect, focusX, focusY, intensity, dstY, dstVU, strideY, strideVU,
                               message);
    if (rc != 0) return rc;
    std::vector<uint8_t> mask;
    const kyv::Kyv_bokehParams_t p = bokehParams(*effects, focusX, focusY, intensity);
    kyv::KyvStereoBokeh::focusMask(effects->map, p, effects->roi.width, effects->roi.height, mask);
    for (int y = 0; y < effects->roi.height; ++y) {
        // The mask has no padding, but alpha is laid out with the luma stride, so the caller needs
        // a buffer of strideY bytes for each row.
        std::memcpy(alpha + static_cast<size_t>(y) * strideY, mask.data() + static_cast<size_t>(y) * effects->roi.width,
                    effects->roi.width);
    }
    return 0;
}

// Returns 0 on success, 1 for arguments or effects it cannot accept, 3 for a failed render and
// kRenderCancelled for a stopped one. The message is set in every case but success.
int DualCameraDDMEffects::_kpvUScvK8u(DualCameraEffects* effects, EffectType effect, int focusX, int focusY,
                                      float intensity, uint8_t* dstY, uint8_t* dstVU, int strideY,
                                      int strideVU, std::string& message) {
    // Must come before the reference to roi is taken, since a failed construction leaves a null
    // object.
    if (effects == nullptr) {
        message = "Effects not initialised";
        return 1;
    }
    const kyv::Kyv_stereoImage_t& roi = effects->roi;
    // Compared with the even width of the prepared ROI, which can be one less than the width the
    // caller asked for.
    if (dstY == nullptr || dstVU == nullptr || strideY < roi.width || strideVU < roi.width) {
        message = "Invalid destination image";
        return 1;
    }
    // The focus point is counted from the ROI's corner and not from that of the primary picture.
    if (focusX < 0 || focusY < 0 || focusX >= roi.width || focusY >= roi.height) {
        message = "Focus point outside the ROI";
        return 1;
    }
    const kyv::Kyv_bokehParams_t p = bokehParams(*effects, focusX, focusY, intensity);
    switch (effect) {
        case INPUT:
            for (int y = 0; y < roi.height; ++y) {
                std::memcpy(dstY + static_cast<size_t>(y) * strideY, roi.luma + static_cast<size_t>(y) * roi.lumaStride,
                            roi.width);
            }
            for (int y = 0; y < roi.height / 2; ++y) {
                std::memcpy(dstVU + static_cast<size_t>(y) * strideVU,
                            roi.chroma + static_cast<size_t>(y) * roi.chromaStride, roi.width);
            }
            return 0;
        case REFOCUS_CIRCLE:
        case REFOCUS_HEXAGON:
        case REFOCUS_STAR: {
            // A copy, as p is constant and shared with the other cases. Only this path receives
            // the cancel check, so the background effects run to their end once started.
            kyv::Kyv_bokehParams_t shaped = p;
            shaped.aperture = effect == REFOCUS_CIRCLE    ? kyv::KYV_STEREO_APERTURE_CIRCLE
                              : effect == REFOCUS_HEXAGON ? kyv::KYV_STEREO_APERTURE_HEXAGON
                                                          : kyv::KYV_STEREO_APERTURE_STAR;
            shaped.cancel = effects->cancel;
            kyv::Kyv_stereoTarget_t t{dstY, strideY, dstVU, strideVU, roi.width, roi.height};
            const int32_t rendered = kyv::KyvStereoBokeh::render(roi, effects->map, shaped, t);
            // Told apart from a failure so that the caller can treat its own request to stop as no
            // error.
            if (rendered == kyv::KYV_STEREO_CANCELLED) {
                message = "Render cancelled";
                return kRenderCancelled;
            }
            if (rendered != kyv::KYV_STEREO_OK) {
                message = "Render failed";
                return 3;
            }
            return 0;
        }
        // Calls itself once with INPUT, which returns without a further call.
        case EFFECTYPE_SIZE:
            // The end of the effect list names no effect: the picture as it is.
            return _kpvUScvK8u(effects, INPUT, focusX, focusY, intensity, dstY, dstVU, strideY, strideVU, message);
        default: {
            std::vector<uint8_t> subject;
            // The mask comes from the same parameters as the refocus render, at ROI size, and
            // marks the in-focus band as the subject.
            kyv::KyvStereoBokeh::focusMask(effects->map, p, roi.width, roi.height, subject);
            DDMEffectPlanes planes;
            planes.srcY = roi.luma;
            planes.srcStrideY = roi.lumaStride;
            planes.srcVU = roi.chroma;
            planes.srcStrideVU = roi.chromaStride;
            planes.dstY = dstY;
            planes.dstStrideY = strideY;
            planes.dstVU = dstVU;
            planes.dstStrideVU = strideVU;
            planes.width = roi.width;
            planes.height = roi.height;
            // The size is tested first because the renderer reads width * height mask bytes
            // without checking. Either failure ends in the same message.
            if (subject.size() != static_cast<size_t>(roi.width) * roi.height ||
                !renderBackgroundEffect(effect, planes, subject.data(), focusX, focusY, intensity)) {
                message = "Effect not supported: " + std::to_string(static_cast<int>(effect));
                return 1;
            }
            return 0;
        }
    }
}

// Leaves name and description as they were when it returns false.
bool DualCameraDDMEffects::_ySf5prRkfD(EffectType effect, std::string& name, std::string& description) {
    switch (effect) {
        case INPUT: name = "INPUT"; description = "The picture of the region of interest, unchanged"; return true;
        case REFOCUS_CIRCLE: name = "REFOCUS_CIRCLE"; description = "Shallow depth of field, round aperture"; return true;
        case REFOCUS_HEXAGON: name = "REFOCUS_HEXAGON"; description = "Shallow depth of field, hexagonal aperture"; return true;
        case REFOCUS_STAR: name = "REFOCUS_STAR"; description = "Shallow depth of field, star-shaped aperture"; return true;
        case SKETCH: name = "SKETCH"; description = "The subject kept, the rest a pencil sketch"; return true;
        case HALO: name = "HALO"; description = "The subject kept, the rest dimmed with a glow around the subject"; return true;
        case MOTION_BLUR: name = "MOTION_BLUR"; description = "The subject kept, the rest streaked sideways"; return true;
        case FUSION_FOREGROUND: name = "FUSION_FOREGROUND"; description = "The subject over a soft, faded scene"; return true;
        case ZOOM_BLUR: name = "ZOOM_BLUR"; description = "The subject kept, the rest streaked out of the focus point"; return true;
        case BLACK_WHITE: name = "BLACK_WHITE"; description = "Colour in the in-focus band, grey elsewhere"; return true;
        case WHITEBOARD: name = "WHITEBOARD"; description = "The subject on white"; return true;
        case BLACKBOARD: name = "BLACKBOARD"; description = "The subject on black"; return true;
        case POSTERIZE: name = "POSTERIZE"; description = "The subject kept, the rest in a few flat tones"; return true;
        case NEGATIVE: name = "NEGATIVE"; description = "The subject kept, the rest in negative"; return true;
        case EFFECTYPE_SIZE: name = "EFFECTYPE_SIZE"; description = "No effect: the end of the effect list"; return true;
        default: return false;
    }
}

// Taking ownership in a local deletes the object on return, and a null pointer from a failed
// construction is simply ignored.
void DualCameraDDMEffects::_nmMkwDL9CQ(DualCameraEffects* effects) {
    std::unique_ptr<DualCameraEffects> owned(effects);
}

}  // namespace qrcp
