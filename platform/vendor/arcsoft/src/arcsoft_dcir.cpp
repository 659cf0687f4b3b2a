// arcsoft_dcir: engines of the refocus library: calibration, disparity, depth record, render and matte through the stereo core.
#include "arcsoft_dcir.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "KyvStereoBokeh.h"
#include "KyvStereoCalibration.h"
#include "KyvStereoMatcher.h"

#define LOG_TAG "arcsoft_dcir"
#include "KyvLog.h"

namespace {

// Radius, in primary pixels, of the farthest blur at intensity 100: a 25th
// of the longest side.
constexpr float kRadiusShare = 1.0f / 25.0f;
constexpr int32_t kDepthAlign = 32;

struct Engine {
    int32_t effectMode = 0;
    std::string calibration;
    ARC_DCIR_IMAGE_INFO info{};
    bool hasInfo = false;
    kyv::Kyv_disparityMap_t map;
    std::vector<uint8_t> depth;  // map.depth with rows kDepthAlign-aligned apart, padding 0
    int32_t depthPitch = 0;
    int32_t extra[2] = {0, 0};
    std::vector<uint8_t> matte;
    int32_t matteWidth = 0;
    int32_t matteHeight = 0;
};

const ARC_DCIR_VERSION kVersion = {1, 2, 0, 7, "1.2.0.7", "2026-12-12", "our own"};

Engine* engineOf(MHandle h) { return static_cast<Engine*>(h); }

bool imageOk(const ASVLOFFSCREEN* i, int32_t width, int32_t height) {
    return i != nullptr && (i->u32PixelArrayFormat == ASVL_PAF_NV21 || i->u32PixelArrayFormat == ASVL_PAF_NV12) &&
           i->i32Width == width && i->i32Height == height && width >= 8 && height >= 8 && width % 2 == 0 &&
           height % 2 == 0 && i->ppu8Plane[0] != nullptr && i->ppu8Plane[1] != nullptr && i->pi32Pitch[0] >= width &&
           i->pi32Pitch[1] >= width;
}

kyv::Kyv_stereoImage_t viewOf(const ASVLOFFSCREEN* i) {
    kyv::Kyv_stereoImage_t v;
    v.luma = i->ppu8Plane[0];
    v.lumaStride = i->pi32Pitch[0];
    v.chroma = i->ppu8Plane[1];
    v.chromaStride = i->pi32Pitch[1];
    v.width = i->i32Width;
    v.height = i->i32Height;
    return v;
}

}  // namespace

extern "C" {

MRESULT ARC_DCIR_Init(MHandle* phEngine, int32_t mode) {
    if (phEngine == nullptr) return MERR_INVALID_PARAM;
    auto engine = std::make_unique<Engine>();
    KYV_LOGD("%s: mode %d", __func__, mode);
    *phEngine = engine.release();
    return MOK;
}

const ARC_DCIR_VERSION* ARC_DCIR_GetVersion(MHandle) { return &kVersion; }

MRESULT ARC_DCIR_SetRefocusEffectMode(MHandle hEngine, int32_t mode) {
    Engine* e = engineOf(hEngine);
    if (e == nullptr || (mode != 0 && mode != 6)) return MERR_INVALID_PARAM;
    e->effectMode = mode;
    return MOK;
}

MRESULT ARC_DCIR_SetCaliData(MHandle hEngine, const ARC_DCIR_CALI_DATA* calibration) {
    Engine* e = engineOf(hEngine);
    if (e == nullptr || calibration == nullptr || calibration->i32CalibDataSize < 0 ||
        (calibration->i32CalibDataSize > 0 && calibration->pCalibData == nullptr)) {
        return MERR_INVALID_PARAM;
    }
    e->calibration.assign(static_cast<const char*>(calibration->pCalibData), calibration->i32CalibDataSize);
    return MOK;
}

MRESULT ARC_DCIR_SetCameraImageInfo(MHandle hEngine, const ARC_DCIR_IMAGE_INFO* info) {
    Engine* e = engineOf(hEngine);
    if (e == nullptr || info == nullptr || info->i32MainWidth < 8 || info->i32MainHeight < 8 ||
        info->i32AuxWidth < 8 || info->i32AuxHeight < 8) {
        return MERR_INVALID_PARAM;
    }
    e->info = *info;
    e->hasInfo = true;
    return MOK;
}

MRESULT ARC_DCIR_CalcDisparityData(MHandle hEngine, const ASVLOFFSCREEN* primary, const ASVLOFFSCREEN* aux,
                                   const ARC_DCIR_FACE_PARAM* faces) {
    Engine* e = engineOf(hEngine);
    if (e == nullptr || !e->hasInfo) return MERR_BAD_STATE;
    if (!imageOk(primary, e->info.i32MainWidth, e->info.i32MainHeight) ||
        !imageOk(aux, e->info.i32AuxWidth, e->info.i32AuxHeight) || faces == nullptr || faces->i32FacesNum < 0 ||
        (faces->i32FacesNum > 0 && (faces->prtFaces == nullptr || faces->pi32FaceAngles == nullptr))) {
        return MERR_INVALID_PARAM;
    }
    kyv::Kyv_stereoCalibration_t calibration;
    calibration.parse(e->calibration);
    const kyv::Kyv_stereoAlignment_t alignment =
            calibration.alignmentFor(e->info.i32MainWidth, e->info.i32MainHeight);
    kyv::Kyv_disparityMap_t map;
    const int32_t rc = kyv::KyvStereoMatcher::compute(viewOf(primary), viewOf(aux), alignment,
                                                      kyv::Kyv_stereoParams_t(), map);
    if (rc != kyv::KYV_STEREO_OK) return rc == kyv::KYV_STEREO_NO_MEMORY ? MERR_NO_MEMORY : MERR_INVALID_PARAM;
    e->map = std::move(map);
    e->depthPitch = (e->map.width + kDepthAlign - 1) / kDepthAlign * kDepthAlign;
    e->depth.assign(static_cast<size_t>(e->depthPitch) * e->map.height, 0);
    for (int32_t y = 0; y < e->map.height; ++y) {
        std::memcpy(e->depth.data() + static_cast<size_t>(y) * e->depthPitch,
                    e->map.depth.data() + static_cast<size_t>(y) * e->map.width, e->map.width);
    }
    e->extra[0] = e->map.levels;
    e->extra[1] = e->map.factor;
    return MOK;
}

MRESULT ARC_DCIR_GetGDepthData(MHandle hEngine, ARC_DC_DEPTHDATA* depth) {
    Engine* e = engineOf(hEngine);
    if (e == nullptr || depth == nullptr) return MERR_INVALID_PARAM;
    if (e->map.width == 0) return MERR_BAD_STATE;
    std::memset(depth, 0, sizeof(*depth));
    depth->i32Width = e->map.width;
    depth->i32Height = e->map.height;
    depth->pDepthData = e->depth.data();
    depth->i32Pitch = e->depthPitch;
    depth->pExtraInfo = e->extra;
    depth->i32ExtraInfoSize = static_cast<int32_t>(sizeof(e->extra));
    return MOK;
}

MRESULT ARC_DCIR_GProcess(MHandle hEngine, const ARC_DC_DEPTHDATA* depth, const ASVLOFFSCREEN* src,
                          const ARC_DCIR_REFOCUS_PARAM* param, ASVLOFFSCREEN* dst) {
    Engine* e = engineOf(hEngine);
    if (e == nullptr || depth == nullptr || param == nullptr || src == nullptr || dst == nullptr) {
        return MERR_INVALID_PARAM;
    }
    if (!imageOk(src, src->i32Width, src->i32Height) || !imageOk(dst, src->i32Width, src->i32Height) ||
        depth->pDepthData == nullptr || depth->i32Width < 1 || depth->i32Height < 1 ||
        depth->i32Pitch < depth->i32Width || param->ptFocus.x < 0 || param->ptFocus.y < 0 ||
        param->ptFocus.x >= src->i32Width || param->ptFocus.y >= src->i32Height ||
        param->i32BlurIntensity < 0 || param->i32BlurIntensity > 100) {
        return MERR_INVALID_PARAM;
    }
    // The depth record as a disparity map of depth steps.
    kyv::Kyv_disparityMap_t map;
    map.width = depth->i32Width;
    map.height = depth->i32Height;
    map.levels = 256;
    map.disparityQ4.resize(static_cast<size_t>(map.width) * map.height);
    map.valid.assign(map.disparityQ4.size(), 1);
    map.depth.resize(map.disparityQ4.size());
    for (int32_t y = 0; y < map.height; ++y) {
        const uint8_t* row = depth->pDepthData + static_cast<size_t>(y) * depth->i32Pitch;
        for (int32_t x = 0; x < map.width; ++x) {
            map.depth[static_cast<size_t>(y) * map.width + x] = row[x];
            map.disparityQ4[static_cast<size_t>(y) * map.width + x] = static_cast<uint16_t>(row[x] * 16);
        }
    }
    kyv::Kyv_bokehParams_t p;
    p.focusX = param->ptFocus.x;
    p.focusY = param->ptFocus.y;
    const float mapScale = static_cast<float>(src->i32Width) / static_cast<float>(map.width);
    p.maxRadius = std::min(64.0f, std::max(src->i32Width, src->i32Height) * kRadiusShare);
    p.strength = param->i32BlurIntensity / 100.0f * p.maxRadius / (255.0f * mapScale);
    kyv::Kyv_stereoTarget_t t{dst->ppu8Plane[0], dst->pi32Pitch[0], dst->ppu8Plane[1], dst->pi32Pitch[1],
                              dst->i32Width, dst->i32Height};
    if (kyv::KyvStereoBokeh::render(viewOf(src), map, p, t) != kyv::KYV_STEREO_OK) return MERR_UNKNOWN;
    e->matte.clear();
    if (e->effectMode == 6 &&
        kyv::KyvStereoBokeh::focusMask(map, p, src->i32Width, src->i32Height, e->matte) == kyv::KYV_STEREO_OK) {
        e->matteWidth = src->i32Width;
        e->matteHeight = src->i32Height;
    }
    return MOK;
}

MRESULT ARC_DCIR_GetAlphaMatte(MHandle hEngine, ASVLOFFSCREEN* alpha) {
    Engine* e = engineOf(hEngine);
    if (e == nullptr || alpha == nullptr) return MERR_INVALID_PARAM;
    if (e->matte.empty()) return MERR_BAD_STATE;
    std::memset(alpha, 0, sizeof(*alpha));
    alpha->u32PixelArrayFormat = ASVL_PAF_GRAY;
    alpha->i32Width = e->matteWidth;
    alpha->i32Height = e->matteHeight;
    alpha->ppu8Plane[0] = e->matte.data();
    alpha->pi32Pitch[0] = e->matteWidth;
    return MOK;
}

MRESULT ARC_DCIR_Uninit(MHandle* phEngine) {
    if (phEngine == nullptr || *phEngine == nullptr) return MERR_INVALID_PARAM;
    std::unique_ptr<Engine> owned(engineOf(*phEngine));
    *phEngine = nullptr;
    return MOK;
}

}  // extern "C"
