// KyvRingBufferThread: the zero-shutter-lag ring of recent full frames, previews and capture results per camera.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "KyvCameraMetadata.h"
#include "KyvCollectionConfigIntf.h"
#include "KyvFrameData.h"
#include "KyvFrameDataCreate.h"
#include "KyvMessage.h"
#include "KyvPixelFrameData.h"
#include "KyvProcessThread.h"
#include "KyvRingBufferEngineIntf.h"
#include "KyvStateMachineBase.h"
#include "KyvStreamState.h"
#include "KyvStreamTypes.h"
#include "KyvTopScore.h"
#include "Kyv_CaptureRequest_t.h"
#include "RefBase.h"
#include "StrongPointer.h"

namespace kyv {

class KyvInstanceIdentifierBase;
class KyvRequestFilterBase;

// For every open camera stream the ring keeps entries, one per sensor
// timestamp, into which full frames (host camera threads), capture results
// (host camera threads) and key-stream previews (preview pipeline) are merged
// as they arrive. A complete entry (request and result) goes to the
// frame-record assembler on every arrival that touches it. Memory is bounded
// by releasing at most one entry per arrival.
//
// It also collects frames for the capture state machines: a state machine
// handed over (addSmFilters) takes its frames from the reserve cache, from
// the entries the ring holds, or from the frame records and previews that
// arrive afterwards (post frames), for which it may ask the host to capture
// new full frames; the ring reports the end of each collection to the
// snapshot management thread exactly once.
//
// Threads: open, close, the three arrival operations and the queries run on
// the calling thread under mStreamMutex; everything else runs on the ring
// thread ("KyvRingBufferThread") as messages whose payloads are owned values.
// Lock order: mStreamMutex, then a state machine's state mutex, mReserveMutex,
// the assembler's locks, the frame history's mutex and the records' and pixel
// frames' own locks. The engine interface is called with mStreamMutex held
// and must only post or call the host; the host's full-frame request is
// called without it.
class KyvRingBufferThread : public KyvProcessThread {
public:
    static constexpr uint32_t kWhatAbortSequenceCompleted = KyvFourCC("absc");
    static constexpr uint32_t kWhatConfigChanged = KyvFourCC("cfgc");
    static constexpr uint32_t kWhatFullFrameConfig = KyvFourCC("ffcf");
    static constexpr uint32_t kWhatFullFrameCheck = KyvFourCC("ffct");
    static constexpr uint32_t kWhatNewFrameData = KyvFourCC("newf");
    static constexpr uint32_t kWhatNewPreview = KyvFourCC("newp");
    static constexpr uint32_t kWhatFullFrameRequest = KyvFourCC("ffrq");
    static constexpr uint32_t kWhatSmFilters = KyvFourCC("smfr");
    static constexpr uint32_t kWhatRmSmFilters = KyvFourCC("smrf");
    static constexpr uint32_t kWhatCollectionTimeLimit = KyvFourCC("smtl");
    static constexpr uint32_t kWhatSmReprocess = KyvFourCC("repr");
    static constexpr uint32_t kWhatRmSmReprocess = KyvFourCC("rerr");

    // Stream modes of open beyond Kyv_streamMode_e's ZSL and non-ZSL.
    static constexpr Kyv_streamMode_e KYV_STREAM_MODE_DUAL = static_cast<Kyv_streamMode_e>(2);
    static constexpr Kyv_streamMode_e KYV_STREAM_MODE_DEPTH_DUAL = static_cast<Kyv_streamMode_e>(3);

    // Interval of the self-check and the age after which it drops a full frame
    // in non-ZSL streaming.
    static constexpr int64_t kSelfCheckPeriodUs = 50000;
    static constexpr int64_t kSelfCheckMaxAgeNs = 300000000;
    // How long close waits for aborted sequences.
    static constexpr int64_t kCloseWaitNs = 2000000000;
    // Age, by preview time, after which a reserved frame is dropped.
    static constexpr int64_t kReserveExpiryNs = 100000000000;
    // Search passes over the key stream's ring: oldest first, newest first.
    static constexpr uint32_t kSearchAscend = 1;
    static constexpr uint32_t kSearchDescend = 2;
    // The most frames one request may ask the host for: the sum of two frame
    // counts (a capture's count and its extra frames, or the frames before
    // and after the touch), each at most kKyvFrameCountMax where the
    // configuration is read. The ring copies the capture request once per
    // frame, so a state machine with a request for more, or for fewer than
    // 0, from a count no reader bounded, asks the host for nothing: its
    // collection ends at once, without frames.
    static constexpr int32_t kHostRequestFramesMax = 128;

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

    // A state machine waiting for post frames, held strongly until its
    // collection completes. Only the ring thread and the release policy
    // (under mStreamMutex) use it.
    class SmFilterItem : public RefBase {
    public:
        explicit SmFilterItem(const sp<KyvStateMachineBase>& sm) : stateMachine(sm) {}
        const sp<KyvStateMachineBase> stateMachine;

    protected:
        ~SmFilterItem() override = default;
    };

    // The capture requests of one host full-frame request, by value inside 'ffrq'.
    class VectorPass : public RefBase {
    public:
        explicit VectorPass(std::vector<Kyv_CaptureRequest_t> requests) : mRequests(std::move(requests)) {}
        const std::vector<Kyv_CaptureRequest_t> mRequests;

    protected:
        ~VectorPass() override = default;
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
    // Any thread. The full-frame width and height the stream was opened
    // with, read under the stream mutex. 0, or -19 when it is not open.
    int32_t getFullFrameSize(const std::string& cameraId, int32_t& width, int32_t& height);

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

    // ---- Frame collection for state machines.
    // Snapshot management thread: starts (or retries) collecting for sm after
    // delayUs ('smfr'); a state machine that does not collect actively (a
    // slave fed by its master) is only logged. 0.
    int32_t addSmFilters(const sp<KyvStateMachineBase>& sm, int64_t delayUs);
    // Any thread (capture manager, release policy): ends the collection of a
    // pending sm ('smrf'); the ring reports it complete with forceComplete.
    // A state machine that is not pending gets no report. 0.
    int32_t rmSmFilters(const sp<KyvStateMachineBase>& sm, bool forceComplete);
    // Any thread: keeps frames auto capture reserved until a request takes
    // them or they expire (100 s by preview time). 0.
    int32_t cacheReserveFrames(const std::vector<sp<KyvFrameData>>& frames);
    // Any thread: the ring thread offers the preview's time to the pending
    // state machines ('newp'). 0.
    int32_t newPreviewData(const sp<KyvPixelFrameData>& preview);
    // Any thread: asks the host, from the ring thread, for full frames for
    // the state machine identified ('ffrq', owned copies). 0.
    int32_t sendFullFrameRequest(const std::string& cameraId,
                                 const std::shared_ptr<KyvInstanceIdentifierBase>& identifier,
                                 Kyv_skipPattern_e skipPattern, const std::vector<Kyv_CaptureRequest_t>& requests);
    // Ring thread. The message handlers' work: 0, or -19 without engine,
    // frame history or host; handleSmFiltersRequest -22 when a request of
    // sm asks the host for frames outside 0 .. kHostRequestFramesMax (one
    // line, the collection ended without frames).
    int32_t handleSmFiltersRequest(const sp<KyvStateMachineBase>& sm);
    int32_t handleRmSmFiltersRequest(const sp<KyvStateMachineBase>& sm, bool forceComplete);
    int32_t handleNewPreview(const sp<KyvPixelFrameData>& preview);
    int32_t handleFullFrameRequest(const std::string& cameraId,
                                   const std::shared_ptr<KyvInstanceIdentifierBase>& identifier,
                                   Kyv_skipPattern_e skipPattern, std::vector<Kyv_CaptureRequest_t>& requests);
    // Any thread: state machines waiting for post frames / reserved frames.
    size_t getPendingFilterCount();
    size_t getReserveCacheSize();

    // ---- Reprocessed frames for state machines.
    // Snapshot management thread: sm waits for its reprocessed frames from
    // the return on (registered on the calling thread under the stream mutex,
    // not through a message: its requests go to the host right after, and a
    // frame coming back before the ring thread took a message would be lost);
    // one in cancel is reported complete at once. 0.
    int32_t addSmReprocess(const sp<KyvStateMachineBase>& sm);
    // Any thread (capture manager on cancel): sm stops waiting ('rerr') and
    // is reported complete once; one that is not waiting gets no report. 0.
    int32_t rmSmReprocess(const sp<KyvStateMachineBase>& sm);
    // Any thread (ring thread for a 'repr' message): the handlers' work. 0.
    int32_t handleSmReprocessRequest(const sp<KyvStateMachineBase>& sm);
    int32_t handleRmSmReprocessRequest(const sp<KyvStateMachineBase>& sm);
    // Any thread: state machines waiting for reprocessed frames.
    size_t getPendingReprocessCount();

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
    // Names, weakly, the state machine whose collection time limit 'smtl'
    // ends: a job that ended meanwhile is not kept alive by the message.
    class TimeLimitPass : public RefBase {
    public:
        explicit TimeLimitPass(const sp<KyvStateMachineBase>& sm) : mStateMachine(sm) {}
        const wp<KyvStateMachineBase> mStateMachine;

    protected:
        ~TimeLimitPass() override = default;
    };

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
        std::mutex lock;  // leaf lock over completions
        std::condition_variable condition;
        uint64_t completions = 0;  // 'absc' received so far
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

    // Collection steps; all expect mStreamMutex held (ring thread).
    bool checkCollectionFromReserve(const sp<KyvStateMachineBase>& sm);
    int32_t processFilterWithFrameData(const sp<KyvRequestFilterBase>& filter, const sp<KyvFrameData>& frame,
                                       int64_t& filterMinTs, int64_t& filterMaxTs, uint32_t pass);
    int32_t processFilterWithPreviewData(const sp<KyvRequestFilterBase>& filter, int64_t previewTs,
                                         int64_t& filterMinTs, int64_t& filterMaxTs);
    bool populateFullFrame(const sp<KyvFrameData>& frame, bool dual);
    static bool checkPostFramesRequired(const std::vector<sp<KyvRequestFilterBase>>& filters);
    static bool checkCollectFromStreaming(const std::vector<sp<KyvRequestFilterBase>>& filters);
    void checkAndAddDualInstance(const sp<KyvStateMachineBase>& sm);
    void checkAndRemoveDualInstance(const sp<KyvStateMachineBase>& sm);
    // Scans the key stream's ring in the passes of sm's requests.
    void scanRingBuffer(const sp<KyvStateMachineBase>& sm, const std::string& keyStream, int64_t& filterMinTs,
                        int64_t& filterMaxTs, int64_t& ringbufMinTs, int64_t& ringbufMaxTs, bool& satisfied);
    // Offers a new frame record to the pending state machines; completes
    // those it satisfies or has gone past.
    void offerPostFrame(const sp<KyvFrameData>& frame);
    // Ends sm's collection: its dual instances go and 'fccp' is posted.
    void completeCollection(const sp<KyvStateMachineBase>& sm, bool forceComplete);
    // Whether every request of sm that carries a capture request asks the
    // host for 0 .. kHostRequestFramesMax frames; false after a line naming
    // the first that does not.
    static bool hostRequestsWithinBound(const sp<KyvStateMachineBase>& sm);
    void sendHostFullFrameRequests(const sp<KyvStateMachineBase>& sm);
    // Posts 'smtl' for sm, due at its collection deadline, moved first to
    // the time limit after the close of its open request windows when that
    // is later: a state machine still waiting for post frames then is
    // reported complete, so one that no frame reaches (no camera frames, a
    // window that frames never pass) does not wait until its job is
    // cancelled, and none loses frames its windows still wait for. Nothing
    // without a deadline.
    void postCollectionTimeLimit(const sp<KyvStateMachineBase>& sm);
    void expireReserveFrames(int64_t previewTs);

    // Message handlers (ring thread).
    void recvAbortSequenceWaitCompletion();
    void recvConfigChanged();
    void recvFullFrameConfig(const sp<KyvMessage>& msg);
    void recvFullFrameCheckToCleanup();
    void recvNewFrameData(const sp<KyvMessage>& msg);
    void recvNewPreview(const sp<KyvMessage>& msg);
    void recvSmFiltersRequest(const sp<KyvMessage>& msg);
    void recvRmSmFiltersRequest(const sp<KyvMessage>& msg);
    void recvCollectionTimeLimit(const sp<KyvMessage>& msg);
    void recvSmReprocessRequest(const sp<KyvMessage>& msg);
    void postReprocessCollectionCompleted(const sp<KyvStateMachineBase>& sm);
    void recvFullFrameRequest(const sp<KyvMessage>& msg);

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
    std::vector<sp<KyvFrameData_t>> mTopScoreCandidates;  // scratch of processRbFramesTopScore, empty between calls
    std::vector<BestShotScore> mTopScoresScratch;         // the ranking's output before it replaces the above
    int32_t mCdsSkipCount = 0;

    const std::shared_ptr<CloseWaiter> mCloseWaiter = std::make_shared<CloseWaiter>();

    // Set while a self-check message is queued or running.
    std::atomic<bool> mSelfCheckActive{false};

    // Taken alone by cacheReserveFrames and the queries, else inside mStreamMutex.
    std::mutex mReserveMutex;
    std::vector<sp<KyvFrameData>> mReserveCache;  // insertion order
};

}  // namespace kyv
