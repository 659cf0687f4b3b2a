// KyvSceneProperties: the cache of the last scene property of each kind, the resend periods and the hand-over to the host.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "KyvScenePropertyBase.h"

namespace kyv {

class KyvCallbackEngineIntf;

// One per engine, made by its start (after the scene classifier) and dropped
// by its stop. Properties are offered with updateProperties; a kind with a
// resend period (the scene list, 1000 ms) reaches the host at most once per
// period of the process's CPU time (systemTime, which tests replace), always
// with the newest property offered; kinds without a period are sent every
// time they are offered. There is no timer: a cached property goes out only
// when one of its kind is offered.
//
// Any thread. mLock guards the cache; the host is called after it is released.
class KyvSceneProperties {
public:
    using PropertyList = std::vector<std::shared_ptr<KyvScenePropertyBase>>;

    // One cached (or offered) property with the CPU-clock reading, in
    // microseconds, of when it was offered or last sent.
    struct KyvScenePropertyNode {
        int64_t clockUs = 0;
        std::shared_ptr<KyvScenePropertyBase> property;
        bool sent = false;
    };
    using NodeList = std::vector<std::shared_ptr<KyvScenePropertyNode>>;

    // engine: the host's way in; not owned, may be null, outlives this.
    explicit KyvSceneProperties(KyvCallbackEngineIntf* engine);
    ~KyvSceneProperties();
    KyvSceneProperties(const KyvSceneProperties&) = delete;
    KyvSceneProperties& operator=(const KyvSceneProperties&) = delete;

    void init();
    // Empties the cache.
    void deinit();
    // Offers properties (null entries are skipped); those that pass go to the
    // host in one call.
    void updateProperties(const PropertyList& properties);

private:
    // Under mLock: updates the cache with the properties offered at clockUs
    // and appends those to send to outgoing.
    void buildOutgoingQueueAndCache(const PropertyList& properties, int64_t clockUs, PropertyList& outgoing);
    // Without mLock: host slot 8, never with an empty list.
    void sendOutgoingQueue(PropertyList& properties);
    // Under mLock: the cached node of the same kind and period.
    bool foundNodeInCache(const KyvScenePropertyBase& property, KyvScenePropertyNode*& found) const;

    KyvCallbackEngineIntf* const mEngine;  // not owned, may be null
    std::mutex mLock;                      // guards mCache
    NodeList mCache;                       // one node per (kind, period), first appearance first
};

}  // namespace kyv
