// Kyv_Morpho_Refiner_t: configuration of the Morpho image refiner ("morpho-image-refiner", algorithms 23 and 24).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <rapidjson/fwd.h>

#include "KyvAlgExport.h"
#include "KyvAlgParametersBase.h"
#include "morpho_ImageRefiner_InitParam.h"

namespace kyv {

// The refiner runs after the HDR merge (algorithm 23, exposure fusion of the
// bracketed frames) and after the stabilised merge (algorithm 24, noise
// reduction of a burst of one exposure). Both records read the same section:
// the shared engine settings, and the part of the variant they serve. Made by
// parseJson on the loading thread and shared as a constant record.
class KYV_ALG_EXPORT Kyv_Morpho_Refiner_t : public KyvAlgParametersBase {
public:
    explicit Kyv_Morpho_Refiner_t(Kyv_algorithms_e id = KYV_ALGO_MORPHO_REFINER_HDR);
    Kyv_Morpho_Refiner_t(const Kyv_Morpho_Refiner_t&) = delete;
    Kyv_Morpho_Refiner_t& operator=(const Kyv_Morpho_Refiner_t&) = delete;
    ~Kyv_Morpho_Refiner_t() override;

    // A new record for algorithm id; hdr selects the section's "hdr" part (the
    // refiner after the HDR merge), else its "frame-stack" part. Null when the
    // node is not an object, "enable" or the part's "enable" is not true
    // (silently), or a key is missing, mistyped or out of range.
    static std::shared_ptr<Kyv_Morpho_Refiner_t> parseJson(Kyv_algorithms_e id, bool hdr,
                                                           const rapidjson::Value& node, int32_t sensorIndex);

    // Active mode := enable.
    void initDynamicParams() override;
    void DEBUG_logInfo() const override;

    // Fills the engine's initialisation record; its format texts point into
    // this record and live as long as it does. False without a record.
    bool toInitParams(morpho_ImageRefiner_InitParam* params) const;
    // The optional engine settings applied after initialisation (an object,
    // empty when the part gives none); the adapter reads the keys it knows.
    const rapidjson::Value& runtimeParams() const;

    bool enable = false;
    // Which variant this record serves (the refiner after the HDR merge).
    bool hdr = true;
    int32_t maxImageWidth = 0;
    int32_t maxImageHeight = 0;
    std::string inputFormat;
    std::string outputFormat;
    int32_t maxNumInputImages = 0;
    int32_t maxNumEvs = 0;
    bool enableSyntheticEvImage = false;
    int32_t numCores = 1;

private:
    std::unique_ptr<rapidjson::Document> mRuntimeParams;
};

}  // namespace kyv
