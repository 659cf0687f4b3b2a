// KyvAlgConfigBase: the six frame lists of an adapter, the base frame selection and the pass-through copy.
#include "KyvAlgConfigBase.h"

#include "KyvFrameData.h"
#include "KyvStatus.h"

#define LOG_TAG "KyvAlgConfig"
#include "KyvLog.h"

namespace kyv {
namespace {

// Hands an emptied list's storage back to the adapter's list while that is
// still empty, so that the next frame's lists grow without allocating.
template <typename List>
void keepStorage(List& member, List& emptied) {
    // Swapping only into an empty member protects frames that another thread added while the lock
    // was open. The capacity test keeps the larger storage: a member with capacity 0 takes over an
    // emptied list of capacity 8, while one that has already grown to 16 keeps its own. The
    // emptied list must have been cleared first, or its old frames would come back.
    if (member.empty() && member.capacity() < emptied.capacity()) member.swap(emptied);
}

}  // namespace

// The public adders take mFrameListLock and leave the append to their _locked twin. std::mutex is
// not recursive, so code that already holds the lock must call the twin directly.
void KyvAlgConfigBase::addInputFrameData(const sp<KyvFrameData_t>& frame) {
    std::lock_guard<std::mutex> lock(mFrameListLock);
    addInputFrameData_locked(frame);
}

// One lock covers the whole append, so the frames of one call stay next to each other and in their
// given order, even when several threads add.
void KyvAlgConfigBase::addInputFrameData(const FrameDataList& frames) {
    std::lock_guard<std::mutex> lock(mFrameListLock);
    addInputFrameData_locked(frames);
}

// The caller must hold mFrameListLock. Nothing is filtered here: a null or duplicate frame is
// stored as given, which is why readers of the lists test their entries.
void KyvAlgConfigBase::addInputFrameData_locked(const sp<KyvFrameData_t>& frame) { mInputFramesData.push_back(frame); }

void KyvAlgConfigBase::addInputFrameData_locked(const FrameDataList& frames) {
    mInputFramesData.insert(mInputFramesData.end(), frames.begin(), frames.end());
}

// Returns a copy made under the lock. The caller can walk it without the lock, and its strong
// references keep the records alive even if the list is cleared meanwhile. Later additions do not
// show up in it.
KyvAlgConfigBase::FrameDataList KyvAlgConfigBase::getInputFramesData() const {
    std::lock_guard<std::mutex> lock(mFrameListLock);
    return mInputFramesData;
}

void KyvAlgConfigBase::addOutputFrameData(const sp<KyvFrameData_t>& frame) {
    std::lock_guard<std::mutex> lock(mFrameListLock);
    addOutputFrameData_locked(frame);
}

void KyvAlgConfigBase::addOutputFrameData(const FrameDataList& frames) {
    std::lock_guard<std::mutex> lock(mFrameListLock);
    addOutputFrameData_locked(frames);
}

void KyvAlgConfigBase::addOutputFrameData_locked(const sp<KyvFrameData_t>& frame) { mOutputFramesData.push_back(frame); }

void KyvAlgConfigBase::addOutputFrameData_locked(const FrameDataList& frames) {
    mOutputFramesData.insert(mOutputFramesData.end(), frames.begin(), frames.end());
}

KyvAlgConfigBase::FrameDataList KyvAlgConfigBase::getOutputFramesData() const {
    std::lock_guard<std::mutex> lock(mFrameListLock);
    return mOutputFramesData;
}

void KyvAlgConfigBase::addInputFrame(const sp<KyvPixelFrameData>& frame) {
    std::lock_guard<std::mutex> lock(mFrameListLock);
    addInputFrame_locked(frame);
}

void KyvAlgConfigBase::addInputFrame(const FrameList& frames) {
    std::lock_guard<std::mutex> lock(mFrameListLock);
    addInputFrame_locked(frames);
}

void KyvAlgConfigBase::addInputFrame_locked(const sp<KyvPixelFrameData>& frame) { mInputFrames.push_back(frame); }

void KyvAlgConfigBase::addInputFrame_locked(const FrameList& frames) {
    mInputFrames.insert(mInputFrames.end(), frames.begin(), frames.end());
}

KyvAlgConfigBase::FrameList KyvAlgConfigBase::getInputFrames() const {
    std::lock_guard<std::mutex> lock(mFrameListLock);
    return mInputFrames;
}

void KyvAlgConfigBase::addAltInputFrame(const sp<KyvPixelFrameData>& frame) {
    std::lock_guard<std::mutex> lock(mFrameListLock);
    addAltInputFrame_locked(frame);
}

// The alternate frames have a list of their own but share the one mFrameListLock with the other
// five lists.
void KyvAlgConfigBase::addAltInputFrame(const FrameList& frames) {
    std::lock_guard<std::mutex> lock(mFrameListLock);
    addAltInputFrame_locked(frames);
}

void KyvAlgConfigBase::addAltInputFrame_locked(const sp<KyvPixelFrameData>& frame) { mAltInputFrames.push_back(frame); }

void KyvAlgConfigBase::addAltInputFrame_locked(const FrameList& frames) {
    mAltInputFrames.insert(mAltInputFrames.end(), frames.begin(), frames.end());
}

KyvAlgConfigBase::FrameList KyvAlgConfigBase::getAltInputFrames() const {
    std::lock_guard<std::mutex> lock(mFrameListLock);
    return mAltInputFrames;
}

void KyvAlgConfigBase::addOutputFrame(const sp<KyvPixelFrameData>& frame) {
    std::lock_guard<std::mutex> lock(mFrameListLock);
    addOutputFrame_locked(frame);
}

void KyvAlgConfigBase::addOutputFrame(const FrameList& frames) {
    std::lock_guard<std::mutex> lock(mFrameListLock);
    addOutputFrame_locked(frames);
}

void KyvAlgConfigBase::addOutputFrame_locked(const sp<KyvPixelFrameData>& frame) { mOutputFrames.push_back(frame); }

void KyvAlgConfigBase::addOutputFrame_locked(const FrameList& frames) {
    mOutputFrames.insert(mOutputFrames.end(), frames.begin(), frames.end());
}

KyvAlgConfigBase::FrameList KyvAlgConfigBase::getOutputFrames() const {
    std::lock_guard<std::mutex> lock(mFrameListLock);
    return mOutputFrames;
}

void KyvAlgConfigBase::addAltOutputFrame(const sp<KyvPixelFrameData>& frame) {
    std::lock_guard<std::mutex> lock(mFrameListLock);
    addAltOutputFrame_locked(frame);
}

void KyvAlgConfigBase::addAltOutputFrame(const FrameList& frames) {
    std::lock_guard<std::mutex> lock(mFrameListLock);
    addAltOutputFrame_locked(frames);
}

void KyvAlgConfigBase::addAltOutputFrame_locked(const sp<KyvPixelFrameData>& frame) { mAltOutputFrames.push_back(frame); }

void KyvAlgConfigBase::addAltOutputFrame_locked(const FrameList& frames) {
    mAltOutputFrames.insert(mAltOutputFrames.end(), frames.begin(), frames.end());
}

KyvAlgConfigBase::FrameList KyvAlgConfigBase::getAltOutputFrames() const {
    std::lock_guard<std::mutex> lock(mFrameListLock);
    return mAltOutputFrames;
}

// Empties the three lists of one direction in three steps: swap them out under the lock, drop the
// references without it, then lock again to hand the storage back. The caller must not hold
// mFrameListLock, since it is taken twice here.
void KyvAlgConfigBase::clearGroup(FrameDataList& records, FrameList& frames, FrameList& altFrames) {
    FrameDataList oldRecords;
    FrameList oldFrames;
    FrameList oldAltFrames;
    {
        // All three swaps happen under one lock, so no other thread that takes the lock can see
        // the records gone while the frames are still listed. Swapping moves no elements, which
        // keeps this section short.
        std::lock_guard<std::mutex> lock(mFrameListLock);
        oldRecords.swap(records);
        oldFrames.swap(frames);
        oldAltFrames.swap(altFrames);
    }
    // The frames are released outside the lock: the last reference may run a buffer's release.
    oldRecords.clear();
    oldFrames.clear();
    oldAltFrames.clear();
    // Between the two locked sections another thread may have added frames for the next round;
    // keepStorage then leaves that list alone.
    std::lock_guard<std::mutex> lock(mFrameListLock);
    keepStorage(records, oldRecords);
    keepStorage(frames, oldFrames);
    keepStorage(altFrames, oldAltFrames);
}

void KyvAlgConfigBase::clearInputFrames() { clearGroup(mInputFramesData, mInputFrames, mAltInputFrames); }

// For callers that already hold mFrameListLock. Unlike clearGroup, the references are dropped
// while the lock is held, so a release that runs here must not call back into a method that takes
// it. clear() keeps the lists' capacity, so no storage has to be handed back.
void KyvAlgConfigBase::clearInputFrames_locked() {
    mInputFramesData.clear();
    mInputFrames.clear();
    mAltInputFrames.clear();
}

void KyvAlgConfigBase::clearOutputFrames() { clearGroup(mOutputFramesData, mOutputFrames, mAltOutputFrames); }

// The same rule as for clearInputFrames_locked applies: the lock is held by the caller, and last
// references are released under it.
void KyvAlgConfigBase::clearOutputFrames_locked() {
    mOutputFramesData.clear();
    mOutputFrames.clear();
    mAltOutputFrames.clear();
}

// The base selection is the complete list, returned as a copy. These three methods do not take
// mFrameListLock themselves, so they can be called while it is held, unlike the getters.
KyvAlgConfigBase::FrameList KyvAlgConfigBase::selectInputFrames() { return mInputFrames; }
KyvAlgConfigBase::FrameList KyvAlgConfigBase::selectAltInputFrames() { return mAltInputFrames; }
KyvAlgConfigBase::FrameList KyvAlgConfigBase::selectOutputFrames() { return mOutputFrames; }

// Copies the first input's buffers into the first output and ignores further frames. Only the
// front entries count: a null at the front makes the call fail even if a usable frame follows.
int32_t KyvAlgConfigBase::passInputThrough(const char* tag, const char* operation) {
    sp<KyvPixelFrameData> input;
    sp<KyvPixelFrameData> output;
    {
        // Only the two references are fetched under the lock; they keep both frames alive, so the
        // buffer copy below can run without blocking threads that add or clear frames.
        std::lock_guard<std::mutex> lock(mFrameListLock);
        if (!mInputFrames.empty()) input = mInputFrames.front();
        if (!mOutputFrames.empty()) output = mOutputFrames.front();
    }
    // The null tests come first, so copyBuffers is reached only with both frames present. A failed
    // copy takes the same path as a missing frame: the same message is logged, and its own code is
    // replaced by KYV_FAILED.
    if (input == nullptr || output == nullptr || output->copyBuffers(input) != 0) {
        __android_log_print(ANDROID_LOG_ERROR, tag, "%s No frames available", operation);
        return KYV_FAILED;
    }
    return KYV_OK;
}

}  // namespace kyv
