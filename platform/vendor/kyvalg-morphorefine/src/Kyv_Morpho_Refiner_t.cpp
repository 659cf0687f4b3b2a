// Kyv_Morpho_Refiner_t: parsing of the image-refiner configuration and the engine's initialisation record.
#include "Kyv_Morpho_Refiner_t.h"

#include <utility>

#include <rapidjson/document.h>

#define LOG_TAG "Kyv_Morpho_Refiner_t"
#include "KyvJsonNodes.h"
#include "KyvJsonUtils.h"
#include "KyvLog.h"
#include "morpho_image_refiner.h"

namespace kyv {
namespace {

constexpr const char* kDefaultFormat = "YUV420_SEMIPLANAR";

// The adapter hands the engine two-plane frames (luma, then interleaved
// chroma), so only the semi-planar formats describe them; the planar one
// would have the engine read the chroma plane as two.
bool isMorphoFormat(const std::string& format) {
    return format == "YVU420_SEMIPLANAR" || format == "YUV420_SEMIPLANAR";
}

}  // namespace

Kyv_Morpho_Refiner_t::Kyv_Morpho_Refiner_t(Kyv_algorithms_e id)
    : KyvAlgParametersBase(id), mRuntimeParams(std::make_unique<rapidjson::Document>(rapidjson::kObjectType)) {}

Kyv_Morpho_Refiner_t::~Kyv_Morpho_Refiner_t() = default;

// The section:
//   "enable"            bool    false gives no record (for both variants)
//   "max-image-width", "max-image-height"
//                       int     largest frame the engine is set up for (required; the engine
//                               takes 2 to 16384)
//   "num-cores"         int     engine threads (required)
//   "input-format", "output-format"
//                       string  "YUV420_SEMIPLANAR" (default) or "YVU420_SEMIPLANAR"
//   "hdr", "frame-stack"
//                       object  the variant after the HDR merge and after the stabilised merge:
//     "enable"                     bool    false gives no record for that variant
//     "max-num-input-images"       int     frames merged (required; the engine takes 1 to 16)
//     "max-num-evs"                int     exposures among them (required)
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
    // The sizes and counts go to the engine, which refuses values outside its
    // own limits when it is set up (before it sizes anything by them) and
    // starts no thread by the core count.
    KyvJsonKeyReader section(node, sensorIndex);
    KyvJsonKeyReader variant(*part, sensorIndex);
    bool ok = true;
    ok &= section.read("max-image-width", record->maxImageWidth);
    ok &= section.read("max-image-height", record->maxImageHeight);
    ok &= section.read("num-cores", record->numCores);
    ok &= optional(node, "input-format", record->inputFormat);
    ok &= optional(node, "output-format", record->outputFormat);
    ok &= variant.read("max-num-input-images", record->maxNumInputImages);
    ok &= variant.read("max-num-evs", record->maxNumEvs);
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
    const std::pair<const char*, const std::string*> formats[] = {{"input-format", &record->inputFormat},
                                                                   {"output-format", &record->outputFormat}};
    for (const auto& [key, format] : formats) {
        if (!isMorphoFormat(*format)) {
            KYV_LOGE("%s: %s: \"%s\" %s is not YUV420_SEMIPLANAR or YVU420_SEMIPLANAR", __func__, partName, key,
                     format->c_str());
            return nullptr;
        }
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
