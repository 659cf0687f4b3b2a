// ClearSightProcess: our colour/mono fusion library (libclearsight): frame registration, the fusion engine and its version.
#pragma once

#include <cstdint>

// Registers one NV12/NV21 frame to a reference luma by a global shift, found
// coarse to fine over a luma pyramid, and writes the shifted frame to the
// destination planes (edges repeated). Sizes are those of the reference; the
// larger side must be at least 640, the smaller at least 480, both even, and
// every stride at least the width. The source may be the reference only when
// the registration is in place (destination == source), as for a single pair.
// The six values of record: [0] 1 when registered, [1] and [2] the shift in
// pixels (a reference point (x, y) lies at (x + [1], y + [2]) in the source),
// [3] the mean absolute luma difference after the shift, [4] the pyramid
// levels searched, [5] the scale between the frames (always 1). Before any
// work [0] is set to 0 and [5] to 1. True when registered.
bool clearsight_Uj9y4IUePe(const uint8_t* referenceLuma, const uint8_t* sourceLuma,
                           const uint8_t* sourceChroma, int width, int height, int referenceStride,
                           int sourceLumaStride, int sourceChromaStride, uint8_t* destinationLuma,
                           uint8_t* destinationChroma, int destinationLumaStride,
                           int destinationChromaStride, float* record);

// The library's version text.
const char* cpcommon_jtQq0GW21f();

namespace qrcp {

// The fusion engine of one burst. Construction (through _6e9YUjdsEf) keeps
// the registered planes' addresses and the tuning; the planes must stay alive
// until the engine is released. The fuse call averages the colour and the
// mono burst, matches the mono view to the colour view, moves the mono luma
// into the colour view and fuses: the colour luma's low-pass (pulled towards
// the mono's by the brightness intensity) plus the high-pass detail, taken
// from the mono luma by the smoothing intensity and from the colour luma for
// the rest; where the match failed, the colour luma sharpened by the
// non-fusion sharpness. Chroma is the colour burst's. The good region is the
// bounding box of the matched pixels; the frames count as fused when at least
// half of them matched. One thread at a time per engine.
class ClearSightProcess {
public:
    struct Engine;  // the inner object

    // Creates the inner object; it stays null when the three intensities
    // are outside [0, 1], pairCount is below 1, an address array or entry
    // is missing, a geometry breaks the registration's size rules, a record
    // array is missing or the calibration data is missing or empty.
    ClearSightProcess(int pairCount, uint8_t* const* colorLuma, uint8_t* const* colorChroma,
                      int colorWidth, int colorHeight, int colorLumaStride, int colorChromaStride,
                      float* const* colorRecords, uint8_t* const* monoLuma, int monoWidth,
                      int monoHeight, int monoStride, float* const* monoRecords,
                      const uint8_t* calibrationData, int calibrationSize, int monoExposureMs,
                      int monoIso, float brightnessIntensity, float smoothingIntensity,
                      bool verticallyAlignedSensor, float nonFusionSharpness);
    ~ClearSightProcess();
    ClearSightProcess(const ClearSightProcess&) = delete;
    ClearSightProcess& operator=(const ClearSightProcess&) = delete;

    // The creation entry the constructor calls; null when refused.
    static Engine* _6e9YUjdsEf(int pairCount, uint8_t* const* colorLuma, uint8_t* const* colorChroma,
                               int colorWidth, int colorHeight, int colorLumaStride,
                               int colorChromaStride, float* const* colorRecords,
                               uint8_t* const* monoLuma, int monoWidth, int monoHeight,
                               int monoStride, float* const* monoRecords,
                               const uint8_t* calibrationData, int calibrationSize,
                               int monoExposureMs, int monoIso, float brightnessIntensity,
                               float smoothingIntensity, bool verticallyAlignedSensor,
                               float nonFusionSharpness);
    // Fuses into the destination planes (width x height, the constructor's
    // colour size, at the given strides). False without an engine or a
    // destination, for a size below 2 or wider than the luma stride, or when
    // the views cannot be matched; the good region is then untouched.
    static bool _w992DfTESf(Engine* engine, uint8_t* destinationLuma, uint8_t* destinationChroma,
                            int width, int height, int lumaStride, int chromaStride,
                            unsigned& goodX, unsigned& goodY, unsigned& goodWidth,
                            unsigned& goodHeight);
    // Whether the last fuse call fused the frames.
    static bool _cPEGM4QdbQ(const Engine* engine);
    // Releases the inner object and sets it to null.
    static void _n3CLqZqB74(Engine*& engine);

    Engine* mEngine = nullptr;
};

}  // namespace qrcp
