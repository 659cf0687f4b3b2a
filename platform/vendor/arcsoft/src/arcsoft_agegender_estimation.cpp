// arcsoft_agegender_estimation: engines in a caller's memory manager over the trained landmark and age/gender networks.
#include "arcsoft_agegender_estimation.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "KyvFaceAnalyzer.h"
#include "KyvFaceNetFiles.h"
#include "KyvStatus.h"
#include "ammem.h"

// Estimates age and gender for faces in an NV12 or NV21 image by converting the image to RGB once
// and running the face analyser on each rectangle. The engine is built inside a block of the
// caller's memory manager, and the later calls reach it through engineOf, which ties a handle to
// that manager. Answers are written to arrays inside the engine and the result record points at
// them, so the next estimation overwrites them and releasing the engine ends them.
#define LOG_TAG "arcsoft_agegender_estimation"
#include "KyvLog.h"

namespace {

using kyv::facenet::KyvFaceAnalysis;
using kyv::facenet::KyvFaceAnalyzer;
using kyv::facenet::KyvFaceNetBox;
using kyv::facenet::KyvFaceNetRgbFrame;

constexpr uint32_t kEngineMagic = 0x41534145;  // "ASAE"
constexpr int32_t kMaxFaces = 16;

// Placed in the manager's memory; its networks and buffers live on the heap.
struct Engine {
    uint32_t magic = kEngineMagic;
    MHandle memMgr = nullptr;
    int32_t ages[kMaxFaces] = {};
    int32_t genders[kMaxFaces] = {};
    KyvFaceAnalyzer analyzer;
    KyvFaceNetRgbFrame frame;
    KyvFaceAnalysis analysis;
};

// Answers null for a null handle, a wrong magic or another manager. The magic is read through the
// handle, so a handle that is not null must point at readable memory.
Engine* engineOf(MHandle memMgr, MHandle handle) {
    auto* engine = static_cast<Engine*>(handle);
    return engine != nullptr && engine->magic == kEngineMagic && engine->memMgr == memMgr ? engine : nullptr;
}

// Pitches may exceed the width. The chroma pitch is held against the full width because its rows
// interleave two half-width components.
bool validImage(const ASVLOFFSCREEN* image) {
    if (image == nullptr) return false;
    if (image->u32PixelArrayFormat != ASVL_PAF_NV21 && image->u32PixelArrayFormat != ASVL_PAF_NV12) return false;
    return image->i32Width > 0 && image->i32Height > 0 && image->ppu8Plane[0] != nullptr &&
           image->ppu8Plane[1] != nullptr && image->pi32Pitch[0] >= image->i32Width &&
           image->pi32Pitch[1] >= image->i32Width;
}

// The manager is copied out first, because the field is gone once the destructor has run. The
// destructor releases what the members hold on the heap; MMemFree returns only the engine's own
// block.
void destroy(Engine* engine) {
    MHandle memMgr = engine->memMgr;
    engine->magic = 0;
    engine->~Engine();
    MMemFree(memMgr, engine);
}

}  // namespace

extern "C" {

MRESULT ASAE_InitAgeGenderEngine(MHandle memMgr, MHandle* engine, void* /*reserved*/) {
    if (memMgr == nullptr || engine == nullptr) return MERR_INVALID_PARAM;
    void* memory = MMemAlloc(memMgr, static_cast<int64_t>(sizeof(Engine)));
    if (memory == nullptr) return MERR_NO_MEMORY;
    // Built in place in the manager's block, so it must be undone by destroy and not by delete.
    auto* e = new (memory) Engine();
    // Set before loading, because destroy needs it if the load fails.
    e->memMgr = memMgr;
    const int32_t status = e->analyzer.load(kyv::facenet::KyvFaceNetFiles::defaultFolder(), KyvFaceAnalyzer::AGE_GENDER);
    if (status != kyv::KYV_OK) {
        KYV_LOGE("ASAE_InitAgeGenderEngine: the face networks did not load (%d): no engine", status);
        destroy(e);
        return status == kyv::KYV_NO_MEMORY ? MERR_NO_MEMORY : MERR_UNSUPPORTED;
    }
    *engine = e;
    return MOK;
}

MRESULT ASAE_UninitAgeGenderEngine(MHandle memMgr, MHandle* engine) {
    Engine* e = engine != nullptr ? engineOf(memMgr, *engine) : nullptr;
    if (e == nullptr) return MERR_INVALID_PARAM;
    destroy(e);
    *engine = nullptr;
    return MOK;
}

MRESULT ASAE_AgeGenderEstimation_Preview(MHandle memMgr, MHandle engine, const ASVLOFFSCREEN* image,
                                         const ASAE_FACEINPUT* faces, ASAE_AGEGENDERRESULT* result,
                                         void* /*reserved1*/, void* /*reserved2*/) {
    Engine* e = engineOf(memMgr, engine);
    if (e == nullptr || !validImage(image) || faces == nullptr || result == nullptr || faces->faceCount < 0 ||
        (faces->faceCount > 0 && faces->faceRects == nullptr)) {
        return MERR_INVALID_PARAM;
    }
    // Faces beyond the sixteenth are dropped: 20 faces give 16 entries and a resultCount of 16.
    const int32_t count = std::min(faces->faceCount, kMaxFaces);
    // One conversion serves all faces, and it is skipped when there are none.
    if (count > 0 && !e->frame.fromNv12(image->ppu8Plane[0], image->pi32Pitch[0], image->ppu8Plane[1],
                                        image->pi32Pitch[1], image->i32Width, image->i32Height,
                                        image->u32PixelArrayFormat == ASVL_PAF_NV21)) {
        return MERR_INVALID_PARAM;
    }
    // Entry i answers face i.
    for (int32_t i = 0; i < count; ++i) {
        // The "not determined" answer goes in first, so each continue below leaves it standing and
        // nothing remains from an earlier call.
        e->ages[i] = 0;
        e->genders[i] = -1;
        const MRECT& rect = faces->faceRects[i];
        // The 64-bit difference cannot overflow for extreme coordinates. An inverted rectangle
        // gives a negative side and is skipped as too small.
        const int64_t w = static_cast<int64_t>(rect.right) - rect.left;
        const int64_t h = static_cast<int64_t>(rect.bottom) - rect.top;
        if (w < ASAE_MIN_FACE_SIDE || h < ASAE_MIN_FACE_SIDE) continue;
        const KyvFaceNetBox box{static_cast<float>(rect.left), static_cast<float>(rect.top), static_cast<float>(w),
                                static_cast<float>(h)};
        if (e->analyzer.analyse(e->frame.image(), box, e->analysis) != kyv::KYV_OK || !e->analysis.hasAgeGender) {
            continue;
        }
        const float age = e->analysis.ageGender.age;
        // Clamping before rounding keeps a determined age at 1 or more, apart from the 0 that
        // means "not determined": 0.3 gives 1 and 34.6 gives 35. A value that is not finite also
        // becomes 1.
        e->ages[i] = std::isfinite(age) ? static_cast<int32_t>(std::lround(std::clamp(age, 1.0f, 150.0f))) : 1;
        // A probability of exactly 0.5 counts as female.
        e->genders[i] = e->analysis.ageGender.maleProbability > 0.5f ? 0 : 1;
    }
    result->ages = e->ages;
    result->genders = e->genders;
    result->resultCount = count;
    return MOK;
}

}  // extern "C"
