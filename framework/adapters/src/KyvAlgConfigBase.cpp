// KyvAlgConfigBase: identity, phases' defaults, engine, chain links and the debug dump of an adapter.
#include "KyvAlgConfigBase.h"

#include "KyvEngine.h"
#include "KyvFrameData.h"
#include "KyvPreview.h"
#include "KyvSnapshotEvent.h"
#include "KyvStateMachineBase.h"
#include "KyvStatus.h"
#include "KyvVendorData.h"

// Holds what adapters have in common: identity, owner links, a cached engine pointer, cancel
// flags, frame lists and the links to neighbouring adapters. Phases do nothing and succeed unless
// a derived class overrides them. The engine is found through whichever owner the adapter was
// built with and then remembered. Chain links are guarded by mLinkLock, while the engine pointer
// and the cancel flags are atomics that can be read without it.
#define LOG_TAG "KyvAlgConfig"
#include "KyvLog.h"

namespace kyv {

// The three constructors differ in the owner link they fill; getEngine() later tries those links
// in turn. Null names and versions are replaced because a std::string must not be built from a
// null pointer.
KyvAlgConfigBase::KyvAlgConfigBase(KyvStateMachineBase* owner, Kyv_algorithms_e algorithmId, const char* name,
                                   const char* version)
    : mStateMachine(owner),
      mAlgorithmId(algorithmId),
      mName(name != nullptr ? name : "Unknown"),
      mVersion(version != nullptr ? version : "00.00.000") {}

KyvAlgConfigBase::KyvAlgConfigBase(KyvPreviewOwner owner, Kyv_algorithms_e algorithmId, const char* name,
                                   const char* version)
    : mPreview(owner.preview),
      mAlgorithmId(algorithmId),
      mName(name != nullptr ? name : "Unknown"),
      mVersion(version != nullptr ? version : "00.00.000") {
    // The pipeline builds its adapters in its own constructor, before anyone
    // holds it strongly: promoting the weak link then would take the first
    // strong reference and destroy the pipeline when it goes. The engine is
    // read from the borrowed pointer instead, so an adapter that looks for
    // it while being built never promotes.
    if (owner.preview != nullptr) mEngine.store(owner.preview->getEngine(), std::memory_order_release);
}

// This owner is called directly, with no promotion, and getEngine() turns to it only when neither
// of the other two links can be promoted.
KyvAlgConfigBase::KyvAlgConfigBase(KyvAlgOwnerIntf* owner, Kyv_algorithms_e algorithmId, const char* name,
                                   const char* version)
    : mOtherOwner(owner),
      mAlgorithmId(algorithmId),
      mName(name != nullptr ? name : "Unknown"),
      mVersion(version != nullptr ? version : "00.00.000") {}

// The inner block releases mLinkLock before mFrameListLock is taken, so the two are not held
// together here.
KyvAlgConfigBase::~KyvAlgConfigBase() {
    {
        std::lock_guard<std::mutex> lock(mLinkLock);
        mPrev.clear();
        mNext.clear();
    }
    std::lock_guard<std::mutex> lock(mFrameListLock);
    clearInputFrames_locked();
    clearOutputFrames_locked();
}

// Gives null when the state machine is already gone, and also when the adapter was built with
// another kind of owner, so callers must check.
sp<KyvStateMachineBase> KyvAlgConfigBase::getOwner() const { return mStateMachine.promote(); }

sp<KyvPreview> KyvAlgConfigBase::getPreviewOwner() const { return mPreview.promote(); }

// Succeeding by default lets a derived adapter override only the phases it needs.
int32_t KyvAlgConfigBase::init() { return KYV_OK; }
int32_t KyvAlgConfigBase::prepare() { return KYV_OK; }
int32_t KyvAlgConfigBase::process() { return KYV_OK; }
int32_t KyvAlgConfigBase::processDoSnapshot(const Kyv_eventStamp_t& /*event*/) { return KYV_OK; }
int32_t KyvAlgConfigBase::processCancelSnapshot(const Kyv_eventStamp_t& /*event*/) { return KYV_OK; }
int32_t KyvAlgConfigBase::updateResults(bool /*force*/) { return KYV_OK; }

int32_t KyvAlgConfigBase::copyResults(std::shared_ptr<KyvAlgResultsBase>& /*dst*/) { return KYV_OK; }

// Only raises a flag and ignores wait: it returns at once, and running work notices when it next
// asks isCanceled().
void KyvAlgConfigBase::cancelAsync(bool /*wait*/) { mCanceled.store(true, std::memory_order_release); }

std::shared_ptr<KyvVendorData> KyvAlgConfigBase::getVendorData() { return nullptr; }
int32_t KyvAlgConfigBase::getAlgStatusMeta(Kyv_AlgStatusMeta_t& /*meta*/) { return 0; }
const char* KyvAlgConfigBase::translateAlgSpecificStatus(uint32_t /*code*/) { return nullptr; }
const char* KyvAlgConfigBase::translateAlgSpecificError(uint32_t /*code*/) { return nullptr; }

void KyvAlgConfigBase::DEBUG_logInfo(const char* caller) {
    KYV_LOGD("%s: caller:%s id=%d, name=%s, ver=%s, min inputs=%d, required outputs=%d, numInputs=%zu, "
             "altinputs=%zu, numOutputs=%zu",
             __func__, caller != nullptr ? caller : "", static_cast<int>(mAlgorithmId), mName.c_str(),
             mVersion.c_str(), mMinInputs, mRequiredOutputs, mInputFrames.size(), mAltInputFrames.size(),
             mOutputFrames.size());
    // The entries refer to the member lists instead of copying them. Each title is itself a format
    // string whose %s receives the function name.
    const struct {
        const char* title;
        const FrameList& frames;
    } groups[] = {{"%s: Logging input frames", mInputFrames},
                  {"%s: Logging alternate input frames", mAltInputFrames},
                  {"%s: Logging output frames", mOutputFrames},
                  {"%s: Logging alt output frames", mAltOutputFrames}};
    for (const auto& group : groups) {
        KYV_LOGD(group.title, __func__);
        for (const auto& frame : group.frames) {
            if (frame != nullptr) frame->DEBUG_logInfo(false);
        }
    }
}

// The adapter's own flag is tested first and is enough by itself. The owner's state counts only
// while mCheckCancel is set, and an owner that no longer exists does not count as canceled.
bool KyvAlgConfigBase::isCanceled() {
    if (mCanceled.load(std::memory_order_acquire)) return true;
    if (!mCheckCancel.load(std::memory_order_acquire)) return false;
    const sp<KyvStateMachineBase> owner = getOwner();
    return owner != nullptr && owner->core().getState() == KYV_SM_STATE_CANCEL;
}

// Returns the cached pointer when there is one, otherwise asks the state machine, the preview or
// the other owner, in that order.
KyvEngine* KyvAlgConfigBase::getEngine() {
    KyvEngine* engine = mEngine.load(std::memory_order_acquire);
    if (engine != nullptr) return engine;
    if (const sp<KyvStateMachineBase> owner = getOwner()) {
        engine = owner->getEngine();
    } else if (const sp<KyvPreview> preview = getPreviewOwner()) {
        engine = preview->getEngine();
    } else if (mOtherOwner != nullptr) {
        engine = mOtherOwner->getEngine();
    }
    // Storing null leaves the cache empty, so a later call searches again; once found, an engine
    // is kept.
    mEngine.store(engine, std::memory_order_release);
    return engine;
}

std::shared_ptr<KyvConfig> KyvAlgConfigBase::getEngineConfig() {
    KyvEngine* engine = getEngine();
    return engine != nullptr ? engine->getConfig() : nullptr;
}

void KyvAlgConfigBase::setNextAlgorithm(const sp<KyvAlgConfigBase>& next) {
    sp<KyvAlgConfigBase> previous;
    std::lock_guard<std::mutex> lock(mLinkLock);
    previous = mNext;  // dropped after the lock: the old next adapter may go with it
    mNext = next;
}

// The link back is weak while the link forward is strong. Two strong links would make neighbouring
// adapters keep each other alive for good.
void KyvAlgConfigBase::setPrevAlgorithm(const sp<KyvAlgConfigBase>& prev) {
    std::lock_guard<std::mutex> lock(mLinkLock);
    mPrev = prev;
}

// The strong reference is copied under the lock, so the returned adapter stays alive even if
// another thread replaces the link straight afterwards.
sp<KyvAlgConfigBase> KyvAlgConfigBase::getNextAlgorithm() const {
    std::lock_guard<std::mutex> lock(mLinkLock);
    return mNext;
}

// Null means either that no previous adapter was set or that it has since been destroyed.
sp<KyvAlgConfigBase> KyvAlgConfigBase::getPrevAlgorithm() const {
    std::lock_guard<std::mutex> lock(mLinkLock);
    return mPrev.promote();
}

// The values are stored as given, without a range check, and getDefault2DParams() returns them
// unchanged.
void KyvAlgConfigBase::setDefault2DParams(int32_t width, int32_t height, int32_t stride) {
    mDefaultWidth = width;
    mDefaultHeight = height;
    mDefaultStride = stride;
}

void KyvAlgConfigBase::getDefault2DParams(int32_t& width, int32_t& height, int32_t& stride) const {
    width = mDefaultWidth;
    height = mDefaultHeight;
    stride = mDefaultStride;
}

}  // namespace kyv
