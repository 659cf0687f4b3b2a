// KyvConfigAlgorithmTable: the rows of the algorithm keys and the readers they name.
//
// Adding a plug-in's record to the loader: include its header in
// KyvConfigRecords.h, add its row below at its place in the reading order,
// and link its library to the main library (config-loader.cmake).
#include "KyvConfigAlgorithmTable.h"

#include <string>

#include <rapidjson/document.h>

#include "KyvConfigRecords.h"

namespace kyv {
namespace {

using Row = KyvAlgorithmRow_t;
using Args = KyvAlgorithmReadArgs_t;

constexpr bool kRequired = true;
constexpr bool kOptional = false;

// The reader of a record whose parseJson takes the value and the imager index.
template <typename Record>
std::shared_ptr<KyvAlgParametersBase> readRecord(const rapidjson::Value& node, const Args& args) {
    return Record::parseJson(node, args.index);
}

// ... and of one that also takes the algorithm id it fills.
template <typename Record>
std::shared_ptr<KyvAlgParametersBase> readWithId(const rapidjson::Value& node, const Args& args) {
    return Record::parseJson(node, args.index, args.id);
}

// An independent record with the same values and its own algorithm id.
template <typename Record>
std::shared_ptr<KyvAlgParametersBase> copyOf(const KyvAlgParametersBase& source, Kyv_algorithms_e id) {
    auto copy = std::make_shared<Record>(static_cast<const Record&>(source));
    copy->algorithmId = id;
    return copy;
}

// A node that only says "enable".
std::shared_ptr<KyvAlgParametersBase> readEnableOnly(const rapidjson::Value& node, const Args& args) {
    return KyvAlgParametersBase::parseJson(args.id, node, args.index);
}

// The FotoNation beauty tables depend on the market region, asked from the
// host once per imager, right before the key is read.
std::shared_ptr<KyvAlgParametersBase> readFotoNationBeauty(const rapidjson::Value& node, const Args& args) {
    const std::string region = args.regionProvider ? args.regionProvider() : std::string();
    return Kyv_FNBeautyShotConfig_t::parseJson(node, region, args.index, args.id);
}

// The refiner after the HDR merge (23) reads the section's HDR part, the
// refiner after the stabilised merge (24) its frame-stack part.
std::shared_ptr<KyvAlgParametersBase> readMorphoRefiner(const rapidjson::Value& node, const Args& args) {
    return Kyv_Morpho_Refiner_t::parseJson(args.id, args.id == KYV_ALGO_MORPHO_REFINER_HDR, node, args.index);
}

std::shared_ptr<KyvAlgParametersBase> readAiScene(const rapidjson::Value& node, const Args& args) {
    return KyvAISDConfigParser::parseJson(node, args.index);
}

}  // namespace

const std::vector<KyvAlgorithmRow_t>& kyvAlgorithmRows() {
    static const std::vector<Row> rows = {
        {"test-blur", kRequired, {KYV_ALGO_BLUR}, readRecord<Kyv_blurFilter_config_t>},
        {"dis", kRequired, {KYV_ALGO_PHOTO_SOLID}, readRecord<Kyv_DISConfig_Vndr2_t>},
        {"super-resolution", kRequired, {KYV_ALGO_SUPER_RESOLUTION}, readRecord<Kyv_SRConfig_t>},
        {"flash-eye", kRequired, {KYV_ALGO_FLASH_EYE}, readRecord<Kyv_FlashEyeCorrection_Config_t>},
        {"rt-bokeh", kRequired, {KYV_ALGO_RT_BOKEH}, readRecord<Kyv_RtBokeh_Config_t>, nullptr, Row::KYV_ROW_RT_BOKEH},
        {"arcsoft-rt-bokeh", kRequired, {KYV_ALGO_ARCSOFT_REFOCUS_PREVIEW}, readRecord<Kyv_RefocusPreview_Config_t>,
         nullptr, Row::KYV_ROW_RT_BOKEH},
        {"rt-bokeh-bs", kRequired, {KYV_ALGO_RT_BOKEH_BS}, readRecord<Kyv_RtBokeh_BS_Config_t>, nullptr,
         Row::KYV_ROW_RT_BOKEH},
        {"selective-color", kRequired, {KYV_ALGO_SELECTIVE_COLOR, KYV_ALGO_SELECTIVE_COLOR_PREVIEW},
         readWithId<Kyv_SelectiveColor_Config_t>, copyOf<Kyv_SelectiveColor_Config_t>},
        {"beauty-shot", kRequired, {KYV_ALGO_BEAUTY_ARCSOFT, KYV_ALGO_BEAUTY_ARCSOFT_PREVIEW, KYV_ALGO_AGE_GENDER},
         readWithId<Kyv_BeautyShotConfig_Vndr3_t>, copyOf<Kyv_BeautyShotConfig_Vndr3_t>},
        {"beauty-shot-fotonation", kRequired, {KYV_ALGO_BEAUTY_FOTONATION, KYV_ALGO_BEAUTY_FOTONATION_PREVIEW},
         readFotoNationBeauty, copyOf<Kyv_FNBeautyShotConfig_t>},
        {"offline-face-det", kRequired, {KYV_ALGO_OFFLINE_FACE_DETECT},
         readRecord<Kyv_OfflineFaceDetectConfig_Vndr1_t>},
        {"VNR0-hdr", kRequired, {KYV_ALGO_HDR}, readRecord<Kyv_Morpho_HDR_t>},
        {"VNR1-ubifocus", kOptional, {KYV_ALGO_ZODARIZE}, readRecord<Kyv_ZodArize_t>},
        {"relighting-facepp", kRequired, {KYV_ALGO_RELIGHTING, KYV_ALGO_RELIGHTING_PREVIEW},
         readWithId<Kyv_Relighting_Config_t>, copyOf<Kyv_Relighting_Config_t>},
        {"mt-imagerefiner", kRequired, {KYV_ALGO_IMAGE_REFINER}, readRecord<Kyv_ImageRefiner_config_t>},
        {"AR-supernight", kOptional, {KYV_ALGO_SUPER_NIGHT}, readRecord<Kyv_SuperNight_t>},
        {"mt-watermark", kRequired, {KYV_ALGO_WATERMARK}, readRecord<Kyv_Watermark_config_t>},
        {"frame-stat", kRequired, {KYV_ALGO_FRAME_STAT}, readRecord<Kyv_frameStat_config_t>},
        {"quorin-drsd", kRequired, {KYV_ALGO_DRSD}, readRecord<Kyv_QuorinDRSD_config_t>},
        {"quorin-sensor-detect", kRequired, {KYV_ALGO_SENSOR_DETECT}, readEnableOnly},
        {"morpho-image-refiner", kRequired, {KYV_ALGO_MORPHO_REFINER_HDR, KYV_ALGO_MORPHO_REFINER_DIS},
         readMorphoRefiner},
        {"VNR4-barcodedecode", kRequired, {KYV_ALGO_BARCODE}, readRecord<Kyv_barcodeDecodeConfig_Zxing_t>},
        {"BG-faceanalysis", kRequired, {KYV_ALGO_BG_FACE_ANALYSIS}, readRecord<Kyv_BG_FA_config_t>},
        {"morpho-bokeh-preview", kRequired, {KYV_ALGO_MORPHO_BOKEH_SEGMENTATION, KYV_ALGO_MORPHO_BOKEH_PREVIEW},
         readWithId<Kyv_MorphoBokeh_config_t>},
        {"morpho-bokeh-capture", kRequired, {KYV_ALGO_MORPHO_BOKEH_CAPTURE, KYV_ALGO_MORPHO_DEPTH_CAPTURE},
         readWithId<Kyv_MorphoBokeh_config_t>},
        {"VNR1-dual-cam-fusion", kRequired, {KYV_ALGO_CLEARSIGHT}, readRecord<Kyv_QCClearSight_t>},
        {"bestshot", kRequired, {KYV_ALGO_BEST_SHOT}, readRecord<Kyv_BestShot_config_t>, nullptr,
         Row::KYV_ROW_REQUIRED_RECORD, "Kyv_BestShot_config_t::parseJson(device[\"bestshot\"], sensorIndex)"},
        {"blink-avoidance", kRequired, {KYV_ALGO_BLINK_AVOIDANCE}, readRecord<Kyv_BlinkAvoidance_config_t>, nullptr,
         Row::KYV_ROW_REQUIRED_RECORD,
         "Kyv_BlinkAvoidance_config_t::parseJson(device[\"blink-avoidance\"], sensorIndex)"},
        {"VNR1-depth-render", kRequired, {KYV_ALGO_DDM}, readRecord<Kyv_QCDDM_t>, nullptr, Row::KYV_ROW_DEPTH_RENDER},
        {"arcsoft-depth-render", kRequired, {KYV_ALGO_ARCSOFT_REFOCUS}, readRecord<Kyv_ArcsoftRefocus_param_t>, nullptr,
         Row::KYV_ROW_DEPTH_RENDER},
        {"BS-depth-render", kOptional, {KYV_ALGO_BS_DEPTH}, readRecord<Kyv_BSDepthEffectConfig_t>},
        {"quorin-device-motion", kOptional, {KYV_ALGO_DEVICE_MOTION}, readRecord<Kyv_DeviceMotion_Config_t>},
        {"quorin-subject-motion", kOptional, {KYV_ALGO_SUBJECT_MOTION}, readRecord<Kyv_SubjectMotion_Config_t>},
        {"best-shot-video", kOptional, {KYV_ALGO_BEST_SHOT_VIDEO}, readRecord<Kyv_BestShotVideo_config_t>},
        {"composition", kRequired, {KYV_ALGO_COMPOSITION}, readRecord<Kyv_Composition_config_t>},
        {"ai-scene-detect", kRequired, {KYV_ALGO_AI_SCENE}, readAiScene},
    };
    return rows;
}

}  // namespace kyv
