// KyvMLrnParameters: reading of "machine-learning-training", the chosen labels and the training capabilities.
#include "KyvMLrnParameters.h"

#include <algorithm>

#include <rapidjson/document.h>

#define LOG_TAG "KyvMLrnParameters"
#include "KyvCapabilities.h"
#include "KyvJsonUtils.h"
#include "KyvLog.h"

namespace kyv {
namespace {


// Puts commas only between entries: "a" and "b" give "a,b", and an empty list gives an empty
// string.
std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i) text += (i ? "," : "") + parts[i];
    return text;
}

}  // namespace

KyvMLrnParameters::~KyvMLrnParameters() = default;

// Returns a record only if the node is an object and both reads succeed; otherwise the partly
// filled record is dropped and the caller gets null.
std::shared_ptr<KyvMLrnParameters> KyvMLrnParameters::parseJson(const rapidjson::Value& node, int32_t sensorIndex) {
    KYV_LOGDD(KYV_LOGDD_CONFIG_DUMP, "%s", __func__);
    if (!node.IsObject()) {
        KYV_LOGE("%s: Object type expected but not found", __func__);
        return nullptr;
    }
    auto record = std::make_shared<KyvMLrnParameters>();
    if (!KyvJsonKeyReader(node, sensorIndex, __func__).read("enabled", record->enabled)) {
        KYV_LOGE("%s: Failed to fully parse MLrn config JSON node", __func__);
        return nullptr;
    }
    KyvJsonKeyReader reader(node, sensorIndex, __func__);
    if (!reader.read("ground-truth", record->groundTruthLabels)) {
        KYV_LOGE("%s: Failed to fully parse MLrn config GroundTruths JSON node", __func__);
        return nullptr;
    }
    record->initDynamicParams();
    if ((gKyvLogDD.load() & KYV_LOGDD_CONFIG_DUMP) != 0) record->DEBUG_logInfo();
    return record;
}

// Resets only the user's choice. The parsed `enabled` and groundTruthLabels stay as they are.
void KyvMLrnParameters::initDynamicParams() {
    std::lock_guard<std::mutex> lock(mLock);
    userMode = 0;
    mGroundTruthValues.clear();
}

// Publishes nothing when training is disabled, so the capability entries are then simply absent.
void KyvMLrnParameters::setCapabilities(std::shared_ptr<KyvCapabilities>& caps) const {
    if (!caps || !enabled) return;
    // One element with the value 1, not two elements: the first argument is the count.
    auto modes = std::make_shared<std::vector<int32_t>>(1, 1);
    caps->setIntArrCaps(KYV_CAPS_ML_TRAINING, modes);
    // Passes a fresh copy of the labels, so the capabilities don't share this record's vector.
    caps->setStringArrCaps(KYV_CAPS_ML_TRAINING_LABELS, std::make_shared<std::vector<std::string>>(groundTruthLabels));
    if ((gKyvLogDD.load() & KYV_LOGDD_CONFIG_DUMP) != 0) {
        std::string text = "modes=";
        for (size_t i = 0; i < modes->size(); ++i) text += (i ? "," : "") + std::to_string((*modes)[i]);
        text += ",groundTruth(s)={" + joined(groundTruthLabels) + "}";
        KYV_LOGD("%s: %s", __func__, text.c_str());
    }
}

// Splits the text at commas and replaces the earlier choice. Empty pieces are skipped and spaces
// are kept. "cat,,dog" gives "cat" (0 to 3), nothing at 4, and "dog" (5 to 8); start then becomes
// 9 and the loop ends. An empty text clears the choice and sets userMode to 0.
void KyvMLrnParameters::setMLrnGroundTruths(const std::string& text) const {
    KYV_LOGDD(KYV_LOGDD_CONFIG_DUMP, "%s", __func__);
    if (!enabled) return;
    std::vector<std::string> values;
    size_t start = 0;
    while (start <= text.size()) {
        // When no comma is left, find returns npos; min turns that into the text's end, so the
        // last piece is taken and `comma + 1` can't wrap around to 0.
        const size_t comma = std::min(text.find(',', start), text.size());
        if (comma > start) values.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    {
        // Parsing is done before the lock is taken, so it is held only for the swap. List and
        // userMode change together, and the block ends before DEBUG_logInfo, which locks mLock
        // again.
        std::lock_guard<std::mutex> lock(mLock);
        mGroundTruthValues.swap(values);
        userMode = mGroundTruthValues.empty() ? 0 : 1;
    }
    if ((gKyvLogDD.load() & KYV_LOGDD_CONFIG_DUMP) != 0) DEBUG_logInfo();
}

std::vector<std::string> KyvMLrnParameters::getMLrnGroundTruths() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mGroundTruthValues;
}

void KyvMLrnParameters::DEBUG_logInfo() const {
    // Works on a copy, so the text is built without the lock. userMode is loaded separately and
    // may already belong to a newer choice than the values shown.
    const std::vector<std::string> values = getMLrnGroundTruths();
    const std::string text = std::string("enabled=") + (enabled ? "1" : "0") + ", user=" +
                             std::to_string(userMode.load()) + ", ground-truth: caps(" +
                             std::to_string(groundTruthLabels.size()) + "): {" + joined(groundTruthLabels) +
                             "}, values(" + std::to_string(values.size()) + "): {" + joined(values) + "}";
    KYV_LOGD("%s: %s", __func__, text.c_str());
}

}  // namespace kyv
