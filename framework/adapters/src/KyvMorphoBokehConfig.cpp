// KyvMorphoBokehConfig: late initialisation of the defocus engine, the refine and its bounded wait, render and depth map.
#include "KyvMorphoBokehConfig.h"

#include <cinttypes>
#include <sstream>

#include "KyvBgAnalysis.h"
#include "KyvBufferTypes.h"
#include "KyvClock.h"
#include "KyvMorphoTexts.h"
#include "KyvStatus.h"

// Drives a defocus engine through a table of library functions. prepare() fetches the input, sets
// the engine up on the first one and keeps its rotation in step; process() starts a refine and
// waits a bounded time for its callback; render() and getDepthMap() then take results from the
// engine. mVendorLock serialises the calls into the engine, while mRefineLock guards only the
// completion flag, so a callback can arrive during a vendor call. mHealthy is set at the start of
// prepare() and cleared by failures on the way, some of which still return KYV_OK.
#define LOG_TAG "KyvMorphoBokeh"
#include "KyvLog.h"

namespace kyv {

namespace {

constexpr const char* kMorphoBokehVersion = "00.00.000";
constexpr int32_t kMorphoBokehStatusMissing = 11;
// Frame type and colour space of the depth image.
constexpr int32_t kDepthFrameType = 5;
constexpr int32_t kDepthColorSpace = 1;

// Any colour space other than the two listed gets the YVU name. The results are string literals,
// so the pointer kept in the init parameters stays valid.
const char* formatOf(int32_t colorSpace) {
    switch (colorSpace) {
        case KYV_COLOR_SPACE_NV12: return "YUV420_SEMIPLANAR";
        case KYV_COLOR_SPACE_I420: return "YUV420_PLANAR";
        default: return "YVU420_SEMIPLANAR";
    }
}

}  // namespace

// A null format is replaced by a text, because streaming a null char pointer is undefined. The
// callback is shown only as set or not set.
std::string initParamToString(const morpho_DefocusFaceDnn_InitParam& p) {
    std::ostringstream text;
    text << " input_width=" << p.input_width << " input_height=" << p.input_height
         << " image_rotation=" << p.image_rotation << " mask_mode=" << p.mask_mode << " refine_mode=" << p.refine_mode
         << " blur_mode=" << p.blur_mode << " p_format=" << (p.p_format != nullptr ? p.p_format : "(null)")
         << " use_async=" << p.use_async << " refine_callback=" << (p.refine_callback != nullptr ? 1 : 0)
         << " p_refine_callback_user_data=" << p.p_refine_callback_user_data << " gain_up=" << p.gain_up
         << " num_thread=" << p.num_thread << " do_multiple_segmentation=" << p.do_multiple_segmentation
         << " p_ext_dnn_model=" << p.p_ext_dnn_model << " ext_dnn_model_size=" << p.ext_dnn_model_size
         << " ext_dnn_image_size=" << p.ext_dnn_image_size << " ext_dnn_heap_size=" << p.ext_dnn_heap_size;
    return text.str();
}

KyvMorphoBokehConfig::KyvMorphoBokehConfig(KyvBgAnalysis* owner, std::shared_ptr<const Kyv_MorphoBokeh_config_t> config,
                                           Kyv_algorithms_e id, const char* name)
    : KyvAlgConfigBase(static_cast<KyvAlgOwnerIntf*>(owner), id, name, kMorphoBokehVersion),
      mStatusName("MorphoBokehBG"),
      mConfig(std::move(config)),
      mEngineBlock(std::make_unique<EngineBlock>()) {
    // Pins the size of the block at compile time: a change to its members that alters the 104
    // bytes does not build.
    static_assert(sizeof(EngineBlock) == 104, "engine record and init parameters");
}

KyvMorphoBokehConfig::KyvMorphoBokehConfig(KyvStateMachineBase* owner,
                                           std::shared_ptr<const Kyv_MorphoBokeh_config_t> config, Kyv_algorithms_e id,
                                           const char* name)
    : KyvAlgConfigBase(owner, id, name, kMorphoBokehVersion),
      mStatusName("MorphoBokehCapture"),
      mConfig(std::move(config)),
      mEngineBlock(std::make_unique<EngineBlock>()) {}

KyvMorphoBokehConfig::~KyvMorphoBokehConfig() {
    // finalize waits for a refine in flight, whose callback takes only
    // mRefineLock: holding mVendorLock here cannot block it.
    std::lock_guard<std::mutex> guard(mVendorLock);
    // Only an engine that initialize() accepted is finalized.
    if (mInitDone.load() && mEngineReady && mTable != nullptr) mTable->finalize(&mEngineBlock->engine);
    mEngineReady = false;
    // Released after finalize, because the engine was given this memory to work in.
    mWorkBuffer.clear();
}

void KyvMorphoBokehConfig::setFunctionTableForTesting(const MorphoBokehFunctionTable* table) {
    // Keeps table() from loading the library even when the given table is null, so a missing
    // library can be tested too.
    mTableGiven = true;
    mTable = table;
}

// Loads the table on first use and keeps it; while the lookup gives null, each call tries again.
const MorphoBokehFunctionTable* KyvMorphoBokehConfig::table() {
    if (mTable == nullptr && !mTableGiven) mTable = MorphoBokehLib::get();
    return mTable;
}

// Describes the frame by pointers into its own buffers, so the frame must outlive the image. A
// missing luma plane is a failure; a missing chroma plane only leaves the second plane empty.
bool KyvMorphoBokehConfig::toImage(const sp<KyvPixelFrameData>& frame, morpho_ImageDataEx& image) {
    image = morpho_ImageDataEx{};
    if (frame == nullptr || frame->checkAndMapBuffers() != 0) return false;
    const sp<KyvAdvBuffer> luma = frame->getLumaBuffer();
    const sp<KyvAdvBuffer> chroma = frame->getChromaBuffer();
    if (luma == nullptr || luma->getData() == nullptr) return false;
    int32_t w = 0, h = 0, lumaPitch = 0, chromaPitch = 0;
    luma->get2DParams(w, h, lumaPitch);
    image.width = frame->getWidth();
    image.height = frame->getHeight();
    image.plane[0] = luma->getData();
    // The buffer's own pitch comes first; a value of 0 or below gives way to the frame's stride.
    image.pitch[0] = lumaPitch > 0 ? lumaPitch : frame->getStride();
    if (chroma != nullptr && chroma->getData() != nullptr) {
        chroma->get2DParams(w, h, chromaPitch);
        image.plane[1] = chroma->getData();
        image.pitch[1] = chromaPitch > 0 ? chromaPitch : frame->getStride();
    }
    return true;
}

// Only closes the gate for render(). The engine itself waits for lateInit(), which needs the size
// and colour space of a real input frame.
int32_t KyvMorphoBokehConfig::init() {
    KYV_LOGAD(kDebugIndex, "%s: KyvMorphoBokeh", "init");
    mReadyToRender.store(false, std::memory_order_release);
    return KYV_OK;
}

int32_t KyvMorphoBokehConfig::getImageInfo(int32_t& width, int32_t& height, const char*& format) {
    // Cleared first, so the caller has defined values to log when there is no frame.
    width = 0;
    height = 0;
    format = nullptr;
    const FrameList inputs = getInputFrames();
    if (inputs.empty() || inputs.front() == nullptr) return kMorphoBokehStatusMissing;
    inputs.front()->checkAndMapBuffers();
    width = inputs.front()->getWidth();
    height = inputs.front()->getHeight();
    format = formatOf(inputs.front()->getColorSpace());
    return KYV_OK;
}

// Sets the engine up from the first input frame. prepare() must have checked the function table,
// the configuration and the input before, as the first two are used here without a test.
int32_t KyvMorphoBokehConfig::lateInit() {
    const MorphoBokehFunctionTable* t = table();
    EngineBlock& block = *mEngineBlock;
    mRefineStatus = 0;
    int32_t width = 0, height = 0;
    const char* format = nullptr;
    const int32_t info = getImageInfo(width, height, format);
    if (info != KYV_OK) {
        KYV_LOGE("%s, failed to get image size, ret=%d, width=%d, height=%d, format=%s", "lateInit", info, width,
                 height, "(null)");
    }
    KYV_LOGAD(kDebugIndex, "%s, morpho init preview size %d x %d, %s", "lateInit", width, height,
              format != nullptr ? format : "(null)");
    morpho_DefocusFaceDnn_InitParam& p = block.initParams;
    // Starts from a fresh record, so the fields not set below, such as those of the external
    // model, carry nothing over.
    p = morpho_DefocusFaceDnn_InitParam{};
    p.input_width = width;
    p.input_height = height;
    int32_t rotation = 0;
    const int32_t orientationStatus = getOrientation(rotation);
    if (orientationStatus != KYV_OK) {
        KYV_LOGE("%s: KyvMorphoBokeh, read alg orientation failed", "lateInit");
        return orientationStatus;
    }
    p.image_rotation = rotation;
    p.mask_mode = mConfig->maskMode;
    p.refine_mode = mConfig->refineMode;
    p.blur_mode = mConfig->blurMode;
    p.p_format = format;
    p.use_async = 1;
    p.refine_callback = &KyvMorphoBokehConfig::refineCompleteCallback;
    // Comes back as the user argument of refineCompleteCallback(), so this object must stay alive
    // until finalize has ended the last refine.
    p.p_refine_callback_user_data = this;
    p.gain_up = 0;
    p.num_thread = mConfig->threadCount;
    KYV_LOGAD(kDebugIndex, "mKyvConfig->getOrientation()=%d", rotation);
    KYV_LOGAD(kDebugIndex, "initParam: %s", initParamToString(p).c_str());

    std::lock_guard<std::mutex> guard(mVendorLock);
    const int32_t size = t->getBufferSize(&p);
    // A negative size is the vendor's error code.
    if (size < 0) {
        mHealthy.store(false);
        KYV_LOGE("%s: failed to get buffer size, err=0x%x", "lateInit", static_cast<uint32_t>(size));
        return KYV_FAILED;
    }
    // A buffer of the right size is kept. Otherwise the old one is let go before the new one is
    // made, so this object does not hold both at once.
    if (mWorkBuffer == nullptr || size != mWorkSize) {
        mWorkBuffer.clear();
        mWorkBuffer = sp<KyvAdvBuffer>::make(KYV_BUFFER_TYPE_SCRATCH, static_cast<size_t>(size));
    }
    mWorkSize = size;
    if (mWorkBuffer->getData() == nullptr) {
        // Without working memory the engine is not set up at all.
        mWorkBuffer.clear();
        mHealthy.store(false);
        KYV_LOGE("%s: failed to allocate memory of size=%d", "lateInit", size);
        return KYV_NO_MEMORY;
    }
    const int32_t ret = t->initialize(&block.engine, mWorkBuffer->getData(), size, &p);
    if (ret != 0) {
        // No later call reaches an engine the vendor did not set up.
        mHealthy.store(false);
        KYV_LOGE("%s, morpho init ret=%x", "lateInit", static_cast<uint32_t>(ret));
        // Not reported as an error here: mEngineReady is not set, so prepare() uses an error state
        // in place of the rotation and clears mHealthy again.
        return KYV_OK;
    }
    // Set before the coarse level, so the destructor finalizes the engine even if that setting
    // fails.
    mEngineReady = true;
    const int32_t coarse = t->setCoarseBokehLevel(&block.engine, mConfig->coarseBokehLevel);
    if (coarse != 0) {
        mHealthy.store(false);
        KYV_LOGE("%s, morpho set setCoarseBokehLevel ret=%x", "lateInit", static_cast<uint32_t>(coarse));
        return KYV_FAILED;
    }
    return KYV_OK;
}

int32_t KyvMorphoBokehConfig::prepare() {
    mHealthy.store(true);
    KYV_LOGAD(kDebugIndex, "%s: KyvMorphoBokeh", "prepare");
    const MorphoBokehFunctionTable* t = table();
    if (t == nullptr) {
        KYV_LOGE("%s: morpho defocus library failed to dlopen.  KyvMorphoBokeh is unusable.", "prepare");
        mHealthy.store(false);
        return KYV_LIBRARY_MISSING;
    }
    if (mConfig == nullptr) {
        KYV_LOGE("%s: KyvMorphoBokeh, no configuration", "prepare");
        mHealthy.store(false);
        return kMorphoBokehStatusMissing;
    }
    const int32_t fetched = fetchInputImage();
    mLastResult.store(fetched);
    if (fetched != KYV_OK || getInputFrames().empty()) {
        mHealthy.store(false);
        // Where input may be missing, repeats are muted: once mWaitingForInput is set, nothing
        // more is logged until an input has arrived.
        if (!inputMayBeMissing() || !mWaitingForInput) {
            KYV_LOGE("%s: KyvMorphoBokeh, no input frames, err=%d", "prepare", fetched);
        }
        mWaitingForInput = true;
        return fetched;
    }
    mWaitingForInput = false;
    if (!mInitDone.load()) {
        // Set before the attempt, so set-up is tried once per object. After a failure later runs
        // skip it, and mEngineReady decides whether the engine may be called.
        mInitDone.store(true, std::memory_order_release);
        const int32_t ret = lateInit();
        mLastResult.store(ret);
        if (ret != KYV_OK) {
            mHealthy.store(false);
            KYV_LOGE("%s: KyvMorphoBokeh, init2 failed, ret=%d", "prepare", ret);
            return ret;
        }
    }
    int32_t current = 0;
    int32_t vendor = 0;
    {
        std::lock_guard<std::mutex> guard(mVendorLock);
        // An engine that was not set up is treated like a vendor error and takes the failure path
        // below.
        vendor = mEngineReady ? t->getRotation(&mEngineBlock->engine, &current) : MORPHO_DEFOCUS_ERROR_STATE;
    }
    mLastVendorResult.store(vendor);
    if (vendor != 0) {
        mHealthy.store(false);
        KYV_LOGE("%s: KyvMorphoBokeh, read alg orientation failed", "prepare");
        return KYV_OK;
    }
    int32_t wanted = 0;
    const int32_t status = getOrientation(wanted);
    mLastResult.store(status);
    mFramesUsed.store(1);
    mFramesGiven.store(1);
    if (status != KYV_OK) {
        KYV_LOGE("%s: KyvMorphoBokeh, read alg orientation failed", "prepare");
        return status;
    }
    // The vendor is called only for a change: with 90 set and 90 wanted the run ends here, with 90
    // set and 270 wanted it goes on.
    if (wanted == current) return KYV_OK;
    {
        std::lock_guard<std::mutex> guard(mVendorLock);
        vendor = t->setRotation(&mEngineBlock->engine, wanted);
    }
    mLastVendorResult.store(vendor);
    if (vendor != 0) {
        mHealthy.store(false);
        KYV_LOGE("%s: KyvMorphoBokeh, set alg orientation failed", "prepare");
    }
    return KYV_OK;
}

int32_t KyvMorphoBokehConfig::process() {
    const FrameList inputs = getInputFrames();
    KYV_LOGAD(kDebugIndex, "%s: KyvMorphoBokeh,mFrames.size()=%zu", "process", inputs.size());
    const MorphoBokehFunctionTable* t = table();
    if (inputs.empty() || inputs.front() == nullptr || !mInitDone.load() || t == nullptr) {
        KYV_LOGE("%s: KyvMorphoBokeh, error, no frames", "process");
        mHealthy.store(false);
        return kMorphoBokehStatusMissing;
    }
    morpho_ImageDataEx image;
    if (!toImage(inputs.front(), image)) {
        KYV_LOGE("%s: KyvMorphoBokeh, error, no frames", "process");
        mHealthy.store(false);
        return kMorphoBokehStatusMissing;
    }
    int32_t ret = 0;
    {
        std::lock_guard<std::mutex> guard(mVendorLock);
        {
            std::lock_guard<std::mutex> refine(mRefineLock);
            // Cleared before refine() starts, since the callback may come before refine() returns;
            // clearing it afterwards would lose that signal and the wait would run to its
            // deadline. The inner scope ends first because the callback needs mRefineLock itself.
            mRefineCompleted = false;
        }
        ret = mEngineReady ? t->refine(&mEngineBlock->engine, &image, &mRefineStatus) : MORPHO_DEFOCUS_ERROR_STATE;
    }
    bool timedOut = false;
    if (ret == 0) {
        // An accepted refine ends with the callback; wait for it, but not
        // for ever: an engine that never calls back fails the run.
        KyvClock& clock = currentClock();
        // Wakes the wait when the clock reports a change of time, so the loop compares its
        // deadline with the new time.
        const int listener = clock.addTimeListener([this] {
            std::lock_guard<std::mutex> refine(mRefineLock);
            mRefineCv.notify_all();
        });
        {
            std::unique_lock<std::mutex> refine(mRefineLock);
            // One fixed end time, so early wake-ups do not prolong the wait.
            const nsecs_t deadline = clock.now(SYSTEM_TIME_MONOTONIC) + kRefineTimeoutNs;
            // The flag is tested before the time, so a refine that has completed counts even if
            // the deadline has passed meanwhile.
            while (!mRefineCompleted) {
                if (clock.now(SYSTEM_TIME_MONOTONIC) >= deadline) {
                    timedOut = true;
                    break;
                }
                clock.waitUntil(mRefineCv, refine, deadline);
            }
        }
        // Removed after mRefineLock has been released, because the listener takes that lock.
        clock.removeTimeListener(listener);
    }
    mNotReadyLogged.store(false, std::memory_order_relaxed);
    // Opened whatever the refine gave, so render() can still deliver a picture: blurred if the
    // engine accepts, a copy of the input if it refuses. The release store pairs with the acquire
    // load in render().
    mReadyToRender.store(true, std::memory_order_release);
    mLastVendorResult.store(ret);
    if (timedOut) {
        mHealthy.store(false);
        KYV_LOGE("%s, morpho refine gave no result within %" PRId64 " ms", "process", kRefineTimeoutNs / 1000000);
        return KYV_FAILED;
    }
    if (ret != 0) {
        mHealthy.store(false);
        KYV_LOGE("%s, morpho refine error ret=%d", "process", ret);
        return KYV_FAILED;
    }
    return KYV_OK;
}

// Any callback ends the wait, whatever status it brings. It must not take mVendorLock, which the
// thread that started the refine may still hold.
void KyvMorphoBokehConfig::signalRefineCompleted(int32_t /*status*/) {
    std::lock_guard<std::mutex> refine(mRefineLock);
    mRefineCompleted = true;
    mRefineCv.notify_all();
}

// Static, so it fits the vendor's function pointer; the user pointer set in lateInit() leads back
// to the object.
void KyvMorphoBokehConfig::refineCompleteCallback(void* user, int32_t status) {
    if (user != nullptr) static_cast<KyvMorphoBokehConfig*>(user)->signalRefineCompleted(status);
}

int32_t KyvMorphoBokehConfig::render(const sp<KyvPixelFrameData>& in, const sp<KyvPixelFrameData>& out) {
    const bool initDone = mInitDone.load(std::memory_order_acquire);
    const bool ready = mReadyToRender.load(std::memory_order_acquire);
    if (!initDone || !ready) {
        // exchange() returns the earlier value, so the first refused call logs and the following
        // ones return quietly until process() clears the flag.
        if (mNotReadyLogged.exchange(true)) return kMorphoBokehStatusMissing;
        KYV_LOGW("%s, not ready to render, mInitDone=%d, mReadyToRender=%d", "render", initDone ? 1 : 0,
                 ready ? 1 : 0);
        return kMorphoBokehStatusMissing;
    }
    morpho_ImageDataEx input, output;
    if (!toImage(in, input) || !toImage(out, output)) {
        KYV_LOGE("%s, no frames", "render");
        return kMorphoBokehStatusMissing;
    }
    const MorphoBokehFunctionTable* t = table();
    int32_t ret = MORPHO_DEFOCUS_ERROR_STATE;
    {
        std::lock_guard<std::mutex> guard(mVendorLock);
        if (mEngineReady && t != nullptr) {
            // The blur level is read at each call, so a new level applies to the next render
            // without another set-up.
            ret = t->render(&mEngineBlock->engine, &output, &input, mConfig->blurLevel.load());
        }
    }
    mLastVendorResult.store(ret);
    KYV_LOGAD(kDebugIndex, "%s, morpho render ret=%d", "render", ret);
    // A refused render is no failure of the capture: the output is never
    // left unwritten, the picture goes on unblurred.
    if (ret != 0 && out->copyBuffers(in) != 0) KYV_LOGE("%s, failed to copy the input", "render");
    return KYV_OK;
}

sp<KyvPixelFrameData> KyvMorphoBokehConfig::getDepthMap() {
    const MorphoBokehFunctionTable* t = table();
    int32_t width = 0, height = 0;
    int32_t ret = MORPHO_DEFOCUS_ERROR_STATE;
    {
        std::lock_guard<std::mutex> guard(mVendorLock);
        if (mEngineReady && t != nullptr) ret = t->getDepthMapSize(&mEngineBlock->engine, &width, &height);
    }
    if (ret != 0) {
        KYV_LOGE("%s failed to get depth map size, ret=%d", "getDepthMap", ret);
        return nullptr;
    }
    // Rounds the width up to a multiple of 16: 321 gives 336 / 16 = 21 and a stride of 336, while
    // 320 stays 320.
    const int32_t stride = (width + 15) / 16 * 16;
    sp<KyvPixelFrameData> depth = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, kDepthFrameType,
                                                                    kDepthColorSpace, 0, width, height, stride);
    morpho_ImageDataEx image;
    if (depth == nullptr || !toImage(depth, image)) {
        KYV_LOGE("%s failed to get depth map, ret=%d", "getDepthMap", KYV_NO_MEMORY);
        return nullptr;
    }
    double nearDistance = 0.0, farDistance = 0.0;
    {
        std::lock_guard<std::mutex> guard(mVendorLock);
        // The lock was free while the frame was created, so mEngineReady is tested again. The
        // table needs no second test, since the size call has already gone through it.
        ret = mEngineReady ? t->getDepthMapImage(&mEngineBlock->engine, &image, &nearDistance, &farDistance, 0)
                           : MORPHO_DEFOCUS_ERROR_STATE;
    }
    if (ret != 0) {
        KYV_LOGE("%s failed to get depth map, ret=%d", "getDepthMap", ret);
        return nullptr;
    }
    KYV_LOGAD(kDebugIndex, "%s, morpho depth ret=%x, near=%f, far=%f, depthmap w=%d h=%d, s=%d", "getDepthMap", 0,
              nearDistance, farDistance, width, height, stride);
    return depth;
}

int32_t KyvMorphoBokehConfig::processDoSnapshot(const Kyv_eventStamp_t&) { return KYV_NOT_READY; }

int32_t KyvMorphoBokehConfig::processCancelSnapshot(const Kyv_eventStamp_t&) { return KYV_NOT_READY; }

// Reads the stored results without mVendorLock, so a status query does not wait for a vendor call
// in progress. algStatus is fixed at 0; the outcome of a run is in the vendor result and the
// failed field.
int32_t KyvMorphoBokehConfig::getAlgStatusMeta(Kyv_AlgStatusMeta_t& meta) {
    meta.statusName = mStatusName;
    meta.algStatus = 0;
    meta.lastVendorResult = mLastVendorResult.load();
    meta.failed = mLastResult.load();
    meta.inputFramesGiven = mFramesUsed.load();
    meta.inputFramesRequired = mFramesGiven.load();
    return 1;  // filled
}

const char* KyvMorphoBokehConfig::translateAlgSpecificError(uint32_t code) {
    return morphoResultText(code);
}

}  // namespace kyv
