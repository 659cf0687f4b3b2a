// KyvCapabilities: locked maps of capability lists.
#include "KyvCapabilities.h"

// Keeps integer lists and string lists by capability id, in two maps guarded by one mutex. The
// setters store a private copy of the caller's list and the getters share pointers to const lists,
// so a list already handed out stays alive and unchanged when a later set replaces it.
#define LOG_TAG "KyvCapabilities"
#include "KyvLog.h"
#include "KyvStatus.h"

namespace kyv {
namespace {

template <typename T>
int setList(std::mutex& lock, std::map<int32_t, std::shared_ptr<const std::vector<T>>>& map,
            int32_t capabilityId, const std::shared_ptr<std::vector<T>>& values, const char* function) {
    if (!values) {
        KYV_LOGE("%s: null list for capability %d", function, capabilityId);
        return KYV_OBJECT_MISSING;
    }
    // Copied before the lock is taken, so other threads do not wait for the allocation.
    auto copy = std::make_shared<const std::vector<T>>(*values);
    std::lock_guard<std::mutex> guard(lock);
    // A new id starts as a null slot, and the swap then leaves copy null.
    map[capabilityId].swap(copy);
    return KYV_OK;  // the previous list (now in copy) is released after the lock
}

template <typename T>
std::shared_ptr<const std::vector<T>> getList(std::mutex& lock,
                                              const std::map<int32_t, std::shared_ptr<const std::vector<T>>>& map,
                                              int32_t capabilityId) {
    std::lock_guard<std::mutex> guard(lock);
    const auto it = map.find(capabilityId);
    // Null means that the id was never set, which differs from a list that was set empty.
    return it != map.end() ? it->second : nullptr;
}

}  // namespace

int KyvCapabilities::setIntArrCaps(int32_t capabilityId, std::shared_ptr<std::vector<int32_t>> values) {
    return setList(mLock, mIntCaps, capabilityId, values, "setIntArrCaps");
}

int KyvCapabilities::setStringArrCaps(int32_t capabilityId, std::shared_ptr<std::vector<std::string>> values) {
    return setList(mLock, mStringCaps, capabilityId, values, "setStringArrCaps");
}

std::shared_ptr<const std::vector<int32_t>> KyvCapabilities::getIntArrCaps(int32_t capabilityId) const {
    return getList(mLock, mIntCaps, capabilityId);
}

std::shared_ptr<const std::vector<std::string>> KyvCapabilities::getStringArrCaps(int32_t capabilityId) const {
    return getList(mLock, mStringCaps, capabilityId);
}

}  // namespace kyv
