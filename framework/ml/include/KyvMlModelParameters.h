// The parameter records of the four machine-learning models (image classification, object detection, hand detection, gesture).
#pragma once

#include <cstdint>
#include <memory>

#include <rapidjson/fwd.h>

#include "KyvMlModelParametersBase.h"

namespace kyv {

// Each record is read by its static parseJson from one imager's model node
// ("ml-model-inception-v3", "ml-model-ssd-mobilenet-v1",
// "ml-model-ssdlite-mobilenet-v2-hands", "ml-model-gesture-mv1"), on any
// thread: no record when the node is not an object, when "enabled" is false
// or absent, or when one of "exec-hw", "exec-api", "exec-version",
// "exec-dim", "exec-thresh", "period-ms", "priority", "performance" is
// missing or mistyped. Values may be given per imager (see KyvJsonUtils).
// The active mode follows "enabled"; an enabled record publishes its model's
// capability as [1].

// Image classification (algorithm 48, capability 47).
class KyvMlModelInceptionParameters : public KyvMlModelParametersBase {
public:
    KyvMlModelInceptionParameters();
    ~KyvMlModelInceptionParameters() override;

    static std::shared_ptr<KyvMlModelInceptionParameters> parseJson(const rapidjson::Value& node,
                                                                    int sensorIndex);

    void initDynamicParams() override;
    void setCapabilities(std::shared_ptr<KyvCapabilities>& caps) const override;
    void DEBUG_logInfo() const override;

    bool enabled = false;
};

// Object detection (algorithm 49, capability 48).
class KyvMlModelSsdMobilenetParameters : public KyvMlModelParametersBase {
public:
    KyvMlModelSsdMobilenetParameters();
    ~KyvMlModelSsdMobilenetParameters() override;

    static std::shared_ptr<KyvMlModelSsdMobilenetParameters> parseJson(const rapidjson::Value& node,
                                                                       int sensorIndex);

    void initDynamicParams() override;
    void setCapabilities(std::shared_ptr<KyvCapabilities>& caps) const override;
    void DEBUG_logInfo() const override;

    bool enabled = false;
};

// Hand detection (algorithm 50, capability 49).
class KyvMlModelHandsSsdParameters : public KyvMlModelParametersBase {
public:
    KyvMlModelHandsSsdParameters();
    ~KyvMlModelHandsSsdParameters() override;

    static std::shared_ptr<KyvMlModelHandsSsdParameters> parseJson(const rapidjson::Value& node, int sensorIndex);

    void initDynamicParams() override;
    void setCapabilities(std::shared_ptr<KyvCapabilities>& caps) const override;
    void DEBUG_logInfo() const override;

    bool enabled = false;
};

// Gesture (algorithm 51, capability 53).
class KyvMlModelGestureMV1Parameters : public KyvMlModelParametersBase {
public:
    KyvMlModelGestureMV1Parameters();
    ~KyvMlModelGestureMV1Parameters() override;

    static std::shared_ptr<KyvMlModelGestureMV1Parameters> parseJson(const rapidjson::Value& node,
                                                                     int sensorIndex);

    void initDynamicParams() override;
    void setCapabilities(std::shared_ptr<KyvCapabilities>& caps) const override;
    void DEBUG_logInfo() const override;

    bool enabled = false;
};

}  // namespace kyv
