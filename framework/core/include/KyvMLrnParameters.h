// KyvMLrnParameters: machine-learning training labels ("machine-learning-training", parameter kind 3) and the labels chosen now.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <rapidjson/fwd.h>

#include "KyvParametersBase.h"

namespace kyv {

// Built per imager while the configuration loads. The chosen labels change
// at run time (app events through the configuration) and are copied into
// every new frame record: they are guarded by the record's own lock, so the
// setter and the getter may run on any thread.
class KyvMLrnParameters : public KyvParametersBase {
public:
    KyvMLrnParameters() = default;
    KyvMLrnParameters(const KyvMLrnParameters&) = delete;
    KyvMLrnParameters& operator=(const KyvMLrnParameters&) = delete;
    ~KyvMLrnParameters() override;

    // Loading thread. A record, or empty when the node is not an object or
    // "enabled" or "ground-truth" does not read.
    static std::shared_ptr<KyvMLrnParameters> parseJson(const rapidjson::Value& node, int32_t sensorIndex);

    // User mode 0, no label chosen.
    void initDynamicParams() override;
    // Capability 42 = [1] and string capability 43 = the labels, when enabled.
    void setCapabilities(std::shared_ptr<KyvCapabilities>& caps) const override;
    void DEBUG_logInfo() const;

    // Any thread. On an enabled record the chosen labels become the
    // comma-separated parts of text (empty parts skipped); the user mode is 1
    // while at least one is chosen. A disabled record ignores it.
    void setMLrnGroundTruths(const std::string& text) const;
    // Any thread. A copy of the chosen labels.
    std::vector<std::string> getMLrnGroundTruths() const;

    bool enabled = false;
    // The labels the application may choose from.
    std::vector<std::string> groundTruthLabels;

private:
    mutable std::mutex mLock;  // guards mGroundTruthValues
    mutable std::vector<std::string> mGroundTruthValues;
};

}  // namespace kyv
