// KyvRequestFilterBase: base of the request filters through which a state machine states the frames it needs.
#pragma once

#include <cstdint>
#include <vector>

#include "RefBase.h"

namespace kyv {

// One frame request of a filter: how many frames and in which direction the
// ring searches for them.
struct Kyv_request_t {
    uint32_t id = 0;
    int32_t numFrame = 0;
    bool descendingSearch = false;
};

// Built on the thread that prepares its state machine, then used by the ring
// buffer thread while collecting and read by the state machine after
// collection completes; it takes no lock.
class KyvRequestFilterBase : public RefBase {
public:
    explicit KyvRequestFilterBase(uint32_t filterId) : mFilterId(filterId) {}
    KyvRequestFilterBase(const KyvRequestFilterBase&) = delete;
    KyvRequestFilterBase& operator=(const KyvRequestFilterBase&) = delete;
    ~KyvRequestFilterBase() override = default;

    uint32_t getFilterId() const { return mFilterId; }
    const std::vector<Kyv_request_t>& getRequests() const { return mRequests; }
    void addRequest(const Kyv_request_t& request) { mRequests.push_back(request); }

private:
    const uint32_t mFilterId;
    std::vector<Kyv_request_t> mRequests;
};

}  // namespace kyv
