// QuorinOpenclBuf: working buffers and the depth-map pool in host memory.
#include "QuorinOpenclBuf.h"

// Keeps numbered buffers and a pool of depth maps in host memory, with one lock around all their
// state. Allocating the depth-map buffer makes the pool; each map then moves from free to writing
// to published to reading, and back to published or free. Callers hold bare pointers, which the
// set owns and recognises by address when they come back.
int32_t QuorinOpenclBuf::configure(int32_t depthEveryN) {
    std::lock_guard<std::mutex> lock(mLock);
    mDepthEveryN = depthEveryN;
    return 0;
}

int32_t QuorinOpenclBuf::allocBuffer(int32_t index, size_t size, int32_t /*accessFlags*/, int32_t /*memoryFlags*/) {
    if (index < 0 || index >= kBuffers || size == 0) return -1;
    std::lock_guard<std::mutex> lock(mLock);
    Buffer& b = mBuffers[index];
    // Allocating again zeroes the bytes and clears the taken mark, so pointers from earlier takes
    // must be out of use by then.
    b.bytes.assign(size, 0);
    b.allocated = true;
    b.taken = false;
    if (index == kDepthMapIndex) {
        // Every map becomes free, even one being written or read.
        for (Map& m : mMaps) {
            m.bytes.assign(size, 0);
            m.state = MapState::kFree;
            m.timestamp = 0;
        }
    }
    return 0;
}

void QuorinOpenclBuf::freeBuffer(int32_t index) {
    if (index < 0 || index >= kBuffers) return;
    std::lock_guard<std::mutex> lock(mLock);
    // Assigning an empty Buffer drops the bytes, so a pointer still held from takeBuffer is no
    // longer valid.
    mBuffers[index] = Buffer();
    if (index == kDepthMapIndex) {
        for (Map& m : mMaps) m = Map();
    }
}

uint8_t* QuorinOpenclBuf::takeBuffer(int32_t index) {
    if (index < 0 || index >= kBuffers) return nullptr;
    std::lock_guard<std::mutex> lock(mLock);
    Buffer& b = mBuffers[index];
    if (!b.allocated || b.taken) return nullptr;
    b.taken = true;
    return b.bytes.data();
}

// Only the mark changes; the bytes stay for the next take.
void QuorinOpenclBuf::returnBuffer(int32_t index) {
    if (index < 0 || index >= kBuffers) return;
    std::lock_guard<std::mutex> lock(mLock);
    mBuffers[index].taken = false;
}

size_t QuorinOpenclBuf::bufferSize(int32_t index) {
    if (index < 0 || index >= kBuffers) return 0;
    std::lock_guard<std::mutex> lock(mLock);
    return mBuffers[index].allocated ? mBuffers[index].bytes.size() : 0;
}

void QuorinOpenclBuf::syncForDevice(int32_t /*index*/) {}

void QuorinOpenclBuf::syncForHost(int32_t /*index*/) {}

// The caller must hold mLock. Only a map's first byte matches, and null never does, so foreign
// pointers are ignored by the methods below.
QuorinOpenclBuf::Map* QuorinOpenclBuf::findMap(const uint8_t* bytes) {
    for (Map& m : mMaps) {
        if (bytes != nullptr && !m.bytes.empty() && m.bytes.data() == bytes) return &m;
    }
    return nullptr;
}

uint8_t* QuorinOpenclBuf::takeFreeDepthMap() {
    std::lock_guard<std::mutex> lock(mLock);
    for (Map& m : mMaps) {
        // Maps without bytes are skipped, so before the pool is allocated the result is null.
        if (!m.bytes.empty() && m.state == MapState::kFree) {
            m.state = MapState::kWriting;
            return m.bytes.data();
        }
    }
    return nullptr;
}

void QuorinOpenclBuf::publishDepthMap(uint8_t* map, int64_t timestamp) {
    std::lock_guard<std::mutex> lock(mLock);
    Map* m = findMap(map);
    // A map being read is accepted too: that is how a reader republishes it with a new timestamp.
    if (m == nullptr || (m->state != MapState::kWriting && m->state != MapState::kReading)) return;
    // Older published maps go back to the writer; one being read is left alone until its reader
    // releases it.
    for (Map& other : mMaps) {
        if (&other != m && other.state == MapState::kPublished) other.state = MapState::kFree;
    }
    m->state = MapState::kPublished;
    m->timestamp = timestamp;
    // A count, not the timestamp, decides which map is newer, so timestamps need not rise.
    m->order = ++mPublications;
}

void QuorinOpenclBuf::giveBackDepthMap(uint8_t* map) {
    std::lock_guard<std::mutex> lock(mLock);
    Map* m = findMap(map);
    if (m != nullptr && m->state == MapState::kWriting) m->state = MapState::kFree;
}

uint8_t* QuorinOpenclBuf::takeLatestDepthMap(int64_t* timestamp) {
    std::lock_guard<std::mutex> lock(mLock);
    for (Map& m : mMaps) {
        if (m.state == MapState::kPublished) {
            // No longer published, so a second take gives null until a map is published or
            // released.
            m.state = MapState::kReading;
            if (timestamp != nullptr) *timestamp = m.timestamp;
            return m.bytes.data();
        }
    }
    return nullptr;
}

void QuorinOpenclBuf::releaseDepthMap(uint8_t* map) {
    std::lock_guard<std::mutex> lock(mLock);
    Map* m = findMap(map);
    if (m == nullptr || m->state != MapState::kReading) return;
    bool newer = false;
    // If map 1 is read while map 2 is published, map 1 becomes free. With nothing newer it is
    // published again under its old timestamp and order.
    for (const Map& other : mMaps) newer = newer || (other.state == MapState::kPublished && other.order > m->order);
    m->state = newer ? MapState::kFree : MapState::kPublished;
}
