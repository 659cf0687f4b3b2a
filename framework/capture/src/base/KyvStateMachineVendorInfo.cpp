// KyvStateMachineBase / KyvStateMachineCore: the maker notes and APP6 blocks a capture carries, and the status text of its final picture.
#include "KyvStateMachineBase.h"

#include <algorithm>
#include <cinttypes>
#include <string>
#include <unordered_set>
#include <vector>

#include "KyvAlgNameTables.h"
#include "KyvCameraTags.h"
#include "KyvCaptureManagerIntf.h"
#include "KyvConfig.h"
#include "KyvEngine.h"
#include "KyvFrameData.h"
#include "KyvFrameHist.h"
#include "KyvFrameHistMetablock.h"
#include "KyvFrameHistPixelMetablock.h"
#include "KyvLtStatsQueue.h"
#include "KyvMakernoteTags.h"
#include "KyvMetaHistoryMetablock.h"
#include "KyvSceneClassifier.h"
#include "KyvSensorQueue.h"
#include "KyvSequence.h"
#include "KyvSequenceMetablock.h"
#include "KyvVendorData.h"
#include "Kyv_DebugParams_config_t.h"
#include "MakernoteSearchable.h"

// Fills a capture's vendor data and composes the status text of its picture. addVendorInformation
// is the main path: it adds the maker notes, calling addAFMakerNotes and getCameraTypeInfo on the
// way, then appends the APP6 blocks, and it sets mDivertApp6, which sendAuxiliaryData reads later
// to send those blocks to the host instead. addFrameStatsMakerNotes adds per-frame luma statistics
// to the same vendor data. The status text is independent of this: its parts are collected under
// mSlaveLock and joined on demand by getStatusMeta.
#define LOG_TAG "KyvStateMachineBase"
#include "KyvLog.h"

namespace kyv {

namespace {
constexpr uint32_t kLogCameraType = KYV_LOGDD_CONFIG_DUMP;

// The returned pointer refers to the string inside the name table, so it is valid only as long as
// that entry is unchanged. A scene value without an entry gives "UNKNOWN".
const char* sceneName(uint32_t scene) {
    const auto it = sSceneFeatureNames.find(static_cast<Kyv_scene_type_features_e>(scene));
    return it != sSceneFeatureNames.end() ? it->second.c_str() : "UNKNOWN";
}

// AF state, frame id and sensor timestamp of one camera in a capture result;
// each is 0 when the result lacks it.
struct AfValues {
    uint8_t afState = 0;
    int32_t frameId = 0;
    int64_t timestamp = 0;
};

// The results of the get calls are not checked: the zero initialisers of AfValues stand in for a
// tag the result lacks. A 0 therefore does not tell a missing tag from a real zero.
AfValues readAfValues(const KyvCameraMetadata& result) {
    AfValues values;
    result.get(ANDROID_CONTROL_AF_STATE, values.afState);
    result.get(KYV_VENDOR_TAG_FRAME_ID, values.frameId);
    result.get(ANDROID_SENSOR_TIMESTAMP, values.timestamp);
    return values;
}

}  // namespace

// Replaces the earlier text, unlike appendAlgStatusMeta, which accumulates. getStatusMeta puts
// this text in front of the machine's own.
void KyvStateMachineCore::setStatusMetaFromOther(const std::string& text) {
    std::lock_guard<std::mutex> lock(mSlaveLock);
    mOtherStatusMeta = text;
}

// The separator goes in before each entry but the first, so "A" and then "B" are stored as "A|B"
// with no bar at either end.
void KyvStateMachineCore::appendAlgStatusMeta(const std::string& entry) {
    std::lock_guard<std::mutex> lock(mSlaveLock);
    if (!mAlgStatusMeta.empty()) mAlgStatusMeta += "|";
    mAlgStatusMeta += entry;
}

std::string KyvStateMachineCore::getStatusMeta() {
    // The stored entries stay as they are: a second call (a second output
    // frame, or a slave taking over) gives the same text, not one that
    // repeats the first.
    if (mAlgStatus.load() != 0) mSceneType.store(KYV_SCENE_NORMAL);
    // Read after the store above, so a failed algorithm shows up as a scene change. With other
    // text "X", entries "A|B", original scene S and current scene N, the result is "X|Scene:
    // S->N|A|B"; when both scenes are equal it is "X|Scene: S|A|B".
    const uint32_t scene = mSceneType.load();
    std::string text;
    std::lock_guard<std::mutex> lock(mSlaveLock);
    if (!mOtherStatusMeta.empty()) text = mOtherStatusMeta + "|";
    text += "Scene: ";
    text += sceneName(mOrigSceneType);
    if (mOrigSceneType != scene) {
        text += "->";
        text += sceneName(scene);
    }
    if (!mAlgStatusMeta.empty()) text += "|" + mAlgStatusMeta;
    return text;
}

// Both lists get one value for each frame, even for a null frame or one without analysis data,
// which contributes the values of a fresh Kyv_frameStats_t. Position i in either list thus belongs
// to frames[i]; skipping a frame would shift the values after it.
void KyvStateMachineBase::addFrameStatsMakerNotes(const std::vector<sp<KyvFrameData_t>>& frames) {
    const std::shared_ptr<KyvVendorData> vendorData = getVendorData();
    if (!vendorData || frames.empty()) return;
    std::vector<float> covariances;
    std::vector<float> lumaMeans;
    for (const auto& frame : frames) {
        Kyv_frameStats_t stats;
        if (frame != nullptr && frame->mAnalysisData != nullptr) frame->mAnalysisData->copyFrameStats(stats);
        covariances.push_back(stats.yhist_covariance);
        lumaMeans.push_back(stats.FrameLuma.mean);
    }
    auto covariance = std::make_shared<MakernoteHdrYHistCovariance>();
    covariance->setValueList(covariances);
    vendorData->add(covariance);
    auto luma = std::make_shared<MakernoteLaFrameAvg>();
    luma->setValueList(lumaMeans);
    vendorData->add(luma);
}

// Notes are added step by step and the early returns keep what was added before them. With an
// empty frames list only the HDR setting and the classifier's notes are handled: the method ends
// before the lux, AF and snapshot notes and before the APP6 blocks. The engine may be null on the
// later steps, so each use of it is guarded.
void KyvStateMachineBase::addVendorInformation(const std::vector<sp<KyvFrameData_t>>& frames,
                                               const std::vector<sp<KyvPixelFrameData>>& pixelFrames) {
    const std::shared_ptr<KyvVendorData> vendorData = getVendorData();
    if (!vendorData) {
        KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: no vendor data instance, fail to add meta data", __func__);
        return;
    }
    const std::shared_ptr<KyvConfig> config = getKyvConfiguration();
    if (!config) {
        KYV_LOGE("%s: Failed to add Makernote HDR Mode", __func__);
        return;
    }
    const Kyv_Mode_e hdrMode = config->getHdrMode();
    // The cast carries the number over unchanged, so Kyv_Mode_e and MakernoteHdrSetting::SceneMode
    // have to agree value for value.
    vendorData->add(std::make_shared<MakernoteHdrSetting>(static_cast<MakernoteHdrSetting::SceneMode>(hdrMode)));
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: added Makernote HDR Mode: %d", __func__, static_cast<int32_t>(hdrMode));

    // Frames a debug dump puts into the metadata history.
    const sp<KyvSequence> sequence = getSequence();
    Kyv_sequenceParams_t params;
    // params holds meaningful values only when this is true; each later read of it depends on
    // haveParams.
    const bool haveParams = sequence != nullptr && getSeqParams(params);
    const uint32_t mode = static_cast<uint32_t>(config->getDebugParamsMode(4));
    std::vector<sp<KyvPixelFrameData>> dumpFrames;
    bool dumping = false;
    if (!pixelFrames.empty() && (mode & KYV_DEBUG_PARAMS4_ADDITONAL_FRAME_ENABLE_FLAG) != 0) {
        dumpFrames = pixelFrames;
        dumping = true;
    }
    if (haveParams && (mode & KYV_DEBUG_PARAMS4_ML_AUTO_CAPTURE_FRAME_DUMP) != 0 &&
        params.autoCaptureType == KYV_AUTO_CAPTURE_GESTURE) {
        const std::vector<sp<KyvPixelFrameData>>& mlFrames = sequence->getMlAutoCaptureFrames();
        // Appended behind the pixel frames, so with both flags set the dump holds the two groups
        // in that order. The emptiness test below looks at the combined list.
        dumpFrames.insert(dumpFrames.end(), mlFrames.begin(), mlFrames.end());
        if (!dumpFrames.empty()) {
            KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: Dumping frames from ML Auto Capture", __func__);
            dumping = true;
        }
    }
    // Diverting does not imply frames to dump: a bit of the APP6 mask alone sets divert while
    // dumping stays false, and the metadata history is then rebuilt without pixel frames. Frames
    // to dump, on the other hand, always divert.
    const bool divert = (mode & KYV_DEBUG_PARAMS4_APP6_FRAME_DUMP_MASK) != 0 || dumping;
    // Stored ahead of the returns below, so that sendAuxiliaryData sees this capture's decision
    // even if the remaining notes are cut short.
    mDivertApp6.store(divert);
    KYV_LOGDD(KYV_LOGDD_STATE_MACHINE, "%s: Divert Jpeg APP6 to APP: %d", __func__, divert ? 1 : 0);

    if (captureManager() == nullptr) {
        KYV_LOGE("%s: Failed to get the engine from this SM!", __func__);
        return;
    }
    // The HDR decision maker notes are the scene classifier's: only a
    // capture without one misses them.
    KyvEngine* const engine = getEngine();
    const std::shared_ptr<KyvSceneClassifier> classifier = engine != nullptr ? engine->getSceneClassifier() : nullptr;
    if (classifier != nullptr) {
        classifier->setVendorData(vendorData);
        KYV_LOGD("%s: added Makernote Scene Mode: %d", __func__,
                 classifier->getCurrentSceneMode().sceneMode);
    } else {
        KYV_LOGE("%s: Failed to add Makernote Scene Mode", __func__);
    }

    if (frames.empty()) return;
    const std::string cameraId = config->getSessionCameraId();
    if (cameraId.empty()) {
        KYV_LOGE("%s: Failed to get the cameraId from the SM config", __func__);
        return;
    }
    std::vector<float> luxValues;
    float lux = 0.0f;
    for (const auto& frame : frames) {
        if (frame == nullptr) continue;
        const std::shared_ptr<KyvCameraMetadata> result = frame->getCaptureResult(cameraId);
        if (!result) {
            KYV_LOGE("%s: frame information, frameId=%" PRIu64 " Failed to get captureResult information", __func__,
                     static_cast<uint64_t>(frame->mFrameId.load()));
            continue;
        }
        // Cleared before the read and again on failure, so a frame whose lux cannot be read is
        // recorded as 0 and not with the previous frame's value. Frames that are null or lack a
        // capture result add no entry: three frames, the second without a result, give two values,
        // so positions here need not match those in frames.
        lux = 0.0f;
        if (!result->getLux(lux)) lux = 0.0f;
        luxValues.push_back(lux);
    }
    auto luxTag = std::make_shared<MakernoteLux>();
    luxTag->setValueList(luxValues);
    vendorData->add(luxTag);
    KYV_LOGD("%s: added Makernote Lux: %f", __func__, static_cast<double>(lux));

    addAFMakerNotes(frames);

    if (haveParams) {
        vendorData->add(std::make_shared<MakernoteTimestamp>(params.startTime, KyvMakernote::KYV_MN_SNAPSHOT_TIMESTAMP));
        KYV_LOGD("%s: added Makernote Snapshot ts=%" PRId64, __func__, params.startTime);
    }
    const std::vector<std::string> groundTruths = config->getMLrnGroundTruths();
    if (!groundTruths.empty()) {
        auto truths = std::make_shared<MakernoteMlGroundTruths>(groundTruths);
        vendorData->add(truths);
        std::string labels;
        // The joined text serves the log line only; the maker note was built from the list itself.
        // "cat" and "dog" are logged as "cat,dog".
        for (const std::string& label : groundTruths) labels += (labels.empty() ? "" : ",") + label;
        KYV_LOGD("%s: added Makernote ML ground truth(s): %s", __func__, labels.c_str());
    }
    // The current results of the engine's models; the empty object without
    // a machine-learning thread or before any model has results.
    auto searchable = std::make_shared<MakernoteSearchable>();
    if (engine != nullptr && engine->hasMlFramework()) searchable->add(engine->getAllModelResults());
    // Called whether or not model results were added, and before the note joins the vendor data,
    // so that the empty object is completed as well.
    searchable->finalize();
    vendorData->add(searchable);
    KYV_LOGD("%s: added Makernote Searchable string: items=%zu", __func__,
             searchable->getMemberCount());
    if (haveParams) {
        vendorData->add(std::make_shared<MakernoteAutoCapture>(params.autoCaptureType));
        KYV_LOGD("%s: added Makernote Auto-Capture type=%s", __func__,
                 params.autoCaptureType == 1 ? "SMILE" : params.autoCaptureType == 2 ? "GESTURE" : "NONE");
    }

    // APP6 blocks, in their fixed order: pixel, sequence, frame history,
    // metadata history.
    const std::shared_ptr<KyvFrameHist> hist = engine != nullptr ? engine->getFrameHist() : nullptr;
    if (hist && config->isFrameHistPixelMetablockEnabled()) {
        auto pixels = std::make_shared<KyvFrameHistPixelMetablock>(hist.get());
        vendorData->add(std::shared_ptr<const KyvMetablock>(pixels));
        KYV_LOGD("%s: added APP6 pixel frame history blob: size=%zu", __func__,
                 pixels->getSize());
    }
    if (sequence != nullptr) {
        if (const std::shared_ptr<KyvSequenceMetablock> block = sequence->getMetablock()) {
            vendorData->add(std::shared_ptr<const KyvMetablock>(block));
            KYV_LOGD("%s: added APP6 state machine blob: size=%zu", __func__,
                     block->getSize());
        }
    }
    if (hist) {
        // engine needs no test of its own here: hist is non-null only if it came from an engine.
        const std::shared_ptr<KyvFrameHistMetablock> block = hist->getFrameHistMetaData(engine->getFaceUtils(), config);
        vendorData->add(std::shared_ptr<const KyvMetablock>(block));
        KYV_LOGD("%s: added APP6 frame hist blob: size=%zu", __func__, block->getSize());
    }
    // The sequence's own metadata history is the default; a diverted capture replaces it below
    // with one built by this state machine.
    std::shared_ptr<KyvMetaHistoryMetablock> history = sequence != nullptr ? sequence->getMetaHistory() : nullptr;
    if (divert) {
        // Rebuilt now, with the frames to dump and the statistics queue's
        // newest raw frames.
        KYV_LOGD("%s: create KyvMetaHistoryMetablock", __func__);
        // A fresh block is made for each diverted capture and kept in the member, replacing the
        // one from an earlier call. If either queue is missing, construct is skipped, and the size
        // test further down decides whether the block is added at all.
        mMetaHistoryMetaBlock = std::make_shared<KyvMetaHistoryMetablock>();
        const std::shared_ptr<KyvLtStatsQueue> stats = engine != nullptr ? engine->getLtStatsQueue() : nullptr;
        const std::shared_ptr<KyvSensorQueue> sensors = engine != nullptr ? engine->getSensorQueue() : nullptr;
        if (stats && sensors) {
            // Without sequence parameters the start time is passed as 0. Both queues come from the
            // engine, so it is non-null once they are.
            mMetaHistoryMetaBlock->construct(haveParams ? params.startTime : 0, engine->getSessionBaseTime(), *stats,
                                             *sensors, dumping ? dumpFrames : std::vector<sp<KyvPixelFrameData>>());
        }
        KYV_LOGD("%s: Using metaHistoryMetaBlock from State Machine", __func__);
        history = mMetaHistoryMetaBlock;
    }
    if (history && history->getSize() != 0) {
        vendorData->add(std::shared_ptr<const KyvMetablock>(history));
        KYV_LOGD("%s: added APP6 meta history blob: size=%zu", __func__, history->getSize());
    }

    vendorData->add(std::make_shared<MakernoteStateMachineName>(mName.c_str(), KyvMakernote::KYV_MN_STATE_MACHINE_NAME));
    const std::string cameraTypes = getCameraTypeInfo(frames);
    vendorData->add(std::make_shared<MakernoteCalSensorName>(cameraTypes.c_str(), KyvMakernote::KYV_MN_CAL_SENSOR_NAME));
    KYV_LOGD("%s: added state machine name: %s", __func__, mName.c_str());
}

// Collects the values first and writes them once after the loop. The AF state, frame id and
// timestamp of the key camera are added even if no frame had a capture result, in which case they
// are 0.
void KyvStateMachineBase::addAFMakerNotes(const std::vector<sp<KyvFrameData_t>>& frames) {
    if (frames.empty()) {
        KYV_LOGE("Invalid frames data!");
        return;
    }
    const std::shared_ptr<KyvConfig> config = getKyvConfiguration();
    if (!config) {
        KYV_LOGE("%s: Failed to get KYV configuration", __func__);
        return;
    }
    const std::string keyCamera = config->getKeyStream();
    // An empty name means there is no second camera to report: it skips the alternate lookup in
    // the loop and the alternate tags at the end. Both a dual-capable configuration and
    // mDualCamera are needed for a name.
    const std::string altCamera =
            config->isDualCapable() && mDualCamera.load() ? config->getAlternateStream() : std::string();

    // Each frame with a capture result replaces the values: the tags
    // describe the last such frame.
    AfValues key;
    AfValues alt;
    for (size_t i = 0; i < frames.size(); ++i) {
        const sp<KyvFrameData_t>& frame = frames[i];
        if (frame == nullptr) continue;
        const uint64_t frameNumber = frame->mFrameId.load();
        const std::shared_ptr<KyvCameraMetadata> keyResult = frame->getCaptureResult(keyCamera);
        if (!keyResult) {
            KYV_LOGE("%s: cam %s Failed to get capture information at frame %u with FrameId %" PRIu64 "!", __func__,
                     keyCamera.c_str(), static_cast<unsigned>(i), frameNumber);
            // Skips the alternate camera for this frame too, so alternate values are only taken
            // from frames that have a key result.
            continue;
        }
        key = readAfValues(*keyResult);
        if (altCamera.empty()) continue;
        const std::shared_ptr<KyvCameraMetadata> altResult = frame->getCaptureResult(altCamera);
        if (!altResult) {
            KYV_LOGE("%s: cam %s Failed to get alternate capture information at frame %u with FrameId %" PRIu64 "!",
                     __func__, altCamera.c_str(), static_cast<unsigned>(i), frameNumber);
            // alt keeps what an earlier frame gave while key has already moved on. If frames 0 and
            // 1 both have key results but only frame 0 has an alternate one, the key tags describe
            // frame 1 and the alternate tags frame 0.
            continue;
        }
        alt = readAfValues(*altResult);
    }

    const std::shared_ptr<KyvVendorData> vendorData = getVendorData();
    if (!vendorData) {
        KYV_LOGE("%s, Failed to add makernotes since vendor data is null!!", __func__);
        return;
    }
    vendorData->add(std::make_shared<MakernoteAfState>(key.afState, KyvMakernote::KYV_MN_AF_STATE));
    vendorData->add(std::make_shared<MakernoteFrameID>(key.frameId, KyvMakernote::KYV_MN_FRAME_ID));
    vendorData->add(std::make_shared<MakernoteTimestamp>(key.timestamp, KyvMakernote::KYV_MN_TIMESTAMP));
    KYV_LOGD("%s: added Makernote AF: state=%d frameId=%d ts=%" PRId64, __func__, key.afState,
             key.frameId, key.timestamp);
    if (!altCamera.empty()) {
        vendorData->add(std::make_shared<MakernoteAfState>(alt.afState, KyvMakernote::KYV_MN_ALT_AF_STATE));
        vendorData->add(std::make_shared<MakernoteFrameID>(alt.frameId, KyvMakernote::KYV_MN_ALT_FRAME_ID));
        vendorData->add(std::make_shared<MakernoteTimestamp>(alt.timestamp, KyvMakernote::KYV_MN_ALT_TIMESTAMP));
    }
    KYV_LOGD("%s: added Makernote alt-AF: state=%d frameId=%d ts=%" PRId64, __func__,
             alt.afState, alt.frameId, alt.timestamp);
}

// The set reduces the cameras of all frames to distinct descriptions: three frames from one camera
// yield its description once. With several descriptions their order in the text is unspecified,
// because the set is unordered, so nothing should depend on which comes first.
std::string KyvStateMachineBase::getCameraTypeInfo(const std::vector<sp<KyvFrameData_t>>& frames) {
    std::unordered_set<std::string> descriptions;
    for (const auto& frame : frames) {
        if (frame == nullptr) continue;
        // The loop walks a copy of the capture results, so it does not iterate over the frame's
        // live container. entry.first is the camera id.
        for (const auto& entry : frame->mCaptureResults.copy()) {
            // Without a configuration the camera id is skipped (the lookup
            // says why); the text then lacks its description.
            const std::shared_ptr<KyvConfig> config = getKyvConfiguration();
            if (!config) continue;
            descriptions.insert(config->getCameraTypeInfo(entry.first));
        }
    }
    std::string text;
    for (const auto& description : descriptions) {
        if (!text.empty()) text += " ";
        text += description;
    }
    KYV_LOGDD(kLogCameraType, "%s: %s", __func__, text.c_str());
    return text;
}

}  // namespace kyv
