// morpho_image_stabilizer5: the engine's calls (context in the caller's buffer, settings, merge, judgements, cancel).
#include "morpho_image_stabilizer5.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

#include "KyvImagingUnsharp.h"
#include "StabiliserMerge.h"

namespace {

using kyv::stabiliser::Plane2;
using kyv::stabiliser::Shift;

// Written at the start of the state, so that engineOf can tell an initialized context from other
// memory before a call uses any other field.
constexpr uint32_t kMagic = 0x53544235;  // "STB5"
// Must hold an EngineState and stay a multiple of kAlign: layoutFor places the first working area
// at this offset, and the later offsets inherit its alignment. 2048 is 32 x 64.
constexpr size_t kStateBytes = 2048;     // the state's slot at the buffer's start
// The row sums and the unsharp scratch are uint16_t arrays reached by casting byte pointers, so
// each part has to start at an aligned address.
constexpr size_t kAlign = 64;
// Keep this even: a chroma row serves two luma rows, so a band with an odd end would split one. A
// frame of 480 rows takes eight bands, the last one being rows 448 to 479.
constexpr int kMergeRowBlock = 64;       // rows merged between cancel checks
// A pixel disagrees with the reference beyond the noise when the difference
// exceeds this many deviations of a difference of two pixels.
constexpr double kNoiseDeviations = 3.5;
// Floor for nearly noiseless frames. With a sigma of 1 the formula in merge gives ceil(4.95) = 5,
// and this raises it to 6; from a sigma of about 1.22 upwards the formula decides.
constexpr int kMinThreshold = 6;
// A frame whose sampled pixels disagree beyond the noise this often is "mostly ghost".
constexpr double kMostlyGhostShare = 0.5;

// The order of calls: startEx moves to STARTED from whatever stage the engine is in, the first
// addImageEx to ADDING, and a successful getResult to RESULT. Frames are taken only in STARTED and
// ADDING, and getResult runs only in ADDING, so a merge has at least one frame. A second getResult
// needs a new startEx and new frames.
enum Stage { STAGE_INITIALIZED = 1, STAGE_STARTED = 2, STAGE_ADDING = 3, STAGE_RESULT = 4 };

// The two names differ in the order of the chroma bytes. Both mean one luma plane and one
// interleaved chroma plane, so they need the same amount of memory. A null name counts as unknown.
bool knownFormat(const char* name) {
    return name != nullptr &&
           (std::strcmp(name, "YUV420_SEMIPLANAR") == 0 || std::strcmp(name, "YVU420_SEMIPLANAR") == 0);
}

// Next multiple of 64, with exact multiples left alone: 1 gives 64, 64 gives 64, 65 gives 128.
size_t roundUp(size_t n) { return (n + kAlign - 1) / kAlign * kAlign; }

// Where the engine's parts lie in its buffer, after the state slot.
struct Layout {
    // Byte offsets from the aligned start of the buffer, not from the pointer the caller passed.
    // end is the total size including the state slot.
    size_t small = 0, align = 0, sums = 0, counts = 0, scratch = 0, unsharp = 0, end = 0;
};

// Both getBufferSize and initialize call this, so the size promised to the caller and the offsets
// used later cannot drift apart. A new working area belongs here, with its size rounded up, before
// end is computed.
Layout layoutFor(int width, int height, int num) {
    const size_t luma = static_cast<size_t>(width) * height;
    // One block mean for each 4 x 4 block, with incomplete blocks at the right and bottom dropped:
    // 640 x 480 gives 160 x 120 = 19200 bytes.
    const size_t small = static_cast<size_t>(width / 4) * (height / 4);
    Layout l;
    l.small = kStateBytes;
    // One plane of block means per frame. EngineState::small repeats this rounded size as its
    // stride, so the two expressions have to change together.
    l.align = l.small + roundUp(small) * static_cast<size_t>(num);
    l.sums = l.align + roundUp(kyv::stabiliser::alignWorkBytes(width, height, MORPHO_IMAGE_STABILIZER_MAX_SHIFT));
    // Two 16-bit words per luma column, the row sums that mergeRows asks for.
    l.counts = l.sums + roundUp(2 * sizeof(uint16_t) * static_cast<size_t>(width));
    l.scratch = l.counts + roundUp(static_cast<size_t>(width));
    // A full packed luma plane. The smoothing passes and the copy made for sharpening share it one
    // after the other, so nothing in it may be expected to survive from one step to the next.
    l.unsharp = l.scratch + roundUp(luma);
    l.end = l.unsharp + roundUp(sizeof(uint16_t) * kyv::imaging::unsharpScratchWords(width));
    return l;
}

// The defaults give a plain merge: both coefficients and the sharpness level are 0, so the
// smoothing moves no value and sharpening is skipped. These values outlive startEx and reset, and
// return to their defaults only through initialize.
struct Settings {
    char format[24] = "YUV420_SEMIPLANAR";
    int32_t mergeImages = 0;
    double blurLevel = 0.0;
    int32_t texturePreservation = 0;
    int32_t sharpnessLevel = 0;
    double sharpnessScale1 = 0.0;
    double sharpnessScale2 = 0.0;
    float lumaTable[16] = {};
    int32_t chromaTable[16] = {};
    float lumaCoeff = 0.0f;
    float chromaCoeff = 0.0f;
    int32_t chromaIterations = 0;
    int32_t weakUvIterations = 0;
    int32_t autoScaling = 0;
    int32_t saturation = 0;
    int32_t gain = 0;
    int32_t gamma = 0;
    int32_t contrast = 0;
    int32_t threads = 1;
    int32_t affinity = 0;
};

// The context's state, at the first 64-byte boundary of the caller's buffer.
struct EngineState {
    // engineOf reads this field through the context's raw pointer, before anything else is known
    // about the state.
    uint32_t magic = kMagic;
    int32_t width = 0;
    int32_t height = 0;
    // The num given to initialize, for which the buffer was laid out. startEx may ask for fewer
    // frames but not for more, which keeps small(i) inside its area.
    int32_t maxImages = 0;
    int32_t stage = STAGE_INITIALIZED;
    int32_t num = 0;
    int32_t added = 0;
    Settings settings;
    // Descriptors are copied here and into images, but their plane pointers still lead to the
    // caller's pixels. Those must stay in place until getResult has returned.
    morpho_ImageDataEx output{};
    morpho_ImageDataEx images[MORPHO_IMAGE_STABILIZER_MAX_IMAGES]{};
    int32_t status[MORPHO_IMAGE_STABILIZER_MAX_IMAGES]{};
    int32_t sharpest = 0;
    // Guards status and sharpest. It is cleared by startEx and set only after a complete merge, so
    // half-written judgements of a cancelled merge are not handed out.
    bool resultValid = false;
    // Atomic because cancel is meant to be called from another thread while getResult is running.
    // Once set it stays set until the next startEx.
    std::atomic<int32_t> cancel{0};
    // An absolute address inside the caller's buffer, so the buffer must not be moved or released
    // while the context is in use.
    uint8_t* base = nullptr;
    Layout layout;

    uint8_t* at(size_t offset) const { return base + offset; }
    uint8_t* small(int i) const {
        return at(layout.small + roundUp(static_cast<size_t>(width / 4) * (height / 4)) * static_cast<size_t>(i));
    }
};
// Fails the build when new fields outgrow the slot; otherwise the state would overlap the block
// means that follow it.
static_assert(sizeof(EngineState) <= kStateBytes, "state slot");

// Moves forward by 0 to 63 bytes to the next 64-byte boundary. An address ending at 10 past a
// boundary moves by 54; the outer modulo turns the 64 of an already aligned address into 0.
uint8_t* alignedStart(void* buffer) {
    const auto address = reinterpret_cast<uintptr_t>(buffer);
    return static_cast<uint8_t*>(buffer) + ((kAlign - address % kAlign) % kAlign);
}

// Common entry check of the calls that take an existing context. Null, a finalized context and a
// wrong magic number all end as a null state, which callers report as ERROR_STATE.
EngineState* engineOf(morpho_ImageStabilizer5* context) {
    if (context == nullptr || context->p == nullptr) return nullptr;
    auto* state = static_cast<EngineState*>(context->p);
    return state->magic == kMagic ? state : nullptr;
}

// Even sizes are needed because chroma has half the luma resolution in both directions.
bool validSizes(int32_t width, int32_t height) {
    return width >= 64 && height >= 64 && width % 2 == 0 && height % 2 == 0;
}

// The interleaved chroma row holds width / 2 pairs, which is width bytes, so both pitches have the
// same lower bound. A pitch may be larger than the width, and the planes need not be adjacent.
bool validImage(const morpho_ImageDataEx* image, int32_t width, int32_t height) {
    return image != nullptr && image->width == width && image->height == height && image->plane[0] != nullptr &&
           image->plane[1] != nullptr && image->pitch[0] >= width && image->pitch[1] >= width;
}

Plane2 planesOf(const morpho_ImageDataEx& image) {
    return {static_cast<const uint8_t*>(image.plane[0]), image.pitch[0], static_cast<const uint8_t*>(image.plane[1]),
            image.pitch[1]};
}

// Polled between the larger steps of merge and at the entry of addImageEx and getResult.
bool cancelled(const EngineState* state) { return state->cancel.load() != 0; }

// The engine's judged merge of the frames added into the output frame.
int32_t merge(EngineState* state) {
    // Works in this order: pick the sharpest frame as reference, measure its noise, judge each
    // other frame against it, average the accepted ones in bands, then smooth and sharpen the
    // output in place. A cancel can leave the output partly written.
    const int w = state->width;
    const int h = state->height;
    const int n = state->added;
    const int sw = w / 4;
    const int sh = h / 4;
    // Sharpness of each frame on its block means; the sharpest is the reference.
    double sharp[MORPHO_IMAGE_STABILIZER_MAX_IMAGES] = {};
    // The comparison below is strict, so the earliest frame wins when several are equally sharp.
    // With a single frame it is its own reference and the merge reproduces it.
    int reference = 0;
    for (int i = 0; i < n; ++i) {
        if (cancelled(state)) return MORPHO_IMAGE_STABILIZER_CANCELED;
        const Plane2 p = planesOf(state->images[i]);
        kyv::stabiliser::blockMeans4(p.luma, p.lumaStride, w, h, state->small(i));
        sharp[i] = kyv::stabiliser::sharpness(state->small(i), sw, sh);
        if (sharp[i] > sharp[reference]) reference = i;
    }
    state->sharpest = reference;
    const Plane2 ref = planesOf(state->images[reference]);
    // The noise of the reference stands for the whole burst. The floor of 1.0 keeps a flat or
    // synthetic picture from giving a sigma of zero.
    const double sigma = std::max(1.0, kyv::stabiliser::noiseSigma(ref.luma, ref.lumaStride, w, h, 1));
    const double sigmaC = std::max(1.0, kyv::stabiliser::noiseSigma(ref.chroma, ref.chromaStride, w, h / 2, 2));
    // The difference of two pixels with independent noise has a deviation of sqrt(2) times sigma.
    // For a sigma of 8 this gives 3.5 x 1.414 x 8 = 39.6, rounded up to 40.
    const int threshold = std::max(kMinThreshold, static_cast<int>(std::ceil(kNoiseDeviations * std::sqrt(2.0) * sigma)));
    const int chromaThreshold =
            std::max(kMinThreshold, static_cast<int>(std::ceil(kNoiseDeviations * std::sqrt(2.0) * sigmaC)));

    // Accepted frames are packed at the front of these parallel arrays, so index k in them is not
    // frame k of the burst. status keeps the caller's order.
    Plane2 merged[MORPHO_IMAGE_STABILIZER_MAX_IMAGES];
    Shift shifts[MORPHO_IMAGE_STABILIZER_MAX_IMAGES];
    int thresholds[MORPHO_IMAGE_STABILIZER_MAX_IMAGES];
    int chromaThresholds[MORPHO_IMAGE_STABILIZER_MAX_IMAGES];
    int count = 0;
    for (int i = 0; i < n; ++i) {
        // Presumes success and is overwritten by a rejection below. This also marks the reference,
        // which is skipped right after, as merged.
        state->status[i] = MORPHO_IMAGE_STABILIZER_MERGED;
        if (i == reference) continue;
        if (cancelled(state)) return MORPHO_IMAGE_STABILIZER_CANCELED;
        const Plane2 p = planesOf(state->images[i]);
        // Alignment has to come first, since the disagreement is measured at the shift found here.
        // The work area is reused for each frame.
        const Shift shift = kyv::stabiliser::alignFrame(ref.luma, ref.lumaStride, p.luma, p.lumaStride, w, h,
                                                        MORPHO_IMAGE_STABILIZER_MAX_SHIFT, state->at(state->layout.align));
        if (!shift.valid) {
            state->status[i] = MORPHO_IMAGE_STABILIZER_INVALID_MOTION;
            continue;
        }
        // Exactly half is still accepted. The frames kept here may still lose single pixels, as
        // mergeRows judges every pixel again.
        if (kyv::stabiliser::disagreement(ref.luma, ref.lumaStride, p.luma, p.lumaStride, w, h, shift, threshold) >
            kMostlyGhostShare) {
            state->status[i] = MORPHO_IMAGE_STABILIZER_MOSTLY_GHOST;
            continue;
        }
        // With the default blurLevel of 0 the right side is 0 and no frame is refused. With 0.8
        // and a reference sharpness of 100, a frame below 80 is refused.
        if (sharp[i] < state->settings.blurLevel * sharp[reference]) {
            state->status[i] = MORPHO_IMAGE_STABILIZER_INSUFFICIENT_SHARPNESS;
            continue;
        }
        merged[count] = p;
        shifts[count] = shift;
        thresholds[count] = threshold;
        chromaThresholds[count] = chromaThreshold;
        ++count;
    }

    auto* outLuma = static_cast<uint8_t*>(state->output.plane[0]);
    auto* outChroma = static_cast<uint8_t*>(state->output.plane[1]);
    auto* sums = reinterpret_cast<uint16_t*>(state->at(state->layout.sums));
    uint8_t* counts = state->at(state->layout.counts);
    // Bands of rows bound the time between two looks at the cancel flag. The output must not share
    // memory with an input, as later bands still read the frames.
    for (int y = 0; y < h; y += kMergeRowBlock) {
        if (cancelled(state)) return MORPHO_IMAGE_STABILIZER_CANCELED;
        kyv::stabiliser::mergeRows(ref, merged, shifts, thresholds, chromaThresholds, count, w, h, y,
                                   std::min(h, y + kMergeRowBlock), outLuma, state->output.pitch[0], outChroma,
                                   state->output.pitch[1], sums, counts);
    }

    // Noise reduction and sharpening of the row, above or below the merge's noise.
    const Settings& s = state->settings;
    // Averaging count + 1 frames divides the noise by the square root of that number. A sigma of 8
    // with five accepted frames gives 8 / 2.449 = 3.27, so 3. Pixels that rejected some frames
    // keep more noise than this.
    const int mergedSigma = std::max(1, static_cast<int>(std::lround(sigma / std::sqrt(count + 1.0))));
    uint8_t* scratch = state->at(state->layout.scratch);
    const kyv::imaging::Kyv_imagingCancel_t cancel = kyv::imaging::Kyv_imagingCancel_t::onFlag(state->cancel);
    // The limit is three deviations of the remaining noise, 9 in the example above, so that larger
    // differences such as edges are left as they are.
    if (!kyv::stabiliser::smoothBelow(outLuma, state->output.pitch[0], w, h, 1, s.lumaCoeff, 3 * mergedSigma, cancel,
                                      scratch)) {
        return MORPHO_IMAGE_STABILIZER_CANCELED;
    }
    // Each pass smooths the result of the one before. A chroma sigma of 2.4 rounds to 2 and gives
    // a limit of 6; the smallest possible limit is 3.
    for (int pass = 0; pass < s.chromaIterations; ++pass) {
        if (!kyv::stabiliser::smoothBelow(outChroma, state->output.pitch[1], w, h / 2, 2, s.chromaCoeff,
                                          3 * std::max(1, static_cast<int>(std::lround(sigmaC))), cancel, scratch)) {
            return MORPHO_IMAGE_STABILIZER_CANCELED;
        }
    }
    // Level and scale multiply, so either one at 0 turns sharpening off. Level 4 with scale 1.5
    // gives 60, and the setters' ranges cap the amount at 10 x 10 x 4 = 400.
    const int amount = static_cast<int>(std::lround(s.sharpnessLevel * 10.0 * s.sharpnessScale1));
    if (amount > 0) {
        for (int y = 0; y < h; ++y) {
            if (cancel.dueAt(y)) return MORPHO_IMAGE_STABILIZER_CANCELED;
            // Sharpening needs an unchanged source while it writes the output, so the smoothed
            // luma is first copied into scratch. The copy is packed, w bytes per row, whatever the
            // pitch of the output.
            std::memcpy(scratch + static_cast<size_t>(y) * w, outLuma + static_cast<size_t>(y) * state->output.pitch[0],
                        static_cast<size_t>(w));
        }
        // A false return is treated as a cancel, as for smoothBelow.
        if (!kyv::imaging::unsharpMask(scratch, w, outLuma, state->output.pitch[0], w, h, amount, 2 * mergedSigma,
                                       reinterpret_cast<uint16_t*>(state->at(state->layout.unsharp)), &cancel)) {
            return MORPHO_IMAGE_STABILIZER_CANCELED;
        }
    }
    return MORPHO_IMAGE_STABILIZER_OK;
}

}  // namespace

extern "C" {

// A string literal, which the caller must not free.
const char* morpho_ImageStabilizer5_getVersion(void) { return "kyv image stabilizer 5.0.0"; }

// Returns 0 for arguments it refuses, which initialize relies on as its own check of the sizes and
// the frame count.
int32_t morpho_ImageStabilizer5_getBufferSize(int32_t width, int32_t height, int32_t num, const char* format) {
    if (!validSizes(width, height) || num < 1 || num > MORPHO_IMAGE_STABILIZER_MAX_IMAGES || !knownFormat(format)) {
        return 0;
    }
    // The extra kAlign bytes pay for the shift made by alignedStart, so the caller's buffer may
    // begin at any address.
    const size_t bytes = kAlign + layoutFor(width, height, num).end;
    // The result type is 32 bits wide; a larger need is reported as 0 rather than wrapped.
    return bytes > static_cast<size_t>(INT32_MAX) ? 0 : static_cast<int32_t>(bytes);
}

int32_t morpho_ImageStabilizer5_initialize(morpho_ImageStabilizer5* context, void* buffer, int32_t size, int32_t width,
                                           int32_t height, int32_t num) {
    if (context == nullptr || buffer == nullptr) return MORPHO_IMAGE_STABILIZER_ERROR_PARAM;
    const int32_t need = morpho_ImageStabilizer5_getBufferSize(width, height, num, "YUV420_SEMIPLANAR");
    if (need == 0) return MORPHO_IMAGE_STABILIZER_ERROR_PARAM;
    // A buffer that is too small has its own error code, to tell it from bad arguments.
    if (size < need) return MORPHO_IMAGE_STABILIZER_ERROR_MALLOC;
    uint8_t* start = alignedStart(buffer);
    // Placement new: nothing is allocated, the state lives in the caller's buffer and takes its
    // defaults from the member initializers.
    auto* state = new (start) EngineState();
    state->width = width;
    state->height = height;
    state->maxImages = num;
    state->settings.mergeImages = num;
    state->base = start;
    state->layout = layoutFor(width, height, num);
    context->p = state;
    return MORPHO_IMAGE_STABILIZER_OK;
}

// Releases no memory, as the buffer belongs to the caller. The context's pointer is cleared, so a
// second finalize returns ERROR_STATE.
int32_t morpho_ImageStabilizer5_finalize(morpho_ImageStabilizer5* context) {
    EngineState* state = engineOf(context);
    if (state == nullptr) return MORPHO_IMAGE_STABILIZER_ERROR_STATE;
    state->magic = 0;
    state->~EngineState();
    context->p = nullptr;
    return MORPHO_IMAGE_STABILIZER_OK;
}

int32_t morpho_ImageStabilizer5_reset(morpho_ImageStabilizer5* context) {
    EngineState* state = engineOf(context);
    if (state == nullptr) return MORPHO_IMAGE_STABILIZER_ERROR_STATE;
    state->stage = STAGE_INITIALIZED;
    state->added = 0;
    return MORPHO_IMAGE_STABILIZER_OK;
}

int32_t morpho_ImageStabilizer5_cancel(morpho_ImageStabilizer5* context) {
    EngineState* state = engineOf(context);
    if (state == nullptr) return MORPHO_IMAGE_STABILIZER_ERROR_STATE;
    // Only raises the flag and returns at once. The running merge notices it at its next check and
    // returns CANCELED.
    state->cancel.store(1);
    return MORPHO_IMAGE_STABILIZER_OK;
}

// ---- Settings.

#define KYV_STAB_STATE()                                                   \
    EngineState* state = engineOf(context);                                \
    if (state == nullptr) return MORPHO_IMAGE_STABILIZER_ERROR_STATE

// The getters write through value only after both the context and the pointer have passed, so a
// failed call leaves the caller's variable as it was.
#define KYV_STAB_GETTER(NAME, TYPE, FIELD)                                               \
    int32_t morpho_ImageStabilizer5_get##NAME(morpho_ImageStabilizer5* context, TYPE* value) { \
        KYV_STAB_STATE();                                                                \
        if (value == nullptr) return MORPHO_IMAGE_STABILIZER_ERROR_PARAM;                \
        *value = state->settings.FIELD;                                                  \
        return MORPHO_IMAGE_STABILIZER_OK;                                               \
    }

// Defines the getter as well, so a setting listed with this macro must not also be given to
// KYV_STAB_GETTER. The test is written as a negated "in range", which also refuses NaN because its
// comparisons are false.
#define KYV_STAB_SETTER(NAME, TYPE, FIELD, LOW, HIGH)                                   \
    int32_t morpho_ImageStabilizer5_set##NAME(morpho_ImageStabilizer5* context, TYPE value) { \
        KYV_STAB_STATE();                                                               \
        if (!(value >= (LOW) && value <= (HIGH))) return MORPHO_IMAGE_STABILIZER_ERROR_PARAM; \
        state->settings.FIELD = value;                                                  \
        return MORPHO_IMAGE_STABILIZER_OK;                                              \
    }                                                                                   \
    KYV_STAB_GETTER(NAME, TYPE, FIELD)

int32_t morpho_ImageStabilizer5_setImageFormat(morpho_ImageStabilizer5* context, const char* format) {
    KYV_STAB_STATE();
    if (!knownFormat(format)) return MORPHO_IMAGE_STABILIZER_ERROR_UNSUPPORTED;
    // Copies at most 23 bytes and fills the rest with zeros, so a shorter name leaves nothing of
    // the old one. The 24th byte stays zero from the default.
    std::strncpy(state->settings.format, format, sizeof(state->settings.format) - 1);
    return MORPHO_IMAGE_STABILIZER_OK;
}

// Written out instead of using the setter macro because its upper limit belongs to the context,
// not to the build.
int32_t morpho_ImageStabilizer5_setNumberOfMergeImages(morpho_ImageStabilizer5* context, int32_t num) {
    KYV_STAB_STATE();
    if (num < 1 || num > state->maxImages) return MORPHO_IMAGE_STABILIZER_ERROR_PARAM;
    state->settings.mergeImages = num;
    return MORPHO_IMAGE_STABILIZER_OK;
}
KYV_STAB_GETTER(NumberOfMergeImages, int32_t, mergeImages)

KYV_STAB_SETTER(ObjBlurDetectionLevel, double, blurLevel, 0.0, 1.0)
KYV_STAB_SETTER(TexturePreservationLevel, int32_t, texturePreservation, 0, 100)
KYV_STAB_SETTER(SharpnessEnhanceLevel, int32_t, sharpnessLevel, 0, 10)
KYV_STAB_SETTER(LumaNoiseReductionCoeff, float, lumaCoeff, 0.0f, 1.0f)
KYV_STAB_SETTER(ChromaNoiseReductionCoeff, float, chromaCoeff, 0.0f, 1.0f)
KYV_STAB_SETTER(ChromaNoiseReductionIteration, int32_t, chromaIterations, 0, 8)
KYV_STAB_SETTER(WeakUvNrIteration, int32_t, weakUvIterations, 0, 8)
KYV_STAB_SETTER(AutoScaling, int32_t, autoScaling, 0, 1)
KYV_STAB_SETTER(SaturationLevel, int32_t, saturation, -100, 100)
KYV_STAB_SETTER(Gain, int32_t, gain, -1000, 1000)
KYV_STAB_SETTER(Gamma, int32_t, gamma, -1000, 1000)
KYV_STAB_SETTER(ContrastStrength, int32_t, contrast, -1000, 1000)

int32_t morpho_ImageStabilizer5_setSharpnessEnhanceScales(morpho_ImageStabilizer5* context, double scale1,
                                                          double scale2) {
    KYV_STAB_STATE();
    // Both scales are checked before either is stored, so a refused call changes neither.
    if (!(scale1 >= 0.0 && scale1 <= 4.0 && scale2 >= 0.0 && scale2 <= 4.0)) return MORPHO_IMAGE_STABILIZER_ERROR_PARAM;
    state->settings.sharpnessScale1 = scale1;
    state->settings.sharpnessScale2 = scale2;
    return MORPHO_IMAGE_STABILIZER_OK;
}

int32_t morpho_ImageStabilizer5_getSharpnessEnhanceScales(morpho_ImageStabilizer5* context, double* scale1,
                                                          double* scale2) {
    KYV_STAB_STATE();
    if (scale1 == nullptr || scale2 == nullptr) return MORPHO_IMAGE_STABILIZER_ERROR_PARAM;
    *scale1 = state->settings.sharpnessScale1;
    *scale2 = state->settings.sharpnessScale2;
    return MORPHO_IMAGE_STABILIZER_OK;
}

int32_t morpho_ImageStabilizer5_setLumaNoiseReductionTable(morpho_ImageStabilizer5* context, const float* table,
                                                           int32_t num) {
    KYV_STAB_STATE();
    if (table == nullptr || num < 1 || num > MORPHO_IMAGE_STABILIZER_MAX_IMAGES) return MORPHO_IMAGE_STABILIZER_ERROR_PARAM;
    std::memcpy(state->settings.lumaTable, table, sizeof(state->settings.lumaTable));
    return MORPHO_IMAGE_STABILIZER_OK;
}

int32_t morpho_ImageStabilizer5_setChromaNoiseReductionTable(morpho_ImageStabilizer5* context, const int32_t* table,
                                                             int32_t num) {
    KYV_STAB_STATE();
    if (table == nullptr || num < 1 || num > MORPHO_IMAGE_STABILIZER_MAX_IMAGES) return MORPHO_IMAGE_STABILIZER_ERROR_PARAM;
    std::memcpy(state->settings.chromaTable, table, sizeof(state->settings.chromaTable));
    return MORPHO_IMAGE_STABILIZER_OK;
}

int32_t morpho_ImageStabilizer5_setCoreSetting(morpho_ImageStabilizer5* context, int32_t threads, int32_t affinity) {
    KYV_STAB_STATE();
    if (threads < 1) return MORPHO_IMAGE_STABILIZER_ERROR_PARAM;
    state->settings.threads = threads;
    state->settings.affinity = affinity;
    return MORPHO_IMAGE_STABILIZER_OK;
}

// ---- The merge.

int32_t morpho_ImageStabilizer5_startEx(morpho_ImageStabilizer5* context, morpho_ImageDataEx* output, int32_t num) {
    // Nothing depends on the current stage, so this also abandons a burst that was begun,
    // cancelled or finished. The settings are kept.
    KYV_STAB_STATE();
    if (num < 1 || num > state->maxImages || !validImage(output, state->width, state->height)) {
        return MORPHO_IMAGE_STABILIZER_ERROR_PARAM;
    }
    state->output = *output;
    state->num = num;
    state->added = 0;
    state->resultValid = false;
    // The one place that lowers the cancel flag of an existing engine. A cancel that arrives
    // before startEx therefore has no effect on the new burst.
    state->cancel.store(0);
    state->stage = STAGE_STARTED;
    return MORPHO_IMAGE_STABILIZER_OK;
}

int32_t morpho_ImageStabilizer5_addImageEx(morpho_ImageStabilizer5* context, morpho_ImageDataEx* image) {
    KYV_STAB_STATE();
    if (state->stage != STAGE_STARTED && state->stage != STAGE_ADDING) return MORPHO_IMAGE_STABILIZER_ERROR_STATE;
    if (cancelled(state)) return MORPHO_IMAGE_STABILIZER_CANCELED;
    // The output is refused as an input because the merge writes it while still reading the
    // frames. The test compares the luma start addresses only.
    if (!validImage(image, state->width, state->height) || state->added >= state->num ||
        image->plane[0] == state->output.plane[0]) {
        return MORPHO_IMAGE_STABILIZER_ERROR_PARAM;
    }
    // num is an upper bound: getResult merges whatever has been added, even if that is fewer
    // frames.
    state->images[state->added++] = *image;
    state->stage = STAGE_ADDING;
    return MORPHO_IMAGE_STABILIZER_OK;
}

int32_t morpho_ImageStabilizer5_getResult(morpho_ImageStabilizer5* context) {
    KYV_STAB_STATE();
    if (state->stage != STAGE_ADDING) return MORPHO_IMAGE_STABILIZER_ERROR_STATE;
    if (cancelled(state)) return MORPHO_IMAGE_STABILIZER_CANCELED;
    const int32_t result = merge(state);
    // After a cancel the stage remains ADDING and the flag stays up, so calling again returns
    // CANCELED until startEx begins a new burst.
    if (result != MORPHO_IMAGE_STABILIZER_OK) return result;
    state->resultValid = true;
    state->stage = STAGE_RESULT;
    return MORPHO_IMAGE_STABILIZER_OK;
}

int32_t morpho_ImageStabilizer5_getMergeStatus(morpho_ImageStabilizer5* context, int32_t* status, int32_t index) {
    KYV_STAB_STATE();
    if (!state->resultValid) return MORPHO_IMAGE_STABILIZER_ERROR_STATE;
    // index counts the frames in the order in which they were added, starting at 0.
    if (status == nullptr || index < 0 || index >= state->added) return MORPHO_IMAGE_STABILIZER_ERROR_PARAM;
    *status = state->status[index];
    return MORPHO_IMAGE_STABILIZER_OK;
}

int32_t morpho_ImageStabilizer5_getSharpestImageIndex(morpho_ImageStabilizer5* context, int32_t* index) {
    KYV_STAB_STATE();
    if (!state->resultValid) return MORPHO_IMAGE_STABILIZER_ERROR_STATE;
    if (index == nullptr) return MORPHO_IMAGE_STABILIZER_ERROR_PARAM;
    *index = state->sharpest;
    return MORPHO_IMAGE_STABILIZER_OK;
}

}  // extern "C"
