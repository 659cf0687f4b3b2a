// Reprocess test support: a recording host, an engine of the reprocess thread, and a state machine of any feature.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "KyvAbstractServicesIntf.h"
#include "KyvCaptureTestSupport.h"
#include "KyvConfig.h"
#include "KyvReprocessEngineIntf.h"
#include "KyvRequestFilterBase.h"
#include "KyvStateMachineBase.h"

namespace kyv {
namespace test {

// Records what the reprocess thread asks of the host. Lends 64x48 NV12
// buffers with an image handle of its own and takes back only those.
class RecordingReprocessHost : public KyvAbstractServicesIntf {
public:
    // One recorded onReprocessRequest call. The settings are copied by value so a test can read
    // them after the call has returned; hasSettings keeps a null pointer distinguishable from
    // default settings.
    struct Reprocess {
        std::string cameraId;
        Kyv_reprocess_target_e target;
        Kyv_shotSlot_e slot;
        bool hasSettings;
        Kyv_CaptureRequest_t settings;
        std::shared_ptr<KyvVendorData> vendorData;
    };
    // One recorded onOutputBuffer call. The strong pointer keeps the jpeg buffer alive for as long
    // as the record exists.
    struct Output {
        int32_t type;
        sp<KyvAdvBuffer> jpeg;
        int64_t size;
    };

    void onFullFrameConfig(std::string, Kyv_skipPattern_e, const Kyv_CaptureRequest_t&) override {}
    void onFullFrameRequest(std::string, std::shared_ptr<KyvInstanceIdentifierBase>, Kyv_skipPattern_e,
                            std::vector<Kyv_CaptureRequest_t>&) override {}
    void onCaptureResponse(Kyv_captureResponse_t&) override {}
    void onSceneMode(int32_t) override {}
    void onReprocessRequest(std::string cameraId, std::shared_ptr<KyvInstanceIdentifierBase>, int32_t,
                            Kyv_reprocess_target_e target, Kyv_shotSlot_e slot, const KyvCameraMetadata*,
                            const Kyv_CaptureRequest_t* settings, std::shared_ptr<KyvVendorData> vendorData) override {
        // The lock allows the reprocess thread to record while the test thread reads through the
        // getters below.
        std::lock_guard<std::mutex> lock(mLock);
        mReprocess.push_back(Reprocess{cameraId, target, slot, settings != nullptr,
                                       settings ? *settings : Kyv_CaptureRequest_t{}, std::move(vendorData)});
    }
    void onTransferToJMS(std::shared_ptr<KyvInstanceIdentifierBase>, std::string) override {}
    void onSceneProperties(std::vector<std::shared_ptr<KyvScenePropertyBase>>&) override {}
    void onAuxiliaryData(std::vector<std::shared_ptr<KyvAuxiliaryDataBase>>&, int32_t) override {}
    void onOutputBuffer(std::shared_ptr<KyvInstanceIdentifierBase>, int32_t type, sp<KyvAdvBuffer> jpeg, int64_t size,
                        const KyvCameraMetadata*, int64_t) override {
        std::lock_guard<std::mutex> lock(mLock);
        mOutputs.push_back(Output{type, std::move(jpeg), size});
    }
    void onCallback(std::string) override {}
    int32_t dequeueReprocessBuffer(const std::string&, sp<KyvPixelFrameData>* frame) override {
        // A refused dequeue returns before *frame is written and before a handle is used up, so
        // the caller's pointer and the loan count stay as they were.
        if (refuseDequeue.load()) return -1;
        *frame = KyvPixelFrameData::createInternal(KYV_BUFFER_TYPE_HEAP, 0, KYV_COLOR_SPACE_NV12, 0, 64, 48, 64);
        std::lock_guard<std::mutex> lock(mLock);
        // A new map element is made for each loan, and its address is the handle. std::map doesn't
        // move its elements when it grows, so earlier handles stay valid, and since the index just
        // goes up, no handle is lent twice.
        void* handle = &mHandles[mNextHandle++];
        mLent.insert(handle);
        (*frame)->setNativeImageHandle(handle);
        return 0;
    }
    int32_t queueReprocessBuffer(const std::string&, KyvPixelFrameData* frame) override {
        std::lock_guard<std::mutex> lock(mLock);
        // The order of the tests matters. A refusal by the flag comes before erase, so the buffer
        // still counts as lent, and the null check comes before the handle is read. erase returns
        // 0 for a foreign handle and also for one already returned, so queueing the same buffer
        // twice fails the second time.
        if (refuseQueue.load() || frame == nullptr || mLent.erase(frame->getNativeImageHandle()) == 0) return -1;
        ++mQueued;
        // Taking a strong reference keeps the returned frame alive, so a test can inspect it after
        // the caller has let go of it.
        mQueuedFrames.push_back(sp<KyvPixelFrameData>(frame));
        return 0;
    }
    std::string getCacheDir() override { return std::string(); }
    std::string getRegion() override { return "us"; }
    Kyv_fileInfo_t saveToFile(std::string, std::string, const void*, int32_t, int32_t, int32_t, int32_t,
                              int64_t) override {
        return {};
    }

    // The getters return copies made under the lock, so a test can walk through the result while
    // further calls are being recorded.
    std::vector<Reprocess> reprocess() {
        std::lock_guard<std::mutex> lock(mLock);
        return mReprocess;
    }
    std::vector<Output> outputs() {
        std::lock_guard<std::mutex> lock(mLock);
        return mOutputs;
    }
    // Buffers dequeued and not yet accepted back. After two dequeues and one successful queue this
    // is 1; a refused queue leaves it unchanged.
    size_t lent() {
        std::lock_guard<std::mutex> lock(mLock);
        return mLent.size();
    }
    int queued() {
        std::lock_guard<std::mutex> lock(mLock);
        return mQueued;
    }
    // The buffers queued back, as the host received them.
    std::vector<sp<KyvPixelFrameData>> queuedFrames() {
        std::lock_guard<std::mutex> lock(mLock);
        return mQueuedFrames;
    }

    // Both flags are atomic, so a test can switch a failure on or off while the reprocess thread
    // is running.
    std::atomic<bool> refuseDequeue{false};
    std::atomic<bool> refuseQueue{false};

private:
    std::mutex mLock;
    std::vector<Reprocess> mReprocess;
    std::vector<Output> mOutputs;
    std::map<int, int> mHandles;  // stable addresses used as image handles
    int mNextHandle = 0;
    std::set<void*> mLent;
    int mQueued = 0;
    std::vector<sp<KyvPixelFrameData>> mQueuedFrames;
};

// The engine of a reprocess thread: the host, a configuration and the
// final completions it was asked to post.
class FakeReprocessEngine : public KyvReprocessEngineIntf {
public:
    // The host is kept as a raw pointer and not owned, so it must outlive the engine. The
    // configuration is shared.
    FakeReprocessEngine(KyvAbstractServicesIntf* host, std::shared_ptr<KyvConfig> config)
        : mHost(host), mConfig(std::move(config)) {}
    KyvAbstractServicesIntf* getHost() const override { return mHost; }
    // Returns a shared pointer taken under the lock. A caller that already has the old
    // configuration can go on using it after setConfig has replaced it.
    std::shared_ptr<KyvConfig> getConfig() const override {
        std::lock_guard<std::mutex> lock(mLock);
        return mConfig;
    }
    bool hasCaptureManager() const override { return captureManager.load(); }
    // Records the instance number instead of the state machine, so the list keeps no state machine
    // alive. The pointer must not be null. Nothing is processed further; the result just reports
    // that posting succeeded.
    bool postReprocessFinalCompleted(const sp<KyvStateMachineBase>& sm) override {
        std::lock_guard<std::mutex> lock(mLock);
        mCompleted.push_back(sm->getInstanceIdentifier()->getInstance());
        return true;
    }
    // Kept in a list separate from the final completions, so a test can check the two kinds
    // independently. The order between the two lists is not recorded.
    bool postReprocessCollectionCompleted(const sp<KyvStateMachineBase>& sm) override {
        std::lock_guard<std::mutex> lock(mLock);
        mCollected.push_back(sm->getInstanceIdentifier()->getInstance());
        return true;
    }
    void setConfig(std::shared_ptr<KyvConfig> config) {
        std::lock_guard<std::mutex> lock(mLock);
        mConfig = std::move(config);
    }
    // Instances whose final completion was posted, in order.
    std::vector<int32_t> completed() {
        std::lock_guard<std::mutex> lock(mLock);
        return mCompleted;
    }
    // Instances whose reprocess collection was posted, in order.
    std::vector<int32_t> collected() {
        std::lock_guard<std::mutex> lock(mLock);
        return mCollected;
    }

    std::atomic<bool> captureManager{true};

private:
    KyvAbstractServicesIntf* const mHost;
    // Mutable because getConfig is const but must still lock.
    mutable std::mutex mLock;
    std::shared_ptr<KyvConfig> mConfig;
    std::vector<int32_t> mCompleted;
    std::vector<int32_t> mCollected;
};

// A state machine of any feature type, with the image-processor overrides a test gives it.
class FeatureStateMachine : public KyvStateMachineBase {
public:
    // The feature type is passed through to the base class, so one class can play different
    // features. The overrides below return public fields, which a test sets before the code under
    // test asks for them.
    FeatureStateMachine(uint32_t type, int32_t instance, KyvSequence* sequence)
        : KyvStateMachineBase(type, instance, sequence, "Feature-State-Machine", "01.00.000") {}
    void prepareRequestFilters() override { addRequestFilter(sp<KyvRequestFilterBase>::make(1)); }
    bool useReprocJpeg() override { return reprocJpeg; }
    // The arguments are ignored: the same values are returned for whichever camera is asked about.
    CustomAsfWnr getCustomAsfWnr(const std::string&, bool) override { return customAsfWnr; }
    std::pair<uint8_t, uint8_t> getPostProcessingIndices() override { return postIndices; }

    bool reprocJpeg = true;
    CustomAsfWnr customAsfWnr;
    std::pair<uint8_t, uint8_t> postIndices{0, 0};
};

}  // namespace test
}  // namespace kyv
