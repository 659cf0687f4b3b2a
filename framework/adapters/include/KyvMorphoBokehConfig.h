// KyvMorphoBokehConfig: base of the single-camera bokeh adapters that drive the defocus engine through its function table.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "KyvAdvBuffer.h"
#include "KyvAlgConfigBase.h"
#include "KyvAlgStatusMeta.h"
#include "KyvPixelFrameData.h"
#include "Kyv_MorphoBokeh_config_t.h"
#include "MorphoBokehFunctionTable.h"
#include "StrongPointer.h"

namespace kyv {

class KyvBgAnalysis;

// Renders the init parameters for the debug log.
std::string initParamToString(const morpho_DefocusFaceDnn_InitParam& params);

// One defocus engine per adapter. prepare sets the engine up on its first
// run (late initialisation with the first input frame's size) and keeps the
// engine's rotation in step with the adapter's orientation; process refines
// the subject of the first input frame and waits for the engine's callback;
// render blurs a frame's background with the latest segmentation.
//
// Threads. prepare and process run on the owner's thread (background
// analysis for the preview segmentation, snapshot processing for the
// captures); render may come from the preview-handler thread while a refine
// is in flight. Every call into the engine is made under mVendorLock; the
// refine's completion is signalled under mRefineLock (the callback comes
// from the engine's worker), and process waits for it without holding
// mVendorLock, at most kRefineTimeoutNs of the process clock. Lock order:
// mVendorLock before mRefineLock (both leaves otherwise). mInitDone and
// mReadyToRender are atomics: render reads them on another thread.
//
// Statuses: 0; KYV_NO_MEMORY working memory; KYV_LIBRARY_MISSING the engine
// library is missing; KYV_FAILED a vendor call failed, the refine timed out or
// gave no result; 11 no input frame, not set up, or not ready to render.
class KyvMorphoBokehConfig : public KyvAlgConfigBase {
public:
    static constexpr int kDebugIndex = 23;
    // How long process waits for the refine's callback: only an engine that
    // never calls back meets it. The engine's worker runs at the priority of
    // the thread that asked (the background ones for the preview and for a
    // capture handed to the background), which a busy machine starves for
    // tens of seconds.
    static constexpr int64_t kRefineTimeoutNs = 60'000'000'000;

    // name: the leaf's adapter name.
    KyvMorphoBokehConfig(KyvBgAnalysis* owner, std::shared_ptr<const Kyv_MorphoBokeh_config_t> config,
                         Kyv_algorithms_e id, const char* name);
    KyvMorphoBokehConfig(KyvStateMachineBase* owner, std::shared_ptr<const Kyv_MorphoBokeh_config_t> config,
                         Kyv_algorithms_e id, const char* name);
    ~KyvMorphoBokehConfig() override;

    // Clears mReadyToRender; 0.
    int32_t init() override;
    int32_t prepare() override;
    // The refine of the first input frame.
    int32_t process() override;
    int32_t processDoSnapshot(const Kyv_eventStamp_t& event) override;
    int32_t processCancelSnapshot(const Kyv_eventStamp_t& event) override;
    // Status name and the five status values; 1 (filled: the capture's
    // status text carries the record).
    int32_t getAlgStatusMeta(Kyv_AlgStatusMeta_t& meta) override;
    const char* translateAlgSpecificError(uint32_t code) override;

    // Blurs in into out with the latest segmentation. 0; 11 before the
    // first refine; KYV_FAILED when the engine refuses (out then holds a copy
    // of in).
    int32_t render(const sp<KyvPixelFrameData>& in, const sp<KyvPixelFrameData>& out);
    // A new depth image of the engine's depth-map size; null when the engine
    // has none.
    sp<KyvPixelFrameData> getDepthMap();
    // Width, height and format text of the first input frame; 11 and
    // zeros/null without one.
    int32_t getImageInfo(int32_t& width, int32_t& height, const char*& format);
    // The refine completed (the status is read from the status word).
    void signalRefineCompleted(int32_t status);
    static void refineCompleteCallback(void* user, int32_t status);

    using KyvAlgConfigBase::getOrientation;
    // The orientation the engine works with; a status.
    virtual int32_t getOrientation(int32_t& orientation) = 0;
    // Fills the input frame list; a status.
    virtual int32_t fetchInputImage() = 0;

    bool isHealthy() const { return mHealthy.load(std::memory_order_acquire); }
    bool isInitDone() const { return mInitDone.load(std::memory_order_acquire); }
    bool isReadyToRender() const { return mReadyToRender.load(std::memory_order_acquire); }
    // Tests: the table to use instead of the process-wide one (null: a
    // library that could not be loaded). Before the first prepare.
    void setFunctionTableForTesting(const MorphoBokehFunctionTable* table);

protected:
    const std::shared_ptr<const Kyv_MorphoBokeh_config_t>& config() const { return mConfig; }
    // True where an empty input list is an ordinary outcome (no frame yet,
    // the preview's adapter re-run back to back): prepare then writes its
    // error line once per dry spell instead of on every run, and still fails
    // the run.
    virtual bool inputMayBeMissing() const { return false; }
    // Fills a zeroed engine image record from a frame; false without planes.
    static bool toImage(const sp<KyvPixelFrameData>& frame, morpho_ImageDataEx& image);

private:
    // The 8-byte engine record followed by the init parameters.
    struct EngineBlock {
        morpho_DefocusFaceDnn engine;
        morpho_DefocusFaceDnn_InitParam initParams;
    };

    const MorphoBokehFunctionTable* table();
    int32_t lateInit();

    const std::string mStatusName;
    std::atomic<int32_t> mLastVendorResult{0};
    std::atomic<int32_t> mLastResult{0};
    std::atomic<int32_t> mFramesUsed{0};
    std::atomic<int32_t> mFramesGiven{0};
    std::atomic<bool> mHealthy{true};
    const std::shared_ptr<const Kyv_MorphoBokeh_config_t> mConfig;
    std::unique_ptr<EngineBlock> mEngineBlock;
    std::atomic<bool> mInitDone{false};
    std::atomic<bool> mReadyToRender{false};
    sp<KyvAdvBuffer> mWorkBuffer;
    int32_t mWorkSize = 0;
    int32_t mRefineStatus = 0;  // written by the engine's worker before the callback
    bool mWaitingForInput = false;  // owner's thread: the last prepare found no input frame
    // A render refused for want of a refine was logged; cleared when a
    // refine completes (the preview renders on every frame until then).
    std::atomic<bool> mNotReadyLogged{false};

    std::mutex mVendorLock;  // every engine call; mEngineReady
    bool mEngineReady = false;  // initialize succeeded; no engine call reaches an engine without it
    std::mutex mRefineLock;  // mRefineCompleted
    std::condition_variable mRefineCv;
    bool mRefineCompleted = false;

    bool mTableGiven = false;
    const MorphoBokehFunctionTable* mTable = nullptr;
};

}  // namespace kyv
