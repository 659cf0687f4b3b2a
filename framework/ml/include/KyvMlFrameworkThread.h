// KyvMlFrameworkThread: the message thread of the machine-learning framework (start, stop, tick, model requests, worker completion).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "KyvMlFramework.h"
#include "KyvProcessThread.h"
#include "Kyv_Model_t.h"

namespace kyv {

class KyvMlEngineIntf;

// Created by the engine's start (priority 19) and halted by its stop. Owns
// one KyvMlFramework; every request becomes a message handled on this
// thread, which calls the framework. Requests carry the whole Kyv_Model_t,
// its parameters text as an owned string of the message, so a dropped
// message frees everything it carried.
//
// Queries (isModel*, setSingleExecutionDelay, the results readers) go
// straight to the framework on the caller's thread under its locks.
//
// Every model request posted (load, configure, unload, RPC) reaches the
// framework once: through its handler, or, when the stop keeps it from
// there (its message dropped by deinit, or a post the stopped thread
// refuses), through the framework's refusal, so that each load is answered.
class KyvMlFrameworkThread : public KyvProcessThread, public KyvMlFrameworkOwnerIntf {
public:
    static constexpr uint32_t kWhatStart = KyvFourCC("strt");
    static constexpr uint32_t kWhatStop = KyvFourCC("stop");
    static constexpr uint32_t kWhatSchedulerTimer = KyvFourCC("scht");
    static constexpr uint32_t kWhatScheduleModel = KyvFourCC("schm");
    static constexpr uint32_t kWhatLoad = KyvFourCC("load");
    static constexpr uint32_t kWhatConfigure = KyvFourCC("conf");
    static constexpr uint32_t kWhatRpc = KyvFourCC("rpcm");
    static constexpr uint32_t kWhatUnload = KyvFourCC("unld");
    static constexpr uint32_t kWhatWorkerComplete = KyvFourCC("tcmp");
    static constexpr int32_t kTickPeriodUs = 5000;

    // engine: borrowed, may be null, outlives the thread.
    KyvMlFrameworkThread(KyvMlEngineIntf* engine, int32_t priority);
    ~KyvMlFrameworkThread() override;

    // Any thread but this one. Stops the thread (KyvProcessThread::deinit),
    // then refuses the model requests whose messages it dropped, in post
    // order.
    int deinit() override;

    // Engine's thread, after postStopProcess: waits until the framework is
    // stopped, joins its workers and unloads every model.
    void haltThreadSync();

    // ---- Any thread. The post status (0, or the looper's negative status).
    int postStartProcess();
    int postStopProcess();
    int postSchedulerTimer() override;
    int postScheduleModel(const sp<KyvMlModelBase>& model, int32_t delayUs) override;
    int postLoadModel(const Kyv_Model_t& request);
    int postConfigureModel(const Kyv_Model_t& request);
    int postUnloadModel(const Kyv_Model_t& request);
    int postRpcModel(const Kyv_Model_t& request, const sp<KyvMlRpcJob_t>& job);
    int postWorkerThreadComplete(uint64_t workerId) override;

    // ---- Any thread; false, empty or nothing without a framework.
    bool isModelLoaded(Kyv_Model_e model);
    bool isModelConfigured(Kyv_Model_e model);
    bool isModelEnabled(Kyv_Model_e model);
    bool isModelRunning(Kyv_Model_e model);
    std::shared_ptr<Kyv_Model_Results_t> getModelResults(Kyv_algorithms_e id, bool clear);
    std::vector<std::shared_ptr<Kyv_Model_Results_t>> getAllModelResults();
    void setSingleExecutionDelay(Kyv_Model_e model, int64_t ns);

    // The framework (tests); null never after construction.
    KyvMlFramework* getFramework() const { return mFramework.get(); }

    void onMessageReceived(const sp<KyvMessage>& msg) override;

protected:
    // Tests replace the framework (one that builds test models) before init().
    void replaceFramework(std::unique_ptr<KyvMlFramework> framework) { mFramework = std::move(framework); }

private:
    // A model request posted and not handled yet.
    struct Unhandled {
        uint64_t ticket;
        uint32_t what;
        Kyv_Model_t request;
    };

    int postRequest(uint32_t what, const Kyv_Model_t& request, const sp<KyvMlRpcJob_t>& job);
    bool extractModelPosting(const sp<KyvMessage>& msg, Kyv_Model_t& request);
    // True once for a ticket recorded and not taken yet: its taker handles
    // or refuses the request.
    bool takeUnhandled(uint64_t ticket);
    void refuse(const Unhandled& unhandled);

    // Posts from workers and other threads go through a strong reference
    // promoted from this one, so none reaches a thread being destroyed.
    sp<KyvMlFrameworkThread> self() const { return mSelf.promote(); }

    KyvMlEngineIntf* const mEngine;
    const wp<KyvMlFrameworkThread> mSelf;
    std::unique_ptr<KyvMlFramework> mFramework;

    // The model requests posted and not handled yet, in post order. A leaf:
    // never held while posting, handling or refusing.
    std::mutex mUnhandledLock;
    std::vector<Unhandled> mUnhandled;
    uint64_t mNextTicket = 1;
};

}  // namespace kyv
