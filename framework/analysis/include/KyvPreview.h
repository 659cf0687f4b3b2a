// KyvPreview: the preview pipeline of one engine: channel set-up, the ring hand-over, the preview adapter chain, the display decision and the frames the captures ask for.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "KyvAlgParametersBase.h"
#include "KyvAlgorithmIds.h"
#include "KyvPixelFrameData.h"
#include "KyvRect.h"
#include "Kyv_preview_bufferinfo_t.h"
#include "RefBase.h"
#include "StrongPointer.h"

namespace kyv {

class KyvAlgConfigBase;
class KyvEngine;
class KyvFrameDataCreate;
class KyvFrameQueue;
class KyvPreviewHandlerThread;
struct Kyv_PreviewQueue_config_t;

// Two modes, fixed at construction by the active sensor's "preview-queue"
// section:
//   queue on: a copy of each buffer is paired with the other channel's in
//     the frame queue; each complete pair is processed on the preview handler
//     thread into a render frame of its own, and each display-channel buffer
//     is overwritten with the oldest processed render frame;
//   queue off: the display-channel buffer is processed in place on the
//     camera thread.
// Channel 1's frames (or channel 2's when it alone is required) go to the
// ring buffer either way.
//
// Threads and locks. The host's camera threads enter through the preview
// handler thread (under its frame lock) and handlePreviewFrameAvailable
// holds mLock for the whole frame; setPauseDisplayUntilTime takes it too.
// Order: the handler thread's locks, then mLock, then the frame queue's,
// then a node's. processFrame runs on the preview handler thread under its
// process lock without mLock. Channel records, the display channel, the
// required mask, the preview size and the pause time are atomics: capture
// threads read them while the host sets channels up. The adapters and their
// configurations are fixed at construction.
class KyvPreview : public RefBase {
public:
    // Builds one preview adapter for its configuration; null when none is made.
    using AdapterMaker = sp<KyvAlgConfigBase> (*)(KyvPreview* preview,
                                                 const std::shared_ptr<const KyvAlgParametersBase>& config);

    // Statuses of the pipeline's own.
    static constexpr int32_t kChannelError = static_cast<int32_t>(0x80000000u);

    // engine, thread: not owned, may be null; they outlive the pipeline.
    // Reads the queue configuration and the enabled preview configurations
    // of the engine's configuration and builds an adapter for each.
    KyvPreview(KyvEngine* engine, KyvPreviewHandlerThread* thread);
    KyvPreview(const KyvPreview&) = delete;
    KyvPreview& operator=(const KyvPreview&) = delete;

    // ---- The adapter factory (any thread). Rows: the preview adapter ids
    // 25, 26, 28, 29, 30, 31, 32 and 42. A row whose adapter is not part of
    // this build logs so and makes none.
    sp<KyvAlgConfigBase> getAlgConfig(const std::shared_ptr<const KyvAlgParametersBase>& config);
    // Replaces the maker of one row and returns the one it replaced; an id
    // without a row changes nothing and returns null. Pipelines built later
    // use the new maker (hosts and tests that bring an adapter of their own).
    static AdapterMaker replaceAdapterMaker(Kyv_algorithms_e id, AdapterMaker maker);

    // ---- Channels (host threads, under the handler thread's locks).
    // 0, or kChannelError for a type other than 1 or 2, without engine or
    // configuration (the records and masks are updated already).
    int32_t initPreviewChannel(int32_t type, int32_t format, int32_t width, int32_t height, bool display);
    int32_t deinitPreviewChannel(int32_t type);
    // Any thread.
    void setDisplayFrameType(int32_t type) { mDisplayFrameType.store(type); }
    int32_t getDisplayFrameType() const { return mDisplayFrameType.load(); }
    // OR / clear bits of the required mask and hand the new mask to the queue.
    void addRequiredFrameTypes(uint32_t bits);
    void removeRequiredFrameTypes(uint32_t bits);
    // Sets the mask of this object only (not the queue's).
    void setRequiredFrameTypes(uint32_t mask) { mRequiredFrameTypes.store(mask); }
    uint32_t getRequiredFrameTypes() const { return mRequiredFrameTypes.load(); }
    // The size and format of the channel set up last; -1 before.
    int32_t getPreviewWidth() const { return mPreviewWidth.load(); }
    int32_t getPreviewHeight() const { return mPreviewHeight.load(); }
    int32_t getPreviewFormat() const { return mPreviewFormat.load(); }

    // ---- Frames (host camera threads).
    // Wraps the buffer, hands it to the ring, queues or processes it and
    // decides whether the application shows it (display). 0, or -12 when the
    // buffer cannot be wrapped.
    int32_t handlePreviewFrameAvailable(int32_t type, const sp<Kyv_preview_bufferinfo_t>& buffer, bool& display,
                                        float zoomRatio);
    // The display step of the above, under mLock. crop is not used.
    int32_t handlePreviewFrameDisplay(const sp<Kyv_preview_bufferinfo_t>& buffer, const sp<KyvPixelFrameData>& frame,
                                      int32_t type, int64_t exposureOffset, bool& display, const Kyv_Rect_t& crop,
                                      float zoomRatio);
    // Hands a frame to the ring buffer; the key stream's cached exposure
    // time comes back. The ring's status; -32 without engine or ring.
    int32_t HandlePreviewFrame(const sp<KyvPixelFrameData>& frame, int64_t& exposure);
    // The cached exposure time of a channel's stream. 0; -22 for another
    // type; -32 without ring or configuration; the ring's status.
    int32_t HandleGetCachedExposureTime(int32_t type, int64_t& exposure);
    // Queue on: posts the newest complete node for processing.
    void sendFrameToProcess();
    // Queue on: copies the oldest processed frame into the buffer; whether
    // the buffer is to be shown.
    bool sendFrameToDisplay(const sp<Kyv_preview_bufferinfo_t>& buffer, int32_t displayType);

    // ---- Processing.
    // The preview handler thread ('prof'): inputs [input, mono], renders
    // [render]. 0, or kChannelError for an empty vector.
    int32_t processFrame(const std::vector<sp<KyvPixelFrameData>>& inputs,
                         const std::vector<sp<KyvPixelFrameData>>& renders);
    // Runs the enabled adapters on input into render. The last adapter's
    // status; KYV_FAILED without input or render or with no enabled adapter;
    // KYV_CANCELED when the render frame was discarded before or between steps.
    int32_t doAlgoProcess(const sp<KyvPixelFrameData>& input, const sp<KyvPixelFrameData>& mono,
                          const sp<KyvPixelFrameData>& render);
    // Queue off, under mLock: stores the refocus point (touch region, else
    // the biggest preview face, else the centre) in the frame record nearest
    // to timestamp.
    void handleRefFocus(int64_t timestamp);

    // ---- For the captures (any thread).
    // Buffers with timestamps at or before timeNs are reported as not to be
    // shown. Takes mLock.
    void setPauseDisplayUntilTime(int64_t timeNs);
    int64_t getPauseDisplayUntilTime() const { return mPauseUntilNs.load(); }
    // Whether some enabled adapter is actively processing frames.
    bool IsPreviewAlgoRunning();
    // Queue on and the display channel is 1.
    bool isPreviewQueued() const;
    // The frame to use as a capture's post view; false when none.
    bool getPreviewFrame(sp<KyvPixelFrameData>& out);

    // Any thread. Borrowed; null without one.
    KyvEngine* getEngine() const { return mEngine; }

    // Any thread. The foreground analysis's downscale of preview (as
    // KyvUtils::downscaleImage makes it, its frame number still to be set),
    // when this pipeline made it while copying preview into its queue; null
    // otherwise. Each one is handed out once. With half given, it also gets
    // the luma halving of that downscale when the analysis asked for one
    // (KyvFgAnalysis::secondDSImage2x's frame, tagged with the preview's frame
    // number), else null.
    sp<KyvPixelFrameData> takeAnalysisDownscale(const sp<KyvPixelFrameData>& preview,
                                                sp<KyvPixelFrameData>* half = nullptr);
    KyvPreviewHandlerThread* getPreviewHandlerThread() const { return mThread; }
    // The queue's node ids, sizes and lookups (tests and diagnostics); null with the queue off.
    KyvFrameQueue* getFrameQueue() const { return mFrameQueue.get(); }
    // How many preview adapters were made.
    size_t getAdapterCount() const { return mAdapters.size(); }

protected:
    ~KyvPreview() override;

private:
    struct Channel {
        std::atomic<bool> enabled{false};
        std::atomic<int32_t> type{0};
        std::atomic<int32_t> format{-1};
        std::atomic<int32_t> width{-1};
        std::atomic<int32_t> height{-1};
    };
    // One configuration and the adapter made for it.
    struct Stage {
        std::shared_ptr<const KyvAlgParametersBase> config;
        sp<KyvAlgConfigBase> adapter;
    };

    static bool isValidType(int32_t type) { return type == KYV_PREVIEW_CHANNEL_1 || type == KYV_PREVIEW_CHANNEL_2; }
    // The frame over the application's buffer; it keeps the buffer alive.
    static sp<KyvPixelFrameData> wrapBuffer(const sp<Kyv_preview_bufferinfo_t>& buffer, KyvBufferType_e type,
                                            float zoomRatio);
    // A frame of source's geometry from the pipeline's own memory.
    static sp<KyvPixelFrameData> makeInternalFrame(const sp<KyvPixelFrameData>& source);
    // The same holding a copy of source's pixels and values.
    static sp<KyvPixelFrameData> copyFrame(const sp<KyvPixelFrameData>& source);
    // Under mLock, queue on: copyFrame, and while the foreground analysis
    // runs and no preview adapter can change the copy, its downscale of the
    // copy made in the same pass and kept for takeAnalysisDownscale.
    sp<KyvPixelFrameData> copyFrameForQueue(const sp<KyvPixelFrameData>& source);
    // Which downscales of the queued copy the foreground analysis takes from
    // this pipeline: none (no analysis runs, or a preview adapter changes the
    // copy), the downscale, or the downscale and its luma halving.
    enum class AnalysisDownscales { None, Once, OnceAndHalf };
    AnalysisDownscales analysisTakesDownscales() const;
    // Copies frame's pixels into the application's planes, as much as both geometries hold.
    static void copyToBuffer(const sp<KyvPixelFrameData>& frame, const sp<Kyv_preview_bufferinfo_t>& buffer);
    void passRequiredMaskToQueue();
    void clearAlgorithms();
    bool queueOn() const;

    KyvEngine* const mEngine;               // not owned
    KyvPreviewHandlerThread* const mThread;  // not owned
    std::mutex mLock;  // the whole of one frame's arrival; the pause time's writer
    sp<KyvFrameDataCreate> mFrameDataCreate;
    Channel mChannels[2];
    std::atomic<int32_t> mDisplayFrameType{0};
    std::atomic<uint32_t> mRequiredFrameTypes{0};
    std::atomic<int32_t> mPreviewWidth{-1};
    std::atomic<int32_t> mPreviewHeight{-1};
    std::atomic<int32_t> mPreviewFormat{-1};
    std::atomic<int64_t> mDisplayCounter{0};
    std::shared_ptr<Kyv_PreviewQueue_config_t> mPreviewQueueCfg;  // fixed at construction
    std::unique_ptr<KyvFrameQueue> mFrameQueue;                   // queue on only
    std::vector<Stage> mAdapters;                                 // fixed at construction
    std::atomic<int64_t> mPauseUntilNs{0};

    // Downscales made with a copy, until the foreground analysis takes them;
    // taking one drops those made before it (the analysis goes through the
    // frames in order, it will not ask for them), and the oldest is written
    // over when the analysis falls behind.
    struct MadeDownscale {
        sp<KyvPixelFrameData> preview;
        sp<KyvPixelFrameData> downscaled;
        sp<KyvPixelFrameData> half;  // the downscale's luma halved once more, when asked for
        uint64_t sequence = 0;
    };
    static constexpr size_t kMadeDownscales = 4;
    std::mutex mMadeLock;  // leaf lock over the members below
    MadeDownscale mMade[kMadeDownscales];
    size_t mNextMade = 0;
    uint64_t mMadeCount = 0;
    std::vector<sp<KyvPixelFrameData>> mDownscalePool;  // under mLock
    // Halves outlive their downscales: the long-term statistics records keep
    // them a while, as the analysis's own pool of halves allows for.
    static constexpr size_t kPooledHalves = 48;
    std::vector<sp<KyvPixelFrameData>> mHalfPool;  // under mLock
};

}  // namespace kyv
