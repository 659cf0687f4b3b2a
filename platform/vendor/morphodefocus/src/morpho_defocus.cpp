// morpho_defocus: the engine's C entry points: set-up, refine on the engine's worker, render, rotation, depth map.
#include "morpho_defocus.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KyvDefocusMask.h"
#include "KyvDefocusRender.h"
#include "KyvFaceFinder.h"

namespace {

using kyv::KyvDefocusMask;
using kyv::KyvDefocusRender;

// Sides outside 16 to 16384 are refused in workingSize, which also bounds the int32_t arithmetic:
// the two working-size masks stay below a megabyte for each accepted picture.
constexpr int32_t kMinSide = 16;
constexpr int32_t kMaxSide = 16384;
constexpr int32_t kMaskSide = 640;  // longest side of the working size
// Bytes skipped at the front of the caller's buffer before the first mask; getBufferSize and
// initialize must agree on it.
constexpr int32_t kHeader = 64;
constexpr double kNear = 0.5;   // metres that 255 in the depth map stands for
constexpr double kFar = 10.0;   // and 0

// The state behind the public handle's p. The sizes and factor are fixed at initialize, so they
// are read without a lock; what a render and a refine share goes through lock.
struct Engine {
    morpho_DefocusFaceDnn_InitParam params{};
    int32_t width = 0;
    int32_t height = 0;
    int32_t factor = 1;  // picture / working size
    int32_t maskWidth = 0;
    int32_t maskHeight = 0;
    // The two pointers trade places after each successful refine. Neither is owned here, so the
    // caller's buffer has to outlive the engine.
    uint8_t* mask = nullptr;  // in the caller's buffer: the mask renders use
    uint8_t* next = nullptr;  // in the caller's buffer: the mask a refine builds
    int32_t rotation = 0;
    int32_t coarseLevel = 0;

    std::mutex lock;  // guards mask, hasMask, rotation, coarseLevel (leaf)
    bool hasMask = false;
    // Set before the worker starts and cleared by it once the result is stored; a second refine is
    // turned away while it is true.
    std::atomic<bool> refining{false};
    std::thread worker;  // the refine in flight, joined before the next one and at finalize
    // Filled by refine after the previous worker is joined and then read by segment, so it needs
    // no lock.
    std::vector<uint8_t> luma;  // working-size luma of the picture being refined
    kyv::KyvFaceFinder finder;
    KyvDefocusRender renderer;  // used under renderLock
    std::mutex renderLock;
};

// Picks the smallest whole factor that brings the longer side to 640 or less, and rounds both
// sides up so that edge pixels keep a cell. 1920x1080 gives (1920 + 639) / 640 = 3 and 640x360;
// 641 wide gives factor 2 and 321 cells.
bool workingSize(int32_t width, int32_t height, int32_t& factor, int32_t& mw, int32_t& mh) {
    if (width < kMinSide || height < kMinSide || width > kMaxSide || height > kMaxSide) return false;
    factor = (std::max(width, height) + kMaskSide - 1) / kMaskSide;
    mw = (width + factor - 1) / factor;
    mh = (height + factor - 1) / factor;
    return true;
}

// The comparison is exact, so another spelling or case is refused, as is a null format.
bool semiPlanar(const char* format) {
    return format != nullptr &&
           (std::strcmp(format, "YUV420_SEMIPLANAR") == 0 || std::strcmp(format, "YVU420_SEMIPLANAR") == 0);
}

// Null both for a null handle and for one not initialised or already finalized, so callers need a
// single check.
Engine* engineOf(morpho_DefocusFaceDnn* engine) {
    return engine != nullptr ? static_cast<Engine*>(engine->p) : nullptr;
}

// The size must equal the one given at set-up, because the masks and factor were derived from it.
// A chroma row holds one pair of bytes per two pixels, rounded up: a width of 97 needs a pitch of
// at least 98.
bool validPicture(const Engine& e, const morpho_ImageDataEx* image) {
    return image != nullptr && image->width == e.width && image->height == e.height && image->plane[0] != nullptr &&
           image->plane[1] != nullptr && image->pitch[0] >= e.width && image->pitch[1] >= 2 * ((e.width + 1) / 2);
}

// The subject of the working-size luma in e.next; the result code.
int32_t segment(Engine& e) {
    // The finder loads on the first refine and is kept for later ones; a failed load is tried
    // again by the next refine.
    if (!e.finder.isLoaded() && e.finder.loadDefault() != 0) return MORPHO_DEFOCUS_ERROR_UNSUPPORTED;
    std::vector<kyv::Kyv_Rect_t> faces;
    if (e.finder.find(e.luma.data(), e.maskWidth, e.maskWidth, e.maskHeight, 1, &faces) != 0) {
        return MORPHO_DEFOCUS_ERROR_GENERAL;
    }
    // Leaving here touches neither mask nor hasMask, so a mask from an earlier refine stays in
    // use.
    if (faces.empty()) return MORPHO_DEFOCUS_ERROR_NOTFOUND;
    std::vector<uint8_t> mask;
    KyvDefocusMask::headAndShoulders(faces.front(), e.maskWidth, e.maskHeight, mask);
    // The filter radius follows the face: a width of 150 gives 15, while 12 would give 1 and is
    // raised to 2.
    const int32_t radius = std::max(2, faces.front().width / 10);
    KyvDefocusMask::guidedRefine(e.luma, e.maskWidth, e.maskHeight, radius, 0.004f, mask);
    // The copy runs without the lock because renders read e.mask, never e.next. Only the swap is
    // guarded, so a render sees the old mask or the whole new one.
    std::memcpy(e.next, mask.data(), mask.size());
    std::lock_guard<std::mutex> guard(e.lock);
    std::swap(e.mask, e.next);
    e.hasMask = true;
    return MORPHO_DEFOCUS_OK;
}

// A thread never started or already joined is not joinable, and join would throw on it.
void joinWorker(Engine& e) {
    if (e.worker.joinable()) e.worker.join();
}

}  // namespace

extern "C" {

// Also the validation step for initialize. For 1920x1080 the answer is 64 + 2 * 640 * 360 = 460864
// bytes; failures are negative codes, which callers tell apart by sign.
int32_t morpho_DefocusFaceDnn_getBufferSize(const morpho_DefocusFaceDnn_InitParam* params) {
    int32_t factor = 1, mw = 0, mh = 0;
    if (params == nullptr || !semiPlanar(params->p_format) ||
        !workingSize(params->input_width, params->input_height, factor, mw, mh)) {
        return MORPHO_DEFOCUS_ERROR_PARAM;
    }
    return kHeader + 2 * mw * mh;
}

int32_t morpho_DefocusFaceDnn_initialize(morpho_DefocusFaceDnn* engine, void* buffer, int32_t size,
                                         const morpho_DefocusFaceDnn_InitParam* params) {
    if (engine == nullptr || buffer == nullptr || params == nullptr) return MORPHO_DEFOCUS_ERROR_PARAM;
    // The handle's p must be null on entry, so a live engine has to be finalized before it is set
    // up again.
    if (engine->p != nullptr) return MORPHO_DEFOCUS_ERROR_STATE;
    const int32_t needed = morpho_DefocusFaceDnn_getBufferSize(params);
    if (needed < 0) return needed;
    if (size < needed) return MORPHO_DEFOCUS_ERROR_MALLOC;
    auto* e = new (std::nothrow) Engine;
    if (e == nullptr) return MORPHO_DEFOCUS_ERROR_MALLOC;
    e->params = *params;
    e->params.p_format = nullptr;  // the caller's text is not kept
    e->width = params->input_width;
    e->height = params->input_height;
    // The result can be ignored, since getBufferSize has already accepted these sides.
    workingSize(e->width, e->height, e->factor, e->maskWidth, e->maskHeight);
    uint8_t* base = static_cast<uint8_t*>(buffer) + kHeader;
    // The two masks lie back to back after the header. Their contents mean nothing until hasMask
    // is set.
    e->mask = base;
    e->next = base + static_cast<size_t>(e->maskWidth) * e->maskHeight;
    e->rotation = params->image_rotation;
    engine->p = e;
    return MORPHO_DEFOCUS_OK;
}

int32_t morpho_DefocusFaceDnn_finalize(morpho_DefocusFaceDnn* engine) {
    Engine* e = engineOf(engine);
    if (e == nullptr) return MORPHO_DEFOCUS_OK;
    // The worker uses the engine and the caller's buffer, so it has to end before the delete.
    // After finalize returns the buffer may be released, and a second finalize finds p null and
    // answers OK.
    joinWorker(*e);
    delete e;
    engine->p = nullptr;
    return MORPHO_DEFOCUS_OK;
}

// Shrinks the luma on the calling thread, then segments either here or on the worker. In the
// asynchronous case status is written later, so it must stay valid until the worker has finished.
int32_t morpho_DefocusFaceDnn_refine(morpho_DefocusFaceDnn* engine, const morpho_ImageDataEx* input,
                                     int32_t* status) {
    Engine* e = engineOf(engine);
    if (e == nullptr) return MORPHO_DEFOCUS_ERROR_STATE;
    if (status == nullptr || !validPicture(*e, input)) return MORPHO_DEFOCUS_ERROR_PARAM;
    if (e->refining.load(std::memory_order_acquire)) return MORPHO_DEFOCUS_ERROR_STATE;
    // The flag drops before the callback runs, so the old thread may still be in it; this waits
    // for its end. Assigning to a std::thread that is still joinable would terminate the program.
    joinWorker(*e);
    // The working-size luma is taken now, so the caller's picture is free
    // as soon as refine returns.
    e->luma.assign(static_cast<size_t>(e->maskWidth) * e->maskHeight, 0);
    const auto* luma = static_cast<const uint8_t*>(input->plane[0]);
    for (int32_t my = 0; my < e->maskHeight; ++my) {
        const int32_t y0 = my * e->factor, y1 = std::min(e->height, y0 + e->factor);
        for (int32_t mx = 0; mx < e->maskWidth; ++mx) {
            // Cells at the right and bottom edges may be cut short: 1921 wide has factor 4, and
            // its last cell covers a single column.
            const int32_t x0 = mx * e->factor, x1 = std::min(e->width, x0 + e->factor);
            uint32_t sum = 0;
            for (int32_t y = y0; y < y1; ++y) {
                for (int32_t x = x0; x < x1; ++x) sum += luma[static_cast<ptrdiff_t>(y) * input->pitch[0] + x];
            }
            // Dividing by the pixels really summed keeps cut cells from turning dark. Adding half
            // the count rounds to nearest: a sum of 10 over 4 pixels gives 12 / 4 = 3.
            const uint32_t count = static_cast<uint32_t>((y1 - y0) * (x1 - x0));
            e->luma[static_cast<size_t>(my) * e->maskWidth + mx] = static_cast<uint8_t>((sum + count / 2) / count);
        }
    }
    // The synchronous path reports through status and the return value alone; the callback is not
    // called.
    if (!e->params.use_async) {
        *status = segment(*e);
        return *status;
    }
    // Set before the thread exists; set afterwards, it could overwrite the worker's own false and
    // block later refines.
    e->refining.store(true, std::memory_order_release);
    try {
        e->worker = std::thread([e, status] {
            const int32_t result = segment(*e);
            *status = result;
            // Status is stored first and the flag cleared next, so whoever the callback wakes can
            // read the result and is not refused a new refine for this one.
            e->refining.store(false, std::memory_order_release);
            if (e->params.refine_callback != nullptr) {
                e->params.refine_callback(e->params.p_refine_callback_user_data, result);
            }
        });
    } catch (...) {
        // No worker started, so nobody else would clear the flag; status stays unwritten and no
        // callback comes.
        e->refining.store(false, std::memory_order_release);
        return MORPHO_DEFOCUS_ERROR_MALLOC;
    }
    return MORPHO_DEFOCUS_OK;
}

int32_t morpho_DefocusFaceDnn_render(morpho_DefocusFaceDnn* engine, const morpho_ImageDataEx* output,
                                     const morpho_ImageDataEx* input, double blurLevel) {
    Engine* e = engineOf(engine);
    if (e == nullptr) return MORPHO_DEFOCUS_ERROR_STATE;
    if (!validPicture(*e, input) || !validPicture(*e, output)) return MORPHO_DEFOCUS_ERROR_PARAM;
    // renderLock is taken before lock. Both are held until the blend ends, so a finishing refine
    // waits with its swap and cannot hand the mask being read to the next refine as its build
    // buffer.
    std::lock_guard<std::mutex> renderGuard(e->renderLock);
    std::lock_guard<std::mutex> guard(e->lock);
    if (!e->hasMask) return MORPHO_DEFOCUS_ERROR_STATE;
    kyv::Kyv_defocusImage_t src, dst;
    src.luma = static_cast<uint8_t*>(input->plane[0]);
    src.lumaStride = input->pitch[0];
    src.chroma = static_cast<uint8_t*>(input->plane[1]);
    src.chromaStride = input->pitch[1];
    src.width = e->width;
    src.height = e->height;
    // Takes over width and height; the planes and strides are then replaced. Output may be the
    // input picture itself.
    dst = src;
    dst.luma = static_cast<uint8_t*>(output->plane[0]);
    dst.lumaStride = output->pitch[0];
    dst.chroma = static_cast<uint8_t*>(output->plane[1]);
    dst.chromaStride = output->pitch[1];
    const int32_t radius = KyvDefocusRender::radiusForLevel(blurLevel, std::max(e->width, e->height));
    const bool ok = e->renderer.render(src, e->mask, e->maskWidth, e->maskHeight, radius, e->coarseLevel, dst);
    return ok ? MORPHO_DEFOCUS_OK : MORPHO_DEFOCUS_ERROR_PARAM;
}

// Only quarter turns are accepted; a refused value leaves the stored one as it was.
int32_t morpho_DefocusFaceDnn_setRotation(morpho_DefocusFaceDnn* engine, int32_t rotation) {
    Engine* e = engineOf(engine);
    if (e == nullptr) return MORPHO_DEFOCUS_ERROR_STATE;
    if (rotation != 0 && rotation != 90 && rotation != 180 && rotation != 270) return MORPHO_DEFOCUS_ERROR_PARAM;
    std::lock_guard<std::mutex> guard(e->lock);
    e->rotation = rotation;
    return MORPHO_DEFOCUS_OK;
}

int32_t morpho_DefocusFaceDnn_getRotation(morpho_DefocusFaceDnn* engine, int32_t* rotation) {
    Engine* e = engineOf(engine);
    if (e == nullptr) return MORPHO_DEFOCUS_ERROR_STATE;
    if (rotation == nullptr) return MORPHO_DEFOCUS_ERROR_PARAM;
    std::lock_guard<std::mutex> guard(e->lock);
    *rotation = e->rotation;
    return MORPHO_DEFOCUS_OK;
}

// Takes effect with the next render, as a running one holds the lock until it is done.
int32_t morpho_DefocusFaceDnn_setCoarseBokehLevel(morpho_DefocusFaceDnn* engine, int32_t level) {
    Engine* e = engineOf(engine);
    if (e == nullptr) return MORPHO_DEFOCUS_ERROR_STATE;
    if (level < 0 || level > 10) return MORPHO_DEFOCUS_ERROR_PARAM;
    std::lock_guard<std::mutex> guard(e->lock);
    e->coarseLevel = level;
    return MORPHO_DEFOCUS_OK;
}

// Needs no refine first: the size is known from initialize on.
int32_t morpho_DefocusFaceDnn_getDepthMapSize(morpho_DefocusFaceDnn* engine, int32_t* width, int32_t* height) {
    Engine* e = engineOf(engine);
    if (e == nullptr) return MORPHO_DEFOCUS_ERROR_STATE;
    if (width == nullptr || height == nullptr) return MORPHO_DEFOCUS_ERROR_PARAM;
    *width = e->maskWidth;
    *height = e->maskHeight;
    return MORPHO_DEFOCUS_OK;
}

int32_t morpho_DefocusFaceDnn_getDepthMapImage(morpho_DefocusFaceDnn* engine, const morpho_ImageDataEx* image,
                                               double* nearDistance, double* farDistance, int32_t /*flags*/) {
    Engine* e = engineOf(engine);
    if (e == nullptr) return MORPHO_DEFOCUS_ERROR_STATE;
    // Only plane 0 is needed, and the image may be larger than the map; bytes beyond the map's
    // rows and columns are left alone.
    if (image == nullptr || image->plane[0] == nullptr || image->width < e->maskWidth ||
        image->height < e->maskHeight || image->pitch[0] < e->maskWidth || nearDistance == nullptr ||
        farDistance == nullptr) {
        return MORPHO_DEFOCUS_ERROR_PARAM;
    }
    std::lock_guard<std::mutex> guard(e->lock);
    if (!e->hasMask) return MORPHO_DEFOCUS_ERROR_STATE;
    auto* out = static_cast<uint8_t*>(image->plane[0]);
    for (int32_t y = 0; y < e->maskHeight; ++y) {
        // Copied row by row because the image's pitch may exceed the map's width, while the mask's
        // rows are packed.
        std::memcpy(out + static_cast<ptrdiff_t>(y) * image->pitch[0], e->mask + static_cast<size_t>(y) * e->maskWidth,
                    static_cast<size_t>(e->maskWidth));
    }
    *nearDistance = kNear;
    *farDistance = kFar;
    return MORPHO_DEFOCUS_OK;
}

}  // extern "C"
