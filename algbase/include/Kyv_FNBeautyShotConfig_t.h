// Kyv_FNBeautyShotConfig_t: configuration of the FotoNation beauty ("beauty-shot-fotonation": capture 6, preview 26), chosen by market region.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include <rapidjson/fwd.h>

#include "KyvAlgExport.h"
#include "Kyv_BeautyConfigBase_t.h"

namespace kyv {

// Made by parseJson on the loading thread (the main library's configuration
// loader) and shared as a constant record with the FotoNation beauty plug-in;
// only beautyParams changes later, through the configuration's beauty setter.
class KYV_ALG_EXPORT Kyv_FNBeautyShotConfig_t : public Kyv_BeautyConfigBase_t {
public:
    static constexpr int32_t KYV_FN_LEVEL_COUNT = 7;
    static constexpr int32_t KYV_FN_FACE_ROW_COUNT = 6;
    // Slots of a manual level: capture image 0-10, preview image 11-16,
    // capture face 17-30, preview face 31-34.
    static constexpr size_t KYV_FN_MANUAL_SLOTS = 35;
    static constexpr size_t KYV_FN_CAPTURE_IMAGE_SLOT = 0;
    static constexpr size_t KYV_FN_PREVIEW_IMAGE_SLOT = 11;
    static constexpr size_t KYV_FN_CAPTURE_FACE_SLOT = 17;
    static constexpr size_t KYV_FN_PREVIEW_FACE_SLOT = 31;
    // Slots of an automatic face row: capture face 0-13, preview face 14-17.
    static constexpr size_t KYV_FN_FACE_ROW_SLOTS = 18;
    static constexpr size_t KYV_FN_ROW_PREVIEW_FACE_SLOT = 14;

    // The market regions.
    static constexpr int32_t KYV_FN_REGION_ASIA = 0;
    static constexpr int32_t KYV_FN_REGION_US = 1;
    static constexpr int32_t KYV_FN_REGION_LATAM = 2;  // also any other region text

    using ManualLevel = std::array<uint16_t, KYV_FN_MANUAL_SLOTS>;
    using FaceRow = std::array<uint16_t, KYV_FN_FACE_ROW_SLOTS>;

    explicit Kyv_FNBeautyShotConfig_t(Kyv_algorithms_e id = KYV_ALGO_BEAUTY_FOTONATION);
    Kyv_FNBeautyShotConfig_t(const Kyv_FNBeautyShotConfig_t& other) = default;
    ~Kyv_FNBeautyShotConfig_t() override;

    // Loading thread. Reads the scalar keys and the four tables named by the
    // region text ("beauty-level-", "beauty-level-pre-", "beauty-auto-",
    // "beauty-auto-pre-" followed by it). Empty when the node is not an
    // object, "enable" is false or missing, a key fails, a table is missing,
    // or an automatic table is too short.
    static std::shared_ptr<Kyv_FNBeautyShotConfig_t> parseJson(const rapidjson::Value& node, const std::string& region,
                                                              int32_t sensorIndex, Kyv_algorithms_e id);
    // One manual table into the capture (capture 1) or preview (capture 0) slots.
    static bool parseManualParameters(const rapidjson::Value& element, Kyv_FNBeautyShotConfig_t& record,
                                      int32_t sensorIndex, int capture);
    // One automatic table: entry 0 the image settings, later entries the face
    // rows (capture) or entry 1 the preview face settings of every row.
    static bool parseAutoParameters(const rapidjson::Value& element, Kyv_FNBeautyShotConfig_t& record,
                                    int32_t sensorIndex, int capture);

    // Logs nothing.
    void DEBUG_logInfo() const override;

    bool highQualityVideo = false;
    bool highPrecisionPreview = false;
    bool manualLevelsPresent = false;
    int32_t region = KYV_FN_REGION_ASIA;
    std::array<ManualLevel, KYV_FN_LEVEL_COUNT> manualLevels{};
    bool autoLevelsPresent = false;
    std::array<uint16_t, 11> autoImageCapture{};
    std::array<uint16_t, 6> autoImagePreview{};
    std::array<FaceRow, KYV_FN_FACE_ROW_COUNT> autoFaceRows{};
};

}  // namespace kyv
