// PostProc: the frame stages (inputs from files or the buffer pool, buffer-pool outputs) and the client outputs (NV12, JPEG, metadata files).
#include "PostProc.h"

#include <string>

#include "AlgorithmBase.h"
#include "JobBlock.h"
#include "KyvConfinedDir.h"
#include "KyvDebugGlobals.h"
#include "KyvProfiler.h"
#include "KyvStatus.h"
#include "KyvUtils.h"
#include "KyvVendorData.h"
#include "KyvVendorDataReader.h"
#include "PostProcEngine.h"
#include "PostProcStatus.h"
#include "PostProcThread.h"

// Turns a job's input and output descriptions into frames, then turns finished frames into what
// the client receives. Frames are shared through two maps on the job keyed by ioSequence, mFrames
// for imager 0 and mAuxFrames for the other imagers: file reads and buffer-pool outputs add to
// them, and buffer-pool inputs and client outputs look frames up there. A frame must therefore be
// in its map before a later stage or finalizeClientOutput asks for it. Client results collect in
// the job's mClient maps, and metadata files are read and rewritten through the engine's file
// root.
#define LOG_TAG "PostProc"
#include "KyvLog.h"

namespace kyv {

namespace {

// The log word is loaded anew on each call, so gated lines can start or stop in the middle of a
// job.
bool gated() {
    return (gKyvLogDD.load() & KYV_PP_LOG_MASK) != 0;
}

// Frame types of frames read from files and of buffer-pool outputs.
constexpr int32_t kInputFrameType = 7;
constexpr int32_t kOutputFrameType = 2;
// Bounds both the frame sides in checkGeometry and the thumbnail sides in
// finalizeClientJpegOutputs.
constexpr int32_t kMaxSide = 16384;
constexpr float kThumbnailRetryFactor = 0.8f;

// Luma takes stride times height, and the interleaved chroma takes stride times half the height,
// rounded up. Stride 640 and height 481 give 307840 + 640 * 241 = 462080 bytes. The products are
// 64-bit, but height + 1 is plain int, so callers test height against kMaxSide before they come
// here.
int64_t nv12Bytes(const Kyv_buffer2DParams_t& params) {
    return int64_t{params.stride} * params.height + int64_t{params.stride} * ((params.height + 1) / 2);
}

// Counts a frame of params against the job's bounds: false, after the line
// naming the stage, when the job has made as many frames or bytes as it may.
bool takeFrame(const char* caller, JobBlock& job, const Kyv_buffer2DParams_t& params) {
    // Both callers ask before they allocate, so a refused frame costs no memory.
    const int64_t bytes = nv12Bytes(params);
    if (job.takeFrame(bytes)) return true;
    KYV_LOGE("%s: job frames past their bound: %d frames of %lld bytes made, %lld more asked (at most %d, %lld bytes)",
             caller, job.mFramesMade, static_cast<long long>(job.mFrameBytes), static_cast<long long>(bytes),
             JobBlock::kMaxFrames, static_cast<long long>(JobBlock::kMaxFrameBytes));
    return false;
}

// Folds a missing thread and a missing engine into one null, so callers need a single test.
const PostProcEngine* engineOf(PostProcThread* thread) {
    return thread != nullptr ? thread->getEngine() : nullptr;
}

// The union of what a metadata file holds already (rendering of kind) and
// the engine's own vendor data; false when the file's bytes are not a
// rendering of that kind.
bool mergeStored(int kind, const std::string& stored, const std::shared_ptr<KyvVendorData>& own,
                 std::vector<uint8_t>& out) {
    // The stored tags go into a fresh object, so the engine's own vendor data is only read and can
    // be merged again for the next kind.
    KyvVendorData merged;
    const auto* bytes = reinterpret_cast<const uint8_t*>(stored.data());
    if (KyvVendorDataReader::addRendering(bytes, stored.size(), kind, merged) != 0) return false;
    // The engine's tags come last: of two tags with one id they win.
    merged.add(own);
    // out is assigned only after the stored bytes have parsed; on false it keeps what the caller
    // had in it.
    out = merged.renderInto(kind);
    return true;
}

}  // namespace

// Validates the NV12 description and translates it into buffer parameters. params is already
// filled when the geometry is then found unusable, so it counts only together with KYV_OK.
int32_t PostProc::checkGeometry(const std::shared_ptr<FormatInfo_u>& format, Kyv_buffer2DParams_t& params) {
    if (format == nullptr || format->type != KYV_JOB_FORMAT_NV12 || format->nv12 == nullptr) {
        KYV_LOGE("%s: NV12 geometry missing", __func__);
        return KYV_PP_UNSUPPORTED;
    }
    const FormatNV12& nv12 = *format->nv12;
    // The frame type stays 0 here; readInputFile and getOutputFramesFromMap each set their own
    // before they create a frame.
    params = Kyv_buffer2DParams_t{0, KYV_COLOR_SPACE_NV12, nv12.w, nv12.h, nv12.lStride};
    // NV12 chroma pairs need a stride of the width rounded up to even.
    const bool usable = nv12.w > 0 && nv12.h > 0 && nv12.w <= kMaxSide && nv12.h <= kMaxSide &&
                        nv12.lStride >= ((nv12.w + 1) & ~1) && nv12Bytes(params) <= kMaxFrameBytes;
    // The stride test rounds the width up to even: width 641 needs at least (641 + 1) & ~1 = 642,
    // while width 640 needs 640. The byte bound is tested last, once the sides are known to be in
    // range.
    if (!usable) {
        KYV_LOGE("%s: unusable NV12 geometry %s", __func__, nv12.toString().c_str());
        return KYV_PP_UNSUPPORTED;
    }
    return KYV_OK;
}

// Gives an empty string when there is no thread or no engine to ask.
std::string PostProc::getFileRoot() const {
    const PostProcEngine* engine = engineOf(mThread);
    return engine != nullptr ? engine->getFileRoot().getRoot() : std::string();
}

// Opens the file, creates a frame and fills its two planes. out is set only after both planes are
// read, so on any failure the caller's pointer stays as it was.
int32_t PostProc::readInputFile(const char* caller, const SourceFile& file, const Kyv_buffer2DParams_t& params,
                                sp<KyvPixelFrameData>& out) {
    const PostProcEngine* engine = engineOf(mThread);
    if (engine == nullptr) {
        KYV_LOGE("%s: missing engine", caller);
        return KYV_OBJECT_MISSING;
    }
    // The path as directory (with its "/") and file name, for the lines below.
    const size_t slash = file.path.rfind('/');
    // For example "in/a.yuv" splits into "in/" and "a.yuv", and a bare "a.yuv" gets the directory
    // "./". The open below uses file.path itself, not these two parts.
    const std::string directory = slash == std::string::npos ? std::string("./") : file.path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? file.path : file.path.substr(slash + 1);
    if (gated()) {
        KYV_LOGD("%s: reading input frame ioSequence=%d from path=\"%s\" file=\"%s\"", caller, file.ioSequence,
                 directory.c_str(), name.c_str());
    }
    const std::string clock = "reading:" + directory + name;
    KyvProfiler profiler;
    profiler.startClock(clock.c_str());
    KyvConfinedDir::File input;
    // The open comes before the frame is created, so a refused or missing file costs no pixel
    // memory. It is also told how many bytes the geometry calls for.
    const KyvConfinedDir::Rule_e rule = engine->getFileRoot().openForRead(file.path, input, nv12Bytes(params));
    if (rule != KyvConfinedDir::KYV_PATH_OK) {
        // This relies on the order of the Rule_e values: those below KYV_PATH_OPEN_FAILED are
        // refusals of the path and logged as errors, the rest are failures to open or read. Both
        // return the same status.
        if (rule < KyvConfinedDir::KYV_PATH_OPEN_FAILED) {
            // A path outside the file root, or none named yet.
            KYV_LOGE("%s: refused input path=\"%s\": %s", caller, file.path.c_str(), KyvConfinedDir::ruleText(rule));
        } else {
            KYV_LOGD("%s: failure reading path=\"%s\" file=\"%s\"", caller, directory.c_str(), name.c_str());
        }
        return KYV_OBJECT_MISSING;
    }
    // params is shared by all files of one input, so the frame type goes into a copy.
    Kyv_buffer2DParams_t frameParams = params;
    frameParams.frameType = kInputFrameType;
    sp<KyvPixelFrameData> frame = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_OUTPUT, frameParams);
    // A frame that cannot be made is a file that cannot be read into one.
    if (frame == nullptr || frame->getLumaBuffer() == nullptr || frame->getChromaBuffer() == nullptr) {
        KYV_LOGD("%s: failure reading path=\"%s\" file=\"%s\"", caller, directory.c_str(), name.c_str());
        return KYV_OBJECT_MISSING;
    }
    // The file holds the two planes back to back: luma from offset 0, chroma from offset
    // lumaBytes. The sizes come from the same parameters the frame was created with, so each read
    // matches its buffer.
    const size_t lumaBytes = KyvPixelFrameData::getLumaSize(frameParams);
    const size_t chromaBytes = KyvPixelFrameData::getChromaSize(frameParams);
    if (!input.readAt(0, frame->getLumaBuffer()->getData(), lumaBytes) ||
        !input.readAt(static_cast<int64_t>(lumaBytes), frame->getChromaBuffer()->getData(), chromaBytes)) {
        KYV_LOGD("%s: failure reading path=\"%s\" file=\"%s\"", caller, directory.c_str(), name.c_str());
        return KYV_OBJECT_MISSING;
    }
    profiler.stopClock(clock.c_str());
    if (gated()) profiler.logStopWatch();
    out = std::move(frame);
    return KYV_OK;
}

// Sorts the inputs by imager: index 0 fills primary from mFrames, any other index fills aux from
// mAuxFrames. The same ioSequence can thus stand for different frames in the two maps.
int32_t PostProc::getInputFrames(const sp<JobBlock>& job, std::vector<std::shared_ptr<AlgorithmInput>> inputs,
                                 std::vector<sp<KyvPixelFrameData>>& primary, std::vector<sp<KyvPixelFrameData>>& aux) {
    if (gated()) KYV_LOGD("%s: inputs rep for processing #: %zu", __func__, inputs.size());
    if (job == nullptr) return KYV_OBJECT_MISSING;
    int32_t status = KYV_OK;
    for (const auto& input : inputs) {
        if (input == nullptr) continue;
        const bool isPrimary = input->imagerIndex == 0;
        const int32_t result = getInputFramesFromMap(*job, input, isPrimary ? primary : aux,
                                                     isPrimary ? job->mFrames : job->mAuxFrames);
        // A failing input does not stop the others, and the last failure is the one returned:
        // results 11, 0, 12 give 12. finalizeClientOutput does the opposite and keeps the first.
        if (result != KYV_OK) status = result;
    }
    if (gated()) KYV_LOGD("%s: inputs found (primary#: %zu, aux#: %zu)", __func__, primary.size(), aux.size());
    return status;
}

// Appends the input's frames in the order of sourceInfo. Buffer-pool entries must already be in
// frameMap, put there by an earlier read or output; file entries are read now and added to it. On
// a failure frames may hold only part of the list, so the status has to be checked before the
// frames are paired with their entries.
int32_t PostProc::getInputFramesFromMap(JobBlock& job, const std::shared_ptr<AlgorithmInput>& input,
                                        std::vector<sp<KyvPixelFrameData>>& frames, PostProcFrameMap& frameMap) {
    int32_t status = KYV_OK;
    if (input->source == KYV_JOB_SOURCE_BUFFER_POOL) {
        for (const auto& entry : input->sourceInfo) {
            // A null entry is looked up as -1, so it normally ends as a missing frame rather than
            // being passed over.
            const int32_t ioSequence = entry != nullptr ? entry->ioSequence() : -1;
            auto found = frameMap.find(ioSequence);
            if (found == frameMap.end()) {
                KYV_LOGW("%s: warning: buffer-pool frame unexpectedly not found", __func__);
                // The search goes on after a miss, so every absent frame gets its warning and the
                // frames that do exist are still collected.
                status = KYV_PP_BUFFER_POOL_MISSING;
                continue;
            }
            if (gated()) KYV_LOGD("%s: retrieved buffer-pool frame ioSequence=%d", __func__, ioSequence);
            frames.push_back(found->second);
        }
        return status;
    }
    if (input->source != KYV_JOB_SOURCE_FILE) {
        KYV_LOGE("%s: unknown source frame source %d", __func__, input->source);
        return KYV_PP_UNSUPPORTED;
    }
    Kyv_buffer2DParams_t params;
    // One geometry serves all files of the input and is checked before the first of them is
    // opened.
    status = checkGeometry(input->formatInfo, params);
    if (status != KYV_OK) return status;
    for (const auto& entry : input->sourceInfo) {
        // Unlike in the buffer-pool branch, an entry without a file is skipped and leaves the
        // status alone.
        if (entry == nullptr || entry->file == nullptr) continue;
        const SourceFile& file = *entry->file;
        auto found = frameMap.find(file.ioSequence);
        if (found != frameMap.end()) {
            KYV_LOGW("%s: warning: uncached file unexpectedly found", __func__);
            // The frame already held under this number is used and the file is not read again, but
            // the input still reports KYV_PP_OUTPUT_FAILED.
            frames.push_back(found->second);
            status = KYV_PP_OUTPUT_FAILED;
            continue;
        }
        if (gated()) {
            KYV_LOGD("%s: prepare read input frame id=%d from path=\"%s\"", __func__, file.ioSequence,
                     file.path.c_str());
        }
        // Unlike a number found twice, a passed bound or a failed read ends the input at once.
        // Frames read before it stay in both frames and frameMap.
        if (!takeFrame(__func__, job, params)) return KYV_PP_UNSUPPORTED;
        sp<KyvPixelFrameData> frame;
        const int32_t result = readInputFile(__func__, file, params, frame);
        if (result != KYV_OK) return result;
        // The frame enters the map only after a complete read. From then on a later stage can name
        // this ioSequence as a buffer-pool input.
        frameMap.emplace(file.ioSequence, frame);
        frames.push_back(frame);
    }
    return status;
}

// Creates the frames the algorithm is to write into, with the same split by imager and the same
// last-failure rule as getInputFrames.
int32_t PostProc::getOutputFrames(const sp<JobBlock>& job, std::vector<std::shared_ptr<AlgorithmOutput>> outputs,
                                  std::vector<sp<KyvPixelFrameData>>& primary,
                                  std::vector<sp<KyvPixelFrameData>>& aux) {
    if (gated()) {
        KYV_LOGD("%s: E", __func__);
        KYV_LOGD("%s: outputs rep for processing #: %zu", __func__, outputs.size());
    }
    if (job == nullptr) return KYV_OBJECT_MISSING;
    int32_t status = KYV_OK;
    for (const auto& output : outputs) {
        if (output == nullptr) continue;
        const bool isPrimary = output->imagerIndex == 0;
        const int32_t result = getOutputFramesFromMap(*job, output, isPrimary ? primary : aux,
                                                      isPrimary ? job->mFrames : job->mAuxFrames);
        if (result != KYV_OK) status = result;
    }
    if (gated()) KYV_LOGD("%s: outputs found (primary#: %zu, aux#: %zu)", __func__, primary.size(), aux.size());
    return status;
}

// Only buffer-pool targets get new frames. A client output names a frame that is already in the
// map, and finalizeClientOutput deals with it once the frame is finished.
int32_t PostProc::getOutputFramesFromMap(JobBlock& job, const std::shared_ptr<AlgorithmOutput>& output,
                                         std::vector<sp<KyvPixelFrameData>>& frames, PostProcFrameMap& frameMap) {
    if (output->target == KYV_JOB_TARGET_CLIENT) {
        if (gated()) KYV_LOGD("%s: skip client output", __func__);
        return KYV_OK;
    }
    if (output->target != KYV_JOB_TARGET_BUFFER_POOL) {
        KYV_LOGE("%s: unknown output frame target %d", __func__, output->target);
        return KYV_PP_UNSUPPORTED;
    }
    if (gated()) KYV_LOGD("%s: found buffer-pool output", __func__);
    Kyv_buffer2DParams_t params;
    int32_t status = checkGeometry(output->formatInfo, params);
    if (status != KYV_OK) return status;
    // This has to follow checkGeometry, which overwrites params as a whole.
    params.frameType = kOutputFrameType;
    for (const auto& entry : output->targetInfo) {
        // A null entry is filed under -1. A second one in the same map then finds the first one's
        // frame and ends in the branch below.
        const int32_t ioSequence = entry != nullptr ? entry->ioSequence() : -1;
        auto found = frameMap.find(ioSequence);
        if (found != frameMap.end()) {
            KYV_LOGW("%s: warning: bufferpool frame %d unexpectedly found", __func__, ioSequence);
            // The existing frame is handed out again so that frames keeps one element for each
            // entry, while the status tells the caller about the clash.
            frames.push_back(found->second);
            status = KYV_PP_OUTPUT_FAILED;
            continue;
        }
        if (gated()) KYV_LOGD("%s: allocating output frame for buffer-pool", __func__);
        if (!takeFrame(__func__, job, params)) return KYV_PP_UNSUPPORTED;
        sp<KyvPixelFrameData> frame = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_SCRATCH, params);
        if (frame == nullptr) {
            KYV_LOGE("%s: no memory for output %d", __func__, ioSequence);
            return KYV_NO_MEMORY;
        }
        // The map and the vector share one frame: what the algorithm writes through frames is what
        // later stages and the client outputs find in the map.
        frameMap.emplace(ioSequence, frame);
        frames.push_back(frame);
    }
    return status;
}

// Runs after the algorithms and publishes the frames meant for the client. Each entry of
// targetInfo is handled by itself, so one failed JPEG does not keep the other outputs from being
// delivered.
int32_t PostProc::finalizeClientOutput(const sp<JobBlock>& job, std::vector<std::shared_ptr<AlgorithmOutput>> outputs) {
    if (gated()) {
        KYV_LOGD("%s: E", __func__);
        KYV_LOGD("%s: traverse output representation: count#=%zu", __func__, outputs.size());
    }
    if (job == nullptr) return KYV_OBJECT_MISSING;
    // The first failure stays: a later good output does not hide it.
    int32_t status = KYV_OK;
    for (const auto& output : outputs) {
        if (output == nullptr) continue;
        if (gated()) KYV_LOGD("%s: reviewing: %s", __func__, output->toString().c_str());
        if (output->target != KYV_JOB_TARGET_CLIENT) {
            if (gated()) KYV_LOGD("%s: skipping... non-client", __func__);
            continue;
        }
        if (output->format == KYV_JOB_FORMAT_JPEG) {
            if (gated()) KYV_LOGD("%s: finalizing JPEG frames", __func__);
            for (const auto& entry : output->targetInfo) {
                const int32_t ioSequence = entry != nullptr ? entry->ioSequence() : -1;
                if (gated()) KYV_LOGD("%s: detecting client output JPEG ioSequence=%d", __func__, ioSequence);
                const int32_t result = finalizeClientJpegOutputs(job, ioSequence, output);
                if (status == KYV_OK) status = result;
            }
        } else if (output->format == KYV_JOB_FORMAT_NV12) {
            if (gated()) KYV_LOGD("%s: finalizing NV12 frames", __func__);
            for (const auto& entry : output->targetInfo) {
                const int32_t ioSequence = entry != nullptr ? entry->ioSequence() : -1;
                if (gated()) KYV_LOGD("%s: detecting client output NV12 frame ioSequence=%d", __func__, ioSequence);
                // The result is not merged into status because this method returns KYV_OK on both
                // of its paths, also when the frame is absent.
                finalizeClientImageOutputs(job, ioSequence, output);
            }
        } else {
            KYV_LOGE("%s: warning: unsupported output format %d", __func__, output->format);
            if (status == KYV_OK) status = KYV_PP_UNSUPPORTED;
        }
    }
    if (gated()) KYV_LOGD("%s: X", __func__);
    return status;
}

// Describes a frame as a JSON object. Frame 5 of 640x480 with stride 640 from algorithms 1 and 3
// gives id 5, algorithms [1,3], width 640, height 480, stride 640. All values are integers, so
// nothing needs escaping. job and frame must not be null.
std::string PostProc::outputInfo(const sp<JobBlock>& job, int32_t ioSequence, const sp<KyvPixelFrameData>& frame) {
    frame->checkAndMapBuffers();
    std::string ids;
    for (int32_t id : job->mAlgorithms) {
        if (!ids.empty()) ids += ",";
        ids += std::to_string(id);
    }
    return "{\"id\":" + std::to_string(ioSequence) + ",\"algorithms\":[" + ids +
           "],\"width\":" + std::to_string(frame->getWidth()) + ",\"height\":" + std::to_string(frame->getHeight()) +
           ",\"stride\":" + std::to_string(frame->getStride()) + "}";
}

// Publishes a frame by sharing its pointer, so no pixels are copied. The frame and its description
// go under the same ioSequence, and since emplace never replaces, the first one published for a
// number stays.
int32_t PostProc::finalizeClientImageOutputs(const sp<JobBlock>& job, int32_t ioSequence,
                                             const std::shared_ptr<AlgorithmOutput>& output) {
    const bool isPrimary = output->imagerIndex == 0;
    const PostProcFrameMap& frames = isPrimary ? job->mFrames : job->mAuxFrames;
    auto found = frames.find(ioSequence);
    // A number with no frame in the map is passed over and does not count as a failure.
    if (found == frames.end()) return KYV_OK;
    if (gated()) KYV_LOGD("%s: insert image frame id=%d", __func__, ioSequence);
    (isPrimary ? job->mClientFrames : job->mClientAuxFrames).emplace(ioSequence, found->second);
    (isPrimary ? job->mClientFramesInfo : job->mClientAuxFramesInfo)
            .emplace(ioSequence, outputInfo(job, ioSequence, found->second));
    return KYV_OK;
}

// Encodes the frame and a reduced copy, prepares the metadata files and publishes them together.
// The collection is inserted only at the end, so a failure of either encoding leaves the client
// without any JPEG for this number.
int32_t PostProc::finalizeClientJpegOutputs(const sp<JobBlock>& job, int32_t ioSequence,
                                            const std::shared_ptr<AlgorithmOutput>& output) {
    const PostProcFrameMap& frames = output->imagerIndex == 0 ? job->mFrames : job->mAuxFrames;
    auto found = frames.find(ioSequence);
    if (found == frames.end()) return KYV_OK;
    const sp<KyvPixelFrameData>& frame = found->second;
    if (gated()) KYV_LOGD("%s: build JPEG collection id=%d", __func__, ioSequence);
    const bool hasSettings = output->formatInfo != nullptr && output->formatInfo->jpeg != nullptr;
    // A copy, because finalizeMetadataForJpeg may fill in file ids and paths; the output's own
    // description stays unchanged. Without JPEG settings the defaults of FormatJpeg apply.
    FormatJpeg settings = hasSettings ? *output->formatInfo->jpeg : FormatJpeg();

    sp<KyvAdvBuffer> jpeg;
    int32_t jpegSize = 0;
    if (!KyvUtils::jpegEncodeToBuffer(frame, settings.quality, settings.tsNs, jpeg, jpegSize, false) ||
        jpeg == nullptr) {
        KYV_LOGE("%s: jpeg generation failed, skip", __func__);
        return KYV_PP_OUTPUT_FAILED;
    }
    if (gated()) KYV_LOGD("%s: JPEG buffer size=%zu, written size=%d", __func__, jpeg->getSize(), jpegSize);
    // The scaler enlarges as it reduces; a thumbnail beyond the sides and
    // bytes any frame of a job may have is refused before a buffer of that
    // size is asked for (a side below 1 the scaler refuses itself).
    const Kyv_buffer2DParams_t thumbParams{0, KYV_COLOR_SPACE_NV12, settings.thumbWidth, settings.thumbHeight,
                                           settings.thumbWidth};
    // The side tests stand first so that nv12Bytes works only on a height within range. The
    // thumbnail's width also serves as its stride.
    const bool bounded = settings.thumbWidth <= kMaxSide && settings.thumbHeight <= kMaxSide &&
                         nv12Bytes(thumbParams) <= kMaxFrameBytes;
    if (!bounded) {
        KYV_LOGE("%s: thumbnail %dx%d beyond the frame bound", __func__, settings.thumbWidth, settings.thumbHeight);
    }
    const sp<KyvPixelFrameData> thumbnail =
            bounded ? KyvUtils::scalerHQ420(frame, settings.thumbWidth, settings.thumbHeight, settings.thumbWidth)
                    : nullptr;
    // A thumbnail beyond the bound and a failed scaling both arrive here as null and share one
    // status.
    if (thumbnail == nullptr) {
        KYV_LOGE("%s: thumbnail downsample failed, skip", __func__);
        return KYV_PP_OUTPUT_FAILED;
    }
    sp<KyvAdvBuffer> thumb;
    int32_t thumbSize = 0;
    if (!KyvUtils::jpegEncodeToBuffer(thumbnail, settings.quality, settings.tsNs, thumb, thumbSize, false) ||
        thumb == nullptr) {
        KYV_LOGE("%s: jpeg thumbnail generation failed, skip", __func__);
        return KYV_PP_OUTPUT_FAILED;
    }
    // A thumbnail of exactly kMaxThumbnailBytes is already too large.
    if (thumbSize >= kMaxThumbnailBytes) {
        KYV_LOGW("%s: jpeg thumbnail too large: %d, retry", __func__, thumbSize);
        // Lets go of the first encoding before a second buffer is made.
        thumb.clear();
        // The cast drops the fraction: quality 90 becomes 72, and 81 becomes 64 from 64.8.
        const int32_t retryQuality = static_cast<int32_t>(static_cast<float>(settings.quality) * kThumbnailRetryFactor);
        // There is one retry, from the same scaled pixels. If its result is still too large the
        // whole output fails, the full-size JPEG included.
        if (!KyvUtils::jpegEncodeToBuffer(thumbnail, retryQuality, settings.tsNs, thumb, thumbSize, false) ||
            thumb == nullptr || thumbSize >= kMaxThumbnailBytes) {
            KYV_LOGE("%s: jpeg thumbnail 2nd generation failed, skip", __func__);
            return KYV_PP_OUTPUT_FAILED;
        }
    }
    if (gated()) KYV_LOGD("%s: JPEG thumbnail buffer size=%zu, written size=%d", __func__, thumb->getSize(), thumbSize);

    // These calls come before the collection is filled because they may set the id and path that
    // it copies. Their results are not looked at: the JPEG is delivered even when its metadata
    // cannot be written.
    finalizeMetadataForJpeg("exif", settings.exif, job->mJobId.jobNum);
    finalizeMetadataForJpeg("makernote", settings.makernote, job->mJobId.jobNum);
    finalizeMetadataForJpeg("app6", settings.app6, job->mJobId.jobNum);

    auto collection = std::make_shared<JpegCollection_t>();
    collection->jpeg = jpeg;
    collection->jpegThumbnail = thumb;
    collection->exif = settings.exif;
    collection->makernote = settings.makernote;
    collection->app6 = settings.app6;
    if (gated()) KYV_LOGD("%s: inserting JPEG collection: %s", __func__, collection->toString().c_str());
    // Both imagers share this map, and emplace keeps the first collection inserted for an
    // ioSequence.
    job->mClientJpegs.emplace(ioSequence, collection);
    job->mClientJpegsInfo.emplace(ioSequence, outputInfo(job, ioSequence, frame));
    return KYV_OK;
}

// Adds the engine's vendor data of one kind to the metadata file that goes with a JPEG. file is
// both input and output: without an id it gets one from the client. Only an unknown kind returns
// an error; the other obstacles are passed over or logged, and the result is KYV_OK.
int32_t PostProc::finalizeMetadataForJpeg(const std::string& kind, IOFile& file, int64_t jobNum) {
    if (mVendorData == nullptr) return KYV_OK;
    int tag = 0;
    if (kind == "makernote") {
        tag = KyvVendorData::KYV_VENDOR_DATA_MAKERNOTE;
    } else if (kind == "exif") {
        tag = KyvVendorData::KYV_VENDOR_DATA_EXIF;
    } else if (kind == "app6") {
        tag = KyvVendorData::KYV_VENDOR_DATA_APP6;
    } else {
        KYV_LOGE("%s: Unable to identify type of metadata", __func__);
        return KYV_PP_UNSUPPORTED;
    }
    const size_t size = mVendorData->getBlobSize(tag);
    // With nothing to write for this kind no placeholder is requested, and file stays as it came.
    if (size == 0) return KYV_OK;
    PostProcEngine* engine = mThread != nullptr ? mThread->getEngine() : nullptr;
    if (engine == nullptr) return KYV_OK;
    // Id 0 stands for a file not yet assigned; any other id means the capture named one, and its
    // path is used as given.
    if (file.id == 0) {
        // The client is copied under its mutex; without one the kind is skipped.
        const std::shared_ptr<PostProcClientIntf> client = engine->getClient();
        if (client == nullptr) {
            KYV_LOGW("%s: no client for a %s file, skipped", __func__, kind.c_str());
            return KYV_OK;
        }
        // The shared pointer keeps the client alive during this call, even if the engine is given
        // another one meanwhile.
        const PostProcPlaceholder_t placeholder =
                client->requestPlaceholderFile("pp-jpegmeta", kind, 0, static_cast<uint32_t>(size), 0, 0, 0, jobNum);
        file.id = placeholder.id;
        file.path = placeholder.path;
    }
    // The file may hold the capture's own metadata already: the engine's is added to it.
    const KyvConfinedDir& root = engine->getFileRoot();
    std::string stored;
    // The read is limited to kMaxMetadataFileBytes. If it fails, the method returns before the
    // rewrite, so a file whose contents could not be taken in is not overwritten.
    KyvConfinedDir::Rule_e rule = root.readAll(file.path, kMaxMetadataFileBytes, stored);
    if (rule != KyvConfinedDir::KYV_PATH_OK) {
        KYV_LOGE("%s: refused %s path=\"%s\": %s", __func__, kind.c_str(), file.path.c_str(),
                 KyvConfinedDir::ruleText(rule));
        return KYV_OK;
    }
    std::vector<uint8_t> blob;
    if (!mergeStored(tag, stored, mVendorData, blob)) {
        KYV_LOGW("%s: %s file \"%s\" holds no %s rendering; written anew", __func__, kind.c_str(), file.path.c_str(),
                 kind.c_str());
        // Here the old bytes cannot be merged, so the file ends up with the engine's tags alone.
        blob = mVendorData->renderInto(tag);
    }
    // blob can be larger than the size the placeholder was requested with, because it may also
    // carry the tags that were stored in the file.
    KYV_LOGD("%s: Adding %zu bytes to %s, with filename: %s", __func__, blob.size(), kind.c_str(), file.path.c_str());
    rule = root.rewrite(file.path, blob.data(), blob.size(), true);
    if (rule != KyvConfinedDir::KYV_PATH_OK) {
        KYV_LOGE("%s: refused %s path=\"%s\": %s", __func__, kind.c_str(), file.path.c_str(),
                 KyvConfinedDir::ruleText(rule));
    }
    return KYV_OK;
}

}  // namespace kyv
