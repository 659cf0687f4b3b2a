// AlgorithmBase: one algorithm of a background job (what the description says of it, its job, its wrapper) and the description readers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <rapidjson/fwd.h>

#include "JobBlock.h"
#include "JobDescriptionRecords.h"
#include "KyvAlgWrapperParent.h"
#include "KyvAlgorithmWrapperBase.h"
#include "KyvPixelFrameData.h"
#include "RefBase.h"

namespace kyv {

class KyvAlgResultsBase;
class PostProc;

// Owner of one plug-in wrapper for one element of one job; used by the
// worker thread only. The readers never fail a job: an unreadable element
// of a list is dropped or ends the list, and its algorithm then fails in
// the frame stages.
class AlgorithmBase : public KyvAlgWrapperParent {
public:
    AlgorithmBase(PostProc* owner, int32_t id);
    virtual ~AlgorithmBase();
    AlgorithmBase(const AlgorithmBase&) = delete;
    AlgorithmBase& operator=(const AlgorithmBase&) = delete;

    // ---- Owner interface of the wrapper.
    bool isCanceled() override { return mCanceled; }
    void postCallbackRTDepth(DEPTH_ERROR_TYPE) override {}
    void postCallbackBestShotVideo(int64_t, int64_t, int) override {}
    bool setRefocusPosition(int64_t, Kyv_Refocus_Pos_t) override { return true; }

    // ---- Run.
    // Reads the element (readElement), then creates and initializes the wrapper.
    virtual int32_t init(const sp<JobBlock>& job, const rapidjson::Value& element) = 0;
    virtual int32_t prepare() = 0;
    virtual int32_t process() = 0;
    virtual int32_t updateResults(bool final) = 0;
    virtual int32_t copyResults(std::shared_ptr<KyvAlgResultsBase>& results) = 0;
    virtual bool logActive() = 0;
    virtual int32_t cancelAsync() {
        mCanceled = true;
        return 0;
    }
    virtual int32_t enable() {
        mEnabled = true;
        return 0;
    }
    virtual int32_t disable() {
        mEnabled = false;
        return 0;
    }
    virtual bool isEnabled() { return mEnabled; }
    // "{id=..,name=..,version=..}".
    virtual std::string toString();
    virtual void setId(int32_t id) { mId = id; }
    virtual void setName(const std::string& name) { mName = name; }
    virtual void setVersion(const std::string& version) { mVersion = version; }
    virtual void setBaseWrapper(const sp<KyvAlgorithmWrapperBase>& wrapper) { mBaseWrapper = wrapper; }
    virtual void setJob(const sp<JobBlock>& job) { mJob = job; }
    virtual int32_t parseJsonParameters(const rapidjson::Value& parameters) = 0;
    // The reading part of init alone: boost, "parameters", "inputs", "outputs", the job.
    virtual int32_t readElement(const sp<JobBlock>& job, const rapidjson::Value& element) = 0;

    // ---- Readers of the element (the job description).
    void parseJsonAlgorithm(const rapidjson::Value& element);
    static std::vector<std::shared_ptr<AlgorithmInput>> parseJsonInputs(const rapidjson::Value& inputs);
    static std::vector<std::shared_ptr<AlgorithmOutput>> parseJsonOutputs(const rapidjson::Value& outputs);
    static int32_t parseJsonFormat(const rapidjson::Value& format);
    static int32_t parseJsonSource(const rapidjson::Value& source);
    static int32_t parseJsonTarget(const rapidjson::Value& target);
    static std::shared_ptr<FormatNV12> parseJsonFormatNV12(const rapidjson::Value& nv12);
    static std::shared_ptr<FormatJpeg> parseJsonFormatJpeg(const rapidjson::Value& jpeg);
    static IOFile parseJsonFile(const rapidjson::Value& file);
    static int32_t parseJsonCompression(const rapidjson::Value& compression);
    static int32_t parseJsonEncryption(const rapidjson::Value& encryption);
    static std::vector<std::shared_ptr<SourceInfo_u>> parseJsonSourceFile(const rapidjson::Value& files);
    static std::vector<std::shared_ptr<SourceInfo_u>> parseJsonSourceBufferPool(const rapidjson::Value& entries);
    static std::vector<std::shared_ptr<TargetInfo_u>> parseJsonTargetBufferPool(const rapidjson::Value& entries);
    static std::vector<std::shared_ptr<TargetInfo_u>> parseJsonTargetClient(const rapidjson::Value& entries);

    // ---- Frame dumps under prefix + "_ALG_INPUT_" + name (and the like).
    void dumpInputFrames(const std::string& prefix, bool yuv, bool jpeg);
    void dumpOutputFrames(const std::string& prefix, bool yuv, bool jpeg);

    std::vector<std::shared_ptr<AlgorithmInput>> mInputs;
    std::vector<std::shared_ptr<AlgorithmOutput>> mOutputs;
    PostProc* const mPostProc;
    bool mEnabled = false;
    bool mCanceled = false;
    int32_t mId;
    std::string mName;
    std::string mVersion;
    sp<KyvAlgorithmWrapperBase> mBaseWrapper;
    bool mBoost = false;
    int32_t mBoostTimeMs = -1;
    sp<JobBlock> mJob;
};

}  // namespace kyv
