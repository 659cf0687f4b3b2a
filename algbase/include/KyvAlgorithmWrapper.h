// KyvAlgorithmWrapper<In,Out>: the typed wrapper template every plug-in wrapper derives from.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "KyvAlgExport.h"
#include "KyvAlgorithmInterface.h"
#include "KyvAlgorithmWrapperBase.h"
#include "KyvTime.h"
#include "android/log.h"

namespace kyv {

// Binds a wrapper to its typed interface, gives the base's phases do-nothing
// defaults, loads the frame lists with a check of the minimum counts and
// provides cancellation with an optional wait.
//
// Cancellation. cancelAsync comes from another thread than the one running
// process. An interruptible plug-in brackets its vendor work with
// enterProcessing() and leaveProcessing(); a cancel that arrives in between
// calls abortProcessing() (under the processing lock) and, when asked to,
// waits for leaveProcessing(). Other plug-ins poll isCanceled() instead.
template <typename In, typename Out>
class KYV_ALG_EXPORT KyvAlgorithmWrapper : public KyvAlgorithmWrapperBase {
public:
    using Interface = KyvAlgorithmInterface<In, Out>;

    KyvAlgorithmWrapper(KyvAlgWrapperParent* parent, sp<Interface> interface,
                        uint32_t algorithmId = KyvAlgorithmWrapperBase::algorithmID,
                        const char* name = KyvAlgorithmWrapperBase::algorithmName,
                        const char* version = KyvAlgorithmWrapperBase::algorithmVersion)
        : KyvAlgorithmWrapperBase(parent, algorithmId, name, version),
          mInterface(std::move(interface)) {}

    ~KyvAlgorithmWrapper() override { mInterface.clear(); }

    Kyv_algStatus_t init() override { return KYV_ALG_SUCCESS; }
    Kyv_algStatus_t prepare() override { return KYV_ALG_SUCCESS; }
    Kyv_algStatus_t process() override { return KYV_ALG_SUCCESS; }
    std::shared_ptr<KyvVendorData> getVendorData() override { return nullptr; }

    // Any thread but the one running process. Records the cancel request;
    // when an interruptible call is running, notes the time, calls
    // abortProcessing and, with wait, returns only once that call has ended.
    virtual void cancelAsync(bool wait) {
        std::unique_lock<std::mutex> lock(mProcessLock);
        mCancelRequested = true;
        if (!mProcessing) return;
        mCancelTime = systemTime(SYSTEM_TIME_MONOTONIC);
        abortProcessing();
        if (wait) mProcessCond.wait(lock, [this] { return !mProcessing; });
    }

    // The owner's processing thread. Loads the frame lists: 5 (nothing
    // changed) with fewer inputs than mMinInputFrames; 6 with fewer outputs
    // than mMinOutputFrames (the inputs are loaded, the outputs keep their
    // previous contents); 0 otherwise. The frame records and the alternate
    // outputs are left empty.
    virtual Kyv_algStatus_t setupInputOutputFrames(const std::vector<sp<KyvPixelFrameData>>& inputs,
                                                   const std::vector<sp<KyvPixelFrameData>>& altInputs,
                                                   const std::vector<sp<KyvPixelFrameData>>& outputs) {
        if (static_cast<int64_t>(inputs.size()) < mMinInputFrames) {
            __android_log_print(ANDROID_LOG_ERROR, mLogTag,
                                "%s: insufficient input frames (%zu/%d) for algorithm: %s",
                                "setupInputOutputFrames", inputs.size(), mMinInputFrames,
                                mName.c_str());
            return KYV_ALG_FRAME_COUNT_MISMATCH;
        }
        clearInputFrames();
        mInputFrames = inputs;
        mAltInputFrames = altInputs;
        if (static_cast<int64_t>(outputs.size()) < mMinOutputFrames) {
            __android_log_print(ANDROID_LOG_ERROR, mLogTag,
                                "%s: insufficient output frames (%zu/%d) for algorithm: %s",
                                "setupInputOutputFrames", outputs.size(), mMinOutputFrames,
                                mName.c_str());
            return KYV_ALG_INSUFFICIENT_OUTPUT;
        }
        mOutputFramesData.clear();
        mOutputFrames = outputs;
        mAltOutputFrames.clear();
        return KYV_ALG_SUCCESS;
    }

    // Called by cancelAsync with the processing lock held, while an
    // interruptible call runs: asks the vendor library to stop and returns at
    // once. It must not take the processing lock.
    virtual void abortProcessing() {}

    const sp<Interface>& getInterface() const { return mInterface; }

protected:
    // The processing thread, before interruptible work. False when a cancel
    // was requested already: the work must not start (return 3).
    bool enterProcessing() {
        std::lock_guard<std::mutex> lock(mProcessLock);
        if (mCancelRequested) {
            mProcessing = false;
            mProcessCond.notify_all();
            return false;
        }
        mProcessing = true;
        return true;
    }

    // The processing thread, when the interruptible work has ended (normally
    // or interrupted). Wakes a waiting cancelAsync.
    void leaveProcessing() {
        std::lock_guard<std::mutex> lock(mProcessLock);
        mProcessing = false;
        mProcessCond.notify_all();
    }

    // Monotonic time of the cancel that reached a running call; 0 when none.
    int64_t getCancelTime() const {
        std::lock_guard<std::mutex> lock(mProcessLock);
        return mCancelTime;
    }

    // Plug-in constructors set their log tag for the frame-count messages.
    void setLogTag(const char* tag) {
        if (tag != nullptr) mLogTag = tag;
    }

    sp<Interface> mInterface;

private:
    // Guarded by mProcessLock.
    bool mProcessing = false;
    bool mCancelRequested = false;  // never cleared: a wrapper serves one run
    int64_t mCancelTime = 0;
    mutable std::mutex mProcessLock;
    std::condition_variable mProcessCond;  // notified whenever processing ends
    const char* mLogTag = "KyvAlgorithmWrapper";
};

}  // namespace kyv
