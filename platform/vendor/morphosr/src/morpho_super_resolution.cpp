// morpho_super_resolution: the engine's calls (context in the caller's buffer, parameters, merge, cancel) and the sharpness calculator's.
#include "morpho_super_resolution.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

#include <libyuv/scale.h>

#include "KyvImagingUnsharp.h"
#include "SuperResolutionMerge.h"

namespace {

using kyv::superres::Crop;

// Merges several shifted frames of one scene into one enlarged picture, with its state and work
// areas inside a buffer the caller supplies. initialize places an EngineState at the buffer's
// start, start fixes the crop and clears the sums, addImageEx aligns a frame to the first and adds
// it in two forms, and getOutputImageEx averages, enlarges, blends and optionally sharpens. A
// stage field enforces that order. A shared atomic flag stops a running call and keeps later merge
// calls stopped until the next start. The sharpness calculator is independent: it holds a size and
// a scale and scores one image per call.
constexpr uint32_t kEngineMagic = 0x53524d32;      // "SRM2"
constexpr uint32_t kCalculatorMagic = 0x53524332;  // "SRC2"
// The static_asserts hold both states to this size, and layoutFor puts the reference luma at this
// offset. A state that outgrew the slot would be overwritten by the first frame.
constexpr size_t kStateBytes = 384;                // the state's slot at the buffer's start
constexpr size_t kAlign = 64;
// 33 ms in nanoseconds: the unit that exposure times are divided by, and the exposure initialize
// assumes for its default parameters.
constexpr double kFrameTimeNs = 33.0e6;
// Pixels around the crop that the enlargement's filter and the alignment read.
constexpr int kRegionMargin = 4;
constexpr int kAlignMargin = 32;
// Largest side of the area frames are matched in: a frame moves as a whole,
// and a central square this big holds structure enough to find its shift.
constexpr int kMaxAlignSide = 1024;

// The order a merge goes through. start returns to STAGE_STARTED from whatever stage the engine is
// in, so one context serves many merges; STAGE_OUTPUT refuses further frames and a second output
// until then.
enum Stage { STAGE_INITIALIZED = 1, STAGE_STARTED = 2, STAGE_ADDING = 3, STAGE_OUTPUT = 4 };

// Both layouts are a luma plane plus one plane of interleaved chroma pairs and differ in the order
// within a pair. The merge treats the two bytes of a pair alike, so the name is checked but not
// stored.
bool knownFormat(const char* name) {
    return name != nullptr &&
           (std::strcmp(name, "YUV420_SEMIPLANAR") == 0 || std::strcmp(name, "YVU420_SEMIPLANAR") == 0);
}

// Rounds up to a multiple of 64: 1 gives 64, 64 stays 64, 65 gives 128. Parts sized this way keep
// the next one on a 64-byte boundary.
size_t roundUp(size_t n) { return (n + kAlign - 1) / kAlign * kAlign; }

// The area cut to at most side x side around its centre, even bounds kept.
Crop centralPart(Crop area, int side) {
    // Half of the surplus goes before the start, rounded down to even so that the start keeps its
    // parity. An extent of 1030 cut to 1024 moves the start by 2, not 3, and leaves 4 at the far
    // end.
    const auto cut = [side](int& start, int& extent) {
        if (extent <= side) return;
        start += ((extent - side) / 2) & ~1;
        extent = side;
    };
    cut(area.left, area.width);
    cut(area.top, area.height);
    return area;
}

// Where the engine's parts lie in its buffer, after the state slot.
struct Layout {
    // Byte offsets from EngineState::base, not pointers; at() turns them into addresses. layoutFor
    // fills them in this order, so a new part needs a field here and a step in that chain.
    size_t ref = 0, sumY = 0, sumUV = 0, splatSum = 0, columnWeights = 0, rowWeights = 0, blendWork = 0, align = 0,
           accumulate = 0, splatWork = 0, average = 0, prior = 0, sharpen = 0, unsharp = 0, end = 0;
};

// frames: the most frames a merge takes (each keeps its separable weights).
Layout layoutFor(int width, int height, int frames) {
    // Widened before multiplying, so the product is not computed in int. The factors below are
    // bytes: sumY holds 4 per pixel, while sumUV needs 2 * luma because a 4:2:0 frame has half as
    // many chroma values as luma values.
    const size_t luma = static_cast<size_t>(width) * height;
    Layout l;
    l.ref = kStateBytes;
    l.sumY = l.ref + roundUp(luma);
    l.sumUV = l.sumY + roundUp(4 * luma);
    l.splatSum = l.sumUV + roundUp(2 * luma);
    l.columnWeights = l.splatSum + roundUp(4 * luma);
    // One row of width floats per frame, and below one of height floats per frame. addImageEx
    // picks the row by the number of frames already added.
    l.rowWeights = l.columnWeights + roundUp(4 * static_cast<size_t>(frames) * width);
    l.blendWork = l.rowWeights + roundUp(4 * static_cast<size_t>(frames) * height);
    l.align = l.blendWork + roundUp(4 * static_cast<size_t>(width));
    l.accumulate = l.align + roundUp(kyv::superres::alignWorkBytes(width, height));
    l.splatWork = l.accumulate + roundUp(kyv::superres::accumulateWorkBytes(width));
    l.average = l.splatWork + roundUp(kyv::superres::splatWorkBytes(width, width));
    l.prior = l.average + roundUp(luma + luma / 2);
    l.sharpen = l.prior + roundUp(luma);
    l.unsharp = l.sharpen + roundUp(luma);
    // The scratch is counted in 16-bit words, hence the factor 2. For 64x48 and 2 frames the chain
    // begins ref 384, sumY 3456, sumUV 15744, splatSum 21888.
    l.end = l.unsharp + roundUp(2 * kyv::imaging::unsharpScratchWords(width));
    return l;
}

// The context's state, at the first 64-byte boundary of the caller's buffer.
struct EngineState {
    // Tells a live engine from other memory; engineOf compares it on each call and finalize zeroes
    // it.
    uint32_t magic = kEngineMagic;
    int32_t width = 0;
    int32_t height = 0;
    int32_t mergeNum = 0;
    double scale = 1.0;
    int32_t stage = STAGE_INITIALIZED;
    int32_t added = 0;
    Crop crop;      // fixed at _start
    Crop region;    // what the crop's enlargement reads
    Crop alignArea; // where frames are matched
    morpho_SuperResolution2Param param{};
    morpho_SuperResolution2_InputCompletedCallbackEx callback = nullptr;
    void* user = nullptr;
    // Atomic because cancel may run on another thread, or in the callback, while a merge call
    // polls it.
    std::atomic<int32_t> cancel{0};
    // The aligned start of the buffer, which is also this object's own address.
    uint8_t* base = nullptr;
    Layout layout;

    uint8_t* at(size_t offset) const { return base + offset; }
};
static_assert(sizeof(EngineState) <= kStateBytes, "state slot");

struct CalculatorState {
    uint32_t magic = kCalculatorMagic;
    int32_t width = 0;
    int32_t height = 0;
    double scale = 1.0;
};
static_assert(sizeof(CalculatorState) <= kStateBytes, "state slot");

// Moves forward by 0 to 63 bytes: an address 16 past a boundary moves 48. The outer remainder
// keeps an aligned address where it is instead of moving it 64. getBufferSize adds kAlign to pay
// for this.
uint8_t* alignedStart(void* buffer) {
    const auto address = reinterpret_cast<uintptr_t>(buffer);
    return static_cast<uint8_t*>(buffer) + ((kAlign - address % kAlign) % kAlign);
}

// The gate of the calls that take an engine context: null means never initialized or already
// finalized, which they report as MORPHO_SR_ERROR_STATE.
EngineState* engineOf(morpho_SuperResolution2* context) {
    if (context == nullptr || context->p == nullptr) return nullptr;
    auto* state = static_cast<EngineState*>(context->p);
    return state->magic == kEngineMagic ? state : nullptr;
}

CalculatorState* calculatorOf(morpho_SuperResolution2SharpnessCalculator* context) {
    if (context == nullptr || context->p == nullptr) return nullptr;
    auto* state = static_cast<CalculatorState*>(context->p);
    return state->magic == kCalculatorMagic ? state : nullptr;
}

// Even sides are required because one chroma pair covers 2x2 luma pixels.
bool validSizes(int32_t width, int32_t height) { return width >= 2 && height >= 2 && width % 2 == 0 && height % 2 == 0; }

// Both pitches are held to the full width, since a chroma row has width / 2 pairs of two bytes.
// Used for inputs and for the output image alike.
bool validImage(const morpho_ImageDataEx* image, int32_t width, int32_t height) {
    return image != nullptr && image->width == width && image->height == height && image->plane[0] != nullptr &&
           image->plane[1] != nullptr && image->pitch[0] >= width && image->pitch[1] >= width;
}

// The scale is the part of each side that is kept, so 0.5 is a 2x zoom and 1.0 the whole frame.
// isfinite turns away NaN.
bool validScale(double scale) { return std::isfinite(scale) && scale > 0.0 && scale <= 1.0; }

// Sets the flag again on the way out. A helper that stopped midway may have left the sums half
// updated, and the raised flag keeps them unused until start clears them.
int32_t cancelled(EngineState* state) {
    state->cancel.store(1);
    return MORPHO_SR_CANCELED;
}

}  // namespace

extern "C" {

const char* morpho_SuperResolution2_getVersion(void) { return "kyv super resolution 2.0.0"; }

// Returns 0 for a refused argument, which initialize relies on as its own argument check. Space is
// counted for max_images, so the size also covers a smaller merge_num.
int32_t morpho_SuperResolution2_getBufferSize(int32_t in_width, int32_t in_height, int32_t out_width,
                                              int32_t out_height, int32_t max_images, int32_t merge_num,
                                              const char* format, double scale) {
    if (!validSizes(in_width, in_height) || out_width != in_width || out_height != in_height || max_images < 1 ||
        max_images > MORPHO_SR_MAX_IMAGES || merge_num < 1 || merge_num > max_images || !knownFormat(format) ||
        !validScale(scale)) {
        return 0;
    }
    // The size is computed in size_t and has to fit the int32_t result; a larger one is reported
    // as 0, like a bad argument.
    const size_t bytes = kAlign + layoutFor(in_width, in_height, max_images).end;
    return bytes > static_cast<size_t>(INT32_MAX) ? 0 : static_cast<int32_t>(bytes);
}

// Builds the state in place and sets context->p last, so a refused call leaves the context as it
// was. The buffer must outlive the context, which points into it. A bad argument is told apart
// from a buffer that is merely too small.
int32_t morpho_SuperResolution2_initialize(morpho_SuperResolution2* context, void* buffer, int32_t buffer_size,
                                           int32_t in_width, int32_t in_height, int32_t out_width,
                                           int32_t out_height, int32_t max_images, double scale, int32_t merge_num,
                                           int32_t threads, const char* format) {
    if (context == nullptr || buffer == nullptr || threads < 1) return MORPHO_SR_ERROR_PARAM;
    const int32_t need = morpho_SuperResolution2_getBufferSize(in_width, in_height, out_width, out_height,
                                                               max_images, merge_num, format, scale);
    if (need == 0) return MORPHO_SR_ERROR_PARAM;
    if (buffer_size < need) return MORPHO_SR_ERROR_MALLOC;
    uint8_t* start = alignedStart(buffer);
    auto* state = new (start) EngineState();
    state->width = in_width;
    state->height = in_height;
    state->mergeNum = merge_num;
    state->scale = scale;
    state->base = start;
    // Laid out for merge_num, the number of frames addImageEx accepts. As merge_num is at most
    // max_images, this ends no later than the layout the size was computed from.
    state->layout = layoutFor(in_width, in_height, merge_num);
    // The scale goes in as a zoom ratio; getRecommendParam inverts ratios below 1, so 0.5 yields
    // the defaults of a 2x zoom at ISO 100.
    const morpho_SuperResolution2Condition condition{scale, 100, static_cast<int64_t>(kFrameTimeNs)};
    morpho_SuperResolution2_getRecommendParam(&state->param, &condition);
    // Set here because getRecommendParam leaves the centre alone. Without it the crop would sit at
    // the top left corner.
    state->param.roi_center_x = in_width / 2;
    state->param.roi_center_y = in_height / 2;
    context->p = state;
    return MORPHO_SR_OK;
}

// Releases no memory, as the buffer belongs to the caller. Clearing context->p makes a second call
// return MORPHO_SR_ERROR_STATE.
int32_t morpho_SuperResolution2_finalize(morpho_SuperResolution2* context) {
    EngineState* state = engineOf(context);
    if (state == nullptr) return MORPHO_SR_ERROR_STATE;
    state->magic = 0;
    state->~EngineState();
    context->p = nullptr;
    return MORPHO_SR_OK;
}

int32_t morpho_SuperResolution2_getParam(morpho_SuperResolution2* context, morpho_SuperResolution2Param* param) {
    EngineState* state = engineOf(context);
    if (state == nullptr) return MORPHO_SR_ERROR_STATE;
    if (param == nullptr) return MORPHO_SR_ERROR_PARAM;
    *param = state->param;
    return MORPHO_SR_OK;
}

// Replaces the whole set, so callers read it with getParam first and change single fields. A new
// centre takes effect at the next start, whereas sharpening and noise values are read at output
// and apply to a merge under way.
int32_t morpho_SuperResolution2_setParam(morpho_SuperResolution2* context, const morpho_SuperResolution2Param* param) {
    EngineState* state = engineOf(context);
    if (state == nullptr) return MORPHO_SR_ERROR_STATE;
    if (param == nullptr || !std::isfinite(param->unsharp_sigma) || param->unsharp_sigma < 0.0 ||
        !std::isfinite(param->noise_level) || param->noise_level < 0.0) {
        return MORPHO_SR_ERROR_PARAM;
    }
    state->param = *param;
    return MORPHO_SR_OK;
}

// A pure function that needs no context. It leaves the centre fields of param unwritten.
int32_t morpho_SuperResolution2_getRecommendParam(morpho_SuperResolution2Param* param,
                                                  const morpho_SuperResolution2Condition* condition) {
    if (param == nullptr || condition == nullptr || !std::isfinite(condition->zoom_ratio) ||
        condition->zoom_ratio <= 0.0) {
        return MORPHO_SR_ERROR_PARAM;
    }
    const double z = condition->zoom_ratio >= 1.0 ? condition->zoom_ratio : 1.0 / condition->zoom_ratio;
    // Doublings of ISO above 100, never negative: ISO 800 gives 3, so noise_level is 2 + 3 * 3 =
    // 11 and num_nr_times_y is floor(1.5) = 1.
    const double l = std::log2(std::max(condition->iso, 100) / 100.0);
    // Exposure in frame times, capped at 4: 66 ms gives 2 and a deghost_deg of 0.75, and one
    // second still gives 1.0.
    const double t = std::clamp(static_cast<double>(condition->exposure_time) / kFrameTimeNs, 0.0, 4.0);
    param->deghost_deg = 0.5 + 0.125 * t;
    param->input_blur = std::min(1.0, 0.25 * (z - 1.0));
    param->noise_level = 2.0 + 3.0 * l;
    param->noise_level_uv = 1.5 * param->noise_level;
    param->noise_level_4ghost_ratio = 2.0;
    param->num_nr_times_y = std::min(3, static_cast<int32_t>(std::floor(l / 2.0)));
    param->num_nr_times_uv = param->num_nr_times_y + 1;
    param->unsharp_sigma = std::min(2.0, 0.5 * z);
    param->unsharp_sigma2 = 2.0 * param->unsharp_sigma;
    param->do_unsharp = z >= 1.5 ? 3 : 2;
    param->do_unsharp_rate_for_skin = 0.5;
    param->unsharp_method = 0;
    return MORPHO_SR_OK;
}

// The callback outlasts start, so it serves later merges too; null removes it.
int32_t morpho_SuperResolution2_setOnInputCompletedCallbackEx(
        morpho_SuperResolution2* context, morpho_SuperResolution2_InputCompletedCallbackEx callback, void* user) {
    EngineState* state = engineOf(context);
    if (state == nullptr) return MORPHO_SR_ERROR_STATE;
    state->callback = callback;
    state->user = user;
    return MORPHO_SR_OK;
}

// Begins a merge or drops the one in hand. The crop is computed here once, so that all frames of a
// merge share it even if setParam moves the centre in between.
int32_t morpho_SuperResolution2_start(morpho_SuperResolution2* context) {
    EngineState* state = engineOf(context);
    if (state == nullptr) return MORPHO_SR_ERROR_STATE;
    state->cancel.store(0);
    state->added = 0;
    state->stage = STAGE_STARTED;
    const int w = state->width, h = state->height;
    const size_t luma = static_cast<size_t>(w) * h;
    state->crop = kyv::superres::centredCrop(w, h, state->scale, state->param.roi_center_x, state->param.roi_center_y);
    state->region = kyv::superres::neededRegion(state->crop, w, h, kRegionMargin);
    state->alignArea = centralPart(kyv::superres::neededRegion(state->crop, w, h, kAlignMargin), kMaxAlignSide);
    const size_t rowsFrom = static_cast<size_t>(state->region.top) * w;
    const size_t rows = static_cast<size_t>(state->region.height) * w;
    // Clears just the region's rows, because accumulate and average are both given that region.
    // Offsets are in values and become bytes with the factor 4; chroma row top / 2 starts at value
    // rowsFrom / 2.
    std::memset(state->at(state->layout.sumY) + 4 * rowsFrom, 0, 4 * rows);
    std::memset(state->at(state->layout.sumUV) + 4 * (rowsFrom / 2), 0, 4 * (rows / 2));
    // Cleared whole: the splat lands on the output grid, which is the full frame size whatever the
    // crop.
    std::memset(state->at(state->layout.splatSum), 0, 4 * luma);
    return MORPHO_SR_OK;
}

// Raises the flag and returns at once; the running call notices it and returns MORPHO_SR_CANCELED
// itself.
int32_t morpho_SuperResolution2_cancel(morpho_SuperResolution2* context) {
    EngineState* state = engineOf(context);
    if (state == nullptr) return MORPHO_SR_ERROR_STATE;
    state->cancel.store(1);
    return MORPHO_SR_OK;
}

// Takes one frame into both accumulations. Refusals for stage, size or count come before any sum
// is touched, so the merge can go on after them.
int32_t morpho_SuperResolution2_addImageEx(morpho_SuperResolution2* context, morpho_ImageDataEx* image) {
    EngineState* state = engineOf(context);
    if (state == nullptr || (state->stage != STAGE_STARTED && state->stage != STAGE_ADDING)) {
        return MORPHO_SR_ERROR_STATE;
    }
    if (!validImage(image, state->width, state->height)) return MORPHO_SR_ERROR_PARAM;
    if (state->added >= state->mergeNum) return MORPHO_SR_ERROR_STATE;
    if (state->cancel.load() != 0) return cancelled(state);
    const int w = state->width, h = state->height;
    const auto* y = static_cast<const uint8_t*>(image->plane[0]);
    const auto* uv = static_cast<const uint8_t*>(image->plane[1]);
    uint8_t* ref = state->at(state->layout.ref);
    kyv::superres::QuarterShift shift;
    const Crop& a = state->alignArea;
    // The first frame is the reference and keeps the default shift. Its luma is copied, for the
    // align area alone, at the positions it has in the frame. Later frames are matched against
    // this copy, not their predecessor, so alignment errors do not build up.
    if (state->added == 0) {
        for (int r = a.top; r < a.top + a.height; ++r) {
            std::memcpy(ref + static_cast<size_t>(r) * w + a.left, y + static_cast<ptrdiff_t>(r) * image->pitch[0] + a.left,
                        static_cast<size_t>(a.width));
        }
    } else {
        if (!kyv::superres::alignQuarter(ref + static_cast<size_t>(a.top) * w + a.left, w,
                                         y + static_cast<ptrdiff_t>(a.top) * image->pitch[0] + a.left, image->pitch[0],
                                         a.width, a.height, state->at(state->layout.align), state->cancel, shift)) {
            return cancelled(state);
        }
    }
    if (!kyv::superres::accumulate(y, image->pitch[0], uv, image->pitch[1],
                                   reinterpret_cast<uint32_t*>(state->at(state->layout.sumY)),
                                   reinterpret_cast<uint32_t*>(state->at(state->layout.sumUV)), w, h, state->region,
                                   shift, state->cancel, state->at(state->layout.accumulate))) {
        return cancelled(state);
    }
    // The second form of the frame, weighted on the output grid. Its separable weights go to row
    // number added, which is why the counter rises only afterwards.
    if (!kyv::superres::splat(y, image->pitch[0], w, h, shift, state->crop, w, h,
                              reinterpret_cast<float*>(state->at(state->layout.splatSum)),
                              reinterpret_cast<float*>(state->at(state->layout.columnWeights)) +
                                      static_cast<size_t>(state->added) * w,
                              reinterpret_cast<float*>(state->at(state->layout.rowWeights)) +
                                      static_cast<size_t>(state->added) * h,
                              state->cancel,
                              state->at(state->layout.splatWork))) {
        return cancelled(state);
    }
    ++state->added;
    state->stage = STAGE_ADDING;
    // Called once the frame is fully counted, so a callback that cancels stops the next call while
    // this one still returns MORPHO_SR_OK. The callback's own result is ignored.
    if (state->callback != nullptr) state->callback(image, state->user);
    return MORPHO_SR_OK;
}

// Turns the sums into the picture, once per start. If it is cancelled partway, the output planes
// may already be partly written.
int32_t morpho_SuperResolution2_getOutputImageEx(morpho_SuperResolution2* context, morpho_ImageDataEx* output) {
    EngineState* state = engineOf(context);
    if (state == nullptr || state->stage != STAGE_ADDING || state->added < 1) return MORPHO_SR_ERROR_STATE;
    const int w = state->width, h = state->height;
    if (!validImage(output, w, h)) return MORPHO_SR_ERROR_PARAM;
    if (state->cancel.load() != 0) return cancelled(state);
    uint8_t* avgY = state->at(state->layout.average);
    uint8_t* avgUV = avgY + static_cast<size_t>(w) * h;
    if (!kyv::superres::average(reinterpret_cast<const uint32_t*>(state->at(state->layout.sumY)),
                                reinterpret_cast<const uint32_t*>(state->at(state->layout.sumUV)), avgY, avgUV, w,
                                state->region, state->added, state->cancel)) {
        return cancelled(state);
    }
    const morpho_SuperResolution2Param& p = state->param;
    const Crop c = state->crop;
    auto* outY = static_cast<uint8_t*>(output->plane[0]);
    auto* outUV = static_cast<uint8_t*>(output->plane[1]);
    uint8_t* prior = state->at(state->layout.prior);
    // Enlarges the crop of the average: luma into prior, chroma straight into the output as its
    // final value. For a crop at left 16, top 12 in a 64-wide frame, luma starts at 12 * 64 + 16 =
    // 784 and chroma at 6 * 64 + 16 = 400.
    if (libyuv::NV12Scale(avgY + static_cast<size_t>(c.top) * w + c.left, w,
                          avgUV + static_cast<size_t>(c.top / 2) * w + (c.left / 2) * 2, w, c.width, c.height, prior, w, outUV,
                          output->pitch[1], w, h, libyuv::kFilterBilinear) != 0) {
        return MORPHO_SR_ERROR_GENERAL;
    }
    if (state->cancel.load() != 0) return cancelled(state);
    const bool sharpen = p.do_unsharp > 0;
    // Sharpening reads one image and writes another, so the blend first goes to a buffer of its
    // own. Without sharpening it goes directly to the output, with the output's pitch.
    uint8_t* merged = sharpen ? state->at(state->layout.sharpen) : outY;
    if (!kyv::superres::blendSplat(reinterpret_cast<const float*>(state->at(state->layout.splatSum)),
                                   reinterpret_cast<const float*>(state->at(state->layout.columnWeights)),
                                   reinterpret_cast<const float*>(state->at(state->layout.rowWeights)), state->added,
                                   prior, w, merged, sharpen ? w : output->pitch[0], w, h, state->cancel,
                                   reinterpret_cast<float*>(state->at(state->layout.blendWork)))) {
        return cancelled(state);
    }
    if (sharpen) {
        // With the defaults of a 2x zoom, do_unsharp 3 and sigma 1.0, the amount is 30. The cap
        // precedes the conversion to int; a noise_level of 11 gives a threshold of 6.
        const int amount = static_cast<int>(std::lround(std::min(1000.0, 10.0 * p.do_unsharp * p.unsharp_sigma)));
        const int threshold = static_cast<int>(std::lround(std::min(255.0, p.noise_level / 2.0)));
        const kyv::imaging::Kyv_imagingCancel_t cancel = kyv::imaging::Kyv_imagingCancel_t::onFlag(state->cancel);
        if (!kyv::imaging::unsharpMask(merged, w, outY, output->pitch[0], w, h, amount, threshold,
                                       reinterpret_cast<uint16_t*>(state->at(state->layout.unsharp)), &cancel)) {
            return cancelled(state);
        }
    }
    state->stage = STAGE_OUTPUT;
    return MORPHO_SR_OK;
}

// A constant 448 bytes for accepted arguments, as scoring needs no work area in the buffer.
int32_t morpho_SuperResolution2SharpnessCalculator_getBufferSize(int32_t width, int32_t height, const char* format,
                                                                 double scale) {
    if (!validSizes(width, height) || !knownFormat(format) || !validScale(scale)) return 0;
    return static_cast<int32_t>(kAlign + kStateBytes);
}

int32_t morpho_SuperResolution2SharpnessCalculator_initialize(morpho_SuperResolution2SharpnessCalculator* context,
                                                              void* buffer, int32_t buffer_size, int32_t in_width,
                                                              int32_t in_height, int32_t out_width,
                                                              int32_t out_height, int32_t threads, double scale,
                                                              const char* format) {
    if (context == nullptr || buffer == nullptr || threads < 1 || out_width != in_width || out_height != in_height) {
        return MORPHO_SR_ERROR_PARAM;
    }
    const int32_t need = morpho_SuperResolution2SharpnessCalculator_getBufferSize(in_width, in_height, format, scale);
    if (need == 0) return MORPHO_SR_ERROR_PARAM;
    if (buffer_size < need) return MORPHO_SR_ERROR_MALLOC;
    auto* state = new (alignedStart(buffer)) CalculatorState();
    state->width = in_width;
    state->height = in_height;
    state->scale = scale;
    context->p = state;
    return MORPHO_SR_OK;
}

int32_t morpho_SuperResolution2SharpnessCalculator_finalize(morpho_SuperResolution2SharpnessCalculator* context) {
    CalculatorState* state = calculatorOf(context);
    if (state == nullptr) return MORPHO_SR_ERROR_STATE;
    state->magic = 0;
    state->~CalculatorState();
    context->p = nullptr;
    return MORPHO_SR_OK;
}

// Needs no start and has no stages, so images can be scored in any order. score is written only on
// success.
int32_t morpho_SuperResolution2SharpnessCalculator_calcSharpnessEx(
        morpho_SuperResolution2SharpnessCalculator* context, morpho_ImageDataEx* image, double* score) {
    CalculatorState* state = calculatorOf(context);
    if (state == nullptr) return MORPHO_SR_ERROR_STATE;
    if (score == nullptr || !validImage(image, state->width, state->height)) return MORPHO_SR_ERROR_PARAM;
    // The crop is always centred on the frame; the engine's adjustable centre plays no part here.
    const Crop c = kyv::superres::centredCrop(state->width, state->height, state->scale, state->width / 2,
                                              state->height / 2);
    *score = kyv::superres::gradientEnergy(static_cast<const uint8_t*>(image->plane[0]), image->pitch[0], c);
    return MORPHO_SR_OK;
}

}  // extern "C"
