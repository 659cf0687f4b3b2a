// Trace sections: a per-thread stack of open sections reported to the hook.
#include "android/trace.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "kyv_android/TraceHook.h"

namespace kyv::android {
namespace {

// enabled mirrors whether hook is set, so ATrace_isEnabled can answer without taking the lock.
struct TraceState {
    std::mutex lock;
    TraceHook hook;
    std::atomic<bool> enabled{false};
};

TraceState& state() {
    static TraceState s;
    return s;
}

// Each thread nests its own sections, so no lock is needed. Names are kept because
// ATrace_endSection receives none.
thread_local std::vector<std::string> tOpenSections;

// Returns a copy, so the hook runs after the lock is released and may itself call setTraceHook
// without deadlock.
TraceHook currentHook() {
    std::lock_guard<std::mutex> guard(state().lock);
    return state().hook;
}

}  // namespace

TraceHook setTraceHook(TraceHook hook) {
    std::lock_guard<std::mutex> guard(state().lock);
    TraceHook previous = std::move(state().hook);
    state().hook = std::move(hook);
    state().enabled.store(static_cast<bool>(state().hook));
    return previous;
}

}  // namespace kyv::android

extern "C" int ATrace_isEnabled(void) {
    return kyv::android::state().enabled.load() ? 1 : 0;
}

extern "C" void ATrace_beginSection(const char* sectionName) {
    if (!ATrace_isEnabled()) return;
    const std::string name = sectionName != nullptr ? sectionName : "";
    kyv::android::tOpenSections.push_back(name);
    if (auto hook = kyv::android::currentHook()) hook(true, name);
}

extern "C" void ATrace_endSection(void) {
    auto& open = kyv::android::tOpenSections;
    // enabled is not tested here: a section opened before the hook was removed must still be
    // popped.
    if (open.empty()) return;
    const std::string name = open.back();
    open.pop_back();
    if (auto hook = kyv::android::currentHook()) hook(false, name);
}
