// KyvCapabilities: one imager's published capabilities, lists of integers or texts by capability id.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kyv {

// Capability ids are KyvApiCaps_e values chosen by the records that publish
// them. Lists are stored as copies and handed out as shared constant lists, so
// a reader never sees a list change.
class KyvCapabilities {
public:
    KyvCapabilities() = default;
    KyvCapabilities(const KyvCapabilities&) = delete;
    KyvCapabilities& operator=(const KyvCapabilities&) = delete;

    // Any thread. Sets (replaces) the list of a capability. Answers 0, or 8
    // for a null list (nothing changes).
    int setIntArrCaps(int32_t capabilityId, std::shared_ptr<std::vector<int32_t>> values);
    int setStringArrCaps(int32_t capabilityId, std::shared_ptr<std::vector<std::string>> values);

    // Any thread. The list of a capability, or null when none was set.
    std::shared_ptr<const std::vector<int32_t>> getIntArrCaps(int32_t capabilityId) const;
    std::shared_ptr<const std::vector<std::string>> getStringArrCaps(int32_t capabilityId) const;

private:
    mutable std::mutex mLock;  // guards both maps
    std::map<int32_t, std::shared_ptr<const std::vector<int32_t>>> mIntCaps;
    std::map<int32_t, std::shared_ptr<const std::vector<std::string>>> mStringCaps;
};

}  // namespace kyv
