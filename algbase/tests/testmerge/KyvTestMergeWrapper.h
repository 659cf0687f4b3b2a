// KyvTestMergeWrapper: a small loadable plug-in that averages its input frames, used to test the contract.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "KyvAlgExport.h"
#include "KyvAlgParametersBase.h"
#include "KyvAlgorithmWrapper.h"

namespace kyv {

// Filled by the owner before prepare.
class KyvTestMergeInParams : public RefBase {
public:
    std::shared_ptr<const KyvAlgParametersBase> config;
    // Test control: once processing has started, call onProcessingStarted and
    // hold the work until abortProcessing asks to stop.
    bool holdUntilAborted = false;
    std::function<void()> onProcessingStarted;
};

// Written by the wrapper; read by the owner after process.
class KyvTestMergeOutParams : public RefBase {
public:
    int32_t framesMerged = 0;
    bool aborted = false;
    std::atomic<int32_t> abortCalls{0};
};

using KyvTestMergeInterface = KyvAlgorithmInterface<KyvTestMergeInParams, KyvTestMergeOutParams>;

// Averages all input frames (NV12, equal geometry) into the first output
// frame, byte by byte, rounding half up. Runs on the owner's processing
// thread; cancelAsync may come from any other thread: the merge follows the
// interruptible protocol and also polls its owner between rows.
class KYV_ALG_EXPORT KyvTestMergeWrapper
        : public KyvAlgorithmWrapper<KyvTestMergeInParams, KyvTestMergeOutParams> {
public:
    static const uint32_t algorithmID;
    static const char* const algorithmName;
    static const char* const algorithmVersion;
    static const char* const interfaceName;
    static const char* const interfaceVersion;

    KyvTestMergeWrapper(KyvAlgWrapperParent* parent, sp<KyvTestMergeInterface> interface);
    ~KyvTestMergeWrapper() override;

    Kyv_algStatus_t init() override;
    Kyv_algStatus_t prepare() override;
    Kyv_algStatus_t process() override;
    void abortProcessing() override;
    virtual int32_t getMemRequired();

private:
    Kyv_algStatus_t merge();

    std::mutex mAbortLock;  // after the processing lock (abortProcessing runs under it)
    std::condition_variable mAbortCond;
    bool mAbortRequested = false;
    bool mInitialised = false;
};

// Factory exported with an unmangled name.
extern "C" KYV_ALG_EXPORT sp<KyvTestMergeWrapper> makeKyvTestMergeWrapper(
        KyvAlgWrapperParent* parent, sp<KyvTestMergeInterface> interface);

// The function table the owner loads from the module.
struct KyvTestMergeFunctionTable_t {
    sp<KyvTestMergeWrapper> (*makeKyvTestMergeWrapper)(KyvAlgWrapperParent* parent,
                                                       sp<KyvTestMergeInterface> interface) = nullptr;
};

}  // namespace kyv
