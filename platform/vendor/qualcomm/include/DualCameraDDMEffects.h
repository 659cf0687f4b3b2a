// qrcp::DualCameraDDMEffects: the render facade of the dual-camera depth-map library (refocus and the other effects, alpha matte).
#pragma once

#include <cstdint>
#include <string>

namespace qrcp {

class DualCameraEffects;

// Effects of the facade; the numbers are the depth-map plug-in's effect types.
enum EffectType : int32_t {
    INPUT = 0,
    REFOCUS_CIRCLE = 1,
    REFOCUS_HEXAGON = 2,
    REFOCUS_STAR = 3,
    SKETCH = 4,
    HALO = 5,
    MOTION_BLUR = 6,
    FUSION_FOREGROUND = 7,
    ZOOM_BLUR = 8,
    BLACK_WHITE = 9,
    WHITEBOARD = 10,
    BLACKBOARD = 11,
    POSTERIZE = 12,
    NEGATIVE = 13,
    EFFECTYPE_SIZE = 14,
};

// Renders effects of one primary picture (NV21/NV12, even ROI) with its 8-bit
// depth map over a region of interest. The planes are borrowed for the life
// of the facade. One thread at a time.
class DualCameraDDMEffects {
public:
    // getStatus(): 0 ready, 1 an input refused (getMessage() says which), 2 the
    // effects object could not be made.
    DualCameraDDMEffects(const uint8_t* primaryY, const uint8_t* primaryVU, int width, int height,
                         int strideY, int strideVU, const uint8_t* depthY, int depthWidth,
                         int depthHeight, int depthStride, int roiX, int roiY, int roiWidth,
                         int roiHeight, int outWidth, int outHeight, float brightness);
    ~DualCameraDDMEffects();
    DualCameraDDMEffects(const DualCameraDDMEffects&) = delete;
    DualCameraDDMEffects& operator=(const DualCameraDDMEffects&) = delete;

    int getStatus() const { return mStatus; }
    const std::string& getMessage() const { return mMessage; }

    // Writes the effect image (out width x height) into the destination planes
    // and, with alpha, the matte (255 in the in-focus band, 0 elsewhere) at the
    // luma stride. focusX, focusY: relative to the ROI. intensity 0 .. 1.
    // REFOCUS_* blur by depth; the other effects keep the subject (the
    // in-focus band, the matte's 255) and change the rest; INPUT and
    // EFFECTYPE_SIZE give the ROI as it is. Returns 0, or 1 (message set) for
    // an effect outside the list, a focus point outside the ROI or a facade
    // that is not ready; nothing written then.
    // Cancel check: when cancelRequested is given, a REFOCUS_* render asks it
    // (with cancelContext, on the caller's thread) before it starts, between
    // its passes and before each band of at most 16 rows of the picture it
    // writes, and stops once it answers true with kRenderCancelled (message
    // set), the destination written at most up to that band.
    static constexpr int kRenderCancelled = 5;
    int renderEffect(EffectType effect, int focusX, int focusY, float intensity, uint8_t* dstY,
                     uint8_t* dstVU, int strideY, int strideVU, uint8_t* alpha,
                     bool (*cancelRequested)(void* context) = nullptr, void* cancelContext = nullptr);

    // Name and description of an effect; false for one it does not render.
    bool getEffectDescription(EffectType effect, std::string& name, std::string& description) const;

private:
    static DualCameraEffects* _kW7tcPL7jz(const DualCameraDDMEffects& facade, int& status,
                                          std::string& message);
    static int _kpvUScvK9u(DualCameraEffects* effects, EffectType effect, int focusX, int focusY,
                           float intensity, uint8_t* dstY, uint8_t* dstVU, int strideY,
                           int strideVU, uint8_t* alpha, std::string& message);
    static int _kpvUScvK8u(DualCameraEffects* effects, EffectType effect, int focusX, int focusY,
                           float intensity, uint8_t* dstY, uint8_t* dstVU, int strideY,
                           int strideVU, std::string& message);
    static bool _ySf5prRkfD(EffectType effect, std::string& name, std::string& description);
    static void _nmMkwDL9CQ(DualCameraEffects* effects);

    const uint8_t* mPrimaryY;
    const uint8_t* mPrimaryVU;
    int mWidth, mHeight, mStrideY, mStrideVU;
    const uint8_t* mDepthY;
    int mDepthWidth, mDepthHeight, mDepthStride;
    int mRoiX, mRoiY, mRoiWidth, mRoiHeight, mOutWidth, mOutHeight;
    float mBrightness;
    DualCameraEffects* mEffects = nullptr;
    int mStatus = 2;
    std::string mMessage;
};

}  // namespace qrcp
