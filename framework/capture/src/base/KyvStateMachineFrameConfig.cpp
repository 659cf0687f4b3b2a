// KyvStateMachineBase / KyvStateMachineCore: from collected candidates to output and reprocess frames, and the way back from reprocessing.
#include "KyvStateMachineBase.h"

#include <algorithm>
#include <cinttypes>
#include <list>
#include <string>
#include <vector>

#include "KyvAlgConfigBase.h"
#include "KyvCameraTags.h"
#include "KyvConfig.h"
#include "KyvFrameData.h"
#include "KyvInstanceIdentifierBase.h"
#include "KyvReprocessFilterBase.h"
#include "KyvSaturatedMath.h"
#include "KyvSequence.h"
#include "KyvStatus.h"
#include "KyvUtils.h"
#include "Kyv_DebugParams_config_t.h"

// Turns candidate frames into output frames, either straight away or after a round of
// reprocessing. processFrames applies the request filters and calls processCandidateFrames, which
// fills output frames through configFrames, fills reprocess input through configReprocessFrames,
// or leaves the candidates to the algorithms. When reprocessed frames are back,
// processReprocessFrames puts them into the same candidates by timestamp and runs
// processCandidateFrames again. The candidate list is the state both rounds share; mState, read
// under mStateMutex, decides which round may run. The remaining methods build single output
// frames, set chroma flags and write debug dumps.
#define LOG_TAG "KyvStateMachineBase"
#include "KyvLog.h"

namespace kyv {

namespace {

// Stems of file names are cut at this length, as the dump tools expect.
constexpr size_t kMaxStemLength = 127;

std::string boundedStem(std::string stem) {
    if (stem.size() > kMaxStemLength) stem.resize(kMaxStemLength);
    return stem;
}

// "<stem>_jobId_<job id>", or "jobId_<job id>" without a stem.
std::string dumpStem(const char* stem, int32_t jobId) {
    return boundedStem((stem != nullptr ? std::string(stem) + "_" : std::string()) + "jobId_" +
                       std::to_string(jobId));
}

// Raw planes and/or JPEG pictures, as debug mask 0 asks.
void dumpFrames(uint32_t mode, const std::string& name, const std::vector<sp<KyvPixelFrameData>>& frames) {
    // The two bits are independent: both, one or neither kind of file may be written. A dump whose
    // own mask matched still writes nothing if neither of these bits is set.
    if ((mode & KYV_DEBUG_PARAMS0_DUMP_YUV_ENABLE) != 0) KyvUtils::dumpPixelFrameDataToFile(name, frames);
    if ((mode & KYV_DEBUG_PARAMS0_DUMP_JPEG_ENABLE) != 0) KyvUtils::jpegEncodeToFile(name, nullptr, frames, true, false);
}

}  // namespace

// Runs only in the FRAME_COLLECTION state. The lock covers just that check, so the filters and the
// frame work run without mStateMutex. If a request filter step fails, its status is returned
// before the candidates are touched here and before the request filters are cleared.
int32_t KyvStateMachineBase::processFrames() {
    {
        std::lock_guard<std::mutex> lock(mStateMutex);
        KYV_LOGD("%s: Checking State state=%d, current state=%d", "checkState",
                 static_cast<int32_t>(KYV_SM_STATE_FRAME_COLLECTION), static_cast<int32_t>(mState));
        if (mState != KYV_SM_STATE_FRAME_COLLECTION) {
            KYV_LOGD("%s: Wrong State : %d", __func__, static_cast<int32_t>(mState));
            KYV_LOGD("%s: X SM: %s status=%d", __func__, mName.c_str(), KYV_FAILED);
            return KYV_FAILED;
        }
    }
    const int32_t status = processRequestFilters();
    if (status != KYV_OK) {
        KYV_LOGD("%s: X SM: %s status=%d", __func__, mName.c_str(), status);
        return status;
    }
    processCandidateFrames();
    addVendorInformation(getCandidateFrames(), {});
    KYV_LOGD("%s: clear current request filters", __func__);
    clearRequestFilters();
    KYV_LOGD("%s: X SM: %s status=%d", __func__, mName.c_str(), KYV_OK);
    return KYV_OK;
}

// The route depends on two facts taken at the start. With reprocess filters the frames go to
// configReprocessFrames, whether or not there are algorithms. With neither filters nor algorithms
// configFrames makes the output at once. With algorithms only, no output is made here and the
// candidates stay as they are for the algorithms.
int32_t KyvStateMachineBase::processCandidateFrames() {
    const bool withAlgorithms = hasAlgorithms();
    const size_t reprocessFilters = getReprocessFilters().size();
    KYV_LOGD("%s: E SM: %s candidates: %zu, reprocess: %zu, algorithms: %zu", __func__, mName.c_str(),
             getCandidateFrames().size(), reprocessFilters, getAlgorithms().size());

    // The state only selects the name and mask of the dump, so the input of the first round and
    // the frames of the reprocess round can be told apart; in other states nothing is dumped.
    const Kyv_smState_e state = getState();
    if (state == KYV_SM_STATE_FRAME_COLLECTION) {
        DEBUG_dumpYUVs(KYV_DEBUG_PARAMS0_DUMP_YUV_INPUT_CANDIDATES, (mName + "_INPUT_CANDIDATES").c_str(),
                       getCandidateFrames());
    } else if (state == KYV_SM_STATE_REPROCESS) {
        DEBUG_dumpYUVs(KYV_DEBUG_PARAMS0_DUMP_YUV_REPROCESS_CANDIDATES, (mName + "_REPROCESS_CANDIDATES").c_str(),
                       getCandidateFrames());
    }
    // With the streaming cache the background post-processing sets the CDS
    // state after it restored the frames.
    if (!usesStreamingCache()) configCdsFromMetadata();

    if (reprocessFilters != 0) {
        KYV_LOGD("%s: Reprocess processing required: Process reprocess frames", __func__);
        configReprocessFrames();
    } else if (!withAlgorithms) {
        KYV_LOGD("%s: No reprocess or algorithms required, requesting output frame", __func__);
        configFrames();
    }
    DEBUG_outputFrames();
    return KYV_OK;
}

// Makes an output frame and registers it under the camera ID at once. The caller fills in pixels
// and metadata afterwards through the returned pointer, which refers to the same record as the
// list.
sp<KyvReprocessFrameData> KyvStateMachineBase::requestOutputFrames(const std::string& cameraId,
                                                                   const Kyv_buffer2DParams_t& geometry) {
    const sp<KyvReprocessFrameData> output = makeOutputFrame(cameraId, geometry);
    if (output != nullptr) addOutputFrame(cameraId, output);
    return output;
}

// Makes an output frame without registering it, so that configFrames can still replace it first.
// The frame comes from the sequence when reprocess JPEG is in use and from a new internal buffer
// otherwise. Both ways need a sequence, and null is returned when no buffer is to be had.
sp<KyvReprocessFrameData> KyvStateMachineBase::makeOutputFrame(const std::string& cameraId,
                                                               const Kyv_buffer2DParams_t& geometry) {
    // Its lines are those of the request for an output frame.
    static const char* const kRequestOutputFrames = "requestOutputFrames";
    const sp<KyvSequence> sequence = getSequence();
    if (sequence == nullptr) return nullptr;
    sp<KyvReprocessFrameData> output;
    if (useReprocJpeg()) {
        // The record is made after the sequence has answered, so it carries the value fromHost
        // holds then.
        bool fromHost = mOutputIsSurfaceBuffer.load();
        const sp<KyvPixelFrameData> frame = sequence->getAvailableOutputFrame(cameraId, geometry, fromHost);
        output = sp<KyvReprocessFrameData>::make(frame, nullptr, cameraId, fromHost);
        if (output->getFrame() == nullptr) {
            KYV_LOGE("%s: [%s] frame buffer missing from reprocess frame data", kRequestOutputFrames,
                     cameraId.c_str());
            return nullptr;
        }
    } else {
        const sp<KyvPixelFrameData> frame = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_OUTPUT, geometry);
        if (frame == nullptr) {
            KYV_LOGE("%s: [%s] frame buffer missing from reprocess frame data", kRequestOutputFrames,
                     cameraId.c_str());
            return nullptr;
        }
        // An internal buffer is created from its geometry alone, so the camera ID has to be set
        // here.
        frame->setCameraId(cameraId);
        output = sp<KyvReprocessFrameData>::make(frame, nullptr, cameraId, false);
    }
    return output;
}

// Builds a record that refers to the pixels of source in place of the buffer allocated for output.
// Null means that sharing is not possible and the caller has to copy: there is no output buffer,
// the buffer belongs to the host and must receive the pixels itself, or the holder could not be
// made.
sp<KyvReprocessFrameData> KyvStateMachineCore::shareOutputFrame(const sp<KyvReprocessFrameData>& output,
                                                                const sp<KyvPixelFrameData>& source) {
    const sp<KyvPixelFrameData> allocated = output != nullptr ? output->getFrame() : nullptr;
    if (allocated == nullptr || output->getProviderFlag()) return nullptr;
    const sp<KyvPixelFrameData> frame = KyvPixelFrameData::createHolderCopyOfPixelFrameData(source);
    if (frame == nullptr) return nullptr;
    // The values of the frame the reprocess path gave, the pixels of source.
    frame->transferMetaData(allocated);
    // The holder goes on under the buffer ID of the allocated frame, not under that of source.
    frame->setBufferId(allocated->getBufferId());
    return sp<KyvReprocessFrameData>::make(frame, nullptr, output->getName(), false);
}

// Returns the median timestamp of the candidates that have both a key stream full frame and a
// result, or -1 if none has. The value is always one of the real timestamps, never an average.
int64_t KyvStateMachineBase::getTsClosestToMiddlePoint() {
    const std::shared_ptr<KyvConfig> config = getKyvConfiguration();
    if (!config) return -1;
    const std::string keyStream = config->getKeyStream();
    std::vector<int64_t> timestamps;
    for (const auto& candidate : getCandidateFrames()) {
        if (candidate == nullptr || candidate->getFullFrame(keyStream) == nullptr ||
            !candidate->getCaptureResult(keyStream)) {
            continue;
        }
        timestamps.push_back(candidate->mTimestamp.load());
    }
    if (timestamps.empty()) {
        KYV_LOGE("%s: Candidate list is empty.", __func__);
        return -1;
    }
    std::sort(timestamps.begin(), timestamps.end());
    // Subtracting 1 first gives the lower of the two middle values for an even count. Timestamps
    // 40, 10, 30, 20 sort to 10, 20, 30, 40; (4 - 1) / 2 = 1 picks 20. With five values the index
    // is 2, the exact middle.
    return timestamps[(timestamps.size() - 1) / 2];
}

// Takes the first usable candidate in list order, which need not be the one whose timestamp
// getTsClosestToMiddlePoint returns.
std::shared_ptr<KyvCameraMetadata> KyvStateMachineBase::selectCaptureResultForReproc() {
    const std::shared_ptr<KyvConfig> config = getKyvConfiguration();
    if (!config) return nullptr;
    const std::string keyStream = config->getKeyStream();
    for (const auto& candidate : getCandidateFrames()) {
        if (candidate == nullptr || candidate->getFullFrame(keyStream) == nullptr) continue;
        if (std::shared_ptr<KyvCameraMetadata> result = candidate->getCaptureResult(keyStream)) return result;
    }
    return nullptr;
}

// Finds the largest centred crop of the frame with the aspect ratio of the region. A 4000x3000
// frame with a 1600x900 region has ratio 0.5625, so the crop is 4000x2250 at left 0, top 375,
// ending at 4000 and 2625. On false, crop is left untouched.
bool KyvStateMachineCore::calculateCenterCrop(int32_t width, int32_t height, int32_t regionWidth,
                                              int32_t regionHeight, Kyv_Rect_t& crop) {
    // An empty region has no aspect ratio: the frame keeps its crop.
    if (width <= 0 || height <= 0 || regionWidth <= 0 || regionHeight <= 0) return false;
    const float ratio = static_cast<float>(regionHeight) / static_cast<float>(regionWidth);
    int32_t cropWidth = width;
    // The region is the app's JPEG size: a height beyond the int32 range is
    // held at its limit (and then taken as taller than the frame).
    int32_t cropHeight = kyvInt32FromDouble(static_cast<double>(static_cast<float>(width) * ratio));
    if (cropHeight > height) {
        // A region taller than the frame: the crop takes the full height and
        // the width of the ratio, so that it stays inside the frame.
        cropHeight = height;
        // Reached when the full width would need too much height. For a 4000x3000 frame and a
        // square region of 1000x1000 the height 4000 is cut to 3000, the width becomes 3000 * 1000
        // / 1000 = 3000 and left becomes 500. The product is taken in 64 bits because height times
        // region width can exceed the int32 range before the division.
        cropWidth = static_cast<int32_t>(static_cast<int64_t>(height) * regionWidth / regionHeight);
    }
    const int32_t left = (width - cropWidth) / 2;
    const int32_t top = (height - cropHeight) / 2;
    crop = Kyv_Rect_t{left, top, cropWidth, cropHeight, left + cropWidth, top + cropHeight};
    return true;
}

// Prepares an output frame that is filled later: it gets name, result, timestamp, zoom and crop
// here, but no pixels. The frame is already registered by requestOutputFrames when these values
// are set. Only the width and height of region matter, since the crop is centred whatever its
// position.
sp<KyvPixelFrameData> KyvStateMachineBase::setReprocessOutputFrame(const std::string& cameraId,
                                                                   const Kyv_buffer2DParams_t& geometry,
                                                                   const Kyv_Rect_t& region) {
    const sp<KyvReprocessFrameData> output = requestOutputFrames(cameraId, geometry);
    const sp<KyvPixelFrameData> frame = output != nullptr ? output->getFrame() : nullptr;
    if (frame == nullptr) return nullptr;
    const std::shared_ptr<KyvCameraMetadata> result = selectCaptureResultForReproc();
    output->setCaptureResult(result);
    output->setName(cameraId);

    // The median timestamp is a first value and is replaced below if the result carries a sensor
    // timestamp. Both need a candidate with a full frame and a result, so when there is no result
    // the timestamp is -1 as well.
    frame->setTimestamp(getTsClosestToMiddlePoint());
    frame->setZoomRatio(mZoomRatio);
    Kyv_Rect_t crop;
    // Uses the size of the frame that was really obtained, not the requested geometry, so that the
    // crop fits the buffer.
    if (calculateCenterCrop(frame->getWidth(), frame->getHeight(), region.width, region.height, crop)) {
        frame->setCropRegion(crop);
    }
    const sp<KyvAdvBuffer> luma = frame->getLumaBuffer();
    KYV_LOGD("%s: [%s] output frame addr=%p meta=%s", __func__, cameraId.c_str(),
             luma != nullptr ? static_cast<const void*>(luma->getData()) : nullptr, result ? "present" : "not-present");
    if (result) {
        int64_t timestamp = 0;
        if (result->get(ANDROID_SENSOR_TIMESTAMP, timestamp) == 0) frame->setTimestamp(timestamp);
        int64_t frameNumber = 0;
        if (result->get(ANDROID_SYNC_FRAME_NUMBER, frameNumber) == 0) frame->setFrameNumber(frameNumber);
    }
    return frame;
}

// Applies setReprocessOutputFrame to the key stream, with the JPEG image region as the source of
// the aspect ratio.
sp<KyvPixelFrameData> KyvStateMachineBase::setKeyReprocessOutputFrame(const Kyv_buffer2DParams_t& geometry) {
    const JpegRegion& image = mJpegSettings.imageRegion;
    const Kyv_Rect_t region{image.left, image.top, image.width, image.height, image.left + image.width,
                            image.top + image.height};
    return setReprocessOutputFrame(mKeyStream, geometry, region);
}

// Makes one output frame for each candidate that has a key stream full frame and a result.
// Incomplete candidates are skipped with a warning and do not stop the others, so KYV_OK does not
// mean that there are as many outputs as candidates.
int32_t KyvStateMachineBase::configFrames() {
    const std::vector<sp<KyvFrameData_t>>& candidates = getCandidateFrames();
    if (candidates.empty()) {
        KYV_LOGE("%s: %s, Candidate list is empty.", mName.c_str(), __func__);
        return KYV_FAILED;
    }
    // Comes after the check for an empty list, so a call without candidates leaves the earlier
    // output frames in place.
    clearOutputFrames();
    for (const auto& candidate : candidates) {
        const sp<KyvPixelFrameData> full = candidate != nullptr ? candidate->getFullFrame(mKeyStream) : nullptr;
        if (full == nullptr) {
            KYV_LOGW("%s: missing candidate input full frame buffer", __func__);
            continue;
        }
        const std::shared_ptr<KyvCameraMetadata> result = candidate->getCaptureResult(mKeyStream);
        if (!result) {
            KYV_LOGW("%s: missing candidate input full frame meta", __func__);
            continue;
        }
        // The buffers are mapped before the geometry is read and the pixels are shared or copied.
        full->checkAndMapBuffers();
        // The record is not registered yet. Going through requestOutputFrames would put the
        // allocated record into the list, and the shared one that may replace it below would come
        // as a second entry.
        sp<KyvReprocessFrameData> output = makeOutputFrame(mKeyStream, full->get2DParams());
        if (output == nullptr || output->getFrame() == nullptr) {
            KYV_LOGW("%s: missing output frame", __func__);
            continue;
        }
        // Nothing writes into a straight output frame on its way to the
        // picture: unless it is the host's buffer, it shares the candidate's
        // pixels instead of holding a copy (a 12 MP frame's copy held up the
        // encoding of every shot by milliseconds).
        if (const sp<KyvReprocessFrameData> shared = shareOutputFrame(output, full)) {
            output = shared;
        } else {
            output->getFrame()->copyBuffers(full);
        }
        // Zoom, result and name are set after the choice between sharing and copying, because
        // sharing replaces the record; values set earlier on the old one could be lost with it.
        output->getFrame()->setZoomRatio(mZoomRatio);
        output->setCaptureResult(result);
        output->setName(mKeyStream);
        addOutputFrame(mKeyStream, output);
    }
    return KYV_OK;
}

// Copies the candidates into reprocess buffers, camera by camera, and tells updateReprocessFilters
// what was sent. A candidate that lacks a frame or a result for one camera is left out for that
// camera only. An empty candidate list or a missing configuration returns an error before anything
// is copied or released.
int32_t KyvStateMachineBase::configReprocessFrames() {
    const std::vector<sp<KyvFrameData_t>>& candidates = getCandidateFrames();
    KYV_LOGD("%s: E, SM: %s reprocess: %zu candidates: %zu", __func__, mName.c_str(), getReprocessFilters().size(),
             candidates.size());
    if (candidates.empty()) {
        KYV_LOGE("%s: Candidate list is empty.", __func__);
        return KYV_FAILED;
    }
    const std::shared_ptr<KyvConfig> config = getKyvConfiguration();
    if (!config) return KYV_OBJECT_MISSING;

    for (const std::string& cameraId : config->getCameraIdList()) {
        std::list<int64_t> timestamps;
        int32_t count = 0;
        for (const auto& candidate : candidates) {
            const sp<KyvPixelFrameData> full = candidate != nullptr ? candidate->getFullFrame(cameraId) : nullptr;
            if (full == nullptr) {
                KYV_LOGW("%s: [%s] missing candidate input full frame buffer", __func__, cameraId.c_str());
                continue;
            }
            full->checkAndMapBuffers();
            const std::shared_ptr<KyvCameraMetadata> result = candidate->getCaptureResult(cameraId);
            if (!result) {
                KYV_LOGW("%s: [%s] missing candidate input full frame meta", __func__, cameraId.c_str());
                continue;
            }
            const sp<KyvReprocessFrameData> output = requestOutputFrames(cameraId, full->get2DParams());
            const sp<KyvPixelFrameData> frame = output != nullptr ? output->getFrame() : nullptr;
            if (frame == nullptr) {
                KYV_LOGW("%s: [%s] missing output frame", __func__, cameraId.c_str());
                continue;
            }
            // Added only after an output frame was obtained, in step with count below. Of three
            // candidates with one lacking its result, the filters hear of a count of 2 and two
            // timestamps.
            timestamps.push_back(full->getTimestamp());
            KYV_LOGD("%s: [%s] adding candidate ts=%" PRId64 " from [%s] to mOutputBuffers", __func__,
                     cameraId.c_str(), full->getTimestamp(), full->getCameraId().c_str());
            KYV_LOGD("%s: [%s] copy into reprocess buffer", __func__, cameraId.c_str());
            // The pixels are really copied here, unlike in configFrames where they may be shared:
            // the candidates give up their full frames at the end of this method.
            frame->copyBuffers(full);
            output->setCaptureResult(result);
            output->setName(cameraId);
            ++count;
        }
        // Called once for each camera in the list, also with a count of 0 if no candidate was
        // usable for it.
        updateReprocessFilters(cameraId, count, timestamps);
    }
    // The records keep no full frame while reprocessing runs.
    flushCandidateFrameData();
    KYV_LOGD("%s: X, status=%d", __func__, KYV_OK);
    return KYV_OK;
}

// Sets the flags on the candidates' full frames before processCandidateFrames makes output frames
// from them. The alternate stream takes part only while dual capture is active.
void KyvStateMachineBase::configCdsFromMetadata() {
    const std::shared_ptr<KyvConfig> config = getKyvConfiguration();
    if (!config || !config->isCdsSupportEnabled()) return;
    const bool dual = config->isDualActive();
    const std::string keyStream = config->getKeyStream();
    const std::string altStream = config->getAlternateStream();
    for (const auto& candidate : getCandidateFrames()) {
        setCDSModeOnFrame(candidate, keyStream);
        if (dual) setCDSModeOnFrame(candidate, altStream);
    }
}

// Carries the chroma downsampling mode from the capture result to the pixel frame. Nothing is
// changed if the frame or its result is missing, or if the flag already agrees; switching the mode
// off leaves the chroma state of the frame alone.
void KyvStateMachineCore::setCDSModeOnFrame(const sp<KyvFrameData_t>& frame, const std::string& cameraId) {
    if (frame == nullptr) return;
    const sp<KyvPixelFrameData> full = frame->getFullFrame(cameraId);
    const std::shared_ptr<KyvCameraMetadata> result = frame->getCaptureResult(cameraId);
    if (full == nullptr || !result) return;
    int32_t cdsMode = 0;
    if (!result->get(KYV_VENDOR_TAG_CDS_MODE, cdsMode)) {
        KYV_LOGD("%s: CDS_MODE not found in metadata for id %s", __func__, cameraId.c_str());
        return;
    }
    const bool cds = cdsMode != 0;
    if (cds == full->getCdsMode()) return;
    full->setCdsMode(cds);
    if (!cds) return;
    uint8_t pprocDone = 0;
    if (!result->get(KYV_VENDOR_TAG_PPROC_DONE, pprocDone)) {
        pprocDone = 0;
        KYV_LOGD("%s: PPROC_DONE not found in metadata for id %s", __func__, cameraId.c_str());
    }
    // Reprocessed frames come back with full chroma.
    const Kyv_smState_e state = getState();
    // True only if both conditions hold. Outside REPROCESS a pprocDone of 0 means downsampled
    // chroma and a value of 1 does not; in REPROCESS the answer is false for either value. A tag
    // that is not found counts as 0.
    const bool downsampledByHal = state != KYV_SM_STATE_REPROCESS && pprocDone == 0;
    KYV_LOGD("%s: state=%d pproc_done=%u isChromaDownsampledByHal=%d", __func__, static_cast<int32_t>(state),
             static_cast<unsigned>(pprocDone), downsampledByHal ? 1 : 0);
    full->setChromaDownsampled(downsampledByHal);
}

// The second round, allowed only in the REPROCESS state. It first puts the returned frames into
// the candidates and then sends these through processCandidateFrames like newly collected ones. If
// the first step fails, the reprocess filters are not cleared here and no output is made.
int32_t KyvStateMachineBase::processReprocessFrames() {
    KYV_LOGD("%s: Process Reprocess Frames for SM: %s", __func__, mName.c_str());
    {
        std::lock_guard<std::mutex> lock(mStateMutex);
        if (mState != KYV_SM_STATE_REPROCESS) {
            KYV_LOGW("%s: Wrong State : %d", __func__, static_cast<int32_t>(mState));
            KYV_LOGD("%s: X SM: %s status=%d", __func__, mName.c_str(), KYV_FAILED);
            return KYV_FAILED;
        }
    }
    const int32_t status = processReprocessFilters();
    if (status != KYV_OK) {
        KYV_LOGD("%s: X SM: %s status=%d", __func__, mName.c_str(), status);
        return status;
    }
    setReprocessed(true);
    // Must come before processCandidateFrames, which looks at the number of reprocess filters:
    // with filters still present it would send the frames to reprocessing again instead of to the
    // output or the algorithms.
    clearReprocessFilters();
    processCandidateFrames();
    KYV_LOGD("%s: X SM: %s status=%d", __func__, mName.c_str(), KYV_OK);
    return KYV_OK;
}

// Puts each returned frame, with its request and result metadata, into the candidates of the same
// timestamp. The candidates gave up their full frames in configReprocessFrames but stayed in the
// list, so their timestamps still identify them. KYV_OK says that there were filters to go
// through, not that every frame found its candidate.
int32_t KyvStateMachineBase::processReprocessFilters() {
    // The list is held as a local copy, so the walk is not disturbed if the machine's own list
    // changes meanwhile.
    const std::vector<std::shared_ptr<KyvReprocessFilterBase>> filters = getReprocessFilters();
    if (filters.empty()) {
        KYV_LOGE("%s: invalid low light fusion reprocess filter request count: %zu", __func__, filters.size());
        return KYV_OBJECT_MISSING;
    }
    const std::vector<sp<KyvFrameData_t>>& candidates = getCandidateFrames();
    for (const auto& filter : filters) {
        if (!filter) continue;
        for (const auto& request : filter->getRequests()) {
            if (!request) continue;
            for (const Kyv_reprocess_request_frameSet_t& set : request->getFrameSet()) {
                // A set counts only as a whole. Taking a partial one would leave a candidate with
                // new pixels beside old metadata, or the reverse.
                if (set.fullFrame == nullptr || !set.requestMetadata || !set.resultMetadata) continue;
                const int64_t timestamp = set.fullFrame->getTimestamp();
                const std::string cameraId = set.fullFrame->getCameraId();
                for (const auto& candidate : candidates) {
                    // Either timestamp may match, since the two streams of one candidate can
                    // differ in time. With mTimestamp 100 and mAltTimestamp 103, a returned frame
                    // of 103 lands in this candidate, under the camera ID the frame itself names.
                    // The loop goes on after a match, so several candidates with the same
                    // timestamp are all updated.
                    if (candidate == nullptr ||
                        (candidate->mTimestamp.load() != timestamp && candidate->mAltTimestamp.load() != timestamp)) {
                        continue;
                    }
                    KYV_LOGD("%s: [%s] updating candidate frame ts=%" PRId64, __func__, cameraId.c_str(), timestamp);
                    candidate->mFullFrames.set(cameraId, set.fullFrame);
                    candidate->mCaptureRequests.set(cameraId, set.requestMetadata);
                    candidate->mCaptureResults.set(cameraId, set.resultMetadata);
                }
            }
        }
    }
    return KYV_OK;
}

void KyvStateMachineBase::prepareReprocessFilters() {
    KYV_LOGD("%s: [%s] no reprocess filters", __func__, mName.c_str());
}

// This version only logs. configReprocessFrames calls it with the number of frames copied for the
// camera and their timestamps.
void KyvStateMachineBase::updateReprocessFilters(std::string cameraId, int32_t count,
                                                 const std::list<int64_t>& /*timestamps*/) {
    KYV_LOGD("%s: [%s] %d frames sent for %s", __func__, mName.c_str(), count, cameraId.c_str());
}

// Sets or clears the mark on the full frames of all cameras, not just the key stream, and passes
// the instance number along with it. The walk uses a copy of the map, so entries added or removed
// meanwhile do not upset the iteration.
void KyvStateMachineBase::dirtyCandidates(const std::vector<sp<KyvFrameData_t>>& frames, bool dirty) {
    const int32_t instance = mInstanceIdentifier->getInstance();
    for (const auto& frame : frames) {
        if (frame == nullptr) continue;
        for (const auto& entry : frame->mFullFrames.copy()) {
            if (entry.second != nullptr) entry.second->setDirty(dirty, instance);
        }
    }
}

// Only the full frame references go; the candidates themselves remain in the list, which lets
// processReprocessFilters find them again later.
void KyvStateMachineBase::flushCandidateFrameData() {
    for (const auto& candidate : getCandidateFrames()) {
        if (candidate != nullptr) candidate->releaseFullFrameRefs();
    }
}

// Null covers three cases the caller cannot tell apart: no frame, no configuration, or no full
// frame for the key stream.
sp<KyvPixelFrameData> KyvStateMachineBase::getKeyStreamPixelFrameData(const sp<KyvFrameData_t>& frame) {
    if (frame == nullptr) return nullptr;
    const std::shared_ptr<KyvConfig> config = getKyvConfiguration();
    return config ? frame->getFullFrame(config->getKeyStream()) : nullptr;
}

sp<KyvPixelFrameData> KyvStateMachineBase::getAltStreamPixelFrameData(const sp<KyvFrameData_t>& frame) {
    if (frame == nullptr) return nullptr;
    const std::shared_ptr<KyvConfig> config = getKyvConfiguration();
    return config ? frame->getFullFrame(config->getAlternateStream()) : nullptr;
}

// Dumps the key stream and, on a dual capable configuration, the alternate stream under a second
// name. Nothing happens unless debugging is enabled and the mask is set in debug mask 0.
void KyvStateMachineBase::DEBUG_dumpYUVs(uint32_t mask, const char* stem,
                                         const std::vector<sp<KyvFrameData_t>>& frames) {
    const std::shared_ptr<Kyv_DebugParams_config_t> debug = getDebugParams();
    if (!debug || !debug->isEnabled()) return;
    const uint32_t mode = static_cast<uint32_t>(debug->getDebugParamMask(0));
    // Every bit of the mask has to be set, not just one: a mask of 6 is not met by a mode of 2.
    if ((mode & mask) != mask) return;
    const std::shared_ptr<KyvConfig> config = getKyvConfiguration();
    if (!config) return;
    const int32_t jobId = mInstanceIdentifier->getJobId();
    std::vector<sp<KyvPixelFrameData>> key;
    for (const auto& frame : frames) {
        // A frame without this stream still adds an entry, a null one, so that the key and
        // alternate lists keep the same length and order.
        if (frame != nullptr) key.push_back(frame->getFullFrame(config->getKeyStream()));
    }
    dumpFrames(mode, dumpStem(stem, jobId), key);
    if (!config->isDualCapable()) return;
    std::vector<sp<KyvPixelFrameData>> alt;
    for (const auto& frame : frames) {
        if (frame != nullptr) alt.push_back(frame->getFullFrame(config->getAlternateStream()));
    }
    dumpFrames(mode, boundedStem(dumpStem(stem, jobId) + "_Alt"), alt);
}

// Same gate as the overload for frame records, but the caller has already chosen the pixel frames,
// so there is no second stream to look up.
void KyvStateMachineBase::DEBUG_dumpYUVs(uint32_t mask, const char* stem,
                                         const std::vector<sp<KyvPixelFrameData>>& frames) {
    const std::shared_ptr<Kyv_DebugParams_config_t> debug = getDebugParams();
    if (!debug || !debug->isEnabled()) return;
    const uint32_t mode = static_cast<uint32_t>(debug->getDebugParamMask(0));
    if ((mode & mask) != mask) return;
    dumpFrames(mode, dumpStem(stem, mInstanceIdentifier->getJobId()), frames);
}

// Unwraps the records and passes them on to the pixel frame overload, which applies the gate. Null
// records stay in the list as null entries, so positions are kept.
void KyvStateMachineBase::DEBUG_dumpYUVs(uint32_t mask, const char* stem,
                                         const std::vector<sp<KyvReprocessFrameData>>& frames) {
    std::vector<sp<KyvPixelFrameData>> pixels;
    pixels.reserve(frames.size());
    for (const auto& frame : frames) pixels.push_back(frame != nullptr ? frame->getFrame() : nullptr);
    DEBUG_dumpYUVs(mask, stem, pixels);
}

void KyvStateMachineCore::DEBUG_printPixelFrameData(const std::vector<sp<KyvReprocessFrameData>>& frames) {
    for (const auto& frame : frames) {
        const sp<KyvPixelFrameData> pixels = frame != nullptr ? frame->getFrame() : nullptr;
        if (pixels != nullptr) pixels->DEBUG_logInfo(false);
    }
}

void KyvStateMachineBase::DEBUG_outputFrames() {
    std::vector<std::string> cameraIds;
    {
        // Only the camera IDs are gathered under mOutputLock. The lock is released before the
        // frames are fetched and printed, because std::mutex is not recursive and a callee taking
        // the same lock would deadlock.
        std::lock_guard<std::mutex> lock(mOutputLock);
        for (const auto& entry : mOutputBuffers) cameraIds.push_back(entry.first);
    }
    for (const auto& cameraId : cameraIds) DEBUG_outputFrames(cameraId);
}

void KyvStateMachineBase::DEBUG_outputFrames(const std::string& cameraId) {
    KYV_LOGD("%s: [%s] output frames", __func__, cameraId.c_str());
    DEBUG_printPixelFrameData(getOutputFrames(cameraId));
}

}  // namespace kyv
