// KyvSensorQueue: queueing, pruning, orientation, range retrieval and packed records of motion-sensor samples.
#include "KyvSensorQueue.h"

#include <cinttypes>
#include <cmath>
#include <cstdlib>

#include "KyvDebugGlobals.h"
#include "KyvSaturatedMath.h"
#include "KyvUtils.h"

// Keeps recent motion samples in one queue per sensor type and derives the device orientation from
// rotation vectors. enqueue links a new sample to the latest of the other types, stores it, prunes
// the queues and, for the chosen rotation sensor, updates the orientation. retrieve and
// writePackedData later read the queues by time. mQueueLock guards the queues and mOrientationLock
// the orientation; enqueue releases the first before the second is taken.
#define LOG_TAG "KyvSensorQueue"
#include "KyvLog.h"

namespace kyv {

namespace {

constexpr int kSensorQueueDebugIndex = 19;
constexpr float kRadiansToDegrees = 57.295776f;

bool detailLogging() { return (gKyvLogDD.load(std::memory_order_relaxed) & KYV_LOGDD_SENSOR_QUEUE) != 0; }

}  // namespace

KyvSensorQueue::KyvSensorQueue() {
    if (detailLogging()) KYV_LOGD("%s", "KyvSensorQueue");
}

KyvSensorQueue::~KyvSensorQueue() {
    if (detailLogging()) KYV_LOGD("%s", "~KyvSensorQueue");
    std::lock_guard<std::mutex> lock(mQueueLock);
    clear();
}

void KyvSensorQueue::enqueue(int32_t type, int64_t timestamp, size_t count, const float* values) {
    if (count == 0 || values == nullptr) {
        KYV_LOGE("%s: no values", __func__);
        return;
    }
    auto event = std::allocate_shared<KyvSensorEvent>(KyvPoolAllocator<KyvSensorEvent>(), type, timestamp, count, values);
    {
        std::lock_guard<std::mutex> lock(mQueueLock);
        for (const auto& [otherType, queue] : mQueues) {
            // Weak links, because strong ones would chain each sample to older ones and keep them
            // in memory after prune drops them.
            if (otherType != type && !queue.empty()) event->setWeakLink(otherType, queue.back());
        }
        if (kyvAlgorithmDebugEnabled(kSensorQueueDebugIndex)) {
            KYV_LOGD("BSV Sensor equeue: type: %d, ts:%" PRId64, type, timestamp);
        }
        mQueues[type].push_back(std::move(event));
        prune();
    }
    // Only one of the two rotation sensors feeds the orientation at a time, so their results do
    // not alternate in mOrientation.
    const bool useGame = mUseGameRotationVector.load();
    if ((type == KYV_SENSOR_TYPE_GAME_ROTATION_VECTOR && useGame) || (type == KYV_SENSOR_TYPE_ROTATION_VECTOR && !useGame)) {
        computeOrientation(type, timestamp, count, values);
    }
}

// Call with mQueueLock held. Each queue is measured against its own newest sample, so a sensor
// that falls silent keeps its last samples. A span of exactly kKeepNs is still kept.
void KyvSensorQueue::prune() {
    for (auto& [type, queue] : mQueues) {
        // The sensors' timestamps: their span held at the int64 limits.
        while (!queue.empty() && kyvSubSaturated(queue.back()->getTimestamp(), queue.front()->getTimestamp()) > kKeepNs) {
            queue.pop_front();
        }
    }
}

// Snaps a roll in degrees to a quarter turn: 45 gives 0, 60 gives 90, -60 gives 270, and both 135
// and -170 give 180. The boundaries at 45 and 135 belong to 0 and 180.
int32_t KyvSensorQueue::deviceOrientationFromRoll(float roll) {
    const float magnitude = std::fabs(roll);
    if (magnitude <= 45.0f) return 0;
    if (std::fabs(magnitude - 180.0f) <= 45.0f) return 180;
    return roll >= 0.0f ? 90 : 270;
}

void KyvSensorQueue::computeOrientation(int32_t, int64_t, size_t count, const float* values) {
    float rotation[9];
    float remapped[9];
    float angles[3];
    if (!KyvUtils::getRotationMatrixFromVector(rotation, values, count) ||
        !KyvUtils::remapCoordinateSystem(rotation, KYV_AXIS_X, KYV_AXIS_Z, remapped)) {
        // A failed conversion leaves the previous orientation in place.
        return;
    }
    KyvUtils::getOrientation(remapped, angles);
    // The matrix work above uses only locals, so the lock covers just the four writes, and
    // getOrientation sees them as one set.
    std::lock_guard<std::mutex> lock(mOrientationLock);
    mOrientation.azimuth = angles[0] * kRadiansToDegrees;
    mOrientation.pitch = angles[1] * kRadiansToDegrees;
    mOrientation.roll = angles[2] * kRadiansToDegrees;
    mOrientation.cameraOrientation = deviceOrientationFromRoll(mOrientation.roll);
}

Kyv_orientation_t KyvSensorQueue::getOrientation() const {
    std::lock_guard<std::mutex> lock(mOrientationLock);
    return mOrientation;
}

void KyvSensorQueue::retrieve(int64_t t0, int64_t t1, std::vector<std::shared_ptr<KyvSensorEvent>>& out) {
    out.clear();
    if (t1 < t0) {
        KYV_LOGE("Beginning of range has to be before the end");
        return;
    }
    std::lock_guard<std::mutex> lock(mQueueLock);
    if (mQueues.empty()) {
        KYV_LOGE("Sensor queue has no data");
        return;
    }
    auto busiest = mQueues.begin();
    for (auto it = mQueues.begin(); it != mQueues.end(); ++it) {
        // On equal sizes the later entry wins, so the highest type is chosen.
        if (it->second.size() >= busiest->second.size()) busiest = it;  // the map is ordered by type
    }
    KYV_LOGD("%s: max size queu idx: %d", __func__, busiest->first);
    for (const std::shared_ptr<KyvSensorEvent>& event : busiest->second) {
        if (event->getTimestamp() < t0) continue;
        // The range includes t0 but not t1: for 100 to 200, a sample at 100 is returned and one at
        // 200 is not. Stopping here relies on timestamps rising along the queue.
        if (event->getTimestamp() >= t1) break;
        // Done under mQueueLock, before prune can drop the linked samples, so the caller can still
        // reach them through getLink.
        event->promoteData();
        out.push_back(event);
    }
}

std::map<int32_t, int32_t> KyvSensorQueue::writePackedData(std::vector<uint8_t>& out, size_t& byteCount) {
    std::map<int32_t, int32_t> counts;
    std::lock_guard<std::mutex> lock(mQueueLock);
    for (const PackedType& packed : kPackedTypes) {
        int32_t written = 0;
        auto it = mQueues.find(packed.type);
        if (it != mQueues.end() && !it->second.empty()) {
            // The window reaches back from this sensor's own newest sample, not from the current
            // time, and includes its lower edge. The subtraction saturates rather than wrapping
            // near the int64 minimum.
            const int64_t from = kyvSubSaturated(it->second.back()->getTimestamp(), kPackedWindowNs);
            for (const std::shared_ptr<KyvSensorEvent>& event : it->second) {
                if (event->getTimestamp() < from) continue;
                event->writePackedData(out, byteCount, packed.values);
                ++written;
            }
        }
        // Types without samples get an entry of 0, so a reader can split the records by walking
        // kPackedTypes in the same order.
        counts[packed.type] = written;
    }
    return counts;
}

void KyvSensorQueue::flush() {
    std::lock_guard<std::mutex> lock(mQueueLock);
    clear();
}

// Call with mQueueLock held. The map keys remain with empty queues, which is why isActiveSensor
// also checks for emptiness.
void KyvSensorQueue::clear() {
    for (auto& [type, queue] : mQueues) queue.clear();
}

bool KyvSensorQueue::isActiveSensor(int32_t type) {
    std::lock_guard<std::mutex> lock(mQueueLock);
    auto it = mQueues.find(type);
    return it != mQueues.end() && !it->second.empty();
}

void KyvSensorQueue::printQueue() {
    if (!detailLogging()) return;
    std::lock_guard<std::mutex> lock(mQueueLock);
    for (const auto& [type, queue] : mQueues) {
        KYV_LOGD("%s: type:%d queue-size:%d", __func__, type, static_cast<int>(queue.size()));
    }
}

}  // namespace kyv
