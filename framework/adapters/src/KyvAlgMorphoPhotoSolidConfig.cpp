// KyvAlgMorphoPhotoSolidConfig: the wrapper from the entry-point table, the tuning row in, the merged count and the dual capture's frames out.
#include "KyvAlgMorphoPhotoSolidConfig.h"

#include "KyvAlgorithmIds.h"
#include "KyvConfig.h"
#include "KyvStateMachineFrameStackBase.h"
#include "KyvStatus.h"

// Merges a burst through a wrapper made by a factory pointer found in the config's function table,
// and exchanges tuning and results with the state machine that owns the adapter. prepare copies
// the owner's row selection into the wrapper. process reports the merged count back and, for a
// dual-camera owner, uses sharpestIndex to choose the mono frame to copy and the frame record to
// pass on. Exchanges that need a frame-stack state machine are skipped under any other owner.
#define LOG_TAG "KyvAlgMorphoPhotoSolidConfig"
#include "KyvLog.h"

namespace kyv {

namespace {
// Used for this adapter's log lines and as the subscript in logActive, so it must stay inside
// gKyvAlgorithmDebugFlags.
constexpr int kMorphoPhotoSolidDebugIndex = 6;
}  // namespace

KyvAlgMorphoPhotoSolidConfig::KyvAlgMorphoPhotoSolidConfig(KyvStateMachineBase* owner,
                                                           std::shared_ptr<const Kyv_DISConfig_Vndr2_t> config)
    : KyvAlgConfig(owner, KYV_ALGO_PHOTO_SOLID, "MorphoPhotoSolidRConfig", "00.00.000", std::move(config)) {
    KYV_LOGAD(kMorphoPhotoSolidDebugIndex, "%s: E", "KyvAlgMorphoPhotoSolidConfig");
    if (mAlgParams) {
        mAlgParams->DEBUG_logInfo();
        initWrapper(mAlgParams, mInParams, mOutParams);
    }
    // Both objects exist only when there was a config. Without one the interface stays null and
    // construction ends in the error branch below.
    if (mInParams != nullptr && mOutParams != nullptr) {
        KYV_LOGAD(kMorphoPhotoSolidDebugIndex, "%s: KyvPhotoSolidOutParams: status=%d", "DEBUG_logInfo",
                  mOutParams->status);
        mInterface = sp<KyvPhotoSolidInterface>::make(KYV_ALGO_PHOTO_SOLID, "KyvMorphoPhotoSolidInterface",
                                                      "00.00.000", mInParams, mOutParams);
    }
    // A null at any step of this chain gives a null table, so the condition below needs just one
    // test for it.
    const KyvMorphoDisFunctionTable_t* table =
            mInParams != nullptr && mInParams->mConfig ? mInParams->mConfig->functionTable : nullptr;
    if (mInterface != nullptr && table != nullptr && table->makeKyvMorphoPhotoSolidWrapper != nullptr) {
        // made holds the new object while its raw pointer is cast, and mWrapper then takes a
        // reference of its own. The cast gives null when the factory returned nothing or another
        // wrapper type, and the adapter then works as one without a wrapper.
        const sp<KyvAlgorithmWrapperBase> made = table->makeKyvMorphoPhotoSolidWrapper(this, &mInterface);
        mWrapper = sp<KyvMorphoPhotoSolidWrapper>(dynamic_cast<KyvMorphoPhotoSolidWrapper*>(made.get()));
    } else {
        KYV_LOGE("%s: failed to create Morpho PhotoSolid Wrapper", "KyvAlgMorphoPhotoSolidConfig");
    }
    if (mWrapper != nullptr) attachWrapper(mWrapper);
    KYV_LOGAD(kMorphoPhotoSolidDebugIndex, "%s: X", "KyvAlgMorphoPhotoSolidConfig");
}

KyvAlgMorphoPhotoSolidConfig::~KyvAlgMorphoPhotoSolidConfig() {
    KYV_LOGD("%s: E", "~KyvAlgMorphoPhotoSolidConfig");
    mInParams.clear();
    mOutParams.clear();
    mInterface.clear();
    // The wrapper is held by two members of this adapter, and both have to let go before the
    // adapter's hold on it ends.
    mAlgWrapper.clear();
    mWrapper.clear();
    KYV_LOGAD(kMorphoPhotoSolidDebugIndex, "%s: X", "~KyvAlgMorphoPhotoSolidConfig");
}

void KyvAlgMorphoPhotoSolidConfig::initWrapper(const std::shared_ptr<const Kyv_DISConfig_Vndr2_t>& config,
                                               sp<KyvPhotoSolidInParams>& in, sp<KyvPhotoSolidOutParams>& out) {
    KYV_LOGAD(kMorphoPhotoSolidDebugIndex, "%s: E", __func__);
    in = sp<KyvPhotoSolidInParams>::make();
    out = sp<KyvPhotoSolidOutParams>::make();
    // The In object shares the config, and the constructor later reads the function table through
    // this pointer.
    in->mConfig = config;
    KYV_LOGAD(kMorphoPhotoSolidDebugIndex, "%s: X", __func__);
}

bool KyvAlgMorphoPhotoSolidConfig::logActive() {
    // The flag is loaded atomically at each call, so a change takes effect on an adapter that
    // already exists.
    return gKyvAlgorithmDebugFlags[kMorphoPhotoSolidDebugIndex].load() != 0;
}

// Gives null for a null owner and for a state machine of another kind. The pointer is borrowed and
// takes no reference, so the owner must be held for as long as it is used.
KyvStateMachineFrameStackBase* KyvAlgMorphoPhotoSolidConfig::stackOwner(const sp<KyvStateMachineBase>& owner) const {
    return dynamic_cast<KyvStateMachineFrameStackBase*>(owner.get());
}

int32_t KyvAlgMorphoPhotoSolidConfig::init() {
    KYV_LOGAD(kMorphoPhotoSolidDebugIndex, "%s: E", "init");
    return KYV_OK;
}

void KyvAlgMorphoPhotoSolidConfig::cancelAsync(bool wait) {
    cancelWithWrapper(mWrapper, wait, CancelScope::WrapperOnly);
}

int32_t KyvAlgMorphoPhotoSolidConfig::prepare() {
    KYV_LOGAD(kMorphoPhotoSolidDebugIndex, "%s: E", "prepare");
    if (mWrapper == nullptr) {
        KYV_LOGAD(kMorphoPhotoSolidDebugIndex, "%s: X", "prepare");
        return KYV_OK;
    }
    const int32_t setup = setupWrapperFrames(*mWrapper, LOG_TAG, "prepare");
    if (setup != KYV_OK) return setup;
    const sp<KyvStateMachineBase> owner = getOwner();
    // The row selection is copied before the wrapper's prepare, which could not take it into
    // account later. Under another kind of owner the wrapper keeps the values it already has.
    if (KyvStateMachineFrameStackBase* stack = stackOwner(owner)) {
        const Kyv_dynamicRowSelection_t params = stack->getFrameStackingParams();
        mWrapper->mProfileIndex = params.tableIndex;
        mWrapper->mDynamicIndex = params.rowIndex;
        mWrapper->mLux = params.lux;
    }
    const int32_t result = KyvAlgorithmWrapperBase::translateAlgResult(mWrapper->prepare());
    KYV_LOGAD(kMorphoPhotoSolidDebugIndex, "%s: X", "prepare");
    return result;
}

int32_t KyvAlgMorphoPhotoSolidConfig::process() {
    KYV_LOGAD(kMorphoPhotoSolidDebugIndex, "%s: E", "process");
    if (mWrapper == nullptr) return KYV_OK;
    const int32_t result = recordStatus(*mWrapper, mWrapper->process());
    // A failed merge returns before the Out parameters are read, so no count or sharpest index
    // from it reaches the state machine.
    if (result != KYV_OK) {
        KYV_LOGAD(kMorphoPhotoSolidDebugIndex, "%s: X", "process");
        return result;
    }
    const sp<KyvStateMachineBase> owner = getOwner();
    if (mOutParams != nullptr) {
        const int32_t merged = mOutParams->mergedFrames;
        KyvStateMachineFrameStackBase* stack = stackOwner(owner);
        // The count is passed in eight bits: 8 merged frames arrive as 8, while 260 would arrive
        // as 4. A count of zero or less is not reported.
        if (merged > 0 && stack != nullptr) stack->setPostIndexes(static_cast<uint8_t>(merged & 0xFF));
        if (owner != nullptr && owner->isDualCamera()) {
            // Both helpers get the same index, so the copied mono frame and the record belong to
            // the same shot as long as the two lists run in the same order.
            selectAltOutputFrames(mOutParams->sharpestIndex);
            selectOutputFrameData(mOutParams->sharpestIndex);
            KYV_LOGAD(kMorphoPhotoSolidDebugIndex, "%s: State machine is dual mode: insert the the mono frames",
                      "process");
        }
    }
    KYV_LOGAD(kMorphoPhotoSolidDebugIndex, "%s: X", "process");
    return KYV_OK;
}

void KyvAlgMorphoPhotoSolidConfig::selectAltOutputFrames(int index) {
    KYV_LOGAD(kMorphoPhotoSolidDebugIndex, "%s: E", "selectAltOutputFrames");
    if (mWrapper == nullptr) return;
    const FrameList inputs = selectAltInputFrames();
    const FrameList outputs = getAltOutputFrames();
    // A dual capture without its mono frames or an output for them is left alone.
    if (inputs.empty() || outputs.empty() || outputs.front() == nullptr) {
        KYV_LOGE("%s: no alternate input or output frame (%zu, %zu), mono frame not copied", "selectAltOutputFrames",
                 inputs.size(), outputs.size());
        return;
    }
    // An index outside the list falls back to the first frame: with 5 inputs, 3 stays 3, while -1
    // and 5 both become 0.
    const size_t chosen = index >= 0 && static_cast<size_t>(index) < inputs.size() ? static_cast<size_t>(index) : 0;
    if (inputs[chosen] == nullptr) return;
    outputs.front()->copyBuffers(inputs[chosen]);
}

// Chooses one input record, puts the output frame into it and gives it to the frame-stack owner's
// algorithms. Without a wrapper or records it returns silently, while a missing config or output
// frame is logged.
void KyvAlgMorphoPhotoSolidConfig::selectOutputFrameData(int index) {
    KYV_LOGAD(kMorphoPhotoSolidDebugIndex, "%s: E", "selectOutputFrameData");
    if (mWrapper == nullptr) return;
    const FrameDataList records = getInputFramesData();
    if (records.empty()) return;
    // The config is needed for the key stream's name, under which the output frame is filed in the
    // record.
    const std::shared_ptr<KyvConfig> config = getEngineConfig();
    if (!config) {
        KYV_LOGE("%s Configuration is null", "selectOutputFrameData");
        return;
    }
    const FrameList outputs = selectOutputFrames();
    if (outputs.empty() || outputs.front() == nullptr) {
        KYV_LOGE("%s: no output frame, frame record not changed", "selectOutputFrameData");
        return;
    }
    const size_t chosen = index >= 0 && static_cast<size_t>(index) < records.size() ? static_cast<size_t>(index) : 0;
    const sp<KyvFrameData_t>& record = records[chosen];
    if (record == nullptr) return;
    // The record is a shared object, so whoever else holds it also finds the output frame under
    // the key stream from here on.
    record->mFullFrames.set(config->getKeyStream(), outputs.front());
    if (KyvStateMachineFrameStackBase* stack = stackOwner(getOwner())) stack->addInputFrameDataToAlgs(record);
}

}  // namespace kyv
