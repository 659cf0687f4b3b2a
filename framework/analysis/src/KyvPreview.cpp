// KyvPreview: channel set-up, frame arrival and display, the preview adapter chain, the refocus point and the captures' queries.
#include "KyvPreview.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "KyvAlgArcsoftBeautyConfig.h"
#include "KyvAlgBSRTBokehConfig.h"
#include "KyvAlgRTBokehConfig.h"
#include "KyvAlgRefocusPreviewConfig.h"
#include "KyvAlgConfigBase.h"
#include "KyvAlgFotonationBeautyConfig.h"
#include "KyvAlgRelightingPreviewConfig.h"
#include "KyvAlgSelectiveColorConfig.h"
#include "KyvMorphoBokehRenderConfig.h"
#include "KyvConfig.h"
#include "KyvEngine.h"
#include "KyvFGAnalysisThread.h"
#include "KyvFgAnalysis.h"
#include "KyvFramePool.h"
#include "KyvFrameData.h"
#include "KyvFrameDataCreate.h"
#include "KyvFrameHist.h"
#include "KyvFrameQueue.h"
#include "KyvPreviewHandlerThread.h"
#include "KyvRingBufferThread.h"
#include "KyvSaturatedMath.h"
#include "KyvStatus.h"
#include "KyvTouchROIQueue.h"
#include "KyvUtils.h"
#include "Kyv_PreviewQueue_config_t.h"

// Takes camera buffers from the preview channels, runs the enabled adapters over them and decides
// what the viewfinder shows. With the queue on, an arriving buffer is copied, offered to the ring,
// enqueued and posted to the preview thread with a new render frame, and an earlier processed
// frame is copied back into the application's buffer. With the queue off, the chain runs inside
// the arrival call, directly on that buffer. mLock serialises arrivals, mMadeLock guards the
// downscales kept for the analysis, and channel settings are atomics. Adapters are built once and
// relinked for each run.
#define LOG_TAG "KyvPreview"
#include "KyvLog.h"

namespace kyv {

namespace {
constexpr uint32_t kPreviewProcessed = 0x1;  // processed-event bit a wrapper sets on the frame it wrote

// A row's adapter, owned by the pipeline, over the configuration as the
// record type the adapter takes; a record of another type makes none.
template <typename Adapter, typename Record>
sp<KyvAlgConfigBase> makeAdapter(KyvPreview* preview, const std::shared_ptr<const KyvAlgParametersBase>& config) {
    // The algorithm id picked the row, but the record's real type is checked here before the
    // adapter gets it. The error branch reads config, so it must not be null; getAlgConfig()
    // checks that beforehand.
    std::shared_ptr<const Record> record = std::dynamic_pointer_cast<const Record>(config);
    if (record == nullptr) {
        KYV_LOGE("%s: configuration of 0x%x is not the adapter's record", "getAlgConfig",
                 static_cast<unsigned>(config->algorithmId));
        return nullptr;
    }
    return sp<Adapter>::make(KyvPreviewOwner{preview}, std::move(record));
}

// The factory's rows, filled at first use; guarded by factoryLock().
std::map<Kyv_algorithms_e, KyvPreview::AdapterMaker>& factoryRows() {
    // The map is not const because replaceAdapterMaker() swaps its entries. An id without a row
    // here stays unsupported, as that method refuses to add one.
    static std::map<Kyv_algorithms_e, KyvPreview::AdapterMaker> sRows = {
            {KYV_ALGO_BEAUTY_ARCSOFT_PREVIEW, &makeAdapter<KyvAlgArcsoftBeautyConfig, Kyv_BeautyShotConfig_Vndr3_t>},
            {KYV_ALGO_BEAUTY_FOTONATION_PREVIEW, &makeAdapter<KyvAlgFotonationBeautyConfig, Kyv_FNBeautyShotConfig_t>},
            {KYV_ALGO_SELECTIVE_COLOR_PREVIEW, &makeAdapter<KyvAlgSelectiveColorConfig, Kyv_SelectiveColor_Config_t>},
            {KYV_ALGO_RT_BOKEH, &makeAdapter<KyvAlgRTBokehConfig, Kyv_RtBokeh_Config_t>},
            {KYV_ALGO_ARCSOFT_REFOCUS_PREVIEW, &makeAdapter<KyvAlgRefocusPreviewConfig, Kyv_RefocusPreview_Config_t>},
            {KYV_ALGO_RT_BOKEH_BS, &makeAdapter<KyvAlgBSRTBokehConfig, Kyv_RtBokeh_BS_Config_t>},
            {KYV_ALGO_RELIGHTING_PREVIEW, &makeAdapter<KyvAlgRelightingPreviewConfig, Kyv_Relighting_Config_t>},
            {KYV_ALGO_MORPHO_BOKEH_PREVIEW, &makeAdapter<KyvMorphoBokehRenderConfig, Kyv_MorphoBokeh_config_t>},
    };
    return sRows;
}

std::mutex& factoryLock() {
    // A local static is initialised at first use, so the lock is ready even when it is needed
    // during the start-up of other static objects.
    static std::mutex sLock;
    return sLock;
}

// Copies rows of the smaller of two plane geometries.
void copyPlane(const uint8_t* src, int32_t srcStride, int32_t srcRowBytes, int32_t srcRows, uint8_t* dst,
               int32_t dstStride, int32_t dstRowBytes, int32_t dstRows) {
    if (src == nullptr || dst == nullptr || src == dst) return;
    // Differing sizes crop, they do not scale: a source of 1920 bytes by 1080 rows copied into
    // 1280 by 720 gives the first 1280 bytes of the first 720 rows.
    const int32_t rowBytes = std::min(srcRowBytes, dstRowBytes);
    const int32_t rows = std::min(srcRows, dstRows);
    if (rowBytes <= 0 || rows <= 0) return;
    for (int32_t row = 0; row < rows; ++row) {
        // The row is widened before the multiplication, so the offset into a large plane is not
        // computed in 32 bits.
        std::memcpy(dst + static_cast<size_t>(row) * dstStride, src + static_cast<size_t>(row) * srcStride,
                    static_cast<size_t>(rowBytes));
    }
}

// After an adapter failed, its output frame holds what it had before, or a
// part of what the adapter wrote: the next adapter in the chain would take
// that as its input. Hands its input on in its place, so that the next
// adapter works on the last frame a step completed. False when the adapter
// has an output frame the input cannot be copied into.
bool passLastGoodFrameOn(const sp<KyvAlgConfigBase>& adapter, const KyvAlgConfigBase::FrameList& inputs) {
    const KyvAlgConfigBase::FrameList outputs = adapter->getOutputFrames();
    if (outputs.empty() || outputs.front() == nullptr) return true;  // the next adapter has no input either
    return !inputs.empty() && inputs.front() != nullptr && outputs.front()->copyBuffers(inputs.front()) == 0;
}

}  // namespace

// ---------------------------------------------------------------- construction

KyvPreview::KyvPreview(KyvEngine* engine, KyvPreviewHandlerThread* thread) : mEngine(engine), mThread(thread) {
    mFrameDataCreate = sp<KyvFrameDataCreate>::make(static_cast<KyvFrameDataEngineIntf*>(engine));
    const std::shared_ptr<KyvConfig> config = engine != nullptr ? engine->getConfig() : nullptr;
    // Without a configuration the object stays usable but idle: no queue, no adapters, and a null
    // mPreviewQueueCfg that handlePreviewFrameDisplay() reports.
    if (config == nullptr) return;
    mPreviewQueueCfg = config->getPreviewQueueConfig();
    if (mPreviewQueueCfg != nullptr && mPreviewQueueCfg->enable) {
        mFrameQueue = std::make_unique<KyvFrameQueue>(engine, thread, mPreviewQueueCfg->size);
    }
    std::vector<std::shared_ptr<const KyvAlgParametersBase>> configs;
    config->getPreviewProcessParameters(configs, true);
    // The order of the configurations becomes the order of the chain. Whether a stage is enabled
    // is not asked here but for each frame, so it can be switched without building the adapters
    // again. A record that yields no adapter is left out.
    for (const auto& record : configs) {
        if (sp<KyvAlgConfigBase> adapter = getAlgConfig(record)) mAdapters.push_back({record, adapter});
    }
}

KyvPreview::~KyvPreview() {
    mFrameQueue.reset();
    // Walks mAdapters to unlink the neighbours and release their frames, so it has to come before
    // the list is emptied.
    clearAlgorithms();
    mAdapters.clear();
    mFrameDataCreate.clear();
}

sp<KyvAlgConfigBase> KyvPreview::getAlgConfig(const std::shared_ptr<const KyvAlgParametersBase>& config) {
    if (config == nullptr) return nullptr;
    // Only the pointer is fetched under the factory lock. The maker is called after the lock is
    // released, so that building an adapter does not hold up other users of the table.
    AdapterMaker maker = nullptr;
    {
        std::lock_guard<std::mutex> lock(factoryLock());
        auto it = factoryRows().find(config->algorithmId);
        if (it != factoryRows().end()) maker = it->second;
    }
    if (maker == nullptr) {
        KYV_LOGE("%s: Unsupport Algorithm Configuration (0x%x)", __func__,
                 static_cast<unsigned>(config->algorithmId));
        return nullptr;
    }
    return maker(this, config);
}

// Hands back the maker it displaced, so that the caller can put it back later, or null for an
// unknown id. Adapters that already exist are not affected. A null maker makes getAlgConfig()
// treat the id as unsupported until it is replaced again.
KyvPreview::AdapterMaker KyvPreview::replaceAdapterMaker(Kyv_algorithms_e id, AdapterMaker maker) {
    std::lock_guard<std::mutex> lock(factoryLock());
    auto it = factoryRows().find(id);
    if (it == factoryRows().end()) return nullptr;
    std::swap(it->second, maker);
    return maker;
}

bool KyvPreview::queueOn() const {
    return mPreviewQueueCfg != nullptr && mPreviewQueueCfg->enable && mFrameQueue != nullptr;
}

// ---------------------------------------------------------------- channels

void KyvPreview::passRequiredMaskToQueue() {
    if (mFrameQueue != nullptr) mFrameQueue->setRequiredFramesBF(mRequiredFrameTypes.load());
}

void KyvPreview::addRequiredFrameTypes(uint32_t bits) {
    // Changes just the given bits in one atomic step, so the bits of the other channel survive
    // when both are set up at once. The queue is then given the mask as it stands.
    mRequiredFrameTypes.fetch_or(bits);
    passRequiredMaskToQueue();
}

void KyvPreview::removeRequiredFrameTypes(uint32_t bits) {
    mRequiredFrameTypes.fetch_and(~bits);
    passRequiredMaskToQueue();
}

int32_t KyvPreview::initPreviewChannel(int32_t type, int32_t format, int32_t width, int32_t height, bool display) {
    if (!isValidType(type)) {
        KYV_LOGE("%s: Invalid type 0x%x", __func__, static_cast<unsigned>(type));
        return kChannelError;
    }
    // The channel type has two uses: less one it is the index of the slot, and as it is it forms
    // the channel's bit in the required mask.
    Channel& channel = mChannels[type - 1];
    channel.type.store(type);
    channel.format.store(format);
    channel.width.store(width);
    channel.height.store(height);
    // Set after the type, format and size, so that a slot seen as enabled already has its
    // geometry. deinitPreviewChannel() goes the other way and clears this flag first.
    channel.enabled.store(true);
    if (display) setDisplayFrameType(type);
    addRequiredFrameTypes(static_cast<uint32_t>(type));
    // These hold the size of the channel set up last. handleRefFocus() divides by it to turn a
    // face centre into a fraction of the preview.
    mPreviewWidth.store(width);
    mPreviewHeight.store(height);
    mPreviewFormat.store(format);
    if (mEngine == nullptr) {
        KYV_LOGE("%s: Kyv Engine is null", __func__);
        return kChannelError;
    }
    const std::shared_ptr<KyvConfig> config = mEngine->getConfig();
    if (config == nullptr) {
        KYV_LOGE("%s: Kyv Config is null", __func__);
        return kChannelError;
    }
    config->setRTBokehPreviewParams(width, height);
    return KYV_OK;
}

int32_t KyvPreview::deinitPreviewChannel(int32_t type) {
    if (!isValidType(type)) {
        KYV_LOGE("%s: Invalid type 0x%x", __func__, static_cast<unsigned>(type));
        return kChannelError;
    }
    Channel& channel = mChannels[type - 1];
    channel.enabled.store(false);
    channel.type.store(0);
    channel.format.store(-1);
    channel.width.store(-1);
    channel.height.store(-1);
    // The bit goes before the test below, which looks at the channels that remain, and before the
    // queue is reset, so that the queue starts again with the reduced mask.
    removeRequiredFrameTypes(static_cast<uint32_t>(type));
    if (type == KYV_PREVIEW_CHANNEL_1 || mRequiredFrameTypes.load() == KYV_PREVIEW_CHANNEL_2) {
        mFrameDataCreate->flushPreview();
    }
    if (mFrameQueue != nullptr) mFrameQueue->reset();
    return KYV_OK;
}

// ---------------------------------------------------------------- frames

sp<KyvPixelFrameData> KyvPreview::wrapBuffer(const sp<Kyv_preview_bufferinfo_t>& buffer, KyvBufferType_e type,
                                             float zoomRatio) {
    // A null buffer gives a null frame, which the callers report as a failed allocation. With the
    // external type the frame lies over the application's own memory, so its pixels last only
    // until that buffer is written again.
    if (buffer == nullptr) return nullptr;
    sp<KyvPixelFrameData> frame = KyvPixelFrameData::createInternalFromExternal(
            type, buffer->frameType, buffer->colorSpace, 0, buffer->luma.data, buffer->chroma.data,
            buffer->luma.width, buffer->luma.height, buffer->luma.stride, buffer->timestamp, buffer);
    if (frame == nullptr) return nullptr;
    frame->setZoomRatio(zoomRatio);
    frame->setCropRegion(buffer->crop);
    frame->setCropSet(true);
    return frame;
}

// Allocates a heap frame with the source's geometry and timestamp but not its pixels; whoever
// asked for it has to fill it. copyFrame() does so and carries the metadata over as well.
sp<KyvPixelFrameData> KyvPreview::makeInternalFrame(const sp<KyvPixelFrameData>& source) {
    if (source == nullptr) return nullptr;
    sp<KyvPixelFrameData> frame = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, source->get2DParams());
    if (frame != nullptr) frame->setTimestamp(source->getTimestamp());
    return frame;
}

sp<KyvPixelFrameData> KyvPreview::copyFrame(const sp<KyvPixelFrameData>& source) {
    sp<KyvPixelFrameData> copy = makeInternalFrame(source);
    if (copy == nullptr || copy->copyBuffers(source) != 0) return nullptr;
    copy->transferMetaData(source);
    return copy;
}

// Asks, for each queued frame, whether making downscales along with the copy is worth it. The
// answer is None when nobody would collect them: no engine, a preview thread that is not running,
// or no analysis.
KyvPreview::AnalysisDownscales KyvPreview::analysisTakesDownscales() const {
    if (mEngine == nullptr || mThread == nullptr || mThread->getState() != KyvPreviewHandlerThread::kStateRunning) {
        return AnalysisDownscales::None;
    }
    // A chain of preview adapters works on the queued copy: the analysis
    // then sees what the chain left.
    for (const Stage& stage : mAdapters) {
        if (isConfigEnable(stage.config)) return AnalysisDownscales::None;
    }
    const sp<KyvFGAnalysisThread> thread = mEngine->getFGAnalysisThread();
    const sp<KyvFgAnalysis> analysis = thread != nullptr ? thread->getAnalysis() : nullptr;
    if (analysis == nullptr) return AnalysisDownscales::None;
    switch (analysis->downscalesTaken()) {
        case KyvFgAnalysis::Downscales::None: return AnalysisDownscales::None;
        case KyvFgAnalysis::Downscales::Once: return AnalysisDownscales::Once;
        // An answer other than None or Once counts as wanting both sizes.
        default: return AnalysisDownscales::OnceAndHalf;
    }
}

// Makes the queue's copy of a camera frame and, if the analysis wants them, its smaller versions
// in the same pass. These are remembered in mMade together with the copy, where
// takeAnalysisDownscale() finds them. The return value is the full-size copy, or null when even a
// plain copy fails.
sp<KyvPixelFrameData> KyvPreview::copyFrameForQueue(const sp<KyvPixelFrameData>& source) {
    // Frames leaving the list are released after its lock.
    MadeDownscale dropped[kMadeDownscales];
    const AnalysisDownscales taken = analysisTakesDownscales();
    if (taken == AnalysisDownscales::None) {
        {
            // Nobody is going to collect downscales now, so the remembered ones are let go instead
            // of holding on to their frames.
            std::lock_guard<std::mutex> lock(mMadeLock);
            for (size_t i = 0; i < kMadeDownscales; ++i) std::swap(dropped[i], mMade[i]);
        }
        return copyFrame(source);
    }
    sp<KyvPixelFrameData> copy = makeInternalFrame(source);
    if (copy == nullptr) return nullptr;
    copy->transferMetaData(source);
    sp<KyvPixelFrameData> downscaled;
    sp<KyvPixelFrameData> half;
    const bool wantHalf = taken == AnalysisDownscales::OnceAndHalf;
    sp<KyvPixelFrameData> reusable = framepool::reusableFrame(mDownscalePool);
    sp<KyvPixelFrameData> reusableHalf = wantHalf ? framepool::reusableFrame(mHalfPool) : nullptr;
    const int32_t status = KyvUtils::copyAndDownscaleImage(copy, source, downscaled, source->getFrameNumber(),
                                                           reusable, wantHalf ? &half : nullptr, reusableHalf);
    reusable = nullptr;
    reusableHalf = nullptr;
    // When the combined step fails, a plain copy is tried, so the preview goes on. Nothing is
    // remembered for this frame, and a later takeAnalysisDownscale() for it returns null.
    if (status != KYV_OK) return copy->copyBuffers(source) == 0 ? copy : nullptr;
    framepool::poolFrame(mDownscalePool, downscaled, kMadeDownscales * 2);
    framepool::poolFrame(mHalfPool, half, kPooledHalves);
    std::lock_guard<std::mutex> lock(mMadeLock);
    // mMade is used as a ring: the slot written longest ago is emptied and reused. The growing
    // sequence number records the age of an entry, which its place in the ring does not show.
    std::swap(dropped[0], mMade[mNextMade]);
    mMade[mNextMade] = MadeDownscale{copy, std::move(downscaled), std::move(half), ++mMadeCount};
    mNextMade = (mNextMade + 1) % kMadeDownscales;
    return copy;
}

// Finds the entry by the identity of the preview frame, not by its timestamp, and moves the
// downscales out, so a second request for the same frame returns null. It takes mMadeLock and not
// mLock, and so does not wait for a whole frame arrival to finish.
sp<KyvPixelFrameData> KyvPreview::takeAnalysisDownscale(const sp<KyvPixelFrameData>& preview,
                                                        sp<KyvPixelFrameData>* half) {
    if (half != nullptr) *half = nullptr;
    if (preview == nullptr) return nullptr;
    MadeDownscale dropped[kMadeDownscales];  // released after the lock
    std::lock_guard<std::mutex> lock(mMadeLock);
    sp<KyvPixelFrameData> downscaled;
    uint64_t sequence = 0;
    for (MadeDownscale& made : mMade) {
        if (made.preview == nullptr || made.preview != preview) continue;
        downscaled = std::move(made.downscaled);
        if (half != nullptr) *half = std::move(made.half);
        sequence = made.sequence;
        made = MadeDownscale{};
    }
    if (downscaled == nullptr) return nullptr;
    // Entries made before the one just taken are given up as well, since the analysis has moved
    // past them. With sequences 5, 6 and 7 in the slots, taking 6 also empties 5 and leaves 7.
    for (size_t i = 0; i < kMadeDownscales; ++i) {
        if (mMade[i].preview != nullptr && mMade[i].sequence < sequence) std::swap(dropped[i], mMade[i]);
    }
    return downscaled;
}

void KyvPreview::copyToBuffer(const sp<KyvPixelFrameData>& frame, const sp<Kyv_preview_bufferinfo_t>& buffer) {
    // The planes have to be mapped before getData() can give their addresses. If that fails, the
    // application's buffer keeps the pixels it has.
    if (frame == nullptr || buffer == nullptr || frame->checkAndMapBuffers() != 0) return;
    const Kyv_buffer2DParams_t params = frame->get2DParams();
    const sp<KyvAdvBuffer> luma = frame->getLumaBuffer();
    const sp<KyvAdvBuffer> chroma = frame->getChromaBuffer();
    if (luma != nullptr) {
        copyPlane(luma->getData(), params.stride, params.width, params.height, buffer->luma.data,
                  buffer->luma.stride, buffer->luma.width, buffer->luma.height);
    }
    if (chroma != nullptr) {
        // The chroma plane holds two interleaved bytes for each 2x2 block of pixels, with odd
        // sizes rounded up. A frame of 641x481 has 321 pairs, that is 642 bytes in a row, and 241
        // rows.
        copyPlane(chroma->getData(), params.stride, (params.width + 1) / 2 * 2, (params.height + 1) / 2,
                  buffer->chroma.data, buffer->chroma.stride, buffer->chroma.width, buffer->chroma.height);
    }
}

int32_t KyvPreview::handlePreviewFrameAvailable(int32_t type, const sp<Kyv_preview_bufferinfo_t>& buffer,
                                                bool& display, float zoomRatio) {
    // Held for the whole arrival, so frames of both channels go through one at a time. With the
    // queue off this includes the run of the adapter chain.
    std::lock_guard<std::mutex> lock(mLock);
    KYV_LOGDD(KYV_LOGDD_PREVIEW, "%s: type = 0x%x", __func__, static_cast<unsigned>(type));
    if (buffer != nullptr) {
        KYV_LOGDD(KYV_LOGDD_PREVIEW, "%s: zoomRatio=%f crop(%d, %d, %d, %d)", __func__, static_cast<double>(zoomRatio),
                  buffer->crop.left, buffer->crop.top, buffer->crop.width, buffer->crop.height);
    }
    // A null buffer ends here as a null frame, which is why buffer can be dereferenced further
    // down without another test.
    sp<KyvPixelFrameData> frame = wrapBuffer(buffer, KYV_BUFFER_TYPE_EXTERNAL, zoomRatio);
    if (frame == nullptr) {
        KYV_LOGE("%s previewBuffer alloc failed", __func__);
        return KYV_ERR_NO_MEMORY;
    }
    if (queueOn()) {
        // The display step overwrites the application's buffer with an
        // older processed frame while this frame waits for, or goes through,
        // the chain on the preview thread and lies in the ring: they get a
        // copy of the camera's pixels.
        frame = copyFrameForQueue(frame);
        if (frame == nullptr) {
            KYV_LOGE("%s previewBuffer alloc failed", __func__);
            return KYV_ERR_NO_MEMORY;
        }
    }
    // Stays 0 when the ring cannot supply a value. The status of the two calls below is not looked
    // at, so a missing exposure does not keep the frame from being queued or shown.
    int64_t exposureOffset = 0;
    if (type == KYV_PREVIEW_CHANNEL_1) {
        HandlePreviewFrame(frame, exposureOffset);
    } else if (type == KYV_PREVIEW_CHANNEL_2) {
        // Channel 2 on its own takes the place of the main channel, and its frames go to the ring.
        // Beside channel 1 its frame is not posted, and just the cached exposure of its camera is
        // looked up.
        if (mRequiredFrameTypes.load() == KYV_PREVIEW_CHANNEL_2) {
            HandlePreviewFrame(frame, exposureOffset);
        } else {
            HandleGetCachedExposureTime(KYV_PREVIEW_CHANNEL_2, exposureOffset);
        }
    } else {
        KYV_LOGE("%s: Invalid channel type 0x%x", __func__, static_cast<unsigned>(type));
    }
    return handlePreviewFrameDisplay(buffer, frame, type, exposureOffset, display, buffer->crop, zoomRatio);
}

int32_t KyvPreview::HandlePreviewFrame(const sp<KyvPixelFrameData>& frame, int64_t& exposure) {
    const sp<KyvRingBufferThread> ring = mEngine != nullptr ? mEngine->getRingBufferThread() : nullptr;
    if (ring == nullptr) return KYV_ERR_DATA_MISSING;
    return ring->postOnPreviewFrameAvailable(frame, exposure);
}

int32_t KyvPreview::HandleGetCachedExposureTime(int32_t type, int64_t& exposure) {
    // Cleared first, so that the failing returns below leave 0 and not an old value.
    exposure = 0;
    if (mEngine == nullptr) return KYV_OK;
    const sp<KyvRingBufferThread> ring = mEngine->getRingBufferThread();
    const std::shared_ptr<KyvConfig> config = mEngine->getConfig();
    if (ring == nullptr || config == nullptr) return KYV_ERR_DATA_MISSING;
    std::string cameraId;
    if (type == KYV_PREVIEW_CHANNEL_2) {
        // Channel 2 carries the key stream when it is the sole required channel, and the alternate
        // stream when it runs beside another one.
        cameraId = mRequiredFrameTypes.load() == KYV_PREVIEW_CHANNEL_2 ? config->getKeyStream()
                                                                        : config->getAlternateStream();
    } else if (type == KYV_PREVIEW_CHANNEL_1) {
        cameraId = config->getKeyStream();
    } else {
        KYV_LOGE("%s: Invalid channel type 0x%x", __func__, static_cast<unsigned>(type));
        return KYV_ERR_INVALID;
    }
    return ring->getCachedExposureTime(cameraId, exposure);
}

int32_t KyvPreview::handlePreviewFrameDisplay(const sp<Kyv_preview_bufferinfo_t>& buffer,
                                              const sp<KyvPixelFrameData>& frame, int32_t type,
                                              int64_t exposureOffset, bool& display, const Kyv_Rect_t& /*crop*/,
                                              float zoomRatio) {
    // Without a queue configuration the step ends before display is written, so the caller's value
    // stands.
    if (mPreviewQueueCfg == nullptr) {
        KYV_LOGE("%s: Error mPreviewQueueCfg is nullptr", __func__);
        return KYV_OK;
    }
    display = true;
    if (queueOn()) {
        sp<KyvPixelFrameData> queued = frame;
        if (queued == nullptr) {
            queued = wrapBuffer(buffer, KYV_BUFFER_TYPE_HEAP, zoomRatio);
            if (queued == nullptr) {
                KYV_LOGE("%s frameBuffer alloc failed", __func__);
                return KYV_ERR_NO_MEMORY;
            }
        }
        // The frame is enqueued before sendFrameToProcess(), which picks up the queue's last node.
        // The display step follows for the display channel alone; on the other channel display
        // stays true and the buffer is left untouched.
        mFrameQueue->enqueueFrame(queued, type, exposureOffset);
        sendFrameToProcess();
        if (type == getDisplayFrameType()) display = sendFrameToDisplay(buffer, getDisplayFrameType());
        return KYV_OK;
    }
    if (buffer == nullptr) return KYV_OK;
    // The limit itself still counts as paused: with a pause until 1000, a frame stamped 1000 is
    // hidden and one stamped 1001 is shown. The chain below runs for a hidden frame too.
    if (buffer->timestamp <= mPauseUntilNs.load()) display = false;
    if (type == getDisplayFrameType()) {
        // The render frame is the application's own buffer: the chain writes
        // into it in place, so there is nothing to copy back.
        doAlgoProcess(frame, nullptr, frame);
    }
    handleRefFocus(buffer->timestamp);
    return KYV_OK;
}

void KyvPreview::sendFrameToProcess() {
    sp<KyvFrameQueueNode> node;
    if (mFrameQueue == nullptr || !mFrameQueue->getLastFrame(node, true)) return;
    if ((mRequiredFrameTypes.load() & KYV_PREVIEW_CHANNEL_1) == 0) {
        // Render frames are made for pairs holding channel 1 only; a node of
        // channel 2 alone is neither stamped nor posted.
        return;
    }
    const sp<KyvPixelFrameData> input = node->getFrame(KYV_PREVIEW_CHANNEL_1);
    const sp<KyvPixelFrameData> mono = node->getFrame(KYV_PREVIEW_CHANNEL_2);
    sp<KyvPixelFrameData> render;
    // The render frame takes its geometry from channel 1 if the pair has it, otherwise from
    // channel 2. It is an empty target for the chain, not a copy of the input.
    if (input != nullptr) {
        input->checkAndMapBuffers();
        render = makeInternalFrame(input);
    } else if (mono != nullptr) {
        mono->checkAndMapBuffers();
        render = makeInternalFrame(mono);
    }
    node->setRenderFrame(render);
    // Reads back what the node holds now, so the frame that is stamped and posted is the same one
    // sendFrameToDisplay() will later find in that node.
    render = node->getRenderFrame();
    if (render == nullptr) {
        KYV_LOGE("%s frameBuffer alloc failed", __func__);
        return;
    }
    // The id is the number of display passes made so far, not a count of the frames posted.
    // Several frames posted between two passes share it.
    render->setFrameId(mDisplayCounter.load());
    if (mThread != nullptr) mThread->postToPreviewThread_processPreviewFrame(input, mono, render);
}

// Copies the first processed frame over the application's buffer and returns whether the
// viewfinder should be updated. If the frame found lacks the processed bit, the buffer keeps the
// camera's own pixels and timestamp and can still be shown.
bool KyvPreview::sendFrameToDisplay(const sp<Kyv_preview_bufferinfo_t>& buffer, int32_t displayType) {
    int64_t shownTimestamp = buffer != nullptr ? buffer->timestamp : 0;
    bool shown = true;
    sp<KyvFrameQueueNode> node;
    if (mFrameQueue != nullptr && mFrameQueue->getFirstProcessedFrame(node)) {
        sp<KyvPixelFrameData> frame = node->getRenderFrame();
        if (frame == nullptr) {
            KYV_LOGDD(KYV_LOGDD_PREVIEW, "%s: Using display buffer", __func__);
            frame = node->getFrame(displayType);
        }
        if (frame != nullptr && (frame->getProcessedEvents() & kPreviewProcessed) != 0) {
            KYV_LOGDD(KYV_LOGDD_PREVIEW, "%s: Display Frame: frameId %ld timestamp: %ld", __func__,
                      static_cast<long>(frame->getFrameId()), static_cast<long>(frame->getTimestamp()));
            shownTimestamp = frame->getTimestamp();
            if (buffer != nullptr) {
                buffer->displayedTimestamp = shownTimestamp;
                copyToBuffer(frame, buffer);
            }
        } else {
            KYV_LOGDD(KYV_LOGDD_PREVIEW, "%s getFirstProcessedFrame has not been processed", __func__);
        }
    } else if (IsPreviewAlgoRunning()) {
        KYV_LOGDD(KYV_LOGDD_PREVIEW, "%s No processed frame, skip updating viewfinder", __func__);
        shown = false;
    }
    mDisplayCounter.fetch_add(1);
    // The pause is tested against the frame really shown. With a buffer stamped 5000, a processed
    // frame of 4000 copied into it and a pause until 4500, the result is false, although the
    // buffer itself is newer than the limit.
    return shown && shownTimestamp > mPauseUntilNs.load();
}

// ---------------------------------------------------------------- processing

int32_t KyvPreview::processFrame(const std::vector<sp<KyvPixelFrameData>>& inputs,
                                 const std::vector<sp<KyvPixelFrameData>>& renders) {
    if (inputs.empty() || renders.empty()) {
        KYV_LOGE("%s: input or render frames are empty", __func__);
        return kChannelError;
    }
    // The position in the list carries the meaning: the main input comes first and the optional
    // mono frame second. A null main input or render frame is passed over and still returns
    // KYV_OK.
    const sp<KyvPixelFrameData>& input = inputs[0];
    const sp<KyvPixelFrameData> mono = inputs.size() > 1 ? inputs[1] : nullptr;
    const sp<KyvPixelFrameData>& render = renders[0];
    if (input != nullptr && render != nullptr) doAlgoProcess(input, mono, render);
    return KYV_OK;
}

// The adapters live as long as the pipeline, so the links and frames of the previous run have to
// go before a new chain is wired. Otherwise a stage that has since been disabled could stay
// linked.
void KyvPreview::clearAlgorithms() {
    for (const Stage& stage : mAdapters) {
        stage.adapter->setPrevAlgorithm(nullptr);
        stage.adapter->setNextAlgorithm(nullptr);
        stage.adapter->clearInputFrames();
        stage.adapter->clearOutputFrames();
    }
}

// Works in two passes. The first links the enabled adapters and gives them their frames, the
// second runs them in order. An adapter's output frame is the same object as the next one's input,
// so pixels written in the second pass reach the next stage without a copy.
int32_t KyvPreview::doAlgoProcess(const sp<KyvPixelFrameData>& input, const sp<KyvPixelFrameData>& mono,
                                  const sp<KyvPixelFrameData>& render) {
    if (input == nullptr || render == nullptr) return KYV_FAILED;
    if (render->isDiscarded()) return KYV_CANCELED;
    // The last adapter writes through this holder and not through render itself. Its timestamp and
    // processed events go to render at the very end, so a run cancelled on the way does not mark
    // render as processed.
    const sp<KyvPixelFrameData> holder = KyvPixelFrameData::createHolderCopyOfPixelFrameData(render);
    clearAlgorithms();

    std::vector<sp<KyvAlgConfigBase>> chain;
    for (const Stage& stage : mAdapters) {
        // Disabled stages are left out of the links. With A, B and C where B is off, A is linked
        // straight to C, A writes into an intermediate frame and C into the holder.
        if (!isConfigEnable(stage.config)) continue;
        if (!chain.empty()) {
            chain.back()->setNextAlgorithm(stage.adapter);
            stage.adapter->setPrevAlgorithm(chain.back());
        }
        chain.push_back(stage.adapter);
    }

    // Stays the answer when no stage is enabled. render then keeps the events it came with.
    int32_t status = KYV_FAILED;
    // The frames each adapter was given, kept for the one after it should it fail.
    std::vector<KyvAlgConfigBase::FrameList> givenInputs(chain.size());
    for (size_t i = 0; i < chain.size(); ++i) {
        const sp<KyvAlgConfigBase>& adapter = chain[i];
        if (mono != nullptr) adapter->addAltInputFrame(mono);
        if (i > 0) {
            const KyvAlgConfigBase::FrameList previous = chain[i - 1]->getOutputFrames();
            // An earlier stage that got no output frame leaves this one without input. The wiring
            // goes on with the later stages instead of giving up the whole frame.
            if (previous.empty()) {
                KYV_LOGE("%s: missing previous output frame data", __func__);
                continue;
            }
            adapter->addInputFrame(previous);
        } else {
            adapter->addInputFrame(input);
        }
        givenInputs[i] = adapter->getInputFrames();
        if (i + 1 < chain.size()) {
            const KyvAlgConfigBase::FrameList inputs = adapter->getInputFrames();
            if (inputs.empty()) {
                KYV_LOGE("%s: missing input frames", __func__);
                continue;
            }
            if (inputs.front() == nullptr) {
                KYV_LOGE("%s: missing reference input frame", __func__);
                continue;
            }
            inputs.front()->checkAndMapBuffers();
            // Every stage but the last needs a frame of its own to write into, made with the
            // geometry of its input. The id and name are passed along by hand, since
            // makeInternalFrame() carries over just the timestamp.
            sp<KyvPixelFrameData> intermediate = makeInternalFrame(inputs.front());
            if (intermediate == nullptr) continue;
            intermediate->setFrameId(inputs.front()->getFrameId());
            intermediate->setName(inputs.front()->getName());
            adapter->addOutputFrame(intermediate);
        } else if (holder != nullptr) {
            adapter->addOutputFrame(holder);
        }
    }

    for (size_t i = 0; i < chain.size(); ++i) {
        const sp<KyvAlgConfigBase>& adapter = chain[i];
        // Checked before and between the phases, because the render frame can be discarded while
        // the chain runs. The work then stops at the next phase boundary and not after the whole
        // chain.
        if (render->isDiscarded()) return KYV_CANCELED;
        status = adapter->init();
        if (render->isDiscarded()) return KYV_CANCELED;
        if (status == KYV_OK) status = adapter->prepare();
        if (render->isDiscarded()) return KYV_CANCELED;
        if (status == KYV_OK) status = adapter->process();
        // After a failure the loop goes on, and the next adapter's status replaces this one. The
        // value returned at the end is therefore that of the last adapter, and an earlier failure
        // shows in the log alone.
        if (status == KYV_OK || i + 1 == chain.size()) continue;
        // A failing adapter never stops the chain; the next one takes the
        // frame this one was given, copied into its output, or the given
        // frame itself when that copy fails too.
        const sp<KyvAlgConfigBase>& next = chain[i + 1];
        KYV_LOGW("%s: %s failed (%d), its input goes on to %s", __func__, adapter->getName().c_str(), status,
                 next->getName().c_str());
        if (!passLastGoodFrameOn(adapter, givenInputs[i])) {
            KYV_LOGW("%s: %s's output cannot take its input, %s takes the input itself", __func__,
                     adapter->getName().c_str(), next->getName().c_str());
            next->clearInputFrames();
            if (mono != nullptr) next->addAltInputFrame(mono);
            next->addInputFrame(givenInputs[i]);
        }
    }
    if (holder != nullptr) {
        // The timestamp is set before the event mask, because sendFrameToDisplay() takes the mask
        // as the sign that the frame is finished and then reads its timestamp.
        render->setTimestamp(holder->getTimestamp());
        render->setProcessedEventsMask(holder->getProcessedEvents());
    }
    return status;
}

// ---------------------------------------------------------------- refocus point

void KyvPreview::handleRefFocus(int64_t timestamp) {
    if (mEngine == nullptr) return;
    const std::shared_ptr<KyvConfig> config = mEngine->getConfig();
    if (config == nullptr) return;

    Kyv_Refocus_Pos_t point;
    Kyv_TEvent_t touch;
    const std::shared_ptr<KyvTouchROIQueue> touchQueue = mEngine->getTouchROIQueue();
    // A recent touch wins over a face. A touch with a width or height of zero counts as none. Its
    // values are stored as they are, without the scaling used for a face.
    if (touchQueue != nullptr && touchQueue->getRecentTouchEvent(touch) && touch.xSize != 0 && touch.ySize != 0) {
        point.x = touch.x;
        point.y = touch.y;
        point.width = touch.xSize;
        point.height = touch.ySize;
    } else {
        // The middle of the picture is the answer when there is neither a touch nor a usable face.
        float relativeX = 0.5f;
        float relativeY = 0.5f;
        camera_face_t face;
        face.left_eye[0] = face.left_eye[1] = -2000;
        face.right_eye[0] = face.right_eye[1] = -2000;
        face.mouth[0] = face.mouth[1] = -2000;
        const std::shared_ptr<KyvFrameHist> history = mEngine->getFrameHist();
        const int32_t previewWidth = mPreviewWidth.load();
        const int32_t previewHeight = mPreviewHeight.load();
        if (history != nullptr && history->getLatestFrameBiggestPreviewFace(face)) {
            // The corners come from a capture result: taken without overflow.
            const int32_t centreX = kyvInt32Centre(face.rect[0], face.rect[2]);
            const int32_t centreY = kyvInt32Centre(face.rect[1], face.rect[3]);
            // The centre becomes a fraction of the preview and is later scaled to the full frame.
            // In a 1920x1080 preview, corners (480, 270) and (960, 810) have the centre (720,
            // 540), or 0.375 and 0.5; in a full frame of 4000x3000 this is the point (1500, 1500).
            // The test also prevents a division by zero before a channel has set the size.
            if (previewWidth > 0 && previewHeight > 0) {
                relativeX = static_cast<float>(centreX) / static_cast<float>(previewWidth);
                relativeY = static_cast<float>(centreY) / static_cast<float>(previewHeight);
            } else {
                KYV_LOGE("%s: preview size %dx%d, face ignored", __func__, previewWidth, previewHeight);
            }
            KYV_LOGDD(KYV_LOGDD_PREVIEW, "face roi orig x, y %d %d x_pos %f y_pos %f", centreX, centreY,
                      static_cast<double>(relativeX), static_cast<double>(relativeY));
        }
        const sp<KyvRingBufferThread> ring = mEngine->getRingBufferThread();
        int32_t width = 0;
        int32_t height = 0;
        // Without the size of the full frame the fractions cannot be turned into a point, so
        // nothing is recorded for this frame.
        if (ring == nullptr || ring->getFullFrameSize(config->getKeyStream(), width, height) != KYV_OK) return;
        point.width = width;
        point.height = height;
        // A face centre far outside the preview maps beyond int32: held.
        point.x = kyvInt32FromDouble(relativeX * static_cast<float>(width));
        point.y = kyvInt32FromDouble(relativeY * static_cast<float>(height));

    }

    const std::shared_ptr<KyvFrameHist> history = mEngine->getFrameHist();
    const sp<KyvFrameData> record = history != nullptr ? history->nearestToTime(timestamp, KYV_FRAME_EVENT_PREVIEW)
                                                       : nullptr;
    // The point is attached to the history record closest in time to the preview frame. If there
    // is none, it is dropped, and the next frame works out its own.
    if (record == nullptr || record->getData() == nullptr) return;
    KYV_LOGDD(KYV_LOGDD_PREVIEW, "refocus w h %d %d point2D x y %d %d", point.width, point.height, point.x, point.y);
    point.valid = 1;
    record->getData()->setRefocusPos(point);
}

// ---------------------------------------------------------------- captures' queries

void KyvPreview::setPauseDisplayUntilTime(int64_t timeNs) {
    // Waits for a frame arrival in progress, so the limit does not change halfway through the
    // handling of one frame.
    std::lock_guard<std::mutex> lock(mLock);
    mPauseUntilNs.store(timeNs);
}

bool KyvPreview::IsPreviewAlgoRunning() {
    for (const Stage& stage : mAdapters) {
        // Being enabled is not enough: the adapter must also report that it is processing frames.
        // An enabled but inactive stage does not hold back the camera's own picture.
        if (isConfigEnable(stage.config) && stage.adapter->isActiveFrameProcessing()) return true;
    }
    return false;
}

bool KyvPreview::isPreviewQueued() const {
    return queueOn() && getDisplayFrameType() == KYV_PREVIEW_CHANNEL_1;
}

// Prefers the render frame of the first processed node. While an adapter is at work that frame
// must carry the processed bit, and without one the call fails instead of handing out an
// unprocessed picture. With no adapter at work it falls back to the channel 1 frame of the last
// node. The frame is shared with the queue, not copied.
bool KyvPreview::getPreviewFrame(sp<KyvPixelFrameData>& out) {
    // Asked once, so that both decisions below rest on the same answer even if an adapter starts
    // or stops in between.
    const bool running = IsPreviewAlgoRunning();
    if (mFrameQueue == nullptr) return false;
    sp<KyvFrameQueueNode> node;
    if (mFrameQueue->getFirstProcessedFrame(node)) {
        const sp<KyvPixelFrameData> render = node->getRenderFrame();
        if (render != nullptr && (!running || (render->getProcessedEvents() & kPreviewProcessed) != 0)) {
            out = render;
            return true;
        }
    }
    if (running) return false;
    if (!mFrameQueue->getLastFrame(node, false)) return false;
    out = node->getFrame(KYV_PREVIEW_CHANNEL_1);
    return out != nullptr;
}

}  // namespace kyv
