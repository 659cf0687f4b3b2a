// MegviiScene: our scene classification library libmegvii_scene.so (_meg_scene_classification_get_api_impl and its seven-entry table).
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

typedef void* MGSCHandle;

// Status codes of every entry point.
enum { MG_SC_OK = 0, MG_SC_FAILED = 1, MG_SC_INVALID_ARGUMENT = 2, MG_SC_BAD_MODEL = 3, MG_SC_BAD_VERSION = 4 };

// Image format codes: 3 is the preview's NV12 (luma, then interleaved U/V).
enum { MG_SC_FORMAT_NV12 = 3 };

// Handle configuration (40 bytes). The model bytes are the scene core's rule
// text; the library keeps its own copy, the caller may free them after
// create returns.
struct MGSCHandleConfig {
    int32_t ability;
    uint8_t useSnpe;
    uint8_t bindSmallCpu;
    uint8_t reserved0[2];
    int32_t fps;
    int32_t dps;
    const void* model;
    int64_t modelSize;
    const char* runtime;  // zero-terminated; "snpe" or "cpu", informative only
};

// One image (32 bytes): width x height luma bytes at data, the chroma rows
// (width bytes each, (height + 1) / 2 of them) right behind; length counts
// every byte the caller made readable at data. orientation 0..3 says where
// the scene's top lies: the first row, the last column, the last row, the
// first column.
struct MGSCImage {
    const uint8_t* data;
    int64_t length;
    int32_t format;
    int32_t orientation;
    int32_t width;
    int32_t height;
};

// One class found (24 bytes): the class name (owned by the handle) and its
// confidence in [0, 1].
struct MGSCItem {
    const char* name;
    uint8_t reserved0[8];
    float confidence;
    uint8_t reserved1[4];
};

// The classes found by one classify call, owned by the handle until
// released with entry 5.
struct MGSCItems {
    int32_t count;
    MGSCItem* items;
};

// The seven entry points (56 bytes), filled by the get-API call. A handle is
// used by one thread at a time.
//   0 setup(int32_t logLevel)
//   1 version(const char** text)
//   2 create(MGSCHandle* handle, const MGSCHandleConfig* config)
//   3 labelCount(MGSCHandle handle, int32_t* count)
//   4 classify(MGSCHandle handle, const MGSCImage* image, MGSCItems* result)
//   5 release(MGSCHandle handle, MGSCItems* result)
//   6 destroy(MGSCHandle* handle)
struct MGSCApi {
    int32_t (*setup)(int32_t logLevel);
    int32_t (*version)(const char** text);
    int32_t (*create)(MGSCHandle* handle, const MGSCHandleConfig* config);
    int32_t (*labelCount)(MGSCHandle handle, int32_t* count);
    int32_t (*classify)(MGSCHandle handle, const MGSCImage* image, MGSCItems* result);
    int32_t (*release)(MGSCHandle handle, MGSCItems* result);
    int32_t (*destroy)(MGSCHandle* handle);
};

static_assert(sizeof(MGSCHandleConfig) == 40, "the handle configuration is 40 bytes");
static_assert(sizeof(MGSCImage) == 32, "the image record is 32 bytes");
static_assert(sizeof(MGSCItem) == 24, "an item is 24 bytes");
static_assert(sizeof(MGSCApi) == 56, "the table has seven entries");

// Fills api (size bytes, at least 56) for interface version major.minor.patch
// 1.9.3; MG_SC_BAD_VERSION for another version, MG_SC_INVALID_ARGUMENT for a
// null or short table.
__attribute__((visibility("default"))) int32_t _meg_scene_classification_get_api_impl(void* api, size_t size,
                                                                                     int32_t major, int32_t minor,
                                                                                     int32_t patch);
typedef int32_t (*MGSCGetApiFn)(void* api, size_t size, int32_t major, int32_t minor, int32_t patch);

}  // extern "C"
