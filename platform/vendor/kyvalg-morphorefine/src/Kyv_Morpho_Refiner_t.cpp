// Kyv_Morpho_Refiner_t: parsing of the image-refiner configuration and the engine's initialisation record.
#include "Kyv_Morpho_Refiner_t.h"

#include <rapidjson/document.h>

#define LOG_TAG "Kyv_Morpho_Refiner_t"
#include "KyvAlgCountLimits.h"
#include "KyvJsonNodes.h"
#include "KyvJsonUtils.h"
#include "KyvLog.h"
#include "morpho_image_refiner.h"

namespace kyv {
namespace {

constexpr const char* kDefaultFormat = "YUV420_SEMIPLANAR";
// The engine sizes its scratch from these: it takes sides up to 16384 and
// up to MORPHO_IR_MAX_IMAGES frames.
constexpr int32_t kMaxImageSide = 16384;
constexpr int32_t kMaxImages = MORPHO_IR_MAX_IMAGES;

bool isMorphoFormat(const std::string& format) {
    return format == "YVU420_SEMIPLANAR" || format == "YUV420_SEMIPLANAR" || format == "YUV420_PLANAR";
}

}  // namespace

Kyv_Morpho_Refiner_t::Kyv_Morpho_Refiner_t(Kyv_algorithms_e id)
    : KyvAlgParametersBase(id), mRuntimeParams(std::make_unique<rapidjson::Document>(rapidjson::kObjectType)) {}

Kyv_Morpho_Refiner_t::~Kyv_Morpho_Refiner_t() = default;

// The section:
//   "enable"            bool    false gives no record (for both variants)
//   "max-image-width", "max-image-height"
//                       int     largest frame the engine is set up for, 1 to 16384 (required)
//   "num-cores"         int     engine threads, 1 to 64 (required)
//   "input-format", "output-format"
//                       string  "YUV420_SEMIPLANAR" (default), "YVU420_SEMIPLANAR" or "YUV420_PLANAR"
//   "hdr", "frame-stack"
//                       object  the variant after the HDR merge and after the stabilised merge:
//     "enable"                     bool    false gives no record for that variant
//     "max-num-input-images"       int     frames merged, 1 to 16 (required)
//     "max-num-evs"                int     exposures among them, 1 to max-num-input-images (required)
//     "enable-synthetic-ev-image"  bool    (optional, false)
//     "runtime-params"             object  engine settings after initialisation (optional)
// Each value, and each part, may be given per imager (a list indexed by the imager).
std::shared_ptr<Kyv_Morpho_Refiner_t> Kyv_Morpho_Refiner_t::parseJson(Kyv_algorithms_e id, bool hdr,
                                                                      const rapidjson::Value& node,
                                                                      int32_t sensorIndex) {
    auto record = std::make_shared<Kyv_Morpho_Refiner_t>(id);
    record->hdr = hdr;
    if (!node.IsObject()) {
        KYV_LOGE("%s: Object type expected but not found", __func__);
        return nullptr;
    }
    KyvJsonUtils::parseValue(node, "enable", record->enable, sensorIndex);
    if (!record->enable) return nullptr;
    const char* partName = hdr ? "hdr" : "frame-stack";
    const rapidjson::Value* part = KyvJsonNodes::objectAtImager(node, partName, sensorIndex);
    bool partEnable = false;
    if (part != nullptr) KyvJsonUtils::parseValue(*part, "enable", partEnable, sensorIndex);
    if (!partEnable) return nullptr;

    auto optional = [&](const rapidjson::Value& from, const char* key, auto& field) {
        return KyvJsonUtils::parseOptional(from, key, field, sensorIndex);
    };
    record->inputFormat = kDefaultFormat;
    record->outputFormat = kDefaultFormat;
    KyvJsonKeyReader sizes(node, sensorIndex);
    KyvJsonKeyReader counts(*part, sensorIndex);
    bool ok = true;
    ok &= sizes.readInRange("max-image-width", record->maxImageWidth, 1, kMaxImageSide);
    ok &= sizes.readInRange("max-image-height", record->maxImageHeight, 1, kMaxImageSide);
    ok &= sizes.readInRange("num-cores", record->numCores, 1, kKyvAlgThreadCountMax);
    ok &= optional(node, "input-format", record->inputFormat);
    ok &= optional(node, "output-format", record->outputFormat);
    ok &= counts.readInRange("max-num-input-images", record->maxNumInputImages, 1, kMaxImages);
    ok &= counts.readInRange("max-num-evs", record->maxNumEvs, 1, kMaxImages);
    ok &= optional(*part, "enable-synthetic-ev-image", record->enableSyntheticEvImage);
    const rapidjson::Value* runtime = nullptr;
    if (part->HasMember("runtime-params")) {
        runtime = KyvJsonNodes::objectAtImager(*part, "runtime-params", sensorIndex);
        ok &= runtime != nullptr;
    }
    if (!ok) {
        KYV_LOGE("%s: Failed to fully parse JSON node", __func__);
        return nullptr;
    }
    if (record->maxImageWidth < 1 || record->maxImageHeight < 1 || record->numCores < 1 ||
        record->maxNumInputImages < 1 || record->maxNumEvs < 1 || record->maxNumEvs > record->maxNumInputImages ||
        !isMorphoFormat(record->inputFormat) || !isMorphoFormat(record->outputFormat)) {
        KYV_LOGE("%s: %s: size %dx%d, cores %d, images %d, exposures %d or formats %s/%s out of range", __func__,
                 partName, record->maxImageWidth, record->maxImageHeight, record->numCores, record->maxNumInputImages,
                 record->maxNumEvs, record->inputFormat.c_str(), record->outputFormat.c_str());
        return nullptr;
    }
    if (runtime != nullptr) record->mRuntimeParams->CopyFrom(*runtime, record->mRuntimeParams->GetAllocator());

    record->initDynamicParams();
    // The refiner is on whenever its chain runs; the HDR mode drives 23's user mode.
    record->userMode.store(1);
    if ((gKyvLogDD.load() & KYV_LOGDD_CONFIG_DUMP) != 0) record->DEBUG_logInfo();
    return record;
}

void Kyv_Morpho_Refiner_t::initDynamicParams() {
    KyvAlgParametersBase::initDynamicParams();
    activeMode.store(enable ? 1 : 0);
}

void Kyv_Morpho_Refiner_t::DEBUG_logInfo() const {
    KYV_LOGD("%s: algorithmId=%d, %s: enable=%d, max %dx%d, formats %s/%s, images=%d, evs=%d, syntheticEv=%d, "
             "cores=%d, runtime params=%u",
             __func__, static_cast<int>(algorithmId), hdr ? "hdr" : "frame-stack", enable ? 1 : 0, maxImageWidth,
             maxImageHeight, inputFormat.c_str(), outputFormat.c_str(), maxNumInputImages, maxNumEvs,
             enableSyntheticEvImage ? 1 : 0, numCores, mRuntimeParams->MemberCount());
}

bool Kyv_Morpho_Refiner_t::toInitParams(morpho_ImageRefiner_InitParam* params) const {
    if (params == nullptr) {
        KYV_LOGE("%s: no initialisation record", __func__);
        return false;
    }
    params->max_image_width = maxImageWidth;
    params->max_image_height = maxImageHeight;
    params->p_input_format_str = inputFormat.c_str();
    params->p_output_format_str = outputFormat.c_str();
    params->max_num_input_images = maxNumInputImages;
    params->max_num_evs = maxNumEvs;
    params->enable_synthetic_ev_image = enableSyntheticEvImage ? 1 : 0;
    params->num_cores = numCores;
    return true;
}

const rapidjson::Value& Kyv_Morpho_Refiner_t::runtimeParams() const {
    return *mRuntimeParams;
}

}  // namespace kyv
