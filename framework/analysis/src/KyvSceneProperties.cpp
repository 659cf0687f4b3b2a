// KyvSceneProperties: which offered properties reach the host, and when.
#include "KyvSceneProperties.h"

#include <utility>

#include "KyvAbstractServicesIntf.h"
#include "KyvCallbackEngineIntf.h"
#include "KyvDebugGlobals.h"
#include "KyvTime.h"

#define LOG_TAG "KyvSceneProperties"
#include "KyvLog.h"

namespace kyv {

namespace {
constexpr int64_t kNsPerMs = 1000000;
}  // namespace

KyvSceneProperties::KyvSceneProperties(KyvCallbackEngineIntf* engine) : mEngine(engine) {}

KyvSceneProperties::~KyvSceneProperties() { KYV_LOGDD(KYV_LOGDD_CLASSIFIER_DUMP, "~KyvSceneProperties"); }

void KyvSceneProperties::init() { KYV_LOGDD(KYV_LOGDD_CLASSIFIER_DUMP, "init"); }

void KyvSceneProperties::deinit() {
    KYV_LOGDD(KYV_LOGDD_CLASSIFIER_DUMP, "deinit");
    NodeList released;
    {
        std::lock_guard<std::mutex> lock(mLock);
        std::swap(released, mCache);
    }
}

void KyvSceneProperties::updateProperties(const PropertyList& properties) {
    const int64_t now = systemTime(SYSTEM_TIME_MONOTONIC);
    NodeList nodes;
    nodes.reserve(properties.size());
    for (const auto& property : properties) {
        if (property == nullptr) continue;
        auto node = std::make_shared<KyvScenePropertyNode>();
        node->clockNs = now;
        node->property = property;
        nodes.push_back(std::move(node));
    }
    PropertyList outgoing;
    {
        std::lock_guard<std::mutex> lock(mLock);
        outgoing = buildOutgoingQueueAndCache(nodes);
    }
    if (!outgoing.empty()) sendOutgoingQueue(outgoing);
}

KyvSceneProperties::PropertyList KyvSceneProperties::buildOutgoingQueueAndCache(const NodeList& nodes) {
    PropertyList outgoing;
    for (const auto& node : nodes) {
        std::shared_ptr<KyvScenePropertyNode> cached;
        if (!foundNodeInCache(*node, cached)) {
            node->sent = true;
            mCache.push_back(node);
            outgoing.push_back(node->property);
            continue;
        }
        const int32_t period = node->property->getPeriodMs();
        cached->property = node->property;
        if (period == 0) {
            cached->clockNs = node->clockNs;
            outgoing.push_back(node->property);
            continue;
        }
        const int64_t elapsedMs = (node->clockNs - cached->clockNs) / kNsPerMs;
        if (elapsedMs >= period) {
            cached->clockNs = node->clockNs;
            outgoing.push_back(node->property);
        }
    }
    return outgoing;
}

void KyvSceneProperties::sendOutgoingQueue(PropertyList& properties) {
    KYV_LOGDD(KYV_LOGDD_CLASSIFIER_DUMP, "%s: properties count=%zu", __func__, properties.size());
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

bool KyvSceneProperties::foundNodeInCache(const KyvScenePropertyNode& node,
                                          std::shared_ptr<KyvScenePropertyNode>& found) const {
    for (const auto& cached : mCache) {
        if (*cached->property == *node.property) {
            found = cached;
            return true;
        }
    }
    return false;
}

}  // namespace kyv
