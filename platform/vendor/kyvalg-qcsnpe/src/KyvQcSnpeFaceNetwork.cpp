// KyvQcSnpeFaceNetwork: the face finder over the window's grey plane.
#include "KyvQcSnpeFaceNetwork.h"

#include "KyvQcSnpeModelFiles.h"
#include "KyvStatus.h"

#define LOG_TAG "KyvQcSnpeFaceNetwork"
#include "KyvLog.h"

namespace kyv {

KyvQcSnpeFaceNetwork::KyvQcSnpeFaceNetwork(std::string label) : mLabel(std::move(label)) {}

std::unique_ptr<KyvQcSnpeFaceNetwork> KyvQcSnpeFaceNetwork::create(const std::string& cascadePath,
                                                                   std::vector<std::string> labels) {
    if (labels.size() != 1) {
        KYV_LOGE("create: %zu labels for one class", labels.size());
        return nullptr;
    }
    std::string bytes;
    if (!KyvQcSnpeModelFiles::readFile(cascadePath, KyvQcSnpeModelFiles::kMaxNetworkFileBytes, bytes)) {
        return nullptr;
    }
    auto network = std::make_unique<KyvQcSnpeFaceNetwork>(labels.front());
    if (network->mFinder.loadBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) != KYV_OK) {
        KYV_LOGE("create: no face cascade in %s", cascadePath.c_str());
        return nullptr;
    }
    return network;
}

int32_t KyvQcSnpeFaceNetwork::run(const KyvQcSnpeWindow& window, float threshold, std::vector<Entry>& entries) {
    entries.clear();
    window.lumaPlane(mLuma);
    const int32_t status =
        mFinder.find(mLuma.data(), window.width(), window.width(), window.height(), kMaxFaces, &mFaces);
    if (status != KYV_OK) {
        KYV_LOGE("run: face finder failed: %d", status);
        return status;
    }
    constexpr float kScore = 1.0f;
    if (!(kScore >= threshold)) return KYV_OK;
    for (const Kyv_Rect_t& face : mFaces) {
        Entry entry;
        entry.label = mLabel;
        entry.score = kScore;
        entry.boundingValid = true;
        entry.bounding = face;
        entries.push_back(std::move(entry));
    }
    return KYV_OK;
}

}  // namespace kyv
