// KyvRingBufferThread: the zero-shutter-lag ring of recent full frames, previews and capture results per camera.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "KyvCameraMetadata.h"
#include "KyvCollectionConfigIntf.h"
#include "KyvFrameData.h"
#include "KyvFrameDataCreate.h"
#include "KyvMessage.h"
#include "KyvPixelFrameData.h"
#include "KyvProcessThread.h"
#include "KyvRingBufferEngineIntf.h"
#include "KyvStreamState.h"
#include "KyvStreamTypes.h"
#include "KyvTopScore.h"
#include "Kyv_CaptureRequest_t.h"
#include "RefBase.h"
#include "StrongPointer.h"

namespace kyv {

// For every open camera stream the ring keeps entries, one per sensor
// timestamp, into which full frames (host camera threads), capture results
// (host camera threads) and key-stream previews (preview pipeline) are merged
// as they arrive. A complete entry (request and result) goes to the
// frame-record assembler on every arrival that touches it. Memory is bounded
// by releasing at most one entry per arrival.
//
// Threads: open, close, the three arrival operations and the queries run on
// the calling thread under mStreamMutex; everything else runs on the ring
// thread ("KyvRingBufferThread") as messages whose payloads are owned values.
// Lock order: mStreamMutex, then the assembler's locks, the frame history's
// mutex and the records' and pixel frames' own locks. The engine interface is
// called with mStreamMutex held and must only post or call the host.
class KyvRingBufferThread : public KyvProcessThread {
public:
    static constexpr uint32_t kWhatAbortSequenceCompleted = KyvFourCC("absc");
    static constexpr uint32_t kWhatConfigChanged = KyvFourCC("cfgc");
    static constexpr uint32_t kWhatFullFrameConfig = KyvFourCC("ffcf");
    static constexpr uint32_t kWhatFullFrameCheck = KyvFourCC("ffct");
    static constexpr uint32_t kWhatNewFrameData = KyvFourCC("newf");
    static constexpr uint32_t kWhatRmSmFilters = KyvFourCC("smrf");

    // Stream modes of open beyond Kyv_streamMode_e's ZSL and non-ZSL.
    static constexpr Kyv_streamMode_e KYV_STREAM_MODE_DUAL = static_cast<Kyv_streamMode_e>(2);
    static constexpr Kyv_streamMode_e KYV_STREAM_MODE_DEPTH_DUAL = static_cast<Kyv_streamMode_e>(3);

    // Interval of the self-check and the age after which it drops a full frame
    // in non-ZSL streaming.
    static constexpr int64_t kSelfCheckPeriodUs = 50000;
    static constexpr int64_t kSelfCheckMaxAgeNs = 300000000;
    // How long close waits for aborted sequences.
    static constexpr int64_t kCloseWaitNs = 2000000000;

    // One sensor timestamp of one stream. Held by shared_ptr: a reprocess
    // request keeps the entries it collected after the ring dropped them.
    // Written only under the ring's stream mutex.
    struct Kyv_ringBuffer_entry_t {
        std::string cameraId;
        sp<KyvPixelFrameData> fullFrame;
        sp<KyvPixelFrameData> preview;
        std::shared_ptr<KyvCameraMetadata> request;
        std::shared_ptr<KyvCameraMetadata> result;
        int64_t timestamp = 0;
        uint64_t frameNumber = 0;

        // Drops frames and metadata; camera id, timestamp and frame number stay.
        void flush();
        bool isComplete() const { return request && result; }
    };
    using EntryPtr = std::shared_ptr<Kyv_ringBuffer_entry_t>;

    // One camera stream.
    struct Kyv_stream_t {
        Kyv_streamState_e state = KYV_STREAM_STATE_CLOSED;
        std::string cameraId;
        Kyv_streamType_e streamType = KYV_STREAM_TYPE_NONE;
        std::vector<EntryPtr> entries;  // oldest first
        uint8_t firstFrame = 0;
        uint8_t firstPreviewFrame = 0;
        int32_t width = -1;
        int32_t height = -1;
        int32_t format = -1;
        int32_t maxBuffers = -1;  // full-frame buffers of the host's stream
        int32_t usage = -1;
        int64_t cachedExposureTime = 0;
        int32_t ringBufMaxFullFrameSize = 10;
        int32_t nonFullFrameEntrySize = 8;
        Kyv_skipPattern_e skipPattern = KYV_SKIP_PATTERN_DEFAULT;
        Kyv_CaptureRequest_t captureRequest;
        bool topScoreBasedFrameSel = false;
    };

    // A state machine waiting for post frames (pending collection). The
    // capture state machines implement it. Called on the ring's threads with
    // the stream mutex held: implementations read their own state and post.
    class SmFilterItem : public RefBase {
    public:
        // The state machine's state (2: frame collection).
        virtual int32_t getState() = 0;
        // Whether its filters may be removed when the ring is blocked.
        virtual bool removeFiltersWhenBlocked() = 0;
        virtual std::string getName() = 0;
        // Ring thread: the ring dropped the item (rmSmFilters); the state
        // machine's frame collection is over.
        virtual void onFiltersRemoved(bool forceComplete) = 0;

    protected:
        ~SmFilterItem() override = default;
    };

    // A state machine waiting for reprocessed frames. Called with the stream
    // mutex held.
    class SmReprocessItem {
    public:
        virtual ~SmReprocessItem() = default;
        // Whether a request of the state machine still expects timestamp.
        virtual bool isReprocessExpectedTimeStamp(int64_t timestamp) = 0;
        // Offers a reprocessed entry. 0 with done set when the state machine's
        // reprocess collection is over (it reports that itself), or a non-zero
        // status that ends the offering.
        virtual int32_t offerReprocessEntry(const std::string& cameraId, const EntryPtr& entry, bool& done) = 0;
    };

    // What the query getStreamEntries reports of an entry.
    struct Kyv_ringEntryInfo_t {
        int64_t timestamp = 0;
        uint64_t frameNumber = 0;
        bool hasFullFrame = false;
        bool hasPreview = false;
        bool hasRequest = false;
        bool hasResult = false;
    };

    // engine: not owned, may be null; it outlives the thread.
    KyvRingBufferThread(KyvRingBufferEngineIntf* engine, int32_t priority);
    ~KyvRingBufferThread() override;

    static const char* getVersion() { return "1.0.0"; }

    // Engine thread. init creates the assembler and the ranking, starts the
    // thread and registers for configuration changes; deinit stops the thread
    // and drops every stream.
    int init() override;
    int deinit() override;

    // ---- Streams (host thread).
    // 0, or -22 when the ring size is below 1. Opening an open camera id
    // starts an empty ring.
    int32_t open(const std::string& cameraId, Kyv_streamType_e streamType, int32_t width, int32_t height,
                 int32_t format, int32_t maxBuffers, int32_t usage, Kyv_streamMode_e mode);
    // Waits at most 2 s for aborted sequences, erases the stream and has the
    // frame history forget its full frames. 0, or -19 without frame history.
    int32_t close(const std::string& cameraId);

    // ---- Arrivals.
    // Host camera thread. notTaken tells that the ring did not keep the frame.
    // 0 (also when dropped), -19, -32 or 0x80000008.
    int32_t postOnFullFrameAvailable(const std::string& cameraId, const sp<KyvPixelFrameData>& frame,
                                     bool& notTaken);
    // Host camera thread. 0, -19, -22 or -32.
    int32_t postOnCaptureCompleted(const std::string& cameraId, const std::shared_ptr<KyvCameraMetadata>& request,
                                   const std::shared_ptr<KyvCameraMetadata>& result);
    // Preview pipeline, key-stream previews only. 0, -19, -22 or -32.
    int32_t postOnPreviewFrameAvailable(const sp<KyvPixelFrameData>& preview, int64_t& exposureTime);
    // Preview pipeline. 0, or -19 when the stream is not open.
    int32_t getCachedExposureTime(const std::string& cameraId, int64_t& exposureTime);

    // ---- Full-frame configuration and self-check.
    // Any thread: posts 'ffcf' with a copy of the request. 0.
    int32_t updateFullFrameConfig(const std::string& cameraId, Kyv_skipPattern_e skipPattern,
                                  const Kyv_CaptureRequest_t& captureRequest);
    // Ring thread: stores it in the stream and tells the host. 0, or -19.
    int32_t handleFullFrameConfig(const std::string& cameraId, Kyv_skipPattern_e skipPattern,
                                  const Kyv_CaptureRequest_t& captureRequest);
    // Any thread: starts the self-check chain ('ffct' every 50 ms) unless it
    // runs already; one chain per running thread. 0.
    int32_t postFullFrameSelfCheckToCleanup();
    // Snapshot management thread: the last aborted sequence is cleaned up. 0.
    int32_t postAbortSequenceCompleted();
    // Any thread. Empty, with an error line, without engine or configuration.
    std::shared_ptr<KyvCollectionConfigIntf> getKyvConfiguration();

    // ---- Frame records.
    // Any thread (the assemblers): posts 'newf' with a private copy of the record. 0.
    int32_t newFrameData(const sp<KyvFrameData>& frame);
    // Ring thread.
    int32_t handleNewFrameData(const sp<KyvFrameData>& frame);

    // ---- Hooks for the capture state machines.
    // Any thread: queues a state machine waiting for post frames.
    void addPendingFilterItem(const sp<SmFilterItem>& item);
    // Any thread: posts 'smrf'; the ring thread drops the item and tells it.
    int32_t rmSmFilters(const sp<SmFilterItem>& item, bool forceComplete);
    // Any thread: a state machine starts / stops waiting for reprocessed frames.
    void addPendingReprocessItem(const std::shared_ptr<SmReprocessItem>& item);
    void removePendingReprocessItem(const std::shared_ptr<SmReprocessItem>& item);

    // ---- Queries (any thread).
    // The entries of an open stream, oldest first. 0, or -19.
    int32_t getStreamEntries(const std::string& cameraId, std::vector<Kyv_ringEntryInfo_t>& out);
    // Records in the stream table (open or not).
    size_t getStreamCount();
    // The latest ranking of the full frames, best first.
    std::vector<BestShotScore> getRbFramesTopScores();
    // Whether full frames are accepted (a key-stream preview arrived since the first stream opened).
    bool isFullFrameGateOpen();

    void onMessageReceived(const sp<KyvMessage>& msg) override;

private:
    // Carries a full-frame capture request by value inside 'ffcf'.
    class CaptureRequestPass : public RefBase {
    public:
        explicit CaptureRequestPass(const Kyv_CaptureRequest_t& request) : mRequest(request) {}
        const Kyv_CaptureRequest_t mRequest;

    protected:
        ~CaptureRequestPass() override = default;
    };

    // What close waits on for 'absc'; shared with the clock's time listener,
    // which may run after close returned.
    struct CloseWaiter {
        std::mutex lock;  // leaf lock over completed
        std::condition_variable condition;
        bool completed = false;
    };

    // Start and stop (monotonic ns) of the first frame to first key-stream preview.
    struct FirstFrameWatch {
        int64_t start = 0;
        int64_t stop = 0;
        int64_t elapsed = 0;
    };

    // All of these expect mStreamMutex held.
    // The camera's stream record, open or not; null when there is none.
    Kyv_stream_t* findStream(const std::string& cameraId);
    // The state the arrivals and queries check: closed without a record.
    static Kyv_streamState_e stateOf(const Kyv_stream_t* stream);
    static EntryPtr findEntry(Kyv_stream_t& stream, int64_t timestamp);
    static EntryPtr appendEntry(Kyv_stream_t& stream, int64_t timestamp);
    bool isReprocessExpected(int64_t timestamp);
    bool releaseFrameByAlgorithm(const std::string& cameraId);
    int32_t releaseOldestBuffer(const std::string& cameraId);
    void processRbFramesTopScore(const std::string& cameraId);
    void checkAndSendEntry(const std::string& cameraId, const EntryPtr& entry);
    int32_t newReprocessData(const std::string& cameraId, const EntryPtr& entry);
    void releaseReprocessEntry(const std::string& cameraId, const EntryPtr& entry);
    static void resetStream(Kyv_stream_t& stream);

    // Message handlers (ring thread).
    void recvAbortSequenceWaitCompletion();
    void recvConfigChanged();
    void recvFullFrameConfig(const sp<KyvMessage>& msg);
    void recvFullFrameCheckToCleanup();
    void recvNewFrameData(const sp<KyvMessage>& msg);
    void recvRmSmFiltersRequest(const sp<KyvMessage>& msg);

    KyvRingBufferEngineIntf* const mEngine;  // not owned, may be null

    // Guards every member below up to mCdsSkipCount. Released while close
    // waits for aborted sequences.
    std::mutex mStreamMutex;
    std::vector<sp<SmFilterItem>> mPendingFilterItems;
    std::vector<std::shared_ptr<SmReprocessItem>> mPendingReprocessItems;
    uint32_t mReleaseMode = 0;  // 1 (release oldest) from init
    sp<KyvFrameDataCreate> mFrameDataCreate;
    std::unordered_map<std::string, Kyv_stream_t> mStreams;
    FirstFrameWatch mFirstFrameWatch;
    std::unique_ptr<KyvTopScore> mTopScore;
    std::vector<BestShotScore> mRbFramesTopScores;
    int32_t mCdsSkipCount = 0;

    const std::shared_ptr<CloseWaiter> mCloseWaiter = std::make_shared<CloseWaiter>();

    // Set while a self-check message is queued or running.
    std::atomic<bool> mSelfCheckActive{false};
};

}  // namespace kyv
