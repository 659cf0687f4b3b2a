// arcsoft_beautyshot: our beauty-shot library (Create_BeautyShot_Algorithm and the beauty-shot object's methods).
#pragma once

#include <cstdint>

#include "asvloffscreen.h"

extern "C" {

// Face information handed to method 27 (776 bytes): face rectangles as
// left, top, right, bottom (right and bottom exclusive), the face count and
// each face's in-plane rotation in degrees.
struct ABS_FACEINFO {
    int32_t rcFace[32][4];
    int64_t lFaceNum;
    int64_t lFaceOrient[32];
};

}  // extern "C"

static_assert(sizeof(ABS_FACEINFO) == 776, "ABS_FACEINFO is 776 bytes");

// The beauty-shot object, used through its method table; the comment before
// each method gives its position. Strengths run from 0 to 100 and are kept
// per face (32 faces). What process (28) applies: skin softening (an
// edge-preserving filter of luma inside each face's ellipse) and skin
// whitening (luma lifted there). The other strengths are stored and read
// back but not applied. Face-count mode and rotation are stored, not used.
// Chroma is copied from input to output as it is.
//
// Every method but 29 returns MOK or an MERR_ code. One object serves one
// thread at a time.
class IArcBeautyShot {
public:
    // 0..2: not offered by this library; they answer MERR_UNSUPPORTED.
    virtual MRESULT Reserved0() = 0;
    virtual MRESULT Reserved1() = 0;
    virtual MRESULT Reserved2() = 0;
    // 3: destroys the object (after 5).
    virtual MRESULT Release() = 0;
    // 4: dataType 0 preview, 1 capture; MERR_INVALID_PARAM otherwise.
    virtual MRESULT Init(int32_t dataType) = 0;
    // 5
    virtual MRESULT UnInit() = 0;
    // 6..25: per-face strengths, set (even) and read back (odd); a face
    // index outside 0..31 is MERR_INVALID_PARAM (and a read gives -1).
    virtual MRESULT SetSkinSoftenLevel(int32_t face, int32_t value) = 0;        // 6
    virtual int32_t GetSkinSoftenLevel(int32_t face) = 0;                      // 7
    virtual MRESULT SetSkinWhitenLevel(int32_t face, int32_t value) = 0;        // 8
    virtual int32_t GetSkinWhitenLevel(int32_t face) = 0;                      // 9
    virtual MRESULT SetSlenderFaceLevel(int32_t face, int32_t value) = 0;       // 10
    virtual int32_t GetSlenderFaceLevel(int32_t face) = 0;                     // 11
    virtual MRESULT SetEyeEnlargementLevel(int32_t face, int32_t value) = 0;    // 12
    virtual int32_t GetEyeEnlargementLevel(int32_t face) = 0;                  // 13
    virtual MRESULT SetEyeBrightenLevel(int32_t face, int32_t value) = 0;       // 14
    virtual int32_t GetEyeBrightenLevel(int32_t face) = 0;                     // 15
    virtual MRESULT SetTeethWhitenLevel(int32_t face, int32_t value) = 0;       // 16
    virtual int32_t GetTeethWhitenLevel(int32_t face) = 0;                     // 17
    virtual MRESULT SetAntiShineLevel(int32_t face, int32_t value) = 0;         // 18
    virtual int32_t GetAntiShineLevel(int32_t face) = 0;                       // 19
    virtual MRESULT SetTZoneHighlightLevel(int32_t face, int32_t value) = 0;    // 20
    virtual int32_t GetTZoneHighlightLevel(int32_t face) = 0;                  // 21
    virtual MRESULT SetDeBlemishLevel(int32_t face, int32_t value) = 0;         // 22
    virtual int32_t GetDeBlemishLevel(int32_t face) = 0;                       // 23
    virtual MRESULT SetDePouchLevel(int32_t face, int32_t value) = 0;           // 24
    virtual int32_t GetDePouchLevel(int32_t face) = 0;                         // 25
    // 26
    virtual MRESULT SetFaceCountMode(int32_t flag) = 0;
    // 27: copies the faces; MERR_INVALID_PARAM for a null record, a count
    // outside 0..32 or an image without planes.
    virtual MRESULT SetFaceInfo(const ASVLOFFSCREEN* image, const ABS_FACEINFO* faces) = 0;
    // 28: NV21 in and out of one size (they may be the same image). Copies
    // the input to the output when they differ, then retouches face after
    // face in the order given. MERR_BAD_STATE before Init; MERR_INVALID_PARAM
    // for another format or size, or at the first face that lies wholly
    // outside the image (faces before it are already retouched).
    virtual MRESULT Process(const ASVLOFFSCREEN* input, ASVLOFFSCREEN* output) = 0;
    // 29
    virtual const char* GetVersion() = 0;

protected:
    ~IArcBeautyShot() = default;
};

extern "C" {

// Creates an object (reserved must be 0): MOK, or MERR_INVALID_PARAM for a
// null out-pointer or another reserved value.
MRESULT Create_BeautyShot_Algorithm(int32_t reserved, IArcBeautyShot** object);

}  // extern "C"
