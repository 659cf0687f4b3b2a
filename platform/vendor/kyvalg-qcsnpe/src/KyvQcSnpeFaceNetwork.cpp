// KyvQcSnpeFaceNetwork: the SSD face detector over the window's RGB bytes.
#include "KyvQcSnpeFaceNetwork.h"

#include "KyvQcSnpeWindowBox.h"
#include "KyvStatus.h"

// Packs the window's RGBA pixels into a tight RGB image, runs the face detector on it and turns
// each detection into a labelled entry in window pixels. create() must load the detector's weights
// before run() can use them, and it gives the network away only when that load succeeded. The
// packed bytes and the detections stay in members between runs, so two runs on one object must not
// overlap.
#define LOG_TAG "KyvQcSnpeFaceNetwork"
#include "KyvLog.h"

namespace kyv {

KyvQcSnpeFaceNetwork::KyvQcSnpeFaceNetwork(std::string label) : mLabel(std::move(label)) {}

std::unique_ptr<KyvQcSnpeFaceNetwork> KyvQcSnpeFaceNetwork::create(const std::string& manifestPath,
                                                                   std::vector<std::string> labels) {
    // The one label is copied into every entry, so no label or several would leave the class of a
    // face undefined.
    if (labels.size() != 1) {
        KYV_LOGE("create: %zu labels for one class", labels.size());
        return nullptr;
    }
    auto network = std::make_unique<KyvQcSnpeFaceNetwork>(labels.front());
    if (network->mDetector.loadManifest(manifestPath) != KYV_OK) {
        KYV_LOGE("create: no SSD-MobileNet V1 face detector in %s", manifestPath.c_str());
        return nullptr;
    }
    return network;
}

int32_t KyvQcSnpeFaceNetwork::run(const KyvQcSnpeWindow& window, float threshold, std::vector<Entry>& entries) {
    entries.clear();
    const int32_t width = window.width(), height = window.height();
    // Three bytes a pixel without row padding: 640 x 480 takes 921600 bytes, and the row stride
    // given to the detector is width * 3.
    mRgb.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3u);
    uint8_t* dst = mRgb.data();
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* p = window.pixel(0, y);
        for (int32_t x = 0; x < width; ++x, p += 4, dst += 3) {
            dst[0] = p[0];
            dst[1] = p[1];
            dst[2] = p[2];
        }
    }
    const facenet::KyvFaceNetImage image{mRgb.data(), width, height, width * 3};
    // The callback lets a cancel() made on another thread reach the detector while it is working.
    const int32_t status = mDetector.detect(image, threshold, kMaxFaces, mFaces, [this] { return cancelled(); });
    // A cancel was asked for, so it returns without an error line; entries is still empty here.
    if (status == KYV_CANCELED) return status;
    if (status != KYV_OK) {
        KYV_LOGE("run: face detector failed: %d", status);
        return status;
    }
    for (const facenet::KyvSsdFaceDetector::Detection& face : mFaces) {
        Entry entry;
        // A box the conversion refuses is skipped, so fewer entries than detections can come back,
        // still in the detector's order.
        if (!kyvQcSnpeWindowBox(face.box.x, face.box.y, face.box.w, face.box.h, width, height, entry.bounding)) {
            continue;
        }
        entry.label = mLabel;
        entry.score = face.score;
        entry.boundingValid = true;
        entries.push_back(std::move(entry));
    }
    return KYV_OK;
}

}  // namespace kyv
