// FNVfbEngineHAL: our VFB engine library (VfbEngineCreate, VfbEngineGetVersion and the engine's methods).
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Status codes.
enum {
    VFB_OK = 0,
    VFB_FAIL = -1,
    VFB_INVALID_ARG = -4,
    VFB_FMT_NOT_SUPPORTED = -7,
    VFB_BAD_IMAGE_SIZE = -10,
};

// The one image format: NV21 (luma, then interleaved V/U at half size).
constexpr uint32_t VFB_FORMAT_NV21 = 0x30100002u;

// One image (80 bytes).
struct GT_IMAGE {
    uint32_t format;
    int32_t width;
    int32_t height;
    uint32_t reserved0;
    int64_t lumaPitch;
    uint8_t* luma;
    int64_t chromaPitch;
    uint8_t* chroma;
    uint8_t reserved1[32];
};

// Retouch values for faces (24 bytes); values 0 to 100.
struct VFB_FACE_SET {
    uint32_t valid;      // 1
    uint32_t setNumber;  // 0 for a level set, 1 to 6 for the automatic sets
    uint8_t smooth;
    uint8_t toning;
    uint8_t slim;
    uint8_t eyeEnlarge;
    uint8_t eyeCircles;
    uint8_t eyeEnhance;
    uint8_t look3d;
    uint8_t spotRemove;
    uint8_t spotlightStrength;
    uint8_t spotlightDirection;
    uint8_t noseSlim;
    uint8_t lips;
    uint8_t teeth;
    uint8_t blush;
    uint8_t reserved[2];
};

// Image-level values and the face sets (40 bytes).
struct VFB_CONFIG {
    uint8_t reserved0[8];
    uint8_t imageSkinSmooth;
    uint8_t reserved1[3];
    uint32_t imageUseSharp;
    uint8_t imageSharpFace;
    uint8_t imageSharpGlobal;
    uint8_t imageToning;
    uint8_t imageToningType;
    uint8_t imageSmartLight;
    uint8_t imageSmartColor;
    uint8_t imageColorTemp;
    uint8_t imageDenoise;
    uint8_t imageDeflash;
    uint8_t reserved2[3];
    uint32_t faceSetCount;
    const VFB_FACE_SET* faceSets;
};

}  // extern "C"

static_assert(sizeof(GT_IMAGE) == 80, "GT_IMAGE is 80 bytes");
static_assert(offsetof(GT_IMAGE, lumaPitch) == 16 && offsetof(GT_IMAGE, luma) == 24 &&
                      offsetof(GT_IMAGE, chromaPitch) == 32 && offsetof(GT_IMAGE, chroma) == 40,
              "GT_IMAGE layout");
static_assert(sizeof(VFB_FACE_SET) == 24 && offsetof(VFB_FACE_SET, smooth) == 8 &&
                      offsetof(VFB_FACE_SET, blush) == 21,
              "VFB_FACE_SET layout");
static_assert(sizeof(VFB_CONFIG) == 40 && offsetof(VFB_CONFIG, imageSkinSmooth) == 8 &&
                      offsetof(VFB_CONFIG, imageUseSharp) == 12 && offsetof(VFB_CONFIG, imageDeflash) == 24 &&
                      offsetof(VFB_CONFIG, faceSetCount) == 28 && offsetof(VFB_CONFIG, faceSets) == 32,
              "VFB_CONFIG layout");

// The engine, used through its method table; the comment before each method
// gives its position. The engine finds the faces in each image itself (the
// project's face finder, at most 10 faces) and retouches them in place with
// the first face set: skin smoothing (an edge-preserving filter of luma inside
// each face's ellipse) and toning (luma lifted there). Every other value of
// the configuration is stored but not applied. Chroma is never changed.
//
// An engine created with a size (preview) processes images of that size
// only; one created with 0 x 0 (capture) is paused until resumed with the
// size of the next image, and processes only while resumed. One thread at a
// time.
class VFB_ENGINE {
public:
    // 0: destroys the engine.
    virtual int32_t Destroy() = 0;
    // 1: copies the record and its face sets (at most 6);
    // VFB_INVALID_ARG for a null record or more than 6 sets.
    virtual int32_t SetConfig(const VFB_CONFIG* config) = 0;
    // 2: not offered; VFB_FAIL.
    virtual int32_t Reserved2() = 0;
    // 3: retouches image in place; outTimestamp (may be null) receives
    // inTimestamp. VFB_FAIL while paused or before a configuration,
    // VFB_INVALID_ARG for a null or plane-less image, VFB_FMT_NOT_SUPPORTED,
    // VFB_BAD_IMAGE_SIZE for another size than the engine's.
    virtual int32_t Process(int32_t frameNumber, const GT_IMAGE* image, void* reserved, int32_t angle,
                            int64_t inTimestamp, int64_t* outTimestamp) = 0;
    // 4: not offered; VFB_FAIL.
    virtual int32_t Reserved4() = 0;
    // 5
    virtual int32_t Pause() = 0;
    // 6: VFB_INVALID_ARG for a size below 1, VFB_FMT_NOT_SUPPORTED.
    virtual int32_t Resume(int32_t width, int32_t height, uint32_t format) = 0;

protected:
    ~VFB_ENGINE() = default;
};

extern "C" {

// Creates an engine: width and height both 0 (paused until resumed) or both
// at least 1 (with format VFB_FORMAT_NV21). flags and tuning are stored, not
// used. VFB_OK, VFB_INVALID_ARG, VFB_FMT_NOT_SUPPORTED, or VFB_FAIL when the
// face finder's cascade is not installed.
int32_t VfbEngineCreate(int32_t width, int32_t height, uint32_t format, uint32_t flags, const char* tuning,
                        VFB_ENGINE** engine);
const char* VfbEngineGetVersion();

}  // extern "C"
