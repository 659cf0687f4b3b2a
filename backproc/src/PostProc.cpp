// PostProc: a job's run (description, algorithm map, algorithms under boost, informational JSON) and its cancellation.
#include "PostProc.h"

#include <set>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "AlgorithmBase.h"
#include "AlgorithmConfig.h"
#include "JobBlock.h"
#include "KyvDebugGlobals.h"
#include "KyvJsonUtils.h"
#include "KyvPerfLock.h"
#include "KyvProfiler.h"
#include "KyvStatus.h"
#include "KyvVendorData.h"
#include "PostProcStatus.h"
#include "PostProcThread.h"
#include "utils/AndroidThreads.h"

// Takes one job from its description text to a final status on the worker thread. processJob
// publishes the job as current, parses the text, builds the steps into a map ordered by sequence
// number, runs them one after another, checks that the client outputs were made and writes the
// informational JSON. Once a job is published, each way out goes through completeJob, which hands
// it back and drops what the run held. Other threads reach a run only through mCurrentJob, under
// its lock, and the job's atomic cancel flag. That flag is polled between steps, so an algorithm
// already running is not interrupted from here.
#define LOG_TAG "PostProc"
#include "KyvLog.h"

namespace kyv {

namespace {

bool gated() {
    return (gKyvLogDD.load() & KYV_PP_LOG_MASK) != 0;
}

// Thread priority of a boosted algorithm: -20 for a job of priority 1, else 0.
constexpr int kBoostPriorityUrgent = -20;
constexpr int kBoostPriorityNormal = 0;

// Looks only at the steps that were built. An output with an empty target list asks for no frame
// and does not count. The pointers in the map are not tested, because parseJsonAlgorithms skips a
// null algorithm before it inserts.
bool listsClientOutputs(const PostProc::AlgorithmMap& algorithms) {
    for (const auto& item : algorithms) {
        for (const auto& output : item.second->mOutputs) {
            if (output != nullptr && output->target == KYV_JOB_TARGET_CLIENT && !output->targetInfo.empty()) {
                return true;
            }
        }
    }
    return false;
}

// One client output a description asks for: its format, whether it is of an
// auxiliary imager, and its frame number.
struct AskedOutput {
    int32_t format;
    // Matters for NV12 only; delivered ignores it for JPEG.
    bool aux;
    // -1 when the entry gives no integer.
    int32_t ioSequence;
};

// The NV12 and JPEG client outputs that the elements of the "algorithms"
// array which the job dropped ask for (an id the table lacks, a name
// mismatch: no step was built for their sequence number), but not those of
// an element whose sequence number an earlier element holds: the step of
// that number is the earlier one. A step that ran and whose client output
// names no frame of the job delivers nothing and is no failure; a dropped
// step's outputs can never be made. Read without log lines; the elements' own
// reading writes them.
std::vector<AskedOutput> droppedClientOutputs(const rapidjson::Value& algorithms,
                                              const PostProc::AlgorithmMap& built) {
    std::vector<AskedOutput> asked;
    if (!algorithms.IsArray()) return asked;
    std::set<int32_t> sequences;
    const auto text = [](const rapidjson::Value& object, const char* key) {
        const auto member = object.FindMember(key);
        return member != object.MemberEnd() && member->value.IsString()
                       ? std::string(member->value.GetString(), member->value.GetStringLength())
                       : std::string();
    };
    // The -1 for a missing number matches the default sequence in parseJsonAlgorithms, so an
    // element without one is looked up in the built map under the same key.
    const auto integer = [](const rapidjson::Value& object, const char* key) {
        const auto member = object.FindMember(key);
        return member != object.MemberEnd() && member->value.IsInt() ? member->value.GetInt() : -1;
    };
    for (const rapidjson::Value& element : algorithms.GetArray()) {
        if (!element.IsObject()) continue;
        const int32_t sequence = integer(element, "sequence");
        // The insert runs first, so a number is recorded even when its step was built. With
        // sequences 0, 1, 1 and only 0 built, the first 1 is examined and the second is skipped as
        // a duplicate.
        if (!sequences.insert(sequence).second || built.count(sequence) != 0) continue;
        const auto outputs = element.FindMember("outputs");
        if (outputs == element.MemberEnd() || !outputs->value.IsArray()) continue;
        for (const rapidjson::Value& output : outputs->value.GetArray()) {
            if (!output.IsObject() || text(output, "target") != "client") continue;
            const std::string format = text(output, "format");
            const int32_t code = format == "nv12" ? KYV_JOB_FORMAT_NV12
                                 : format == "jpeg" ? KYV_JOB_FORMAT_JPEG
                                                    : KYV_JOB_FORMAT_NONE;
            const auto client = output.FindMember("client");
            if (code == KYV_JOB_FORMAT_NONE || client == output.MemberEnd() || !client->value.IsArray()) continue;
            // An index other than 0 counts as auxiliary, and so does the -1 read for a missing
            // one.
            const bool aux = integer(output, "imagerIndex") != 0;
            for (const rapidjson::Value& entry : client->value.GetArray()) {
                // An entry that is not an object is kept with -1 rather than skipped, so it still
                // counts as a picture that was asked for.
                asked.push_back({code, aux, entry.IsObject() ? integer(entry, "ioSequence") : -1});
            }
        }
    }
    return asked;
}

// JPEGs of all imagers share one map, while NV12 frames are looked up in the map of their own
// imager.
bool delivered(const JobBlock& job, const AskedOutput& output) {
    if (output.format == KYV_JOB_FORMAT_JPEG) return job.mClientJpegs.count(output.ioSequence) != 0;
    const JobBlock::FrameMap& frames = output.aux ? job.mClientAuxFrames : job.mClientFrames;
    return frames.count(output.ioSequence) != 0;
}

// The order follows the unordered map and is therefore unspecified. The texts go in verbatim, so
// each must already be valid JSON; an empty map gives an empty string.
std::string joined(const JobBlock::InfoMap& infos) {
    std::string text;
    for (const auto& item : infos) {
        if (!text.empty()) text += ",";
        text += item.second;
    }
    return text;
}

}  // namespace

// The dump switches are read here and kept, so a changed property takes effect only with a new
// executor.
PostProc::PostProc(PostProcThread* thread) : mThread(thread) {
    mDebugParams.getProp();
}

// Flags a running job but does not wait for it. The worker must be out of processJob by now, since
// a run keeps using these members.
PostProc::~PostProc() {
    cancelCurrentJob();
    mVendorData.reset();
    setCurrentJob(nullptr);
}

// The returned reference keeps the job alive after the lock is dropped, even if the worker
// completes it and clears mCurrentJob in the meantime.
sp<JobBlock> PostProc::currentJob() const {
    std::lock_guard<std::mutex> lock(mCurrentJobLock);
    return mCurrentJob;
}

void PostProc::setCurrentJob(const sp<JobBlock>& job) {
    // Dropping the last reference runs ~JobBlock and frees the job's frames; outside the lock,
    // that work does not hold up a thread that wants to cancel.
    sp<JobBlock> previous;
    std::lock_guard<std::mutex> lock(mCurrentJobLock);
    previous = mCurrentJob;  // released after the lock (declared first)
    mCurrentJob = job;
}

// The order matters: the status is stored before the hand-over so that the job carries it, and the
// algorithms are released only after the worker's completion call has returned.
int32_t PostProc::completeJob(const sp<JobBlock>& job, int32_t status, AlgorithmMap& algorithms) {
    job->mStatus = status;
    if (mThread != nullptr) mThread->handleProcessJobComplete(job);
    algorithms.clear();
    // Up to here a cancel can still find the job, but mStatus is already set, so the flag no
    // longer changes the result.
    setCurrentJob(nullptr);
    // Left in place, this job's vendor data would be merged with that of the next job in
    // processAlgorithm.
    mVendorData.reset();
    return status;
}

int32_t PostProc::processJob(const sp<JobBlock>& job) {
    AlgorithmMap algorithms;
    if (job == nullptr) {
        KYV_LOGE("%s: missing job", __func__);
        // Without a job there is nothing to hand back, so this is the one return that skips
        // completeJob.
        return KYV_OBJECT_MISSING;
    }
    // Published before the first look at the cancel flag: a cancel that arrives from now on finds
    // the job, and one set earlier is seen just below.
    setCurrentJob(job);
    const std::string jobText = job->mJobId.toString();
    if (job->mCanceled.load()) {
        if (gated()) KYV_LOGD("%s: job %s canceled", __func__, jobText.c_str());
        return completeJob(job, KYV_CANCELED, algorithms);
    }

    rapidjson::Document document;
    const int32_t parsed = parseDescription(job->mDescription, document);
    if (parsed != KYV_OK) return completeJob(job, parsed, algorithms);
    // parseDescription has made sure that this member exists and is an array. The reference points
    // into document, which must stay alive and unchanged until droppedClientOutputs has read the
    // list again.
    const rapidjson::Value& list = document["algorithms"];

    int32_t status = KYV_OK;
    algorithms = parseJsonAlgorithms(job, list, status);
    if (status != KYV_OK) {
        KYV_LOGE("%s: job %s failed to build its algorithms: %d", __func__, jobText.c_str(), status);
        // The map may hold steps built before the failing one; they are dropped without being run.
        return completeJob(job, status, algorithms);
    }
    // Nothing to run would report success without a picture.
    if (algorithms.empty()) {
        KYV_LOGE("%s: job %s has no algorithm to run", __func__, jobText.c_str());
        return completeJob(job, KYV_PP_UNSUPPORTED, algorithms);
    }
    // The map iterates in ascending sequence order, whatever the order in the description:
    // elements numbered 20 and 10 run as 10, then 20.
    for (const auto& item : algorithms) {
        if (job->mCanceled.load()) {
            if (gated()) KYV_LOGD("%s: job %s canceled", __func__, jobText.c_str());
            return completeJob(job, KYV_CANCELED, algorithms);
        }
        KYV_LOGD("%s: processAlgorithm for %s", __func__, jobText.c_str());
        status = processAlgorithm(job, item.second);
        if (status != KYV_OK) {
            KYV_LOGD("%s: job %s failed: %d", __func__, jobText.c_str(), status);
            // The first failure ends the job. Frames that earlier steps delivered stay in the
            // client maps, but finalizeJob is not reached.
            return completeJob(job, status, algorithms);
        }
    }
    // Catches a cancel that came during the last algorithm, which the test at the top of the loop
    // cannot see. A later one no longer affects the status.
    if (job->mCanceled.load()) {
        if (gated()) KYV_LOGD("%s: job %s canceled", __func__, jobText.c_str());
        return completeJob(job, KYV_CANCELED, algorithms);
    }
    // Client outputs that name no frame of the job deliver nothing: no success without them.
    if (listsClientOutputs(algorithms) && job->mClientFrames.empty() && job->mClientAuxFrames.empty() &&
        job->mClientJpegs.empty()) {
        // Reached only when all three client maps are empty; a single delivered frame of any kind
        // is enough to pass.
        KYV_LOGE("%s: job %s delivered none of its client outputs", __func__, jobText.c_str());
        return completeJob(job, KYV_PP_UNSUPPORTED, algorithms);
    }
    // A client output of a step the engine did not build is a picture that
    // was never made: no success without it.
    for (const AskedOutput& output : droppedClientOutputs(list, algorithms)) {
        // Another step may have delivered a frame under the same number, and that satisfies the
        // request.
        if (delivered(*job, output)) continue;
        KYV_LOGE("%s: job %s did not deliver its %s client output ioSequence=%d", __func__, jobText.c_str(),
                 output.format == KYV_JOB_FORMAT_JPEG ? "jpeg" : "nv12", output.ioSequence);
        return completeJob(job, KYV_PP_UNSUPPORTED, algorithms);
    }
    // Must precede completeJob, so that the JSON is in mInfo when the worker receives the job.
    finalizeJob(job);
    return completeJob(job, KYV_OK, algorithms);
}

// Uses no member, which is why it can run on any thread. After KYV_OK a caller may index
// "algorithms" as an array, but its elements are still unchecked. After a failure the content of
// document must not be relied on.
int32_t PostProc::parseDescription(const std::string& text, rapidjson::Document& document) {
    // Tested before parsing, so an oversized text costs no parse. Exactly 1048576 bytes is still
    // accepted.
    if (text.size() > kMaxDescriptionBytes) {
        KYV_LOGE("%s: job description too large: %zu bytes", __func__, text.size());
        return KYV_CONFIG_FAILURE;
    }
    Kyv_jsonParseOptions_t options;
    options.maxDepth = kMaxDescriptionDepth;
    Kyv_jsonParseError_t error;
    const bool parsed = KyvJsonUtils::parseDocument(text, document, options, error);
    if (gated()) KYV_LOGD("%s: Parse(jobDescription)=%s", __func__, parsed ? "true" : "false");
    if (!parsed) {
        KYV_LOGE("%s: job description parse failure, err=%d at location=%zu", __func__, error.code, error.offset);
        return KYV_CONFIG_FAILURE;
    }
    if (gated()) KYV_LOGD("%s: successfully parsed jobDescription", __func__);
    if (!document.IsObject()) {
        KYV_LOGE("%s: job description root object expected but not found", __func__);
        return KYV_CONFIG_FAILURE;
    }
    auto list = document.FindMember("algorithms");
    if (list == document.MemberEnd()) {
        KYV_LOGE("%s: algorithms member missing from job description", __func__);
        return KYV_CONFIG_FAILURE;
    }
    if (gated()) KYV_LOGD("%s: jobDescription has algorithms member", __func__);
    if (!list->value.IsArray()) {
        KYV_LOGE("%s: algorithms not an array within job description", __func__);
        return KYV_CONFIG_FAILURE;
    }
    if (gated()) KYV_LOGD("%s: jobDescription algorithms member is array", __func__);
    return KYV_OK;
}

// Returns KYV_OK in all three cases; only the log tells whether a job was flagged. A job that is
// not the current one is not flagged here.
int32_t PostProc::processJobCancel(JobId_t& id) {
    const sp<JobBlock> job = currentJob();
    if (job == nullptr) {
        KYV_LOGW("%s: jobId %s: no jobs are being worked upon", __func__, id.toString().c_str());
    } else if (job->mJobId.sameJob(id)) {
        if (gated()) KYV_LOGD("%s: jobId %s: cancelled", __func__, id.toString().c_str());
        job->mCanceled.store(true);
    } else {
        KYV_LOGW("%s: jobId %s: is not the current job being worked upon", __func__, id.toString().c_str());
    }
    return KYV_OK;
}

// Returns once the flag is set, not once the job has ended.
void PostProc::haltSync() {
    cancelCurrentJob();
}

void PostProc::cancelCurrentJob() {
    const sp<JobBlock> job = currentJob();
    if (job == nullptr) {
        KYV_LOGW("%s: No jobs are being worked upon", "cancelCurrentJob");
        return;
    }
    // The job may have completed since currentJob returned; the local reference keeps it valid and
    // the flag then has no effect.
    job->mCanceled.store(true);
}

int32_t PostProc::processAlgorithm(const sp<JobBlock>& job, const std::shared_ptr<AlgorithmBase>& algorithm) {
    if (gated()) KYV_LOGD("%s: E", __func__);
    if (algorithm == nullptr) {
        KYV_LOGE("%s: missing algorithm", __func__);
        return KYV_NOT_READY;
    }
    // Recorded before the run, so the list also names an algorithm that fails.
    job->mAlgorithms.push_back(algorithm->mId);

    KyvPerfLock boost;
    bool priorityChanged = false;
    int previousPriority = 0;
    // A boost needs both the switch and a duration of at least 1 ms; otherwise the thread keeps
    // its priority.
    if (algorithm->mBoost && algorithm->mBoostTimeMs >= 1) {
        boost.acquireBoost(algorithm->mBoostTimeMs);
        // Thread id 0 means the calling thread, here the worker.
        previousPriority = androidGetThreadPriority(0);
        // Lower values are more urgent on Android. A worker at 10 goes to -20 for a job of
        // priority 1 and to 0 for any other, and returns to 10 at the end.
        const int target = job->mJobId.priority == 1 ? kBoostPriorityUrgent : kBoostPriorityNormal;
        if (target != previousPriority) {
            androidSetThreadPriority(0, target);
            priorityChanged = true;
        }
    }

    const std::string prepareClock = algorithm->mName + "_prepare";
    const std::string processClock = algorithm->mName + "_process";
    KyvProfiler profiler;
    int32_t status = KYV_OK;
    bool logTimes = false;
    // Runs once; each break leads to the shared ending below, which restores the priority and
    // releases the boost. A plain return from inside would skip the priority restore.
    do {
        profiler.startClock(prepareClock.c_str());
        status = algorithm->prepare();
        profiler.stopClock(prepareClock.c_str());
        if (status != KYV_OK) {
            // A failed prepare still has its time logged, unlike a failed process or client
            // output.
            logTimes = true;
            break;
        }
        const std::string prefix = std::to_string(job->mJobId.jobNum);
        // Placed between the two calls because prepare is where the algorithms fetch their frames,
        // and the dump should show them before process runs.
        if (mDebugParams.enable && mDebugParams.inputEnable) {
            algorithm->dumpInputFrames(prefix, mDebugParams.yuvEnable, mDebugParams.jpegEnable);
        }
        profiler.startClock(processClock.c_str());
        status = algorithm->process();
        profiler.stopClock(processClock.c_str());
        if (status != KYV_OK) {
            KYV_LOGE("%s: error processing algorithm", __func__);
            break;
        }
        if (algorithm->mBaseWrapper != nullptr) {
            std::shared_ptr<KyvVendorData> vendorData = algorithm->mBaseWrapper->getVendorData();
            // The first step with vendor data supplies the object and later steps are added to it.
            // If the first returns null, mVendorData stays null and the next step can fill it.
            if (mVendorData == nullptr) {
                mVendorData = std::move(vendorData);
            } else if (vendorData != nullptr) {
                mVendorData->add(vendorData);
            }
        }
        // Comes before the output dump, so a failure here also skips the dump.
        status = finalizeClientOutput(algorithm->mJob, algorithm->mOutputs);
        if (status != KYV_OK) {
            KYV_LOGE("%s: error finalizing client output", __func__);
            break;
        }
        if (mDebugParams.enable && mDebugParams.outputEnable) {
            algorithm->dumpOutputFrames(prefix, mDebugParams.yuvEnable, mDebugParams.jpegEnable);
        }
        logTimes = true;
    } while (false);

    if (logTimes) {
        if (algorithm->logActive()) profiler.logStopWatch();
        if (gated()) KYV_LOGD("%s: X", __func__);
    }
    // The priority is read again because the algorithm may have changed it itself; the call is
    // made only if it differs from the value saved above.
    if (priorityChanged && androidGetThreadPriority(0) != previousPriority) {
        androidSetThreadPriority(0, previousPriority);
    }
    boost.release();
    return status;
}

// Skips an element with an unknown id or a mismatched name, but stops at the first failed setup.
// An empty map with status 0 is possible, and processJob turns that into KYV_PP_UNSUPPORTED.
PostProc::AlgorithmMap PostProc::parseJsonAlgorithms(const sp<JobBlock>& job, const rapidjson::Value& algorithms,
                                                     int32_t& status, bool bindWrappers) {
    status = KYV_OK;
    AlgorithmMap map;
    if (gated()) KYV_LOGD("parseJsonAlgorithms");
    if (!algorithms.IsArray()) {
        KYV_LOGE("%s: \"algorithms\" array expected but not found", __func__);
        return map;
    }
    const auto& lut = AlgorithmConfig::algorithmLut();
    for (const rapidjson::Value& element : algorithms.GetArray()) {
        if (!element.IsObject()) {
            KYV_LOGE("%s: \"algorithm\" object expected but not found", __func__);
            // Ends the reading with status 0 and keeps the steps built so far. Client outputs of
            // the elements after this one are still checked by droppedClientOutputs.
            return map;
        }
        // A missing or non-integer sequence stays -1, which sorts before the non-negative ones;
        // two such elements compete for the same place.
        int32_t sequence = -1;
        int32_t id = -1;
        std::string name;
        auto member = element.FindMember("sequence");
        if (member != element.MemberEnd() && member->value.IsInt()) sequence = member->value.GetInt();
        member = element.FindMember("algorithm");
        if (member != element.MemberEnd() && member->value.IsString()) {
            name.assign(member->value.GetString(), member->value.GetStringLength());
        }
        member = element.FindMember("id");
        if (member != element.MemberEnd() && member->value.IsInt()) id = member->value.GetInt();
        KYV_LOGD("%s: seq#%d: algorithm searching: %s (id=%d)", __func__, sequence, name.c_str(), id);
        auto factory = lut.find(id);
        if (factory == lut.end()) {
            KYV_LOGE("%s: algorithm %s (id=%d) expected but not found, ignore", __func__, name.c_str(), id);
            // Not a failure yet: if the element asked for client outputs, processJob tests after
            // the run whether they were delivered.
            continue;
        }
        KYV_LOGD("%s: seq#%d: algorithm building: %s (id=%d)", __func__, sequence, name.c_str(), id);
        std::shared_ptr<AlgorithmBase> algorithm = factory->second(this);
        if (algorithm == nullptr) continue;
        // Id and name must both agree with the table, so an id paired with another algorithm's
        // name does not run the wrong one.
        if (name != algorithm->mName) {
            KYV_LOGE("%s: algorithm name mismatch, ignore (%s != LUT %s)", __func__, name.c_str(),
                     algorithm->mName.c_str());
            continue;
        }
        // Setup comes before the insertion, so an element whose sequence number is already taken
        // is set up too, and its failure still fails the job.
        KYV_LOGD("%s: seq#%d: algorithm initializing: %s (id=%d)", __func__, sequence, name.c_str(), id);
        // An algorithm that cannot be set up fails the job with its status.
        status = bindWrappers ? algorithm->init(job, element) : algorithm->readElement(job, element);
        if (status != KYV_OK) {
            KYV_LOGE("%s: seq#%d: %s failed to initialize: %d", __func__, sequence, name.c_str(), status);
            return map;
        }
        // A sequence number already taken keeps the earlier algorithm.
        map.emplace(sequence, std::move(algorithm));
    }
    return map;
}

// Without client outputs the text is {"nv12Buffers":[],"auxNv12Buffers":[],"jpegBuffers":[]}.
int32_t PostProc::finalizeJob(const sp<JobBlock>& job) {
    job->mInfo = "{\"nv12Buffers\":[" + joined(job->mClientFramesInfo) + "],\"auxNv12Buffers\":[" +
                 joined(job->mClientAuxFramesInfo) + "],\"jpegBuffers\":[" + joined(job->mClientJpegsInfo) + "]}";
    if (gated()) KYV_LOGD("%s: Informational: %s", __func__, job->mInfo.c_str());
    return KYV_OK;
}

}  // namespace kyv
