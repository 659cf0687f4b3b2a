// KyvSensorEvent: one motion-sensor sample with links to the newest samples of the other sensor types.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "KyvPoolAllocator.h"

namespace kyv {

// Held by shared pointer: the sensor queue, retrieved lists and other
// samples' strong links share it. Type, timestamp and values are fixed at
// construction; the link maps are guarded by mLinkLock (taken after the
// sensor queue's mutex, never before it).
class KyvSensorEvent {
public:
    // Values and links live in the small-block pool: samples arrive at up to
    // 200 Hz per sensor and allocate nothing after warm-up.
    using Values = std::vector<float, KyvPoolAllocator<float>>;
    // Links by sensor type, ordered by type: a handful per sample, kept side
    // by side so that releasing a sample walks one block, not a tree's nodes.
    template <typename T>
    using LinkList = std::vector<std::pair<int32_t, T>, KyvPoolAllocator<std::pair<int32_t, T>>>;

    // values: count floats, copied (may be null only when count is 0).
    KyvSensorEvent(int32_t type, int64_t timestamp, size_t count, const float* values);
    ~KyvSensorEvent();
    KyvSensorEvent(const KyvSensorEvent&) = delete;
    KyvSensorEvent& operator=(const KyvSensorEvent&) = delete;

    int32_t getType() const { return mType; }
    int64_t getTimestamp() const { return mTimestamp; }
    const Values& getValues() const { return mValues; }

    // Sensor queue, under its mutex: the newest sample of another type when
    // this one was queued.
    void setWeakLink(int32_t type, const std::shared_ptr<KyvSensorEvent>& event);
    // Turns the weak links whose samples still exist into strong links.
    void promoteData();
    // The strongly linked sample of a type; empty when none.
    std::shared_ptr<KyvSensorEvent> getLink(int32_t type) const;

    // "{type=T,ts=TS,value=v0,v1,...}".
    std::string toString() const;
    // One packed record: the timestamp (8 bytes) and every value (4 bytes
    // each), little-endian; byteCount grows by the bytes written.
    void writePackedData(std::vector<uint8_t>& out, size_t& byteCount) const;
    // The same with exactly valueCount values: missing ones are written as
    // 0, surplus ones are left out.
    void writePackedData(std::vector<uint8_t>& out, size_t& byteCount, size_t valueCount) const;

private:
    const int32_t mType;
    const int64_t mTimestamp;
    const Values mValues;
    LinkList<std::shared_ptr<KyvSensorEvent>> mStrongLinks;  // under mLinkLock, one per type
    mutable std::mutex mLinkLock;
    LinkList<std::weak_ptr<KyvSensorEvent>> mWeakLinks;      // under mLinkLock, one per type
};

}  // namespace kyv
