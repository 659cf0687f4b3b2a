// asvloffscreen: the basic types shared by our ArcSoft library substitutes (handles, results, image records, rectangles, points).
#pragma once

#include <cstdint>

extern "C" {

typedef void* MHandle;
typedef int32_t MRESULT;

// Result codes.
enum {
    MOK = 0,
    MERR_UNKNOWN = 1,
    MERR_INVALID_PARAM = 2,
    MERR_UNSUPPORTED = 3,
    MERR_NO_MEMORY = 4,
    MERR_BAD_STATE = 5,
    // A long call stopped because the caller's cancel check answered true.
    MERR_USER_CANCEL = 6,
};

// Pixel formats.
enum { ASVL_PAF_NV12 = 0x801, ASVL_PAF_NV21 = 0x802, ASVL_PAF_GRAY = 0x701 };

struct __tag_ASVL_OFFSCREEN {
    uint32_t u32PixelArrayFormat;
    int32_t i32Width;
    int32_t i32Height;
    uint8_t* ppu8Plane[4];
    int32_t pi32Pitch[4];
};
typedef __tag_ASVL_OFFSCREEN ASVLOFFSCREEN;

struct MRECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

struct MPOINT {
    int32_t x;
    int32_t y;
};

}  // extern "C"
