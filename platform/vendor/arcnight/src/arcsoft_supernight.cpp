// arcsoft_supernight: the library's calls: handle, version, validation of the records, the merge in the manager's memory.
#include "arcsoft_supernight.h"

#include <new>

#include "SuperNightMerge.h"
#include "ammem.h"

namespace {

// Guards the merge behind a C interface: a handle is made in memory of the caller's manager, and
// each process call checks its records before it borrows working memory from that same manager.
// The manager must therefore outlive the handle and have room for both. Errors come back as result
// codes, and the merge starts only after every check has passed.
constexpr uint32_t kHandleMagic = 0x534E4854;  // "SNHT"

struct SuperNightHandle {
    uint32_t magic = kHandleMagic;
    int32_t mode = 0;
    MHandle memMgr = nullptr;
};

SuperNightHandle* handleOf(MHandle handle) {
    auto* h = static_cast<SuperNightHandle*>(handle);
    return h != nullptr && h->magic == kHandleMagic ? h : nullptr;
}

// The chroma row holds two bytes for each pair of columns, an odd last column counting as a pair:
// width 5 needs a luma pitch of 5 and a chroma pitch of 6.
bool validImage(const ASVLOFFSCREEN& image, int32_t width, int32_t height) {
    return (image.u32PixelArrayFormat == ASVL_PAF_NV12 || image.u32PixelArrayFormat == ASVL_PAF_NV21) &&
           image.i32Width == width && image.i32Height == height && image.ppu8Plane[0] != nullptr &&
           image.ppu8Plane[1] != nullptr && image.pi32Pitch[0] >= width && image.pi32Pitch[1] >= 2 * ((width + 1) / 2);
}

const ARC_SN_Version kVersion = {1, 1, 0, 0, "kyv super night 1.1.0", "2026-12-13", "kyv"};

}  // namespace

extern "C" {

MRESULT ARC_SN_Init(int32_t mode, MHandle* handle, MHandle memMgr) {
    if (handle == nullptr || memMgr == nullptr || (mode != ARC_SN_MODE_REAR && mode != ARC_SN_MODE_FRONT)) {
        return MERR_INVALID_PARAM;
    }
    void* memory = MMemAlloc(memMgr, sizeof(SuperNightHandle));
    if (memory == nullptr) return MERR_NO_MEMORY;
    auto* h = new (memory) SuperNightHandle();
    h->mode = mode;
    h->memMgr = memMgr;
    *handle = h;
    return MOK;
}

const ARC_SN_Version* ARC_SN_GetVersion(void) { return &kVersion; }

MRESULT ARC_SN_Uninit(MHandle* handle) {
    if (handle == nullptr) return MERR_INVALID_PARAM;
    SuperNightHandle* h = handleOf(*handle);
    if (h == nullptr) return MERR_BAD_STATE;
    // The manager is copied out first because the handle that names it lies in the memory about to
    // be freed.
    MHandle memMgr = h->memMgr;
    h->magic = 0;
    h->~SuperNightHandle();
    MMemFree(memMgr, h);
    *handle = nullptr;
    return MOK;
}

MRESULT ARC_SN_Process(MHandle handle, const ARC_SN_INPUTINFO* input, ASVLOFFSCREEN* output, const ARC_SN_PARAM* param,
                       void* cancelCheck) {
    SuperNightHandle* h = handleOf(handle);
    if (h == nullptr) return MERR_BAD_STATE;
    const auto* check = static_cast<const ARC_SN_CANCEL_CHECK*>(cancelCheck);
    if (input == nullptr || output == nullptr || param == nullptr ||
        (check != nullptr && check->fnIsCancelled == nullptr)) {
        return MERR_INVALID_PARAM;
    }
    const int32_t n = input->lImgNum;
    // The count and the last index must agree, for example 5 and 4. The upper bound also keeps the
    // merge within its fixed arrays of 20 shifts and weights.
    if (input->lType != 2 || n < 2 || n > ARC_SN_MAX_INPUT_IMAGES || input->lLastIndex != n - 1) {
        return MERR_INVALID_PARAM;
    }
    const int32_t width = output->i32Width;
    const int32_t height = output->i32Height;
    if (width < 2 || height < 2 || !validImage(*output, width, height)) return MERR_INVALID_PARAM;
    for (int32_t i = 0; i < n; ++i) {
        const ASVLOFFSCREEN& f = input->InputImages[i];
        // The merge still reads the frames while it writes output rows, so a frame whose plane
        // starts where the output's does is refused.
        if (!validImage(f, width, height) || f.ppu8Plane[0] == output->ppu8Plane[0] ||
            f.ppu8Plane[1] == output->ppu8Plane[1]) {
            return MERR_INVALID_PARAM;
        }
    }
    if (param->i32Sharpness < 0 || param->i32Sharpness > 100 || param->i32Brightness < -100 ||
        param->i32Brightness > 100 || param->i32Contrast < -100 || param->i32Contrast > 100) {
        return MERR_INVALID_PARAM;
    }
    const size_t bytes = kyv::supernight::workBytes(width, height);
    // Managers return addresses aligned to 64, and the merge places its float and uint16 rows at
    // multiples of 64 from there, so these rows are aligned too.
    auto* memory = static_cast<uint8_t*>(MMemAlloc(h->memMgr, static_cast<int64_t>(bytes)));
    if (memory == nullptr) return MERR_NO_MEMORY;
    kyv::supernight::Tuning tuning;
    tuning.brightness = param->i32Brightness;
    tuning.contrast = param->i32Contrast;
    tuning.sharpness = param->i32Sharpness;
    kyv::imaging::Kyv_imagingCancel_t cancel;
    if (check != nullptr) {
        cancel.requested = [](const void* c) {
            const auto* cc = static_cast<const ARC_SN_CANCEL_CHECK*>(c);
            return cc->fnIsCancelled(cc->pUserData) != 0;
        };
        // Only the pointer is kept, so the caller's record must stay valid until the merge
        // returns.
        cancel.context = check;
    }
    const int32_t reference = kyv::supernight::merge(input->InputImages, n, *output, tuning, cancel, memory);
    // Freed before the result is looked at, so a cancelled merge gives its memory back as well.
    MMemFree(h->memMgr, memory);
    // Index 0 is a valid reference frame, so only a negative result means cancelled.
    return reference < 0 ? MERR_USER_CANCEL : MOK;
}

}  // extern "C"
