// arcsoft_supernight: our super-night library (the ARC_SN calls): a burst of dark exposures merged into one low-noise picture.
#pragma once

#include <cstdint>

#include "asvloffscreen.h"

// ARC_SN_Process aligns every frame to the reference (the brightest frame
// that clips at most 2% of its pixels, the first of equal ones; whole-pixel
// shifts by threshold bitmaps), scales each frame to
// the reference by a gain measured on the pixels unclipped in both, takes
// the exposure-weighted mean of the unclipped samples at each pixel, and
// then applies the brightness and contrast curve and the sharpening of the
// parameter record. The EV values of the input record are kept for the
// record only: the gains are measured. Its working memory comes from the
// memory manager handed to ARC_SN_Init. One handle serves one caller thread.
extern "C" {

enum { ARC_SN_MAX_INPUT_IMAGES = 20 };

// Init modes.
enum { ARC_SN_MODE_REAR = 0, ARC_SN_MODE_FRONT = 0x100 };

typedef struct {
    int32_t lType;             // 2: a burst of YUV frames
    int32_t lLastIndex;        // number of frames - 1
    int32_t lImgNum;           // number of frames (2 .. ARC_SN_MAX_INPUT_IMAGES)
    int32_t lReserved;
    ASVLOFFSCREEN InputImages[ARC_SN_MAX_INPUT_IMAGES];
    float fEV[ARC_SN_MAX_INPUT_IMAGES];
} ARC_SN_INPUTINFO;

typedef struct {
    int32_t i32Brightness;     // -100 .. 100: shifts mid-tones, 0 leaves them
    int32_t i32Contrast;       // -100 .. 100: S-curve strength, 0 leaves it
    int32_t i32Sharpness;      // 0 .. 100: unsharp amount in percent, 0 is off
    int32_t i32Lux;
    float fTotalGain;
    int32_t i32DeviceID;
} ARC_SN_PARAM;

// The caller's cancel check, handed to ARC_SN_Process in place of its last
// argument: the merge asks fnIsCancelled(pUserData) on the caller's thread
// before it starts, between its passes and before each band of at most 16
// rows within them (a band of a 12 MP burst is well under a millisecond of
// work), and stops with MERR_USER_CANCEL once it answers non-zero, the output
// written at most up to that band.
typedef struct {
    int32_t (*fnIsCancelled)(void* pUserData);
    void* pUserData;
} ARC_SN_CANCEL_CHECK;

typedef struct {
    intptr_t lCodebase;
    intptr_t lMajor;
    intptr_t lMinor;
    intptr_t lBuild;
    const char* Version;
    const char* BuildDate;
    const char* CopyRight;
} ARC_SN_Version;

// Returns MOK and a handle in *handle, or an error (MERR_INVALID_PARAM for a
// mode other than the two, a null handle pointer or manager).
MRESULT ARC_SN_Init(int32_t mode, MHandle* handle, MHandle memMgr);
const ARC_SN_Version* ARC_SN_GetVersion(void);
// Frees the handle's memory and clears *handle.
MRESULT ARC_SN_Uninit(MHandle* handle);
// Merges input's lImgNum frames (NV12 or NV21, format 0x801 or 0x802, all
// of the output's size) into output. cancelCheck is null (the merge runs to
// its end) or an ARC_SN_CANCEL_CHECK with a function; MERR_USER_CANCEL when
// it stopped the merge.
MRESULT ARC_SN_Process(MHandle handle, const ARC_SN_INPUTINFO* input, ASVLOFFSCREEN* output, const ARC_SN_PARAM* param,
                       void* cancelCheck);

}  // extern "C"

static_assert(sizeof(ASVLOFFSCREEN) == 64, "image descriptor layout");
static_assert(sizeof(ARC_SN_INPUTINFO) == 1376, "input record layout");
static_assert(sizeof(ARC_SN_PARAM) == 24, "parameter record layout");
