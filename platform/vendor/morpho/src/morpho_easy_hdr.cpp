// morpho_easy_hdr: the engine's calls: context in the caller's buffer, settings, merge, suspend.
#include "morpho_easy_hdr.h"

#include <atomic>
#include <cstring>
#include <new>

#include "EasyHdrFusion.h"

namespace {

using kyv::easyhdr::Tuning;

// Keeps one EngineState inside the buffer the caller hands to initialize and passes the rest of
// that buffer to fuse as working memory, so nothing is allocated here. The calls reach the state
// through the context pointer and report a state error, or 0 from getMergeStatus, when it isn't
// there. A caller sizes the buffer, initializes, sets an image format, tunes as needed and then
// merges. The merge checks the images, repacks their planes for fuse and keeps the status of a
// completed run. Suspend raises a flag that a merge tests on entry and fuse polls while it runs.
constexpr uint32_t kMagic = 0x45484452;  // "EHDR"
// A multiple of 64, so the work area behind the slot keeps the 64-byte alignment of the state's
// start; Arena rounds sizes only and relies on an aligned base.
constexpr size_t kStateBytes = 256;      // the state's slot at the buffer's start

enum Format { FORMAT_NONE = 0, FORMAT_NV12 = 1, FORMAT_NV21 = 2 };

// The context's state, at the start of the caller's buffer.
struct EngineState {
    uint32_t magic = kMagic;
    int32_t maxImages = 0;
    int32_t format = FORMAT_NONE;
    // Status bits of the last merge that completed; suspended or failed merges leave it alone.
    int32_t mergeStatus = 0;
    Tuning tuning;
    // Atomic because suspend may be called while a merge is running. Nothing here resets it to 0
    // except initialize, which builds a new state, so once raised it makes later merges return
    // suspended too.
    std::atomic<int32_t> suspend{0};
    uint8_t* work = nullptr;  // the rest of the buffer
    size_t workBytes = 0;
};
static_assert(sizeof(EngineState) <= kStateBytes, "state slot");

int formatOf(const char* name) {
    if (name == nullptr) return FORMAT_NONE;
    if (std::strcmp(name, "YUV420_SEMIPLANAR") == 0) return FORMAT_NV12;
    if (std::strcmp(name, "YVU420_SEMIPLANAR") == 0) return FORMAT_NV21;
    return FORMAT_NONE;
}

// Each call taking a context, apart from initialize, gets its state here. The magic is read
// through context->p, so p must be null or point at readable memory.
EngineState* stateOf(morpho_EasyHDR* context) {
    if (context == nullptr || context->p == nullptr) return nullptr;
    auto* state = static_cast<EngineState*>(context->p);
    return state->magic == kMagic ? state : nullptr;
}

// Where the state goes in a buffer: its first 64-byte boundary.
uint8_t* alignedStart(void* buffer) {
    const auto address = reinterpret_cast<uintptr_t>(buffer);
    return static_cast<uint8_t*>(buffer) + ((64 - address % 64) % 64);
}

// Chroma rows hold two bytes per pair and an odd width rounds up to a whole pair: width 5 needs a
// chroma pitch of at least 6.
bool validImage(const morpho_ImageDataEx* image, int32_t width, int32_t height) {
    return image != nullptr && image->width == width && image->height == height && image->plane[0] != nullptr &&
           image->plane[1] != nullptr && image->pitch[0] >= width && image->pitch[1] >= 2 * ((width + 1) / 2);
}

// Both bounds are inclusive. A missing state is reported before a bad value, and a refused value
// leaves the earlier setting in place.
int32_t setIn(morpho_EasyHDR* context, int32_t value, int32_t lo, int32_t hi, int32_t Tuning::*field) {
    EngineState* state = stateOf(context);
    if (state == nullptr) return MORPHO_ERROR_STATE;
    if (value < lo || value > hi) return MORPHO_ERROR_PARAM;
    state->tuning.*field = value;
    return MORPHO_OK;
}

}  // namespace

extern "C" {

const char* morpho_EasyHDR_getVersion(void) { return "kyv easy HDR 1.0.0"; }

int32_t morpho_EasyHDR_getBufferSize(int32_t width, int32_t height, const char* format, int32_t shrink_ratio) {
    if (width < 2 || height < 2 || formatOf(format) == FORMAT_NONE || shrink_ratio < 1 || shrink_ratio > 16) {
        return 0;
    }
    // The extra 64 bytes cover the up to 63 that alignedStart may skip. The size is for the
    // maximum number of images, whatever max_images is later given to initialize.
    const size_t bytes = 64 + kStateBytes + kyv::easyhdr::workBytes(width, height, MORPHO_EASYHDR_MAX_IMAGES);
    // The result is an int32_t, so a larger need is reported as 0, the same answer as for bad
    // arguments.
    return bytes > static_cast<size_t>(INT32_MAX) ? 0 : static_cast<int32_t>(bytes);
}

int32_t morpho_EasyHDR_initialize(morpho_EasyHDR* context, void* buffer, int32_t buffer_size, int32_t max_images,
                                  int32_t flags) {
    if (context == nullptr || buffer == nullptr || max_images < 2 || max_images > MORPHO_EASYHDR_MAX_IMAGES ||
        flags != 0 || buffer_size < static_cast<int32_t>(64 + kStateBytes)) {
        return MORPHO_ERROR_PARAM;
    }
    uint8_t* start = alignedStart(buffer);
    auto* state = new (start) EngineState();
    state->maxImages = max_images;
    state->work = start + kStateBytes;
    // Can't wrap below zero: with the minimum of 320 bytes and the largest shift of 63, 320 - (63
    // + 256) leaves 1. Whether that is enough for a given image size only shows in the merge.
    state->workBytes = static_cast<size_t>(buffer_size) - static_cast<size_t>(state->work - static_cast<uint8_t*>(buffer));
    context->p = state;
    return MORPHO_OK;
}

int32_t morpho_EasyHDR_finalize(morpho_EasyHDR* context) {
    EngineState* state = stateOf(context);
    if (state == nullptr) return MORPHO_ERROR_STATE;
    state->magic = 0;
    state->~EngineState();
    context->p = nullptr;
    return MORPHO_OK;
}

int32_t morpho_EasyHDR_setImageFormat(morpho_EasyHDR* context, const char* format) {
    EngineState* state = stateOf(context);
    if (state == nullptr) return MORPHO_ERROR_STATE;
    // An unknown or null name is refused and the format set before stays. The format is not passed
    // to fuse; the merge only requires that one was set.
    const int f = formatOf(format);
    if (f == FORMAT_NONE) return MORPHO_ERROR_UNSUPPORTED;
    state->format = f;
    return MORPHO_OK;
}

int32_t morpho_EasyHDR_setZoom(morpho_EasyHDR* context, double zoom) {
    if (stateOf(context) == nullptr) return MORPHO_ERROR_STATE;
    return zoom == 1.0 ? MORPHO_OK : MORPHO_ERROR_UNSUPPORTED;
}

int32_t morpho_EasyHDR_setFMSigma(morpho_EasyHDR* context, int32_t sigma) {
    return setIn(context, sigma, 1, 1000, &Tuning::sigma);
}

int32_t morpho_EasyHDR_setGhostDetectionSensitivityLevel(morpho_EasyHDR* context, int32_t level) {
    return setIn(context, level, 0, 10, &Tuning::ghostLevel);
}

int32_t morpho_EasyHDR_setGhostRateThreshold(morpho_EasyHDR* context, int32_t threshold) {
    return setIn(context, threshold, 0, 100, &Tuning::ghostRate);
}

int32_t morpho_EasyHDR_setReliableRectRateThreshold(morpho_EasyHDR* context, int32_t threshold) {
    return setIn(context, threshold, 0, 100, &Tuning::reliableRect);
}

int32_t morpho_EasyHDR_setFMColorCorrectionLevels(morpho_EasyHDR* context, int32_t contrast_level,
                                                  int32_t saturation_level) {
    EngineState* state = stateOf(context);
    if (state == nullptr) return MORPHO_ERROR_STATE;
    // Both levels are checked before either is stored, so a bad one changes neither. They count
    // tenths: 10 is 1.0, 20 is 2.0.
    if (contrast_level < 0 || contrast_level > 20 || saturation_level < 0 || saturation_level > 20) {
        return MORPHO_ERROR_PARAM;
    }
    state->tuning.contrastLevel = contrast_level;
    state->tuning.saturationLevel = saturation_level;
    return MORPHO_OK;
}

int32_t morpho_EasyHDR_setDRCheckerSensitivityLevel(morpho_EasyHDR* context, int32_t level) {
    if (stateOf(context) == nullptr) return MORPHO_ERROR_STATE;
    return level == 0 ? MORPHO_OK : MORPHO_ERROR_UNSUPPORTED;
}

int32_t morpho_EasyHDR_setGhostDetectionShrinkRatio(morpho_EasyHDR* context, int32_t ratio) {
    return setIn(context, ratio, 1, 16, &Tuning::shrink);
}

int32_t morpho_EasyHDR_mergeEx(morpho_EasyHDR* context, morpho_ImageDataEx* output, morpho_ImageDataEx* input[],
                               int32_t num) {
    EngineState* state = stateOf(context);
    if (state == nullptr || state->format == FORMAT_NONE) return MORPHO_ERROR_STATE;
    // Comes before the argument checks, so a suspended context answers suspended even for bad
    // arguments.
    if (state->suspend.load(std::memory_order_acquire) != 0) return MORPHO_EASYHDR_SUSPENDED;
    if (input == nullptr || output == nullptr || num < 2 || num > state->maxImages) return MORPHO_ERROR_PARAM;
    // The output's size is the size of the merge; each input must match it exactly.
    const int32_t width = output->width;
    const int32_t height = output->height;
    if (width < 2 || height < 2 || !validImage(output, width, height)) return MORPHO_ERROR_PARAM;
    kyv::easyhdr::Frame frames[MORPHO_EASYHDR_MAX_IMAGES];
    for (int32_t i = 0; i < num; ++i) {
        // Inputs whose luma or chroma plane starts at the same address as the output's are
        // refused.
        if (!validImage(input[i], width, height) || input[i]->plane[0] == output->plane[0] ||
            input[i]->plane[1] == output->plane[1]) {
            return MORPHO_ERROR_PARAM;
        }
        frames[i].luma = {static_cast<const uint8_t*>(input[i]->plane[0]), input[i]->pitch[0]};
        frames[i].chroma = {static_cast<const uint8_t*>(input[i]->plane[1]), input[i]->pitch[1]};
    }
    const kyv::easyhdr::Output out{static_cast<uint8_t*>(output->plane[0]), output->pitch[0],
                                   static_cast<uint8_t*>(output->plane[1]), output->pitch[1]};
    int32_t status = 0;
    const kyv::easyhdr::FuseResult result = kyv::easyhdr::fuse(frames, num, out, width, height, state->tuning,
                                                               state->work, state->workBytes,
                                                               kyv::imaging::Kyv_imagingCancel_t::onFlag(state->suspend),
                                                               status);
    if (result == kyv::easyhdr::FUSE_SUSPENDED) return MORPHO_EASYHDR_SUSPENDED;
    if (result == kyv::easyhdr::FUSE_NO_MEMORY) return MORPHO_ERROR_MALLOC;
    state->mergeStatus = status;
    return MORPHO_OK;
}

int32_t morpho_EasyHDR_suspend(morpho_EasyHDR* context) {
    EngineState* state = stateOf(context);
    if (state == nullptr) return MORPHO_ERROR_STATE;
    // The release store pairs with the acquire load at the start of the merge.
    state->suspend.store(1, std::memory_order_release);
    return MORPHO_OK;
}

int32_t morpho_EasyHDR_getMergeStatus(morpho_EasyHDR* context) {
    EngineState* state = stateOf(context);
    // Without a state this gives 0, which can't be told apart from a stored status of 0.
    return state == nullptr ? 0 : state->mergeStatus;
}

}  // extern "C"
