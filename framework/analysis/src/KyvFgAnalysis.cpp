// KyvFgAnalysis: the adapter list, the per-frame steps, the frames of each adapter and their run.
#include "KyvFgAnalysis.h"

#include <utility>

#include "KyvAlgConfigBase.h"
#include "KyvCameraSensorDetect.h"
#include "KyvConfig.h"
#include "KyvDebugGlobals.h"
#include "KyvDeviceMotionConfig.h"
#include "KyvEngine.h"
#include "KyvFrameData.h"
#include "KyvFrameDataCreate.h"
#include "KyvFrameHist.h"
#include "KyvFramePool.h"
#include "KyvFrameStatConfig.h"
#include "KyvPreview.h"
#include "KyvPreviewHandlerThread.h"
#include "KyvQuorinDRSDConfig.h"
#include "KyvQuorinFrameMetaData.h"
#include "KyvSensorQueue.h"
#include "KyvStatus.h"
#include "KyvSubjectMotionConfig.h"
#include "KyvUtils.h"

// Runs the foreground analysis algorithms on preview frames. init() turns the configured
// parameters into a list of adapters, and publishAdapters swaps that list in whole, so readers
// work on a snapshot without holding the lock. For a frame, handlePreviewFrame finds its history
// record, lets auto-capture decide, obtains a downscaled copy, hands inputs to the adapters
// through configAlgoFrames and runs them in doAnalysis. mLastTimestamp links a frame to the one
// before it and must move on only after the inputs are set. The pair mMadeHalf and mMadeHalfOf
// carries an already halved image between these steps, so it need not be computed twice.
#define LOG_TAG "KyvFgAnalysis"
#include "KyvLog.h"

namespace kyv {
namespace {

constexpr int kMotionDebugIndex = 19;
constexpr const char* kDownscaleClock = "KyvFgAnalysis downscale";

// Frames kept for reuse per size class: above the records of the frame
// history that hold one, so a frame is free again when its record goes.
constexpr size_t kMaxPooledFrames = 48;

using framepool::reusableFrame;

// Applies the same cap to both pools, mDsFrames and mDs2Frames, which are kept apart because their
// frames differ in size.
void poolFrame(std::vector<sp<KyvPixelFrameData>>& pool, const sp<KyvPixelFrameData>& frame) {
    framepool::poolFrame(pool, frame, kMaxPooledFrames);
}

// Atomic because setAdapterCallHook may replace the hook while runAdapterStep is reading it; null
// means no hook is installed.
std::atomic<KyvFgAnalysis::AdapterCallHook> gFgAnalysisAdapterCallHook{nullptr};

// The order of the values is the order in which doAnalysis runs the steps on an adapter.
enum AdapterStep { kStepInit, kStepPrepare, kStepProcess };

// A null list counts as having nothing enabled, and null entries are skipped.
bool anyEnabled(const KyvFgAnalysis::AdapterList* adapters) {
    if (adapters == nullptr) return false;
    for (const sp<KyvAlgConfigBase>& adapter : *adapters) {
        if (adapter != nullptr && adapter->isEnabled()) return true;
    }
    return false;
}

}  // namespace

void KyvFgAnalysis::setAdapterCallHook(AdapterCallHook hook) { gFgAnalysisAdapterCallHook.store(hook); }

// mAdapters starts as an empty list rather than null, and prepareAnalysis also publishes a real
// list. The loops over getActiveAdapters() dereference the result without a check and depend on
// this.
KyvFgAnalysis::KyvFgAnalysis(KyvEngine* engine, KyvFGAnalysisThread* /*thread*/)
    : mEngine(engine),
      mFrameDataCreate(sp<KyvFrameDataCreate>::make(static_cast<KyvFrameDataEngineIntf*>(engine))),
      mAdapters(std::make_shared<const AdapterList>()) {}

KyvFgAnalysis::~KyvFgAnalysis() = default;

void KyvFgAnalysis::publishAdapters(std::shared_ptr<const AdapterList> adapters) {
    {
        // The swap is all that happens under the lock. Releasing the old list here instead could
        // run adapter destructors while getActiveAdapters() callers wait.
        std::lock_guard<std::mutex> lock(mAdaptersLock);
        mAdapters.swap(adapters);
    }
    // adapters now holds the old list: released here, outside the lock.
}

// Returns a snapshot that stays alive as long as the caller holds it, even if a new list is
// published meanwhile. The adapters themselves are shared, so enabling or disabling one shows up
// in snapshots already taken.
std::shared_ptr<const KyvFgAnalysis::AdapterList> KyvFgAnalysis::getActiveAdapters() const {
    std::lock_guard<std::mutex> lock(mAdaptersLock);
    return mAdapters;
}

void KyvFgAnalysis::init() {
    // Zero stands for "no previous frame": configAlgoFrames then skips the history lookup, so the
    // first frame after init is not compared with one from an earlier setup.
    mLastTimestamp = 0;
    // Fills mParameters, from which prepareAnalysis builds the adapters, so it has to come first.
    getRequestedAlgs();
    prepareAnalysis();
}

void KyvFgAnalysis::getRequestedAlgs() {
    // Cleared before the config is checked, so without an engine or config the parameters end up
    // empty and prepareAnalysis publishes an empty list.
    mParameters.clear();
    const std::shared_ptr<KyvConfig> config = mEngine != nullptr ? mEngine->getConfig() : nullptr;
    if (config != nullptr) config->getFgAnalysisParameters(mParameters, true);
}

void KyvFgAnalysis::prepareAnalysis() {
    // The new list replaces the old one whole, once it is complete; the old
    // adapters go when the last reader lets go of the old list.
    auto adapters = std::make_shared<AdapterList>();
    for (const std::shared_ptr<const KyvAlgParametersBase>& params : mParameters) {
        sp<KyvAlgConfigBase> adapter = getAlgConfig(params);
        // An adapter that is not enabled right after construction is dropped, not kept as
        // disabled. enableAlgorithm cannot find it later; it takes another prepareAnalysis to
        // bring it in.
        if (adapter != nullptr && adapter->isEnabled()) adapters->push_back(std::move(adapter));
    }
    publishAdapters(std::move(adapters));
}

// Picks the adapter class by algorithmId and casts the parameters to the matching type. The
// dynamic cast gives null when the object's real type does not fit its id, and the adapter is then
// still made, with a null configuration. Null parameters or an unknown id give null, which
// prepareAnalysis leaves out of the list.
sp<KyvAlgConfigBase> KyvFgAnalysis::getAlgConfig(const std::shared_ptr<const KyvAlgParametersBase>& params) {
    if (params == nullptr) return nullptr;
    switch (params->algorithmId) {
        case KYV_ALGO_FRAME_STAT:
            return sp<KyvFrameStatConfig>::make(this, std::dynamic_pointer_cast<const Kyv_frameStat_config_t>(params));
        case KYV_ALGO_DRSD:
            return sp<KyvQuorinDRSDConfig>::make(this,
                                                 std::dynamic_pointer_cast<const Kyv_QuorinDRSD_config_t>(params));
        case KYV_ALGO_DEVICE_MOTION:
            return sp<KyvDeviceMotionConfig>::make(
                    this, std::dynamic_pointer_cast<const Kyv_DeviceMotion_Config_t>(params));
        case KYV_ALGO_SUBJECT_MOTION:
            return sp<KyvSubjectMotionConfig>::make(
                    this, std::dynamic_pointer_cast<const Kyv_SubjectMotion_Config_t>(params));
        case KYV_ALGO_SENSOR_DETECT:
            return sp<KyvCameraSensorDetect>::make(this);
        default:
            KYV_LOGE("%s: Unsupport Algorithm Configuration (0x%x)", __func__,
                     static_cast<uint32_t>(params->algorithmId));
            return nullptr;
    }
}

// Acts on the first adapter with this id and returns whether one was found. False means the id is
// not in the current list; nothing is created here.
bool KyvFgAnalysis::enableAlgorithm(Kyv_algorithms_e id) {
    const std::shared_ptr<const AdapterList> adapters = getActiveAdapters();
    for (const sp<KyvAlgConfigBase>& adapter : *adapters) {
        if (adapter == nullptr || adapter->getAlgorithmId() != id) continue;
        KYV_LOGD("%s: Enabling FG Analysis %s", __func__, adapter->getName().c_str());
        adapter->enable();
        return true;
    }
    return false;
}

// The adapter stays in the list, so enableAlgorithm can turn it on again. While disabled it is
// passed over by doAnalysis, though configAlgoFrames still sets its inputs.
bool KyvFgAnalysis::disableAlgorithm(Kyv_algorithms_e id) {
    const std::shared_ptr<const AdapterList> adapters = getActiveAdapters();
    for (const sp<KyvAlgConfigBase>& adapter : *adapters) {
        if (adapter == nullptr || adapter->getAlgorithmId() != id) continue;
        KYV_LOGD("%s: Disabling FG Analysis %s", __func__, adapter->getName().c_str());
        adapter->disable();
        return true;
    }
    return false;
}

// False covers both a disabled adapter and an id that is not in the list.
bool KyvFgAnalysis::isAlgorithmEnabled(Kyv_algorithms_e id) {
    const std::shared_ptr<const AdapterList> adapters = getActiveAdapters();
    for (const sp<KyvAlgConfigBase>& adapter : *adapters) {
        if (adapter == nullptr || adapter->getAlgorithmId() != id) continue;
        const bool enabled = adapter->isEnabled();
        KYV_LOGD("%s: FG Analysis %s enabled=%d", __func__, adapter->getName().c_str(),
                  enabled ? 1 : 0);
        return enabled;
    }
    return false;
}

bool KyvFgAnalysis::hasActiveAlgs() {
    const std::shared_ptr<const AdapterList> adapters = getActiveAdapters();
    return anyEnabled(adapters.get());
}

// Tells which reduced images the enabled adapters call for. Subject motion, or frame statistics
// working on the second downscale, needs the half as well and gives OnceAndHalf. Device motion
// alone still gives Once, because handlePreviewFrame downscales whenever anything is enabled.
KyvFgAnalysis::Downscales KyvFgAnalysis::downscalesTaken() {
    const std::shared_ptr<const AdapterList> adapters = getActiveAdapters();
    if (!anyEnabled(adapters.get())) return Downscales::None;
    for (const sp<KyvAlgConfigBase>& adapter : *adapters) {
        if (adapter == nullptr || !adapter->isEnabled()) continue;
        const Kyv_algorithms_e id = adapter->getAlgorithmId();
        // The id is tested before the cast, which relies on the adapter with this id being a
        // KyvFrameStatConfig. isSecondDS() is therefore not asked of another class.
        if (id == KYV_ALGO_SUBJECT_MOTION ||
            (id == KYV_ALGO_FRAME_STAT && static_cast<KyvFrameStatConfig*>(adapter.get())->isSecondDS())) {
            return Downscales::OnceAndHalf;
        }
    }
    return Downscales::Once;
}

// ---------------------------------------------------------------- frames

sp<KyvFrameData> KyvFgAnalysis::getCurrentFrame(int64_t timestamp) {
    // Null is returned alike for a missing engine, a missing history and a timestamp that the
    // history no longer holds, so callers need a single check.
    const std::shared_ptr<KyvFrameHist> hist = mEngine != nullptr ? mEngine->getFrameHist() : nullptr;
    sp<KyvFrameData> record;
    if (hist == nullptr || !hist->getItemWithTimestamp(timestamp, record)) return nullptr;
    return record;
}

// Works because handlePreviewFrame writes mLastTimestamp at its end: during the analysis of a
// frame it still names the one before.
sp<KyvFrameData> KyvFgAnalysis::getPreviousFrame() { return getCurrentFrame(mLastTimestamp); }

sp<KyvPixelFrameData> KyvFgAnalysis::getCurrentdsFrame(int64_t timestamp) {
    const sp<KyvFrameData> record = getCurrentFrame(timestamp);
    // Null when the record, its data or the downscaled frame is missing, for instance when the
    // downscale of that frame failed.
    return record != nullptr && record->getData() != nullptr ? record->getData()->getDownscaledFrame() : nullptr;
}

sp<KyvPixelFrameData> KyvFgAnalysis::getPreviousdsFrame() { return getCurrentdsFrame(mLastTimestamp); }

// ---------------------------------------------------------------- one frame

int32_t KyvFgAnalysis::handlePreviewFrame(int64_t timestamp) {
    // Each lookup tolerates a missing predecessor, so the single check below covers the chain. A
    // non-null preview also proves that handler is non-null, which the getState() call relies on.
    const std::shared_ptr<KyvFrameHist> hist = mEngine != nullptr ? mEngine->getFrameHist() : nullptr;
    const sp<KyvPreviewHandlerThread> handler = mEngine != nullptr ? mEngine->getPreviewHandlerThread() : nullptr;
    const sp<KyvPreview> preview = handler != nullptr ? handler->getPreview() : nullptr;
    if (mEngine == nullptr || hist == nullptr || preview == nullptr) {
        KYV_LOGE("%s mEngine or getHist or getPreview is nullptr", __func__);
        return KYV_FAILED;
    }
    // A stopped preview is not an error. The frame is skipped without being marked as analysed,
    // and mLastTimestamp keeps its value.
    if (handler->getState() != KyvPreviewHandlerThread::kStateRunning) {
        KYV_LOGD("%s preview state stopped, skip handle preview frame", __func__);
        return KYV_OK;
    }
    sp<KyvFrameData> record;
    // The order of the tests matters: each one makes the next dereference valid.
    if (!hist->getItemWithTimestamp(timestamp, record) || record == nullptr || record->getData() == nullptr ||
        record->getData()->getPreviewFrame() == nullptr) {
        KYV_LOGE("%s frame not found based on timestamp", __func__);
        return KYV_FAILED;
    }
    const sp<KyvFrameData_t>& data = record->getData();
    // Set before the check for analysed frames, so a frame that comes in again still gets the
    // current orientation.
    if (const std::shared_ptr<KyvSensorQueue> sensors = mEngine->getSensorQueue()) {
        data->setOrientation(sensors->getOrientation());
    }
    // A frame that was already analysed returns here, so it neither triggers a second auto-capture
    // nor runs the adapters again.
    if ((record->getProcessedEvents() & KYV_FRAME_EVENT_FG_ANALYSED) != 0) return KYV_OK;

    // Comes before the check for enabled adapters, because auto-capture has to work even when no
    // algorithm is active.
    processAutoCapture(record);

    const std::shared_ptr<const AdapterList> adapters = getActiveAdapters();
    if (!anyEnabled(adapters.get())) {
        // With no adapter enabled the frame is marked analysed but not KYV_FRAME_EVENT_FG_VALID,
        // since no results were produced. It must still be marked and checked for completion, as
        // nothing later in this method would do it.
        record->setProcessedEvents(KYV_FRAME_EVENT_FG_ANALYSED);
        if (mFrameDataCreate != nullptr) {
            mFrameDataCreate->checkAndProcessCompletedFrame(record);
        } else {
            KYV_LOGE("%s  mFrameDataCreate is nullptr", __func__);
        }
        // The frame counts as the previous one even without analysis, so an algorithm enabled
        // later looks back to its direct predecessor.
        mLastTimestamp = timestamp;
        return KYV_OK;
    }

    const uint32_t mask = gKyvLogDD.load(std::memory_order_relaxed);
    // Both log bits must be set: clocks are started only if their result will be logged.
    const bool logClocks = (mask & KYV_LOGDD_FG_ANALYSIS) != 0 && (mask & KYV_LOGDD_PROFILER) != 0;
    if (logClocks) mProfiler.startClock(kDownscaleClock);
    const sp<KyvPixelFrameData> previewFrame = data->getPreviewFrame();
    // The frame id serves as frame number for the downscale, whichever of the two paths below
    // makes it.
    const int64_t stamp = static_cast<int64_t>(data->mFrameId.load());
    // The preview pipeline may have made this downscale already, while it
    // copied the preview and the rows were in cache: the same pixels.
    sp<KyvPixelFrameData> half;
    sp<KyvPixelFrameData> downscaled = preview->takeAnalysisDownscale(previewFrame, &half);
    int32_t status = KYV_OK;
    if (downscaled != nullptr) {
        // downscaleImage receives the stamp as an argument; a frame taken from the preview has to
        // be given it here.
        downscaled->setFrameNumber(stamp);
    } else {
        // Only a downscale made here goes into mDsFrames; one taken from the preview is not added
        // to this pool.
        sp<KyvPixelFrameData> reusable = reusableFrame(mDsFrames);
        status = KyvUtils::downscaleImage(downscaled, previewFrame, stamp, false, reusable);
        reusable = nullptr;
        poolFrame(mDsFrames, downscaled);
    }
    if (logClocks) {
        mProfiler.stopClock(kDownscaleClock);
        mProfiler.logStopWatch();
    }
    if (status != KYV_OK) {
        KYV_LOGE("%s failed.  status: %d", __func__, status);
        // Even a failed frame becomes the previous one. The next frame then looks at this record
        // and, if it has no downscaled image, goes without a previous input rather than comparing
        // against an older frame.
        mLastTimestamp = timestamp;
        return status;
    }
    // Has to precede configAlgoFrames, which reads the downscaled image back from the record's
    // data.
    data->setDownscaledFrame(downscaled);
    if (half != nullptr) {
        // The half is kept with the exact frame it was made from, so halveCurrentDownscale can
        // tell whether it belongs to the image it is asked to halve.
        mMadeHalf = std::move(half);
        mMadeHalfOf = downscaled;
    }
    configAlgoFrames(record, timestamp, data->mAnalysisData);
    // Cleared once the inputs are set, so the half is neither kept alive nor offered for a later
    // frame.
    mMadeHalf = nullptr;
    mMadeHalfOf = nullptr;
    status = doAnalysis();
    if (status == KYV_OK && mFrameDataCreate != nullptr) {
        // Both events are set before the completion check, which is handed the record in its final
        // state.
        record->setProcessedEvents(KYV_FRAME_EVENT_FG_VALID);
        record->setProcessedEvents(KYV_FRAME_EVENT_FG_ANALYSED);
        mFrameDataCreate->checkAndProcessCompletedFrame(record);
    } else {
        KYV_LOGE("%s doAnalysis failed or mFrameDataCreate is nullptr. status: %d", __func__, status);
    }
    // Must stay behind configAlgoFrames: set earlier, getPreviousFrame() would return the current
    // record, and frame statistics would compare the frame with itself.
    mLastTimestamp = timestamp;
    return status;
}

// Looks the record up by timestamp first. If it is not found, the other overload runs with a null
// record, and image inputs from the current frame are left out.
void KyvFgAnalysis::configAlgoFrames(int64_t timestamp, const sp<Kyv_Analysis_t>& analysis) {
    configAlgoFrames(getCurrentFrame(timestamp), timestamp, analysis);
}

// Gives each adapter in the list its inputs and the shared analysis object to write to. Disabled
// adapters are included, since the enabled state is tested in doAnalysis.
void KyvFgAnalysis::configAlgoFrames(const sp<KyvFrameData>& current, int64_t timestamp,
                                     const sp<Kyv_Analysis_t>& analysis) {
    const std::shared_ptr<const AdapterList> adapters = getActiveAdapters();
    // The previous record can be null even with a non-zero timestamp, when the history has already
    // let it go.
    const sp<KyvFrameData> previous = mLastTimestamp != 0 ? getPreviousFrame() : nullptr;
    const sp<KyvFrameData_t> currentData = current != nullptr ? current->getData() : nullptr;
    const sp<KyvFrameData_t> previousData = previous != nullptr ? previous->getData() : nullptr;
    const sp<KyvPixelFrameData> currentPreview = currentData != nullptr ? currentData->getPreviewFrame() : nullptr;
    for (const sp<KyvAlgConfigBase>& adapter : *adapters) {
        if (adapter == nullptr) continue;
        // Inputs from the last frame are removed first. Cases below that add nothing would
        // otherwise leave the adapter with old images.
        adapter->clearInputFrames();
        switch (adapter->getAlgorithmId()) {
            case KYV_ALGO_FRAME_STAT: {
                auto* frameStat = static_cast<KyvFrameStatConfig*>(adapter.get());
                frameStat->setAnalysisOutput(analysis);
                const sp<KyvPixelFrameData> currentDs =
                        currentData != nullptr ? currentData->getDownscaledFrame() : nullptr;
                const sp<KyvPixelFrameData> previousDs =
                        previousData != nullptr ? previousData->getDownscaledFrame() : nullptr;
                // Selects the pair of images to compare. With a downscale of 640x480,
                // second-downscale mode works on 320x240 images and the other mode on 640x480, for
                // the current and the previous frame alike.
                if (frameStat->isSecondDS()) {
                    sp<KyvPixelFrameData> currentDs2;
                    sp<KyvPixelFrameData> previousDs2;
                    // The current frame's half is not kept on its record;
                    // subject motion, when it makes the record's half next,
                    // takes this very frame (the same pixels).
                    if (currentDs != nullptr) currentDs2 = currentData->getDownscaledFrame2();
                    if (currentDs != nullptr && currentDs2 == nullptr) {
                        halveCurrentDownscale(currentDs2, currentDs, currentData->mFrameId.load());
                        if (currentDs2 != nullptr) {
                            // halveCurrentDownscale gives the prepared half away, so it is put
                            // back with its source for subject motion to take later in this loop.
                            mMadeHalf = currentDs2;
                            mMadeHalfOf = currentDs;
                        }
                    }
                    // The previous frame's half was kept on its record when
                    // that frame was current; made again only without it.
                    if (previousDs != nullptr) previousDs2 = previousData->getDownscaledFrame2();
                    if (previousDs != nullptr && previousDs2 == nullptr) {
                        // The rebuilt half serves this comparison only and is not stored on the
                        // previous record.
                        previousDs2 = reusableFrame(mDs2Frames);
                        secondDSImage2x(previousDs2, previousDs, previousData->mFrameId.load());
                        poolFrame(mDs2Frames, previousDs2);
                    }
                    if (currentPreview != nullptr) {
                        // Halves come back with timestamp 0, so the current images are given the
                        // id of the preview frame and this timestamp. The previous images are not
                        // touched.
                        const int64_t id = currentPreview->getFrameId();
                        for (const sp<KyvPixelFrameData>& frame : {currentDs, currentDs2}) {
                            if (frame == nullptr) continue;
                            frame->setFrameId(id);
                            frame->setTimestamp(timestamp);
                        }
                    }
                    // The current image is added before the previous one. On the first frame after
                    // init there is no previous image, and the adapter gets one input.
                    if (currentDs2 != nullptr) adapter->addInputFrame(currentDs2);
                    if (previousDs2 != nullptr) adapter->addInputFrame(previousDs2);
                } else {
                    if (currentDs != nullptr) adapter->addInputFrame(currentDs);
                    if (previousDs != nullptr) adapter->addInputFrame(previousDs);
                }
                break;
            }
            case KYV_ALGO_DRSD:
                static_cast<KyvQuorinDRSDConfig*>(adapter.get())->setAnalysisOutput(analysis);
                break;
            case KYV_ALGO_DEVICE_MOTION:
                static_cast<KyvDeviceMotionConfig*>(adapter.get())->setAnalysisOutput(analysis);
                // Device motion is given the whole frame data object instead of a downscaled
                // image.
                adapter->addInputFrameData(currentData);
                KYV_LOGAD(kMotionDebugIndex, "BSV: MOTIONDETECTION timestamp:%ld", static_cast<long>(timestamp));
                if (currentData != nullptr) {
                    KYV_LOGAD(kMotionDebugIndex, "BSV: MotionDetection enqueue frame Id: %ld, timestamp:%ld",
                              static_cast<long>(currentData->mFrameId.load()),
                              static_cast<long>(currentData->mTimestamp.load()));
                } else {
                    KYV_LOGAD(kMotionDebugIndex, "BSV: %s: motion detection input frame null!!!", __func__);
                }
                break;
            case KYV_ALGO_SUBJECT_MOTION: {
                static_cast<KyvSubjectMotionConfig*>(adapter.get())->setAnalysisOutput(analysis);
                const sp<KyvPixelFrameData> currentDs =
                        currentData != nullptr ? currentData->getDownscaledFrame() : nullptr;
                // Without a downscaled image there is nothing to fall back on, so the adapter
                // stays without input for this frame.
                if (currentDs == nullptr) break;
                // Looks for the input in three places: the half already on the record, then a
                // prepared or newly made half, and at last the unhalved downscale.
                sp<KyvPixelFrameData> input = currentData->getDownscaledFrame2();
                if (input == nullptr) {
                    halveCurrentDownscale(input, currentDs, currentData->mFrameId.load());
                    KYV_LOGAD(kMotionDebugIndex, "%s: Add downscale by 2", __func__);
                    if (input != nullptr) {
                        if (currentPreview != nullptr) {
                            input->setFrameId(currentPreview->getFrameId());
                            input->setTimestamp(timestamp);
                        }
                        // Stored on the record so that, one frame later, frame statistics finds it
                        // as the previous half and does not compute it again.
                        currentData->setDownscaledFrame2(input);
                    }
                }
                if (input == nullptr) input = currentDs;
                input->checkAndMapBuffers();
                // Sizes come from the image actually chosen, so they remain right when the
                // unhalved downscale stands in for the half.
                adapter->setDefault2DParams(input->getWidth(), input->getHeight(), input->getStride());
                adapter->addInputFrame(input);
                KYV_LOGAD(kMotionDebugIndex, "%s: KYV_QUORIN_SUBJECT_MOTION_ALG Using size (%d, %d)", __func__,
                          input->getWidth(), input->getHeight());
                break;
            }
            case KYV_ALGO_SENSOR_DETECT:
                break;
            default:
                KYV_LOGE("%s: Unsupport Algorithm Id (0x%x)", __func__,
                         static_cast<uint32_t>(adapter->getAlgorithmId()));
                break;
        }
    }
}

void KyvFgAnalysis::halveCurrentDownscale(sp<KyvPixelFrameData>& out, const sp<KyvPixelFrameData>& ds,
                                          uint64_t frameId) {
    // The test compares pointers, not contents: the prepared half is accepted only for the very
    // frame object it was made from. Any other image is halved anew below.
    if (mMadeHalf != nullptr && ds != nullptr && ds == mMadeHalfOf) {
        // Made from ds's rows while they were in cache: the same pixels.
        out = std::move(mMadeHalf);
        mMadeHalfOf = nullptr;
        out->setFrameNumber(static_cast<int64_t>(frameId));
        // Same starting state as a half from secondDSImage2x; the caller fills in the real
        // timestamp.
        out->setTimestamp(0);
        return;
    }
    // secondDSImage2x overwrites this frame if its format fits and otherwise replaces out with a
    // new one, which then joins the pool.
    out = reusableFrame(mDs2Frames);
    secondDSImage2x(out, ds, frameId);
    poolFrame(mDs2Frames, out);
}

int32_t KyvFgAnalysis::runAdapterStep(KyvAlgConfigBase& adapter, int step) {
    // Read once, so the call that opens the step and the one that closes it go to the same hook,
    // even if another is installed in between.
    const AdapterCallHook hook = gFgAnalysisAdapterCallHook.load();
    if (hook != nullptr) hook(true);
    int32_t status = KYV_OK;
    switch (step) {
        case kStepInit: status = adapter.init(); break;
        case kStepPrepare: status = adapter.prepare(); break;
        // Any value other than init or prepare runs process().
        default: status = adapter.process(); break;
    }
    if (hook != nullptr) hook(false);
    return status;
}

int32_t KyvFgAnalysis::doAnalysis() {
    // Starts as failed, so a run in which no adapter is enabled reports failure. This can occur
    // although handlePreviewFrame saw one enabled, because the list and the flags are read again
    // here.
    int32_t status = KYV_FAILED;
    const std::shared_ptr<const AdapterList> adapters = getActiveAdapters();
    const bool profile = (gKyvLogDD.load(std::memory_order_relaxed) & KYV_LOGDD_PROFILER) != 0;
    for (const sp<KyvAlgConfigBase>& adapter : *adapters) {
        if (adapter == nullptr || !adapter->isEnabled()) continue;
        KYV_LOGDD(KYV_LOGDD_FG_ANALYSIS, "%s: Init Algorithm (%s)", __func__, adapter->getName().c_str());
        status = runAdapterStep(*adapter, kStepInit);
        // A failed step skips the remaining steps of this adapter, since process() needs both
        // init() and prepare() to have succeeded; the next adapter still gets its turn.
        if (status != KYV_OK) continue;
        KYV_LOGDD(KYV_LOGDD_FG_ANALYSIS, "%s: Prepare Algorithm", __func__);
        status = runAdapterStep(*adapter, kStepPrepare);
        if (status != KYV_OK) continue;
        KYV_LOGDD(KYV_LOGDD_FG_ANALYSIS, "%s: Process Algorithm", __func__);
        // The stopwatch is kept only when it is logged.
        const bool logClock = profile && adapter->logActive();
        // Built once so that start and stop use the same clock name.
        const std::string clock = logClock ? adapter->getName() + " process" : std::string();
        if (logClock) mProfiler.startClock(clock.c_str());
        status = runAdapterStep(*adapter, kStepProcess);
        if (logClock) {
            mProfiler.stopClock(clock.c_str());
            mProfiler.logStopWatch();
        }
    }
    KYV_LOGDD(KYV_LOGDD_FG_ANALYSIS, "%s: Process Algorithm Done", __func__);
    return status;
}

// Copies the scores and frame statistics from src to dst; if either is null nothing happens. Both
// are logged before the copy, dst first, so the log shows the values about to be replaced.
void KyvFgAnalysis::updateResult(const sp<Kyv_Analysis_t>& dst, const sp<Kyv_Analysis_t>& src) {
    if (dst == nullptr || src == nullptr) return;
    for (const sp<Kyv_Analysis_t>& record : {dst, src}) {
        const Kyv_frameStats_t stats = record->getFrameStats();
        KYV_LOGD("Kyv_frameStats_t: FrameLuma.mean=%f, FrameLuma.stddev=%f FrameDiff.mean=%f, "
                 "FrameDiff.stddev=%f, FrameSobel.mean=%f FrameSobel.stddev=%f,statsValid=%d, y_hist_group = %d, "
                 "yhist_covariance = %f",
                 static_cast<double>(stats.FrameLuma.mean), static_cast<double>(stats.FrameLuma.stddev),
                 static_cast<double>(stats.FrameDiff.mean), static_cast<double>(stats.FrameDiff.stddev),
                 static_cast<double>(stats.FrameSobel.mean), static_cast<double>(stats.FrameSobel.stddev),
                 stats.statsValid, static_cast<int>(stats.y_hist_group),
                 static_cast<double>(stats.yhist_covariance));
    }
    // The scores are copied one at a time, so a concurrent reader of dst can see new scores next
    // to old ones.
    dst->mFrameScore.store(src->mFrameScore.load());
    dst->mSobelScore.store(src->mSobelScore.load());
    dst->mFaceScore.store(src->mFaceScore.load());
    dst->mBestShotScore.store(src->mBestShotScore.load());
    dst->setFrameStats(src->getFrameStats());
}

// Halves the luma of in. On entry out may hold a frame to reuse; on return it holds the frame that
// was written. If in has no luma data, out is left as it was.
void KyvFgAnalysis::secondDSImage2x(sp<KyvPixelFrameData>& out, const sp<KyvPixelFrameData>& in, uint64_t frameId) {
    if (in == nullptr) return;
    const sp<KyvAdvBuffer> luma = in->getLumaBuffer();
    if (luma == nullptr || luma->getData() == nullptr) return;
    const int32_t width = in->getWidth();
    const int32_t height = in->getHeight();
    sp<KyvPixelFrameData> half = out;
    // A frame is reused only if size, stride, type and colour space all match. For a 640x360 input
    // it must be 320x180 with stride 320; after a change of preview size the pooled frames fail
    // this test and a new one is made.
    if (half != nullptr && half->getWidth() == width / 2 && half->getHeight() == height / 2 &&
        half->getStride() == width / 2 && half->getFrameType() == in->getFrameType() &&
        half->getColorSpace() == in->getColorSpace()) {
        half->setFrameNumber(static_cast<int64_t>(frameId));
        half->setTimestamp(0);
    } else {
        // The stride equals the width, so rows follow each other without padding. Odd sizes round
        // down: a width of 641 gives 320.
        half = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, in->getFrameType(), in->getColorSpace(),
                                                 static_cast<int64_t>(frameId), width / 2, height / 2, width / 2);
    }
    // Assigned before the null check, so a failed allocation reaches the caller as null instead of
    // as the unsuitable old frame.
    out = half;
    if (half == nullptr) return;
    const sp<KyvAdvBuffer> dst = half->getLumaBuffer();
    if (dst == nullptr || dst->getData() == nullptr) return;
    // The source stride is passed separately because source rows may be padded, while the target
    // is packed at width / 2. Only luma is written here.
    KyvQuorinFrameMetaData::downScaleLuma2x(dst->getData(), luma->getData(), in->getStride(), width / 2,
                                            height / 2);
}

}  // namespace kyv
