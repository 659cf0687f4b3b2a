// KyvStateMachineBase / KyvStateMachineCore: runs the algorithm chain (boost and priority, chroma state, status segments, hand-over) and its
// debug aids.
#include <cinttypes>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "KyvAlgConfigBase.h"
#include "KyvConfig.h"
#include "KyvDebugGlobals.h"
#include "KyvFrameData.h"
#include "KyvInstanceIdentifierBase.h"
#include "KyvPerfLock.h"
#include "KyvRequestFilterBase.h"
#include "KyvStateMachineBase.h"
#include "KyvStatus.h"
#include "KyvTraceSection.h"
#include "KyvVendorData.h"
#include "Kyv_DebugParams_config_t.h"
#include "utils/AndroidThreads.h"

// Drives the prepared adapters one after another and passes each one's results to its successor.
// processAlgorithms() settles the chroma state, runs the adapter through processAlgorithm(),
// records its status and vendor data, then marks the outputs and hands frame records on. An
// intolerable result or a cancel ends the chain early. The adapter list is shared with the
// metadata and logging methods, which read it under the same reader lock. Frames must already be
// attached to the adapters, since nothing here allocates an adapter's own inputs or outputs.
#define LOG_TAG "KyvStateMachineBase"
#include "KyvLog.h"

namespace kyv {

namespace {

// Android nice values: -20 is the most favoured scheduling priority and 0 the normal one.
constexpr int32_t kBoostedPriority = -20;
constexpr int32_t kNormalPriority = 0;
// Bytes of one adapter record of the sequence block: id (4) and enabled (1).
constexpr size_t kAlgAnalysisBytes = 5;

// The calling thread's priority while one boosted adapter runs, restored
// when the scope ends.
class ScopedAdapterPriority {
public:
    ScopedAdapterPriority(bool apply, bool boostMarked) : mApplied(apply) {
        if (!mApplied) return;
        // Thread id 0 stands for the calling thread, so the object must be destroyed on the thread
        // that made it.
        mSaved = androidGetThreadPriority(0);
        // An adapter without the boost mark is brought to 0 rather than left alone: a thread that
        // arrives at 10 runs it at 0 and gets 10 back afterwards.
        const int32_t wanted = boostMarked ? kBoostedPriority : kNormalPriority;
        if (wanted != mSaved) androidSetThreadPriority(0, wanted);
    }
    ~ScopedAdapterPriority() {
        // Compares with the current priority, not with the one set above, so a change the adapter
        // itself made to this thread is undone as well.
        if (mApplied && androidGetThreadPriority(0) != mSaved) androidSetThreadPriority(0, mSaved);
    }
    ScopedAdapterPriority(const ScopedAdapterPriority&) = delete;
    ScopedAdapterPriority& operator=(const ScopedAdapterPriority&) = delete;

private:
    const bool mApplied;
    int32_t mSaved = 0;
};

// Results that let the chain go on. A conditional failure is among them: the outputs are marked
// differently, but the next adapter still runs.
bool isTolerated(int32_t result) {
    return result == KYV_OK || result == KYV_ALG_WARNING || result == KYV_CONDITIONALLY_FAILED;
}

}  // namespace

int32_t KyvStateMachineBase::processAlgorithms(int32_t boostMs) {
    // Held in shared mode until the chain ends, so other readers can enter while a writer waits
    // for the last adapter. The mutex is not recursive: code that an adapter runs on this thread
    // must not call a method that takes it again, such as loadAlgMetaData().
    std::shared_lock<std::shared_timed_mutex> chainLock(mAlgorithmsLock);
    KYV_LOGD("%s: E # algorithms to execute: %zu", __func__, mAlgorithms.size());
    for (const sp<KyvAlgConfigBase>& adapter : mAlgorithms) {
        // A cancel takes effect between adapters; a running one stops only
        // through its own cancellation.
        if (getState() == KYV_SM_STATE_CANCEL) return KYV_CANCELED;
        // Has to come before the adapter runs, because it may restore the chroma of the inputs
        // that the adapter is about to read.
        processCDS(adapter);
        DEBUG_dumpInputYUVs(adapter);

        const int32_t result = processAlgorithm(adapter, boostMs, true);
        // Stored before the result is judged, so the adapter's own code stays available although a
        // failure is returned to the caller as plain KYV_FAILED.
        mAlgStatus.store(result);
        // The first vendor data found is set as the capture's; what later adapters bring is added
        // to it.
        if (const std::shared_ptr<KyvVendorData> own = adapter->getVendorData()) {
            if (const std::shared_ptr<KyvVendorData> capture = getVendorData()) {
                capture->add(own);
            } else {
                setVendorData(own);
            }
        }
        // Placed ahead of the error check so that a failing adapter still leaves its segment in
        // the status text.
        translateAndCacheAlgSpecificMeta(adapter);
        if (!isTolerated(result)) {
            KYV_LOGE("%s: Algorithm Error(%d) sm(%s) alg(%s)", __func__, result, mName.c_str(),
                     adapter->getName().c_str());
            return KYV_FAILED;
        }
        if (result == KYV_ALG_WARNING) {
            KYV_LOGW("%s: Algorithm Warning(%d) sm(%s) alg(%s)", __func__, result, mName.c_str(),
                     adapter->getName().c_str());
        }
        postProcessCDS(adapter);

        if (const sp<KyvAlgConfigBase> next = adapter->getNextAlgorithm()) {
            const KyvAlgConfigBase::FrameDataList outputRecords = adapter->getOutputFramesData();
            // Frame records move on separately from pixel frames. An adapter that produced records
            // passes them all; one that produced none passes only its first input record, so five
            // inputs merged without output records reach the next adapter as one.
            if (!outputRecords.empty()) {
                next->addInputFrameData(outputRecords);
            } else {
                const KyvAlgConfigBase::FrameDataList inputRecords = adapter->getInputFramesData();
                if (!inputRecords.empty()) next->addInputFrameData(inputRecords.front());
            }
            const KyvAlgConfigBase::FrameList outputs = adapter->getOutputFrames();
            const KyvAlgConfigBase::FrameList nextInputs = next->getInputFrames();
            // Metadata crosses only where the pairing is unambiguous: one output and one input on
            // the next adapter, both present. With two outputs, for instance, nothing is
            // transferred here.
            if (outputs.size() == 1 && nextInputs.size() == 1 && outputs.front() != nullptr &&
                nextInputs.front() != nullptr) {
                nextInputs.front()->transferMetaData(outputs.front());
            }
            for (const sp<KyvPixelFrameData>& output : outputs) {
                if (output == nullptr) continue;
                // A conditional failure gives the output status 2 and skips the copy below, so
                // such a frame is not kept as an extra output of the capture.
                if (result == KYV_CONDITIONALLY_FAILED) {
                    output->setFrameStatus(2);
                    continue;
                }
                output->setFrameStatus(1);
                if (!next->isPreCopy()) continue;
                // The next adapter changes its input: the capture keeps this
                // output as an output frame of its own.
                output->checkAndMapBuffers();
                // The copy has to be made now, before the loop reaches the next adapter. If no
                // frame can be had for it, the chain goes on without the extra output.
                const sp<KyvPixelFrameData> copy = setKeyReprocessOutputFrame(output->get2DParams());
                if (copy != nullptr) copy->copyBuffers(output);
            }
        }
        DEBUG_dumpOutputYUVs(adapter);
        KYV_LOGD("%s: Get algorithm results", __func__);
        getAlgResults(adapter);
    }
    KYV_LOGD("%s: X", __func__);
    return KYV_OK;
}

// Takes one adapter through init(), prepare() and process(). Each stage needs exactly KYV_OK from
// the one before, so any other code, a warning included, skips the remaining stages and is
// returned as it is. A null adapter counts as success.
int32_t KyvStateMachineCore::processAlgorithm(const sp<KyvAlgConfigBase>& adapter, int32_t boostMs,
                                              bool applyBoost) {
    KYV_LOGD("%s: Process Algorithm:", __func__);
    if (adapter == nullptr) return KYV_OK;
    adapter->DEBUG_logInfo("processAlgorithm");

    // Both conditions are needed: with boostMs 0 or applyBoost false, neither the performance lock
    // nor the thread priority is touched.
    const bool boosted = boostMs > 0 && applyBoost;
    KyvPerfLock boost;
    if (boosted) boost.acquireBoost(boostMs);
    int32_t result = KYV_OK;
    {
        // Lives in the inner block so that the thread has its old priority back before the
        // performance boost is released. The boost mark of the adapter only chooses between the
        // two priorities; it does not decide whether boosting applies.
        const ScopedAdapterPriority priority(boosted, adapter->getBoost() != 0);
        const std::string trace = std::string("processAlgorithm") + ": " + adapter->getName();
        const KyvTraceSection outer(trace.c_str());
        {
            const KyvTraceSection section((trace + "_init").c_str());
            result = adapter->init();
        }
        KYV_LOGD("%s: Init Algorithm: %s - result %d", __func__, adapter->getName().c_str(), result);
        if (result == KYV_OK) {
            {
                const KyvTraceSection section((trace + "_prepare").c_str());
                result = adapter->prepare();
            }
            KYV_LOGD("%s: Prepare Algorithm: %s - result %d", __func__, adapter->getName().c_str(), result);
        }
        if (result == KYV_OK) {
            // Start and stop must use the same string, as it is the key of the clock. Only
            // process() is timed; init() and prepare() show up in the trace sections alone.
            const std::string clock = adapter->getName() + " process";
            mProfiler.startClock(clock.c_str());
            {
                const KyvTraceSection section((trace + "_process").c_str());
                result = adapter->process();
            }
            KYV_LOGD("%s: Process Algorithm: %s - result %d", __func__, adapter->getName().c_str(), result);
            mProfiler.stopClock(clock.c_str());
            if (adapter->logActive() && (gKyvLogDD.load() & KYV_LOGDD_STOPWATCH) != 0) mProfiler.logStopWatch();
        }
    }
    boost.release();
    KYV_LOGD("%s: Process Algorithm Done: result %d", __func__, result);
    return result;
}

// Sets the chroma state of the outputs before the adapter runs. A pass-through adapter hands on
// the state of its input; any other adapter gets full chroma to read, and its outputs start out as
// not downsampled.
void KyvStateMachineBase::processCDS(const sp<KyvAlgConfigBase>& adapter) {
    const std::shared_ptr<KyvConfig> config = getKyvConfiguration();
    if (!config) {
        KYV_LOGE("Config missing");
        return;
    }
    if (adapter == nullptr || !config->isCdsSupportEnabled()) return;
    const KyvAlgConfigBase::FrameList inputs = adapter->getInputFrames();
    const KyvAlgConfigBase::FrameList outputs = adapter->getOutputFrames();
    if (adapter->isCdsPassThrough()) {
        sp<KyvPixelFrameData> cdsInput;
        // The first input in CDS mode decides for all outputs. With a first input off and a second
        // one on and downsampled, each output becomes on and downsampled; with no such input, both
        // flags are cleared.
        for (const auto& input : inputs) {
            if (input != nullptr && input->getCdsMode()) {
                cdsInput = input;
                break;
            }
        }
        const bool downsampled = cdsInput != nullptr && cdsInput->isChromaDownsampled();
        for (const auto& output : outputs) {
            if (output == nullptr) continue;
            output->setCdsMode(cdsInput != nullptr);
            output->setChromaDownsampled(downsampled);
        }
        return;
    }
    // This adapter reads the pixels itself, so reduced chroma is expanded in the input frames
    // first.
    for (const auto& input : inputs) {
        if (input != nullptr) input->upsampleChromaIfNeeded();
    }
    // Here the last input decides, unlike the pass-through case: inputs on then off give outputs
    // that are off. An empty list or a null last input also counts as off.
    const bool lastInputCds = !inputs.empty() && inputs.back() != nullptr && inputs.back()->getCdsMode();
    for (const auto& output : outputs) {
        if (output == nullptr) continue;
        output->setCdsMode(lastInputCds);
        output->setChromaDownsampled(false);
    }
}

// Runs after the adapter and reads the mode that processCDS() put on the outputs. The final word
// lies with requireChromaDownSampled(), which a state machine can override to refuse the
// reduction, as the depth one does when it reprocesses.
void KyvStateMachineBase::postProcessCDS(const sp<KyvAlgConfigBase>& adapter) {
    const std::shared_ptr<KyvConfig> config = getKyvConfiguration();
    if (adapter == nullptr || !config || !config->isCdsSupportEnabled()) return;
    for (const auto& output : adapter->getOutputFrames()) {
        if (output == nullptr) continue;
        const bool required = requireChromaDownSampled(output->getCdsMode());
        output->setChromaDownsampleRequired(required);
        KYV_LOGD("%s: setChromaDownsampleRequired to %d", __func__, required ? 1 : 0);
    }
}

void KyvStateMachineCore::translateAndCacheAlgSpecificMeta(const sp<KyvAlgConfigBase>& adapter) {
    if (adapter == nullptr) return;
    Kyv_AlgStatusMeta_t meta;
    // An adapter that fills no status record answers 0; a filled record
    // gives its segment, also when its name is empty.
    if (adapter->getAlgStatusMeta(meta) == 0) return;
    // Builds "name: status, error, given/required". With name X, status text done, no error text
    // and 3 of 5 frames, the segment is "X: done, 3/5"; a null translation simply drops its part.
    std::string segment = meta.statusName + ": ";
    if (const char* status = adapter->translateAlgSpecificStatus(static_cast<uint32_t>(meta.algStatus))) {
        segment += std::string(status) + ", ";
    }
    if (const char* error = adapter->translateAlgSpecificError(static_cast<uint32_t>(meta.lastVendorResult))) {
        segment += std::string(error) + ", ";
    }
    segment += std::to_string(meta.inputFramesGiven) + "/" + std::to_string(meta.inputFramesRequired);
    appendAlgStatusMeta(segment);
    KYV_LOGD("%s sm = %s, alg status Meta = %s", __func__, mName.c_str(), segment.c_str());
}

// Appends to records without clearing it, while the returned size covers this chain only: three
// adapters give 15 bytes, whatever the vector held before.
size_t KyvStateMachineCore::loadAlgMetaData(std::vector<KyvSequenceMetablock::AlgAnalysis>& records) {
    std::shared_lock<std::shared_timed_mutex> chainLock(mAlgorithmsLock);
    for (const sp<KyvAlgConfigBase>& adapter : mAlgorithms) {
        KyvSequenceMetablock::AlgAnalysis record;
        record.algorithmId = adapter->getAlgorithmId();
        record.enabled = adapter->isEnabled();
        records.push_back(record);
    }
    // Uses the packed record size rather than sizeof, which may include padding.
    return kAlgAnalysisBytes * mAlgorithms.size();
}

void KyvStateMachineBase::DEBUG_dumpInputYUVs(const sp<KyvAlgConfigBase>& adapter) {
    if (adapter == nullptr) return;
    // State machine and adapter name go into the stem, so dumps from different adapters of one
    // chain can be told apart.
    const std::string stem = mName + "_" + adapter->getName();
    DEBUG_dumpYUVs(KYV_DEBUG_PARAMS0_DUMP_YUV_ALG_INPUT, (stem + "_ALG_INPUT").c_str(), adapter->getInputFrames());
    const KyvAlgConfigBase::FrameList alternates = adapter->getAltInputFrames();
    if (!alternates.empty()) {
        DEBUG_dumpYUVs(KYV_DEBUG_PARAMS0_DUMP_YUV_ALG_INPUT, (stem + "_ALG_ALT_INPUT").c_str(), alternates);
    }
}

void KyvStateMachineBase::DEBUG_dumpOutputYUVs(const sp<KyvAlgConfigBase>& adapter) {
    if (adapter == nullptr) return;
    const std::string stem = mName + "_" + adapter->getName();
    DEBUG_dumpYUVs(KYV_DEBUG_PARAMS0_DUMP_YUV_ALG_OUTPUT, (stem + "_ALG_OUTPUT").c_str(), adapter->getOutputFrames());
    const KyvAlgConfigBase::FrameList alternates = adapter->getAltOutputFrames();
    if (!alternates.empty()) {
        DEBUG_dumpYUVs(KYV_DEBUG_PARAMS0_DUMP_YUV_ALG_OUTPUT, (stem + "_ALG_ALT_OUTPUT").c_str(), alternates);
    }
}

void KyvStateMachineCore::DEBUG_algorithms(const char* caller) {
    std::shared_lock<std::shared_timed_mutex> chainLock(mAlgorithmsLock);
    KYV_LOGD("%s: caller:%s algorithms (%zu)", __func__, caller != nullptr ? caller : "", mAlgorithms.size());
    int32_t index = 0;
    for (const sp<KyvAlgConfigBase>& adapter : mAlgorithms) {
        KYV_LOGD("%s: Algorithm: name=%s version=%s id=%d (%d) ", __func__, adapter->getName().c_str(),
                 adapter->getVersion().c_str(), static_cast<int32_t>(adapter->getAlgorithmId()), index);
        adapter->DEBUG_logInfo(caller);
        // The index printed with a neighbour is that of the adapter being listed, which ties the
        // lines of one adapter together.
        if (const sp<KyvAlgConfigBase> previous = adapter->getPrevAlgorithm()) {
            KYV_LOGD("%s: Algorithm: Previous alg -> name=%s version=%s id=%d (%d) ", __func__,
                     previous->getName().c_str(), previous->getVersion().c_str(),
                     static_cast<int32_t>(previous->getAlgorithmId()), index);
        }
        if (const sp<KyvAlgConfigBase> next = adapter->getNextAlgorithm()) {
            KYV_LOGD("%s: Algorithm: Next alg -> name=%s version=%s id=%d (%d) ", __func__, next->getName().c_str(),
                     next->getVersion().c_str(), static_cast<int32_t>(next->getAlgorithmId()), index);
        }
        ++index;
    }
}

void KyvStateMachineBase::DEBUG_logInfo() {
    size_t outputCameras = 0;
    {
        // The two locks are taken one after the other and never nested, and only the counts leave
        // the scopes. A caller must hold neither of them, as they are not recursive.
        std::lock_guard<std::mutex> lock(mOutputLock);
        outputCameras = mOutputBuffers.size();
    }
    size_t adapters = 0;
    {
        std::shared_lock<std::shared_timed_mutex> chainLock(mAlgorithmsLock);
        adapters = mAlgorithms.size();
    }
    KYV_LOGD("%s: id=%d, instance=%d, name=%s, version=%s, state=%d, priority=%d, requestedAlg=%zu "
             "requestFilter=%zu, reprocessFilter=%zu alg=%zu, candidateFrames=%zu, output=%zu, events=0x%x, "
             "slot=%d, maxRetries=%d, retryCount=%d",
             __func__, mInstanceIdentifier->getType(), mInstanceIdentifier->getInstance(), mName.c_str(),
             mVersion.c_str(), static_cast<int32_t>(getState()), mPriority, mAlgParams.size(),
             getRequestFilters().size(), getReprocessFilters().size(), adapters, mCandidateFrames.size(), outputCameras,
             getSentEvents(), static_cast<int32_t>(mShotSlot), mBestEffortRetries, mBestEffortAttempts);
}

void KyvStateMachineCore::DEBUG_printFrameData(const std::vector<sp<KyvFrameData_t>>& frames) {
    int32_t index = 0;
    for (const sp<KyvFrameData_t>& frame : frames) {
        // Null frames are passed over without using up an index, so the printed numbers can run
        // behind the positions in the vector.
        if (frame == nullptr) continue;
        KYV_LOGD("%s: (%d) ptr(%p) ts=%" PRId64 ", frameId=%" PRIu64, __func__, index++,
                 static_cast<const void*>(frame.get()), frame->mTimestamp.load(),
                 static_cast<uint64_t>(frame->mFrameId.load()));
        // Walks a copy of the frame map, so the map itself is not being iterated while each frame
        // logs its details.
        for (const auto& entry : frame->mFullFrames.copy()) {
            KYV_LOGD("%s: [%s] Log mFullframe:", __func__, entry.first.c_str());
            if (entry.second != nullptr) entry.second->DEBUG_logInfo(false);
        }
    }
}

void KyvStateMachineBase::DEBUG_collectedFrames(const std::vector<sp<KyvFrameData_t>>& frames) {
    KYV_LOGD("%s: collected frames: %zu", __func__, frames.size());
    DEBUG_printFrameData(frames);
}

void KyvStateMachineBase::DEBUG_candidateFrames() {
    KYV_LOGD("%s: candidate frames: %zu", __func__, mCandidateFrames.size());
    DEBUG_printFrameData(mCandidateFrames);
}

void KyvStateMachineBase::DEBUG_filterRequestFrames() {
    const std::vector<sp<KyvRequestFilterBase>> filters = getRequestFilters();
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: filters: %zu", __func__, filters.size());
    for (const auto& filter : filters) {
        if (filter != nullptr) filter->DEBUG_filterRequestFrames();
    }
}

}  // namespace kyv
