// KyvQcSnpeNetwork: one loaded network of the runtime library, made from its files by network type.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KyvQcSnpeWindow.h"
#include "Kyv_Model_Results_t.h"

namespace kyv {

// Owned by one handle; the handle's lock serialises its calls, so a network
// keeps its scratch space in members. cancel() alone may come from another
// thread, without that lock.
class KyvQcSnpeNetwork {
public:
    using Entry = Kyv_Model_Results_t::Kyv_Model_Result_t;

    virtual ~KyvQcSnpeNetwork() = default;

    // Any thread. The run in flight and every later one end at their next
    // layer boundary with KYV_CANCELED; the network is good only for its
    // release afterwards.
    void cancel() { mCancelled.store(true, std::memory_order_relaxed); }
    bool cancelled() const { return mCancelled.load(std::memory_order_relaxed); }

    // Runs on the window; entries (cleared first) get the results whose score
    // is >= threshold, boxes in window pixels. KYV_OK or a failure status.
    virtual int32_t run(const KyvQcSnpeWindow& window, float threshold, std::vector<Entry>& entries) = 0;

    // Reads the files of a network of the given type ("classifier", "binary",
    // "ssd-mobilenet-v1", "ssdlite-mobilenet-v2-hands"); null, with one error
    // line, for an unknown type or a file that cannot be used.
    static std::unique_ptr<KyvQcSnpeNetwork> create(const std::string& type, const std::string& modelPath,
                                                    const std::string& labelsPath, const std::string& priorsPath);

private:
    std::atomic<bool> mCancelled{false};
};

}  // namespace kyv
