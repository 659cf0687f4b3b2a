// KyvRingBufferThread: streams, entries, their completion, the release policy, the full-frame gate and the self-check.
#define LOG_TAG "KyvRingBufferThread"

#include "KyvRingBufferThread.h"

#include <algorithm>
#include <cinttypes>
#include <utility>

#include "KyvCameraTags.h"
#include "KyvClock.h"
#include "KyvFrameHist.h"
#include "KyvLog.h"
#include "KyvPoolAllocator.h"
#include "KyvStateGate.h"
#include "KyvStatus.h"
#include "KyvTime.h"
#include "KyvTraceSection.h"
#include "KyvVendorTagId.h"

namespace kyv {

namespace {
constexpr uint32_t kLogProfiler = KYV_LOGDD_PROFILER;
// releaseOldestBuffer takes filters away only from state machines whose core reports this state.
constexpr int32_t kStateFrameCollection = 2;
// checkAndSendEntry calls postFrameToFgAnalysis only while the preview handler is in this state.
constexpr int32_t kPreviewHandlerReceiving = 2;

// The state rules of the arrivals and queries (see KyvStateGate.h): each
// takes or reads a stream only while it is open.
using StreamRule = KyvStateRule<Kyv_streamState_e, 1>;
// The complement of the single open state, so every other state is refused. stateOf reports a
// missing stream as closed, which makes the rules below cover cameras that were never opened. A
// caller that gets past its check may therefore use the stream pointer without a null test.
constexpr KyvStateSet<Kyv_streamState_e> kNotOpen = ~KyvStateSet<Kyv_streamState_e>{KYV_STREAM_STATE_OPEN};
constexpr StreamRule kFullFrameRule = {
        "postOnFullFrameAvailable", {{kNotOpen, KYV_ERR_NOT_OPEN, ANDROID_LOG_DEBUG, "ringbuffer is not opened"}}};
constexpr StreamRule kCaptureCompletedRule = {
        "postOnCaptureCompleted", {{kNotOpen, KYV_ERR_NOT_OPEN, ANDROID_LOG_ERROR, "ringbuffer is not opened"}}};
constexpr StreamRule kPreviewRule = {
        "postOnPreviewFrameAvailable", {{kNotOpen, KYV_ERR_NOT_OPEN, ANDROID_LOG_ERROR, "ringbuffer is not opened"}}};
constexpr StreamRule kExposureRule = {
        "getCachedExposureTime", {{kNotOpen, KYV_ERR_NOT_OPEN, ANDROID_LOG_ERROR, "ringbuffer is not opened"}}};
constexpr StreamRule kFullFrameSizeRule = {
        "getFullFrameSize", {{kNotOpen, KYV_ERR_NOT_OPEN, ANDROID_LOG_ERROR, "ringbuffer is not opened"}}};
constexpr StreamRule kEntriesRule = {
        "getStreamEntries", {{kNotOpen, KYV_ERR_NOT_OPEN, ANDROID_LOG_DEBUG, "ringbuffer is not opened"}}};

// Opens a trace section for the life of a handler when tracing is on.
bool ringBufferThreadReadInt64(const std::shared_ptr<KyvCameraMetadata>& meta, uint32_t tag, int64_t& out) {
    // Both result codes below count as a successful read. Callers have to look at the return value
    // before they use out.
    if (!meta) return false;
    const int rc = meta->get<int64_t>(tag, out);
    return rc == KYV_METADATA_OK || rc == KYV_METADATA_ARRAY_ENTRY;
}

// The byte is widened to int so that -1 can mean "absent", a value no uint8_t can take: a stored
// 255 comes back as 255.
int32_t readU8AsInt(const std::shared_ptr<KyvCameraMetadata>& meta, uint32_t tag) {
    uint8_t value = 0;
    if (!meta) return -1;
    const int rc = meta->get<uint8_t>(tag, value);
    return (rc == KYV_METADATA_OK || rc == KYV_METADATA_ARRAY_ENTRY) ? value : -1;
}

}  // namespace

// Lets go of the images and the metadata but keeps the camera id, timestamp and frame number. The
// entry stays at its place in the stream and can still be found by timestamp while a new set of
// parts gathers in it.
void KyvRingBufferThread::Kyv_ringBuffer_entry_t::flush() {
    fullFrame.clear();
    preview.clear();
    request.reset();
    result.reset();
}

KyvRingBufferThread::KyvRingBufferThread(KyvRingBufferEngineIntf* engine, int32_t priority)
    : KyvProcessThread("KyvRingBufferThread", priority), mEngine(engine) {
    KYV_LOGDD(KYV_LOGDD_RING, "KyvRingBufferThread");
}

// The containers are declared before the locks and are therefore destroyed after them, so the
// destructors of items, streams and frames do not run under either mutex.
KyvRingBufferThread::~KyvRingBufferThread() {
    std::vector<sp<SmFilterItem>> filters;
    std::vector<std::shared_ptr<SmReprocessItem>> reprocess;
    std::unordered_map<std::string, Kyv_stream_t> streams;
    std::vector<sp<KyvFrameData>> reserved;
    {
        // This lock has its own scope and is released before mStreamMutex is taken, so the two are
        // not nested here.
        std::lock_guard<std::mutex> lock(mReserveMutex);
        if (!mReserveCache.empty()) KYV_LOGW("%s: reserve cache not empty: %zu", __func__, mReserveCache.size());
        reserved.swap(mReserveCache);
    }
    std::lock_guard<std::mutex> lock(mStreamMutex);
    filters.swap(mPendingFilterItems);
    reprocess.swap(mPendingReprocessItems);
    streams.swap(mStreams);
}

// The shared state is set up before the base class is initialised, so that it is in place when the
// first message is handled. If the base class fails, its code is returned and no listener is
// registered. A missing configuration does not fail the call.
int KyvRingBufferThread::init() {
    KYV_LOGDD(KYV_LOGDD_RING, "init");
    {
        std::lock_guard<std::mutex> lock(mStreamMutex);
        mReleaseMode = 1;
        mFrameDataCreate = sp<KyvFrameDataCreate>::make(mEngine);
        // A fresh watch means that the full-frame gate is shut: postOnFullFrameAvailable drops
        // frames until a preview has set the stop time.
        mFirstFrameWatch = FirstFrameWatch{};
        mTopScore = std::make_unique<KyvTopScore>();
    }
    const int rc = KyvProcessThread::init();
    if (rc != 0) return rc;
    std::shared_ptr<KyvCollectionConfigIntf> config = getKyvConfiguration();
    if (config) {
        // A configuration change comes back as a message to this handler and ends in
        // recvConfigChanged.
        config->addConfigChangeListener(sp<KyvMessage>::make(kWhatConfigChanged, sp<KyvHandler>(this)));
    }
    return 0;
}

int KyvRingBufferThread::deinit() {
    KYV_LOGDD(KYV_LOGDD_RING, "deinit");
    // The base class is shut down first, so that no message handler is at work on the streams
    // while they are taken apart. Its result is returned only after the cleanup, which runs even
    // if it failed.
    const int rc = KyvProcessThread::deinit();
    // Declared outside the locked scope below, so that the assembler and the scorer are destroyed
    // after mStreamMutex has been released.
    sp<KyvFrameDataCreate> assembler;
    std::unique_ptr<KyvTopScore> topScore;
    std::unordered_map<std::string, Kyv_stream_t> streams;
    {
        std::lock_guard<std::mutex> lock(mStreamMutex);
        assembler = std::move(mFrameDataCreate);
        for (auto& item : mStreams) resetStream(item.second);
        streams.swap(mStreams);
        topScore = std::move(mTopScore);
        mRbFramesTopScores.clear();
        // The pending self-check message went with the thread's queue.
        mSelfCheckActive.store(false);
    }
    return rc;
}

// Expects mStreamMutex to be held. Entries still present are reported and then dropped. The ring
// sizes, the top-score flag and firstPreviewFrame are left alone, because open sets them before a
// stream is used again.
void KyvRingBufferThread::resetStream(Kyv_stream_t& stream) {
    if (!stream.entries.empty()) {
        KYV_LOGW("%s: leaking ringbuffer entries %zu", "resetStream", stream.entries.size());
    }
    stream.state = KYV_STREAM_STATE_CLOSED;
    stream.cameraId.clear();
    stream.streamType = KYV_STREAM_TYPE_NONE;
    stream.firstFrame = 0;
    stream.width = stream.height = stream.format = stream.maxBuffers = stream.usage = -1;
    stream.cachedExposureTime = 0;
    stream.skipPattern = KYV_SKIP_PATTERN_DEFAULT;
    stream.captureRequest = Kyv_CaptureRequest_t{};
    stream.entries.clear();
}

// Null is a possible answer, already logged here, and callers have to handle it.
std::shared_ptr<KyvCollectionConfigIntf> KyvRingBufferThread::getKyvConfiguration() {
    if (mEngine == nullptr) {
        KYV_LOGE("%s: missing engine", "getKyvConfiguration");
        return nullptr;
    }
    std::shared_ptr<KyvCollectionConfigIntf> config = mEngine->getCollectionConfig();
    if (!config) KYV_LOGE("%s: missing configuration", "getKyvConfiguration");
    return config;
}

// ---------------------------------------------------------------- streams

int32_t KyvRingBufferThread::open(const std::string& cameraId, Kyv_streamType_e streamType, int32_t width,
                                  int32_t height, int32_t format, int32_t maxBuffers, int32_t usage,
                                  Kyv_streamMode_e mode) {
    // A camera that is already open may be opened again: its record is reused, the sizes and
    // first-frame flags are set anew, and the old entries are dropped.
    KYV_LOGDD(KYV_LOGDD_RING, "%s: [%s] E streamType=%d w=%d h=%d fmt=%d maxBuffers=%d usage=%d, mode=%d", __func__,
              cameraId.c_str(), static_cast<int>(streamType), width, height, format, maxBuffers, usage,
              static_cast<int>(mode));
    {
        // The skip count belongs to the thread and not to one stream, so opening any stream starts
        // it again for all of them. The lock ends here because it is taken once more further down
        // and is not recursive.
        std::lock_guard<std::mutex> lock(mStreamMutex);
        mCdsSkipCount = 0;
    }
    // Does nothing when a check is already pending, so opening several streams still gives a
    // single chain of checks.
    postFullFrameSelfCheckToCleanup();
    KyvPixelFrameData::resetRingBufTrackCnt(cameraId);

    std::shared_ptr<KyvCollectionConfigIntf> config = getKyvConfiguration();
    std::shared_ptr<const Kyv_Mode_config_t> modeConfig;
    if (config) {
        // A mode other than the two dual ones takes the normal configuration. Only the dual depth
        // mode distinguishes between ZSL streaming and the rest.
        if (mode == KYV_STREAM_MODE_DEPTH_DUAL) {
            modeConfig = config->isZSLStreamMode() ? config->getZslDepthDualModeConfig(cameraId)
                                                   : config->getDepthDualModeConfig(cameraId);
        } else if (mode == KYV_STREAM_MODE_DUAL) {
            modeConfig = config->getDualModeConfig(cameraId);
        } else {
            modeConfig = config->getNormalModeConfig(cameraId);
        }
    }
    // These defaults apply when there is no mode configuration. With 10 full frames and 8 other
    // entries, releaseOldestBuffer starts to trim the entries without a full frame once the stream
    // holds 18 in total.
    int32_t ringSize = 10;
    int32_t nonFullSize = 8;
    bool topScore = false;
    if (modeConfig) {
        // A mode configuration can only have been reached through mEngine, so the pointer needs no
        // test of its own here.
        if (std::shared_ptr<KyvFrameHist> hist = mEngine->getFrameHist()) {
            hist->setFrameHistMaxSize(modeConfig->frameHistMaxSize);
            hist->setTimeStampFrameMatchingThreshold(modeConfig->tsFrameThreshNs);
        }
        ringSize = modeConfig->ringBufferMaxSize;
        nonFullSize = modeConfig->rbNonFullframeEntrySize;
        topScore = modeConfig->topScoreBasedFrameSel;
    }
    // This refusal comes before the stream table is touched, so a stream that was already open
    // under this id keeps its record and entries. The skip count and the buffer track count have
    // been reset by then.
    if (ringSize < 1) {
        KYV_LOGE("%s: [%s] insufficient buffers (%d) to run ringbuffer (%d)", __func__, cameraId.c_str(), maxBuffers,
                 ringSize);
        return KYV_ERR_INVALID;
    }
    std::shared_ptr<const Kyv_fullFrame_config_t> fullFrameConfig =
            config ? config->getFullFrameConfig(streamType) : nullptr;
    if (fullFrameConfig) {
        // Only posts a message, through which the host learns of the configuration later. The
        // stream record does not wait for it, since the same values are written directly below.
        updateFullFrameConfig(cameraId, fullFrameConfig->skipPattern, fullFrameConfig->captureRequest);
    }

    // Declared before the lock, so the frames of a reopened stream are let go only after
    // mStreamMutex is free.
    std::vector<EntryPtr> dropped;
    std::lock_guard<std::mutex> lock(mStreamMutex);
    Kyv_stream_t& stream = mStreams[cameraId];
    stream.state = KYV_STREAM_STATE_OPEN;
    stream.cameraId = cameraId;
    stream.streamType = streamType;
    // The first full frame or preview to arrive clears firstFrame and sets the time base.
    // firstPreviewFrame is cleared by a preview alone.
    stream.firstFrame = 1;
    stream.firstPreviewFrame = 1;
    stream.width = width;
    stream.height = height;
    stream.format = format;
    stream.maxBuffers = maxBuffers;
    stream.usage = usage;
    // Without a full-frame configuration, a reopened stream keeps the skip pattern and capture
    // request it had.
    if (fullFrameConfig) {
        stream.skipPattern = fullFrameConfig->skipPattern;
        stream.captureRequest = fullFrameConfig->captureRequest;
    }
    stream.ringBufMaxFullFrameSize = ringSize;
    stream.nonFullFrameEntrySize = nonFullSize;
    stream.topScoreBasedFrameSel = topScore;
    dropped.swap(stream.entries);
    KYV_LOGDD(KYV_LOGDD_RING, "%s: [%s] X", __func__, cameraId.c_str());
    return 0;
}

// Aborts running sequences, waits a limited time for the abort to be reported, then removes the
// stream whether or not the report came. It must not be called from this thread's own message
// handler: the completion is counted while a message is handled, so the wait could then only run
// into its timeout.
int32_t KyvRingBufferThread::close(const std::string& cameraId) {
    KYV_LOGDD(KYV_LOGDD_RING, "%s: [%s] E", __func__, cameraId.c_str());
    std::unordered_map<std::string, Kyv_stream_t> erased;
    std::unique_lock<std::mutex> lock(mStreamMutex);
    if (mEngine != nullptr && mEngine->getNumSequences() != 0) {
        // The local shared pointer, which the listener below also captures, keeps the waiter alive
        // for as long as either of them uses it.
        const std::shared_ptr<CloseWaiter> waiter = mCloseWaiter;
        // Read before the abort, so that its 'absc' is not missed; a close of
        // another stream at the same time does not reset what this one waits
        // for.
        uint64_t seen = 0;
        {
            std::lock_guard<std::mutex> guard(waiter->lock);
            seen = waiter->completions;
        }
        if (mEngine->abortSequences()) {
            KYV_LOGDD(KYV_LOGDD_RING, "%s: [%s] waiting for full frame close to complete, name = %s", __func__,
                      cameraId.c_str(), getName().c_str());
            KyvClock& clock = currentClock();
            // Wakes the wait so that the deadline is compared with the clock again. Taking the
            // waiter's lock keeps the notification from falling between the loop's test and its
            // sleep, where it would be lost.
            const int listener = clock.addTimeListener([waiter] {
                std::lock_guard<std::mutex> guard(waiter->lock);
                waiter->condition.notify_all();
            });
            // The deadline is absolute and computed once, so early wake-ups do not lengthen the
            // wait.
            const int64_t deadline = clock.now(SYSTEM_TIME_MONOTONIC) + kCloseWaitNs;
            bool completed = false;
            // mStreamMutex is released for the wait so that arrivals and message handlers that
            // need it can go on. The stream table may change in the meantime, which is why the
            // stream is looked up only after the lock is taken again.
            lock.unlock();
            {
                std::unique_lock<std::mutex> wait(waiter->lock);
                // If seen was 4 and the completion is counted before this point, completions is 5
                // and the loop is not entered at all. A wake-up without a new completion goes back
                // to waiting until the deadline.
                while (waiter->completions == seen && clock.now(SYSTEM_TIME_MONOTONIC) < deadline) {
                    clock.waitUntil(waiter->condition, wait, deadline);
                }
                completed = waiter->completions != seen;
            }
            clock.removeTimeListener(listener);
            lock.lock();
            if (completed) {
                KYV_LOGDD(KYV_LOGDD_RING, "%s: [%s] good time for full frame close to complete, name = %s", __func__,
                          cameraId.c_str(), getName().c_str());
            } else {
                KYV_LOGW("%s: [%s]timeout waiting for full frame close to complete, name = %s", __func__,
                         cameraId.c_str(), getName().c_str());
            }
        }
    }
    auto it = mStreams.find(cameraId);
    if (it != mStreams.end()) {
        // The record is moved into a container declared before the lock, so its entries and frames
        // are destroyed after the mutex is released.
        erased.emplace(it->first, std::move(it->second));
        mStreams.erase(it);
    }
    // Returned when there is no assembler. Otherwise the result of flushFullFrame is returned,
    // also for a camera that had no stream in the table.
    int32_t rc = KYV_ERR_NOT_OPEN;
    if (mFrameDataCreate) {
        rc = mFrameDataCreate->flushFullFrame(cameraId);
    } else {
        KYV_LOGE("%s: missing frame history", __func__);
    }
    if (mStreams.empty()) mFirstFrameWatch = FirstFrameWatch{};  // full frames gated again
    KYV_LOGDD(KYV_LOGDD_RING, "%s: [%s] X", __func__, cameraId.c_str());
    return rc;
}

// Expects mStreamMutex to be held. The pointer stays valid when other streams are added, since the
// map does not move its elements, but not once this stream is erased.
KyvRingBufferThread::Kyv_stream_t* KyvRingBufferThread::findStream(const std::string& cameraId) {
    auto it = mStreams.find(cameraId);
    return it != mStreams.end() ? &it->second : nullptr;
}

Kyv_streamState_e KyvRingBufferThread::stateOf(const Kyv_stream_t* stream) {
    return stream != nullptr ? stream->state : KYV_STREAM_STATE_CLOSED;
}

// Compares timestamps exactly, with no tolerance. The three arrival methods append only when this
// finds nothing, which keeps a timestamp unique within its stream. The returned pointer shares
// ownership, so the entry survives its removal from the list.
KyvRingBufferThread::EntryPtr KyvRingBufferThread::findEntry(Kyv_stream_t& stream, int64_t timestamp) {
    for (const EntryPtr& entry : stream.entries) {
        if (entry->timestamp == timestamp) return entry;
    }
    return nullptr;
}

KyvRingBufferThread::EntryPtr KyvRingBufferThread::appendEntry(Kyv_stream_t& stream, int64_t timestamp) {
    // The entry and its control block come from the small-block pool.
    EntryPtr entry = std::allocate_shared<Kyv_ringBuffer_entry_t>(KyvPoolAllocator<Kyv_ringBuffer_entry_t>());
    entry->cameraId = stream.cameraId;
    entry->timestamp = timestamp;
    // New entries go to the end, so the list stays in order of arrival. releaseOldestBuffer relies
    // on this when it takes the first match as the oldest.
    stream.entries.push_back(entry);
    return entry;
}

// Expects mStreamMutex to be held, as it walks the pending list. One item that waits for the
// timestamp is enough.
bool KyvRingBufferThread::isReprocessExpected(int64_t timestamp) {
    for (const auto& item : mPendingReprocessItems) {
        if (item && item->isReprocessExpectedTimeStamp(timestamp)) return true;
    }
    return false;
}

// ---------------------------------------------------------------- arrivals

int32_t KyvRingBufferThread::postOnFullFrameAvailable(const std::string& cameraId,
                                                      const sp<KyvPixelFrameData>& frame, bool& notTaken) {
    // notTaken tells the caller that the frame was not stored, and it has to be read even when the
    // result is 0, since a dropped frame is not reported as an error.
    notTaken = false;
    if (!frame) {
        KYV_LOGE("%s: [%s] null pixel frame", __func__, cameraId.c_str());
        return KYV_ERR_UNEXPECTED_NULL;
    }
    const int64_t ts = frame->getTimestamp();
    std::lock_guard<std::mutex> lock(mStreamMutex);
    // Arrivals never add a record to the stream table: only open does.
    Kyv_stream_t* stream = findStream(cameraId);
    // This comes before the gate, so a full frame that is about to be dropped still starts the
    // watch and sets the time base.
    if (stream != nullptr && stream->firstFrame != 0) {
        if (mFirstFrameWatch.start == 0) mFirstFrameWatch.start = systemTime(SYSTEM_TIME_MONOTONIC);
        gKyvTimeBaseOffset.store(ts);
        stream->firstFrame = 0;
        KYV_LOGD("%s: [%s] First frame is full frame ts(%" PRId64 ")", __func__, cameraId.c_str(), ts);
    }
    // Until a preview has set the stop time, full frames of all streams are dropped with result 0.
    // The test precedes the state check, so a camera that is not open gets the same answer during
    // this phase.
    if (mFirstFrameWatch.stop == 0) {
        KYV_LOGD("%s: [%s] Full frame ts(%" PRId64 ") before first preview frame - dropped", __func__,
                 cameraId.c_str(), ts);
        notTaken = true;
        return 0;
    }
    KYV_LOGDD(KYV_LOGDD_RING, "%s: [%s] mFrameNumber=%" PRIu64 " ts=%" PRId64 " rb-size=%zu", __func__,
              cameraId.c_str(), static_cast<uint64_t>(frame->getFrameNumber()), ts,
              stream != nullptr ? stream->entries.size() : 0);
    if (const auto refused = kyvCheckState(LOG_TAG, kFullFrameRule, stateOf(stream), cameraId.c_str())) {
        notTaken = true;
        return *refused;
    }
    if (mEngine == nullptr) {
        KYV_LOGE("%s: missing engine", __func__);
        notTaken = true;
        return KYV_ERR_DATA_MISSING;
    }
    std::shared_ptr<KyvCollectionConfigIntf> config = mEngine->getCollectionConfig();
    if (!config) {
        KYV_LOGE("%s: missing configuration", __func__);
        notTaken = true;
        return KYV_ERR_DATA_MISSING;
    }
    if (!config->getFullFrameConfig(config->getStreamTypeFromId(cameraId))) {
        KYV_LOGE("%s: missing full frame configuration", __func__);
        notTaken = true;
        return KYV_ERR_NOT_OPEN;
    }
    // Room is made before the frame is stored. True means that nothing could be released, and the
    // frame is then refused unless it is awaited.
    notTaken = releaseFrameByAlgorithm(cameraId);
    if (notTaken) {
        // A frame that a pending reprocess item waits for is stored even though the ring could not
        // shrink, so the stream may grow past its limits here. Refusing it would leave that item
        // without its image.
        if (!isReprocessExpected(ts)) return 0;  // dropped: the host keeps its buffer
        KYV_LOGW("%s: [%s] RINGBUFFER CANNOT SHRINK!!! INCREASE INPUT BUFFERS!!! rb-size=%zu", __func__,
                 cameraId.c_str(), stream->entries.size());
        notTaken = false;
    }
    // The search has to follow the release, which may just have erased the entry with this very
    // timestamp.
    EntryPtr entry = findEntry(*stream, ts);
    if (!entry) {
        KYV_LOGDD(KYV_LOGDD_RING, "%s: [%s] size=%zu new entry ts=%" PRId64 " fn=%" PRIu64, __func__, cameraId.c_str(),
                  stream->entries.size(), ts, static_cast<uint64_t>(frame->getFrameNumber()));
        entry = appendEntry(*stream, ts);
    } else if (entry->fullFrame) {
        KYV_LOGDD(KYV_LOGDD_RING, "%s: [%s] existing entry ts=%" PRId64 " fn=%" PRIu64, __func__, cameraId.c_str(), ts,
                  static_cast<uint64_t>(frame->getFrameNumber()));
        KYV_LOGD("%s: [%s] reprocess is replacing pre-existing full frame, ts=%" PRId64, __func__, cameraId.c_str(),
                 ts);
        // A second full frame for one timestamp replaces the first. The history record is removed
        // and all parts are flushed, so that the new image is not combined with the old request
        // and result; the entry is complete again only after new ones have arrived.
        if (std::shared_ptr<KyvFrameHist> hist = mEngine->getFrameHist()) hist->removeFullFrame(ts);
        entry->flush();
    }
    // The ranking is made before the new frame is stored and so covers only entries that already
    // had image, request and result. The new frame can be ranked at the next full-frame arrival at
    // the earliest. The list is shared by the whole thread, and a stream that does not use it
    // empties it.
    if (stream->topScoreBasedFrameSel) {
        processRbFramesTopScore(cameraId);
    } else {
        mRbFramesTopScores.clear();
    }
    entry->cameraId = cameraId;
    entry->timestamp = ts;
    entry->frameNumber = static_cast<uint64_t>(frame->getFrameNumber());
    entry->fullFrame = frame;
    // Has to come after the fields are filled, because it tests for completeness. It may take the
    // entry out of the stream, and the local pointer keeps it alive until the return.
    checkAndSendEntry(cameraId, entry);
    return 0;
}

int32_t KyvRingBufferThread::postOnCaptureCompleted(const std::string& cameraId,
                                                    const std::shared_ptr<KyvCameraMetadata>& request,
                                                    const std::shared_ptr<KyvCameraMetadata>& result) {
    if (!request) {
        KYV_LOGE("%s: missing request metadata", __func__);
        return KYV_ERR_INVALID;
    }
    if (!result) {
        KYV_LOGE("%s: missing result metadata", __func__);
        return KYV_ERR_INVALID;
    }
    int64_t ts = 0;
    // The timestamp is the key that joins the result to its images, so a result without one is
    // refused. The exposure time is required as well, because it is cached for previews. The frame
    // number is optional and falls back to 0.
    if (!ringBufferThreadReadInt64(result, ANDROID_SENSOR_TIMESTAMP, ts)) {
        KYV_LOGE("%s: [%s] unable to get result timestamp", __func__, cameraId.c_str());
        return KYV_ERR_INVALID;
    }
    int64_t exposure = 0;
    if (!ringBufferThreadReadInt64(result, ANDROID_SENSOR_EXPOSURE_TIME, exposure)) {
        KYV_LOGE("%s: [%s] unable to get result exposure time", __func__, cameraId.c_str());
        return KYV_ERR_INVALID;
    }
    int64_t frameNumber = 0;
    if (!ringBufferThreadReadInt64(result, ANDROID_SYNC_FRAME_NUMBER, frameNumber)) {
        KYV_LOGDD(KYV_LOGDD_RING, "%s: [%s] unable to get result frame number", __func__, cameraId.c_str());
        frameNumber = 0;
    }

    std::lock_guard<std::mutex> lock(mStreamMutex);
    Kyv_stream_t* stream = findStream(cameraId);
    KYV_LOGDD(KYV_LOGDD_RING, "%s: [%s] frameNumber=%" PRIu64 " ts=%" PRId64 " xt=%" PRId64 " rb-size=%zu", __func__,
              cameraId.c_str(), static_cast<uint64_t>(frameNumber), ts, exposure,
              stream != nullptr ? stream->entries.size() : 0);
    if (const auto refused = kyvCheckState(LOG_TAG, kCaptureCompletedRule, stateOf(stream))) return *refused;
    if (mEngine == nullptr) {
        KYV_LOGE("%s: missing engine", __func__);
        return KYV_ERR_DATA_MISSING;
    }
    std::shared_ptr<KyvCollectionConfigIntf> config = mEngine->getCollectionConfig();
    if (!config) {
        KYV_LOGE("%s: missing configuration", __func__);
        return KYV_ERR_DATA_MISSING;
    }
    result->setOrientation(config->getDeviceOrientation());
    if (config->isCdsSupportEnabled()) {
        // With a limit of 3, results are skipped while the count is 0, 1 or 2. Once it reaches 3
        // the first test fails and later results pass whatever their mode, until open sets the
        // count back to 0. A skipped result neither creates an entry nor changes the cached
        // exposure time.
        const int32_t skipFrames = config->getCdsSkipFrames();
        int32_t cdsMode = 0;
        if (mCdsSkipCount < skipFrames && result->get<int32_t>(KYV_VENDOR_TAG_CDS_MODE, cdsMode) && cdsMode > 0) {
            KYV_LOGD("%s: Skip metadata with cdsMode enabled: %d[%d, %d], ts=%" PRId64, __func__, cdsMode,
                     mCdsSkipCount, skipFrames, ts);
            ++mCdsSkipCount;
            return 0;
        }
    }
    // The answer is ignored: unlike a full frame, metadata is stored even when nothing could be
    // released.
    releaseFrameByAlgorithm(cameraId);
    stream->cachedExposureTime = exposure;
    EntryPtr entry = findEntry(*stream, ts);
    if (!entry) {
        KYV_LOGDD(KYV_LOGDD_RING, "%s: [%s] new entry ts=%" PRId64 " fn=%" PRIu64, __func__, cameraId.c_str(), ts,
                  static_cast<uint64_t>(frameNumber));
        entry = appendEntry(*stream, ts);
    } else {
        KYV_LOGDD(KYV_LOGDD_RING, "%s: [%s] existing entry ts=%" PRId64 " fn=%" PRIu64, __func__, cameraId.c_str(), ts,
                  static_cast<uint64_t>(frameNumber));
        // The counterpart of the replacement in postOnFullFrameAvailable. Whichever part of a
        // reprocessed frame comes first finds the old one and flushes the entry. The other part
        // then finds its place empty and joins without flushing, so the new image and the new
        // metadata end up together in either order.
        if (entry->request || entry->result) {
            KYV_LOGD("%s: [%s] reprocess is replacing pre-existing request/result, ts=%" PRId64, __func__,
                     cameraId.c_str(), ts);
            if (std::shared_ptr<KyvFrameHist> hist = mEngine->getFrameHist()) hist->removeFullFrame(ts);
            entry->flush();
        }
    }
    entry->cameraId = cameraId;
    entry->request = request;
    entry->result = result;
    entry->timestamp = ts;
    entry->frameNumber = static_cast<uint64_t>(frameNumber);
    checkAndSendEntry(cameraId, entry);
    return 0;
}

int32_t KyvRingBufferThread::postOnPreviewFrameAvailable(const sp<KyvPixelFrameData>& preview,
                                                         int64_t& exposureTime) {
    if (mEngine == nullptr) {
        KYV_LOGE("%s: missing engine", __func__);
        return KYV_ERR_DATA_MISSING;
    }
    std::shared_ptr<KyvCollectionConfigIntf> config = mEngine->getCollectionConfig();
    if (!config) {
        KYV_LOGE("%s: missing configuration", __func__);
        return KYV_ERR_DATA_MISSING;
    }
    // A preview comes without a camera id and is filed under the configured key stream.
    const std::string keyStream = config->getKeyStream();
    if (!preview) {
        KYV_LOGE("%s: missing preview frame", __func__);
        return KYV_ERR_INVALID;
    }
    const int64_t ts = preview->getTimestamp();
    std::lock_guard<std::mutex> lock(mStreamMutex);
    Kyv_stream_t* stream = findStream(keyStream);
    KYV_LOGDD(KYV_LOGDD_RING, "%s: [%s] mFrameNumber=%" PRIu64 " ts=%" PRId64 " rb-size=%zu", __func__,
              keyStream.c_str(), static_cast<uint64_t>(preview->getFrameNumber()), ts,
              stream != nullptr ? stream->entries.size() : 0);
    if (const auto refused = kyvCheckState(LOG_TAG, kPreviewRule, stateOf(stream), keyStream.c_str())) {
        return *refused;
    }
    // As with metadata, a preview is stored even if the release found nothing to give up.
    releaseFrameByAlgorithm(keyStream);
    // A first answer taken from the latest completed capture, which may belong to another frame.
    // It is replaced below if this preview's own result is already here.
    exposureTime = stream->cachedExposureTime;
    if (stream->firstFrame != 0) {
        // When the preview is the very first frame, start and stop are taken right after each
        // other and the measured time is close to zero.
        if (mFirstFrameWatch.start == 0) mFirstFrameWatch.start = systemTime(SYSTEM_TIME_MONOTONIC);
        gKyvTimeBaseOffset.store(ts);
        stream->firstFrame = 0;
        KYV_LOGD("%s: [%s] First frame is preview frame ts(%" PRId64 ")", __func__, keyStream.c_str(), ts);
    }
    if (stream->firstPreviewFrame != 0) {
        // Setting the stop time opens the gate for the full frames of all streams. A later first
        // preview, for example after a reopen, leaves it unchanged. The gate shuts again when the
        // last stream is closed.
        if (mFirstFrameWatch.stop == 0) {
            mFirstFrameWatch.stop = systemTime(SYSTEM_TIME_MONOTONIC);
            mFirstFrameWatch.elapsed = mFirstFrameWatch.stop - mFirstFrameWatch.start;
            KYV_LOGD("%s: Profiler time = %" PRId64 " ms", "RingBuffer_FirstFrameToPreviewTimer",
                     mFirstFrameWatch.elapsed / 1000000);
        }
        stream->firstPreviewFrame = 0;
        KYV_LOGD("%s: [%s] First preview frame ts(%" PRId64 ")", __func__, keyStream.c_str(), ts);
    }
    EntryPtr entry = findEntry(*stream, ts);
    if (!entry) {
        KYV_LOGDD(KYV_LOGDD_RING, "%s: [%s] new entry ts=%" PRId64 " fn=%" PRIu64, __func__, keyStream.c_str(), ts,
                  static_cast<uint64_t>(preview->getFrameNumber()));
        entry = appendEntry(*stream, ts);
    } else {
        KYV_LOGDD(KYV_LOGDD_RING, "%s: [%s] existing entry ts=%" PRId64 " fn=%" PRIu64, __func__, keyStream.c_str(), ts,
                  static_cast<uint64_t>(preview->getFrameNumber()));
        // Unlike the other two arrivals, this does not flush the entry: only the preview is
        // replaced, while the full frame, request and result stay.
        if (entry->preview) {
            KYV_LOGD("%s: [%s] reprocess is replacing pre-existing preview frame, ts=%" PRId64, __func__,
                     keyStream.c_str(), ts);
        }
        int64_t resultExposure = 0;
        // The exposure time of the matching result is exact for this frame and so takes precedence
        // over the cached one.
        if (ringBufferThreadReadInt64(entry->result, ANDROID_SENSOR_EXPOSURE_TIME, resultExposure)) {
            exposureTime = resultExposure;
        }
    }
    entry->cameraId = keyStream;
    entry->timestamp = ts;
    entry->frameNumber = static_cast<uint64_t>(preview->getFrameNumber());
    entry->preview = preview;
    checkAndSendEntry(keyStream, entry);
    return 0;
}

int32_t KyvRingBufferThread::getCachedExposureTime(const std::string& cameraId, int64_t& exposureTime) {
    std::lock_guard<std::mutex> lock(mStreamMutex);
    const Kyv_stream_t* stream = findStream(cameraId);
    // A refused query leaves exposureTime as the caller set it.
    if (const auto refused = kyvCheckState(LOG_TAG, kExposureRule, stateOf(stream), cameraId.c_str())) {
        return *refused;
    }
    exposureTime = stream->cachedExposureTime;
    return 0;
}

int32_t KyvRingBufferThread::getFullFrameSize(const std::string& cameraId, int32_t& width, int32_t& height) {
    std::lock_guard<std::mutex> lock(mStreamMutex);
    const Kyv_stream_t* stream = findStream(cameraId);
    if (const auto refused = kyvCheckState(LOG_TAG, kFullFrameSizeRule, stateOf(stream), cameraId.c_str())) {
        return *refused;
    }
    // These are the sizes given to open, not those of a frame that has arrived. A refused query
    // leaves both outputs untouched.
    width = stream->width;
    height = stream->height;
    return 0;
}

// ---------------------------------------------------------------- completion

void KyvRingBufferThread::checkAndSendEntry(const std::string& cameraId, const EntryPtr& entry) {
    // Runs under the caller's mStreamMutex after each arrival and sends a complete entry down one
    // of two paths: to the waiting reprocess items, or to the frame assembler.
    if (!entry) {
        KYV_LOGE("%s: [%s] missing ringbuffer entry", __func__, cameraId.c_str());
        return;
    }
    if (mEngine == nullptr) {
        KYV_LOGE("%s: missing engine", __func__);
        return;
    }
    std::shared_ptr<KyvCollectionConfigIntf> config = mEngine->getCollectionConfig();
    if (!config) {
        KYV_LOGE("%s: missing configuration", __func__);
        return;
    }
    // An incomplete entry simply stays in the stream, and the arrival of its next part brings it
    // here again.
    if (!entry->isComplete()) return;
    if (entry->request->isReprocess() && entry->fullFrame) {
        KYV_LOGDD(KYV_LOGDD_RING, "%s: [%s] update reprocess ts=%" PRId64, __func__, cameraId.c_str(),
                  entry->timestamp);
        // A reprocessed frame goes to the items that wait for it and bypasses the assembler. It
        // then leaves the ring at once, whatever the items answered, so that it does not go on
        // occupying a place there.
        newReprocessData(cameraId, entry);
        releaseReprocessEntry(cameraId, entry);
        return;
    }
    KYV_LOGDD(KYV_LOGDD_RING, "%s: [%s] update frame hist ts=%" PRId64, __func__, cameraId.c_str(), entry->timestamp);
    if (mFrameDataCreate) {
        mFrameDataCreate->onRingBufferUpdate(cameraId, entry->fullFrame, entry->preview, entry->request,
                                             entry->result);
    }
    // Only previews of the key stream are announced, and the analysis gets the timestamp and not
    // the frame.
    if (entry->preview && cameraId == config->getKeyStream()) {
        newPreviewData(entry->preview);
        if (mEngine->getPreviewHandlerState() == kPreviewHandlerReceiving) mEngine->postFrameToFgAnalysis(entry->timestamp);
    }
    if (entry->preview && (entry->preview->getProcessedEvents() & KYV_PIXEL_EVENT_IN_RECORD) != 0) {
        KYV_LOGDD(KYV_LOGDD_RING, "%s: [%s] RB clean preview instance ts=%" PRId64, __func__, cameraId.c_str(),
                  entry->timestamp);
        // The entry gives up its hold on the preview but stays in the stream. This has to be the
        // last step, since the assembler and the preview notification above still need the frame.
        entry->preview.clear();
    }
}

int32_t KyvRingBufferThread::newReprocessData(const std::string& cameraId, const EntryPtr& entry) {
    KYV_LOGDD(KYV_LOGDD_RING, "%s: [%s] E checking %zu state machines", __func__, cameraId.c_str(),
              mPendingReprocessItems.size());
    for (auto it = mPendingReprocessItems.begin(); it != mPendingReprocessItems.end();) {
        bool done = false;
        // An error ends the walk at once: items already finished have been erased, and those
        // further on are not offered this entry.
        const int32_t rc = *it ? (*it)->offerReprocessEntry(cameraId, entry, done) : 0;
        if (rc != 0) return rc;
        // Items that are done and null items are erased during the walk. The iterator returned by
        // erase must be used, since the old one is no longer valid.
        it = (done || !*it) ? mPendingReprocessItems.erase(it) : it + 1;
    }
    return 0;
}

// entry has to be the caller's own pointer and not a reference to an element of the stream's list,
// because std::remove moves elements while it still compares with it.
void KyvRingBufferThread::releaseReprocessEntry(const std::string& cameraId, const EntryPtr& entry) {
    if (!entry) return;
    if (std::shared_ptr<KyvFrameHist> hist = mEngine != nullptr ? mEngine->getFrameHist() : nullptr) {
        hist->removeFullFrame(entry->timestamp);
    }
    auto it = mStreams.find(cameraId);
    if (it == mStreams.end()) return;
    auto& entries = it->second.entries;
    entries.erase(std::remove(entries.begin(), entries.end(), entry), entries.end());
}

// ---------------------------------------------------------------- release policy

bool KyvRingBufferThread::releaseFrameByAlgorithm(const std::string& cameraId) {
    auto it = mStreams.find(cameraId);
    if (it != mStreams.end()) {
        KYV_LOGDD(KYV_LOGDD_RING, "%s: [%s] ringBuffer size=%zu (max %zu)", __func__, cameraId.c_str(),
                  it->second.entries.size(), static_cast<size_t>(it->second.ringBufMaxFullFrameSize));
    }
    // True means that no room could be made. An unknown mode gives the same answer, so full frames
    // are refused instead of letting the ring grow without limit.
    if (mReleaseMode == 1) return releaseOldestBuffer(cameraId) == KYV_ERR_NOTHING_TO_RELEASE;
    KYV_LOGE("%s: unknown operation mode %d", __func__, static_cast<int>(mReleaseMode));
    return true;
}

// Gives up at most one entry per call, under the caller's mStreamMutex. It counts what the ring
// holds, chooses a candidate among the full frames and one among the rest, and then decides by the
// limits which of them goes. A result of 0 can also mean that nothing had to go.
int32_t KyvRingBufferThread::releaseOldestBuffer(const std::string& cameraId) {
    auto streamIt = mStreams.find(cameraId);
    if (streamIt == mStreams.end()) return 0;
    Kyv_stream_t& stream = streamIt->second;
    if (stream.entries.empty()) {
        KYV_LOGDD(KYV_LOGDD_RING, "%s: No buffers yet acquired, can't release anything", __func__);
        return 0;
    }
    std::shared_ptr<KyvCollectionConfigIntf> config = mEngine != nullptr ? mEngine->getCollectionConfig() : nullptr;
    const bool topScoreMode = config && config->getAlgorithmMode(KYV_ALGO_BEST_SHOT) == KYV_MODE_ON;
    // A ranking counts only if it covers at least maxBuffers frames: with 12 buffers and 9 ranked
    // frames the oldest one goes instead. The test for a negative maxBuffers comes first, because
    // the cast would turn -1 into a huge number.
    const bool rankingUsable = topScoreMode && !mRbFramesTopScores.empty() && stream.maxBuffers >= 0 &&
                               mRbFramesTopScores.size() >= static_cast<size_t>(stream.maxBuffers);
    const int64_t lowestRankedTs = rankingUsable ? mRbFramesTopScores.back().ts : 0;

    int32_t held = 0;
    int32_t fullCount = 0;
    int32_t nonFullCount = 0;
    EntryPtr oldestFull;
    EntryPtr oldestNonFull;
    EntryPtr topScoreVictim;
    for (const EntryPtr& entry : stream.entries) {
        // An entry whose request is marked as reprocess is protected. Held entries enter neither
        // count below, yet they still add to the total size of the stream.
        if (entry->request && entry->request->isReprocess()) {
            KYV_LOGDD(KYV_LOGDD_RING, "%s: skip removal of flagged reprocess ts=%" PRId64, __func__, entry->timestamp);
            ++held;
            continue;
        }
        // Before the request has arrived, an awaited timestamp is the only sign that the entry
        // belongs to a reprocess, so it is protected on that ground.
        if (!entry->request && isReprocessExpected(entry->timestamp)) {
            KYV_LOGDD(KYV_LOGDD_RING, "%s: skip removal of expected ts reprocess ts=%" PRId64, __func__,
                      entry->timestamp);
            ++held;
            continue;
        }
        if (entry->fullFrame) {
            ++fullCount;
            // The list is in order of arrival, so the first match is the oldest.
            if (!oldestFull) oldestFull = entry;
        } else {
            ++nonFullCount;
            if (!oldestNonFull) oldestNonFull = entry;
        }
        if (rankingUsable) {
            KYV_LOGDD(KYV_LOGDD_RING, "%s: find->frameTime=%" PRId64 " tsNs=%" PRId64, __func__, entry->timestamp,
                      lowestRankedTs);
            // Matched by timestamp. If the last frame of the ranking has left the stream or is
            // held, no victim is found here and the oldest full frame takes its place.
            if (!topScoreVictim && entry->timestamp == lowestRankedTs) topScoreVictim = entry;
        }
    }
    const EntryPtr fullVictim = topScoreVictim ? topScoreVictim : oldestFull;
    const int32_t trackCount = KyvPixelFrameData::getRingBufTrackCnt(cameraId);
    KYV_LOGDD(KYV_LOGDD_RING,
              "%s: [%s] FoundNonFullFrameEntry=%d, FoundFullEntry=%d[BufTrackCnt=%d, SurfaceBufCnt=%d]"
              "[RingBufSize=%zu, RingBufMaxFullFrameSize=%zu][FullFrameEntryCnt=%d, NonFullFrameEntryCnt=%d]",
              __func__, cameraId.c_str(), oldestNonFull ? 1 : 0, fullVictim ? 1 : 0, trackCount, stream.maxBuffers,
              stream.entries.size(), static_cast<size_t>(stream.ringBufMaxFullFrameSize), fullCount, nonFullCount);

    EntryPtr victim;
    // Take 12 buffers, a ring size of 10 and 8 other entries. With 9 buffers tracked and 6 full
    // frames there is room, so 17 entries release nothing, while at 18 the oldest entry without a
    // full frame goes. With 10 full frames, or 12 buffers tracked, a full frame goes instead.
    // Negative sizes count as 0.
    if (trackCount < stream.maxBuffers && fullCount < stream.ringBufMaxFullFrameSize) {
        const size_t limit = static_cast<size_t>(std::max(0, stream.ringBufMaxFullFrameSize)) +
                             static_cast<size_t>(std::max(0, stream.nonFullFrameEntrySize));
        if (stream.entries.size() < limit) return 0;
        victim = oldestNonFull;
    } else if (fullCount == 0) {
        // A limit is reached, yet the ring has no full frame it may give up: the buffers are held
        // elsewhere or by reprocess entries. State machines that are collecting frames and permit
        // it then lose their filters, and the caller learns that there is no room.
        KYV_LOGW("%s: [%s] all ringbuffer entries blocked, stop sm", __func__, cameraId.c_str());
        for (const auto& item : mPendingFilterItems) {
            const sp<KyvStateMachineBase>& sm = item->stateMachine;
            const int32_t state = static_cast<int32_t>(sm->core().getState());
            KYV_LOGD("%s: Checking State state=%d, current state=%d", "checkState", kStateFrameCollection, state);
            if (state == kStateFrameCollection && sm->removeFiltersWhenBlocked.load()) {
                KYV_LOGW("%s: remove request filter for state machine %s", __func__, sm->getName().c_str());
                rmSmFilters(sm, true);
            }
        }
        return KYV_ERR_NOTHING_TO_RELEASE;
    } else {
        victim = fullVictim;
    }
    if (held > 0) {
        KYV_LOGDD(KYV_LOGDD_RING, "%s: [%s] reproc related frames held, num=%d", __func__, cameraId.c_str(), held);
    }
    // Reached when the total limit is hit but each entry is either a full frame or held, so there
    // is no entry without a full frame to give up.
    if (!victim) {
        KYV_LOGW("%s: [%s] all ringbuffer entries blocked, cannot release oldest", __func__, cameraId.c_str());
        return KYV_ERR_NOTHING_TO_RELEASE;
    }
    KYV_LOGDD(KYV_LOGDD_RING, "%s: [%s] release ts=%" PRId64 " frameNumber=%" PRIu64, __func__, cameraId.c_str(),
              victim->timestamp, victim->frameNumber);
    // The history drops its record together with the ring entry, so that the two do not disagree
    // about this timestamp.
    if (std::shared_ptr<KyvFrameHist> hist = mEngine != nullptr ? mEngine->getFrameHist() : nullptr) {
        hist->removeFullFrame(victim->timestamp);
    }
    // The search cannot fail, since the victim was taken from this list under the same lock.
    stream.entries.erase(std::find(stream.entries.begin(), stream.entries.end(), victim));
    return 0;
}

void KyvRingBufferThread::processRbFramesTopScore(const std::string& cameraId) {
    const int64_t start = systemTime(SYSTEM_TIME_MONOTONIC);
    // Cleared before anything can fail, so every early return below leaves an empty ranking and
    // the release falls back to the oldest full frame.
    mRbFramesTopScores.clear();
    auto streamIt = mStreams.find(cameraId);
    std::shared_ptr<KyvFrameHist> hist = mEngine != nullptr ? mEngine->getFrameHist() : nullptr;
    if (streamIt == mStreams.end() || !hist || !mTopScore) return;
    // The candidate and score lists are the thread's own, reused from frame
    // to frame; the candidates are let go of once ranked.
    std::vector<sp<KyvFrameData_t>>& candidates = mTopScoreCandidates;
    candidates.clear();
    int misses = 0;
    for (const EntryPtr& entry : streamIt->second.entries) {
        // Only entries with image, request and result are ranked; the preview is not needed.
        if (!entry->fullFrame || !entry->request || !entry->result) continue;
        sp<KyvFrameData> frame;
        if (hist->getItemWithTimestamp(entry->timestamp, frame) && frame->getData()) {
            candidates.push_back(frame->getData());
            continue;
        }
        KYV_LOGDD(KYV_LOGDD_RING, "%s [%s]:Error, timestamp %" PRId64 " is not in framehist", __func__,
                  cameraId.c_str(), entry->timestamp);
        // One entry unknown to the history is passed over. The second ends the attempt, because a
        // ranking with more gaps would not represent the ring.
        if (++misses == 2) {
            candidates.clear();
            return;
        }
    }
    const bool ranked = !candidates.empty() && mTopScore->addTopScoreList(candidates, mTopScoresScratch) == 0;
    candidates.clear();
    if (!ranked) return;
    // Swapped and not copied, so both lists keep their storage for the next frame.
    mRbFramesTopScores.swap(mTopScoresScratch);
    KYV_LOGDD(KYV_LOGDD_RING, "%s: rbFramesTopScores.size=%zu", __func__, mRbFramesTopScores.size());
    for (const BestShotScore& s : mRbFramesTopScores) {
        KYV_LOGDD(KYV_LOGDD_RING,
                  "%s: frameId: %d feScoreW: %fsobelScore: %f, facesScore: %f, totalFrameWeight: %f fw.tsNs: %" PRId64,
                  __func__, static_cast<int>(s.frameId), s.feScore, s.sobelScore, s.facesScore, s.frameScore, s.ts);
    }
    const int64_t elapsed = systemTime(SYSTEM_TIME_MONOTONIC) - start;
    KYV_LOGDD(kLogProfiler, "%s: Profiler time = %" PRId64 " ms", __func__, elapsed / 1000000);
}

// ---------------------------------------------------------------- full-frame configuration, self-check

int32_t KyvRingBufferThread::updateFullFrameConfig(const std::string& cameraId, Kyv_skipPattern_e skipPattern,
                                                   const Kyv_CaptureRequest_t& captureRequest) {
    KYV_LOGDD(KYV_LOGDD_RING, "%s: [%s] skipPattern=%d", __func__, cameraId.c_str(), static_cast<int>(skipPattern));
    // The change is carried out later by handleFullFrameConfig, so this may be called without
    // regard to mStreamMutex. The three keys have to match those read in recvFullFrameConfig. The
    // capture request travels in a reference-counted wrapper, because the message takes objects of
    // that kind.
    sp<KyvMessage> msg = sp<KyvMessage>::make(kWhatFullFrameConfig, sp<KyvHandler>(this));
    msg->setString("cameraId", cameraId);
    msg->setInt32("skipPattern", static_cast<int32_t>(skipPattern));
    msg->setObject("captureRequest", sp<RefBase>(sp<CaptureRequestPass>::make(captureRequest)));
    msg->post();
    return 0;
}

int32_t KyvRingBufferThread::handleFullFrameConfig(const std::string& cameraId, Kyv_skipPattern_e skipPattern,
                                                   const Kyv_CaptureRequest_t& captureRequest) {
    KYV_LOGDD(KYV_LOGDD_RING, "%s: [%s] skipPattern=%d", __func__, cameraId.c_str(), static_cast<int>(skipPattern));
    if (mEngine == nullptr) {
        KYV_LOGE("%s: parent is missing", __func__);
        return KYV_ERR_NOT_OPEN;
    }
    // The lock is held during the call to the host and is not recursive, so the host must not call
    // back from there into a method that takes it.
    std::lock_guard<std::mutex> lock(mStreamMutex);
    // The host is asked first: without one the stream keeps what it had.
    if (!mEngine->onFullFrameConfig(cameraId, skipPattern, captureRequest)) {
        KYV_LOGE("%s: abstract is missing", __func__);
        return KYV_ERR_NOT_OPEN;
    }
    // A missing stream is no error. The message posted by open may be handled before open has
    // added the record, and open writes the same values itself.
    auto it = mStreams.find(cameraId);
    if (it != mStreams.end()) {
        it->second.skipPattern = skipPattern;
        it->second.captureRequest = captureRequest;
    }
    return 0;
}

int32_t KyvRingBufferThread::postFullFrameSelfCheckToCleanup() {
    bool idle = false;
    if (!mSelfCheckActive.compare_exchange_strong(idle, true)) return 0;  // the chain runs already
    sp<KyvMessage> msg = sp<KyvMessage>::make(kWhatFullFrameCheck, sp<KyvHandler>(this));
    // The flag stands for a pending check. If the message could not be posted it is taken back,
    // since otherwise no later open could start the chain.
    if (msg->post(kSelfCheckPeriodUs) != 0) mSelfCheckActive.store(false);
    return 0;
}

int32_t KyvRingBufferThread::postAbortSequenceCompleted() {
    // The completion is counted when the message is handled, after those queued before it, and
    // only then is a waiting close woken.
    sp<KyvMessage>::make(kWhatAbortSequenceCompleted, sp<KyvHandler>(this))->post();
    return 0;
}

void KyvRingBufferThread::recvAbortSequenceWaitCompletion() {
    KYV_LOGDD(KYV_LOGDD_RING, "%s: signal to complete full frame close", __func__);
    std::lock_guard<std::mutex> guard(mCloseWaiter->lock);
    // A count and not a flag, so that several closes can wait at the same time, each comparing
    // with the value it read. All waiters are woken for the same reason.
    ++mCloseWaiter->completions;
    mCloseWaiter->condition.notify_all();
}

void KyvRingBufferThread::recvConfigChanged() {
    KYV_LOGDD(KYV_LOGDD_RING, "%s, updating full frame config", __func__);
    std::shared_ptr<KyvCollectionConfigIntf> config = getKyvConfiguration();
    if (!config) return;
    const std::string keyStream = config->getKeyStream();
    if (keyStream.empty()) {
        KYV_LOGE("%s, Unable to get keyStream, skip full frame config update", __func__);
        return;
    }
    const Kyv_streamType_e type = config->getStreamTypeFromId(keyStream);
    std::shared_ptr<const Kyv_fullFrame_config_t> fullFrameConfig = config->getFullFrameConfig(type);
    if (!fullFrameConfig) {
        KYV_LOGE("%s, Unable to get fulllFrameConfig for stream type=%d, skip full frame config update ", __func__,
                 static_cast<int>(type));
        return;
    }
    // A configuration change updates the key stream only. Other streams keep their values until
    // they are opened again.
    updateFullFrameConfig(keyStream, fullFrameConfig->skipPattern, fullFrameConfig->captureRequest);
}

void KyvRingBufferThread::recvFullFrameConfig(const sp<KyvMessage>& msg) {
    KyvTraceSection trace(__func__);
    std::string cameraId;
    // All three values are required. If one is missing the message is dropped before anything is
    // applied, so no half-changed configuration results.
    if (!msg->findString("cameraId", &cameraId)) {
        KYV_LOGE("%s: Cannot find cameraId!", __func__);
        return;
    }
    int32_t skipPattern = 0;
    if (!msg->findInt32("skipPattern", &skipPattern)) {
        KYV_LOGE("%s: Cannot find skipPattern!", __func__);
        return;
    }
    sp<CaptureRequestPass> request = msg->findObjectAs<CaptureRequestPass>("captureRequest");
    if (!request) {
        KYV_LOGE("%s: Cannot find captureRequest!", __func__);
        return;
    }
    handleFullFrameConfig(cameraId, static_cast<Kyv_skipPattern_e>(skipPattern), request->mRequest);
}

void KyvRingBufferThread::recvFullFrameCheckToCleanup() {
    std::shared_ptr<KyvCollectionConfigIntf> config = getKyvConfiguration();
    if (!config) {
        KYV_LOGE("%s: Cannot find config!", __func__);
        // Without a configuration no further check is posted, and the cleared flag lets the next
        // open start a new chain.
        mSelfCheckActive.store(false);  // the chain ends
        return;
    }
    // In ZSL mode frames are not removed by age, but the next check is still posted, so a change
    // of mode takes effect at the following round.
    if (!config->isZSLStreamMode()) {
        const double now = static_cast<double>(elapsedRealtimeNano());
        // Declared before the lock, so that the expired frames are let go after mStreamMutex is
        // free.
        std::vector<EntryPtr> dropped;
        std::lock_guard<std::mutex> lock(mStreamMutex);
        for (auto& item : mStreams) {
            auto& entries = item.second.entries;
            for (auto it = entries.begin(); it != entries.end(); ++it) {
                const EntryPtr& entry = *it;
                if (!entry->fullFrame) continue;
                const double recorded = static_cast<double>(entry->fullFrame->getElapsedRealtimeNs());
                // The comparison is strict: a frame whose age is exactly kSelfCheckMaxAgeNs stays,
                // and one that is measurably older goes. Entries without a full frame have been
                // passed over, so they do not expire here.
                if (recorded + static_cast<double>(kSelfCheckMaxAgeNs) < now) {
                    dropped.push_back(*it);
                    // Erasing invalidates both the iterator and the reference entry, so the loop
                    // must not go on after it. The pointer was saved in dropped beforehand.
                    entries.erase(it);
                    break;  // at most one entry per stream and check
                }
            }
        }
    }
    sp<KyvMessage> next = sp<KyvMessage>::make(kWhatFullFrameCheck, sp<KyvHandler>(this));
    // The next check is posted only when this one has finished, so there is one at a time and the
    // period counts from the end of the work.
    if (next->post(kSelfCheckPeriodUs) != 0) mSelfCheckActive.store(false);
}

// ---------------------------------------------------------------- frame records and hooks

int32_t KyvRingBufferThread::newFrameData(const sp<KyvFrameData>& frame) {
    // Tested here, in the caller's context, so that a bad record is reported to the caller and not
    // lost in the queue.
    if (!frame || !frame->getData()) {
        KYV_LOGE("%s: missing frame data", __func__);
        return KYV_ERR_INVALID;
    }
    // A private copy: the assemblers go on changing their own record.
    sp<KyvFrameData> copy = sp<KyvFrameData>::make(sp<KyvFrameData_t>::make(*frame->getData()));
    sp<KyvMessage> msg = sp<KyvMessage>::make(kWhatNewFrameData, sp<KyvHandler>(this));
    msg->setObject("frame", sp<RefBase>(copy));
    msg->post();
    return 0;
}

int32_t KyvRingBufferThread::handleNewFrameData(const sp<KyvFrameData>& frame) {
    if (!frame || !frame->getData()) return 0;
    std::lock_guard<std::mutex> lock(mStreamMutex);
    // Offered first, because the returns below depend on the best-shot video mode and the
    // collector, and waiting state machines need the frame in either case.
    offerPostFrame(frame);
    const sp<KyvFrameData_t>& record = frame->getData();
    std::shared_ptr<KyvCollectionConfigIntf> config = mEngine != nullptr ? mEngine->getCollectionConfig() : nullptr;
    if (!config || config->getBestShotVideoMode() == KYV_MODE_OFF) return 0;
    if (!mEngine->hasDataCollector()) {
        KYV_LOGE("%s: Data Collector is NULL", __func__);
        return 0;
    }
    // Only records that carry this event flag are passed to the collector; the others end here
    // without an error.
    if ((frame->getProcessedEvents() & KYV_FRAME_EVENT_FG_VALID) == 0) return 0;

    KyvAnalysisData_t data;
    data.timestamp = record->mTimestamp.load();
    // A record may come without analysis data. The motion fields then keep the defaults of the
    // struct and the rest is still sent.
    if (record->mAnalysisData) {
        data.camMotion = record->mAnalysisData->getCamMotion();
        data.motionScores = record->mAnalysisData->getMotionScores();
    }
    // The control states come from the key stream's result. If it or one of the tags is missing,
    // readU8AsInt supplies -1, so the record is still delivered.
    std::shared_ptr<KyvCameraMetadata> result = record->getCaptureResult(config->getKeyStream());
    data.afMode = readU8AsInt(result, ANDROID_CONTROL_AF_MODE);
    data.aeMode = readU8AsInt(result, ANDROID_CONTROL_AE_MODE);
    data.afState = readU8AsInt(result, ANDROID_CONTROL_AF_STATE);
    data.aeState = readU8AsInt(result, ANDROID_CONTROL_AE_STATE);
    if (!mEngine->addNewAnalysisData(data)) KYV_LOGE("%s: Data Collector is NULL", __func__);
    return 0;
}

void KyvRingBufferThread::addPendingReprocessItem(const std::shared_ptr<SmReprocessItem>& item) {
    if (!item) return;
    std::lock_guard<std::mutex> lock(mStreamMutex);
    // Duplicates are not filtered: an item added twice is offered entries twice and has to be
    // removed twice.
    mPendingReprocessItems.push_back(item);
}

void KyvRingBufferThread::removePendingReprocessItem(const std::shared_ptr<SmReprocessItem>& item) {
    // Declared before the lock, so that if this was the last reference the item is destroyed after
    // the mutex is released. An item that is no longer listed, for instance because
    // newReprocessData finished it, is ignored.
    std::shared_ptr<SmReprocessItem> removed;
    std::lock_guard<std::mutex> lock(mStreamMutex);
    auto it = std::find(mPendingReprocessItems.begin(), mPendingReprocessItems.end(), item);
    if (it == mPendingReprocessItems.end()) return;
    removed = std::move(*it);
    mPendingReprocessItems.erase(it);
}

void KyvRingBufferThread::recvNewFrameData(const sp<KyvMessage>& msg) {
    KyvTraceSection trace(__func__);
    sp<KyvFrameData> frame = msg->findObjectAs<KyvFrameData>("frame");
    if (!frame) {
        KYV_LOGE("%s: Cannot find filter!", __func__);
        return;
    }
    handleNewFrameData(frame);
}

// ---------------------------------------------------------------- queries

int32_t KyvRingBufferThread::getStreamEntries(const std::string& cameraId, std::vector<Kyv_ringEntryInfo_t>& out) {
    std::lock_guard<std::mutex> lock(mStreamMutex);
    const Kyv_stream_t* stream = findStream(cameraId);
    if (const auto refused = kyvCheckState(LOG_TAG, kEntriesRule, stateOf(stream), cameraId.c_str())) {
        return *refused;
    }
    // Cleared only after the state check, so a refused caller keeps its old contents. The list is
    // a snapshot that tells which parts are present and holds no frame itself.
    out.clear();
    for (const EntryPtr& entry : stream->entries) {
        Kyv_ringEntryInfo_t info;
        info.timestamp = entry->timestamp;
        info.frameNumber = entry->frameNumber;
        info.hasFullFrame = static_cast<bool>(entry->fullFrame);
        info.hasPreview = static_cast<bool>(entry->preview);
        info.hasRequest = static_cast<bool>(entry->request);
        info.hasResult = static_cast<bool>(entry->result);
        out.push_back(info);
    }
    return 0;
}

size_t KyvRingBufferThread::getStreamCount() {
    std::lock_guard<std::mutex> lock(mStreamMutex);
    return mStreams.size();
}

std::vector<BestShotScore> KyvRingBufferThread::getRbFramesTopScores() {
    std::lock_guard<std::mutex> lock(mStreamMutex);
    // Returns a copy made under the lock, so the caller can read it while the next full frame
    // replaces the ranking.
    return mRbFramesTopScores;
}

bool KyvRingBufferThread::isFullFrameGateOpen() {
    std::lock_guard<std::mutex> lock(mStreamMutex);
    // The stop time doubles as the gate's flag: it is non-zero from the first preview until the
    // last stream is closed.
    return mFirstFrameWatch.stop != 0;
}

// ---------------------------------------------------------------- messages

void KyvRingBufferThread::onMessageReceived(const sp<KyvMessage>& msg) {
    // The base class sees each message first, and one that it reports as dealt with must not be
    // dispatched again.
    if (checkCleanupAndAbort(msg)) return;
    switch (msg->what()) {
        case kWhatAbortSequenceCompleted:
            recvAbortSequenceWaitCompletion();
            break;
        case kWhatConfigChanged:
            recvConfigChanged();
            break;
        case kWhatFullFrameConfig:
            recvFullFrameConfig(msg);
            break;
        case kWhatFullFrameCheck:
            recvFullFrameCheckToCleanup();
            break;
        case kWhatNewFrameData:
            recvNewFrameData(msg);
            break;
        case kWhatNewPreview:
            recvNewPreview(msg);
            break;
        case kWhatSmFilters:
            recvSmFiltersRequest(msg);
            break;
        case kWhatRmSmFilters:
            recvRmSmFiltersRequest(msg);
            break;
        case kWhatCollectionTimeLimit:
            recvCollectionTimeLimit(msg);
            break;
        case kWhatFullFrameRequest:
            recvFullFrameRequest(msg);
            break;
        case kWhatSmReprocess:
        // Adding and removing share one handler, which gets the whole message and can tell the two
        // apart by its code.
        case kWhatRmSmReprocess:
            recvSmReprocessRequest(msg);
            break;
        default:
            // An unknown code is printed as its four characters and otherwise ignored, so a stray
            // message does not stop the thread.
            KYV_LOGW("%s: unknown message: %c%c%c%c", __func__, KyvFourCCChar(msg->what(), 0),
                     KyvFourCCChar(msg->what(), 1), KyvFourCCChar(msg->what(), 2), KyvFourCCChar(msg->what(), 3));
            break;
    }
}

}  // namespace kyv
