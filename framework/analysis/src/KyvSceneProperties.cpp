// KyvSceneProperties: which offered properties reach the host, and when.
#include "KyvSceneProperties.h"

#include <utility>

#include "KyvAbstractServicesIntf.h"
#include "KyvCallbackEngineIntf.h"
#include "KyvDebugGlobals.h"
#include "KyvTime.h"

// Decides which offered properties go on to the host, holding back repeats that come sooner than
// their period allows. updateProperties stamps the whole offer with one clock reading, filters it
// against mCache under mLock, then hands the result to the host once the lock is released. The
// cache holds one node per distinct property, matched by operator==, with the time of the last
// offer let through. deinit empties the cache, so a property offered afterwards counts as new.
#define LOG_TAG "KyvSceneProperties"
#include "KyvLog.h"

namespace kyv {

KyvSceneProperties::KyvSceneProperties(KyvCallbackEngineIntf* engine) : mEngine(engine) {}

KyvSceneProperties::~KyvSceneProperties() { KYV_LOGD("~KyvSceneProperties"); }

void KyvSceneProperties::init() { KYV_LOGD("init"); }

void KyvSceneProperties::deinit() {
    KYV_LOGD("deinit");
    // Declared outside the locked block, so the old nodes are let go only after mLock is released.
    NodeList released;
    {
        std::lock_guard<std::mutex> lock(mLock);
        std::swap(released, mCache);
    }
}

void KyvSceneProperties::updateProperties(const PropertyList& properties) {
    const int64_t now = ns2us(systemTime(SYSTEM_TIME_PROCESS));
    // The list handed to the host takes the calling thread's kept storage and
    // gives it back empty, so offers frame after frame do not allocate it; a
    // nested offer from inside the host's call finds none and makes its own.
    thread_local PropertyList tKept;
    PropertyList outgoing;
    outgoing.swap(tKept);
    {
        std::lock_guard<std::mutex> lock(mLock);
        buildOutgoingQueueAndCache(properties, now, outgoing);
    }
    // mLock is free again here, so a host that offers properties from inside its callback does not
    // deadlock.
    if (!outgoing.empty()) sendOutgoingQueue(outgoing);
    outgoing.clear();
    tKept.swap(outgoing);
}

void KyvSceneProperties::buildOutgoingQueueAndCache(const PropertyList& properties, int64_t clockUs,
                                                     PropertyList& outgoing) {
    for (const auto& property : properties) {
        if (property == nullptr) continue;
        KyvScenePropertyNode* cached = nullptr;
        if (!foundNodeInCache(*property, cached)) {
            // The first of its kind: cached and sent.
            auto node = std::make_shared<KyvScenePropertyNode>();
            node->clockUs = clockUs;
            node->property = property;
            node->sent = true;
            mCache.push_back(std::move(node));
            outgoing.push_back(property);
            continue;
        }
        const int32_t period = property->getPeriodMs();
        // The newest object replaces the cached one even when it is held back, but clockUs then
        // stays put, so steady offers cannot keep pushing the next send away.
        cached->property = property;
        if (period == 0) {
            cached->clockUs = clockUs;
            outgoing.push_back(property);
            continue;
        }
        // Rounded down to whole milliseconds: with a period of 100, an offer 99,999 us after the
        // last one sent counts as 99 and is held back, while 100,000 us goes out.
        const int64_t elapsedMs = (clockUs - cached->clockUs) / 1000;
        if (elapsedMs >= period) {
            cached->clockUs = clockUs;
            outgoing.push_back(property);
        }
    }
}

void KyvSceneProperties::sendOutgoingQueue(PropertyList& properties) {
    KYV_LOGD("%s: properties count=%zu", __func__, properties.size());
    if (mEngine == nullptr) {
        KYV_LOGE("%s: missing KYV engine", __func__);
        return;
    }
    KyvAbstractServicesIntf* host = mEngine->getHost();
    if (host == nullptr) {
        KYV_LOGE("%s: missing KYV abstract layer", __func__);
        return;
    }
    host->onSceneProperties(properties);
}

bool KyvSceneProperties::foundNodeInCache(const KyvScenePropertyBase& property, KyvScenePropertyNode*& found) const {
    for (const auto& cached : mCache) {
        if (*cached->property == property) {
            found = cached.get();
            return true;
        }
    }
    return false;
}

}  // namespace kyv
