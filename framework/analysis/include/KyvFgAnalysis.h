// KyvFgAnalysis: the per-frame foreground analysis (orientation, auto capture, downscale, the foreground adapters) of every complete preview frame.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "KyvAlgOwnerIntf.h"
#include "KyvAlgParametersBase.h"
#include "KyvAlgorithmIds.h"
#include "KyvAutoCaptureParameters.h"
#include "KyvCameraMetadata.h"
#include "KyvPixelFrameData.h"
#include "KyvProfiler.h"
#include "Kyv_Analysis_t.h"
#include "RefBase.h"
#include "StrongPointer.h"

namespace kyv {

class KyvAlgConfigBase;
class KyvEngine;
class KyvFGAnalysisThread;
class KyvFrameData;
class KyvFrameDataCreate;

// One per engine, created and owned by the foreground-analysis thread, which
// calls init, handlePreviewFrame and setLastAutoCaptureNs only on its own
// thread under its single lock ("the analysis thread" below).
//
// enableAlgorithm, disableAlgorithm, isAlgorithmEnabled and hasActiveAlgs
// may come from any thread. They read the active adapter list through a
// published snapshot: init builds a complete new list and publishes it at
// once (mAdaptersLock, a leaf lock held only to copy or swap the pointer), so
// they see the old list or the new one, never one being built. Adapters
// switch through their own atomic enabled flag.
class KyvFgAnalysis : public RefBase, public KyvAlgOwnerIntf {
public:
    using AdapterList = std::vector<sp<KyvAlgConfigBase>>;
    using ParameterList = std::vector<std::shared_ptr<const KyvAlgParametersBase>>;

    // The smile ratings of one face over its last frames.
    struct smile_filtered_data_t {
        uint64_t windowLength = 5;
        int32_t median = 0;
        std::vector<uint8_t> history;  // oldest first
    };
    static constexpr uint64_t kSmileWindow = 5;

    // Called around every adapter phase with true before and false after
    // (the analysis thread); benchmarks use it to keep the plug-ins' time and
    // allocations apart. Null: none.
    using AdapterCallHook = void (*)(bool entering);
    static void setAdapterCallHook(AdapterCallHook hook);

    // engine: borrowed, may be null; it outlives the analysis. thread: the
    // owning thread, which the analysis never calls (not kept). No adapters
    // until init.
    KyvFgAnalysis(KyvEngine* engine, KyvFGAnalysisThread* thread);
    KyvFgAnalysis(const KyvFgAnalysis&) = delete;
    KyvFgAnalysis& operator=(const KyvFgAnalysis&) = delete;

    // ---- The analysis thread.
    // Forgets the previous frame, reloads the enabled foreground parameters
    // of the active sensor and rebuilds the adapters (prepareAnalysis).
    void init();
    // Builds an adapter for each parameter, in order, and publishes the
    // enabled ones as the active list.
    void prepareAnalysis();
    // The adapter of one foreground algorithm (33, 38, 39, 45, 47); null with
    // "%s: Unsupport Algorithm Configuration (0x%x)" for any other id.
    sp<KyvAlgConfigBase> getAlgConfig(const std::shared_ptr<const KyvAlgParametersBase>& params);
    // Analyses the frame record of timestamp. 0 (also when the preview is
    // not running or the frame was analysed already); KYV_FAILED without
    // engine, frame history or preview, or when the record or its preview is
    // missing; the downscale's or the adapters' status.
    int32_t handlePreviewFrame(int64_t timestamp);
    // Reloads the parameter list only.
    void getRequestedAlgs();
    // 'lact': a capture job of an automatic capture has collected its frames.
    void setLastAutoCaptureNs(int64_t ns) { mLastAutoCaptureNs.store(ns); }
    int64_t getLastAutoCaptureNs() const { return mLastAutoCaptureNs.load(); }

    // ---- Any thread.
    // The first active adapter of id is switched; false when none is active.
    bool enableAlgorithm(Kyv_algorithms_e id);
    bool disableAlgorithm(Kyv_algorithms_e id);
    // That adapter's enabled flag; false when it is not active.
    bool isAlgorithmEnabled(Kyv_algorithms_e id);
    // Whether some active adapter is enabled.
    bool hasActiveAlgs();
    // What the enabled adapters take of each preview: nothing (none is
    // enabled), its downscale, or also that downscale's luma halved once more
    // (subject motion, or frame statistics with "secondDS").
    enum class Downscales { None, Once, OnceAndHalf };
    Downscales downscalesTaken();
    // The published active list.
    std::shared_ptr<const AdapterList> getActiveAdapters() const;

    // KyvAlgOwnerIntf.
    KyvEngine* getEngine() override { return mEngine; }

    // ---- Frames (the analysis thread). Null when absent.
    sp<KyvFrameData> getCurrentFrame(int64_t timestamp);
    sp<KyvFrameData> getPreviousFrame();
    sp<KyvPixelFrameData> getCurrentdsFrame(int64_t timestamp);
    sp<KyvPixelFrameData> getPreviousdsFrame();
    int64_t getLastHandledTimestamp() const { return mLastTimestamp; }

    // ---- Steps of a frame (the analysis thread).
    // Hands each active adapter its frames and the frame's analysis record:
    // the record of timestamp in the frame history.
    void configAlgoFrames(int64_t timestamp, const sp<Kyv_Analysis_t>& analysis);
    // The same for the record the caller holds (current, of timestamp): the
    // frame is analysed even when the history has dropped it meanwhile, as
    // it does once the analysis runs behind the stream on a busy machine.
    void configAlgoFrames(const sp<KyvFrameData>& current, int64_t timestamp, const sp<Kyv_Analysis_t>& analysis);
    // init, prepare and process of every enabled adapter; the status of the
    // last step of the last enabled adapter, KYV_FAILED when none is enabled.
    int32_t doAnalysis();
    // Decides and posts a smile or gesture capture; writes the smile score
    // and flag into the record's analysis. Problems are logged, never fatal.
    void processAutoCapture(const sp<KyvFrameData>& record);
    // Copies the leading scores and assigns the statistics of src to dst.
    static void updateResult(const sp<Kyv_Analysis_t>& dst, const sp<Kyv_Analysis_t>& src);
    // A frame of half in's luma size (rounded down; luma only, stride equal to
    // the width) tagged with frameId and timestamp 0, into out; nothing without
    // in or its luma data. An out of that geometry, frame type and colour space
    // (one the caller alone holds) is written over, any other replaced by a new frame.
    static void secondDSImage2x(sp<KyvPixelFrameData>& out, const sp<KyvPixelFrameData>& in, uint64_t frameId);

    // ---- Auto-capture decisions.
    // android.control.afMode OFF, else afState neither passive nor active scan.
    static bool isAfStable(const std::shared_ptr<const KyvCameraMetadata>& metadata);
    // android.control.aeMode OFF, else aeState converged, locked or flash required.
    static bool isAeStable(const std::shared_ptr<const KyvCameraMetadata>& metadata);
    // The smile decision for the faces of metadata (face utilities'
    // ratings and ids). 1 when a smile capture is due, else 0.
    int32_t decideAutoCaptureSmile(const KyvAutoCaptureParameters::AutoCaptureSmileParameters_t& params,
                                   const std::shared_ptr<const KyvCameraMetadata>& metadata, int64_t now,
                                   float& smileScore, std::string& text);
    // The same for given ratings and face ids (one per face).
    int32_t decideAutoCaptureSmile(const KyvAutoCaptureParameters::AutoCaptureSmileParameters_t& params,
                                   const std::vector<uint8_t>& ratings, const std::vector<int32_t>& ids,
                                   int64_t now, float& smileScore, std::string& text);
    // Feeds each face's filter; drops the filters of faces that left. Equal
    // non-empty lists only: otherwise every filter goes.
    void manageAutoCaptureSmileFilters(const std::vector<uint8_t>& ratings, const std::vector<int32_t>& ids);
    // The median of a face whose window is full; false otherwise.
    bool getAutoCaptureSmileMedians(int32_t faceId, int32_t& median) const;
    size_t getSmileFilterCount() const { return mSmileFilters.size(); }
    // 2 when a gesture capture is due. The gesture model lives on the
    // machine-learning thread, which this build lacks: always 0 there.
    int32_t decideAutoCaptureGesture(const KyvAutoCaptureParameters::AutoCaptureGestureParameters_t& params,
                                     int64_t now);
    // The gesture period in nanoseconds (its milliseconds widened first).
    static int64_t gesturePeriodNs(const KyvAutoCaptureParameters::AutoCaptureGestureParameters_t& params) {
        return static_cast<int64_t>(params.periodMs) * 1000000;
    }

protected:
    ~KyvFgAnalysis() override;

private:
    int32_t runAdapterStep(KyvAlgConfigBase& adapter, int step);
    // secondDSImage2x of the current frame's downscale ds into out: the
    // halving the preview pipeline made with ds when there is one, else made
    // here in a frame of mDs2Frames.
    void halveCurrentDownscale(sp<KyvPixelFrameData>& out, const sp<KyvPixelFrameData>& ds, uint64_t frameId);
    void publishAdapters(std::shared_ptr<const AdapterList> adapters);

    KyvEngine* const mEngine;             // borrowed
    sp<KyvFrameDataCreate> mFrameDataCreate;
    mutable std::mutex mAdaptersLock;     // leaf lock over the mAdapters pointer
    std::shared_ptr<const AdapterList> mAdapters;
    ParameterList mParameters;
    int64_t mLastTimestamp = 0;
    KyvProfiler mProfiler;
    std::atomic<int64_t> mLastAutoCaptureNs{0};
    std::unordered_map<int32_t, smile_filtered_data_t> mSmileFilters;
    std::vector<int32_t> mScratchIds;  // manageAutoCaptureSmileFilters, reused
    // Downscaled frames reused frame to frame (the analysis thread): a frame
    // is written again once the records and adapters holding it let it go.
    std::vector<sp<KyvPixelFrameData>> mDsFrames;
    std::vector<sp<KyvPixelFrameData>> mDs2Frames;
    // While handlePreviewFrame hands out the frames: the luma halving the
    // preview pipeline made with the downscale mMadeHalfOf.
    sp<KyvPixelFrameData> mMadeHalf;
    sp<KyvPixelFrameData> mMadeHalfOf;
};

}  // namespace kyv
