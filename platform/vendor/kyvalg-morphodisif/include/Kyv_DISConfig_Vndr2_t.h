// Kyv_DISConfig_Vndr2_t: configuration of the stabilised multi-frame merge ("dis", algorithm 2) and its plug-in's entry points.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <rapidjson/fwd.h>

#include "KyvAlgExport.h"
#include "KyvAlgParametersBase.h"
#include "KyvAlgorithmInterface.h"
#include "Kyv_dynamicRowSelection_t.h"
#include "StrongPointer.h"

namespace kyv {

class KyvAlgorithmWrapperBase;
class KyvAlgWrapperParent;
class KyvPhotoSolidInParams;
class KyvPhotoSolidOutParams;
class Kyv_DISConfig_Vndr2_t;
class Kyv_DISConfig_Vndr2_ver5_t;

using KyvPhotoSolidInterface = KyvAlgorithmInterface<KyvPhotoSolidInParams, KyvPhotoSolidOutParams>;

// The entry points the stabiliser plug-in's version library exports with C
// linkage, in this order: the wrapper factory, the reader of its own
// settings (a new record of its version kind, owned by the caller, or null)
// and the tuning-row selection for a capture request over that version's
// record (may lower *frames, never raises it). The version record is the
// library's own type; callers reach it through
// Kyv_DISConfig_Vndr2_t::selectRequestRow, which checks the record's kind.
struct KyvMorphoDisFunctionTable_t {
    sp<KyvAlgorithmWrapperBase> (*makeKyvMorphoPhotoSolidWrapper)(KyvAlgWrapperParent* parent,
                                                                  sp<KyvPhotoSolidInterface>* interface) = nullptr;
    Kyv_DISConfig_Vndr2_t* (*parseJsonAlternative)(const rapidjson::Value& node, uint32_t sensorIndex) = nullptr;
    void (*updateRequestConfigAlternative)(std::shared_ptr<Kyv_DISConfig_Vndr2_ver5_t>* config,
                                           Kyv_dynamicRowSelection_t* selection, int32_t* frames,
                                           float lux) = nullptr;
};

// One row of a frame-stack tuning table.
struct Kyv_DISConfig_Dynamic_t {
    bool enable = false;
    float luxIn = 0.0f;   // upper lux bound of the row
    float luxOut = 0.0f;  // lower lux bound of the row
    int32_t numFrames = 0;
    int32_t overrideExtAlgorithmWNRIdx = 0;
    int32_t overrideExtAlgorithmASFIdx = 0;
};

// Made by parseJson on the loading thread and shared as a constant record.
// When the section holds the version library's settings ("ver_5"), the record
// is the version library's own kind, made by its reader, with this part
// filled from the section and functionTable set; the table stays loaded for
// the life of the process.
class KYV_ALG_EXPORT Kyv_DISConfig_Vndr2_t : public KyvAlgParametersBase {
public:
    static constexpr size_t KYV_DIS_TABLE_COUNT = 2;
    static constexpr size_t KYV_DIS_ROW_COUNT = 6;
    using DynamicTable = std::array<Kyv_DISConfig_Dynamic_t, KYV_DIS_ROW_COUNT>;

    Kyv_DISConfig_Vndr2_t();
    Kyv_DISConfig_Vndr2_t(const Kyv_DISConfig_Vndr2_t& other) = default;
    Kyv_DISConfig_Vndr2_t& operator=(const Kyv_DISConfig_Vndr2_t& other) = default;
    ~Kyv_DISConfig_Vndr2_t() override;

    // A new record, or null when node is not an object, "enable" is not true
    // (silently), a key is missing or mistyped, "params-dynamic" holds more
    // tables or rows than the record has, or "ver_5" is given and the version
    // library or its reader fails.
    static std::shared_ptr<Kyv_DISConfig_Vndr2_t> parseJson(const rapidjson::Value& node, int32_t sensorIndex);

    // User mode and active mode := enable.
    void initDynamicParams() override;
    void DEBUG_logInfo() const override;
    // The enable flag.
    bool isConfigEnable() override;
    // The Cpp table lookup with this record's table names.
    void setCppCapability(const std::string& capabilityText, uint8_t supported) override;
    // The record as the version library's settings; null for a record of
    // another kind (this one's, made without "ver_5").
    virtual const Kyv_DISConfig_Vndr2_ver5_t* asVersion5() const { return nullptr; }

    // Any thread. The version library's row selection for a request of
    // frames frames at lux: true after it ran (selection filled, frames
    // possibly lowered); false, nothing changed, when config is empty, holds
    // no version library's settings or has no selection entry.
    static bool selectRequestRow(const std::shared_ptr<const Kyv_DISConfig_Vndr2_t>& config,
                                 Kyv_dynamicRowSelection_t& selection, int32_t& frames, float lux);

    bool enable = false;
    std::array<DynamicTable, KYV_DIS_TABLE_COUNT> dynamicParams{};
    // The version library's entry points; null without its settings.
    const KyvMorphoDisFunctionTable_t* functionTable = nullptr;
    // Library file name to Cpp table name.
    std::map<std::string, std::string> mCppTableNames = {{"libkyvalg-morphodis4.so", "mPS-V04:"},
                                                         {"libkyvalg-morphodis.so", "mPS-V05:"}};
};

}  // namespace kyv
