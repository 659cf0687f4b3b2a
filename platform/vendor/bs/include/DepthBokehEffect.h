// DepthBokehEffect: our depth-effect bokeh library (the dbe2 calls) over the stereo core.
#pragma once

#include <cstdint>

extern "C" {

// Engine start record (104 bytes). configPath: tuning files separated by ';'
// (the first readable one is used).
struct tagdbeInitParam {
    const char* configPath;     // 0
    int32_t mode;               // 8: 0 preview, 1 still
    int32_t reserved0;          // 12
    const uint8_t* otp;         // 16: dual-camera calibration bytes
    int32_t otpLength;          // 24
    int32_t one;                // 28: 1
    int32_t primaryWidth;       // 32
    int32_t primaryHeight;      // 36
    int32_t auxWidth;           // 40
    int32_t auxHeight;          // 44
    int32_t primaryDistortion;  // 48
    int32_t auxDistortion;      // 52
    uint8_t previewFlag;        // 56: 1 in preview mode
    uint8_t reserved1[47];
};

// One packed NV21/NV12 image: luma rows at stride, then the chroma rows
// lumaRows rows after the start.
struct tagdbeImage {
    uint8_t* data;     // 0
    int32_t length;    // 8
    int32_t width;     // 12
    int32_t height;    // 16
    int32_t format;    // 20
    int32_t stride;    // 24
    int32_t lumaRows;  // 28
    int32_t expTime;   // 32
    int32_t iso;       // 36
    int32_t dac;       // 40
    int32_t reserved;  // 44
};

// The disparity the engine computed (68 bytes). The data written by
// dbe2GetDisparityData is 3 bytes per disparity pixel: the 16-bit disparity
// map (1/16 pixels of the disparity size, little-endian) and the 8-bit depth
// map (255 nearest).
struct tagdbeDisparityInfo {
    uint32_t nLibVersion;  // four version bytes, most significant first
    int32_t nMatchLevel;   // disparity levels searched
    int32_t nDisparityOffset;
    int32_t nWidth;
    int32_t nHeight;
    uint8_t reserved[48];
};

// Results: 0 success; -1 a bad argument or handle; -2 no disparity yet; -3
// the engine failed.
int32_t dbe2Init(const tagdbeInitParam* param, int32_t* handle);
int32_t dbe2Release(int32_t handle);
uint32_t dbe2GetVersion();
// The version of the tuning the handle runs with (0: built-in values).
int32_t dbe2GetCfgVersion(int32_t handle);
// Computes the disparity of main against aux (recompute 0 keeps an earlier
// disparity of the same sizes) and keeps a copy of main for the render.
int32_t dbe2PrepareComputation(int32_t handle, const tagdbeImage* main, const tagdbeImage* aux, int32_t dac,
                               int32_t recompute, int32_t computationFlag, float scale);
// Renders the bokeh of the kept main image, focused at (focusX, focusY) in
// its pixels, into render (same size as main). The blur radius falls as
// fNumber rises.
int32_t dbe2BokehImage(int32_t handle, int32_t focusX, int32_t focusY, int32_t level, tagdbeImage* render,
                       float fNumber);
// Fills info; with buffer, also writes 3 x nWidth x nHeight bytes into it.
int32_t dbe2GetDisparityData(int32_t handle, tagdbeDisparityInfo* info, uint8_t* buffer);

}  // extern "C"

static_assert(sizeof(tagdbeInitParam) == 104, "engine start record");
static_assert(sizeof(tagdbeImage) == 48, "image record");
static_assert(sizeof(tagdbeDisparityInfo) == 68, "disparity information");
