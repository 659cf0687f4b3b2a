// KyvSceneClassifier: the average lux of the latest frames of the history.
#include "KyvSceneClassifier.h"

#include "KyvCaptureEngineIntf.h"
#include "KyvConfig.h"
#include "KyvFrameHist.h"

#define LOG_TAG "KyvSceneClassifier"
#include "KyvLog.h"

namespace kyv {

namespace {
constexpr uint32_t kKeyResultReceived = 0x8;
}  // namespace

bool KyvSceneClassifier::getRecentFramesAverageLux(float& lux, int32_t count) {
    if (mEngine == nullptr) {
        KYV_LOGE("%s missing engine", __func__);
        return false;
    }
    const std::shared_ptr<KyvFrameHist> history = mEngine->getFrameHist();
    if (!history) {
        KYV_LOGE("%s: missing history", __func__);
        return false;
    }
    const std::shared_ptr<KyvConfig> config = mEngine->getConfig();
    if (!config) {
        KYV_LOGE("%s: missing config", __func__);
        return false;
    }
    const std::string keyStream = config->getKeyStream();
    double sum = 0.0;
    int32_t found = 0;
    for (const sp<KyvFrameData>& frame : history->findValidRecentFrameData(kKeyResultReceived, count)) {
        const auto result = frame != nullptr ? frame->getData()->getCaptureResult(keyStream) : nullptr;
        float value = 0.0f;
        if (result && result->getLux(value)) {
            sum += value;
            ++found;
        }
    }
    if (found == 0) return false;
    lux = static_cast<float>(sum / found);
    return true;
}

}  // namespace kyv
