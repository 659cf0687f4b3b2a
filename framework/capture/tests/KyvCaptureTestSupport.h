// Capture test support: a capture manager that records what it is told (and one that lends a configuration), and a state machine with one request filter.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "KyvCaptureManagerIntf.h"
#include "KyvFrameData.h"
#include "KyvInstanceIdentifierBase.h"
#include "KyvRequestFilterBase.h"
#include "Kyv_request_t.h"
#include "KyvSequence.h"
#include "KyvStateMachineBase.h"
#include "KyvVendorData.h"

namespace kyv {
namespace test {

// One report to the host: the sender ("seq" or the state machine's instance) and the event.
struct CaptureReport {
    int32_t instance;  // -1 for a sequence
    uint32_t event;
    bool operator==(const CaptureReport& other) const { return instance == other.instance && event == other.event; }
};

inline std::ostream& operator<<(std::ostream& os, const CaptureReport& report) {
    return os << "{" << report.instance << ", 0x" << std::hex << report.event << std::dec << "}";
}

class FakeCaptureManager : public KyvCaptureManagerIntf {
public:
    uint32_t takeStateMachineInstance() override { return mNextInstance++; }
    std::shared_ptr<KyvConfig> getConfig() override { return config; }
    void postSequenceMsg(Kyv_captureMgrEvents_e event, const sp<KyvSequence>& sequence) override {
        record({-1, event});
        if (onSequenceReport) onSequenceReport(event, sequence);
    }
    void PostCaptureResponse(Kyv_captureMgrEvents_e event, const sp<KyvStateMachineBase>& sm) override {
        record({sm->getInstanceIdentifier()->getInstance(), event});
        if (onStateMachineReport) onStateMachineReport(event, sm);
    }
    void postToPostProcess_processStateMachine(const sp<KyvStateMachineBase>& sm) override {
        std::lock_guard<std::mutex> lock(mLock);
        postProcessed.push_back(sm);
    }
    void postFrameCollectionCompleted(const sp<KyvStateMachineBase>& sm, bool /*forceComplete*/) override {
        std::lock_guard<std::mutex> lock(mLock);
        frameCollectionCompleted.push_back(sm);
    }
    void postPostProcessCompleted(const sp<KyvStateMachineBase>& sm) override {
        std::lock_guard<std::mutex> lock(mLock);
        postProcessCompleted.push_back(sm);
    }
    void postCancelSnapshot(uint32_t jobId) override {
        std::lock_guard<std::mutex> lock(mLock);
        cancelledJobs.push_back(jobId);
    }
    KyvEngine* getEngine() override { return engine; }
    bool isBGProcessingRequired(const sp<KyvStateMachineBase>& /*sm*/) override { return bgProcessingRequired.load(); }

    std::vector<CaptureReport> reports() {
        std::lock_guard<std::mutex> lock(mLock);
        return mReports;
    }

    // Called after each state-machine report, on the reporting thread, with no lock of the fake held.
    std::function<void(Kyv_captureMgrEvents_e, const sp<KyvStateMachineBase>&)> onStateMachineReport;
    std::function<void(Kyv_captureMgrEvents_e, const sp<KyvSequence>&)> onSequenceReport;
    std::vector<uint32_t> cancelledJobs;
    std::shared_ptr<KyvConfig> config;  // set before any state machine is built
    KyvEngine* engine = nullptr;        // the same
    std::atomic<bool> bgProcessingRequired{false};
    // State machines handed to post-processing and reported done with it, in order (under the fake's lock).
    std::vector<sp<KyvStateMachineBase>> postProcessed;
    std::vector<sp<KyvStateMachineBase>> postProcessCompleted;
    std::vector<sp<KyvStateMachineBase>> frameCollectionCompleted;

private:
    void record(const CaptureReport& report) {
        std::lock_guard<std::mutex> lock(mLock);
        mReports.push_back(report);
    }

    std::mutex mLock;
    std::vector<CaptureReport> mReports;
    uint32_t mNextInstance = 1;
};

// A capture manager that hands out a configuration and records what it is told.
class ConfigCaptureManager : public FakeCaptureManager {
public:
    explicit ConfigCaptureManager(std::shared_ptr<KyvConfig> config) : mConfig(std::move(config)) {}
    std::shared_ptr<KyvConfig> getConfig() override { return mConfig; }

private:
    const std::shared_ptr<KyvConfig> mConfig;
};

// A feature state machine reduced to what the base needs: one request
// filter, or none when told to fail its preparation.
class TestStateMachine : public KyvStateMachineBase {
public:
    TestStateMachine(int32_t instance, KyvSequence* sequence, bool withFilter = true,
                     Kyv_BgProcessTarget_e target = KYV_BG_PROCESS_NORMAL)
        : KyvStateMachineBase(1, instance, sequence, "Test-State-Machine", "01.00.000"), mWithFilter(withFilter) {
        setBgProcess(target, 0);
    }
    // Built with an algorithm list, as the features that run algorithms are:
    // the state machine has a caching front of its own.
    TestStateMachine(int32_t instance, KyvSequence* sequence, const AlgParamsList& algParams)
        : KyvStateMachineBase(1, instance, sequence, "Test-State-Machine", "01.00.000", algParams),
          mWithFilter(true) {}

    void prepareRequestFilters() override {
        if (!mWithFilter) return;
        auto filter = sp<KyvRequestFilterBase>::make(1);
        for (const bool descending : requestDirections) {
            auto request = sp<Kyv_request_t>::make();
            request->valid = true;
            request->numFrame = requestFrames;
            request->cameraId = "0";
            request->descendingSearch = descending;
            filter->addRequest(request);
        }
        addRequestFilter(filter);
    }
    // Counts the attempt; the filters stay as they are.
    void prepareBestEffortRequestFilters() override { countBestEffortAttempt(); }
    void addFilter(const sp<KyvRequestFilterBase>& filter) { addRequestFilter(filter); }
    void setRetries(int32_t retries) {
        Kyv_stateMachineSubConfig_t record;
        record.filterRetries = retries;
        takeBestEffortRetries(&record, nullptr);
    }
    // Applies a member record as a burst feature's constructor does: its
    // background target and its "frames-required".
    void applyMember(Kyv_BgProcessTarget_e target, int32_t framesRequired) {
        mMember.bgProcessTarget = target;
        mMember.framesRequired = framesRequired;
        applySubConfig(&mMember, KYV_SUB_CONFIG_TARGET_ONLY);
    }
    bool requiresReferenceFrames() override { return needsReferenceFrames.load(); }
    std::shared_ptr<KyvVendorData> getFailureData() override { return failureData; }

    std::atomic<bool> needsReferenceFrames{false};
    // Set before preparation: one request of requestFrames frames per entry,
    // searching descending where the entry is true.
    std::vector<bool> requestDirections;
    int32_t requestFrames = 1;
    std::shared_ptr<KyvVendorData> failureData;  // set before the state machine is shared

private:
    const bool mWithFilter;
    Kyv_stateMachineSubConfig_t mMember;  // applied by applyMember
};

// A sequence factory that builds a TestStateMachine for every action: the
// action's feature 0 fails preparation, 2 targets the background service.
inline KyvSequence::Factory testStateMachineFactory() {
    return [](const Kyv_state_machine_def_t& def, int32_t instance, KyvSequence* sequence) -> sp<KyvStateMachineBase> {
        const bool withFilter = def.feature != KYV_CAPTURE_NONE;
        const auto target = def.feature == KYV_CAPTURE_HDR ? KYV_BG_PROCESS_BG_SERVICE : KYV_BG_PROCESS_NORMAL;
        return sp<TestStateMachine>::make(instance, sequence, withFilter, target);
    };
}

}  // namespace test
}  // namespace kyv
