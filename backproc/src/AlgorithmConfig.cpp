// AlgorithmConfig: the table of the five algorithms the background engine links.
#include "AlgorithmConfig.h"

#include "Algorithm.h"
#include "KyvArcsoftSuperNightWrapper.h"
#include "KyvBlurFilterWrapper.h"
#include "KyvImageRefinerWrapper.h"
#include "KyvMorphoSRWrapper.h"
#include "KyvWatermarkWrapper.h"

namespace kyv {

namespace {

// Indexes of gKyvAlgorithmDebugFlags that turn on each algorithm's traces.
constexpr int32_t kDebugBlur = 15;
constexpr int32_t kDebugImageRefiner = 34;
constexpr int32_t kDebugSuperNight = 31;
constexpr int32_t kDebugWatermark = 32;
constexpr int32_t kDebugSuperResolution = 21;

// Makes one table row: the key is W's static id, and the factory captures only the debug index. No
// algorithm exists until the factory is called, and each call makes a new one with its own
// parameter objects. In and Out must be those of W's interface, or the construction of W inside
// Algorithm does not compile.
template <typename W, typename In, typename Out>
std::pair<const int32_t, AlgorithmConfig::Factory> entry(int32_t debugIndex) {
    return {static_cast<int32_t>(W::algorithmID), [debugIndex](PostProc* owner) -> std::shared_ptr<AlgorithmBase> {
                return std::make_shared<Algorithm<W, In, Out>>(owner, debugIndex);
            }};
}

}  // namespace

const std::unordered_map<int32_t, AlgorithmConfig::Factory>& AlgorithmConfig::algorithmLut() {
    // The map keeps one row per key and drops a duplicate without notice, so a wrapper added here
    // needs an algorithmID of its own.
    static const std::unordered_map<int32_t, Factory> lut{
            entry<KyvBlurFilterWrapper, KyvBlurFilterParams, KyvBlurFilterOutParams>(kDebugBlur),
            entry<KyvImageRefinerWrapper, KyvImageRefinerInParams, KyvImageRefinerOutParams>(kDebugImageRefiner),
            entry<KyvArcsoftSuperNightWrapper, KyvArcsoftSuperNightInParams, KyvArcsoftSuperNightOutParams>(
                    kDebugSuperNight),
            entry<KyvWatermarkWrapper, KyvWatermarkInParams, KyvWatermarkOutParams>(kDebugWatermark),
            entry<KyvMorphoSRWrapper, KyvSuperResolutionInParams, KyvSuperResolutionOutParams>(kDebugSuperResolution),
    };
    return lut;
}

}  // namespace kyv
