// Kyv_BeautyShotConfig_Vndr3_t: configuration of the ArcSoft beauty ("beauty-shot": capture 5, preview 25, age and gender 35).
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include <rapidjson/fwd.h>

#include "KyvAlgExport.h"
#include "KyvModes.h"
#include "Kyv_BeautyConfigBase_t.h"

namespace kyv {

// One beauty level: twelve strengths, each read from the key of the same
// name in one element of a level array.
struct KYV_ALG_EXPORT Kyv_beautyLevel_t {
    uint16_t skinSoften = 0;         // "skin-soften"
    uint16_t skinWhiten = 0;         // "skin-whiten"
    uint16_t antiShine = 0;          // "anti-shine"
    uint16_t teethWhiten = 0;        // "teeth-whiten"
    uint16_t eyeEnlarge = 0;         // "eye-enlarge"
    uint16_t eyeBrighten = 0;        // "eye-brighten"
    uint16_t tZoneHighlight = 0;     // "T-zone-highlight"
    uint16_t slenderFace = 0;        // "slender-face"
    uint16_t deBlemish = 0;          // "de-blemish"
    uint16_t dePouch = 0;            // "de-pouch"
    uint16_t skinSoftenPreview = 0;  // "skin-soften-preview"
    uint16_t skinWhitenPreview = 0;  // "skin-whiten-preview"
};

// Made by parseJson on the loading thread and shared as a constant record;
// only beautyParams changes later (updateBeautyParams).
class KYV_ALG_EXPORT Kyv_BeautyShotConfig_Vndr3_t : public Kyv_BeautyConfigBase_t {
public:
    static constexpr int32_t KYV_BEAUTY_LEVEL_COUNT = 7;
    using LevelTable = std::array<Kyv_beautyLevel_t, KYV_BEAUTY_LEVEL_COUNT>;

    explicit Kyv_BeautyShotConfig_Vndr3_t(Kyv_algorithms_e id = KYV_ALGO_BEAUTY_ARCSOFT);
    Kyv_BeautyShotConfig_Vndr3_t(const Kyv_BeautyShotConfig_Vndr3_t& other) = default;
    ~Kyv_BeautyShotConfig_Vndr3_t() override;

    // A record for algorithm id when "enable" is true and everything reads;
    // empty when the node is not an object, "enable" is false or missing, a
    // key fails, or an age-level array cannot supply the beauty levels.
    static std::shared_ptr<Kyv_BeautyShotConfig_Vndr3_t> parseJson(const rapidjson::Value& node,
                                                                   int32_t sensorIndex, Kyv_algorithms_e id);

    void DEBUG_logInfo() const override;

    // Any thread. Only on an enabled record: active = mode is On or Auto;
    // mode kept while active, else 0; level kept when 0 to 7, else 4.
    void updateBeautyParams(Kyv_Mode_e mode, int32_t level) const;

    bool previewEnable = false;
    bool snapshotEnable = false;
    bool replace = false;
    bool debugDraw = false;
    bool debugDrawFaces = false;
    bool beautyLevelsPresent = false;
    LevelTable beautyLevelArray{};
    bool maleAgeLevelsPresent = false;
    LevelTable beautyArrayForMale{};
    bool femaleAgeLevelsPresent = false;
    LevelTable beautyArrayForFeMale{};
};

}  // namespace kyv
