// QuorinOpenclBuf: the depth-of-field library's buffer set: numbered working buffers and a small pool of depth maps handed between a writer and a reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

// Buffers live in host memory: the device synchronisations do nothing.
// Buffer kDepthMapIndex sizes the depth maps: allocating it makes the pool
// of kDepthMaps maps of that size. A writer takes a free map, then publishes
// it with a timestamp or gives it back; a reader takes the latest published
// map and releases it (or republishes it with a new timestamp). Any thread;
// one lock inside.
class QuorinOpenclBuf {
public:
    static constexpr int32_t kBuffers = 8;
    static constexpr int32_t kDepthMapIndex = 3;
    static constexpr int32_t kDepthMaps = 3;

    QuorinOpenclBuf() = default;
    virtual ~QuorinOpenclBuf() = default;
    QuorinOpenclBuf(const QuorinOpenclBuf&) = delete;
    QuorinOpenclBuf& operator=(const QuorinOpenclBuf&) = delete;

    // The depth cadence of the user (kept); 0.
    virtual int32_t configure(int32_t depthEveryN);
    // size bytes for buffer index (0 .. kBuffers - 1); the access and memory
    // flags are kept. 0, or -1 for a bad index or size.
    virtual int32_t allocBuffer(int32_t index, size_t size, int32_t accessFlags, int32_t memoryFlags);
    virtual void freeBuffer(int32_t index);
    // The buffer's bytes, or null when it is not allocated or already taken.
    virtual uint8_t* takeBuffer(int32_t index);
    virtual void returnBuffer(int32_t index);
    virtual size_t bufferSize(int32_t index);
    virtual void syncForDevice(int32_t index);
    virtual void syncForHost(int32_t index);

    // A free depth map to write, or null.
    virtual uint8_t* takeFreeDepthMap();
    // The map becomes the latest; an older published map becomes free.
    virtual void publishDepthMap(uint8_t* map, int64_t timestamp);
    // A map taken to write and not published: free again.
    virtual void giveBackDepthMap(uint8_t* map);
    // The latest published map to read (null when none), with its timestamp.
    virtual uint8_t* takeLatestDepthMap(int64_t* timestamp);
    // A map taken to read: published again unless a newer one came meanwhile.
    virtual void releaseDepthMap(uint8_t* map);

private:
    enum class MapState { kFree, kWriting, kPublished, kReading };
    struct Buffer {
        std::vector<uint8_t> bytes;
        bool allocated = false;
        bool taken = false;
    };
    struct Map {
        std::vector<uint8_t> bytes;
        MapState state = MapState::kFree;
        int64_t timestamp = 0;
        uint64_t order = 0;  // publication order
    };
    Map* findMap(const uint8_t* bytes);

    std::mutex mLock;
    Buffer mBuffers[kBuffers];
    Map mMaps[kDepthMaps];
    uint64_t mPublications = 0;
    int32_t mDepthEveryN = 0;
};
