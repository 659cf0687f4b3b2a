// libkyvalg-qcsnpe: the runtime library's entry points over handles of loaded networks.
#include "kyvalg_qcsnpe.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <utility>

#include "KyvQcSnpeNetwork.h"
#include "KyvQcSnpeWindow.h"
#include "KyvStatus.h"

// Wraps one network in an opaque heap handle: load builds it, execute runs it over a checked
// window of the first input buffer, getResults copies out what the last successful run left, and
// unload frees it. execute, getResults and setLogging hold the handle's mutex, so a reader sees a
// finished run or none. cancel stays outside that mutex to reach a run under way. Nothing here
// guards the handle's own lifetime, so unload has to be the last call on it, after the others have
// returned.
#define LOG_TAG "KyvQcSnpe"
#include "KyvLog.h"

namespace kyv {
namespace {

// What a handle points at: one network, its last results and its lock. Two
// handles share nothing.
struct KyvQcSnpeHandle {
    std::mutex lock;  // serialises the calls on this handle
    // Set before load hands the handle out and not replaced afterwards, which is what lets cancel
    // read it without the lock.
    std::unique_ptr<KyvQcSnpeNetwork> network;
    std::string type;
    bool logging = false;          // guarded by lock
    // Tells a successful run that found nothing (an empty record) from no successful run
    // (getResults answers null).
    bool hasResults = false;       // guarded by lock
    Kyv_Model_Results_t results;   // guarded by lock; the last successful run
};

KyvQcSnpeHandle* handleOf(void* handle) { return static_cast<KyvQcSnpeHandle*>(handle); }

// Building a std::string from a null pointer, or printing one with %s, is undefined, so null text
// becomes empty text first.
const char* orEmpty(const char* text) { return text != nullptr ? text : ""; }

}  // namespace
}  // namespace kyv

using kyv::KyvQcSnpeHandle;

void* load(const char* model, const char* labels, const char* boxPriors, const char* type,
           std::vector<std::string> layers, std::vector<unsigned long> dims, int hw, int performance, bool flag,
           int bufferStrategy, bool logging) {
    (void)layers;
    (void)dims;
    (void)hw;
    (void)performance;
    (void)flag;
    (void)bufferStrategy;
    const std::string typeText = kyv::orEmpty(type);
    auto network = kyv::KyvQcSnpeNetwork::create(typeText, kyv::orEmpty(model), kyv::orEmpty(labels),
                                                 kyv::orEmpty(boxPriors));
    if (network == nullptr) {
        KYV_LOGE("load: no %s network from %s", typeText.c_str(), kyv::orEmpty(model));
        return nullptr;
    }
    auto handle = std::make_unique<KyvQcSnpeHandle>();
    handle->network = std::move(network);
    handle->type = typeText;
    handle->logging = logging;
    if (logging) KYV_LOGD("load: %s network from %s", typeText.c_str(), kyv::orEmpty(model));
    // Ownership leaves as a plain pointer; unload takes it back.
    return handle.release();
}

void setLogging(void* handle, bool on) {
    KyvQcSnpeHandle* h = kyv::handleOf(handle);
    if (h == nullptr) return;
    std::lock_guard<std::mutex> lock(h->lock);
    h->logging = on;
}

int32_t execute(void* handle, std::vector<kyv::sp<kyv::KyvAdvBuffer>> inputs,
                std::vector<kyv::sp<kyv::KyvAdvBuffer>> outputs, int width, int height, int left, int top,
                int stride, const std::vector<std::string>& tensors, float threshold) {
    (void)outputs;
    (void)tensors;
    KyvQcSnpeHandle* h = kyv::handleOf(handle);
    if (h == nullptr) {
        KYV_LOGE("execute: no network");
        return kyv::KYV_OBJECT_MISSING;
    }
    std::lock_guard<std::mutex> lock(h->lock);
    // Earlier results go before the inputs are checked, so a refused call leaves getResults
    // answering null and not the previous picture's entries.
    h->hasResults = false;
    h->results.results.clear();
    if (inputs.empty()) {
        KYV_LOGE("execute: no input buffer");
        return kyv::KYV_OBJECT_MISSING;
    }
    kyv::KyvQcSnpeWindow window;
    int32_t status = kyv::KyvQcSnpeWindow::make(inputs.front(), width, height, left, top, stride, window);
    if (status != kyv::KYV_OK) return status;
    const auto start = std::chrono::steady_clock::now();
    // A cancelled network runs nothing more; a cancel is no failure (no line).
    status = h->network->cancelled() ? kyv::KYV_CANCELED : h->network->run(window, threshold, h->results.results);
    // Reached both by a cancel seen before the run and by run itself answering KYV_CANCELED;
    // entries written by then are dropped.
    if (status == kyv::KYV_CANCELED) {
        h->results.results.clear();
        return status;
    }
    if (status != kyv::KYV_OK) {
        KYV_LOGE("execute: %s network failed: %d", h->type.c_str(), status);
        h->results.results.clear();
        return status;
    }
    h->results.status = kyv::KYV_OK;
    h->hasResults = true;
    if (h->logging) {
        const auto us =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
        KYV_LOGD("execute: %s %dx%d at (%d,%d) stride %d: %zu results in %lld us", h->type.c_str(), width, height,
                 left, top, stride, h->results.results.size(), static_cast<long long>(us));
    }
    return kyv::KYV_OK;
}

kyv::Kyv_Model_Results_t* getResults(void* handle) {
    KyvQcSnpeHandle* h = kyv::handleOf(handle);
    if (h == nullptr) return nullptr;
    std::lock_guard<std::mutex> lock(h->lock);
    if (!h->hasResults) return nullptr;
    // The copy is made under the lock and belongs to the caller, so a later execute, which clears
    // the handle's own record, leaves it alone.
    return std::make_unique<kyv::Kyv_Model_Results_t>(h->results).release();
}

void cancel(void* handle) {
    // Without the handle's lock, which the run in flight holds.
    KyvQcSnpeHandle* h = kyv::handleOf(handle);
    if (h != nullptr) h->network->cancel();
}

void unload(void* handle) {
    // The unique_ptr takes the handle back and frees it on return, network included; a null handle
    // passes through without effect.
    std::unique_ptr<KyvQcSnpeHandle> h(kyv::handleOf(handle));
    if (h != nullptr && h->logging) KYV_LOGD("unload: %s network", h->type.c_str());
}
