// KyvMorphoRefinerConfig: engine set-up and runtime parameters, frames with exposure and ISO, the merge and its status.
#include "KyvMorphoRefinerConfig.h"

#include <cinttypes>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "KyvAlgorithmIds.h"
#include "KyvBufferTypes.h"
#include "KyvCameraMetadata.h"
#include "KyvCameraTags.h"
#include "KyvFrameData.h"
#include "KyvJsonUtils.h"
#include "KyvStatus.h"

#define LOG_TAG "KyvMorphoRefinerConfig"
#include "KyvLog.h"
#include "KyvSaturatedMath.h"

namespace kyv {

namespace {

constexpr const char* kMorphoRefinerName = "KYV_MORPHO_REFINER_ALG";
constexpr const char* kMorphoRefinerVersion = "00.00.000";
constexpr int32_t kRefinerMode = 4;
constexpr int32_t kNoRecord = -1;
// Statuses of this adapter that have no name in KyvStatus.h.
constexpr int32_t kStatusFramesMissing = 11;
constexpr int32_t kStatusNoInitParams = 12;

// Null format strings are replaced by a text because passing a null pointer for %s is undefined.
void logInitParams(const morpho_ImageRefiner_InitParam& p) {
    KYV_LOGD("%s, max_image_width=%d max_image_height=%d p_input_format_str=%s p_output_format_str=%s "
             "max_num_input_images=%d max_num_evs=%d enable_synthetic_ev_image=%d num_cores=%d ",
             "log_morpho_ImageRefiner_InitParam", p.max_image_width, p.max_image_height,
             p.p_input_format_str != nullptr ? p.p_input_format_str : "(null)",
             p.p_output_format_str != nullptr ? p.p_output_format_str : "(null)", p.max_num_input_images,
             p.max_num_evs, p.enable_synthetic_ev_image, p.num_cores);
}

// Puts a space before each value, so the list 1, 2, 3 becomes " 1 2 3" and an empty list an empty
// text.
template <typename T>
std::string listText(const std::vector<T>& values) {
    std::string text;
    for (const T& v : values) text += " " + std::to_string(v);
    return text;
}

}  // namespace

// With mTableGiven false, table() fetches the function table from MorphoRefineLib on first use.
KyvMorphoRefinerConfig::KyvMorphoRefinerConfig(KyvStateMachineBase* owner,
                                               std::shared_ptr<const Kyv_Morpho_Refiner_t> config)
    : KyvAlgConfigBase(owner, KYV_ALGO_MORPHO_REFINER_HDR, kMorphoRefinerName, kMorphoRefinerVersion),
      mEngineBlock(std::make_unique<EngineBlock>()),
      mConfig(std::move(config)),
      mStatusName(kMorphoRefinerName),
      mTableGiven(false) {}

// The caller's table is final, even when it is null: table() then keeps returning null instead of
// loading the library, and init(), prepare() and process() report KYV_LIBRARY_MISSING.
KyvMorphoRefinerConfig::KyvMorphoRefinerConfig(KyvStateMachineBase* owner,
                                               std::shared_ptr<const Kyv_Morpho_Refiner_t> config,
                                               const MorphoRefineFunctionTable* table)
    : KyvAlgConfigBase(owner, KYV_ALGO_MORPHO_REFINER_HDR, kMorphoRefinerName, kMorphoRefinerVersion),
      mEngineBlock(std::make_unique<EngineBlock>()),
      mConfig(std::move(config)),
      mStatusName(kMorphoRefinerName),
      mTableGiven(true),
      mTable(table) {}

// The engine was initialised on the scratch memory, so it has to be finalized before that buffer
// is released. An engine that never finished init() is not finalized.
KyvMorphoRefinerConfig::~KyvMorphoRefinerConfig() {
    if (mEngineBlock->initialised && mTable != nullptr) mTable->finalize(&mEngineBlock->engine);
    mScratch.clear();
}

// A failed load is not remembered, so each later call tries again while mTable is null.
const MorphoRefineFunctionTable* KyvMorphoRefinerConfig::table() {
    if (mTable == nullptr && !mTableGiven) mTable = MorphoRefineLib::get();
    return mTable;
}

// Stores the status for getAlgStatusMeta() and returns it, so callers can record and leave in one
// statement. kNoRecord for either of the other arguments keeps the value stored before.
int32_t KyvMorphoRefinerConfig::returnAndRecordError(int32_t status, int32_t mergeStatus, int32_t vendorResult) {
    mResult = status;
    if (mergeStatus != kNoRecord) mMergeStatus = mergeStatus;
    if (vendorResult != kNoRecord) mLastVendorResult = vendorResult;
    return status;
}

// Follows the order the engine needs: fill the init parameters, ask for the work size, allocate
// it, initialise on it, then apply the runtime parameters. Each step uses the result of the one
// before, and prepare() and process() refuse to run until this has succeeded.
int32_t KyvMorphoRefinerConfig::init() {
    const MorphoRefineFunctionTable* t = table();
    if (t == nullptr) {
        KYV_LOGE("%s, no function table for libmorpho_image_refiner.so", "init");
        return returnAndRecordError(KYV_LIBRARY_MISSING, kNoRecord, kNoRecord);
    }
    EngineBlock& block = *mEngineBlock;
    if (mConfig == nullptr || !mConfig->toInitParams(&block.initParams)) {
        KYV_LOGE("%s, failed to get initParam", "init");
        return returnAndRecordError(kStatusNoInitParams, kNoRecord, kNoRecord);
    }
    const int32_t size = t->getBufferSize(&block.initParams);
    // The return value doubles as size and error code: negative is an error and is recorded as the
    // vendor result, while zero or more is the byte count to allocate.
    if (size < 0) {
        logInitParams(block.initParams);
        KYV_LOGE("%s, failed morpho_ImageRefiner_getBufferSize, err=%x", "init", static_cast<uint32_t>(size));
        return returnAndRecordError(KYV_FAILED, kNoRecord, size);
    }
    KYV_LOGAD(kDebugIndex, "%s, image refiner buffer size=%d", "init", size);
    block.workSize = size;
    mScratch = sp<KyvAdvBuffer>::make(KYV_BUFFER_TYPE_HEAP, static_cast<size_t>(size));
    // A null data pointer counts as a failed allocation only if memory was asked for; a size of 0
    // is let through.
    if (mScratch->getData() == nullptr && size > 0) {
        KYV_LOGE("%s, failed to allocate scratch buffer", "init");
        mScratch.clear();
        return returnAndRecordError(KYV_NO_MEMORY, kNoRecord, kNoRecord);
    }
    // The engine works in memory owned by mScratch, which therefore has to stay allocated until
    // finalize.
    const int32_t ret = t->initialize(&block.engine, mScratch->getData(), size, &block.initParams);
    if (ret != 0) {
        KYV_LOGE("%s, morpho_ImageRefiner_initialize failed, er=%x", "init", static_cast<uint32_t>(ret));
        return returnAndRecordError(KYV_NO_MEMORY, kNoRecord, ret);
    }
    // Must be set before the next call, because setRuntimeParamToMorpho() returns false on an
    // engine that is not marked initialised.
    block.initialised = true;
    // A refused tuning value is logged but does not fail init(); the settings applied before it
    // stay in the engine.
    if (!setRuntimeParamToMorpho()) KYV_LOGE("%s, failed to set runtime param", "init");
    return KYV_OK;
}

// Hands the configured tuning values to the engine one key at a time and in a fixed order. The
// first setter that fails stops the rest, and the result is false. Keys that cannot be read do not
// count as failures.
bool KyvMorphoRefinerConfig::setRuntimeParamToMorpho() {
    constexpr const char* kFn = "setRuntimeParamToMorpho";
    const MorphoRefineFunctionTable* t = table();
    if (t == nullptr || mConfig == nullptr || !mEngineBlock->initialised) return false;
    const rapidjson::Value& params = mConfig->runtimeParams();
    morpho_ImageRefiner* engine = &mEngineBlock->engine;
    bool ok = true;
    // Once ok is false it stays false, and apply and applyList test it before they read a key, so
    // no setter runs after a failure.
    auto check = [&](const char* key, int32_t ret) {
        if (ret != 0) {
            KYV_LOGE("%s, failed to set %s, err=%x", kFn, key, static_cast<uint32_t>(ret));
            ok = false;
        }
        return ok;
    };
    // A scalar key, read as the type of value (whose zero it starts from).
    auto apply = [&](const char* key, auto value, auto setter) {
        // A key that is absent or does not parse is skipped silently, and the engine keeps the
        // value it had.
        if (!ok || KyvJsonUtils::parseValue(params, key, value) != 0) return;
        KYV_LOGAD(kDebugIndex, "%s, set %s=%s", kFn, key, std::to_string(value).c_str());
        check(key, setter(engine, value));
    };
    // Same rules as apply, for arrays. The element argument only supplies the type: int32_t{}
    // reads a vector of int32_t, which goes to the setter as pointer and count.
    auto applyList = [&](const char* key, auto element, auto setter) {
        std::vector<decltype(element)> v;
        if (!ok || KyvJsonUtils::parseValue(params, key, v) != 0) return;
        KYV_LOGAD(kDebugIndex, "%s, set %s: %s ", kFn, key, listText(v).c_str());
        check(key, setter(engine, v.data(), static_cast<int32_t>(v.size())));
    };
    // The second argument selects the type parsed from the JSON and passed to the setter, so it
    // has to match what the engine function expects.
    apply("SharpnessSortingEnabled", int32_t{}, t->setSharpnessSortingEnabled);
    apply("GhostMapSharingEnabled", int32_t{}, t->setGhostMapSharingEnabled);
    apply("ExposureFusionFaceCareEnabled", int32_t{}, t->setExposureFusionFaceCareEnabled);
    apply("MfnrFaceCareEnabled", int32_t{}, t->setMfnrFaceCareEnabled);
    apply("CameraMotionThreshold", double{}, t->setCameraMotionThreshold);
    apply("MfnrMaxNumMergedImages", int32_t{}, t->setMfnrMaxNumMergedImages);
    applyList("MfnrMaxNumMergedImagesList", int32_t{}, t->setMfnrMaxNumMergedImagesList);
    apply("MfnrGhostRemovalStrength", double{}, t->setMfnrGhostRemovalStrength);
    apply("MfnrGhostRemovalStrengthForFace", double{}, t->setMfnrGhostRemovalStrengthForFace);
    apply("MfnrTexturePreservationLevel", int32_t{}, t->setMfnrTexturePreservationLevel);
    applyList("LumaNoiseReductionTable", float{}, t->setLumaNoiseReductionTable);
    apply("LumaNoiseReductionCoeff", float{}, t->setLumaNoiseReductionCoeff);
    applyList("ChromaNoiseReductionTable", int32_t{}, t->setChromaNoiseReductionTable);
    apply("ChromaNoiseReductionCoeff", float{}, t->setChromaNoiseReductionCoeff);
    apply("ChromaNoiseReductionIteration", int32_t{}, t->setChromaNoiseReductionIteration);
    apply("MfnrSaturationCompensationLevel", int32_t{}, t->setMfnrSaturationCompensationLevel);
    apply("MfnrLuminanceGain", double{}, t->setMfnrLuminanceGain);
    apply("MfnrColorGamma", double{}, t->setMfnrColorGamma);
    apply("MfnrContrastStrength", int32_t{}, t->setMfnrContrastStrength);
    apply("GhostRemovalStrength", double{}, t->setGhostRemovalStrength);
    apply("GhostRateThreshold", double{}, t->setGhostRateThreshold);
    std::vector<double> levels;
    // This setter takes two separate numbers, so applyList does not fit. A list of any other
    // length is ignored without an error.
    if (ok && KyvJsonUtils::parseValue(params, "ColorEnhancementLevels", levels) == 0 && levels.size() == 2) {
        KYV_LOGAD(kDebugIndex, "%s, set ColorEnhancementLevels=%f, %f", kFn, levels[0], levels[1]);
        const int32_t ret = t->setColorEnhancementLevels(engine, levels[0], levels[1]);
        if (ret != 0) {
            KYV_LOGE("%s, failed to set ColorEnhancementLevels, err=%x", kFn, static_cast<uint32_t>(ret));
            return false;
        }
    }
    apply("SharpnessEnhancementLevel", int32_t{}, t->setSharpnessEnhancementLevel);
    std::vector<double> weights;
    // The setter gets a bare pointer and no count, so the length test is what guarantees three
    // readable weights behind it.
    if (ok && KyvJsonUtils::parseValue(params, "WeakUvNrRefWeights", weights) == 0 && weights.size() == 3) {
        KYV_LOGAD(kDebugIndex, "%s, set WeakUvNrRefWeights=%f, %f, %f", kFn, weights[0], weights[1], weights[2]);
        const int32_t ret = t->setWeakUvNrRefWeights(engine, weights.data());
        if (ret != 0) {
            KYV_LOGE("%s, failed to set WeakUvNrRefWeights, err=%x", kFn, static_cast<uint32_t>(ret));
            return false;
        }
    }
    apply("WeakUvNrStrength", double{}, t->setWeakUvNrStrength);
    apply("WeakUvNrIteration", int32_t{}, t->setWeakUvNrIteration);
    return ok;
}

// Describes a frame to the engine without copying pixels: the planes point into the frame's own
// buffers, so the frame must outlive the use of the image. The image is zeroed first, which leaves
// an empty description on failure.
bool KyvMorphoRefinerConfig::toMorphoFrameEx(const sp<KyvPixelFrameData>& frame, morpho_ImageDataEx& image) {
    image = morpho_ImageDataEx{};
    if (frame == nullptr) return false;
    // Mapping comes before the plane pointers are read; both are needed, and a missing luma or
    // chroma pointer fails the conversion.
    frame->checkAndMapBuffers();
    const sp<KyvAdvBuffer> luma = frame->getLumaBuffer();
    const sp<KyvAdvBuffer> chroma = frame->getChromaBuffer();
    uint8_t* y = luma != nullptr ? luma->getData() : nullptr;
    uint8_t* uv = chroma != nullptr ? chroma->getData() : nullptr;
    if (y == nullptr || uv == nullptr) {
        KYV_LOGE("%s, missing buffer pointers, y=%p, uv=%p", "toMorphoFrameEx", static_cast<void*>(y),
                 static_cast<void*>(uv));
        return false;
    }
    image.width = frame->getWidth();
    image.height = frame->getHeight();
    image.plane[0] = y;
    image.plane[1] = uv;
    image.pitch[0] = frame->getStride();
    image.pitch[1] = frame->getStride();
    return true;
}

// Sets up one merge: mode, output image, start with size and count, then the input frames.
// process() runs on the state left here, so this has to succeed first for each merge. Missing
// output or first input frames end the call before start.
int32_t KyvMorphoRefinerConfig::prepare() {
    KYV_LOGAD(kDebugIndex, "%s, %p, prepare E", "prepare", static_cast<void*>(this));
    const MorphoRefineFunctionTable* t = table();
    if (t == nullptr) {
        KYV_LOGE("%s, no function table for libmorpho_image_refiner.so", "prepare");
        return returnAndRecordError(KYV_LIBRARY_MISSING, kNoRecord, kNoRecord);
    }
    if (!mEngineBlock->initialised) {
        KYV_LOGE("%s, engine not initialised", "prepare");
        return returnAndRecordError(KYV_FAILED, kNoRecord, kNoRecord);
    }
    morpho_ImageRefiner* engine = &mEngineBlock->engine;
    int32_t ret = t->setMode(engine, kRefinerMode);
    if (ret != 0) {
        KYV_LOGE("%s, morpho_ImageRefiner_setMode failed, err=%x", "prepare", static_cast<uint32_t>(ret));
        return returnAndRecordError(KYV_FAILED, kNoRecord, ret);
    }
    const FrameList outputs = getOutputFrames();
    morpho_ImageDataEx output{};
    if (outputs.empty() || !toMorphoFrameEx(outputs[0], output)) {
        KYV_LOGE("%s, failed to convert mOutputFrames to morpho image:mOutputFrames.size=%zu, mOutputFrames[0]=%p",
                 "prepare", outputs.size(), outputs.empty() ? nullptr : static_cast<void*>(outputs[0].get()));
        return kStatusFramesMissing;
    }
    ret = t->setOutputImageEx(engine, &output);
    if (ret != 0) {
        KYV_LOGE("%s, morpho_ImageRefiner_setOutputImageEx failed, err=%x", "prepare", static_cast<uint32_t>(ret));
        return returnAndRecordError(KYV_FAILED, kNoRecord, ret);
    }
    const FrameDataList records = getInputFramesData();
    // The first record sets the camera id for the whole merge and the dimensions passed to start.
    // If it is null or has no full frame for that camera, nothing can be started.
    const sp<KyvFrameData_t> first = records.empty() ? nullptr : records[0];
    const std::string cameraId = first != nullptr ? first->mCameraId : std::string();
    const sp<KyvPixelFrameData> firstFrame = first != nullptr ? first->getFullFrame(cameraId) : nullptr;
    if (firstFrame == nullptr) {
        KYV_LOGE("%s, mInputFramesData.size()=%zu or mInputFramesData[0]=%p, can not get buffer dimensions",
                 "prepare", records.size(), static_cast<void*>(first.get()));
        return kStatusFramesMissing;
    }
    firstFrame->checkAndMapBuffers();
    // The count covers all records, including those the loop below may leave out.
    ret = t->start(engine, firstFrame->getWidth(), firstFrame->getHeight(), static_cast<int32_t>(records.size()));
    if (ret != 0) {
        KYV_LOGE("%s, morpho_ImageRefiner_start failed, err=%x", "prepare", static_cast<uint32_t>(ret));
        return returnAndRecordError(KYV_FAILED, kNoRecord, ret);
    }
    int32_t added = 0;
    for (const sp<KyvFrameData_t>& record : records) {
        if (record == nullptr) continue;
        const sp<KyvPixelFrameData> frame = record->getFullFrame(cameraId);
        const std::shared_ptr<KyvCameraMetadata> result = record->getCaptureResult(cameraId);
        // A record needs both a frame and a capture result from the first record's camera; one
        // that lacks either is skipped and the merge goes on.
        if (frame == nullptr || result == nullptr) continue;
        int32_t sensitivity = 100;
        // The boost is a percentage, so 100 leaves the sensitivity as it is: 100 * 100 / 100 is
        // ISO 100, and a sensitivity of 800 with boost 200 gives 1600.
        int32_t boost = 100;
        int64_t exposure = 0;
        result->get(ANDROID_SENSOR_SENSITIVITY, sensitivity);
        result->get(ANDROID_CONTROL_POST_RAW_SENSITIVITY_BOOST, boost);
        result->get(ANDROID_SENSOR_EXPOSURE_TIME, exposure);
        // A capture result's sensitivity times its boost, held at the int32 limits.
        const int32_t iso = kyvInt32Saturated(static_cast<int64_t>(sensitivity) * boost / 100);
        morpho_ImageDataEx image{};
        // A frame the engine cannot be given is left out rather than handed over empty.
        if (!toMorphoFrameEx(frame, image)) continue;
        // Primary is the first frame handed over, not the first record. If record 0 is skipped for
        // lack of a capture result, record 1 takes the role.
        const int32_t isFirst = added == 0 ? 1 : 0;
        KYV_LOGAD(kDebugIndex, "%s, %p, adding frame, exp=%" PRId64 " iso=%d, primary=%d", "prepare",
                  static_cast<void*>(this), exposure, iso, isFirst);
        ret = t->addImageEx(engine, &image, exposure, iso, isFirst);
        if (ret != 0) {
            KYV_LOGE("%s, morpho_ImageRefiner_addImageEx failed, exp=%" PRId64 ", iso=%d, isFirst=%d err=%x",
                     "prepare", exposure, iso, isFirst, static_cast<uint32_t>(ret));
            // Unlike a skipped record, a frame the engine refuses ends the whole preparation, and
            // the two counters below keep their earlier values.
            return returnAndRecordError(KYV_FAILED, kNoRecord, ret);
        }
        ++added;
    }
    // Both counters feed getAlgStatusMeta(): five records of which one was skipped give 5 here and
    // 4 for mFramesAdded.
    mFramesGiven = static_cast<int32_t>(records.size());
    mFramesAdded = added;
    return KYV_OK;
}

// Runs the merge prepared by prepare() and then asks for its outcome separately, because a run
// that returns 0 can still report a merge problem.
int32_t KyvMorphoRefinerConfig::process() {
    const MorphoRefineFunctionTable* t = table();
    if (t == nullptr) {
        KYV_LOGE("%s, no function table for libmorpho_image_refiner.so", "process");
        return returnAndRecordError(KYV_LIBRARY_MISSING, kNoRecord, kNoRecord);
    }
    if (!mEngineBlock->initialised) {
        KYV_LOGE("%s, engine not initialised", "process");
        return returnAndRecordError(KYV_FAILED, kNoRecord, kNoRecord);
    }
    morpho_ImageRefiner* engine = &mEngineBlock->engine;
    const int32_t ret = t->process(engine);
    if (ret != 0) {
        KYV_LOGE("%s, morpho_ImageRefiner_process failed, err=%x", "process", static_cast<uint32_t>(ret));
        return returnAndRecordError(KYV_FAILED, kNoRecord, ret);
    }
    int32_t status = 0;
    const int32_t statusRet = t->getMergeStatus(engine, &status);
    if (statusRet == 0 && status == 0) return KYV_OK;
    KYV_LOGW("%s, morpho_ImageRefiner_process merge failed, status=%x", "process", static_cast<uint32_t>(status));
    // A merge problem is not a failed call: with status 3 and a query result of 0 this stores 3 as
    // the merge status and returns KYV_OK, so the caller learns of it through getAlgStatusMeta().
    // Only a failed status query turns into KYV_FAILED.
    return returnAndRecordError(statusRet != 0 ? KYV_FAILED : KYV_OK, status, statusRet);
}

// Neither snapshot event does any work in this adapter; both handlers ignore the stamp and answer
// KYV_NOT_READY.
int32_t KyvMorphoRefinerConfig::processDoSnapshot(const Kyv_eventStamp_t&) { return KYV_NOT_READY; }

int32_t KyvMorphoRefinerConfig::processCancelSnapshot(const Kyv_eventStamp_t&) { return KYV_NOT_READY; }

// Copies the values left by the last recorded error and by the last completed prepare(); it does
// not ask the engine.
int32_t KyvMorphoRefinerConfig::getAlgStatusMeta(Kyv_AlgStatusMeta_t& meta) {
    meta.statusName = mStatusName;
    meta.algStatus = mMergeStatus;
    meta.lastVendorResult = mLastVendorResult;
    // Holds the recorded status code, not a yes or no flag.
    meta.failed = mResult;
    // Given means the frames the engine accepted, while the required number is the count of input
    // records, so a difference between them shows how many were skipped.
    meta.inputFramesGiven = mFramesAdded;
    meta.inputFramesRequired = mFramesGiven;
    return 1;  // filled
}

}  // namespace kyv
