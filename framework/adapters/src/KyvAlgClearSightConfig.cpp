// KyvAlgClearSightConfig: the plug-in's parameter objects, the mono exposure and tuning row in prepare, the tuning block after process.
#include "KyvAlgClearSightConfig.h"

#include <string>

#include "KyvAlgLibLoaders.h"
#include "KyvAlgorithmIds.h"
#include "KyvCameraTags.h"
#include "KyvConfig.h"
#include "KyvEngine.h"
#include "KyvFrameData.h"
#include "KyvStatus.h"

// Feeds the ClearSight plug-in with frames, mono exposure, calibration and tuning values. The
// constructor builds parameter objects, then an interface over them, then a wrapper from the
// plug-in library's function table. prepare() refreshes the shared input parameters before the
// wrapper prepares; process() runs the wrapper and then records the tuning row and raw status for
// metadata. Null frames are trimmed from both input lists, so the frame counts used for tuning
// cover real frames only.
#define LOG_TAG "KyvAlgClearSightConfig"
#include "KyvLog.h"
#include "KyvSaturatedMath.h"
#include "KyvTime.h"

namespace kyv {

namespace {

constexpr int kClearSightDebugIndex = 4;

// Two return codes mean that the output value was filled in: the plain success and the one for an
// array entry.
bool readable(int rc) { return rc == KYV_METADATA_OK || rc == KYV_METADATA_ARRAY_ENTRY; }

}  // namespace

// Each stage needs the one before it. A null configuration leaves no parameter objects, hence no
// interface and no wrapper; construction still completes, and prepare() and process() then answer
// KYV_FAILED.
KyvAlgClearSightConfig::KyvAlgClearSightConfig(KyvStateMachineBase* owner, std::shared_ptr<Kyv_QCClearSight_t> config)
    : KyvAlgConfig(owner, KYV_ALGO_CLEARSIGHT, "Clearsight-Config", "01.00.000", std::move(config)) {
    KYV_LOGAD(kClearSightDebugIndex, "%s: E", "KyvAlgClearSightConfig");
    if (mAlgParams != nullptr) {
        mAlgParams->DEBUG_logInfo();
        initWrapper(mAlgParams, mInParams, mOutParams);
    }
    if (mInParams != nullptr && mOutParams != nullptr) {
        // Written whatever the debug flag: the parameter objects as built.
        KYV_LOGD("%s: KyvClearSightParams: monoExpoTimeMs=%d, monoISO=%d, brIntensity=%.2f smoothingIntensity=%.2f "
                 "nonFusionSharpness=%.2f debugDraw=%d debugDemo=%d",
                 "DEBUG_logInfo", mInParams->monoExpoTimeMs, mInParams->monoISO,
                 static_cast<double>(mInParams->brIntensity), static_cast<double>(mInParams->smoothingIntensity),
                 static_cast<double>(mInParams->nonFusionSharpness), mInParams->debugDraw, mInParams->debugDemo);
        KYV_LOGD("%s: KyvClearSightOutParams: KyvClearSightParams: status=%d, Good roi (%d,%d) (%d,%d), "
                 "fusionStatus=%d",
                 "DEBUG_logInfo", mOutParams->status, mOutParams->goodRoi.x, mOutParams->goodRoi.y,
                 mOutParams->goodRoi.width, mOutParams->goodRoi.height, mOutParams->fusionStatus);
        mInterface = sp<KyvClearSightInterface>::make(KYV_ALGO_CLEARSIGHT, "Clearsight-Interface", "01.00.000",
                                                      mInParams, mOutParams);
    }
    // The library is asked for its table only when there is an interface to wrap, so one null
    // check on table covers both failures.
    const KyvClearSightWrapperFunctionTable* table = mInterface != nullptr ? KyvClearSightLib::get() : nullptr;
    if (table != nullptr && table->makeKyvClearSightWrapper != nullptr) {
        mWrapper = table->makeKyvClearSightWrapper(this, mInterface);
    } else {
        KYV_LOGE("%s: mInterface = null or KyvClearsightLib not loaded", "KyvAlgClearSightConfig");
    }
    if (mWrapper != nullptr) attachWrapper(mWrapper);
    KYV_LOGAD(kClearSightDebugIndex, "%s: X", "KyvAlgClearSightConfig");
}

KyvAlgClearSightConfig::~KyvAlgClearSightConfig() {
    KYV_LOGAD(kClearSightDebugIndex, "%s: E", "~KyvAlgClearSightConfig");
    // Both wrapper references are dropped before the interface and the parameter objects the
    // wrapper was built on.
    mAlgWrapper.clear();
    mWrapper.clear();
    mInterface.clear();
    mInParams.clear();
    mOutParams.clear();
    KYV_LOGAD(kClearSightDebugIndex, "%s: X", "~KyvAlgClearSightConfig");
}

void KyvAlgClearSightConfig::initWrapper(const std::shared_ptr<Kyv_QCClearSight_t>& config,
                                         sp<KyvClearSightParams>& in, sp<KyvClearSightOutParams>& out) {
    in = sp<KyvClearSightParams>::make();
    out = sp<KyvClearSightOutParams>::make();
    KyvEngine* engine = getEngine();
    // Both objects exist by now, so the constructor still builds an interface when it returns
    // here; the parameters simply keep the values they were made with.
    if (engine == nullptr || !config) return;
    in->calibrationData.clear();
    in->monoExpoTimeMs = 0;
    in->monoISO = 0;
    in->enable = config->enable ? 1 : 0;
    in->debugDraw = config->debugDraw ? 1 : 0;
    in->debugDemo = config->debugDemo ? 1 : 0;
    in->frameDump = config->frameDump ? 1 : 0;
    const std::shared_ptr<KyvConfig> kyvConfig = engine->getConfig();
    // The flags are already copied at this point. Without the engine's configuration only the
    // calibration data is lost, and it stays empty.
    if (!kyvConfig) {
        KYV_LOGE("%s: Cannot obtain system calibration data", "initWrapper");
        return;
    }
    if (const std::shared_ptr<KyvSystemCameraCalibration> calibration = kyvConfig->getSystemCameraCalibration()) {
        in->calibrationData = calibration->getCalibrationData();
    }
}

int32_t KyvAlgClearSightConfig::init() {
    KYV_LOGAD(kClearSightDebugIndex, "%s: E", "init");
    return KYV_OK;
}

// Looks up the tuning row for a key stream from the stored lux and the number of usable input
// frames. With four selected frames, one of them null, the lookup is made for three. The callers
// read row only when this returns true.
bool KyvAlgClearSightConfig::currentRow(const std::shared_ptr<Kyv_QCClearSight_t>& config,
                                        const std::string& keyStream, Kyv_qc_clearsight_dynamicParameters_t& row) {
    const float lux = config->getLuxParameter(keyStream);
    return config->getDynamicParams(keyStream, Kyv_QCClearSight_t::KYV_CLEARSIGHT_KEY_LUX,
                                    static_cast<int>(selectInputFrames().size()), lux, row);
}

// The order matters: frames are set up first, then exposure and tuning are written to mInParams,
// which the interface was built with, and only then does the wrapper prepare. Missing metadata or
// tuning is not fatal; a missing configuration, a missing wrapper or a failed frame setup ends the
// phase early.
int32_t KyvAlgClearSightConfig::prepare() {
    const std::shared_ptr<KyvConfig> config = getEngineConfig();
    if (!config) {
        KYV_LOGE("%s Configuration is null", "prepare");
        return KYV_FAILED;
    }
    const std::string keyStream = config->getKeyStream();
    if (mWrapper == nullptr) return KYV_FAILED;
    const int32_t setup = setupWrapperFrames(*mWrapper, LOG_TAG, "prepare");
    if (setup != KYV_OK) return setup;

    const std::string monoCameraId = config->getCameraIdFromType(KYV_STREAM_TYPE_AUX);
    // Only the first record serves as reference, and its result is looked up under the auxiliary
    // camera's id, since the values wanted are those of the mono sensor.
    const FrameDataList records = getInputFramesData();
    if (records.empty() || records.front() == nullptr) {
        KYV_LOGW("%s: Cannot obtain reference frame", "prepare");
    } else if (const std::shared_ptr<KyvCameraMetadata> result = records.front()->getCaptureResult(monoCameraId)) {
        int32_t iso = 0;
        // An unreadable tag leaves the previous value in place, so monoISO may still hold what an
        // earlier prepare() stored. The exposure time below behaves the same way.
        if (readable(result->get<int32_t>(ANDROID_SENSOR_SENSITIVITY, iso)) && mInParams != nullptr) {
            mInParams->monoISO = iso;
            KYV_LOGAD(kClearSightDebugIndex, "%s: Setting ISO %d", "prepare", iso);
        }
        // Android reports the exposure time in nanoseconds, while the plug-in takes milliseconds:
        // 20000000 becomes 20.
        int64_t exposure = 0;
        if (readable(result->get<int64_t>(ANDROID_SENSOR_EXPOSURE_TIME, exposure)) && mInParams != nullptr) {
            // A capture result's exposure time beyond 2^31 ms is held at the limit.
            mInParams->monoExpoTimeMs = kyvInt32Saturated(ns2ms(exposure));
            KYV_LOGAD(kClearSightDebugIndex, "%s: Setting exposure time %d", "prepare", mInParams->monoExpoTimeMs);
        }
    } else {
        KYV_LOGW("%s: Cannot obtain capture result", "prepare");
    }

    const std::shared_ptr<Kyv_QCClearSight_t> record = mAlgParams;
    // A stored lux of -1 skips the whole tuning step, and the intensities keep their last values.
    if (record && record->getLuxParameter(keyStream) != -1.0f) {
        Kyv_qc_clearsight_dynamicParameters_t row;
        if (currentRow(record, keyStream, row)) {
            // A disabled row changes no intensity, but its frame count is still compared below.
            if (row.enable && mInParams != nullptr) {
                mInParams->brIntensity = row.brIntensity;
                mInParams->smoothingIntensity = row.smoothingIntensity;
                mInParams->nonFusionSharpness = row.nonFusionSharpness;
            }
            const size_t inputs = selectInputFrames().size();
            const size_t altInputs = selectAltInputFrames().size();
            // The size is widened to a signed type so that a negative numFrames is not turned into
            // a huge unsigned number. A shortage, say two inputs where three are required, is only
            // logged and the phase goes on.
            if (static_cast<int64_t>(inputs) < row.numFrames) {
                KYV_LOGD("%s: input has %zu, requires %d", "prepare", inputs, row.numFrames);
            }
            if (static_cast<int64_t>(altInputs) < row.numFrames) {
                KYV_LOGD("%s: alt input has %zu, requires %d", "prepare", altInputs, row.numFrames);
            }
        }
    }
    return KyvAlgorithmWrapperBase::translateAlgResult(mWrapper->prepare());
}

int32_t KyvAlgClearSightConfig::process() {
    if (mWrapper == nullptr) {
        KYV_LOGE("%s: Algorithm Wrapper null", "process");
        return KYV_FAILED;
    }
    const KyvAlgorithmWrapperBase::Kyv_algStatus_t status = mWrapper->process();
    const int32_t result = KyvAlgorithmWrapperBase::translateAlgResult(status);
    const std::shared_ptr<KyvConfig> config = getEngineConfig();
    const std::shared_ptr<Kyv_QCClearSight_t> record = mAlgParams;
    if (config && record) {
        // Recorded whatever the plug-in answered, the stored lux used as it stands.
        const std::string keyStream = config->getKeyStream();
        Kyv_qc_clearsight_dynamicParameters_t row;
        // The row is looked up afresh rather than kept from prepare(), so it follows the lux and
        // frame count at this moment.
        if (currentRow(record, keyStream, row)) mWrapper->metaDataTuningParams(record.get(), row, keyStream);
    }
    // The metadata keeps the wrapper's own status code, whereas the caller gets the translated
    // one.
    mWrapper->mAlgStatusMeta.failed = status;
    return result;
}

bool KyvAlgClearSightConfig::logActive() { return kyvAlgorithmDebugEnabled(kClearSightDebugIndex); }

// Copies the list without its null entries, keeping the order: frame, null, frame gives two frames
// and a log line. The list passed in is not changed.
KyvAlgConfigBase::FrameList KyvAlgClearSightConfig::trimmed(const FrameList& frames, const char* operation) const {
    FrameList kept;
    kept.reserve(frames.size());
    for (const auto& frame : frames) {
        if (frame != nullptr) kept.push_back(frame);
    }
    if (kept.size() != frames.size()) {
        KYV_LOGAD(kClearSightDebugIndex, "%s:ClearSight: Trimming frames from %zu to %zu", operation, frames.size(),
                  kept.size());
    }
    return kept;
}

KyvAlgConfigBase::FrameList KyvAlgClearSightConfig::selectInputFrames() {
    return trimmed(KyvAlgConfigBase::selectInputFrames(), "selectInputFrames");
}

KyvAlgConfigBase::FrameList KyvAlgClearSightConfig::selectAltInputFrames() {
    return trimmed(KyvAlgConfigBase::selectAltInputFrames(), "selectAltInputFrames");
}

}  // namespace kyv
