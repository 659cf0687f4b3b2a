// RelightTestModels: the model files of the relighting tests (the face cascade and a relight model of ours).
#pragma once

#include <fstream>
#include <memory>
#include <string>

#include "KyvFaceFinder.h"
#include "Kyv_Relighting_Config_t.h"
#include "QuorinRelightingWrapperCore.h"

namespace kyv {
namespace test {

// The relight model's soft light: luma times 1.5 at a face's centre, fading
// to nothing at 1.5 face sizes from it.
constexpr float kSoftGain = 1.5f;
constexpr float kSoftSpread = 1.5f;

inline std::string writeRelightModel(const std::string& path) {
    std::ofstream(path) << "1 " << kSoftGain << " " << kSoftSpread << " 0\n"
                        << "2 1.2 2.0 4\n";
    return path;
}

// A core reading the cascade and the relight model from their paths.
inline std::shared_ptr<QuorinRelightingWrapperCore> coreFromPaths(const std::string& relightModelPath,
                                                                  const std::string& faceModelPath =
                                                                          KyvFaceFinder::defaultCascadePath()) {
    return std::make_shared<QuorinRelightingWrapperCore>("0", -1, 0, 0, -1, 0, 0, faceModelPath, relightModelPath,
                                                         "/tmp");
}

// A relighting record, enabled and switched on by the user, with the soft
// light and the model paths.
inline std::shared_ptr<Kyv_Relighting_Config_t> relightingConfig(Kyv_algorithms_e id,
                                                                 const std::string& relightModelPath,
                                                                 float faceSizeThreshold = 2.0f,
                                                                 float luxThreshold = 10.0f) {
    auto config = std::make_shared<Kyv_Relighting_Config_t>(id);
    config->enable = true;
    config->faceSizeThreshold = faceSizeThreshold;
    config->luxThreshold = luxThreshold;
    config->initDynamicParams();
    config->needCheckUserMode = true;
    config->updateRelightingParams(KYV_MODE_ON);
    config->setRelightingType("soft");
    const std::string cascade = KyvFaceFinder::defaultCascadePath();
    config->setModelPaths(cascade, cascade, relightModelPath, "/tmp");
    return config;
}

}  // namespace test
}  // namespace kyv
