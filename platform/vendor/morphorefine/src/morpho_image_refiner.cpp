// morpho_image_refiner: the engine's calls, its state in the caller's buffer and the choice between the two merges.
#include "morpho_image_refiner.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#include "ImageRefinerMerge.h"

namespace {

using kyv::refiner::Picture;

// Runs one merge at a time on state that lives in the caller's buffer. The calls go in order:
// initialize, then for each merge start, addImageEx once per frame and process, and at the end
// finalize; the output image may be set at any point between initialize and process. The phase
// enforces this order, and start may be called again from any phase. process compares the
// exposures and hands the frames to the ghost-rejecting average or to the exposure fusion, both of
// which use the scratch behind the engine state. Settings and the output image carry over from one
// merge to the next.
enum class Phase : int32_t { kInitialized = 1, kStarted, kProcessed };

// One frame of the burst. It holds the addresses of the pixels, not a copy, so the frame must stay
// valid until process returns.
struct AddedImage {
    Picture picture;
    int64_t exposure;
    int32_t iso;
};

// Lives at the start of the caller's buffer (64-byte aligned); the scratch follows.
struct Engine {
    // Equals kMagic only between initialize and finalize; engineOf relies on it. No destructor is
    // run on this struct, so a member that owns memory would leak.
    uint32_t magic;
    Phase phase;
    morpho_ImageRefiner_InitParam params;
    int32_t mode;
    // Copy of the caller's description; the pixels stay with the caller.
    morpho_ImageDataEx output;
    bool hasOutput;
    int32_t width;
    int32_t height;
    // Number of frames announced to start. It is an upper limit: process also runs when fewer were
    // added.
    int32_t expected;
    int32_t added;
    // Index of the first image added with its first flag set, or -1 while there is none.
    int32_t reference;
    AddedImage images[MORPHO_IR_MAX_IMAGES];
    int32_t mergeStatus;
    double ghostRemovalStrength;
    double mfnrGhostRemovalStrength;
    // Needed because 0 is a valid strength and so cannot mean that none was set.
    bool mfnrStrengthSet;
    double ghostRateThreshold;
    float* scratch;
    // Kept for the caller, not used by these merges.
    int32_t flags[4];
    double cameraMotionThreshold;
    int32_t maxMerged;
};

// Written by initialize and cleared by finalize, to tell a live engine from one that has ended.
constexpr uint32_t kMagic = 0x52464e52u;  // "RFNR"
constexpr size_t kAlign = 64;

// Rounds up to a multiple of kAlign: 64 stays 64 and 65 becomes 128. The mask works only while
// kAlign is a power of two.
size_t alignUp(size_t value) { return (value + kAlign - 1) & ~(kAlign - 1); }

// The names are compared exactly, including case. Either chroma order will do, because the merges
// treat both bytes of a pair alike.
bool isSemiPlanar(const char* format) {
    return format != nullptr &&
           (std::strcmp(format, "YUV420_SEMIPLANAR") == 0 || std::strcmp(format, "YVU420_SEMIPLANAR") == 0);
}

// Which merge will run is known only in process, once the exposures are in, so the scratch must be
// large enough for either. They never run together and can share it.
size_t scratchFloats(const morpho_ImageRefiner_InitParam& p) {
    return std::max(kyv::refiner::averageScratchFloats(p.max_image_width, p.max_image_height, p.max_num_input_images),
                    kyv::refiner::fusionScratchFloats(p.max_image_width, p.max_image_height, p.max_num_input_images));
}

// Rejects null and out-of-range parameters before any size is computed from them. The limit on the
// number of images protects the fixed arrays of 16 here and in the merges.
bool validParams(const morpho_ImageRefiner_InitParam* p) {
    return p != nullptr && p->max_image_width >= 2 && p->max_image_height >= 2 && p->max_image_width <= 16384 &&
           p->max_image_height <= 16384 && p->max_num_input_images >= 1 &&
           p->max_num_input_images <= MORPHO_IR_MAX_IMAGES && isSemiPlanar(p->p_input_format_str) &&
           isSemiPlanar(p->p_output_format_str);
}

size_t bytesFor(const morpho_ImageRefiner_InitParam& p) {
    // The extra kAlign bytes leave room to move the start to a 64-byte boundary, which costs up to
    // 63 bytes. Rounding up the engine's size puts the scratch on such a boundary too.
    return kAlign + alignUp(sizeof(Engine)) + scratchFloats(p) * sizeof(float);
}

// Gate for the calls that take a live engine: returns null for a null handle, an empty one or one
// whose magic is gone. It reads the magic through the handle, so the buffer must still exist.
Engine* engineOf(morpho_ImageRefiner* handle) {
    if (handle == nullptr || handle->p == nullptr) return nullptr;
    Engine* e = static_cast<Engine*>(handle->p);
    return e->magic == kMagic ? e : nullptr;
}

// Checks the size against the one expected, the two plane addresses and the pitches; plane 2 is
// not looked at. The chroma pitch must hold whole pairs, so a width of 5 needs at least 6 bytes.
bool validImage(const morpho_ImageDataEx* image, int32_t width, int32_t height) {
    return image != nullptr && image->width == width && image->height == height && image->plane[0] != nullptr &&
           image->plane[1] != nullptr && image->pitch[0] >= width && image->pitch[1] >= 2 * ((width + 1) / 2);
}

// The setters that only store their value: a live engine is all they need.
template <typename Store>
int32_t setWith(morpho_ImageRefiner* handle, Store store) {
    Engine* e = engineOf(handle);
    // The engine is checked before the value, so a bad value on a dead handle reports the state
    // error, not the parameter error.
    if (e == nullptr) return MORPHO_IR_ERROR_STATE;
    return store(*e);
}

}  // namespace

extern "C" {

int32_t morpho_ImageRefiner_getBufferSize(const morpho_ImageRefiner_InitParam* params) {
    if (!validParams(params)) return MORPHO_IR_ERROR_PARAM;
    const size_t bytes = bytesFor(*params);
    // The size is returned as a signed 32-bit number whose negative values are errors, so anything
    // larger is refused. A 16384 x 16384 picture passes validParams but ends here: the finest
    // levels of the two luma pyramids alone take 2 x 268435456 floats, or 2147483648 bytes, one
    // more than fits.
    if (bytes > 0x7fffffffu) return MORPHO_IR_ERROR_UNSUPPORTED;
    return static_cast<int32_t>(bytes);
}

int32_t morpho_ImageRefiner_initialize(morpho_ImageRefiner* handle, void* buffer, int32_t size,
                                       const morpho_ImageRefiner_InitParam* params) {
    if (handle == nullptr || buffer == nullptr || !validParams(params)) return MORPHO_IR_ERROR_PARAM;
    // The same formula as in getBufferSize, so a buffer of the size reported there is enough for
    // the same parameters.
    if (size < 0 || static_cast<size_t>(size) < bytesFor(*params)) return MORPHO_IR_ERROR_MALLOC;
    const uintptr_t base = reinterpret_cast<uintptr_t>(buffer);
    // Moves up to the next 64-byte boundary: an address 16 past one skips 48 bytes. bytesFor has
    // set that room aside.
    uint8_t* start = static_cast<uint8_t*>(buffer) + (alignUp(base) - base);
    // Constructs the engine inside the buffer without allocating. The empty braces zero every
    // field, so there is no output image yet and no MFNR strength is set.
    Engine* e = new (start) Engine{};
    e->magic = kMagic;
    e->phase = Phase::kInitialized;
    e->params = *params;
    // The strings belong to the caller and may be gone after this call. They have been checked by
    // now and are not needed again.
    e->params.p_input_format_str = nullptr;
    e->params.p_output_format_str = nullptr;
    e->ghostRemovalStrength = 0.5;
    e->ghostRateThreshold = 0.5;
    e->scratch = reinterpret_cast<float*>(start + alignUp(sizeof(Engine)));
    // Set last, so a failed initialize leaves the handle as it was.
    handle->p = e;
    return MORPHO_IR_OK;
}

int32_t morpho_ImageRefiner_finalize(morpho_ImageRefiner* handle) {
    Engine* e = engineOf(handle);
    if (e == nullptr) return MORPHO_IR_ERROR_STATE;
    // Clearing the magic also turns away other copies of the handle, as long as the buffer has not
    // been reused. The buffer itself is not freed; it remains the caller's.
    e->magic = 0;
    handle->p = nullptr;
    return MORPHO_IR_OK;
}

int32_t morpho_ImageRefiner_setMode(morpho_ImageRefiner* handle, int32_t mode) {
    return setWith(handle, [mode](Engine& e) {
        if (mode < 0) return static_cast<int32_t>(MORPHO_IR_ERROR_PARAM);
        e.mode = mode;
        return static_cast<int32_t>(MORPHO_IR_OK);
    });
}

int32_t morpho_ImageRefiner_setOutputImageEx(morpho_ImageRefiner* handle, const morpho_ImageDataEx* image) {
    Engine* e = engineOf(handle);
    if (e == nullptr) return MORPHO_IR_ERROR_STATE;
    // The image is checked against its own size, which leaves only its planes and pitches to be
    // tested. Whether it fits the current merge is decided in process, because start may come
    // later. The null test must stay first, since the arguments after it read the image.
    if (image == nullptr || !validImage(image, image->width, image->height) ||
        image->width > e->params.max_image_width || image->height > e->params.max_image_height) {
        return MORPHO_IR_ERROR_PARAM;
    }
    e->output = *image;
    e->hasOutput = true;
    return MORPHO_IR_OK;
}

int32_t morpho_ImageRefiner_start(morpho_ImageRefiner* handle, int32_t width, int32_t height, int32_t numImages) {
    Engine* e = engineOf(handle);
    if (e == nullptr) return MORPHO_IR_ERROR_STATE;
    if (width < 2 || height < 2 || width > e->params.max_image_width || height > e->params.max_image_height ||
        numImages < 1 || numImages > e->params.max_num_input_images) {
        return MORPHO_IR_ERROR_PARAM;
    }
    // Begins a new merge from any phase and forgets the frames added before. The output image and
    // the settings are kept.
    e->width = width;
    e->height = height;
    e->expected = numImages;
    e->added = 0;
    e->reference = -1;
    e->mergeStatus = 0;
    e->phase = Phase::kStarted;
    return MORPHO_IR_OK;
}

int32_t morpho_ImageRefiner_addImageEx(morpho_ImageRefiner* handle, const morpho_ImageDataEx* image,
                                       int64_t exposure, int32_t iso, int32_t first) {
    Engine* e = engineOf(handle);
    // Frames are taken only between start and process, and no more than start announced, which
    // also keeps the index within images.
    if (e == nullptr || e->phase != Phase::kStarted || e->added >= e->expected) return MORPHO_IR_ERROR_STATE;
    if (!validImage(image, e->width, e->height)) return MORPHO_IR_ERROR_PARAM;
    // The slot counts as used only once added is incremented below, so a refused image takes no
    // place.
    AddedImage& added = e->images[e->added];
    added.picture = Picture{static_cast<const uint8_t*>(image->plane[0]), image->pitch[0],
                            static_cast<const uint8_t*>(image->plane[1]), image->pitch[1]};
    added.exposure = exposure;
    added.iso = iso;
    // The first flagged image wins and later flags are ignored. If none is flagged, process uses
    // image 0.
    if (first != 0 && e->reference < 0) e->reference = e->added;
    ++e->added;
    return MORPHO_IR_OK;
}

int32_t morpho_ImageRefiner_process(morpho_ImageRefiner* handle) {
    Engine* e = engineOf(handle);
    if (e == nullptr || e->phase != Phase::kStarted || e->added < 1 || !e->hasOutput) return MORPHO_IR_ERROR_STATE;
    // A failure up to this point leaves the phase at started, so the caller can set a fitting
    // output image and call process again without adding the frames anew.
    if (e->output.width != e->width || e->output.height != e->height) return MORPHO_IR_ERROR_PARAM;
    const int32_t reference = e->reference >= 0 ? e->reference : 0;
    Picture pictures[MORPHO_IR_MAX_IMAGES];
    bool oneExposure = true;
    for (int32_t k = 0; k < e->added; ++k) {
        pictures[k] = e->images[k].picture;
        // Exposures must match exactly: a difference of one nanosecond sends the burst to the
        // fusion. ISO plays no part in the choice. A single frame always matches itself and takes
        // the averaging path, which copies it.
        oneExposure &= e->images[k].exposure == e->images[reference].exposure;
    }
    const kyv::refiner::Target target{static_cast<uint8_t*>(e->output.plane[0]), e->output.pitch[0],
                                      static_cast<uint8_t*>(e->output.plane[1]), e->output.pitch[1]};
    e->mergeStatus = 0;
    if (oneExposure) {
        kyv::refiner::GhostTuning tuning;
        // Once an MFNR strength has been set it takes precedence over the general one, even if the
        // general one is set later.
        tuning.strength = e->mfnrStrengthSet ? e->mfnrGhostRemovalStrength : e->ghostRemovalStrength;
        tuning.rateThreshold = e->ghostRateThreshold;
        const int32_t left = kyv::refiner::averageWithGhostRejection(pictures, e->added, reference,
                                                                     e->images[reference].iso, tuning, target,
                                                                     e->width, e->height, e->scratch);
        if (left > 0) e->mergeStatus |= MORPHO_IR_STATUS_FRAMES_REJECTED;
        // One frame given is no merge that fell short: only a burst of which
        // just the first frame was usable says so.
        if (e->added > 1 && left + 1 >= e->added) e->mergeStatus |= MORPHO_IR_STATUS_SINGLE_FRAME;
    } else {
        // The frame of normal exposure: the middle one by exposure.
        int32_t order[MORPHO_IR_MAX_IMAGES];
        // Sorts indices rather than the images, because the pictures passed on keep the order in
        // which they were added. Exposures 40, 10 and 20 give the order 1, 2, 0, and the middle
        // entry is image 2. With an even count the longer of the two middle exposures is taken, so
        // for two frames it is the longer one.
        for (int32_t k = 0; k < e->added; ++k) order[k] = k;
        std::stable_sort(order, order + e->added,
                         [e](int32_t a, int32_t b) { return e->images[a].exposure < e->images[b].exposure; });
        kyv::refiner::fuseExposures(pictures, e->added, order[e->added / 2], target, e->width, e->height,
                                    e->scratch);
    }
    // A second process without a new start is refused from here on, while the merge status stays
    // readable.
    e->phase = Phase::kProcessed;
    return MORPHO_IR_OK;
}

int32_t morpho_ImageRefiner_getMergeStatus(morpho_ImageRefiner* handle, int32_t* status) {
    Engine* e = engineOf(handle);
    // The phase is not checked: before the first process, and after each start, the status reads
    // 0.
    if (e == nullptr) return MORPHO_IR_ERROR_STATE;
    if (status == nullptr) return MORPHO_IR_ERROR_PARAM;
    *status = e->mergeStatus;
    return MORPHO_IR_OK;
}

int32_t morpho_ImageRefiner_setSharpnessSortingEnabled(morpho_ImageRefiner* h, int32_t v) {
    return setWith(h, [v](Engine& e) { e.flags[0] = v; return static_cast<int32_t>(MORPHO_IR_OK); });
}
int32_t morpho_ImageRefiner_setGhostMapSharingEnabled(morpho_ImageRefiner* h, int32_t v) {
    return setWith(h, [v](Engine& e) { e.flags[1] = v; return static_cast<int32_t>(MORPHO_IR_OK); });
}
int32_t morpho_ImageRefiner_setExposureFusionFaceCareEnabled(morpho_ImageRefiner* h, int32_t v) {
    return setWith(h, [v](Engine& e) { e.flags[2] = v; return static_cast<int32_t>(MORPHO_IR_OK); });
}
int32_t morpho_ImageRefiner_setMfnrFaceCareEnabled(morpho_ImageRefiner* h, int32_t v) {
    return setWith(h, [v](Engine& e) { e.flags[3] = v; return static_cast<int32_t>(MORPHO_IR_OK); });
}
int32_t morpho_ImageRefiner_setCameraMotionThreshold(morpho_ImageRefiner* h, double v) {
    return setWith(h, [v](Engine& e) { e.cameraMotionThreshold = v; return static_cast<int32_t>(MORPHO_IR_OK); });
}
int32_t morpho_ImageRefiner_setMfnrMaxNumMergedImages(morpho_ImageRefiner* h, int32_t v) {
    return setWith(h, [v](Engine& e) {
        // A merge always contains at least the reference, so counts below 1 are refused.
        if (v < 1) return static_cast<int32_t>(MORPHO_IR_ERROR_PARAM);
        e.maxMerged = v;
        return static_cast<int32_t>(MORPHO_IR_OK);
    });
}
// Checks that there is a list with at least one entry, but neither reads nor keeps it.
int32_t morpho_ImageRefiner_setMfnrMaxNumMergedImagesList(morpho_ImageRefiner* h, const int32_t* list, int32_t n) {
    return setWith(h, [list, n](Engine&) {
        return static_cast<int32_t>(list != nullptr && n > 0 ? MORPHO_IR_OK : MORPHO_IR_ERROR_PARAM);
    });
}
int32_t morpho_ImageRefiner_setMfnrGhostRemovalStrength(morpho_ImageRefiner* h, double v) {
    return setWith(h, [v](Engine& e) {
        // Written as a negated comparison so that NaN, for which every comparison is false, is
        // refused along with negative values.
        if (!(v >= 0.0)) return static_cast<int32_t>(MORPHO_IR_ERROR_PARAM);
        e.mfnrGhostRemovalStrength = v;
        // Stays set until the engine is initialised again; start does not clear it.
        e.mfnrStrengthSet = true;
        return static_cast<int32_t>(MORPHO_IR_OK);
    });
}
int32_t morpho_ImageRefiner_setMfnrGhostRemovalStrengthForFace(morpho_ImageRefiner* h, double) {
    return setWith(h, [](Engine&) { return static_cast<int32_t>(MORPHO_IR_OK); });
}
int32_t morpho_ImageRefiner_setMfnrTexturePreservationLevel(morpho_ImageRefiner* h, int32_t) {
    return setWith(h, [](Engine&) { return static_cast<int32_t>(MORPHO_IR_OK); });
}
int32_t morpho_ImageRefiner_setLumaNoiseReductionTable(morpho_ImageRefiner* h, const float* t, int32_t n) {
    return setWith(h, [t, n](Engine&) {
        return static_cast<int32_t>(t != nullptr && n > 0 ? MORPHO_IR_OK : MORPHO_IR_ERROR_PARAM);
    });
}
int32_t morpho_ImageRefiner_setLumaNoiseReductionTables(morpho_ImageRefiner* h, const float* t, int32_t n) {
    return setWith(h, [t, n](Engine&) {
        return static_cast<int32_t>(t != nullptr && n > 0 ? MORPHO_IR_OK : MORPHO_IR_ERROR_PARAM);
    });
}
int32_t morpho_ImageRefiner_setLumaNoiseReductionCoeff(morpho_ImageRefiner* h, float) {
    return setWith(h, [](Engine&) { return static_cast<int32_t>(MORPHO_IR_OK); });
}
int32_t morpho_ImageRefiner_setChromaNoiseReductionTable(morpho_ImageRefiner* h, const int32_t* t, int32_t n) {
    return setWith(h, [t, n](Engine&) {
        return static_cast<int32_t>(t != nullptr && n > 0 ? MORPHO_IR_OK : MORPHO_IR_ERROR_PARAM);
    });
}
int32_t morpho_ImageRefiner_setChromaNoiseReductionCoeff(morpho_ImageRefiner* h, float) {
    return setWith(h, [](Engine&) { return static_cast<int32_t>(MORPHO_IR_OK); });
}
int32_t morpho_ImageRefiner_setChromaNoiseReductionIteration(morpho_ImageRefiner* h, int32_t) {
    return setWith(h, [](Engine&) { return static_cast<int32_t>(MORPHO_IR_OK); });
}
int32_t morpho_ImageRefiner_setMfnrSaturationCompensationLevel(morpho_ImageRefiner* h, int32_t) {
    return setWith(h, [](Engine&) { return static_cast<int32_t>(MORPHO_IR_OK); });
}
int32_t morpho_ImageRefiner_setMfnrLuminanceGain(morpho_ImageRefiner* h, double) {
    return setWith(h, [](Engine&) { return static_cast<int32_t>(MORPHO_IR_OK); });
}
int32_t morpho_ImageRefiner_setMfnrColorGamma(morpho_ImageRefiner* h, double) {
    return setWith(h, [](Engine&) { return static_cast<int32_t>(MORPHO_IR_OK); });
}
int32_t morpho_ImageRefiner_setMfnrContrastStrength(morpho_ImageRefiner* h, int32_t) {
    return setWith(h, [](Engine&) { return static_cast<int32_t>(MORPHO_IR_OK); });
}
int32_t morpho_ImageRefiner_setGhostRemovalStrength(morpho_ImageRefiner* h, double v) {
    return setWith(h, [v](Engine& e) {
        // NaN fails this test too. Zero is allowed; the merge raises it to 0.01.
        if (!(v >= 0.0)) return static_cast<int32_t>(MORPHO_IR_ERROR_PARAM);
        e.ghostRemovalStrength = v;
        return static_cast<int32_t>(MORPHO_IR_OK);
    });
}
int32_t morpho_ImageRefiner_setGhostRateThreshold(morpho_ImageRefiner* h, double v) {
    return setWith(h, [v](Engine& e) {
        // A share of the frame's blocks; values above 1 are taken as percent.
        if (!(v >= 0.0) || v > 100.0) return static_cast<int32_t>(MORPHO_IR_ERROR_PARAM);
        // 40 is stored as 0.4, while exactly 1 is a share and means all blocks, not one percent.
        // Just above 1 the meaning switches: 1.5 becomes 0.015.
        e.ghostRateThreshold = v > 1.0 ? v / 100.0 : v;
        return static_cast<int32_t>(MORPHO_IR_OK);
    });
}
int32_t morpho_ImageRefiner_setColorEnhancementLevels(morpho_ImageRefiner* h, double, double) {
    return setWith(h, [](Engine&) { return static_cast<int32_t>(MORPHO_IR_OK); });
}
int32_t morpho_ImageRefiner_setSharpnessEnhancementLevel(morpho_ImageRefiner* h, int32_t) {
    return setWith(h, [](Engine&) { return static_cast<int32_t>(MORPHO_IR_OK); });
}
int32_t morpho_ImageRefiner_setWeakUvNrRefWeights(morpho_ImageRefiner* h, const double* w) {
    return setWith(h, [w](Engine&) {
        return static_cast<int32_t>(w != nullptr ? MORPHO_IR_OK : MORPHO_IR_ERROR_PARAM);
    });
}
int32_t morpho_ImageRefiner_setWeakUvNrStrength(morpho_ImageRefiner* h, double) {
    return setWith(h, [](Engine&) { return static_cast<int32_t>(MORPHO_IR_OK); });
}
int32_t morpho_ImageRefiner_setWeakUvNrIteration(morpho_ImageRefiner* h, int32_t) {
    return setWith(h, [](Engine&) { return static_cast<int32_t>(MORPHO_IR_OK); });
}
int32_t morpho_ImageRefiner_setSharpnessEvaluationRect(morpho_ImageRefiner* h, int32_t left, int32_t top,
                                                       int32_t right, int32_t bottom) {
    return setWith(h, [=](Engine&) {
        // An empty or inverted rectangle is refused: left 10 with right 10 has no width.
        return static_cast<int32_t>(left < right && top < bottom ? MORPHO_IR_OK : MORPHO_IR_ERROR_PARAM);
    });
}
int32_t morpho_ImageRefiner_setSyntheticEvStop(morpho_ImageRefiner* h, double) {
    return setWith(h, [](Engine&) { return static_cast<int32_t>(MORPHO_IR_OK); });
}

}  // extern "C"
