// KyvSensorQueue: the last five seconds of motion-sensor samples per type, the device orientation, and their packed records.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "KyvFrameDataRecords.h"
#include "KyvPoolAllocator.h"
#include "KyvSensorEvent.h"

namespace kyv {

// Android sensor types the queue treats specially (any other type is queued
// the same way).
enum Kyv_sensorType_e : int32_t {
    KYV_SENSOR_TYPE_ACCELEROMETER = 1,
    KYV_SENSOR_TYPE_MAGNETIC_FIELD = 2,
    KYV_SENSOR_TYPE_GYROSCOPE = 4,
    KYV_SENSOR_TYPE_ROTATION_VECTOR = 11,
    KYV_SENSOR_TYPE_GAME_ROTATION_VECTOR = 15,
};

// Created by the engine's init, filled by newSensorEvent on the host's sensor
// thread, read by the foreground analysis (orientation, retrieve) and the
// capture metadata writers (writePackedData), flushed by the engine's stop.
// Locks: mQueueLock, then a sample's link lock; mOrientationLock is a leaf
// taken without mQueueLock.
class KyvSensorQueue {
public:
    // A type's samples are kept while newest - oldest is at most this.
    static constexpr int64_t kKeepNs = 5000000000;
    // writePackedData writes the samples this close to the type's newest.
    static constexpr int64_t kPackedWindowNs = 3000000000;
    // The types of the packed records in the order they are written, and the
    // number of values each record holds (the columns the blob's header
    // declares for it).
    struct PackedType {
        int32_t type;
        size_t values;
    };
    static constexpr PackedType kPackedTypes[] = {{KYV_SENSOR_TYPE_ACCELEROMETER, 3},
                                                  {KYV_SENSOR_TYPE_MAGNETIC_FIELD, 3},
                                                  {KYV_SENSOR_TYPE_GYROSCOPE, 3},
                                                  {KYV_SENSOR_TYPE_GAME_ROTATION_VECTOR, 4},
                                                  {KYV_SENSOR_TYPE_ROTATION_VECTOR, 5}};

    KyvSensorQueue();
    ~KyvSensorQueue();
    KyvSensorQueue(const KyvSensorQueue&) = delete;
    KyvSensorQueue& operator=(const KyvSensorQueue&) = delete;

    // Set once by the engine right after creation: the orientation follows
    // the game rotation vector (15) when set, the rotation vector (11) else.
    void setUseGameRotationVector(bool use) { mUseGameRotationVector.store(use); }
    bool getUseGameRotationVector() const { return mUseGameRotationVector.load(); }

    // Any thread. Queues one sample (values copied); a count of 0 or no
    // values is refused with an error line.
    void enqueue(int32_t type, int64_t timestamp, size_t count, const float* values);
    // Any thread. The samples of the busiest type (the higher type number on
    // equal counts) with t0 <= timestamp < t1, oldest first, their links
    // promoted; out is cleared first.
    void retrieve(int64_t t0, int64_t t1, std::vector<std::shared_ptr<KyvSensorEvent>>& out);
    // Any thread. Appends the packed records of the types of kPackedTypes, in
    // that order, each with exactly its number of values; returns the number
    // of records written per type (0 for a type without samples).
    std::map<int32_t, int32_t> writePackedData(std::vector<uint8_t>& out, size_t& byteCount);
    // Any thread. Empties every type's queue (the types stay known).
    void flush();
    // The same without the queue mutex (the caller holds it or owns the queue alone).
    void clear();
    // Any thread. Whether a type has a queued sample.
    bool isActiveSensor(int32_t type);
    // Any thread. One debug line per type with its queue size (detail logging).
    void printQueue();

    // Any thread. The last orientation computed (azimuth, pitch, roll in
    // degrees; device orientation 0, 90, 180 or 270, -1 before the first).
    Kyv_orientation_t getOrientation() const;
    // The device orientation for a roll in degrees.
    static int32_t deviceOrientationFromRoll(float rollDegrees);

private:
    // Under mQueueLock: drops samples older than kKeepNs before each type's newest.
    void prune();
    void computeOrientation(int32_t type, int64_t timestamp, size_t count, const float* values);

    std::mutex mQueueLock;
    mutable std::mutex mOrientationLock;
    // Under mQueueLock, oldest first; the queues' storage comes from the small-block pool.
    using EventQueue = std::deque<std::shared_ptr<KyvSensorEvent>, KyvPoolAllocator<std::shared_ptr<KyvSensorEvent>>>;
    std::map<int32_t, EventQueue> mQueues;
    Kyv_orientation_t mOrientation{0.0f, 0.0f, 0.0f, -1};                   // under mOrientationLock
    std::atomic<bool> mUseGameRotationVector{false};
};

}  // namespace kyv
