// arcsoft_dcvr: engines of the video refocus library: calibration, preview matching, depth conditions and render through the stereo core.
#include "arcsoft_dcvr.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "KyvStereoBokeh.h"
#include "KyvStereoCalibration.h"
#include "KyvStereoMatcher.h"

namespace {

constexpr int32_t kWorkingSide = 320;       // preview matching size (longest side)
constexpr int32_t kLevels = 48;             // disparities searched at the working size
constexpr float kFarDisparity = 3.0f;       // preview pixels at no zoom: a smaller disparity is too far
constexpr int32_t kNearMargin = 2;          // levels below the last that still count as in range
constexpr int32_t kFocusWindow = 4;         // half side of the focus point's square, working pixels
constexpr float kReliableShare = 0.3f;      // kept matches needed in that square
constexpr float kRadiusShare = 1.0f / 25.0f;  // farthest blur at intensity 100: a 25th of the longest side

struct Engine {
    bool segmentation = false;
    bool hasCalibration = false;
    kyv::Kyv_stereoCalibration_t calibration;
    ARC_DCVR_IMAGE_INFO info{};
    int32_t degree = 0;
    uint32_t distance = 100;
};

Engine* engineOf(MHandle h) { return static_cast<Engine*>(h); }

bool imageOk(const ASVLOFFSCREEN* i) {
    return i != nullptr && (i->u32PixelArrayFormat == ASVL_PAF_NV21 || i->u32PixelArrayFormat == ASVL_PAF_NV12) &&
           i->i32Width >= 16 && i->i32Height >= 16 && i->i32Width % 2 == 0 && i->i32Height % 2 == 0 &&
           i->ppu8Plane[0] != nullptr && i->ppu8Plane[1] != nullptr && i->pi32Pitch[0] >= i->i32Width &&
           i->pi32Pitch[1] >= i->i32Width;
}

kyv::Kyv_stereoImage_t viewOf(const ASVLOFFSCREEN* i) {
    return kyv::Kyv_stereoImage_t{i->ppu8Plane[0], i->pi32Pitch[0], i->ppu8Plane[1], i->pi32Pitch[1], i->i32Width,
                                  i->i32Height};
}

// The share of kept matches in the square around a working-size position.
float keptShare(const kyv::Kyv_disparityMap_t& map, int32_t cx, int32_t cy) {
    int32_t kept = 0, all = 0;
    for (int32_t y = std::max(0, cy - kFocusWindow); y <= std::min(map.height - 1, cy + kFocusWindow); ++y) {
        for (int32_t x = std::max(0, cx - kFocusWindow); x <= std::min(map.width - 1, cx + kFocusWindow); ++x) {
            kept += map.valid[static_cast<size_t>(y) * map.width + x] != 0 ? 1 : 0;
            ++all;
        }
    }
    return all > 0 ? static_cast<float>(kept) / static_cast<float>(all) : 0.0f;
}

}  // namespace

extern "C" {

MRESULT ARC_DCVR_Init(MHandle* phEngine, int32_t segmentation) {
    if (phEngine == nullptr) return MERR_INVALID_PARAM;
    auto engine = std::make_unique<Engine>();
    engine->segmentation = segmentation != 0;
    *phEngine = engine.release();
    return MOK;
}

MRESULT ARC_DCVR_SetCaliData(MHandle hEngine, const ARC_DCVR_CALI_DATA* calibration) {
    Engine* e = engineOf(hEngine);
    if (e == nullptr) return MERR_INVALID_PARAM;
    e->hasCalibration = false;
    if (calibration == nullptr || calibration->pCalibData == nullptr || calibration->i32CalibDataSize <= 0) {
        return MERR_INVALID_PARAM;
    }
    kyv::Kyv_stereoCalibration_t parsed;
    if (!parsed.parse(std::string(static_cast<const char*>(calibration->pCalibData),
                                  static_cast<size_t>(calibration->i32CalibDataSize)))) {
        return MERR_INVALID_PARAM;
    }
    e->calibration = parsed;
    e->hasCalibration = true;
    return MOK;
}

MRESULT ARC_DCVR_SetCameraImageInfo(MHandle hEngine, const ARC_DCVR_IMAGE_INFO* info) {
    Engine* e = engineOf(hEngine);
    if (e == nullptr || info == nullptr) return MERR_INVALID_PARAM;
    e->info = *info;
    return MOK;
}

MRESULT ARC_DCVR_SetImageDegree(MHandle hEngine, int32_t degree) {
    Engine* e = engineOf(hEngine);
    if (e == nullptr || (degree != 0 && degree != 90 && degree != 180 && degree != 270)) return MERR_INVALID_PARAM;
    e->degree = degree;
    return MOK;
}

MRESULT ARC_DCVR_SetDistanceParam(MHandle hEngine, uint32_t distance) {
    Engine* e = engineOf(hEngine);
    if (e == nullptr || distance == 0) return MERR_INVALID_PARAM;
    e->distance = distance;
    return MOK;
}

MRESULT ARC_DCVR_Process(MHandle hEngine, const ASVLOFFSCREEN* colour, const ASVLOFFSCREEN* mono,
                         ASVLOFFSCREEN* render, const ARC_DCVR_REFOCUS_PARAM* param) {
    Engine* e = engineOf(hEngine);
    if (e == nullptr || !e->hasCalibration) return MERR_BAD_STATE;
    if (!imageOk(colour) || !imageOk(mono) || !imageOk(render) || param == nullptr ||
        render->i32Width != colour->i32Width || render->i32Height != colour->i32Height ||
        param->i32BlurIntensity < 0 || param->i32BlurIntensity > 100 || param->i32FacesNum < 0 ||
        param->i32FacesNum > ARC_DCVR_MAX_FACES) {
        return MERR_INVALID_PARAM;
    }
    const int32_t w = colour->i32Width, h = colour->i32Height;
    kyv::Kyv_stereoParams_t matching;
    matching.maxWorkingSide = kWorkingSide;
    matching.levels = kLevels;
    kyv::Kyv_disparityMap_t map;
    const int32_t rc = kyv::KyvStereoMatcher::compute(viewOf(colour), viewOf(mono), e->calibration.alignmentFor(w, h),
                                                      matching, map);
    if (rc != kyv::KYV_STEREO_OK) return rc == kyv::KYV_STEREO_NO_MEMORY ? MERR_NO_MEMORY : MERR_INVALID_PARAM;

    const int32_t fx = std::clamp(param->ptFocus.x, 0, w - 1), fy = std::clamp(param->ptFocus.y, 0, h - 1);
    const int32_t mx = std::min(fx / map.factor, map.width - 1), my = std::min(fy / map.factor, map.height - 1);
    const float focus = kyv::KyvStereoBokeh::focusDisparity(map, mx, my);
    const float farLimit = kFarDisparity * 100.0f / static_cast<float>(e->distance);

    kyv::Kyv_bokehParams_t p;
    p.focusX = fx;
    p.focusY = fy;
    p.maxRadius = std::max(w, h) * kRadiusShare;
    p.strength = param->i32BlurIntensity / 100.0f;
    kyv::Kyv_stereoTarget_t target{render->ppu8Plane[0], render->pi32Pitch[0], render->ppu8Plane[1],
                                   render->pi32Pitch[1], w, h};
    if (kyv::KyvStereoBokeh::render(viewOf(colour), map, p, target) != kyv::KYV_STEREO_OK) return MERR_UNKNOWN;
    if (e->segmentation) {
        // The subject keeps its colour; the rest turns grey.
        std::vector<uint8_t> mask;
        if (kyv::KyvStereoBokeh::focusMask(map, p, w, h, mask) == kyv::KYV_STEREO_OK) {
            for (int32_t y = 0; y < h / 2; ++y) {
                uint8_t* row = render->ppu8Plane[1] + static_cast<size_t>(y) * render->pi32Pitch[1];
                for (int32_t x = 0; x < w / 2; ++x) {
                    if (mask[static_cast<size_t>(2 * y) * w + 2 * x] != 0) continue;
                    row[2 * x] = 128;
                    row[2 * x + 1] = 128;
                }
            }
        }
    }
    if (keptShare(map, mx, my) < kReliableShare) return ARC_DCVR_NO_DEPTH;
    if (focus >= static_cast<float>(map.levels - kNearMargin)) return ARC_DCVR_SUBJECT_TOO_NEAR;
    if (focus * static_cast<float>(map.factor) < farLimit) return ARC_DCVR_SUBJECT_TOO_FAR;
    return MOK;
}

MRESULT ARC_DCVR_Uninit(MHandle* phEngine) {
    if (phEngine == nullptr || *phEngine == nullptr) return MERR_INVALID_PARAM;
    std::unique_ptr<Engine> owned(engineOf(*phEngine));
    *phEngine = nullptr;
    return MOK;
}

}  // extern "C"
