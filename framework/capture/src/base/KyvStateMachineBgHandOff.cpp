// KyvStateMachineBase / KyvStateMachineCore: the background hand-off: candidates cached for the background thread, the background service's job description.
#include "KyvStateMachineBase.h"

#include <cmath>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "KyvAlgConfigBase.h"
#include "KyvCacheFrames.h"
#include "KyvCaptureManagerIntf.h"
#include "KyvDebugGlobals.h"
#include "KyvFrameData.h"
#include "KyvInstanceIdentifierBase.h"
#include "KyvSequence.h"
#include "KyvStatus.h"
#include "KyvTransferStateMachine.h"

#define LOG_TAG "KyvStateMachineBase"
#include "KyvLog.h"

namespace kyv {

namespace {
constexpr const char* kClockCacheToUnCache = "cacheToUnCacheCandidateFrames";
constexpr const char* kClockUnCache = "unCacheFrames";

// The first number of value, in document order, that is not finite: its path
// from value ("algorithms[1].parameters.luxAvg") and the number. False when
// there is none. The job description is the state machine's own, a few levels
// deep.
bool findNonFiniteNumber(const rapidjson::Value& value, std::string& path, double& number) {
    // A member name or an index put before the path found below it.
    const auto prefix = [&path](std::string step) {
        if (!path.empty() && path.front() != '[') step += '.';
        path.insert(0, step);
    };
    if (value.IsObject()) {
        for (const auto& member : value.GetObject()) {
            if (!findNonFiniteNumber(member.value, path, number)) continue;
            prefix(std::string(member.name.GetString(), member.name.GetStringLength()));
            return true;
        }
        return false;
    }
    if (value.IsArray()) {
        for (rapidjson::SizeType i = 0; i < value.Size(); ++i) {
            if (!findNonFiniteNumber(value[i], path, number)) continue;
            prefix("[" + std::to_string(i) + "]");
            return true;
        }
        return false;
    }
    if (!value.IsDouble() || std::isfinite(value.GetDouble())) return false;
    number = value.GetDouble();
    path.clear();
    return true;
}
}  // namespace

int32_t KyvStateMachineBase::cacheCandidateFrames() {
    mProfiler.startClock(kClockCacheToUnCache);
    if (mCacheFrames == nullptr) return KYV_FAILED;
    // The pass calls back only while this state machine lives; a state
    // machine that goes first stops the pass (its front's destructor).
    const wp<KyvStateMachineBase> weak(this);
    return mCacheFrames->startCache(mCandidateFrames, mInstanceIdentifier, [weak](bool success) {
        if (const sp<KyvStateMachineBase> sm = weak.promote()) sm->processPostProcCallback(success);
    });
}

void KyvStateMachineBase::processPostProcCallback(bool success) {
    if (success) {
        KYV_LOGD("%s: Caching was successful or started, %s to BG Post Process", __func__, mName.c_str());
        postToBGPostProcess_processStateMachine(0);
        return;
    }
    KYV_LOGD("%s: Caching failed, %s cancelling state machine", __func__, mName.c_str());
    PostCaptureResponse(KYV_CAPTURE_MGR_STATE_MACHINE_FAILURE_EVENT);
    cancelStateMachine();
    postToSnapshotMgr_postProcessCompleted();
}

int32_t KyvStateMachineBase::uncacheCandidateFrames() {
    mProfiler.startClock(kClockUnCache);
    int32_t rc = KYV_OK;
    if (mCacheFrames != nullptr) {
        rc = mCacheFrames->unCacheFrames(mCandidateFrames, mInstanceIdentifier);
    } else {
        // Without a front of its own the candidates may still hold cached
        // frames (a feature that cached them itself): they are read back all
        // the same, and the answer stays KYV_FAILED.
        for (const sp<KyvFrameData_t>& candidate : mCandidateFrames) {
            if (candidate == nullptr) continue;
            rc = candidate->uncacheBuffers();
            if (rc != KYV_OK) break;
        }
    }
    if (rc != KYV_OK) {
        KYV_LOGE("%s: unable to uncache state machine frames, %d", __func__, rc);
        // Without every candidate the chain cannot run: the frame
        // configuration that follows finds none.
        clearCandidateFrames();
        return rc;
    }
    const bool logClocks = (gKyvLogDD.load() & KYV_LOGDD_STOPWATCH) != 0;
    mProfiler.stopClock(kClockUnCache);
    if (mCacheFrames != nullptr && logClocks) mProfiler.logStopWatch();
    mProfiler.stopClock(kClockCacheToUnCache);
    if (logClocks) mProfiler.logStopWatch();
    return mCacheFrames != nullptr ? KYV_OK : KYV_FAILED;
}

void KyvStateMachineBase::postToBGPostProcess_processStateMachine(int64_t delayUs) {
    KYV_LOGD("%s: [%s] Forward to BG post-process", __func__, mName.c_str());
    if (KyvCaptureManagerIntf* manager = captureManager()) {
        manager->postToBGPostProcess_processStateMachine(sp<KyvStateMachineBase>(this), delayUs);
    }
}

int32_t KyvStateMachineBase::transferToJMS() {
    if (mTransferStateMachine == nullptr) {
        KYV_LOGE("%s missing transfer frames object", __func__);
        return KYV_OBJECT_MISSING;
    }
    KYV_LOGD("%s: Begin building transfer to JMS: %s", __func__, mName.c_str());
    // The transfer thread holds this state machine until its completion
    // returned. The completion waits until the start was reported, so that
    // the host hears of the transfer's start before of its end.
    auto startReported = std::make_shared<std::promise<void>>();
    std::shared_future<void> reported = startReported->get_future().share();
    const int32_t rc = mTransferStateMachine->startBuildTransferToJMS(
            sp<KyvStateMachineBase>(this), mCandidateFrames, mInstanceIdentifier,
            [this, reported](Kyv_status_e status, std::string text) {
                reported.wait();
                buildTransferToJMSCallback(status, text);
            });
    if (rc == KYV_OK) PostCaptureResponse(KYV_CAPTURE_MGR_TRANSFER_START_EVENT);
    startReported->set_value();
    return rc;
}

int32_t KyvStateMachineBase::buildTransferToJMS(std::string& text,
                                                const std::shared_ptr<KyvInstanceIdentifierBase>& identifier) {
    rapidjson::Document document(rapidjson::kObjectType);
    KyvAlgConfigBase::Allocator& allocator = document.GetAllocator();
    document.AddMember("control", rapidjson::Value(rapidjson::kObjectType), allocator);
    const int32_t configured = configAlgorithmFrames();
    if (configured != KYV_OK) {
        KYV_LOGE("%s: Unable to prep frames", __func__);
        return configured;
    }
    rapidjson::Value algorithms(rapidjson::kArrayType);
    int32_t sequence = 0;
    int32_t ioSequence = 0;
    int32_t result = KYV_OK;
    for (const sp<KyvAlgConfigBase>& adapter : getAlgorithms()) {
        rapidjson::Value element(rapidjson::kObjectType);
        result = adapter->buildTransferToJMS(allocator, element, identifier, sequence, ioSequence);
        algorithms.PushBack(element, allocator);
        if (result != KYV_OK) {
            KYV_LOGD("%s: unable to retrieve bg service config for algo: %s", __func__, adapter->getName().c_str());
            break;
        }
        ++sequence;
    }
    document.AddMember("algorithms", algorithms, allocator);
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    if (!document.Accept(writer)) {
        // The writer stops at a number JSON cannot hold (a NaN or an
        // infinity); the half written is no job the background engine reads.
        std::string where;
        double number = 0.0;
        if (!findNonFiniteNumber(document, where, number)) where = "?";
        KYV_LOGE("%s: job description not written: %s=%f is not a finite number", __func__, where.c_str(), number);
        text.clear();
        return KYV_FAILED;
    }
    text.assign(buffer.GetString(), buffer.GetSize());
    return result;
}

void KyvStateMachineBase::buildTransferToJMSCallback(Kyv_status_e status, const std::string& text) {
    KYV_LOGD("%s: End building transfer to JMS: %s", __func__, mName.c_str());
    if (status != KYV_OK) {
        KYV_LOGD("%s: Transfer failed %d, %s cancelling state machine", __func__, static_cast<int32_t>(status),
                 mName.c_str());
        PostCaptureResponse(KYV_CAPTURE_MGR_STATE_MACHINE_FAILURE_EVENT);
        cancelStateMachine();
        return;
    }
    KYV_LOGD("%s: Post transfer to JMS: %s", __func__, mName.c_str());
    PostTransferToJMS(text);
    KYV_LOGD("%s: Transfer was successful, for state machine %s", __func__, mName.c_str());
    KyvCaptureManagerIntf* manager = captureManager();
    if (const sp<KyvStateMachineBase> slave = getSlaveSm()) {
        slave->cancelStateMachine();
        if (manager != nullptr) manager->postReprocessFinalCompleted(slave);
    }
    cancelStateMachine();
    if (manager != nullptr) manager->postReprocessFinalCompleted(sp<KyvStateMachineBase>(this));
}

void KyvStateMachineBase::PostTransferToJMS(const std::string& text) {
    // The sequence is taken under the state lock; the host is called after
    // its release, so that it may call back into this state machine.
    sp<KyvSequence> sequence;
    {
        std::lock_guard<std::mutex> lock(mStateMutex);
        sequence = mSequence.promote();
    }
    KyvCaptureManagerIntf* manager = sequence != nullptr ? sequence->getCaptureManager() : nullptr;
    if (manager == nullptr) return;
    manager->PostTransferToJMS(text, sp<KyvStateMachineBase>(this));
}

void KyvStateMachineCore::addCacheFrames(const std::shared_ptr<KyvCacheFrames>& front) {
    if (front == nullptr) return;
    std::lock_guard<std::mutex> lock(mCacheFramesListLock);
    mCacheFramesList.push_back(front);
}

std::vector<std::shared_ptr<KyvCacheFrames>> KyvStateMachineCore::getCacheFramesList() {
    std::lock_guard<std::mutex> lock(mCacheFramesListLock);
    return mCacheFramesList;
}

void KyvStateMachineCore::stopBackgroundPasses() {
    if (mCacheFrames != nullptr) mCacheFrames->getThread()->stop();
    for (const std::shared_ptr<KyvCacheFrames>& front : getCacheFramesList()) front->getThread()->stop();
    // The build is not interruptible; it ends on its own.
    if (mTransferStateMachine != nullptr) mTransferStateMachine->getThread()->join();
}

}  // namespace kyv
