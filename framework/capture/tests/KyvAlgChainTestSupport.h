// Algorithm-chain test support: an adapter that plays a script and a state machine whose chain the test builds.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "KyvAlgConfigBase.h"
#include "KyvCaptureTestSupport.h"
#include "KyvStatus.h"
#include "KyvVendorData.h"
#include "utils/AndroidThreads.h"

namespace kyv {
namespace test {

// What a scripted adapter answers, and what it reports afterwards.
struct AdapterScript {
    int32_t initResult = KYV_OK;
    int32_t prepareResult = KYV_OK;
    int32_t processResult = KYV_OK;
    std::string statusName;     // empty: no status record, unless namelessRecord
    bool namelessRecord = false;  // a status record whose name is empty
    int32_t framesGiven = 0;
    int32_t framesRequired = 0;
    int32_t requiredOutputs = 1;
    int32_t boostMark = 0;
    std::function<void()> onProcess;  // runs inside process, on the chain's thread
};

// Records "<name>:<phase>" for every phase it runs into a log shared by the chain.
class CallLog {
public:
    void add(const std::string& entry) {
        std::lock_guard<std::mutex> lock(mLock);
        mEntries.push_back(entry);
    }
    std::vector<std::string> entries() {
        std::lock_guard<std::mutex> lock(mLock);
        return mEntries;
    }

private:
    std::mutex mLock;
    std::vector<std::string> mEntries;
};

class ScriptedAdapter : public KyvAlgConfigBase {
public:
    ScriptedAdapter(KyvStateMachineBase* owner, const char* name, AdapterScript script, std::shared_ptr<CallLog> log,
                    Kyv_algorithms_e id = KYV_ALGO_PHOTO_SOLID)
        : KyvAlgConfigBase(owner, id, name, "01.00.000"), mScript(std::move(script)), mLog(std::move(log)) {
        setRequiredOutputs(mScript.requiredOutputs);
        setBoost(mScript.boostMark);
    }

    int32_t init() override {
        mLog->add(getName() + ":init");
        return mScript.initResult;
    }
    int32_t prepare() override {
        mLog->add(getName() + ":prepare");
        return mScript.prepareResult;
    }
    int32_t process() override {
        mLog->add(getName() + ":process");
        priorityInProcess.store(androidGetThreadPriority(0));
        if (mScript.onProcess) mScript.onProcess();
        return mScript.processResult;
    }
    int32_t getAlgStatusMeta(Kyv_AlgStatusMeta_t& meta) override {
        if (mScript.statusName.empty() && !mScript.namelessRecord) return 0;
        meta.statusName = mScript.statusName;
        meta.inputFramesGiven = mScript.framesGiven;
        meta.inputFramesRequired = mScript.framesRequired;
        return 1;
    }
    std::shared_ptr<KyvVendorData> getVendorData() override { return vendorData; }

    std::atomic<int32_t> priorityInProcess{1000};
    std::shared_ptr<KyvVendorData> vendorData;

private:
    const AdapterScript mScript;
    const std::shared_ptr<CallLog> mLog;
};

// A state machine whose chain the test appends, and that records whose
// results it took.
class ChainStateMachine : public TestStateMachine {
public:
    ChainStateMachine(int32_t instance, KyvSequence* sequence, Kyv_BgProcessTarget_e target = KYV_BG_PROCESS_NORMAL)
        : TestStateMachine(instance, sequence, true, target) {}

    using KyvStateMachineBase::appendAlgorithm;
    void getAlgResults(const sp<KyvAlgConfigBase>& adapter) override { resultsTaken.push_back(adapter->getName()); }
    void getAlgResults() override { chainResultsTaken.fetch_add(1); }

    std::vector<std::string> resultsTaken;  // the chain's thread only
    std::atomic<int32_t> chainResultsTaken{0};
};

}  // namespace test
}  // namespace kyv
