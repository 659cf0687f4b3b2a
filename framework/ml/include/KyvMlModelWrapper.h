// KyvMlModelWrapper<In,Out>: the typed model wrapper: the runtime binding, the model files, one run over the newest preview frame.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KyvMlLog.h"
#include "KyvMlModelInterface.h"
#include "KyvMlModelWrapperBase.h"
#include "KyvMlModelWrapperParams.h"
#include "KyvMlNnApiBase.h"
#include "KyvRegularFile.h"
#include "KyvTime.h"
#include "android/log.h"

namespace kyv {

// What differs between the networks of the model family: what the runtime
// is told at load and at execute, how the frame is prepared and which log
// bit the wrapper's trace lines follow.
struct KyvMlNetwork_t {
    const char* tag = "KyvMlModelWrapper";  // log tag: the wrapper's class name
    const char* type = "";                  // the runtime's network type
    std::vector<std::string> layers;        // output layer names given at load
    std::vector<std::string> tensors;       // output tensor names given at execute
    bool flag = false;                      // the load flag of the runtime
    bool batchDims = false;                 // dims [1, width, height, 3] instead of [width, height, 3]
    KyvMlModelWrapperBase::KyvMlPrepFrameMethod_e method = KyvMlModelWrapperBase::KYV_ML_PREP_DOWNSCALE;
    uint32_t logBit = 0;                    // the model's bit of the machine-learning log mask
};

// Threads and locks: every operation runs with the model mutex held (the
// model calls it) except cancelAsync; load, unload and process take the NN
// mutex inside it, and the binding takes its own mutex inside that. The
// cancel mutex is a leaf but for the binding's cancel, taken inside it.
template <typename In, typename Out>
class KyvMlModelWrapper : public KyvMlModelWrapperBase {
public:
    using Interface = KyvMlModelInterface<In, Out>;

    // parent: the model, borrowed for the wrapper's life. The binding is the
    // one registered for the In parameters' interface and version (none for
    // another pair: loads and runs then fail).
    KyvMlModelWrapper(KyvAlgWrapperParent* parent, uint32_t algorithmId, const char* name, const char* version,
                      sp<Interface> interface, KyvMlNetwork_t network)
        : KyvMlModelWrapperBase(parent, algorithmId, name, version),
          mInterface(std::move(interface)),
          mNetwork(std::move(network)) {
        mMinInputFrames = 1;
        if (kyvLogMlOn(KYV_LOGML_STATE)) log(ANDROID_LOG_DEBUG, "%s", "KyvMlModelWrapper");
        const sp<In>& in = inParams();
        if (in != nullptr) {
            mNnApi = KyvMlNnApiBase::create_unique(static_cast<KyvMlModelExecApi_e>(in->execApi), in->execVersion);
        }
    }

    ~KyvMlModelWrapper() override {
        std::lock_guard<std::mutex> lock(mNnLock);
        if (mNnApi != nullptr) {
            log(ANDROID_LOG_WARN, "%s: warning: NN API was not previously destroyed", "~KyvMlModelWrapper");
            if (mNnApi->isLoaded()) mNnApi->unload();
        }
    }

    // Model mutex held. Empties the input lists of the last run.
    Kyv_algStatus_t init() override {
        clearInputFrames();
        mNnInputBuffers.clear();
        mInputTimestamps.clear();
        return KYV_ALG_SUCCESS;
    }

    // Model mutex held. Prepares every input frame;
    // KYV_ALG_FRAME_COUNT_MISMATCH without one or when a preparation fails (the
    // rest are not prepared).
    Kyv_algStatus_t prepare() override {
        const sp<In>& in = inParams();
        if (mInputFrames.empty() || in == nullptr) {
            log(ANDROID_LOG_ERROR, "%s: insufficient buffers: have=%zu need=%d", "prepare", mInputFrames.size(), 1);
            return KYV_ALG_FRAME_COUNT_MISMATCH;
        }
        for (const sp<KyvPixelFrameData>& frame : mInputFrames) {
            sp<KyvAdvBuffer> buffer;
            const int32_t status = preparePreviewFrame(frame, buffer, in->execDim, in->appOrientation, mNetwork.method);
            if (status != 0) {
                log(ANDROID_LOG_ERROR, "%s: error preparing frame: %d", "prepare", status);
                return KYV_ALG_FRAME_COUNT_MISMATCH;
            }
            mNnInputBuffers.push_back(buffer);
            mInputTimestamps.push_back(frame->getTimestamp());
        }
        return KYV_ALG_SUCCESS;
    }

    // Model mutex held. Checks the model files of the In parameters and
    // loads the network; 8 for a folder that is empty or holds a NUL, a
    // file that cannot be opened, no binding, or a network the runtime did
    // not load (the model then stays unloaded).
    int32_t load(Kyv_Model_t& request) override {
        (void)request;
        const sp<In>& in = inParams();
        if (in == nullptr) {
            log(ANDROID_LOG_ERROR, "%s: missing model wrapper parameters", "load");
            return KYV_OBJECT_MISSING;
        }
        // The folder comes from the application's request: a path that a
        // NUL would cut short, or none at all, names no model folder.
        const std::string model = in->modelFolder + in->modelFileName;
        if (in->modelFolder.empty() || in->modelFolder.find('\0') != std::string::npos) {
            log(ANDROID_LOG_ERROR, "%s: unable to load %s, bad model file %s", "load", mName.c_str(), model.c_str());
            return KYV_OBJECT_MISSING;
        }
        const std::string labels = in->modelFolder + in->labelsFileName;
        const std::string& priorsName = kyvMlBoxPriorsFileName(*in);
        const std::string priors = priorsName.empty() ? std::string() : in->modelFolder + priorsName;
        if (!isReadable(model)) {
            log(ANDROID_LOG_ERROR, "%s: unable to load %s, bad model file %s", "load", mName.c_str(), model.c_str());
            return KYV_OBJECT_MISSING;
        }
        if (!isReadable(labels)) {
            log(ANDROID_LOG_ERROR, "%s: unable to load %s, bad label file %s", "load", mName.c_str(), labels.c_str());
            return KYV_OBJECT_MISSING;
        }
        std::vector<unsigned long> dims;
        if (mNetwork.batchDims) dims.push_back(1);
        dims.push_back(static_cast<unsigned long>(in->execDim.first));
        dims.push_back(static_cast<unsigned long>(in->execDim.second));
        dims.push_back(3);
        std::lock_guard<std::mutex> lock(mNnLock);
        if (mNnApi == nullptr) {
            log(ANDROID_LOG_ERROR, "%s: missing NN API", "load");
            return KYV_OBJECT_MISSING;
        }
        if (mNnApi->isLoaded()) mNnApi->unload();
        trace("%s: loading %s", "load", mName.c_str());
        const bool loaded = mNnApi->load(model, labels, priors, mNetwork.type, mNetwork.layers, dims, in->execHw,
                                         in->performance, mNetwork.flag,
                                         static_cast<KyvMlModelBufTypeStrategy_e>(in->bufferStrategy),
                                         kyvLogMlOn(KYV_LOGML_RUNTIME));
        if (!loaded) {
            log(ANDROID_LOG_ERROR, "%s: unable to load %s, network not loaded from %s", "load", mName.c_str(),
                model.c_str());
            return KYV_OBJECT_MISSING;
        }
        return KYV_OK;
    }

    int32_t configure(Kyv_Model_t& request, std::shared_ptr<const KyvMlModelParametersBase> params) override {
        (void)request;
        (void)params;
        trace("%s", "configure");
        return KYV_OK;
    }

    // Model mutex held. Releases the network; the binding stays.
    int32_t unload(Kyv_Model_t& request) override {
        (void)request;
        std::lock_guard<std::mutex> lock(mNnLock);
        if (mNnApi == nullptr) {
            log(ANDROID_LOG_ERROR, "%s: already unloaded %s", "unload", mName.c_str());
            return KYV_OBJECT_MISSING;
        }
        trace("%s: unloading %s", "unload", mName.c_str());
        mNnApi->unload();
        return KYV_OK;
    }

    // Model mutex held. Runs the network on the first prepared input and
    // writes its results, mapped to the source frame, to the Out parameters.
    Kyv_algStatus_t process() override {
        const sp<In>& in = inParams();
        const sp<Out>& out = outParams();
        std::lock_guard<std::mutex> lock(mNnLock);
        if (mNnApi == nullptr || in == nullptr || out == nullptr) {
            log(ANDROID_LOG_ERROR, "%s: missing implementation", "process");
            return KYV_ALG_OBJECT_MISSING;
        }
        if (mNnInputBuffers.empty()) {
            log(ANDROID_LOG_ERROR, "%s: missing input buffers: size=%zulu", "process", mNnInputBuffers.size());
            return KYV_ALG_FRAME_COUNT_MISMATCH;
        }
        if (!beginProcessing()) return KYV_ALG_CANCELLED;
        trace("%s: execute", "process");
        const bool executed = mNnApi->execute({mNnInputBuffers.front()}, {}, in->execDim.first, in->execDim.second,
                                              mGeometry.execLeft, mGeometry.execTop, mGeometry.inferenceWidth,
                                              mNetwork.tensors, in->threshold);
        // A run that a cancel ended is reported as cancelled, not as a failure.
        if (!endProcessing() && !executed) return KYV_ALG_CANCELLED;
        std::shared_ptr<Kyv_Model_Results_t> results = executed ? mNnApi->getResults() : nullptr;
        if (results == nullptr) {
            log(ANDROID_LOG_ERROR, "%s: model impl execution failure:", "process");
            return KYV_ALG_INVALID_INPUT;
        }
        results->model = kyvMlModelOfAlgorithm(static_cast<Kyv_algorithms_e>(mAlgorithmId));
        results->version = mVersion.c_str();
        results->timestamp = mInputTimestamps.front();
        results->footprint = calcInferenceFootprint(in->execDim, in->sensorOrientation);
        adjustInferenceBoundingBoxes(*results, in->execDim, in->sensorOrientation);
        finishResults(*results);
        out->valid = results->status == 0;
        out->results = *results;
        return KYV_ALG_SUCCESS;
    }

    std::shared_ptr<KyvVendorData> getVendorData() override { return nullptr; }
    int32_t getMemRequired() const { return 0; }

    // Any thread, no model mutex needed. Records the cancel request: a run
    // of the network in flight ends at the runtime's next layer boundary and
    // no later one starts (process answers KYV_ALG_CANCELLED). With wait, it
    // returns once the run in flight has ended.
    virtual void cancelAsync(bool wait) {
        std::unique_lock<std::mutex> lock(mCancelLock);
        mCancelRequested = true;
        if (!mProcessing) return;
        mCancelTime = systemTime(SYSTEM_TIME_MONOTONIC);
        abortProcessing();
        if (wait) mCancelCond.wait(lock, [this] { return !mProcessing; });
    }
    // Cancel mutex held, while the network runs: asks the runtime to end the run.
    virtual void abortProcessing() {
        // The binding is made by the constructor and never replaced.
        if (mNnApi != nullptr) mNnApi->cancel();
    }

    const sp<Interface>& getInterface() const { return mInterface; }
    // Model mutex held. The binding (null without one).
    KyvMlNnApiBase* getNnApi() const { return mNnApi.get(); }

protected:
    // Model mutex and NN mutex held. Lets a model add to its results after
    // the mapping (the gesture model attaches its input image).
    virtual void finishResults(Kyv_Model_Results_t& results) { (void)results; }

    const sp<In>& inParams() const {
        static const sp<In> none;
        return mInterface != nullptr ? mInterface->getInParams() : none;
    }
    const sp<Out>& outParams() const {
        static const sp<Out> none;
        return mInterface != nullptr ? mInterface->getOutParams() : none;
    }

    template <typename... Args>
    void log(int priority, const char* format, Args... args) const {
        __android_log_print(priority, mNetwork.tag, format, args...);
    }
    template <typename... Args>
    void trace(const char* format, Args... args) const {
        if (kyvLogMlOn(mNetwork.logBit)) log(ANDROID_LOG_DEBUG, format, args...);
    }

    sp<Interface> mInterface;
    const KyvMlNetwork_t mNetwork;

private:
    // NN mutex held, around the network's run: false, without a run, once
    // a cancel was asked for; endProcessing answers whether none was.
    bool beginProcessing() {
        std::lock_guard<std::mutex> lock(mCancelLock);
        if (mCancelRequested) return false;
        mProcessing = true;
        return true;
    }
    bool endProcessing() {
        std::lock_guard<std::mutex> lock(mCancelLock);
        mProcessing = false;
        mCancelCond.notify_all();
        return !mCancelRequested;
    }

    // The folder's files are only looked at here: a regular file that opens
    // for reading. Anything else (a FIFO, which a plain open would wait on
    // for a writer, a directory, a device) is a bad file.
    static bool isReadable(const std::string& path) {
        KyvRegularFile file;
        return KyvRegularFile::open(path, file) == KyvRegularFile::KYV_FILE_OK;
    }

    std::mutex mCancelLock;  // guards the three fields below
    std::condition_variable mCancelCond;
    bool mProcessing = false;
    bool mCancelRequested = false;
    int64_t mCancelTime = 0;

    std::mutex mNnLock;  // the NN mutex: inside the model mutex, outside the binding's
    std::unique_ptr<KyvMlNnApiBase> mNnApi;
};

}  // namespace kyv
