// KyvAlgZodArizeConfig: the wrapper from the plug-in opened by name, its phases, and the ZodArize scene test.
#include "KyvAlgZodArizeConfig.h"

#include <vector>

#include "KyvAlgLibLoaders.h"
#include "KyvAnalysisDataReader.h"
#include "KyvCameraTags.h"
#include "KyvConfig.h"
#include "KyvFrameHist.h"
#include "KyvStatus.h"
#include "KyvTime.h"
#include "KyvVendorData.h"
#include "Kyv_StateMachine_config_t.h"

// Connects the ZodArize plug-in to the algorithm chain and decides from recent frames whether the
// scene suits it. The constructor builds the parameters, then the interface, then the wrapper
// through the library's function table, and each stage needs the one before it. If a stage yields
// nothing, mWrapper stays null and prepare() and process() report KYV_FAILED. The scene test uses
// none of these objects; it works on its arguments alone.
#define LOG_TAG "KyvAlgZodArizeConfig"
#include "KyvLog.h"

namespace kyv {

namespace {
constexpr int kZodArizeDebugIndex = 18;
}  // namespace

KyvAlgZodArizeConfig::KyvAlgZodArizeConfig(KyvStateMachineBase* owner, std::shared_ptr<const Kyv_ZodArize_t> config)
    : KyvAlgConfig(owner, KYV_ALGO_ZODARIZE, "ZodArizeConfig", "00.00.000", std::move(config)) {
    KYV_LOGAD(kZodArizeDebugIndex, "%s: E", "KyvAlgZodArizeConfig");
    if (mAlgParams) {
        mAlgParams->DEBUG_logInfo();
        initWrapper(mAlgParams, mInParams, mOutParams);
    }
    if (mInParams != nullptr && mOutParams != nullptr) {
        KYV_LOGAD(kZodArizeDebugIndex, "%s: KyvZodArizeOutParams: status=%d, processingTime=%d", "DEBUG_logInfo",
                  mOutParams->status, mOutParams->processingTime);
        mInterface = sp<KyvZodArizeInterface>::make(KYV_ALGO_ZODARIZE, "KyvZodArizeInterface", "00.00.000",
                                                    mInParams, mOutParams);
    }
    // The library is asked for its table only when there is an interface to hand over. A null
    // table or a missing factory entry is tolerated, and construction still completes without a
    // wrapper.
    const KyvZodArizeWrapperFunctionTable* table = mInterface != nullptr ? KyvZodArizeLib::get() : nullptr;
    if (table != nullptr && table->makeKyvZodArizeWrapper != nullptr) {
        mWrapper = table->makeKyvZodArizeWrapper(this, mInterface);
    }
    if (mWrapper != nullptr) {
        // The frame limits come from the wrapper itself, so they are set only once it exists.
        // mAlgWrapper then refers to the same object as mWrapper.
        setMinInputs(mWrapper->getMinNumInputBuffers());
        setRequiredOutputs(mWrapper->mMinOutputFrames);
        mAlgWrapper = mWrapper;
    }
    mVendorData = std::make_shared<KyvVendorData>();
    KYV_LOGAD(kZodArizeDebugIndex, "%s: X", "KyvAlgZodArizeConfig");
}

KyvAlgZodArizeConfig::~KyvAlgZodArizeConfig() {
    KYV_LOGAD(kZodArizeDebugIndex, "%s: E", "~KyvAlgZodArizeConfig");
    mInParams.clear();
    mOutParams.clear();
    mInterface.clear();
    // mAlgWrapper and mWrapper hold the same wrapper, so both references must go before this
    // object gives up its share of it.
    mAlgWrapper.clear();
    mWrapper.clear();
    mVendorData.reset();
    KYV_LOGAD(kZodArizeDebugIndex, "%s: X", "~KyvAlgZodArizeConfig");
}

void KyvAlgZodArizeConfig::initWrapper(const std::shared_ptr<const Kyv_ZodArize_t>& config,
                                       sp<KyvZodArizeInParams>& in, sp<KyvZodArizeOutParams>& out) {
    in = sp<KyvZodArizeInParams>::make();
    // The configuration is shared with the input parameters, not copied, and the const pointer
    // keeps it read-only through this path.
    in->mConfig = config;
    out = sp<KyvZodArizeOutParams>::make();
}

bool KyvAlgZodArizeConfig::logActive() { return gKyvAlgorithmDebugFlags[kZodArizeDebugIndex].load() != 0; }

int32_t KyvAlgZodArizeConfig::init() {
    KYV_LOGAD(kZodArizeDebugIndex, "%s: E", "init");
    return KYV_OK;
}

void KyvAlgZodArizeConfig::cancelAsync(bool wait) {
    cancelWithWrapper(mWrapper, wait, CancelScope::WrapperOnly);
}

int32_t KyvAlgZodArizeConfig::prepare() {
    if (mWrapper == nullptr) return KYV_FAILED;
    // Frames are handed over before the wrapper prepares. A setup failure goes back unchanged,
    // while the wrapper's own code is first translated to a KYV status.
    const int32_t setup = setupWrapperFrames(*mWrapper, LOG_TAG, "prepare");
    if (setup != KYV_OK) return setup;
    return KyvAlgorithmWrapperBase::translateAlgResult(mWrapper->prepare());
}

int32_t KyvAlgZodArizeConfig::process() {
    if (mWrapper == nullptr) return KYV_FAILED;
    return processWrapper(mWrapper.get());
}

// True only if the focus is near enough or a face was found, and no analysis record in the time
// window shows too much motion. Missing history, configuration, collector, frame record or capture
// result gives false.
bool KyvAlgZodArizeConfig::isZodarizeScene(int64_t timestampNs, const std::shared_ptr<KyvConfig>& config,
                                           const KyvFrameHist* frameHist, KyvAnalysisDataReader* collector) {
    static const char* const kOperation = "isZodarizeScene";
    if (frameHist == nullptr || !config || collector == nullptr) return false;
    const std::string keyStream = config->getKeyStream();
    const sp<KyvFrameData> record = frameHist->findValidRecentFrameData(KYV_FRAME_EVENT_KEY_RESULT);
    if (record == nullptr || record->getData() == nullptr) return false;
    const std::shared_ptr<KyvCameraMetadata> result = record->getData()->getCaptureResult(keyStream);
    if (!result) return false;
    float focusDistance = 0.0f;
    const int read = result->get(ANDROID_LENS_FOCUS_DISTANCE, focusDistance);
    // Two read statuses count as a usable value. On others the distance becomes 0.0, which is
    // below any positive minFocusDistance, so a face is then required.
    if (read != KYV_METADATA_OK && read != KYV_METADATA_ARRAY_ENTRY) focusDistance = 0.0f;
    const auto smConfig = config->getStateMachineConfig();
    if (!smConfig) return false;
    const Kyv_stateMachineSubConfigZodArize_t& zod = smConfig->zodArizeConfig;
    // Larger focus distance values mean closer focus. With a minimum of 2.0, a reading of 2.5
    // passes without a face, while 1.0 needs one in the preview.
    if (focusDistance < zod.minFocusDistance) {
        camera_face_t face;
        if (!frameHist->getLatestFrameBiggestPreviewFace(face)) return false;
    }
    // A timestamp of zero or less means the newest collected one. The window reaches back from
    // there by motionDuration milliseconds: 500 gives a start 500,000,000 ns before the end.
    const int64_t end = timestampNs > 0 ? timestampNs : collector->getLatestTimestamp();
    const std::vector<KyvAnalysisData_t> records =
        collector->getAnalysisDataQueue(end - ms2ns(static_cast<int64_t>(zod.motionDuration)), end);
    // One record over a limit rejects the scene. An empty window rejects nothing, so the result is
    // then true.
    for (const KyvAnalysisData_t& data : records) {
        KYV_LOGAD(kZodArizeDebugIndex,
                  "%s subjectMotionType valid:%d frameScore:%f camMotion mode:%d noMotionCount:%d "
                  "intentMotionCount:%d unintentMotionCount:%d anyMotionCount:%d subMotionThres:%f "
                  "deviceMotionCountThres:%d",
                  kOperation, data.motionScores.valid, static_cast<double>(data.motionScores.score),
                  data.camMotion.camMotionMode, data.camMotion.noMotionCount, data.camMotion.intentMotionCount,
                  data.camMotion.unintentMotionCount, data.camMotion.anyMotionCount,
                  static_cast<double>(zod.subjectMotionScore), zod.deviceMotionCount);
        // Scores not marked valid are ignored, but the device motion count below is tested
        // regardless of that flag. Reaching a limit already rejects: with deviceMotionCount 3, a
        // count of 3 fails and 2 passes.
        if (data.motionScores.valid != 0 && data.motionScores.score >= zod.subjectMotionScore) return false;
        if (data.camMotion.anyMotionCount >= zod.deviceMotionCount) return false;
    }
    return true;
}

}  // namespace kyv
