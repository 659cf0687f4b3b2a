// KyvSensorEvent: a sample's values, its links and its packed record.
#include "KyvSensorEvent.h"

#include <algorithm>
#include <cinttypes>

#include "KyvDebugGlobals.h"
#include "KyvUtils.h"

// Holds one sensor sample with its links to other samples, and writes it out as text or as a
// packed record. Links start weak through setWeakLink; promoteData makes strong ones of those
// whose target is still alive, and getLink looks only at the strong list. Both lists stay sorted
// by type with at most one link per type, guarded by mLinkLock, while type, timestamp and values
// are read without it.
#define LOG_TAG "KyvSensorQueue"
#include "KyvLog.h"

namespace kyv {

namespace {

constexpr int kSensorEventDebugIndex = 19;
// Room for the links of a phone's usual sensor types, taken at the first link.
constexpr size_t kLinksReserved = 4;

KyvSensorEvent::Values copyValues(size_t count, const float* values) {
    KyvSensorEvent::Values copy;
    // A null pointer gives an empty list, whatever count says.
    if (values != nullptr) copy.assign(values, values + count);
    return copy;
}

// The entry of type in a link list ordered by type: the entry itself, or
// where it goes.
template <typename List>
auto linkAt(List& links, int32_t type) {
    return std::lower_bound(links.begin(), links.end(), type,
                            [](const auto& link, int32_t t) { return link.first < t; });
}

// Sets the link of type, replacing the one there.
template <typename List, typename T>
void setLink(List& links, int32_t type, T&& value) {
    auto it = linkAt(links, type);
    // The search stops at the first type not below the wanted one, which may be a higher type or
    // the end, so both tests are needed before replacing.
    if (it != links.end() && it->first == type) {
        it->second = std::forward<T>(value);
    } else {
        if (links.capacity() == 0) {
            links.reserve(kLinksReserved);
            // Reserving invalidates the iterator. Zero capacity means the list is empty, so its
            // beginning is the right place to insert.
            it = links.begin();
        }
        links.emplace(it, type, std::forward<T>(value));
    }
}

}  // namespace

KyvSensorEvent::KyvSensorEvent(int32_t type, int64_t timestamp, size_t count, const float* values)
    : mType(type), mTimestamp(timestamp), mValues(copyValues(count, values)) {}

KyvSensorEvent::~KyvSensorEvent() {
    LinkList<std::shared_ptr<KyvSensorEvent>> strong;  // released outside the lock
    std::lock_guard<std::mutex> lock(mLinkLock);
    if (kyvAlgorithmDebugEnabled(kSensorEventDebugIndex)) KYV_LOGD("%s got locked sensor event", "~KyvSensorEvent");
    std::swap(strong, mStrongLinks);
    mWeakLinks.clear();
}

void KyvSensorEvent::setWeakLink(int32_t type, const std::shared_ptr<KyvSensorEvent>& event) {
    std::lock_guard<std::mutex> lock(mLinkLock);
    setLink(mWeakLinks, type, std::weak_ptr<KyvSensorEvent>(event));
}

void KyvSensorEvent::promoteData() {
    std::lock_guard<std::mutex> lock(mLinkLock);
    if (kyvAlgorithmDebugEnabled(kSensorEventDebugIndex)) KYV_LOGD("%s got locked sensor event", __func__);
    for (const auto& [type, weak] : mWeakLinks) {
        // A sample that is already gone locks to null and is skipped. The others now stay alive as
        // long as this one holds them, and a repeated call just replaces the same entries.
        if (std::shared_ptr<KyvSensorEvent> event = weak.lock()) setLink(mStrongLinks, type, std::move(event));
    }
}

std::shared_ptr<KyvSensorEvent> KyvSensorEvent::getLink(int32_t type) const {
    std::lock_guard<std::mutex> lock(mLinkLock);
    auto it = linkAt(mStrongLinks, type);
    // Null until promoteData has run, and also for a type whose sample had expired by then.
    return it != mStrongLinks.end() && it->first == type ? it->second : nullptr;
}

std::string KyvSensorEvent::toString() const {
    std::string text = "{type=" + std::to_string(mType) + ",ts=" + std::to_string(mTimestamp) + ",value=";
    for (size_t i = 0; i < mValues.size(); ++i) {
        if (i != 0) text += ",";
        text += std::to_string(mValues[i]);
    }
    return text + "}";
}

void KyvSensorEvent::writePackedData(std::vector<uint8_t>& out, size_t& byteCount) const {
    writePackedData(out, byteCount, mValues.size());
}

void KyvSensorEvent::writePackedData(std::vector<uint8_t>& out, size_t& byteCount, size_t valueCount) const {
    KyvUtils::writePacked(out, byteCount, mTimestamp);
    // Each record carries exactly valueCount values: three held values written as four gain one
    // 0.0, and five written as four lose the last.
    const size_t stored = std::min(valueCount, mValues.size());
    KyvUtils::writePacked(out, byteCount, mValues.data(), stored);
    for (size_t i = stored; i < valueCount; ++i) KyvUtils::writePacked(out, byteCount, 0.0f);
}

}  // namespace kyv
