// arcsoft_agegender_estimation: engines in a caller's memory manager; every face answered "not determined".
#include "arcsoft_agegender_estimation.h"

#include <new>

#include "ammem.h"

namespace {

constexpr uint32_t kEngineMagic = 0x41534145;  // "ASAE"
constexpr int32_t kMaxFaces = 16;

struct Engine {
    uint32_t magic;
    MHandle memMgr;
    int32_t ages[kMaxFaces];
    int32_t genders[kMaxFaces];
};

Engine* engineOf(MHandle memMgr, MHandle handle) {
    auto* engine = static_cast<Engine*>(handle);
    return engine != nullptr && engine->magic == kEngineMagic && engine->memMgr == memMgr ? engine : nullptr;
}

bool validImage(const ASVLOFFSCREEN* image) {
    if (image == nullptr) return false;
    if (image->u32PixelArrayFormat != ASVL_PAF_NV21 && image->u32PixelArrayFormat != ASVL_PAF_NV12) return false;
    return image->i32Width > 0 && image->i32Height > 0 && image->ppu8Plane[0] != nullptr &&
           image->ppu8Plane[1] != nullptr && image->pi32Pitch[0] >= image->i32Width &&
           image->pi32Pitch[1] >= image->i32Width;
}

}  // namespace

extern "C" {

MRESULT ASAE_InitAgeGenderEngine(MHandle memMgr, MHandle* engine, void* /*reserved*/) {
    if (memMgr == nullptr || engine == nullptr) return MERR_INVALID_PARAM;
    void* memory = MMemAlloc(memMgr, static_cast<int64_t>(sizeof(Engine)));
    if (memory == nullptr) return MERR_NO_MEMORY;
    *engine = new (memory) Engine{kEngineMagic, memMgr, {}, {}};
    return MOK;
}

MRESULT ASAE_UninitAgeGenderEngine(MHandle memMgr, MHandle* engine) {
    Engine* e = engine != nullptr ? engineOf(memMgr, *engine) : nullptr;
    if (e == nullptr) return MERR_INVALID_PARAM;
    e->magic = 0;
    MMemFree(memMgr, e);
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
    // Entry i answers face i.
    const int32_t count = faces->faceCount < kMaxFaces ? faces->faceCount : kMaxFaces;
    for (int32_t i = 0; i < count; ++i) {
        e->ages[i] = 0;
        e->genders[i] = -1;
    }
    result->ages = e->ages;
    result->genders = e->genders;
    result->resultCount = count;
    return MOK;
}

}  // extern "C"
