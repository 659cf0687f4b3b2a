// MegviiHum: our human-effects library for portrait relighting (_mg_human_effects_get_api_impl and its function table).
#pragma once

#include <cstddef>
#include <cstdint>

#include "MGHUMLightType.h"

extern "C" {

typedef void* MGHUMHandle;

// Status codes.
enum { MG_HUM_OK = 0, MG_HUM_FAILED = 1, MG_HUM_INVALID_ARGUMENT = 2, MG_HUM_NO_FACE = 3 };

// What a handle is made for.
enum MGHUMAbility : uint32_t { MG_HUM_ABILITY_PREVIEW = 0, MG_HUM_ABILITY_CAPTURE = 1 };

// One NV12 image (72 bytes).
struct MGHUMImage {
    uint32_t reserved0;
    uint32_t rotation;  // degrees
    uint8_t* luma;
    uint64_t lumaSize;
    uint32_t width;
    uint32_t height;
    uint32_t stride;  // 0: the width
    uint32_t reserved1;
    uint8_t* chroma;
    uint64_t chromaSize;
    uint8_t reserved2[16];
};

// A face rectangle: x, y, width, height.
struct MGHUMRect {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

// One detected face (8048 bytes); the rectangle is x, y, width, height.
struct MGHUMFace {
    uint8_t reserved0[8];
    int32_t rect[4];
    uint8_t details[8024];
};

constexpr int32_t MG_HUM_MAX_FACES = 10;

struct MGHUMFaceList {
    int32_t count;
    MGHUMFace faces[MG_HUM_MAX_FACES];
};

// The light (56 bytes).
struct MGHUMLightConfig {
    uint32_t lightType;  // MGHUMLightType
    uint8_t reserved0[32];
    uint32_t width;
    uint32_t height;
    float scale;  // 1.0
    uint32_t devicePosition;
    uint8_t reserved1[4];
};

// What create_handle reads (80 bytes).
struct MGHUMCreateRecord {
    uint32_t reserved0;
    uint32_t one;  // 1
    uint32_t ability;  // MGHUMAbility
    uint32_t reserved1;
    const uint8_t* faceModel;  // the face cascade (XML text)
    int64_t faceModelSize;
    const char* cachePath;
    uint8_t reserved2[8];
    const uint8_t* relightModel;  // lines "<light type> <gain> <spread> <offset>"
    int64_t relightModelSize;
    uint8_t reserved3[16];
};

// The processing input (376 bytes).
struct MGHUMInput {
    MGHUMImage image;            // 0..71
    uint8_t reserved0[144];      // 72..215
    uint8_t detection[72];       // 216..287: capture detection output
    MGHUMFaceList* faces;        // 288..295
    uint8_t light[53];           // 296..348: bytes 0..52 of the light configuration
    uint8_t reserved1[27];
};

// Where process writes (32 bytes).
struct MGHUMOutput {
    MGHUMImage* image;
    uint8_t reserved[24];
};

// The function table (72 bytes); entries 1 and 7 are not offered (they
// answer MG_HUM_FAILED).
struct MGHUMApi {
    int32_t (*init)(int32_t level);                                                               // 0
    int32_t (*reserved1)();                                                                        // 1
    int32_t (*createHandle)(MGHUMHandle* handle, const MGHUMCreateRecord* record);                // 2
    int32_t (*releaseHandle)(MGHUMHandle* handle);                                                 // 3
    int32_t (*detect)(MGHUMHandle handle, const MGHUMImage* image, void* outA, MGHUMFaceList* faces,
                      void* outB);                                                                 // 4
    int32_t (*process)(MGHUMHandle handle, const MGHUMInput* input, MGHUMOutput* output);        // 5
    int32_t (*endCapture)(MGHUMHandle handle);                                                     // 6
    int32_t (*reserved7)();                                                                        // 7
    int32_t (*setLight)(MGHUMHandle handle, const MGHUMLightConfig* light);                       // 8
};

// Fills api (size must be sizeof(MGHUMApi), version 155). MG_HUM_OK or
// MG_HUM_INVALID_ARGUMENT.
int32_t _mg_human_effects_get_api_impl(MGHUMApi* api, int32_t size, int32_t major, int32_t minor, int32_t version);

}  // extern "C"

static_assert(sizeof(MGHUMImage) == 72, "MGHUMImage is 72 bytes");
static_assert(sizeof(MGHUMRect) == 16, "MGHUMRect is 16 bytes");
static_assert(sizeof(MGHUMFace) == 8048 && offsetof(MGHUMFace, rect) == 8, "MGHUMFace layout");
static_assert(sizeof(MGHUMLightConfig) == 56, "MGHUMLightConfig is 56 bytes");
static_assert(sizeof(MGHUMCreateRecord) == 80 && offsetof(MGHUMCreateRecord, faceModel) == 16 &&
                      offsetof(MGHUMCreateRecord, cachePath) == 32 && offsetof(MGHUMCreateRecord, relightModel) == 48,
              "MGHUMCreateRecord layout");
static_assert(sizeof(MGHUMInput) == 376 && offsetof(MGHUMInput, detection) == 216 &&
                      offsetof(MGHUMInput, faces) == 288 && offsetof(MGHUMInput, light) == 296,
              "MGHUMInput layout");
static_assert(sizeof(MGHUMOutput) == 32, "MGHUMOutput is 32 bytes");
static_assert(sizeof(MGHUMApi) == 72, "MGHUMApi is 72 bytes");
