// arcsoft_agegender_estimation: our age and gender estimation library (the ASAE calls) and its face and result records.
#pragma once

#include <cstdint>

#include "asvloffscreen.h"

extern "C" {

// The faces to estimate: faceCount rectangles (left, top, right, bottom in
// image pixels) and as many orientation codes (1 upright, 2 and 3 turned a
// quarter, 4 upside down).
struct ASAE_FACEINPUT {
    MRECT* faceRects;
    int32_t* faceOrients;
    int32_t faceCount;
};

// The estimate: the library points both arrays at storage of its engine,
// valid until the next estimation or the engine's release, and sets
// resultCount. An age of 0 and a gender of -1 mean "not determined"; genders
// otherwise are 0 male and 1 female.
struct ASAE_AGEGENDERRESULT {
    int32_t* ages;
    int32_t* genders;
    int32_t resultCount;
};

// A new engine in memory of the memory manager memMgr (libmpbase), kept
// until ASAE_UninitAgeGenderEngine. It loads the trained landmark and
// age/gender networks installed with the library (models/face-api of the
// build tree). MOK; MERR_INVALID_PARAM without manager or engine pointer;
// MERR_NO_MEMORY when the manager has no room; MERR_UNSUPPORTED when a
// network file is missing or altered (logged with its name).
#define ASAE_MIN_FACE_SIDE 32

MRESULT ASAE_InitAgeGenderEngine(MHandle memMgr, MHandle* engine, void* reserved);
// Releases *engine (made with the same manager) and clears it. MOK, or
// MERR_INVALID_PARAM for anything else.
MRESULT ASAE_UninitAgeGenderEngine(MHandle memMgr, MHandle* engine);
// Estimates the faces of a two-plane 4:2:0 image (format ASVL_PAF_NV21 or
// ASVL_PAF_NV12, BT.601 limited range), entry i for face i, at most 16
// faces: the landmark network finds the face's points inside its rectangle,
// the age/gender network runs on the points' bounds grown by 20%; the age is
// rounded to whole years (at least 1), the gender is 0 male or 1 female. A
// face smaller than ASAE_MIN_FACE_SIDE pixels on a side, or with nothing
// inside the image, is answered "not determined" (age 0, gender -1).
// The engine serves one thread at a time.
// MOK; MERR_INVALID_PARAM for a missing record, image plane or rectangle
// array, a negative face count or an unknown image format.
MRESULT ASAE_AgeGenderEstimation_Preview(MHandle memMgr, MHandle engine, const ASVLOFFSCREEN* image,
                                         const ASAE_FACEINPUT* faces, ASAE_AGEGENDERRESULT* result,
                                         void* reserved1, void* reserved2);

}  // extern "C"
