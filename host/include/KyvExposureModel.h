// KyvExposureModel: how the simulated sensor turns scene radiance into a picture at a given exposure time and gain.
#pragma once

#include <cstdint>

#include "KyvPixelFrameData.h"
#include "StrongPointer.h"

namespace kyv {

// The scene is a picture source (chart or photo) whose luma stands for the
// radiance the camera's auto exposure renders as it is. A capture at time t
// and gain g (analog gain times post-raw boost) renders each pixel as
//     clip(source x region x (t x g) / autoTotal(lux) + noise, 0, 255)
// where autoTotal is the time x gain the auto exposure takes at that lux,
// region is 1, or with a wide-range scene 4 for the upper half and 1/6 for
// the lower half, and the noise is Gaussian with a deviation that grows with
// the gain. A manual capture also sees the scene shifted by a small whole
// number of pixels (|dx|, |dy| <= kMaxShift). Noise and shift come from the
// seed alone, so a frame renders the same every time.
//
// Stateless; any thread.
class KyvExposureModel {
public:
    struct Scene {
        float lux = 250.0f;      // scene brightness the capture results report
        bool wideRange = false;  // upper half 4x brighter, lower half 6x darker
    };
    struct Exposure {
        double timeNs = 0.0;
        double gain = 1.0;     // analog gain x post-raw boost
        bool manual = false;   // noise and shift only for manual captures
        uint64_t seed = 0;
    };

    static constexpr int32_t kUnitGainIso = 100;        // ISO at analog gain 1
    static constexpr double kReferenceTimeNs = 1.0e7;   // auto exposure at kReferenceLux: 10 ms at gain 1
    static constexpr float kReferenceLux = 250.0f;
    static constexpr int32_t kMaxShift = 2;
    static constexpr double kWideRangeBright = 4.0;
    static constexpr double kWideRangeDark = 1.0 / 6.0;

    // Time x gain (ns) the auto exposure takes at lux (lux at least 1).
    static double autoExposureTotal(float lux);
    // Standard deviation of the noise, in luma levels, at that gain.
    static double noiseSigma(double gain);
    // The shift of a manual capture with that seed.
    static void shiftOf(uint64_t seed, int32_t& dx, int32_t& dy);

    // NV12 planes of the source into NV12 planes of the capture (width and
    // height even, at least 2). Chroma keeps its hue and loses saturation
    // where the picture darkens.
    static void render(const uint8_t* srcY, int32_t srcStrideY, const uint8_t* srcUV, int32_t srcStrideUV,
                       uint8_t* dstY, int32_t dstStrideY, uint8_t* dstUV, int32_t dstStrideUV, int32_t width,
                       int32_t height, const Scene& scene, const Exposure& exposure);
    // The same into a new NV12 frame of the source's size; null for a frame
    // that is not mapped NV12.
    static sp<KyvPixelFrameData> render(const sp<KyvPixelFrameData>& source, const Scene& scene,
                                        const Exposure& exposure);
};

}  // namespace kyv
